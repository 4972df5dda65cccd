#include "core/rtf_writer.h"

#include "core/write_all.h"

#include <QIODevice>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace lumora {

namespace {

constexpr std::size_t kFlushBytes = 64 * 1024;

// Half-points for \fs; a size that is no finite positive number takes 12 points.
int halfPoints(double points)
{
    if (!std::isfinite(points) || points <= 0.0)
        points = 12.0;
    return static_cast<int>(std::clamp(std::lround(points * 2.0), 1L, 32767L));
}

// The most bytes one UTF-16 unit becomes: "\u-12345?".
constexpr std::size_t kMostBytesPerUnit = 9;

// Collects RTF into a buffer and hands it to the device whenever the buffer is full. Text
// is written through a pointer into room made beforehand, so that a character costs no
// size check of its own.
class RtfStream {
public:
    explicit RtfStream(QIODevice& out) : out_(out), buffer_(kFlushBytes) {}

    void raw(std::string_view text)
    {
        char* at = room(text.size());
        at_ = std::copy(text.begin(), text.end(), at);
    }

    void number(long value)
    {
        char* at = room(24);
        at_ = std::to_chars(at, at + 24, value).ptr;
    }

    // One control word with a numeric parameter, e.g. \cf2.
    void control(std::string_view word, long value)
    {
        raw(word);
        number(value);
    }

    // Text of a group (a font name): every character escaped, line breaks included.
    void escapedName(QStringView text)
    {
        for (const QChar c : text) {
            char* at = room(kMostBytesPerUnit);
            at_ = c == u';' ? std::copy_n("\\'3b", 4, at) : character(c.unicode(), at);
        }
    }

    // Body text: printable ASCII as it is, the rest escaped; as much at a time as the
    // buffer has room for.
    void body(const char16_t* begin, const char16_t* end)
    {
        while (begin != end) {
            const auto units = std::min<std::ptrdiff_t>(
                end - begin, static_cast<std::ptrdiff_t>(free() / kMostBytesPerUnit));
            if (units == 0) {
                flush();
                continue;
            }
            char* at = at_;
            for (const char16_t* const stop = begin + units; begin != stop; ++begin) {
                const char16_t c = *begin;
                if (isPlain(c))
                    *at++ = static_cast<char>(c);
                else
                    at = character(c, at);
            }
            at_ = at;
        }
    }

    bool finish()
    {
        flush();
        return ok_;
    }

private:
    static bool isPlain(char16_t c) { return c >= 0x20 && c <= 0x7E && c != u'\\' && c != u'{' && c != u'}'; }

    std::size_t free() const { return static_cast<std::size_t>(buffer_.data() + buffer_.size() - at_); }

    // Where `bytes` more can be written, after handing the buffer over if they would not fit.
    char* room(std::size_t bytes)
    {
        if (free() < bytes)
            flush();
        return at_;
    }

    // Writes `c` escaped at `at`, which has room for kMostBytesPerUnit; returns its end.
    static char* character(char16_t c, char* at)
    {
        switch (c) {
        case u'\\':
            return std::copy_n("\\\\", 2, at);
        case u'{':
            return std::copy_n("\\{", 2, at);
        case u'}':
            return std::copy_n("\\}", 2, at);
        case u'\n':
            return std::copy_n("\\par\n", 5, at);
        case u'\t':
            return std::copy_n("\\tab ", 5, at);
        default:
            break;
        }
        if (c >= 0x20 && c <= 0x7E) {
            *at = static_cast<char>(c);
            return at + 1;
        }
        // RTF's \u takes a signed 16-bit value; a character beyond the BMP goes as its
        // two surrogates. One fallback character ("?") follows, as \uc1 declares.
        at = std::copy_n("\\u", 2, at);
        at = std::to_chars(at, at + 6, static_cast<int>(static_cast<std::int16_t>(c))).ptr;
        *at = '?';
        return at + 1;
    }

    void flush()
    {
        const auto used = static_cast<qint64>(at_ - buffer_.data());
        at_ = buffer_.data();
        if (used == 0 || !ok_)
            return;
        ok_ = writeAll(out_, buffer_.data(), used);
    }

