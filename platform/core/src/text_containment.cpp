#include "platform/text.h"

#include "character_iterator.h"

#include <QStringEncoder>

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

namespace lumora::platform {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
// Four UTF-16 units, each beyond ASCII when one of its bits here is set.
constexpr std::uint64_t kHighUnits = 0xFF80FF80FF80FF80ULL;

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
        if (asciiLower(static_cast<unsigned char>(haystack[i]))
            != static_cast<unsigned char>(foldedNeedle[i]))
            return false;
    }
    return true;
}

// How often a byte turns up in log messages, roughly (a rank; higher is more common):
// letters by their frequency in English, then digits, space and common punctuation.
int commonness(unsigned char byte)
{
    constexpr std::string_view kLettersByFrequency = "zqxjkvbpygfwmucldrhsnioate";
    if (byte >= 'a' && byte <= 'z')
        return 40 + static_cast<int>(kLettersByFrequency.find(static_cast<char>(byte)));
    if (byte == ' ')
        return 80;
    if (byte >= '0' && byte <= '9')
        return 50;
    if (byte == '.' || byte == ':' || byte == '/' || byte == '-' || byte == '_' || byte == '=')
        return 45;
    return 10;
}

} // namespace

// A lower-case ASCII needle prepared for a caseless byte search: the two rarest of its
// bytes (by place) are screened sixteen starts at a time, and only where both agree are
// all of its bytes compared.
struct AsciiNeedle {
    std::string text;
    std::size_t first = 0; // the rarer place
    std::size_t second = 0;

    explicit AsciiNeedle(std::string needle = {}) : text(std::move(needle))
    {
        if (text.empty())
            return;
        const auto rarer = [this](std::size_t a, std::size_t b) {
            return commonness(static_cast<unsigned char>(text[a]))
                   < commonness(static_cast<unsigned char>(text[b]));
        };
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (rarer(i, first))
                first = i;
        }
        second = first == 0 ? text.size() - 1 : 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // A place whose byte equals the first's says little more: another byte screens better.
            const bool differs = text[i] != text[first];
            const bool bestDiffers = text[second] != text[first];
            if (i != first && (differs > bestDiffers || (differs == bestDiffers && rarer(i, second))))
                second = i;
        }
    }
};

