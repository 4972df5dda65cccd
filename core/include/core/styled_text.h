#pragma once

#include <vocabulary/text_roles.h>

#include <QString>
#include <QStringView>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace lumora {

// A UTF-16 offset into StyledText::text(); distinct from a grapheme position.
struct Utf16Offset {
    qsizetype value = 0;
    friend auto operator<=>(Utf16Offset, Utf16Offset) = default;
};

// A paragraph (line) number of StyledText.
struct LineIndex {
    qsizetype value = 0;
    friend auto operator<=>(LineIndex, LineIndex) = default;
};

// A run starts at `start` and lasts until the next run's start (or the text's end).
struct ColorRun {
    Utf16Offset start;
    TextColor color = TextColor::Standard;
    friend bool operator==(const ColorRun&, const ColorRun&) = default;
};

struct FontRun {
    Utf16Offset start;
    FontRole role = FontRole::Monospaced;
    friend bool operator==(const FontRun&, const FontRun&) = default;
};

// A UTF-8 piece of text in one colour, for appending many at once.
struct Utf8Piece {
    std::string_view text;
    TextColor color = TextColor::Standard;
};

// Styled text as the renderer, CSV conversion, saving, RTF and the results view share it:
// one text, colour runs, font runs and one font size. Lines are paragraphs: each ends
// after LF, CR, CRLF or U+2029; a final break opens no empty paragraph.
class StyledText {
public:
    StyledText() = default;

    // Appends `piece` coloured `color` in the current font role; adjacent equal runs merge.
    void append(QStringView piece, TextColor color);
    // Appends `piece` in `role` and the standard colour (e.g. a save header in the default font).
    void appendInFont(QStringView piece, FontRole role);
    // Appends UTF-8 text (valid UTF-8, as the JSON reader hands it) decoded straight
    // into the text, without a temporary string.
    void appendUtf8(std::string_view utf8, TextColor color);
    // The same for a row of pieces, with one size change for all of them.
    void appendUtf8Pieces(std::span<const Utf8Piece> pieces);
    // Appends another text with its colours and fonts (its font size aside). The line
    // index grows by the new lines instead of being made again, so a text that grows by
    // arrivals costs what arrives.
    void appendStyledText(const StyledText& more);
    void reserve(qsizetype utf16Units, qsizetype runs);
    // Gives back reserved room that a generous estimate left unused.
    void squeezeIfOversized();
    void clear();
    // A copy that shares no storage with this text, sized to what it holds, so that this
    // text can grow on without the copy's owner ever seeing it move.
    StyledText copied() const;
    // Whether this text starts with all of `prefix`, colours and fonts included.
    bool startsWith(const StyledText& prefix) const;

    const QString& text() const { return text_; }
    const std::vector<ColorRun>& colorRuns() const { return colorRuns_; }
    const std::vector<FontRun>& fontRuns() const { return fontRuns_; }

    double fontSize() const { return fontSize_; }
    void setFontSize(double points) { fontSize_ = points; }
    // Sets one font role over the whole text, as the renderer does at its end.
    void setFontRoleEverywhere(FontRole role);

    // Paragraphs, computed once on first use after a change (so even the const
    // accessors below are for one thread at a time).
    qsizetype paragraphCount() const;
    Utf16Offset lineStart(LineIndex line) const;
    // The line's text without its break.
    QStringView lineText(LineIndex line) const;
    // The line's text with its break, as a copy would take it.
    QStringView lineTextWithBreak(LineIndex line) const;
    LineIndex lineAt(Utf16Offset offset) const;
    // The colour runs that intersect [start, end), clipped to it.
    std::vector<ColorRun> colorRunsIn(Utf16Offset start, Utf16Offset end) const;
    TextColor colorAt(Utf16Offset offset) const;
    FontRole fontRoleAt(Utf16Offset offset) const;

private:
    void indexLines() const;

    QString text_;
    std::vector<ColorRun> colorRuns_;
    std::vector<FontRun> fontRuns_{FontRun{}};
    double fontSize_ = 12.0;
    mutable std::vector<qsizetype> lineStarts_; // one per paragraph, plus the text's end
    mutable bool linesIndexed_ = false;
};

} // namespace lumora
