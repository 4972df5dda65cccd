#include "platform/text.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uniset.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace lumora::platform {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

std::uint64_t loadWord(const char* bytes)
{
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

bool asciiBytes(std::string_view text)
{
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t i = 0;
    std::uint64_t bits = 0;
    for (; i + 8 <= size; i += 8)
        bits |= loadWord(data + i);
    for (; i < size; ++i)
        bits |= static_cast<unsigned char>(data[i]);
    return (bits & kHighBits) == 0;
}

bool asciiUpper(unsigned char byte)
{
    return byte >= 'A' && byte <= 'Z';
}

unsigned char asciiLower(unsigned char byte)
{
    return asciiUpper(byte) ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

bool equalsFolded(const char* haystack, const char* foldedNeedle, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (asciiLower(static_cast<unsigned char>(haystack[i])) != static_cast<unsigned char>(foldedNeedle[i]))
            return false;
    }
    return true;
}

// Finds every place where the ASCII needle (already lower case) occurs in the haystack
// ignoring ASCII case, and asks `accept` whether a place counts. Non-ASCII bytes never
// equal a needle byte. Eight bytes are screened at a time for the needle's first byte.
template <typename Accept>
bool findAsciiFolded(std::string_view haystack, std::string_view needle, Accept accept)
{
    const std::size_t length = needle.size();
    if (length == 0 || length > haystack.size())
        return false;
    const unsigned char first = static_cast<unsigned char>(needle.front());
    const bool letter = first >= 'a' && first <= 'z';
    // OR-ing 0x20 maps an upper-case letter onto its lower case and no other byte onto a letter.
    const std::uint64_t caseMask = letter ? 0x2020202020202020ULL : 0;
    const std::uint64_t pattern = kOnes * first;
    const char* const data = haystack.data();
    const std::size_t lastStart = haystack.size() - length;
    std::size_t pos = 0;
    while (pos <= lastStart) {
        if (pos + 8 <= lastStart + 1) {
            const std::uint64_t diff = (loadWord(data + pos) | caseMask) ^ pattern;
            if (((diff - kOnes) & ~diff & kHighBits) == 0) {
                pos += 8;
                continue;
            }
        }
        const std::size_t blockEnd = std::min(pos + 8, lastStart + 1);
        for (; pos < blockEnd; ++pos) {
            if (asciiLower(static_cast<unsigned char>(data[pos])) == first
                && equalsFolded(data + pos + 1, needle.data() + 1, length - 1) && accept(pos, pos + length))
                return true;
        }
    }
    return false;
}

icu::BreakIterator* threadCharacterIterator()
{
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            created.reset();
        return created;
    }();
    return iterator.get();
}

// The character boundaries of one UTF-8 text (byte offsets), from the thread's iterator.
class Utf8Characters {
public:
    explicit Utf8Characters(std::string_view utf8) : size_(static_cast<std::int64_t>(utf8.size()))
    {
        UErrorCode status = U_ZERO_ERROR;
        utext_openUTF8(&text_, utf8.data(), size_, &status);
        icu::BreakIterator* const iterator = threadCharacterIterator();
        if (U_SUCCESS(status) && iterator != nullptr && size_ <= INT32_MAX) {
            iterator->setText(&text_, status);
            if (U_SUCCESS(status))
                iterator_ = iterator;
        }
    }
    ~Utf8Characters() { utext_close(&text_); }
    Utf8Characters(const Utf8Characters&) = delete;
    Utf8Characters& operator=(const Utf8Characters&) = delete;

    bool usable() const { return iterator_ != nullptr; }
    bool isBoundary(std::size_t offset) const
    {
        if (offset == 0 || static_cast<std::int64_t>(offset) >= size_)
            return true;
        return iterator_->isBoundary(static_cast<int32_t>(offset));
    }
    icu::BreakIterator& iterator() const { return *iterator_; }

private:
    UText text_ = UTEXT_INITIALIZER;
    icu::BreakIterator* iterator_ = nullptr;
    std::int64_t size_ = 0;
};