namespace {

using Block = unsigned char __attribute__((vector_size(16)));

Block loadBlock(const char* bytes)
{
    Block block;
    std::memcpy(&block, bytes, sizeof block);
    return block;
}

Block splat(unsigned char byte)
{
    Block block;
    for (int i = 0; i < 16; ++i)
        block[i] = byte;
    return block;
}

// One bit per byte, from the byte's top bit.
unsigned topBits(Block block)
{
#if defined(__SSE2__)
    return static_cast<unsigned>(_mm_movemask_epi8(std::bit_cast<__m128i>(block)));
#else
    unsigned bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= static_cast<unsigned>(block[i] >> 7) << i;
    return bits;
#endif
}

// Finds the places where the ASCII needle occurs in the haystack ignoring ASCII case, and
// asks `accept` whether a place counts; true at the first that does. When it returns
// false, `asciiHaystack` tells whether the haystack held only ASCII.
template<typename Accept>
bool findAsciiFolded(std::string_view haystack, const AsciiNeedle& prepared, bool& asciiHaystack,
                     Accept accept)
{
    const std::string_view needle = prepared.text;
    const std::size_t length = needle.size();
    const std::size_t size = haystack.size();
    if (length == 0 || length > size) {
        asciiHaystack = asciiBytes(haystack);
        return false;
    }
    const char* const data = haystack.data();
    const std::size_t a = prepared.first;
    const std::size_t b = prepared.second;
    const unsigned char byteA = static_cast<unsigned char>(needle[a]);
    const unsigned char byteB = static_cast<unsigned char>(needle[b]);
    // OR-ing 0x20 maps an upper-case letter onto its lower case and no other byte onto a letter.
    const unsigned char caseA = (byteA >= 'a' && byteA <= 'z') ? 0x20 : 0;
    const unsigned char caseB = (byteB >= 'a' && byteB <= 'z') ? 0x20 : 0;
    const auto candidateAt = [&](std::size_t pos) {
        return equalsFolded(data + pos, needle.data(), length) && accept(pos, pos + length);
    };
    const std::size_t starts = size - length + 1;
    if (starts < 16) {
        for (std::size_t pos = 0; pos < starts; ++pos) {
            if ((static_cast<unsigned char>(data[pos + a]) | caseA) == byteA
                && (static_cast<unsigned char>(data[pos + b]) | caseB) == byteB && candidateAt(pos))
                return true;
        }
        asciiHaystack = asciiBytes(haystack);
        return false;
    }
    const Block wantA = splat(byteA);
    const Block wantB = splat(byteB);
    const Block foldA = splat(caseA);
    const Block foldB = splat(caseB);
    Block seen{};
    // Tests the sixteen starts from `pos` whose bits `keep` holds.
    const auto screen = [&](std::size_t pos, unsigned keep) {
        const Block atA = loadBlock(data + pos + a);
        const Block atB = loadBlock(data + pos + b);
        seen |= atA;
        unsigned hits =
            topBits(std::bit_cast<Block>(((atA | foldA) == wantA) & ((atB | foldB) == wantB))) & keep;
        while (hits != 0) {
            if (candidateAt(pos + static_cast<std::size_t>(__builtin_ctz(hits))))
                return true;
            hits &= hits - 1;
        }
        return false;
    };
    std::size_t pos = 0;
    for (; pos + 16 <= starts; pos += 16) {
        if (screen(pos, 0xFFFF))
            return true;
    }
    // The last starts in one block that overlaps the previous one, its old starts masked.
    if (pos < starts && screen(starts - 16, 0xFFFFu << (pos - (starts - 16))))
        return true;
    // The screened place saw [a, starts - 1 + a + 16); the ends are looked at here.
    asciiHaystack = (topBits(seen) == 0) && asciiBytes(std::string_view(data, a))
                    && asciiBytes(std::string_view(data + starts + a, size - starts - a));
    return false;
}

using Units = std::uint16_t __attribute__((vector_size(16)));
using UnitMask = std::int16_t __attribute__((vector_size(16))); // a comparison's lanes
using Units16 = std::uint16_t __attribute__((vector_size(32)));
using UnitMask16 = std::int16_t __attribute__((vector_size(32)));

// Whether one of `marks` (at most four units) is in UTF-16 text, eight units at a time.
bool containsAnyUnit(QStringView text, std::span<const char16_t> marks)
{
    if (marks.empty())
        return false;
    const auto* const data = reinterpret_cast<const std::uint16_t*>(text.utf16());
    const std::size_t size = static_cast<std::size_t>(text.size());
    // Unused places repeat the first unit, so that the block test needs no count.
    std::array<std::uint16_t, 4> wanted{};
    for (std::size_t i = 0; i < wanted.size(); ++i)
        wanted[i] = static_cast<std::uint16_t>(marks[i < marks.size() ? i : 0]);
    Units found{};
    std::size_t pos = 0;
    for (; pos + 8 <= size; pos += 8) {
        Units block;
        std::memcpy(&block, data + pos, sizeof block);
        found |= (block == wanted[0]) | (block == wanted[1]) | (block == wanted[2]) | (block == wanted[3]);
    }
    std::uint64_t words[2];
    std::memcpy(words, &found, sizeof words);
    if ((words[0] | words[1]) != 0)
        return true;
    for (; pos < size; ++pos) {
        if (std::find(wanted.begin(), wanted.end(), data[pos]) != wanted.end())
            return true;
    }
    return false;
}

// Whether the ASCII needle (lower case) occurs in UTF-16 text ignoring ASCII case, `Lanes`
// starts screened at once on its two rare places as findAsciiFolded does over bytes; an
// ASCII character is one unit here as it is one byte there, so the places are the same.
// When it returns false, `asciiText` tells whether every unit was ASCII. Inlined into
// each caller, so that a caller built for wider vectors gets them.
template<std::size_t Lanes>
[[gnu::always_inline]] inline bool scanAsciiFolded(QStringView text, const AsciiNeedle& prepared,
                                                   bool& asciiText)
{
    using Wide = std::conditional_t<Lanes == 16, Units16, Units>;
    using WideMask = std::conditional_t<Lanes == 16, UnitMask16, UnitMask>;
    const std::string_view needle = prepared.text;
    const auto* const data = reinterpret_cast<const std::uint16_t*>(text.utf16());
    const std::size_t size = static_cast<std::size_t>(text.size());
    const std::size_t length = needle.size();
    const auto ascii = [&](std::size_t from, std::size_t to) __attribute__((always_inline))
    {
        std::uint16_t bits = 0;
        for (std::size_t i = from; i < to; ++i)
            bits |= data[i];
        return (bits & 0xFF80) == 0;
    };
    if (length == 0 || length > size) {
        asciiText = ascii(0, size);
        return false;
    }
    const auto first = static_cast<std::uint16_t>(static_cast<unsigned char>(needle[prepared.first]));
    const auto second = static_cast<std::uint16_t>(static_cast<unsigned char>(needle[prepared.second]));
    const std::uint16_t firstCase = (first >= 'a' && first <= 'z') ? 0x20 : 0;
    const std::uint16_t secondCase = (second >= 'a' && second <= 'z') ? 0x20 : 0;
    const auto equalAt = [&](std::size_t pos) __attribute__((always_inline))
    {
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint16_t unit = data[pos + i];
            const std::uint16_t lower = (unit >= 'A' && unit <= 'Z') ? unit + ('a' - 'A') : unit;
            if (lower != static_cast<unsigned char>(needle[i]))
                return false;
        }
        return true;
    };
    const std::size_t lastStart = size - length;
    // The units under the first rare place, block after block, tell whether the text is
    // ASCII; those before it and after the last start are looked at one by one.
    Wide seen{};
    // Whether a start hit in the block of starts from `pos` is the needle; starts before
    // `from` were looked at already.
    const auto blockHolds = [&](std::size_t pos, std::size_t from) __attribute__((always_inline))
    {
        Wide one;
        Wide two;
        std::memcpy(&one, data + pos + prepared.first, sizeof one);
        std::memcpy(&two, data + pos + prepared.second, sizeof two);
        seen |= one;
        const WideMask hits = ((one | firstCase) == first) & ((two | secondCase) == second);
        std::uint64_t words[Lanes / 4];
        std::memcpy(words, &hits, sizeof words);
        std::uint64_t any = 0;
        for (const std::uint64_t word : words)
            any |= word;
        if (any == 0)
            return false;
        for (std::size_t part = 0; part < Lanes / 4; ++part) {
            std::uint64_t word = words[part];
            while (word != 0) {
                const int bit = __builtin_ctzll(word);
                word &= ~(0xFFFFULL << (bit / 16 * 16));
                const std::size_t start = pos + part * 4 + static_cast<std::size_t>(bit / 16);
                if (start >= from && equalAt(start))
                    return true;
            }
        }
        return false;
    };
    std::size_t pos = 0;
    for (; pos + Lanes <= lastStart + 1; pos += Lanes) {
        if (blockHolds(pos, pos))
            return true;
    }
    if (pos <= lastStart) {
        // The last starts in one block that overlaps the one before, when the text is long
        // enough for a block; else one by one.
        if (lastStart + 1 >= Lanes) {
            if (blockHolds(lastStart + 1 - Lanes, pos))
                return true;
        } else {
            for (std::size_t start = pos; start <= lastStart; ++start) {
                const std::uint16_t unit = data[start + prepared.first];
                bool blockHit = ((unit | firstCase) == first) && equalAt(start);
                if (blockHit)
                    return true;
                seen[0] |= unit;
            }
        }
    }
    std::uint16_t seenBits = 0;
    for (std::size_t i = 0; i < Lanes; ++i)
        seenBits |= seen[i];
    asciiText = (seenBits & 0xFF80) == 0 && ascii(0, std::min(prepared.first, size))
                && ascii(lastStart + prepared.first + 1, size);
    return false;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Sixteen units a turn where the processor has 32-byte vectors: UTF-16 holds twice the
// bytes of UTF-8, and this keeps find through the shown text near the filter's pace.
[[gnu::target("avx2")]] bool containsAsciiFoldedWide(QStringView text, const AsciiNeedle& prepared,
                                                     bool& asciiText)
{
    return scanAsciiFolded<16>(text, prepared, asciiText);
}
#endif

bool containsAsciiFolded(QStringView text, const AsciiNeedle& prepared, bool& asciiText)
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide)
        return containsAsciiFoldedWide(text, prepared, asciiText);
#endif
    return scanAsciiFolded<8>(text, prepared, asciiText);
}

icu::BreakIterator* threadCharacterIterator()
{
    // Its own per thread, apart from the other text file's, so neither rebinds the other's text.
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = detail::makeCharacterIterator();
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

std::vector<UChar32> codePointsOf(std::string_view utf8)
{
    std::vector<UChar32> codePoints;
    const auto* const bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t size = static_cast<int32_t>(std::min<std::size_t>(utf8.size(), INT32_MAX));
    for (int32_t i = 0; i < size;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, size, c);
        codePoints.push_back(c < 0 ? 0xFFFD : c);
    }
    return codePoints;
}

// A code point whose matching form differs from itself, with that form in both foldings.
struct Changer {
    UChar32 source = 0;
    std::vector<UChar32> plain;
    std::vector<UChar32> turkic;
    std::string plainUtf8;
    std::string turkicUtf8;
    const std::vector<UChar32>& form(bool turkicFolding) const { return turkicFolding ? turkic : plain; }
};

