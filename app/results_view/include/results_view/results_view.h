#pragma once

#include "core/styled_text.h"
#include "core/text_find.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QFont>
#include <QPoint>
#include <QString>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

class QTextLayout;
class QToolButton;

namespace lumora {

// The main window's read-only view of the rendered log. It owns the styled text and lays
// out and paints only the lines on screen, so that a log of any length costs one
// screenful per paint; it scrolls vertically by whole lines and never wraps.
class ResultsView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ResultsView(QWidget* parent = nullptr);
    ~ResultsView() override;

    // Replaces the whole text; clears the selection and scrolls to the top.
    void setStyledText(StyledText text);
    // The same, handing back the text it showed, so that its owner can free a large one
    // elsewhere.
    StyledText exchangeStyledText(StyledText text);
    // The same with the first lines of a text still being made: the view is partial until
    // extendStyledText or exchangeStyledText gives it a whole text.
    StyledText setFirstLines(StyledText firstLines);
    // Replaces the text by a whole one that starts with it, keeping the scroll position and
    // the selection, so the change shows only in the scroll bar; a text that does not start
    // with the shown one replaces it as setStyledText does.
    void extendStyledText(StyledText whole);
    bool isPartial() const { return partial_; }
    // Asks the owner for the whole text now (wholeTextNeeded) when the view is partial:
    // what reads all of the text calls it first.
    void requireWholeText();
    const StyledText& styledText() const { return text_; }
    // Appends `piece` in `color` at the end of the text, keeping the scroll position and
    // the selection, as output that arrives while the user reads.
    void appendText(QStringView piece, TextColor color = TextColor::Standard);
    // Appends `piece` in `role` and the standard colour in the same way (a save's header
    // joins the shown text so); the line height follows a font role new to the text.
    void appendInFont(QStringView piece, FontRole role);
    // Appends lines that arrived (Follow), keeping the scroll position, the selection and
    // the lines laid out: the cost is that of the new lines.
    void appendStyledText(const StyledText& more);
    // Where the text added by the latest textChanged begins, when that change only added
    // text at the end (an append); empty when it replaced the text.
    std::optional<Utf16Offset> appendedFrom() const { return appendedFrom_; }
    // Whether the last line is in view (true for a text that fits).
    bool isScrolledToEnd() const;
    void scrollToEnd();
    // The "new entries below" mark over the view's lower edge, for lines that arrived
    // while the user had scrolled away; a click, or scrolling to the end, takes it away.
    void setNewEntriesMark(bool shown);
    bool newEntriesMarkShown() const;
    // Keeps the text and its colours and changes only the font size (the model's
    // fontSize). A size that is not a finite positive number is ignored.
    void restyleFont(double points);

    // The model's paragraphs.
    qsizetype lineCount() const;
    // Scrolls so that `line` is the top line, or as near the top as the end allows.
    void scrollToLine(LineIndex line);
    LineIndex firstVisibleLine() const;
    // Lines that fit wholly in the viewport (at least 1).
    qsizetype visibleLineCount() const;

    void selectAll();
    // Puts the selected text, as the model holds it, on the pasteboard; nothing when
    // nothing is selected.
    void copy();
    QString selectedText() const;
    bool hasSelection() const { return anchor_ != cursor_; }
    Utf16Offset selectionStart() const { return std::min(anchor_, cursor_); }
    Utf16Offset selectionEnd() const { return std::max(anchor_, cursor_); }
    Utf16Offset cursorPosition() const { return cursor_; }
    // Selects from `anchor` to `position` (clamped to the text); the cursor is at `position`.
    void setSelection(Utf16Offset anchor, Utf16Offset position);
    void clearSelection();

    // The text offset under a point of the viewport.
    Utf16Offset offsetAt(QPoint viewportPoint);
    // The viewport point where the caret before `offset` stands, halfway down its row.
    QPointF pointAt(Utf16Offset offset);
    // The viewport rectangle of a line's row (empty when it is not on screen).
    QRect lineRect(LineIndex line) const;
    int lineHeight() const { return lineHeight_; }

    // Marks every match of `finder` in the lines on screen (none when null); find's
    // current match is the selection, so it stands apart from the others.
    void setFindHighlights(std::shared_ptr<const TextFinder> finder);
    // The marked matches of the lines on screen, as painted last.
    std::vector<FindMatch> findHighlightsOnScreen();
    // Selects [start, end) and scrolls it into view.
    void revealRange(Utf16Offset start, Utf16Offset end);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void selectionChanged();
    void copyAvailable(bool available);
    // setStyledText, setFirstLines, extendStyledText or appendText changed the text.
    void textChanged();
    // The view is partial and something needs the whole text: the owner gives it before
    // returning (extendStyledText or setStyledText), or the view stays partial.
    void wholeTextNeeded();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // After text was added at the end: the scroll bars, the reader's place and a repaint.
    void showGrownText(qsizetype top, int left);
    // One laid-out line: the layout of its shown text (at most kMaxShownUnits units).
    struct LineLayout {
        LineIndex line{-1};
        std::unique_ptr<QTextLayout> layout;
        qsizetype shownLength = 0;
        qsizetype fullLength = 0;
        std::vector<platform::TextMatch> found; // find's matches in the line
        bool foundKnown = false;
    };

    StyledText replaceText(StyledText text, bool partial);
    void applyFont();
    void invalidateLayouts();
    void updateScrollBars();
    void updateHorizontalRange();
    qsizetype rowsInViewport() const;
    qsizetype lastFirstLine() const;
    void syncCacheToVisibleLines();
    const LineLayout& layoutFor(LineIndex line);
    LineLayout buildLayout(LineIndex line);
    qreal contentX() const;

    void moveCursorTo(Utf16Offset position, bool extend);
    void moveCursorToLine(qsizetype line, bool extend);
    void ensureCursorVisible();
    Utf16Offset clamped(Utf16Offset offset) const;
    Utf16Offset graphemeStep(Utf16Offset from, bool forward);
    Utf16Offset wordStep(Utf16Offset from, bool forward);
    void selectWordAt(Utf16Offset offset);
    void selectLineAt(Utf16Offset offset);
    qreal cursorX(Utf16Offset offset);
    bool handleNavigationKey(QKeyEvent* event);
    static bool isHandledShortcut(QKeyEvent* event);
    void notifySelectionChange(bool hadSelection);
    void dragTo(QPoint viewportPoint);
    const std::vector<platform::TextMatch>& foundIn(LineLayout& laid,
                                                    platform::RegexPattern::Clock::time_point deadline);

    StyledText text_;
    bool partial_ = false;
    qsizetype signalledLength_ = 0; // the text's length at the latest textChanged
    std::optional<Utf16Offset> appendedFrom_;
    QFont font_;
    QFont defaultRoleFont_;
    int lineHeight_ = 1;
    qreal ascent_ = 0;
    qreal tabWidth_ = 8;
    qreal widestLine_ = 0;

    qsizetype cacheFirst_ = 0;
    std::vector<LineLayout> cache_;
    LineLayout scratch_;

    Utf16Offset anchor_;
    Utf16Offset cursor_;
    qreal desiredX_ = -1;
    bool dragging_ = false;
    QPoint lastDragPoint_;
    QBasicTimer autoScroll_;
    QBasicTimer tripleClick_;
    std::shared_ptr<const TextFinder> finder_;
    QToolButton* newEntriesMark_ = nullptr;
    void placeNewEntriesMark();
};

} // namespace lumora