// Non-ASCII code points whose matching form holds an ASCII character (the Kelvin sign,
// long s, sharp s, the Latin ligatures, dotted capital I, ...). A haystack without them
// can be searched for an ASCII needle on its raw bytes.
class AsciiProducers {
public:
    static const AsciiProducers& instance()
    {
        static const AsciiProducers producers;
        return producers;
    }

    bool anyIn(std::string_view utf8) const
    {
        const auto* const bytes = reinterpret_cast<const unsigned char*>(utf8.data());
        const std::size_t size = utf8.size();
        for (std::size_t i = 0; i + 1 < size; ++i) {
            if (bytes[i] < 0xC0 || !prefixes_.test(prefixKey(bytes[i], bytes[i + 1])))
                continue;
            std::size_t next = i;
            UChar32 codePoint = 0;
            U8_NEXT(bytes, next, size, codePoint);
            if (codePoint >= 0 && set_.contains(codePoint))
                return true;
        }
        return false;
    }

private:
    AsciiProducers()
    {
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString candidates = icu::UnicodeString::fromUTF8(
            "[[:Changes_When_Casefolded:][:NFC_Quick_Check=No:][:NFC_Quick_Check=Maybe:]-[\\u0000-\\u007F]]");
        const icu::UnicodeSet candidateSet(candidates, status);
        if (U_FAILURE(status)) {
            // Without the property data every non-ASCII lead byte sends a text the slow, exact way.
            prefixes_.set();
            set_.add(0x80, 0x10FFFF);
            return;
        }
        for (int32_t range = 0; range < candidateSet.getRangeCount(); ++range) {
            for (UChar32 c = candidateSet.getRangeStart(range); c <= candidateSet.getRangeEnd(range); ++c)
                consider(c);
        }
        set_.freeze();
    }

    void consider(UChar32 codePoint)
    {
        std::array<char, U8_MAX_LENGTH> encoded{};
        int32_t length = 0;
        U8_APPEND_UNSAFE(encoded.data(), length, codePoint);
        const std::string_view text(encoded.data(), static_cast<std::size_t>(length));
        for (const bool turkic : {false, true}) {
            const std::string folded = foldForMatching(text, turkic);
            if (!std::all_of(folded.begin(), folded.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
                set_.add(codePoint);
                prefixes_.set(prefixKey(static_cast<unsigned char>(encoded[0]), static_cast<unsigned char>(encoded[1])));
                return;
            }
        }
    }

    static std::size_t prefixKey(unsigned char lead, unsigned char second)
    {
        return static_cast<std::size_t>(lead) * 64 + (second & 0x3F);
    }

    icu::UnicodeSet set_;
    std::bitset<256 * 64> prefixes_;
};

// The matching form of one character, appended; scratch buffers live per thread.
void appendFoldedCharacter(std::string& out, std::string_view character, bool turkic)
{
    if (character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80) {
        const unsigned char byte = static_cast<unsigned char>(character[0]);
        if (turkic && byte == 'I')
            out += "\xC4\xB1";   // dotless i
        else
            out += static_cast<char>(asciiLower(byte));
        return;
    }
    out += foldForMatching(character, turkic);
}

// Replaces every ill-formed UTF-8 sequence with U+FFFD, so that ICU and the byte search
// see the same characters.
std::string_view wellFormed(std::string_view utf8, std::string& repaired)
{
    const auto* const bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t size = static_cast<int32_t>(std::min<std::size_t>(utf8.size(), INT32_MAX));
    int32_t i = 0;
    bool valid = true;
    while (i < size && valid) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, size, c);
        valid = c >= 0;
    }
    if (valid && static_cast<std::size_t>(size) == utf8.size())
        return utf8;
    repaired.clear();
    i = 0;
    while (i < size) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, size, c);
        if (c < 0)
            repaired += "\xEF\xBF\xBD";
        else
            repaired.append(utf8.data() + start, static_cast<std::size_t>(i - start));
    }
    return repaired;
}