// Every changer of Unicode, found once per process from ICU's property data.
class ChangerTable {
public:
    static const ChangerTable& instance()
    {
        static const ChangerTable table;
        return table;
    }
    const std::vector<Changer>& changers() const { return changers_; }
    // The matching form of a single code point, or null when it is its own form.
    const std::string* formOf(UChar32 codePoint, bool turkic) const
    {
        const auto found =
            std::lower_bound(changers_.begin(), changers_.end(), codePoint,
                             [](const Changer& changer, UChar32 c) { return changer.source < c; });
        if (found == changers_.end() || found->source != codePoint)
            return nullptr;
        return turkic ? &found->turkicUtf8 : &found->plainUtf8;
    }
    // False when ICU lacks the property data: screens must then let everything through.
    bool complete() const { return complete_; }

private:
    ChangerTable()
    {
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeSet candidates(
            icu::UnicodeString::fromUTF8(
                "[[:Changes_When_Casefolded:][:NFC_Quick_Check=No:][:NFC_Quick_Check=Maybe:]]"),
            status);
        complete_ = U_SUCCESS(status);
        if (!complete_)
            return;
        for (int32_t range = 0; range < candidates.getRangeCount(); ++range) {
            for (UChar32 c = candidates.getRangeStart(range); c <= candidates.getRangeEnd(range); ++c)
                consider(c);
        }
    }

    void consider(UChar32 codePoint)
    {
        std::array<char, U8_MAX_LENGTH> encoded{};
        int32_t length = 0;
        U8_APPEND_UNSAFE(encoded.data(), length, codePoint);
        const std::string_view text(encoded.data(), static_cast<std::size_t>(length));
        const std::string plain = foldForMatching(text, false);
        const std::string turkic = foldForMatching(text, true);
        if (plain != text || turkic != text)
            changers_.push_back({codePoint, codePointsOf(plain), codePointsOf(turkic), plain, turkic});
    }

    std::vector<Changer> changers_;
    bool complete_ = false;
};

// Tests that pick out, without decoding, the UTF-16 units where a member of a non-empty set
// of code points may start: (unit & mask) == value for one of four, unused ones repeating
// the first; past four tests, every unit beyond ASCII (or every unit) is looked up.
struct UnitProbes {
    std::array<std::uint16_t, 4> masks{};
    std::array<std::uint16_t, 4> values{};
    bool nonAscii = false;
    bool every = false;
};

// A set of code points to look for in raw UTF-8 quickly: ASCII by a bit each, longer
// sequences screened by their first two bytes before they are decoded.
class CodePointScreen {
public:
    void add(UChar32 codePoint)
    {
        members_.push_back(codePoint);
        if (codePoint < 0x80) {
            ascii_.set(static_cast<std::size_t>(codePoint));
            return;
        }
        std::array<uint8_t, U8_MAX_LENGTH> encoded{};
        int32_t length = 0;
        U8_APPEND_UNSAFE(encoded.data(), length, codePoint);
        prefixes_.set(prefixKey(encoded[0], encoded[1]));
    }

    void addEverything() { everything_ = true; }

    void finish()
    {
        std::sort(members_.begin(), members_.end());
        members_.erase(std::unique(members_.begin(), members_.end()), members_.end());
        encoded_.clear();
        basicPlane_.assign(0x10000, false);
        fewUnits_.clear();
        for (const UChar32 member : members_) {
            if (member < 0x10000)
                basicPlane_[static_cast<std::size_t>(member)] = true;
        }
        const bool unitsOnly = std::all_of(members_.begin(), members_.end(), [](UChar32 member) {
            return member < 0x10000 && !U16_IS_SURROGATE(member) && member != 0xFFFD;
        });
        if (unitsOnly && members_.size() <= 4) {
            for (const UChar32 member : members_)
                fewUnits_.push_back(static_cast<char16_t>(member));
        }
        if (members_.size() > kFewMembers)
            return;
        for (const UChar32 member : members_) {
            std::array<char, U8_MAX_LENGTH> bytes{};
            int32_t length = 0;
            U8_APPEND_UNSAFE(bytes.data(), length, member);
            encoded_.emplace_back(bytes.data(), static_cast<std::size_t>(length));
        }
    }

    bool anyIn(std::string_view utf8) const { return everything_ || findIn(utf8, nullptr, 1) > 0; }

    // The same over UTF-16, where the UTF-8 form would hold a member: a lone surrogate
    // stands for U+FFFD, as converting it writes.
    bool anyIn(QStringView text) const
    {
        if (everything_)
            return true;
        // A few members that are single units are looked for all at once, eight units at
        // a time.
        if (!fewUnits_.empty())
            return containsAnyUnit(text, fewUnits_);
        const char16_t* const units = text.utf16();
        const std::size_t size = static_cast<std::size_t>(text.size());
        const bool wantsAscii = ascii_.any();
        for (std::size_t i = 0; i < size; ++i) {
            if (!wantsAscii) {
                while (i + 4 <= size
                       && (loadWord(reinterpret_cast<const char*>(units + i)) & kHighUnits) == 0)
                    i += 4;
                if (i >= size)
                    break;
            }
            const char16_t unit = units[i];
            if (unit < 0x80) {
                if (ascii_.test(unit))
                    return true;
                continue;
            }
            UChar32 c = unit;
            if (U16_IS_LEAD(unit) && i + 1 < size && U16_IS_TRAIL(units[i + 1]))
                c = U16_GET_SUPPLEMENTARY(unit, units[++i]);
            else if (U16_IS_SURROGATE(unit))
                c = 0xFFFD;
            if (c < 0x10000 && !basicPlane_.empty() ? basicPlane_[static_cast<std::size_t>(c)]
                                                    : std::binary_search(members_.begin(), members_.end(), c))
                return true;
        }
        return false;
    }

    // Collects the byte offsets and lengths of up to `limit` members found in the text.
    std::size_t findIn(std::string_view utf8, std::vector<std::pair<std::size_t, std::size_t>>* found,
                       std::size_t limit) const
    {
        if (!encoded_.empty())
            return findFew(utf8, found, limit);
        const auto* const bytes = reinterpret_cast<const uint8_t*>(utf8.data());
        const std::size_t size = utf8.size();
        const bool wantsAscii = ascii_.any();
        std::size_t count = 0;
        std::size_t i = 0;
        while (i < size && count < limit) {
            if (!wantsAscii) {
                while (i + 8 <= size && (loadWord(utf8.data() + i) & kHighBits) == 0)
                    i += 8;
                if (i >= size)
                    break;
            }
            const uint8_t byte = bytes[i];
            std::size_t next = i + 1;
            bool member = false;
            if (byte < 0x80) {
                member = ascii_.test(byte);
            } else if (byte >= 0xC0 && i + 1 < size && prefixes_.test(prefixKey(byte, bytes[i + 1]))) {
                next = i;
                UChar32 c = 0;
                U8_NEXT(bytes, next, size, c);
                member = c >= 0 && std::binary_search(members_.begin(), members_.end(), c);
                if (!member)
                    next = i + 1;
            }
            if (member) {
                if (found != nullptr)
                    found->emplace_back(i, next - i);
                ++count;
            }
            i = next;
        }
        return count;
    }