    QIODevice& out_;
    std::vector<char> buffer_;
    char* at_ = buffer_.data();
    bool ok_ = true;
};

// The colours the text uses, in the order of first use.
std::vector<TextColor> usedColors(const StyledText& text)
{
    std::vector<TextColor> used;
    for (const ColorRun& run : text.colorRuns()) {
        if (run.start.value < text.text().size()
            && std::find(used.begin(), used.end(), run.color) == used.end())
            used.push_back(run.color);
    }
    return used;
}

void writeFontTable(RtfStream& rtf, const RtfStyle& style)
{
    rtf.raw("{\\fonttbl{\\f0\\fmodern\\fcharset0 ");
    rtf.escapedName(style.monospacedFamily);
    rtf.raw(";}{\\f1\\fswiss\\fcharset0 ");
    rtf.escapedName(style.defaultFamily);
    rtf.raw(";}}\n");
}

void writeColorTable(RtfStream& rtf, const RtfStyle& style, const std::vector<TextColor>& used)
{
    rtf.raw("{\\colortbl;");
    for (const TextColor color : used) {
        const RtfColor shade = style.colors[static_cast<std::size_t>(color)];
        rtf.control("\\red", shade.red);
        rtf.control("\\green", shade.green);
        rtf.control("\\blue", shade.blue);
        rtf.raw(";");
    }
    rtf.raw("}\n");
}

// Walks the text in pieces of one colour and one font, switching them where they change.
void writeBody(RtfStream& rtf, const StyledText& text, const RtfStyle& style,
               const std::vector<TextColor>& used)
{
    const auto* const units = reinterpret_cast<const char16_t*>(text.text().constData());
    const qsizetype size = text.text().size();
    const std::vector<ColorRun>& colors = text.colorRuns();
    const std::vector<FontRun>& fonts = text.fontRuns();
    const int monospacedSize = halfPoints(text.fontSize());
    const int defaultSize = halfPoints(style.defaultFontPoints);

    std::size_t colorIndex = 0;
    std::size_t fontIndex = 0;
    int shownColor = -1;
    int shownFont = -1;
    qsizetype at = 0;
    while (at < size) {
        while (colorIndex + 1 < colors.size() && colors[colorIndex + 1].start.value <= at)
            ++colorIndex;
        while (fontIndex + 1 < fonts.size() && fonts[fontIndex + 1].start.value <= at)
            ++fontIndex;
        qsizetype end = size;
        if (colorIndex + 1 < colors.size())
            end = std::min(end, colors[colorIndex + 1].start.value);
        if (fontIndex + 1 < fonts.size())
            end = std::min(end, fonts[fontIndex + 1].start.value);

        const TextColor color = colors.empty() ? TextColor::Standard : colors[colorIndex].color;
        const FontRole role = fonts.empty() ? FontRole::Monospaced : fonts[fontIndex].role;
        const int font = role == FontRole::Monospaced ? 0 : 1;
        const auto found = std::find(used.begin(), used.end(), color);
        // 0 is the reader's own colour, for a colour the table lacks (which cannot happen).
        const int colorNumber = found == used.end() ? 0 : static_cast<int>(found - used.begin()) + 1;
        bool switched = false;
        if (font != shownFont) {
            rtf.control("\\f", font);
            rtf.control("\\fs", font == 0 ? monospacedSize : defaultSize);
            shownFont = font;
            switched = true;
        }
        if (colorNumber != shownColor) {
            rtf.control("\\cf", colorNumber);
            shownColor = colorNumber;
            switched = true;
        }
        if (switched)
            rtf.raw(" ");
        rtf.body(units + at, units + std::max(end, at + 1));
        at = std::max(end, at + 1);
    }
}

} // namespace

bool writeRtf(const StyledText& text, const RtfStyle& style, QIODevice& out)
{
    RtfStream rtf(out);
    const std::vector<TextColor> used = usedColors(text);
    rtf.raw("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n");
    writeFontTable(rtf, style);
    writeColorTable(rtf, style, used);
    rtf.raw("\\pard\\plain ");
    writeBody(rtf, text, style, used);
    rtf.raw("}\n");
    return rtf.finish();
}

} // namespace lumora
