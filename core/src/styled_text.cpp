/*
 * Keeps a text in one string beside sorted lists of colour and font runs; a run holds its start
 * offset and reaches to the next run's start or the text's end. The append methods open a run only
 * where the colour or font changes. Line starts are a cache: indexLines() builds it when a line
 * query needs it, append() and appendUtf8Pieces() drop it, and appendStyledText() extends it where
 * it can. Lookups search or index these lists directly, so their order must hold.
 */
#include "core/styled_text.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <optional>

namespace lumora {

namespace {

constexpr char16_t kParagraphSeparator = u'\u2029';

bool isBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == kParagraphSeparator;
}

// Widens the leading ASCII of [in, end) into `out`, eight bytes at a time where it can;
// `in` stops at the first byte that is no ASCII.
QChar* widenAscii(const char*& in, const char* end, QChar* out)
{
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    while (end - in >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, in, sizeof word);
        // A set high bit marks a byte outside ASCII. The word is then left to the loop below,
        // which still widens the ASCII bytes in front of it.
        if (word & kHighBits)
            break;
        for (int k = 0; k < 8; ++k)
            out[k] = QChar(static_cast<char16_t>((word >> (8 * k)) & 0xFF));
        in += 8;
        out += 8;
    }
    while (in != end && static_cast<unsigned char>(*in) < 0x80)
        *out++ = QChar(static_cast<char16_t>(*in++));
    return out;
}

// Finds the run in force at `offset`: the last one whose start is not after it.
template<typename Run>
typename std::vector<Run>::const_iterator runAt(const std::vector<Run>& runs, qsizetype offset)
{
    // With runs starting at 0 and 5, offset 5 finds the second and offset 4 the first. An empty
    // list gives its end, so callers check for that before they dereference.
    auto it = std::upper_bound(runs.begin(), runs.end(), offset,
                               [](qsizetype value, const Run& run) { return value < run.start.value; });
    return it == runs.begin() ? it : std::prev(it);
}

} // namespace

void StyledText::append(QStringView piece, TextColor color)
{
    if (piece.isEmpty())
        return;
    // The run is recorded before the text grows, so its start is the offset of the piece's first
    // unit.
    if (colorRuns_.empty() || colorRuns_.back().color != color)
        colorRuns_.push_back(ColorRun{Utf16Offset{text_.size()}, color});
    text_.append(piece);
    linesIndexed_ = false;
}

void StyledText::appendUtf8(std::string_view utf8, TextColor color)
{
    const Utf8Piece piece{utf8, color};
    appendUtf8Pieces(std::span<const Utf8Piece>(&piece, 1));
}

