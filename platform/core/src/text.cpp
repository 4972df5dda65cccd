/*
 * Counts, cuts and slices text by the characters a reader sees instead of storage units, and
 * prepares text for ordering and caseless matching. Pure ASCII is measured by plain loops; other
 * text goes through a CharacterWalk, which binds the calling thread's ICU iterator to it. Walks on
 * one thread share that iterator, so one must be done with before the next is made. The UTF-8 cuts
 * return views of the caller's bytes, the UTF-16 cuts return copies. Comparison works on NFC
 * forms, and folding composes, folds case and composes again; both fall back to raw text when ICU
 * fails.
 */
#include "platform/text.h"

#include "character_iterator.h"

#include <QLocale>

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace lumora::platform {
namespace {

// Empty text counts as ASCII, so it takes the plain loops and ICU is not asked about it.
template<typename Unit>
bool allAscii(const Unit* units, qsizetype size)
{
    // OR-reduce so the compiler can vectorise; one bad unit anywhere decides.
    unsigned bits = 0;
    for (qsizetype i = 0; i < size; ++i)
        bits |= static_cast<unsigned>(units[i]);
    return bits < 0x80;
}

// Boundaries of ASCII text: every unit is a character except a CR followed by LF.
template<typename Unit>
qsizetype asciiForward(const Unit* units, qsizetype size, qsizetype from, qsizetype n)
{
    qsizetype pos = from;
    // In "a\r\nb", two steps from 0 go to 1 and then 3, past the whole pair. An n beyond the end
    // stops at size. `from` must not lie between a CR and its LF, or the LF would count as a
    // character of its own.
    for (qsizetype k = 0; k < n && pos < size; ++k)
        pos += (units[pos] == '\r' && pos + 1 < size && units[pos + 1] == '\n') ? 2 : 1;
    return pos;
}

template<typename Unit>
qsizetype asciiBackward(const Unit* units, qsizetype size, qsizetype n)
{
    qsizetype pos = size;
    // Mirrors asciiForward from the end: in "a\r\nb", two steps go from 4 to 3 and then to 1. The
    // pos >= 2 test keeps the look-back inside the text.
    for (qsizetype k = 0; k < n && pos > 0; ++k)
        pos -= (pos >= 2 && units[pos - 2] == '\r' && units[pos - 1] == '\n') ? 2 : 1;
    return pos;
}

template<typename Unit>
qsizetype asciiCount(const Unit* units, qsizetype size)
{
    qsizetype pairs = 0;
    // Each CR LF pair takes one off the unit count, so "a\r\nb" has 4 - 1 = 3 characters. Pairs
    // cannot overlap, since a unit is not both CR and LF.
    for (qsizetype i = 1; i < size; ++i)
        pairs += (units[i - 1] == '\r' && units[i] == '\n') ? 1 : 0;
    return size - pairs;
}

icu::BreakIterator* characterIterator()
{
    // Its own per thread, apart from the other text file's, so neither rebinds the other's text.
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = detail::makeCharacterIterator();
    // May be null, and a null is kept for the life of the thread because the static is initialised
    // once. The caller borrows the pointer and must not delete it.
    return iterator.get();
}

// The character boundaries of one text, walked with the thread's ICU iterator; when ICU
// cannot serve (no iterator, a text beyond 2^31 units) it falls back to code points.
class CharacterWalk {
public:
    explicit CharacterWalk(QStringView text) : size_(text.size()), utf16_(text.utf16())
    {
        // ICU's break iterator speaks in int32_t offsets. A longer text stays unbound, which
        // leaves iterator_ null and selects the code point steps.
        if (size_ <= INT32_MAX) {
            UErrorCode status = U_ZERO_ERROR;
            utext_openUChars(&text_, utf16_, static_cast<int64_t>(size_), &status);
            bind(status);
        }
    }

    explicit CharacterWalk(std::string_view utf8)
        : size_(static_cast<qsizetype>(utf8.size())),
          utf8_(utf8.data())
    {
        if (size_ <= INT32_MAX) {
            UErrorCode status = U_ZERO_ERROR;
            utext_openUTF8(&text_, utf8_, static_cast<int64_t>(size_), &status);
            bind(status);
        }
    }

    // Also runs when no text was opened; UTEXT_INITIALIZER makes closing valid then too.
    ~CharacterWalk() { utext_close(&text_); }
    // A copy would close the same UText a second time and share the iterator's position.
    CharacterWalk(const CharacterWalk&) = delete;
    CharacterWalk& operator=(const CharacterWalk&) = delete;

    // The offset `n` characters after the boundary `from`.
    qsizetype forward(qsizetype from, qsizetype n)
    {
        if (iterator_ == nullptr)
            return codePointsForward(from, n);
        Q_ASSERT(from >= 0 && from <= size_ && iterator_->isBoundary(static_cast<int32_t>(from)));
        // following() gives the first boundary after its argument, so asking from one unit earlier
        // lands on `from` itself: for a boundary at 4, following(3) is 4. It also sets the
        // position that next() continues from, whatever the assertion's isBoundary() did to it.
        qsizetype pos = from == 0 ? iterator_->first() : iterator_->following(static_cast<int32_t>(from) - 1);
        for (qsizetype k = 0; k < n && pos < size_; ++k) {
            const int32_t next = iterator_->next();
            // DONE is a negative marker, not an offset, so it is turned into the end of the text.
            pos = next == icu::BreakIterator::DONE ? size_ : next;
        }
        return pos;
    }

    qsizetype backward(qsizetype n)
    {
        if (iterator_ == nullptr)
            return codePointsBackward(n);
        // last() places the iterator at the end of the text and returns that offset, so n = 0
        // yields the full size.
        qsizetype pos = iterator_->last();
        for (qsizetype k = 0; k < n && pos > 0; ++k) {
            const int32_t previous = iterator_->previous();
            pos = previous == icu::BreakIterator::DONE ? 0 : previous;
        }
        return pos;
    }

    qsizetype count()
    {
        qsizetype characters = 0;
        if (iterator_ == nullptr) {
            for (qsizetype pos = 0; pos < size_; pos = codePointsForward(pos, 1))
                ++characters;
            return characters;
        }
        // Rewinds first, as next() works from the current position. Each boundary after 0 closes
        // one character, and empty text gives DONE at once, hence 0.
        iterator_->first();
        while (iterator_->next() != icu::BreakIterator::DONE)
            ++characters;
        return characters;
    }

private:
    // iterator_ is set only after setText() succeeds. Any earlier failure leaves it null, and that
    // null is what the other methods test to choose the fallback.
    void bind(UErrorCode status)
    {
        icu::BreakIterator* const iterator = characterIterator();
        if (U_FAILURE(status) || iterator == nullptr)
            return;
        iterator->setText(&text_, status);
        if (U_SUCCESS(status))
            iterator_ = iterator;
    }

    qsizetype codePointsForward(qsizetype from, qsizetype n) const
    {
        qsizetype pos = from;
        for (qsizetype k = 0; k < n && pos < size_; ++k)
            pos = nextCodePoint(pos);
        return pos;
    }

    qsizetype codePointsBackward(qsizetype n) const
    {
        qsizetype pos = size_;
        for (qsizetype k = 0; k < n && pos > 0; ++k)
            pos = previousCodePoint(pos);
        return pos;
    }

    qsizetype nextCodePoint(qsizetype pos) const
    {
        // A lead and trail surrogate move together by 2; a lone surrogate counts as 1, so the walk
        // still advances over ill-formed text.
        if (utf16_ != nullptr)
            return pos
                   + ((U16_IS_LEAD(utf16_[pos]) && pos + 1 < size_ && U16_IS_TRAIL(utf16_[pos + 1])) ? 2 : 1);
        // Takes one byte plus at most three trail bytes: E2 82 AC advances by 3. Ill-formed bytes
        // still advance by at least one, so the callers' loops end.
        qsizetype next = pos + 1;
        while (next < size_ && next - pos < 4 && U8_IS_TRAIL(static_cast<uint8_t>(utf8_[next])))
            ++next;
        return next;
    }

    qsizetype previousCodePoint(qsizetype pos) const
    {
        if (utf16_ != nullptr)
            return pos
                   - ((U16_IS_TRAIL(utf16_[pos - 1]) && pos >= 2 && U16_IS_LEAD(utf16_[pos - 2])) ? 2 : 1);
        // Backs over trail bytes until another kind of byte, the start of the text or four bytes
        // in all: from 3 in E2 82 AC it goes to 2, 1 and then 0.
        qsizetype previous = pos - 1;
        while (previous > 0 && pos - previous < 4 && U8_IS_TRAIL(static_cast<uint8_t>(utf8_[previous])))
            --previous;
        return previous;
    }

    UText text_ = UTEXT_INITIALIZER;
    // Borrowed from the thread, not owned; null means code point steps.
    icu::BreakIterator* iterator_ = nullptr;
    qsizetype size_ = 0;
    // The constructor used sets one of these two pointers, and the code point steps read UTF-16
    // whenever this one is not null.
    const char16_t* utf16_ = nullptr;
    const char* utf8_ = nullptr;
};

} // namespace

qsizetype graphemeCount(QStringView text)
{
    if (allAscii(text.utf16(), text.size()))
        return asciiCount(text.utf16(), text.size());
    return CharacterWalk(text).count();
}

qsizetype graphemeCount(std::string_view utf8)
{
    const qsizetype size = static_cast<qsizetype>(utf8.size());
    if (allAscii(reinterpret_cast<const unsigned char*>(utf8.data()), size))
        return asciiCount(utf8.data(), size);
    return CharacterWalk(utf8).count();
}

namespace {

bool asciiUtf8(std::string_view utf8)
{
    return allAscii(reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<qsizetype>(utf8.size()));
}

// A null walk is the caller's statement that the text is all ASCII; passing null for other text
// would count units as characters.
qsizetype forwardIn(QStringView text, qsizetype from, qsizetype n, CharacterWalk* walk)
{
    return walk == nullptr ? asciiForward(text.utf16(), text.size(), from, n) : walk->forward(from, n);
}

qsizetype forwardIn(std::string_view text, qsizetype from, qsizetype n, CharacterWalk* walk)
{
    return walk == nullptr ? asciiForward(text.data(), static_cast<qsizetype>(text.size()), from, n)
                           : walk->forward(from, n);
}

} // namespace

QString graphemeLeft(QStringView text, qsizetype n)
{
    if (n <= 0)
        return {};
    if (allAscii(text.utf16(), text.size()))
        return text.first(forwardIn(text, 0, n, nullptr)).toString();
    CharacterWalk walk(text);
    return text.first(forwardIn(text, 0, n, &walk)).toString();
}

// The result points into the caller's bytes and must not outlive them. An n beyond the last
// character returns the whole text.
std::string_view graphemeLeft(std::string_view utf8, qsizetype n)
{
    if (n <= 0)
        return utf8.substr(0, 0);
    if (asciiUtf8(utf8))
        return utf8.substr(0, static_cast<std::size_t>(forwardIn(utf8, 0, n, nullptr)));
    CharacterWalk walk(utf8);
    return utf8.substr(0, static_cast<std::size_t>(forwardIn(utf8, 0, n, &walk)));
}

QString graphemeDropRight(QStringView text, qsizetype n)
{
    if (n <= 0)
        return text.toString();
    if (allAscii(text.utf16(), text.size()))
        return text.first(asciiBackward(text.utf16(), text.size(), n)).toString();
    return text.first(CharacterWalk(text).backward(n)).toString();
}

std::string_view graphemeDropRight(std::string_view utf8, qsizetype n)
{
    if (n <= 0)
        return utf8;
    // Dropping at least as many characters as there are gives end 0 and so an empty view.
    const qsizetype end = asciiUtf8(utf8) ? asciiBackward(utf8.data(), static_cast<qsizetype>(utf8.size()), n)
                                          : CharacterWalk(utf8).backward(n);
    return utf8.substr(0, static_cast<std::size_t>(end));
}

QString graphemeSlice(QStringView text, qsizetype from, qsizetype to)
{
    // Clamped before the comparison, so (-2, 3) means the first three characters. The range is
    // half-open: for "a\r\nbc", 1 to 3 starts at offset 1, ends at 4 and yields "\r\nb".
    from = std::max<qsizetype>(from, 0);
    if (to <= from)
        return {};
    if (allAscii(text.utf16(), text.size())) {
        const qsizetype start = forwardIn(text, 0, from, nullptr);
        return text.sliced(start, forwardIn(text, start, to - from, nullptr) - start).toString();
    }
    // One walk serves both steps. The second begins at `start`, a boundary the first returned, as
    // forward() requires; a start past the last character is the text's end and gives an empty
    // slice.
    CharacterWalk walk(text);
    const qsizetype start = forwardIn(text, 0, from, &walk);
    return text.sliced(start, forwardIn(text, start, to - from, &walk) - start).toString();
}

std::string_view graphemeSlice(std::string_view utf8, qsizetype from, qsizetype to)
{
    from = std::max<qsizetype>(from, 0);
    if (to <= from)
        return utf8.substr(0, 0);
    if (asciiUtf8(utf8)) {
        const qsizetype start = forwardIn(utf8, 0, from, nullptr);
        const qsizetype end = forwardIn(utf8, start, to - from, nullptr);
        return utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    }
    CharacterWalk walk(utf8);
    const qsizetype start = forwardIn(utf8, 0, from, &walk);
    const qsizetype end = forwardIn(utf8, start, to - from, &walk);
    return utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// Canonically equal spellings compare as 0, such as U+00E9 and "e" followed by U+0301. The sign of
// the result gives the order.
int compareNfc(QStringView a, QStringView b)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* const nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || a.size() > INT32_MAX || b.size() > INT32_MAX)
        return a.compare(b);
    // Read-only aliases: nothing is copied unless a side needs normalising.
    icu::UnicodeString left(false, a.utf16(), static_cast<int32_t>(a.size()));
    icu::UnicodeString right(false, b.utf16(), static_cast<int32_t>(b.size()));
    if (!nfc->isNormalized(left, status))
        left = nfc->normalize(left, status);
    if (!nfc->isNormalized(right, status))
        right = nfc->normalize(right, status);
    // One check covers all four ICU calls above, because ICU functions do nothing once status
    // holds a failure.
    if (U_FAILURE(status))
        return a.compare(b);
    // Code point order puts characters beyond U+FFFF last, whereas comparing UTF-16 units would
    // put their surrogates before U+E000 to U+FFFF.
    return left.compareCodePointOrder(right);
}