    bool everything() const { return everything_; }
    std::size_t size() const { return members_.size(); }
    bool empty() const { return !everything_ && members_.empty(); }
    // Tests for the units where a member may start, for findMemberUnit; made once, kept
    // beside the set.
    UnitProbes unitProbes() const
    {
        std::vector<std::pair<std::uint16_t, std::uint16_t>> tests;
        const auto test = [&tests](std::uint16_t mask, std::uint16_t value) {
            if (std::find(tests.begin(), tests.end(), std::pair{mask, value}) == tests.end())
                tests.emplace_back(mask, value);
        };
        for (const UChar32 member : members_) {
            if (member < 0x80) {
                test(0xFFFF, static_cast<std::uint16_t>(member));
            } else if (member < 0x100) {
                // Its high byte is zero, as every ASCII unit's: test the Latin-1 half alone.
                test(0xFF80, 0x0080);
            } else if (member < 0x10000) {
                test(0xFF00, static_cast<std::uint16_t>(member & 0xFF00));
                if (member == 0xFFFD)
                    test(0xF800, 0xD800); // every surrogate, which alone reads as U+FFFD
            } else {
                test(0xFF00, static_cast<std::uint16_t>(U16_LEAD(member) & 0xFF00));
            }
        }
        UnitProbes probes;
        probes.every = everything_;
        if (tests.size() > probes.masks.size()) {
            probes.values.fill(1); // no unit passes a test that masks every bit away
            probes.nonAscii = !ascii_.any();
            probes.every = probes.every || ascii_.any();
            return probes;
        }
        for (std::size_t i = 0; i < probes.masks.size() && !tests.empty(); ++i) {
            const auto& [mask, value] = tests[i < tests.size() ? i : 0];
            probes.masks[i] = mask;
            probes.values[i] = value;
        }
        return probes;
    }

    // Whether a member starts at unit `i` of UTF-16 `units` (`size` long): a pair is
    // judged at its lead, a lone surrogate stands for U+FFFD, as anyIn reads them.
    bool memberAt(const std::uint16_t* units, std::size_t i, std::size_t size) const
    {
        if (everything_)
            return true;
        const std::uint16_t unit = units[i];
        if (unit < 0x80)
            return ascii_.test(unit);
        UChar32 c = unit;
        if (U16_IS_LEAD(unit) && i + 1 < size && U16_IS_TRAIL(units[i + 1]))
            c = U16_GET_SUPPLEMENTARY(unit, units[i + 1]);
        else if (U16_IS_TRAIL(unit) && i > 0 && U16_IS_LEAD(units[i - 1]))
            return false;
        else if (U16_IS_SURROGATE(unit))
            c = 0xFFFD;
        return c < 0x10000 && !basicPlane_.empty() ? basicPlane_[static_cast<std::size_t>(c)]
                                                   : std::binary_search(members_.begin(), members_.end(), c);
    }
    // The members as single UTF-16 units when they are at most four, all below U+10000
    // and none U+FFFD (which a lone surrogate also stands for); empty otherwise.
    std::span<const char16_t> fewUnits() const { return fewUnits_; }

private:
    static std::size_t prefixKey(uint8_t lead, uint8_t second)
    {
        return static_cast<std::size_t>(lead) * 64 + (second & 0x3F);
    }

    // A few members are found fastest by the library's own search, one after the other.
    std::size_t findFew(std::string_view utf8, std::vector<std::pair<std::size_t, std::size_t>>* found,
                        std::size_t limit) const
    {
        std::size_t count = 0;
        const std::size_t firstFound = found != nullptr ? found->size() : 0;
        for (const std::string& member : encoded_) {
            for (std::size_t pos = utf8.find(member); pos != std::string_view::npos && count < limit;
                 pos = utf8.find(member, pos + member.size())) {
                if (found != nullptr)
                    found->emplace_back(pos, member.size());
                ++count;
            }
        }
        if (found != nullptr)
            std::sort(found->begin() + static_cast<std::ptrdiff_t>(firstFound), found->end());
        return count;
    }

    static constexpr std::size_t kFewMembers = 4;

    std::bitset<128> ascii_;
    std::bitset<256 * 64> prefixes_;
    std::vector<UChar32> members_;
    std::vector<std::string> encoded_; // UTF-8 of the members when they are few
    std::vector<bool> basicPlane_;     // the members below U+10000, by code point, for UTF-16
    std::vector<char16_t> fewUnits_;
    bool everything_ = false;
};

// The matching form of one character, appended.
void appendFoldedCharacter(std::string& out, std::string_view character, bool turkic)
{
    if (character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80) {
        const unsigned char byte = static_cast<unsigned char>(character[0]);
        if (turkic && byte == 'I')
            out += "\xC4\xB1"; // dotless i
        else
            out += static_cast<char>(asciiLower(byte));
        return;
    }
    appendFoldedForMatching(out, character, turkic);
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

// Raw hits beyond this many are cheaper to settle by folding the whole text once.
constexpr std::size_t kMaxWindows = 8;

QString languageOf(const QString& localeName)
{
    qsizetype end = 0;
    while (end < localeName.size() && localeName.at(end) != u'_' && localeName.at(end) != u'-'
           && localeName.at(end) != u'.' && localeName.at(end) != u'@')
        ++end;
    return localeName.first(end).toLower();
}

bool hasCanonicalDecomposition(UChar32 codePoint)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* const nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString decomposition;
    return U_FAILURE(status) || nfd->getDecomposition(codePoint, decomposition);
}

std::string longestAsciiRun(std::string_view utf8)
{
    std::size_t bestStart = 0;
    std::size_t bestLength = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        if (static_cast<unsigned char>(utf8[i]) >= 0x80) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) < 0x80)
            ++end;
        if (end - i > bestLength) {
            bestStart = i;
            bestLength = end - i;
        }
        i = end;
    }
    return std::string(utf8.substr(bestStart, bestLength));
}

} // namespace

// How a needle screens haystacks before the exact, character-by-character comparison.
struct ContainmentMatcher::Screen {
    enum class Kind {
        AsciiExact, // ASCII needle, no Turkic folding: decided on raw bytes unless producers appear
        AsciiRun,   // a haystack must hold the needle's longest ASCII run (or a producer of it)
        CodePoint,  // a haystack must hold one of the sources of an anchor code point
        None,       // every haystack is compared exactly
    };
    Kind kind = Kind::None;
    AsciiNeedle run;               // lower-case ASCII
    CodePointScreen producers;     // non-ASCII changers whose form holds a byte of `run`
    CodePointScreen anchorSources; // the anchor and every changer whose form holds it
    // Where the run or the anchor sits in the folded needle (first and last occurrence):
    // how far around a raw hit a match can reach.
    std::size_t anchorFirst = 0;
    std::size_t anchorLast = 0;
    // For searching UTF-16 spans (find): which units may start a producer or an anchor source.
    UnitProbes producerProbes;
    UnitProbes anchorProbes;
};

namespace {

void collectProducers(CodePointScreen& producers, std::string_view run, bool turkic)
{
    const ChangerTable& table = ChangerTable::instance();
    if (!table.complete()) {
        producers.addEverything();
        return;
    }
    for (const Changer& changer : table.changers()) {
        if (changer.source < 0x80)
            continue;
        const std::vector<UChar32>& form = changer.form(turkic);
        const bool feedsRun = std::any_of(form.begin(), form.end(), [run](UChar32 c) {
            return c < 0x80 && run.find(static_cast<char>(c)) != std::string_view::npos;
        });
        if (feedsRun)
            producers.add(changer.source);
    }
    producers.finish();
}

CodePointScreen sourcesOf(UChar32 anchor, bool turkic)
{
    CodePointScreen sources;
    const ChangerTable& table = ChangerTable::instance();
    if (!table.complete()) {
        sources.addEverything();
        return sources;
    }
    sources.add(anchor);
    for (const Changer& changer : table.changers()) {
        const std::vector<UChar32>& form = changer.form(turkic);
        if (std::find(form.begin(), form.end(), anchor) != form.end())
            sources.add(changer.source);
    }
    sources.finish();
    return sources;
}

} // namespace