QString languageOf(const QString& localeName)
{
    qsizetype end = 0;
    while (end < localeName.size() && localeName.at(end) != u'_' && localeName.at(end) != u'-'
           && localeName.at(end) != u'.' && localeName.at(end) != u'@')
        ++end;
    return localeName.first(end).toLower();
}

} // namespace

ContainmentMatcher::ContainmentMatcher(QString needle, QString localeName) : needle_(std::move(needle))
{
    const QString language = languageOf(localeName);
    turkic_ = language == u"tr" || language == u"az";
    const QByteArray utf8 = needle_.toUtf8();
    foldedNeedle_ = foldForMatching(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), turkic_);
    needleAscii_ = asciiBytes(foldedNeedle_);
    if (needleAscii_ && !turkic_)
        AsciiProducers::instance();   // built now, not inside the first filtering
}

bool ContainmentMatcher::containedIn(QStringView text) const
{
    const QByteArray utf8 = text.toUtf8();
    return containedIn(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

bool ContainmentMatcher::containedIn(std::string_view utf8) const
{
    if (foldedNeedle_.empty() || utf8.size() > INT32_MAX)
        return false;
    if (needleAscii_ && !turkic_) {
        if (asciiBytes(utf8))
            return asciiHaystackContains(utf8);
        if (!AsciiProducers::instance().anyIn(utf8))
            return mixedHaystackContains(utf8);
    }
    return foldedClustersContain(utf8);
}

bool ContainmentMatcher::asciiHaystackContains(std::string_view utf8) const
{
    // In ASCII text only a CR followed by LF is more than one unit per character.
    return findAsciiFolded(utf8, foldedNeedle_, [utf8](std::size_t start, std::size_t end) {
        const bool splitsStart = start > 0 && utf8[start - 1] == '\r' && utf8[start] == '\n';
        const bool splitsEnd = end < utf8.size() && utf8[end - 1] == '\r' && utf8[end] == '\n';
        return !splitsStart && !splitsEnd;
    });
}

bool ContainmentMatcher::mixedHaystackContains(std::string_view utf8) const
{
    // Raw ASCII bytes are all the ASCII the matching form can hold here; a place found
    // on them counts when it neither begins nor ends inside a character.
    std::unique_ptr<Utf8Characters> characters;
    return findAsciiFolded(utf8, foldedNeedle_, [&](std::size_t start, std::size_t end) {
        if (!characters)
            characters = std::make_unique<Utf8Characters>(utf8);
        if (!characters->usable())
            return true;
        return characters->isBoundary(start) && characters->isBoundary(end);
    });
}

bool ContainmentMatcher::foldedClustersContain(std::string_view text) const
{
    thread_local std::string repaired;
    thread_local std::string folded;
    thread_local std::vector<std::size_t> boundaries;
    const std::string_view utf8 = wellFormed(text, repaired);
    folded.clear();
    boundaries.clear();
    const Utf8Characters characters(utf8);
    if (!characters.usable()) {
        // No break iterator: the whole text's matching form, boundaries unchecked.
        return foldForMatching(utf8, turkic_).find(foldedNeedle_) != std::string::npos;
    }
    icu::BreakIterator& iterator = characters.iterator();
    int32_t start = iterator.first();
    for (int32_t end = iterator.next(); end != icu::BreakIterator::DONE; start = end, end = iterator.next()) {
        boundaries.push_back(folded.size());
        appendFoldedCharacter(folded, utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)),
                              turkic_);
    }
    boundaries.push_back(folded.size());
    for (std::size_t pos = folded.find(foldedNeedle_); pos != std::string::npos;
         pos = folded.find(foldedNeedle_, pos + 1)) {
        if (std::binary_search(boundaries.begin(), boundaries.end(), pos)
            && std::binary_search(boundaries.begin(), boundaries.end(), pos + foldedNeedle_.size()))
            return true;
    }
    return false;
}

} // namespace lumora::platform