void StyledText::appendUtf8Pieces(std::span<const Utf8Piece> pieces)
{
    std::size_t bytes = 0;
    for (const Utf8Piece& piece : pieces)
        bytes += piece.text.size();
    if (bytes == 0)
        return;
    const qsizetype oldSize = text_.size();
    // One unit per byte is room enough: UTF-8 spends one to three bytes on a character of one unit
    // and four on a surrogate pair. The surplus is cut off at the end.
    text_.resize(oldSize + static_cast<qsizetype>(bytes));
    QChar* const begin = text_.data();
    QChar* out = begin + oldSize;
    // Made at the first piece that is not pure ASCII, then kept for the rest of the call. Being
    // stateless, it carries no unfinished sequence from one piece into the next.
    std::optional<QStringDecoder> decoder;
    for (const Utf8Piece& piece : pieces) {
        if (piece.text.empty())
            continue;
        // The start is counted from what has been written so far; text_.size() already includes
        // the unused room.
        if (colorRuns_.empty() || colorRuns_.back().color != piece.color)
            colorRuns_.push_back(ColorRun{Utf16Offset{out - begin}, piece.color});
        // Widens ASCII as it goes; the first other byte hands the rest to the decoder.
        const char* in = piece.text.data();
        const char* const end = in + piece.text.size();
        out = widenAscii(in, end, out);
        if (in != end) {
            if (!decoder)
                decoder.emplace(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            out = decoder->appendToBuffer(out, QByteArrayView(in, end - in));
        }
    }
    text_.resize(out - begin);
    linesIndexed_ = false;
}

void StyledText::appendInFont(QStringView piece, FontRole role)
{
    if (piece.isEmpty())
        return;
    // Relies on fontRuns_ never being empty, which is why clear() puts one default run back.
    FontRun& last = fontRuns_.back();
    if (last.role != role) {
        const Utf16Offset here{text_.size()};
        if (last.start == here) {
            // The last run holds no text yet: it takes the new role instead.
            last.role = role;
            // The new role may now equal that of the run before; two neighbours of one role are
            // merged by dropping the later.
            if (fontRuns_.size() > 1 && fontRuns_[fontRuns_.size() - 2].role == role)
                fontRuns_.pop_back();
        } else {
            fontRuns_.push_back(FontRun{here, role});
        }
    }
    append(piece, TextColor::Standard);
}

void StyledText::appendStyledText(const StyledText& more)
{
    if (more.text_.isEmpty())
        return;
    const qsizetype base = text_.size();
    // A CR at the end may become a CRLF with what comes: that text is indexed anew.
    const bool keepIndex = linesIndexed_ && (base == 0 || text_.back() != u'\r');
    const bool endsWithBreak = base > 0 && isBreak(text_.back().unicode());
    text_.append(more.text_);
    for (const ColorRun& run : more.colorRuns_) {
        if (!colorRuns_.empty() && colorRuns_.back().color == run.color)
            continue;
        colorRuns_.push_back(ColorRun{Utf16Offset{base + run.start.value}, run.color});
    }
    for (const FontRun& run : more.fontRuns_) {
        const Utf16Offset start{base + run.start.value};
        if (fontRuns_.back().role == run.role)
            continue;
        if (fontRuns_.back().start == start)
            fontRuns_.back().role = run.role;
        else
            fontRuns_.push_back(FontRun{start, run.role});
    }
    if (!keepIndex) {
        linesIndexed_ = false;
        return;
    }
    // Both indexes end with the text's size, so the old end is removed, the new starts are shifted
    // by base and a new end is added. "a\nb" (0, 2, 3) plus "c\nd" (0, 2, 3) gives 0, 2, 5, 6: "c"
    // continues the line of "b", so its start is skipped.
    more.indexLines();
    lineStarts_.pop_back();
    // The first new line continues the last one unless that one ended.
    const std::size_t first = base > 0 && !endsWithBreak ? 1 : 0;
    for (std::size_t i = first; i + 1 < more.lineStarts_.size(); ++i)
        lineStarts_.push_back(base + more.lineStarts_[i]);
    lineStarts_.push_back(text_.size());
}

void StyledText::reserve(qsizetype utf16Units, qsizetype runs)
{
    text_.reserve(utf16Units);
    // A negative count would turn into a huge unsigned one, hence the floor of 0.
    colorRuns_.reserve(static_cast<std::size_t>(std::max<qsizetype>(runs, 0)));
}

void StyledText::squeezeIfOversized()
{
    // Squeezing copies, so moderate spare room is left alone: 1000 units are squeezed only from a
    // capacity above 6096.
    constexpr qsizetype kSlack = 4096;
    if (text_.capacity() > 2 * text_.size() + kSlack)
        text_.squeeze();
    if (colorRuns_.capacity() > 2 * colorRuns_.size() + kSlack)
        colorRuns_.shrink_to_fit();
}

void StyledText::clear()
{
    text_.clear();
    colorRuns_.clear();
    fontRuns_.assign(1, FontRun{});
    lineStarts_.clear();
    linesIndexed_ = false;
}

StyledText StyledText::copied() const
{
    StyledText copy;
    // Built from the raw units to get a buffer of its own. A plain QString copy would share it,
    // and the next append to this text would have to detach and copy everything. The line index is
    // not taken along; the copy builds its own when asked.
    copy.text_ = QString(text_.constData(), text_.size());
    copy.colorRuns_ = colorRuns_;
    copy.fontRuns_ = fontRuns_;
    copy.fontSize_ = fontSize_;
    return copy;
}

bool StyledText::startsWith(const StyledText& prefix) const
{
    const qsizetype size = prefix.text_.size();
    if (size > text_.size() || QStringView(text_).first(size) != QStringView(prefix.text_))
        return false;
    // An empty prefix still holds a font run at 0, which the count below would take for a
    // difference.
    if (size == 0)
        return true;
    // Runs that start inside the prefix must be the same, and the runs in force at its end
    // must go on here unchanged; a run that starts right at its end is new text.
    const auto sameRuns = [size](const auto& mine, const auto& theirs) {
        // With a prefix of 10 units and runs here at 0, 6 and 10, n is 2, and the prefix must have
        // exactly those first two runs.
        std::size_t n = 0;
        while (n < mine.size() && mine[n].start.value < size)
            ++n;
        if (n != theirs.size())
            return false;
        for (std::size_t i = 0; i < n; ++i) {
            if (!(mine[i] == theirs[i]))
                return false;
        }
        return true;
    };
    return sameRuns(colorRuns_, prefix.colorRuns_) && sameRuns(fontRuns_, prefix.fontRuns_);
}

void StyledText::setFontRoleEverywhere(FontRole role)
{
    // The single run also covers text appended later, until appendInFont() or appendStyledText()
    // brings another role. The line index stays valid, as no text changes.
    fontRuns_.assign(1, FontRun{Utf16Offset{0}, role});
}

void StyledText::indexLines() const
{
    // Const callers get here too, so the first query after a change writes to the cache; later
    // ones just read it.
    if (linesIndexed_)
        return;
    lineStarts_.clear();
    const char16_t* units = reinterpret_cast<const char16_t*>(text_.constData());
    const qsizetype size = text_.size();
    if (size > 0)
        lineStarts_.push_back(0);
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = units[i];
        if (!isBreak(c))
            continue;
        // CR and LF together are one break: "a\r\nb" gives 0, 3 and the end 4.
        if (c == u'\r' && i + 1 < size && units[i + 1] == u'\n')
            ++i;
        // A break at the very end opens no further line, so "a\n" is one line, not two.
        if (i + 1 < size)
            lineStarts_.push_back(i + 1);
    }
    // The closing entry lets a line's end be read as the next entry, even for the last line. An
    // empty text has this entry alone and so counts no lines.
    lineStarts_.push_back(size);
    lineStarts_.shrink_to_fit();
    linesIndexed_ = true;
}