QString currentLocaleName()
{
    // A default-constructed QLocale is the application's default locale, which QLocale::setDefault
    // can change.
    return QLocale().name();
}

// Appends to `out` and leaves what it already held in place. When ICU fails before or during
// folding, the input is appended unchanged, so the caller still gets text to match on.
void appendFoldedForMatching(std::string& out, std::string_view utf8, bool turkic)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* const nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || utf8.size() > INT32_MAX) {
        out += utf8;
        return;
    }
    // Scratch space per thread: filtering calls this for every non-ASCII character.
    thread_local std::string composed;
    thread_local std::string folded;
    const icu::StringPiece source(utf8.data(), static_cast<int32_t>(utf8.size()));
    // toFold views either the caller's bytes or `composed`, so `composed` must stay untouched
    // until folding is done.
    icu::StringPiece toFold = source;
    if (!nfc->isNormalizedUTF8(source, status)) {
        composed.clear();
        icu::StringByteSink<std::string> sink(&composed, static_cast<int32_t>(utf8.size()));
        nfc->normalizeUTF8(0, source, sink, nullptr, status);
        toFold = composed;
    }
    folded.clear();
    {
        icu::StringByteSink<std::string> sink(&folded, toFold.size());
        icu::CaseMap::utf8Fold(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT, toFold, sink,
                               nullptr, status);
    }
    if (U_FAILURE(status)) {
        out += utf8;
        return;
    }
    // Folding can undo composition (a folded base before a kept mark); compose again.
    if (nfc->isNormalizedUTF8(folded, status)) {
        out += folded;
        return;
    }
    // The last composition writes straight into `out`, so its old length is kept to cut off a
    // partial result if ICU fails. The folded text, valid though perhaps not composed, is appended
    // instead.
    const std::size_t before = out.size();
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(folded.size()));
    nfc->normalizeUTF8(0, folded, sink, nullptr, status);
    if (U_FAILURE(status)) {
        out.resize(before);
        out += folded;
    }
}

std::string foldForMatching(std::string_view utf8, bool turkic)
{
    std::string out;
    appendFoldedForMatching(out, utf8, turkic);
    return out;
}

} // namespace lumora::platform