ContainmentMatcher::ContainmentMatcher(QString needle, QString localeName) : needle_(std::move(needle))
{
    auto built = std::make_shared<Screen>();
    screen_ = built;
    const QString language = languageOf(localeName);
    turkic_ = language == u"tr" || language == u"az";
    const QByteArray utf8 = needle_.toUtf8();
    foldedNeedle_ =
        foldForMatching(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), turkic_);
    needleAscii_ = asciiBytes(foldedNeedle_);
    if (foldedNeedle_.empty())
        return;
    Screen& screen = *built;
    if (needleAscii_ && !turkic_) {
        screen.kind = Screen::Kind::AsciiExact;
        screen.run = AsciiNeedle(foldedNeedle_);
        collectProducers(screen.producers, screen.run.text, turkic_);
        screen.producerProbes = screen.producers.unitProbes();
        return;
    }
    screen.run = AsciiNeedle(longestAsciiRun(foldedNeedle_));
    // Of the code points without a canonical decomposition (no composition can form
    // them), the one with the fewest sources screens best.
    std::optional<CodePointScreen> bestAnchor;
    UChar32 bestAnchorCodePoint = 0;
    for (const UChar32 c : codePointsOf(foldedNeedle_)) {
        if (c < 0x80 || hasCanonicalDecomposition(c))
            continue;
        CodePointScreen sources = sourcesOf(c, turkic_);
        if (!bestAnchor || sources.size() < bestAnchor->size()) {
            bestAnchor = std::move(sources);
            bestAnchorCodePoint = c;
        }
    }
    if (screen.run.text.size() >= 2 || (!bestAnchor && !screen.run.text.empty())) {
        screen.kind = Screen::Kind::AsciiRun;
        collectProducers(screen.producers, screen.run.text, turkic_);
        screen.anchorFirst = foldedNeedle_.find(screen.run.text);
        screen.anchorLast = foldedNeedle_.rfind(screen.run.text);
    } else if (bestAnchor) {
        screen.kind = Screen::Kind::CodePoint;
        std::array<char, U8_MAX_LENGTH> encoded{};
        int32_t length = 0;
        U8_APPEND_UNSAFE(encoded.data(), length, bestAnchorCodePoint);
        const std::string_view anchor(encoded.data(), static_cast<std::size_t>(length));
        screen.anchorFirst = foldedNeedle_.find(anchor);
        screen.anchorLast = foldedNeedle_.rfind(anchor);
        screen.anchorSources = std::move(*bestAnchor);
    }
    screen.producerProbes = screen.producers.unitProbes();
    screen.anchorProbes = screen.anchorSources.unitProbes();
}

namespace {

// The UTF-8 form of `text` (a lone surrogate becoming U+FFFD, as the byte search reads it) in a
// buffer of the calling thread's, kept from call to call: find steps through a million
// lines, and a fresh array for each cost more than searching it.
std::string_view utf8Of(QStringView text)
{
    thread_local std::unique_ptr<char[]> buffer;
    thread_local std::size_t capacity = 0;
    thread_local QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const std::size_t needed = static_cast<std::size_t>(text.size()) * 3;
    if (needed > capacity) {
        capacity = std::max(needed, capacity * 2);
        buffer = std::make_unique_for_overwrite<char[]>(capacity);
    }
    char* const end = encoder.appendToBuffer(buffer.get(), text);
    return {buffer.get(), static_cast<std::size_t>(end - buffer.get())};
}

} // namespace

bool ContainmentMatcher::ruledOutIn(QStringView text) const
{
    if (foldedNeedle_.empty())
        return true;
    const Screen& screen = *screen_;
    bool asciiText = false;
    switch (screen.kind) {
    case Screen::Kind::AsciiExact:
    case Screen::Kind::AsciiRun:
        // The early answers of containedIn: no raw place of the run, and no character
        // beyond ASCII that folds into it.
        if (containsAsciiFolded(text, screen.run, asciiText))
            return false;
        return asciiText || !screen.producers.anyIn(text);
    case Screen::Kind::CodePoint:
        return !screen.anchorSources.anyIn(text);
    case Screen::Kind::None:
        break;
    }
    return false;
}

bool ContainmentMatcher::containedIn(QStringView text) const
{
    return !ruledOutIn(text) && containedIn(utf8Of(text));
}

bool ContainmentMatcher::containedIn(std::string_view utf8) const
{
    if (foldedNeedle_.empty() || utf8.size() > INT32_MAX)
        return false;
    const Screen& screen = *screen_;
    thread_local std::vector<std::pair<std::size_t, std::size_t>> hits;
    hits.clear();
    bool asciiHaystack = false;
    switch (screen.kind) {
    case Screen::Kind::AsciiExact:
        if (findAsciiFolded(utf8, screen.run, asciiHaystack, [&](std::size_t start, std::size_t end) {
                return placeCounts(utf8, start, end);
            }))
            return true;
        // Without a producer of the needle's letters the raw bytes have said all.
        if (asciiHaystack || !screen.producers.anyIn(utf8))
            return false;
        return foldedClustersContain(utf8);
    case Screen::Kind::AsciiRun: {
        bool tooMany = false;
        findAsciiFolded(utf8, screen.run, asciiHaystack, [&](std::size_t start, std::size_t end) {
            tooMany = hits.size() == kMaxWindows;
            if (!tooMany)
                hits.emplace_back(start, end - start);
            return tooMany;
        });
        const bool producers = !tooMany && !asciiHaystack && screen.producers.anyIn(utf8);
        if (tooMany || producers)
            return foldedClustersContain(utf8);
        return !hits.empty() && windowsContain(utf8, hits);
    }
    case Screen::Kind::CodePoint:
        if (screen.anchorSources.everything())
            return foldedClustersContain(utf8);
        if (screen.anchorSources.findIn(utf8, &hits, kMaxWindows + 1) > kMaxWindows)
            return foldedClustersContain(utf8);
        return !hits.empty() && windowsContain(utf8, hits);
    case Screen::Kind::None:
        break;
    }
    return foldedClustersContain(utf8);
}

bool ContainmentMatcher::windowsContain(std::string_view utf8,
                                        const std::vector<std::pair<std::size_t, std::size_t>>& hits) const
{
    // A character's raw form is at most four times as long as its folded form (the
    // Kelvin sign, three bytes, folds to one); the margins reach every raw character
    // that could belong to a match through the hit.
    const Screen& screen = *screen_;
    const std::size_t before = 4 * screen.anchorLast + 8;
    const std::size_t after = 4 * (foldedNeedle_.size() - screen.anchorFirst) + 8;
    const bool tableReady = ChangerTable::instance().complete();
    for (const auto& [start, length] : hits) {
        std::size_t from = start > before ? start - before : 0;
        std::size_t to = std::min(utf8.size(), start + length + after);
        bool found = false;
        if (tableReady && simpleSpanContains(utf8, from, to, found)) {
            if (found)
                return true;
            continue;
        }
        // Marks, joiners, flags or jamo about: widen to ICU's character boundaries.
        {
            const Utf8Characters characters(utf8);
            if (!characters.usable())
                return foldedClustersContain(utf8);
            icu::BreakIterator& iterator = characters.iterator();
            if (!characters.isBoundary(from))
                from = static_cast<std::size_t>(std::max(iterator.preceding(static_cast<int32_t>(from)), 0));
            if (!characters.isBoundary(to)) {
                const int32_t next = iterator.following(static_cast<int32_t>(to));
                to = next == icu::BreakIterator::DONE ? utf8.size() : static_cast<std::size_t>(next);
            }
        }
        if (foldedClustersContain(utf8.substr(from, to - from)))
            return true;
    }
    return false;
}

