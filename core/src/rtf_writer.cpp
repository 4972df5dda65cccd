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

// Collects RTF into a buffer and hands it to the device whenever the buffer is full.
class RtfStream {
public:
    explicit RtfStream(QIODevice& out) : out_(out) { buffer_.reserve(kFlushBytes + 256); }

    void raw(std::string_view text)
    {
        buffer_.append(text);
        flushIfFull();
    }

    void number(long value)
    {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        buffer_.append(digits, end);
    }

    // One control word with a numeric parameter, e.g. \cf2.
    void control(std::string_view word, long value)
    {
        buffer_.append(word);
        number(value);
    }

    // Text of a group (a font name): every character escaped, line breaks included.
    void escapedName(QStringView text)
    {
        for (const QChar c : text) {
            if (c == u';')
                buffer_.append("\\'3b");
            else
                character(c.unicode());
        }
        flushIfFull();
    }

    // Body text: printable ASCII as it is (a run at a time), the rest escaped.
    void body(const char16_t* begin, const char16_t* end)
    {
        const char16_t* at = begin;
        while (at != end) {
            const char16_t* run = at;
            const char16_t* const runEnd = at + std::min<std::ptrdiff_t>(end - at, kFlushBytes);
            while (run != runEnd && isPlain(*run))
                ++run;
            if (run != at) {
                const std::size_t old = buffer_.size();
                buffer_.resize(old + static_cast<std::size_t>(run - at));
                std::transform(at, run, buffer_.begin() + static_cast<std::ptrdiff_t>(old),
                               [](char16_t c) { return static_cast<char>(c); });
                at = run;
            }
            if (at != end && !isPlain(*at))
                character(*at++);
            flushIfFull();
        }
    }

    bool finish()
    {
        flush();
        return ok_;
    }

private:
    static bool isPlain(char16_t c) { return c >= 0x20 && c <= 0x7E && c != u'\\' && c != u'{' && c != u'}'; }

    void character(char16_t c)
    {
        switch (c) {
        case u'\\':
            buffer_.append("\\\\");
            return;
        case u'{':
            buffer_.append("\\{");
            return;
        case u'}':
            buffer_.append("\\}");
            return;
        case u'\n':
            buffer_.append("\\par\n");
            return;
        case u'\t':
            buffer_.append("\\tab ");
            return;
        default:
            break;
        }
        if (c >= 0x20 && c <= 0x7E) {
            buffer_.push_back(static_cast<char>(c));
            return;
        }
        // RTF's \u takes a signed 16-bit value; a character beyond the BMP goes as its
        // two surrogates. One fallback character ("?") follows, as \uc1 declares.
        buffer_.append("\\u");
        number(static_cast<std::int16_t>(c));
        buffer_.push_back('?');
    }

    void flushIfFull()
    {
        if (buffer_.size() >= kFlushBytes)
            flush();
    }

    void flush()
    {
        if (buffer_.empty() || !ok_)
            return;
        ok_ = writeAll(out_, buffer_.data(), static_cast<qint64>(buffer_.size()));
        buffer_.clear();
    }

    QIODevice& out_;
    std::string buffer_;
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