qsizetype StyledText::paragraphCount() const
{
    indexLines();
    return static_cast<qsizetype>(lineStarts_.size()) - 1;
}

Utf16Offset StyledText::lineStart(LineIndex line) const
{
    indexLines();
    const qsizetype count = paragraphCount();
    if (line.value <= 0 || count == 0)
        return Utf16Offset{0};
    // A line past the last one gets the closing entry, the end of the text.
    return Utf16Offset{lineStarts_[static_cast<std::size_t>(std::min(line.value, count))]};
}

QStringView StyledText::lineTextWithBreak(LineIndex line) const
{
    indexLines();
    if (line.value < 0 || line.value >= paragraphCount())
        return {};
    const auto index = static_cast<std::size_t>(line.value);
    const qsizetype start = lineStarts_[index];
    // A view into text_, not a copy: it must not be used after the text changes.
    return QStringView(text_).mid(start, lineStarts_[index + 1] - start);
}

QStringView StyledText::lineText(LineIndex line) const
{
    QStringView whole = lineTextWithBreak(line);
    // Looked at unit by unit: find asks this of every line it passes.
    const qsizetype size = whole.size();
    // CRLF is tested first, or just its LF would be removed and the CR left in the line.
    if (size >= 2 && whole[size - 2] == u'\r' && whole[size - 1] == u'\n')
        whole.chop(2);
    else if (size >= 1 && isBreak(whole[size - 1].unicode()))
        whole.chop(1);
    return whole;
}

LineIndex StyledText::lineAt(Utf16Offset offset) const
{
    indexLines();
    const qsizetype count = paragraphCount();
    if (count == 0 || offset.value <= 0)
        return LineIndex{0};
    const auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end() - 1, offset.value);
    return LineIndex{std::min<qsizetype>(it - lineStarts_.begin() - 1, count - 1)};
}

std::vector<ColorRun> StyledText::colorRunsIn(Utf16Offset start, Utf16Offset end) const
{
    std::vector<ColorRun> result;
    const qsizetype from = std::max<qsizetype>(start.value, 0);
    const qsizetype to = std::min(end.value, text_.size());
    if (from >= to || colorRuns_.empty())
        return result;
    // The first run is clipped to the range, but starts remain offsets in the whole text: runs at
    // 0 and 5 asked for 3 to 8 give 3 and 5.
    for (auto it = runAt(colorRuns_, from); it != colorRuns_.end() && it->start.value < to; ++it)
        result.push_back(ColorRun{Utf16Offset{std::max(it->start.value, from)}, it->color});
    return result;
}

TextColor StyledText::colorAt(Utf16Offset offset) const
{
    if (colorRuns_.empty())
        return TextColor::Standard;
    // An offset past the end takes the last run's colour, one before the first run that run's.
    return runAt(colorRuns_, offset.value)->color;
}

FontRole StyledText::fontRoleAt(Utf16Offset offset) const
{
    if (fontRuns_.empty())
        return FontRole::Monospaced;
    return runAt(fontRuns_, offset.value)->role;
}

} // namespace lumora