bool ContainmentMatcher::placeCounts(std::string_view utf8, std::size_t start, std::size_t end)
{
    // Between ASCII neighbours only a CR followed by LF joins units into one character.
    const bool asciiBefore = start == 0 || static_cast<unsigned char>(utf8[start - 1]) < 0x80;
    const bool asciiAfter = end == utf8.size() || static_cast<unsigned char>(utf8[end]) < 0x80;
    if (asciiBefore && asciiAfter) {
        const bool splitsStart = start > 0 && utf8[start - 1] == '\r' && utf8[start] == '\n';
        const bool splitsEnd = end < utf8.size() && utf8[end - 1] == '\r' && utf8[end] == '\n';
        return !splitsStart && !splitsEnd;
    }
    const Utf8Characters characters(utf8);
    return !characters.usable() || (characters.isBoundary(start) && characters.isBoundary(end));
}

namespace {

// Grapheme classes under which every code point is a character of its own (but CR LF).
bool standsAlone(UChar32 c)
{
    if (c < 0x80)
        return true;
    const auto kind =
        static_cast<UGraphemeClusterBreak>(u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK));
    return kind == U_GCB_OTHER || kind == U_GCB_CONTROL;
}

bool joinsPrevious(UChar32 c)
{
    const auto kind =
        static_cast<UGraphemeClusterBreak>(u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK));
    return kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK;
}

} // namespace

bool ContainmentMatcher::simpleSpanContains(std::string_view utf8, std::size_t from, std::size_t to,
                                            bool& found) const
{
    const auto* const bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t size = static_cast<int32_t>(utf8.size());
    while (from > 0 && U8_IS_TRAIL(bytes[from]))
        --from;
    while (to < utf8.size() && U8_IS_TRAIL(bytes[to]))
        ++to;
    if (from > 0 && from < utf8.size() && bytes[from] == '\n' && bytes[from - 1] == '\r')
        --from;
    if (to > 0 && to < utf8.size() && bytes[to - 1] == '\r' && bytes[to] == '\n')
        ++to;
    // The neighbours must not join the span's first or last character.
    if (from > 0) {
        int32_t before = static_cast<int32_t>(from);
        UChar32 previous = 0;
        U8_PREV(bytes, 0, before, previous);
        if (previous >= 0x80
            && u_getIntPropertyValue(previous, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_PREPEND)
            return false;
    }
    if (to < utf8.size()) {
        int32_t after = static_cast<int32_t>(to);
        UChar32 next = 0;
        U8_NEXT(bytes, after, size, next);
        if (next >= 0x80 && joinsPrevious(next))
            return false;
    }
    thread_local std::string folded;
    thread_local std::vector<std::size_t> boundaries;
    folded.clear();
    boundaries.clear();
    const ChangerTable& table = ChangerTable::instance();
    const int32_t end = static_cast<int32_t>(to);
    for (int32_t i = static_cast<int32_t>(from); i < end;) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, end, c);
        boundaries.push_back(folded.size());
        if (c < 0) {
            folded += "\xEF\xBF\xBD";
        } else if (c < 0x80) {
            if (c == '\r' && i < end && bytes[i] == '\n') {
                folded += "\r\n";
                ++i;
            } else if (turkic_ && c == 'I') {
                folded += "\xC4\xB1"; // dotless i
            } else {
                folded += static_cast<char>(asciiLower(static_cast<unsigned char>(c)));
            }
        } else {
            if (!standsAlone(c))
                return false;
            const std::string* const form = table.formOf(c, turkic_);
            if (form != nullptr)
                folded += *form;
            else
                folded.append(utf8.data() + start, static_cast<std::size_t>(i - start));
        }
    }
    boundaries.push_back(folded.size());
    found = false;
    for (std::size_t pos = folded.find(foldedNeedle_); pos != std::string::npos && !found;
         pos = folded.find(foldedNeedle_, pos + 1)) {
        found = std::binary_search(boundaries.begin(), boundaries.end(), pos)
                && std::binary_search(boundaries.begin(), boundaries.end(), pos + foldedNeedle_.size());
    }
    return true;
}

bool ContainmentMatcher::foldedClustersContain(std::string_view text) const
{
    bool simpleFound = false;
    if (ChangerTable::instance().complete() && simpleSpanContains(text, 0, text.size(), simpleFound))
        return simpleFound;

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
        appendFoldedCharacter(
            folded, utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)),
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

std::vector<TextMatch> ContainmentMatcher::matchesIn(QStringView text) const
{
    std::vector<TextMatch> matches;
    if (ruledOutIn(text))
        return matches;
    const std::string_view utf8 = utf8Of(text);
    if (!containedIn(utf8))
        return matches;
    const Utf8Characters characters(utf8);
    if (!characters.usable())
        return matches;
    // Each character's place in the matching form and in the UTF-16 text. the encoder wrote
    // every UTF-16 unit but a surrogate pair as one code point, a pair as four bytes.
    struct Place {
        std::size_t folded;
        qsizetype utf16;
    };
    std::string folded;
    std::vector<Place> places;
    qsizetype utf16 = 0;
    icu::BreakIterator& iterator = characters.iterator();
    int32_t start = iterator.first();
    for (int32_t end = iterator.next(); end != icu::BreakIterator::DONE; start = end, end = iterator.next()) {
        places.push_back(Place{folded.size(), utf16});
        const std::string_view character =
            utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
        appendFoldedCharacter(folded, character, turkic_);
        for (const char byte : character) {
            const auto unit = static_cast<unsigned char>(byte);
            if ((unit & 0xC0) != 0x80)
                utf16 += unit >= 0xF0 ? 2 : 1;
        }
    }
    places.push_back(Place{folded.size(), utf16});
    const auto placeAt = [&places](std::size_t offset) {
        const auto found =
            std::lower_bound(places.begin(), places.end(), offset,
                             [](const Place& place, std::size_t at) { return place.folded < at; });
        return found != places.end() && found->folded == offset ? found : places.end();
    };
    for (std::size_t pos = folded.find(foldedNeedle_); pos != std::string::npos;) {
        const auto from = placeAt(pos);
        const auto to = from != places.end() ? placeAt(pos + foldedNeedle_.size()) : places.end();
        if (to != places.end()) {
            matches.push_back(TextMatch{from->utf16, to->utf16 - from->utf16});
            pos = folded.find(foldedNeedle_, pos + foldedNeedle_.size());
        } else {
            pos = folded.find(foldedNeedle_, pos + 1);
        }
    }
    return matches;
}

namespace {

constexpr std::size_t kNowhere = SIZE_MAX;

template<std::size_t Lanes>
using WideUnits = std::conditional_t<Lanes == 16, Units16, Units>;
template<std::size_t Lanes>
using WideLanes = std::conditional_t<Lanes == 16, UnitMask16, UnitMask>;

template<std::size_t Lanes>
[[gnu::always_inline]] inline bool anyLane(WideLanes<Lanes> lanes)
{
    std::uint64_t words[Lanes / 4];
    std::memcpy(words, &lanes, sizeof words);
    std::uint64_t any = 0;
    for (const std::uint64_t word : words)
        any |= word;
    return any != 0;
}

// Calls `visit(lane)` for each set lane, lowest first (Forward) or highest first, until one
// returns true; returns whether one did.
template<std::size_t Lanes, bool Forward, typename Visit>
[[gnu::always_inline]] inline bool visitLanes(WideLanes<Lanes> lanes, Visit visit)
{
    std::uint64_t words[Lanes / 4];
    std::memcpy(words, &lanes, sizeof words);
    for (std::size_t k = 0; k < Lanes / 4; ++k) {
        const std::size_t part = Forward ? k : Lanes / 4 - 1 - k;
        std::uint64_t word = words[part];
        while (word != 0) {
            const int bit = Forward ? __builtin_ctzll(word) : 63 - __builtin_clzll(word);
            word &= ~(0xFFFFULL << (bit / 16 * 16));
            if (visit(part * 4 + static_cast<std::size_t>(bit / 16)))
                return true;
        }
    }
    return false;
}

template<std::size_t Lanes>
[[gnu::always_inline]] inline bool beyondAscii(WideUnits<Lanes> seen)
{
    return anyLane<Lanes>((seen & 0xFF80) != 0);
}

// The first (Forward) or last unit in [from, to) of UTF-16 `data` (`size` units) where a
// member of `set` starts; kNowhere when none does.
template<std::size_t Lanes, bool Forward>
[[gnu::always_inline]] inline std::size_t findMemberUnit(const CodePointScreen& set, const UnitProbes& probes,
                                                         const std::uint16_t* data, std::size_t size,
                                                         std::size_t from, std::size_t to)
{
    if (from >= to || set.empty())
        return kNowhere;
    if (probes.every)
        return Forward ? from : to - 1;
    std::size_t found = kNowhere;
    const auto member = [&](std::size_t unit) __attribute__((always_inline))
    {
        if (!set.memberAt(data, unit, size))
            return false;
        found = unit;
        return true;
    };
    const auto block = [&](std::size_t pos) __attribute__((always_inline))
    {
        WideUnits<Lanes> units;
        std::memcpy(&units, data + pos, sizeof units);
        WideLanes<Lanes> lanes = ((units & probes.masks[0]) == probes.values[0])
                                 | ((units & probes.masks[1]) == probes.values[1])
                                 | ((units & probes.masks[2]) == probes.values[2])
                                 | ((units & probes.masks[3]) == probes.values[3]);
        if (probes.nonAscii)
            lanes |= (units & 0xFF80) != 0;
        return anyLane<Lanes>(lanes)
               && visitLanes<Lanes, Forward>(lanes, [&](std::size_t lane) { return member(pos + lane); });
    };
    const auto single = [&](std::size_t unit) __attribute__((always_inline))
    {
        const std::uint16_t value = data[unit];
        bool passes = probes.nonAscii && (value & 0xFF80) != 0;
        for (std::size_t i = 0; i < probes.masks.size(); ++i)
            passes = passes || (value & probes.masks[i]) == probes.values[i];
        return passes && member(unit);
    };
    if constexpr (Forward) {
        std::size_t pos = from;
        for (; pos + Lanes <= to; pos += Lanes) {
            if (block(pos))
                return found;
        }
        for (; pos < to; ++pos) {
            if (single(pos))
                return found;
        }
    } else {
        std::size_t end = to;
        for (; end - from >= Lanes; end -= Lanes) {
            if (block(end - Lanes))
                return found;
        }
        while (end > from) {
            if (single(--end))
                return found;
        }
    }
    return kNowhere;
}

// Units screened between two looks for producers: small enough to stay in the first-level
// cache for the second look, large enough that the look is rare in ASCII text.
constexpr std::size_t kProducerWindow = 2048;

// The first (Forward) or last place in UTF-16 `data` (`size` units) that keeps the run
// screen from ruling out the line around it, as ruledOutIn decides a line: a start of the
// ASCII run ignoring ASCII case, or a producer, which is looked for only in stretches where
// a unit beyond ASCII was seen. kNowhere when there is none.
template<std::size_t Lanes, bool Forward>
[[gnu::always_inline]] inline std::size_t
findRunPlace(const std::uint16_t* data, std::size_t size, const AsciiNeedle& prepared,
             const CodePointScreen& producers, const UnitProbes& probes)
{
    using Wide = WideUnits<Lanes>;
    const std::string_view needle = prepared.text;
    const std::size_t length = needle.size();
    const auto asciiBetween = [&](std::size_t from, std::size_t to) __attribute__((always_inline))
    {
        std::uint16_t bits = 0;
        for (std::size_t i = from; i < to; ++i)
            bits |= data[i];
        return (bits & 0xFF80) == 0;
    };
    const auto producerIn = [&](std::size_t from, std::size_t to) __attribute__((always_inline))
    {
        return findMemberUnit<Lanes, Forward>(producers, probes, data, size, from, to);
    };
    const auto equalAt = [&](std::size_t pos) __attribute__((always_inline))
    {
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint16_t unit = data[pos + i];
            const std::uint16_t lower = (unit >= 'A' && unit <= 'Z') ? unit + ('a' - 'A') : unit;
            if (lower != static_cast<unsigned char>(needle[i]))
                return false;
        }
        return true;
    };
    // A run start, or kNowhere, settled against the producers of the stretch on its near side.
    const auto nearer = [&](std::size_t hit, std::size_t from, std::size_t to) __attribute__((always_inline))
    {
        const std::size_t producer = producerIn(from, to);
        if (producer == kNowhere)
            return hit;
        return hit == kNowhere ? producer : (Forward ? std::min(hit, producer) : std::max(hit, producer));
    };
    if (length == 0 || length > size)
        return asciiBetween(0, size) ? kNowhere : producerIn(0, size);
    const std::size_t lastStart = size - length;
    if (lastStart + 1 < Lanes) {
        std::size_t hit = kNowhere;
        for (std::size_t k = 0; k <= lastStart && hit == kNowhere; ++k) {
            const std::size_t start = Forward ? k : lastStart - k;
            if (equalAt(start))
                hit = start;
        }
        const std::size_t from = Forward ? 0 : (hit == kNowhere ? 0 : hit + 1);
        const std::size_t to = Forward ? (hit == kNowhere ? size : hit) : size;
        return asciiBetween(from, to) ? hit : nearer(hit, from, to);
    }
    const auto first = static_cast<std::uint16_t>(static_cast<unsigned char>(needle[prepared.first]));
    const auto second = static_cast<std::uint16_t>(static_cast<unsigned char>(needle[prepared.second]));
    const std::uint16_t firstCase = (first >= 'a' && first <= 'z') ? 0x20 : 0;
    const std::uint16_t secondCase = (second >= 'a' && second <= 'z') ? 0x20 : 0;
    // Every unit of the stretch not yet looked at for producers, OR-ed together.
    Wide seen{};
    // The verified run start among the block's starts from `pos` that `keep` admits, nearest
    // first; kNowhere when none.
    const auto blockHit = [&](std::size_t pos, auto keep) __attribute__((always_inline))
    {
        Wide units;
        Wide one;
        Wide two;
        std::memcpy(&units, data + pos, sizeof units);
        std::memcpy(&one, data + pos + prepared.first, sizeof one);
        std::memcpy(&two, data + pos + prepared.second, sizeof two);
        seen |= units;
        const WideLanes<Lanes> hits = ((one | firstCase) == first) & ((two | secondCase) == second);
        std::size_t hit = kNowhere;
        if (anyLane<Lanes>(hits)) {
            visitLanes<Lanes, Forward>(hits, [&](std::size_t lane) {
                if (!keep(pos + lane) || !equalAt(pos + lane))
                    return false;
                hit = pos + lane;
                return true;
            });
        }
        return hit;
    };
    const auto every = [](std::size_t) { return true; };
    if constexpr (Forward) {
        // Producers are still to be looked for in [windowStart, the blocks' reach).
        std::size_t windowStart = 0;
        std::size_t pos = 0;
        for (; pos + Lanes <= lastStart + 1; pos += Lanes) {
            const std::size_t hit = blockHit(pos, every);
            if (hit != kNowhere)
                return beyondAscii<Lanes>(seen) ? nearer(hit, windowStart, hit) : hit;
            if (pos + Lanes - windowStart >= kProducerWindow) {
                if (beyondAscii<Lanes>(seen)) {
                    const std::size_t producer = producerIn(windowStart, pos + Lanes);
                    if (producer != kNowhere)
                        return producer;
                }
                windowStart = pos + Lanes;
                seen = Wide{};
            }
        }
        if (pos <= lastStart) {
            // The last starts in one block that overlaps the one before.
            const std::size_t hit =
                blockHit(lastStart + 1 - Lanes, [pos](std::size_t start) { return start >= pos; });
            if (hit != kNowhere)
                return beyondAscii<Lanes>(seen) ? nearer(hit, windowStart, hit) : hit;
        }
        const bool ascii = !beyondAscii<Lanes>(seen) && asciiBetween(lastStart + 1, size);
        return ascii ? kNowhere : producerIn(windowStart, size);
    } else {
        // Producers are still to be looked for in [the blocks' reach, windowEnd); the units
        // after the last start are no block's.
        std::size_t windowEnd = size;
        bool tailAscii = asciiBetween(lastStart + 1, size);
        std::size_t end = lastStart + 1; // the starts from here on are screened
        for (; end >= Lanes; end -= Lanes) {
            const std::size_t hit = blockHit(end - Lanes, every);
            if (hit != kNowhere)
                return beyondAscii<Lanes>(seen) || !tailAscii ? nearer(hit, hit + 1, windowEnd) : hit;
            if (windowEnd - (end - Lanes) >= kProducerWindow) {
                if (beyondAscii<Lanes>(seen) || !tailAscii) {
                    const std::size_t producer = producerIn(end - Lanes, windowEnd);
                    if (producer != kNowhere)
                        return producer;
                }
                windowEnd = end - Lanes;
                seen = Wide{};
                tailAscii = true;
            }
        }
        if (end > 0) {
            const std::size_t hit = blockHit(0, [end](std::size_t start) { return start < end; });
            if (hit != kNowhere)
                return beyondAscii<Lanes>(seen) || !tailAscii ? nearer(hit, hit + 1, windowEnd) : hit;
        }
        return beyondAscii<Lanes>(seen) || !tailAscii ? producerIn(0, windowEnd) : kNowhere;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("avx2")]] std::size_t findRunPlaceWide(const std::uint16_t* data, std::size_t size,
                                                     const AsciiNeedle& run, const CodePointScreen& producers,
                                                     const UnitProbes& probes, bool forward)
{
    return forward ? findRunPlace<16, true>(data, size, run, producers, probes)
                   : findRunPlace<16, false>(data, size, run, producers, probes);
}

[[gnu::target("avx2")]] std::size_t findMemberUnitWide(const CodePointScreen& set, const UnitProbes& probes,
                                                       const std::uint16_t* data, std::size_t size,
                                                       bool forward)
{
    return forward ? findMemberUnit<16, true>(set, probes, data, size, 0, size)
                   : findMemberUnit<16, false>(set, probes, data, size, 0, size);
}

bool wideVectors()
{
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
}
#else
bool wideVectors()
{
    return false;
}
#endif

std::size_t findRunPlaceIn(QStringView text, const AsciiNeedle& run, const CodePointScreen& producers,
                           const UnitProbes& probes, bool forward)
{
    const auto* const data = reinterpret_cast<const std::uint16_t*>(text.utf16());
    const auto size = static_cast<std::size_t>(text.size());
#if defined(__x86_64__) && defined(__GNUC__)
    if (wideVectors())
        return findRunPlaceWide(data, size, run, producers, probes, forward);
#endif
    return forward ? findRunPlace<8, true>(data, size, run, producers, probes)
                   : findRunPlace<8, false>(data, size, run, producers, probes);
}

std::size_t findMemberUnitIn(QStringView text, const CodePointScreen& set, const UnitProbes& probes,
                             bool forward)
{
    const auto* const data = reinterpret_cast<const std::uint16_t*>(text.utf16());
    const auto size = static_cast<std::size_t>(text.size());
#if defined(__x86_64__) && defined(__GNUC__)
    if (wideVectors())
        return findMemberUnitWide(set, probes, data, size, forward);
#endif
    return forward ? findMemberUnit<8, true>(set, probes, data, size, 0, size)
                   : findMemberUnit<8, false>(set, probes, data, size, 0, size);
}

} // namespace

qsizetype ContainmentMatcher::placeToLook(QStringView text, bool forward) const
{
    if (foldedNeedle_.empty() || text.isEmpty())
        return -1;
    const Screen& screen = *screen_;
    std::size_t place = kNowhere;
    switch (screen.kind) {
    case Screen::Kind::AsciiExact:
    case Screen::Kind::AsciiRun:
        place = findRunPlaceIn(text, screen.run, screen.producers, screen.producerProbes, forward);
        break;
    case Screen::Kind::CodePoint:
        place = findMemberUnitIn(text, screen.anchorSources, screen.anchorProbes, forward);
        break;
    case Screen::Kind::None:
        place = forward ? 0 : static_cast<std::size_t>(text.size()) - 1;
        break;
    }
    return place == kNowhere ? -1 : static_cast<qsizetype>(place);
}

qsizetype ContainmentMatcher::firstPlaceToLook(QStringView text) const
{
    return placeToLook(text, true);
}

qsizetype ContainmentMatcher::lastPlaceToLook(QStringView text) const
{
    return placeToLook(text, false);
}

} // namespace lumora::platform
