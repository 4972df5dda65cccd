/*
 * Draws a styled text as rows of equal height, one text line to a row, and lets the user scroll,
 * select and copy it. The vertical scroll bar counts lines, so its value is the index of the first
 * line on screen. Layouts are built on demand and kept for the visible rows, with one spare slot
 * for a line elsewhere. Changes to the text read the scroll position, swap or grow the text, drop
 * stale layouts, refresh the scroll ranges, restore the position and then signal. Mouse and
 * keyboard input ends in setSelection, which clamps the anchor and the caret to the text.
 */
#include "results_view/results_view.h"

#include "results_view/display_text.h"
#include "results_view_accessible.h"

#include "platform/pasteboard.h"
#include "platform/text_style.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QToolButton>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace lumora {

namespace {

// A line longer than this is shown cut here: laying out megabytes for one row would stall
// every paint that shows it. Copy and save still take the whole line.
constexpr qsizetype kMaxShownUnits = 20000;
// Blank space left of the text, also counted on the right when the horizontal range is worked out.
constexpr qreal kMargin = 4;
constexpr qreal kLayoutWidth = 1e7;
// Each tick scrolls by one row, so a drag held outside the view moves about 25 rows a second.
constexpr int kAutoScrollMilliseconds = 40;

int toScrollValue(qsizetype value)
{
    return static_cast<int>(std::clamp<qsizetype>(value, 0, INT_MAX));
}

// The shown part of a line never ends inside a surrogate pair.
qsizetype shownLengthOf(QStringView line)
{
    if (line.size() <= kMaxShownUnits)
        return line.size();
    // For a line of 25000 units the cut falls after index 19999. If that unit is a high surrogate
    // its partner at 20000 would be lost, so the length drops to 19999.
    qsizetype length = kMaxShownUnits;
    if (line.at(length - 1).isHighSurrogate())
        --length;
    return length;
}

// The colour is resolved against the palette here and stored in the layout, which is why
// changeEvent has to drop the layouts when the palette changes.
QTextCharFormat colourFormat(TextColor color, const QPalette& palette)
{
    QTextCharFormat format;
    format.setForeground(platform::textColor(color, palette));
    return format;
}

// Substituted characters get a faint box, so that they read as marks and not as text.
QColor substitutionBackground(const QPalette& palette)
{
    // Taking the palette's text colour at 12% opacity keeps the box faint on both light and dark
    // backgrounds.
    QColor shade = palette.color(QPalette::Text);
    shade.setAlphaF(0.12f);
    return shade;
}

// The caret position nearest to x. Qt's own "between characters" answer jumps to the
// item's end inside a cluster of several combining marks, so it takes the cluster under
// x and picks the nearer of its edges (which also serves right-to-left clusters).
qsizetype caretPositionNearest(const QTextLayout& layout, const QTextLine& line, qreal x)
{
    const int onCharacter = line.xToCursor(x, QTextLine::CursorOnCharacter);
    // With the cluster's edges at 10 and 18 and x at 15, the distances are 5 and 3, so the far
    // edge wins.
    const int candidates[] = {onCharacter, layout.nextCursorPosition(onCharacter),
                              layout.previousCursorPosition(onCharacter)};
    int best = onCharacter;
    qreal bestDistance = std::numeric_limits<qreal>::max();
    for (const int candidate : candidates) {
        const qreal distance = std::abs(line.cursorToX(candidate) - x);
        // The strict comparison keeps the earlier candidate on a tie, so the cluster under x is
        // preferred to its neighbours.
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

ResultsView::ResultsView(QWidget* parent) : QAbstractScrollArea(parent)
{
    ResultsViewAccessible::install();
    setAccessibleName(tr("Log results"));
    setFocusPolicy(Qt::StrongFocus);
    // Typing never edits this text, so there is nothing for an input method to compose.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    // paintEvent fills the background itself, so Qt need not fill it first.
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Must come before updateScrollBars, which divides the viewport's height by the lineHeight_
    // set here.
    applyFont();
    updateScrollBars();
}

ResultsView::~ResultsView() = default;

void ResultsView::setStyledText(StyledText text)
{
    replaceText(std::move(text), false);
}

// Hands the old text back to the caller, who then decides how long it lives.
StyledText ResultsView::exchangeStyledText(StyledText text)
{
    return replaceText(std::move(text), false);
}

// Shows a beginning of the text and marks it as partial, so that selecting all or going to the end
// asks for the rest first.
StyledText ResultsView::setFirstLines(StyledText firstLines)
{
    return replaceText(std::move(firstLines), true);
}

// Common path for putting in a new text: caret, selection, drag and scroll position all start
// afresh, because offsets into the old text mean nothing in the new one.
StyledText ResultsView::replaceText(StyledText text, bool partial)
{
    // Has to be read before the carets are reset, since notifySelectionChange compares it with the
    // state afterwards.
    const bool hadSelection = hasSelection();
    StyledText previous = std::exchange(text_, std::move(text));
    partial_ = partial;
    anchor_ = cursor_ = Utf16Offset{0};
    desiredX_ = -1;
    dragging_ = false;
    autoScroll_.stop();
    // The font size comes from text_, so the metrics are taken again after the swap. This also
    // drops the layouts of the old text.
    applyFont();
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
    notifySelectionChange(hadSelection);
    // No value here means that the change was not a plain append. It is set before textChanged, so
    // that a slot reading it sees the state for this change.
    appendedFrom_.reset();
    signalledLength_ = text_.text().size();
    Q_EMIT textChanged();
    return previous;
}

// Replaces a beginning with the longer text without disturbing the reader. As the old text is a
// prefix of the new one, the anchor and caret offsets still point at the same characters and are
// left alone.
void ResultsView::extendStyledText(StyledText whole)
{
    // A text that does not continue the shown one would make those offsets wrong, so it goes
    // through the full replacement and starts at the top.
    if (!whole.startsWith(text_)) {
        setStyledText(std::move(whole));
        return;
    }
    // Both positions are read before the ranges change, because setRange can move a scroll bar's
    // value.
    const qsizetype top = firstVisibleLine().value;
    const int left = horizontalScrollBar()->value();
    // The last shown line may go on in the whole text; the widest width seen still holds.
    const qreal widest = widestLine_;
    text_ = std::move(whole);
    partial_ = false;
    invalidateLayouts();
    // invalidateLayouts sets the width to zero. Without this the horizontal range would shrink and
    // pull the view to the left.
    widestLine_ = widest;
    updateScrollBars();
    verticalScrollBar()->setValue(toScrollValue(top));
    horizontalScrollBar()->setValue(left);
    viewport()->update();
    appendedFrom_.reset();
    signalledLength_ = text_.text().size();
    Q_EMIT textChanged();
}

// If a directly connected slot answers with extendStyledText, the text is whole when this returns.
// Callers therefore read the text's length only after the call.
void ResultsView::requireWholeText()
{
    if (partial_)
        Q_EMIT wholeTextNeeded();
}

void ResultsView::appendText(QStringView piece, TextColor color)
{
    // An empty piece changes nothing and so sends no textChanged.
    if (piece.isEmpty())
        return;
    const qsizetype top = firstVisibleLine().value;
    const int left = horizontalScrollBar()->value();
    // The last line may grow, so its layout goes; the widest width seen still holds.
    const qreal widest = widestLine_;
    text_.append(piece, color);
    invalidateLayouts();
    widestLine_ = widest;
    showGrownText(top, left);
}

void ResultsView::appendStyledText(const StyledText& more)
{
    if (more.text().isEmpty())
        return;
    // Lines laid out stay as they are unless the last one grows.
    const bool lastLineEnded = text_.text().isEmpty() || text_.text().back() == u'\n';
    const qsizetype top = firstVisibleLine().value;
    const int left = horizontalScrollBar()->value();
    const qreal widest = widestLine_;
    text_.appendStyledText(more);
    // If the last line is "a" and "b" arrives, the row now reads "ab", so its old layout cannot be
    // kept.
    if (!lastLineEnded) {
        invalidateLayouts();
        widestLine_ = widest;
    }
    showGrownText(top, left);
}

// Shared ending of the appends. The caller passes the scroll position it read before changing the
// text.
void ResultsView::showGrownText(qsizetype top, int left)
{
    // The reader stays where they were: the text grew below them.
    updateScrollBars();
    verticalScrollBar()->setValue(toScrollValue(top));
    horizontalScrollBar()->setValue(left);
    viewport()->update();
    // Everything since the latest signal was added at the end (appendInFont adds too).
    appendedFrom_ = Utf16Offset{signalledLength_};
    // Say 100 units were signalled, appendInFont then added 20 without a signal, and this append
    // added 30: appendedFrom_ is 100 and the signalled length becomes 150, so listeners get all 50
    // new units.
    signalledLength_ = text_.text().size();
    Q_EMIT textChanged();
}

// Also true when the whole text fits, as value and maximum are then both 0.
bool ResultsView::isScrolledToEnd() const
{
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void ResultsView::scrollToEnd()
{
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    // Done explicitly, because a bar already at its maximum does not change value and so never
    // reaches scrollContentsBy.
    setNewEntriesMark(false);
}

// The button is made the first time it is needed and afterwards only hidden and shown again.
void ResultsView::setNewEntriesMark(bool shown)
{
    if (!shown) {
        if (newEntriesMark_)
            newEntriesMark_->hide();
        return;
    }
    if (!newEntriesMark_) {
        // The view is the parent, so it deletes the button, and the button's geometry is in the
        // view's coordinates, not the viewport's.
        newEntriesMark_ = new QToolButton(this);
        newEntriesMark_->setText(tr("New entries below ▾"));
        newEntriesMark_->setToolTip(tr("Scroll to the newest entries"));
        newEntriesMark_->setAccessibleName(tr("New entries below"));
        // A click on the mark leaves keyboard focus where it was, so the arrow keys go on working
        // in the text.
        newEntriesMark_->setFocusPolicy(Qt::NoFocus);
        newEntriesMark_->setCursor(Qt::ArrowCursor);
        // A pill in the selection's colours, so that it reads as a control above the text.
        newEntriesMark_->setStyleSheet(
            u"QToolButton { background: palette(highlight); color: palette(highlighted-text);"
            " border: none; border-radius: 11px; padding: 3px 14px; }"_s);
        connect(newEntriesMark_, &QToolButton::clicked, this, &ResultsView::scrollToEnd);
    }
    placeNewEntriesMark();
    newEntriesMark_->show();
    newEntriesMark_->raise();
}

bool ResultsView::newEntriesMarkShown() const
{
    // isHidden tells whether the button itself was hidden. isVisible would also be false while the
    // window is not on screen.
    return newEntriesMark_ && !newEntriesMark_->isHidden();
}

void ResultsView::placeNewEntriesMark()
{
    if (!newEntriesMark_)
        return;
    newEntriesMark_->adjustSize();
    // The viewport's place inside the view, since the button is a child of the view.
    const QRect area = viewport()->geometry();
    const QSize size = newEntriesMark_->sizeHint();
    // Centred across the viewport: with an area 600 wide and a mark 140 wide, the mark starts 230
    // in from the area's left edge.
    newEntriesMark_->setGeometry(area.x() + (area.width() - size.width()) / 2,
                                 area.bottom() - size.height() - 10, size.width(), size.height());
}

// Sends no textChanged and leaves signalledLength_ as it is, so the next append that signals
// reports this piece too.
void ResultsView::appendInFont(QStringView piece, FontRole role)
{
    if (piece.isEmpty())
        return;
    const qsizetype top = firstVisibleLine().value;
    const int left = horizontalScrollBar()->value();
    text_.appendInFont(piece, role);
    // A role new to the text can make the lines taller.
    applyFont();
    updateScrollBars();
    verticalScrollBar()->setValue(toScrollValue(top));
    horizontalScrollBar()->setValue(left);
    viewport()->update();
}

void ResultsView::restyleFont(double points)
{
    // Not-a-number, infinite, zero and negative sizes are ignored and the current font stays.
    if (!std::isfinite(points) || points <= 0.0)
        return;
    // The position is a line index and not a pixel offset, so the same line can stay at the top
    // although the rows change height.
    const qsizetype top = firstVisibleLine().value;
    text_.setFontSize(points);
    applyFont();
    updateScrollBars();
    verticalScrollBar()->setValue(toScrollValue(top));
    viewport()->update();
}

// Derives the metrics shared by all rows. Hit testing and painting find a row by multiplying or
// dividing by one height, so that height must fit the tallest font in use.
void ResultsView::applyFont()
{
    font_ = platform::monospacedFont(text_.fontSize());
    defaultRoleFont_ = platform::fontForRole(FontRole::Default, text_.fontSize());
    const QFontMetricsF mono(font_);
    qreal spacing = mono.lineSpacing();
    ascent_ = mono.ascent();
    const auto& fontRuns = text_.fontRuns();
    const bool usesDefaultRole = std::any_of(
        fontRuns.begin(), fontRuns.end(), [](const FontRun& run) { return run.role == FontRole::Default; });
    // The second font counts only if some run uses it; otherwise rows would be taller than their
    // text needs.
    if (usesDefaultRole) {
        const QFontMetricsF general(defaultRoleFont_);
        spacing = std::max(spacing, general.lineSpacing());
        ascent_ = std::max(ascent_, general.ascent());
    }
    // Rounded up to whole pixels, so a spacing of 16.3 gives rows of 17. The minimum of 1 protects
    // the divisions by lineHeight_.
    lineHeight_ = std::max(1, static_cast<int>(std::ceil(spacing)));
    // Tab stops are eight spaces of the monospaced font apart. Elsewhere tabWidth_ / 8 stands for
    // the width of one space.
    tabWidth_ = 8 * mono.horizontalAdvance(u' ');
    invalidateLayouts();
}

// Needed whenever text or font changes under existing layouts. Callers that only add text save
// widestLine_ first and put it back.
void ResultsView::invalidateLayouts()
{
    cache_.clear();
    cacheFirst_ = 0;
    scratch_ = LineLayout{};
    widestLine_ = 0;
}

qsizetype ResultsView::lineCount() const
{
    return text_.paragraphCount();
}

// Counts only rows that fit completely. The minimum of 1 keeps paging and the page step working in
// a very low viewport.
qsizetype ResultsView::rowsInViewport() const
{
    return std::max<qsizetype>(1, viewport()->height() / lineHeight_);
}

qsizetype ResultsView::visibleLineCount() const
{
    return rowsInViewport();
}

// The highest line that may stand at the top: 100 lines in 30 rows give 70, and a text shorter
// than the view gives 0.
qsizetype ResultsView::lastFirstLine() const
{
    return std::max<qsizetype>(0, lineCount() - rowsInViewport());
}

// Run after each change to line count, row height or viewport size. Setting the range can clamp
// the value, so callers that want to keep the position set it again afterwards.
void ResultsView::updateScrollBars()
{
    QScrollBar* vertical = verticalScrollBar();
    const qsizetype rows = rowsInViewport();
    vertical->setSingleStep(1);
    vertical->setPageStep(toScrollValue(rows));
    vertical->setRange(0, toScrollValue(lastFirstLine()));
    updateHorizontalRange();
}

// The width is the widest line laid out so far: measuring every line would cost a pass
// over the whole log.
void ResultsView::updateHorizontalRange()
{
    QScrollBar* horizontal = horizontalScrollBar();
    // The extra 1 leaves room for the one-pixel caret at a line's end. A widest line of 500.4
    // gives 510, so a viewport 400 wide can scroll from 0 to 110.
    const int content = static_cast<int>(std::ceil(widestLine_ + 2 * kMargin + 1));
    const int width = viewport()->width();
    horizontal->setSingleStep(std::max(1, static_cast<int>(tabWidth_ / 8)));
    horizontal->setPageStep(std::max(1, width));
    horizontal->setRange(0, std::max(0, content - width));
}

// Puts the line at the top, or as near to it as the end of the text allows.
void ResultsView::scrollToLine(LineIndex line)
{
    verticalScrollBar()->setValue(toScrollValue(std::min(line.value, lastFirstLine())));
}

LineIndex ResultsView::firstVisibleLine() const
{
    return LineIndex{verticalScrollBar()->value()};
}

// Where the text's left edge lies in the viewport: 4 when unscrolled, -46 when scrolled right by
// 50.
qreal ResultsView::contentX() const
{
    return kMargin - horizontalScrollBar()->value();
}

QRect ResultsView::lineRect(LineIndex line) const
{
    const qsizetype row = line.value - firstVisibleLine().value;
    // Lines outside the text or off screen give an empty rectangle. A partly visible bottom row
    // still counts: with height 100 and rows of 17, row 5 starts at 85 and has one, row 6 would
    // start at 102 and has none.
    if (line.value < 0 || line.value >= lineCount() || row < 0 || row * lineHeight_ >= viewport()->height())
        return {};
    return QRect(0, static_cast<int>(row) * lineHeight_, viewport()->width(), lineHeight_);
}

// Keeps layouts for exactly the lines on screen, reusing those that stay.
void ResultsView::syncCacheToVisibleLines()
{
    const qsizetype first = firstVisibleLine().value;
    // One more than the full rows, to cover a row cut by the bottom edge: 100 / 17 is 5, so 6
    // slots.
    const qsizetype rows = viewport()->height() / lineHeight_ + 1;
    const qsizetype count = std::clamp<qsizetype>(lineCount() - first, 0, rows);
    // Same window, so each slot still belongs to its line. Code that makes layouts stale empties
    // the cache, which shows up here as a different size.
    if (first == cacheFirst_ && static_cast<qsizetype>(cache_.size()) == count)
        return;
    // New slots start without a layout; layoutFor fills them when first asked.
    std::vector<LineLayout> next(static_cast<std::size_t>(count));
    for (LineLayout& old : cache_) {
        const qsizetype index = old.line.value - first;
        if (old.layout && index >= 0 && index < count)
            next[static_cast<std::size_t>(index)] = std::move(old);
    }
    cache_ = std::move(next);
    cacheFirst_ = first;
}

// Builds the layout on first use. The reference lasts only until the cache is rearranged or, for a
// line outside it, until another such line takes the spare slot.
const ResultsView::LineLayout& ResultsView::layoutFor(LineIndex line)
{
    // Counted from cacheFirst_ and not from the scroll bar, so the lookup stays right when the
    // view has scrolled but the cache has not been synchronised yet.
    const qsizetype index = line.value - cacheFirst_;
    if (index >= 0 && index < static_cast<qsizetype>(cache_.size())) {
        LineLayout& slot = cache_[static_cast<std::size_t>(index)];
        if (!slot.layout)
            slot = buildLayout(line);
        return slot;
    }
    // All lines outside the cache share this one slot, so the line number has to match as well.
    if (scratch_.line != line || !scratch_.layout)
        scratch_ = buildLayout(line);
    return scratch_;
}

ResultsView::LineLayout ResultsView::buildLayout(LineIndex line)
{
    const QStringView full = text_.lineText(line);
    const qsizetype shown = shownLengthOf(full);
    const QStringView part = full.first(shown);
    const qsizetype start = text_.lineStart(line).value;

    // Colour ranges, caret positions and matches are used as indexes into both the raw and the
    // displayed line, so displayedText has to keep one unit for each unit of the text.
    auto layout = std::make_unique<QTextLayout>(displayedText(part), font_);
    QTextOption option;
    // Without wrapping each text line is exactly one row, on which all the row arithmetic rests.
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setTabStopDistance(tabWidth_);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);

    QList<QTextLayout::FormatRange> formats;
    const std::vector<ColorRun> runs = text_.colorRunsIn(Utf16Offset{start}, Utf16Offset{start + shown});
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const qsizetype from = runs[i].start.value - start;
        // A run ends where the next one begins. For a line starting at 100 with 20 units shown,
        // runs at 100 and 108 become 0 to 8 and 8 to 20.
        const qsizetype to = i + 1 < runs.size() ? runs[i + 1].start.value - start : shown;
        if (to > from)
            formats.append({static_cast<int>(from), static_cast<int>(to - from),
                            colourFormat(runs[i].color, palette())});
    }
    const auto& fontRuns = text_.fontRuns();
    // Finds the first font run that starts after the line does; the one before it covers the
    // line's beginning. With runs at 0, 50 and 90 and a line at 60, the search gives index 2 and
    // the loop begins at 1.
    const auto firstRun =
        std::upper_bound(fontRuns.begin(), fontRuns.end(), start,
                         [](qsizetype offset, const FontRun& run) { return offset < run.start.value; });
    for (auto i = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, firstRun - fontRuns.begin() - 1));
         i < fontRuns.size() && fontRuns[i].start.value < start + shown; ++i) {
        // Other roles need no format, because the layout's own font is already font_.
        if (fontRuns[i].role != FontRole::Default)
            continue;
        const qsizetype runEnd = i + 1 < fontRuns.size() ? fontRuns[i + 1].start.value : text_.text().size();
        // A run may begin before the line and end after it, so both ends are cut to the shown
        // part.
        const qsizetype from = std::max(fontRuns[i].start.value, start) - start;
        const qsizetype to = std::min(runEnd, start + shown) - start;
        if (to > from) {
            QTextCharFormat format;
            format.setFont(defaultRoleFont_);
            formats.append({static_cast<int>(from), static_cast<int>(to - from), format});
        }
    }
    QTextCharFormat mark;
    // Only the background is set, on a single unit, so the mark leaves the colour of the character
    // alone.
    mark.setBackground(substitutionBackground(palette()));
    for (qsizetype i = 0; i < shown; ++i) {
        if (isSubstitutedForDisplay(part.at(i).unicode()))
            formats.append({static_cast<int>(i), 1, mark});
    }
    layout->setFormats(formats);

    layout->beginLayout();
    // A single line is created, which is why callers ask for lineAt(0) and check that it is valid.
    QTextLine textLine = layout->createLine();
    if (textLine.isValid()) {
        textLine.setLineWidth(kLayoutWidth);
        textLine.setPosition(QPointF(0, 0));
    }
    layout->endLayout();

    // Laying out a line can therefore widen the horizontal range, even in the middle of a paint or
    // a hit test.
    if (textLine.isValid() && textLine.naturalTextWidth() > widestLine_) {
        widestLine_ = textLine.naturalTextWidth();
        updateHorizontalRange();
    }
    // Matches are not searched for here; the false flag makes foundIn do it when they are first
    // wanted.
    return LineLayout{line, std::move(layout), shown, full.size(), {}, false};
}

void ResultsView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().brush(QPalette::Base));
    // The loop below walks the cache, so the cache must match the rows on screen first.
    syncCacheToVisibleLines();

    const QPalette& colours = palette();
    const qsizetype selStart = selectionStart().value;
    const qsizetype selEnd = selectionEnd().value;
    const qsizetype cursorLine = text_.lineAt(cursor_).value;
    const bool showCaret = hasFocus() && lineCount() > 0;
    // All the lines on screen share one pattern limit, so a paint never waits long.
    const auto findDeadline = platform::RegexPattern::Clock::now()
                              + (finder_ ? finder_->query().perLineLimit : std::chrono::milliseconds::zero());
    QTextCharFormat foundMark;
    foundMark.setBackground(QColor(255, 214, 64)); // a marker pen's yellow, legible in either palette
    foundMark.setForeground(QColor(Qt::black));

    for (std::size_t i = 0; i < cache_.size(); ++i) {
        const LineIndex line{cacheFirst_ + static_cast<qsizetype>(i)};
        // The line lies inside the cache, so this fills cache_[i] itself. foundIn below relies on
        // that slot holding the right line number.
        const LineLayout& laid = layoutFor(line);
        const QTextLine textLine = laid.layout->lineAt(0);
        if (!textLine.isValid())
            continue;
        const qreal top = static_cast<qreal>(i) * lineHeight_;
        // Puts all rows on a common baseline: with a shared ascent of 14 and a line whose own
        // ascent is 12, the line is drawn 2 pixels lower.
        const QPointF origin(contentX(), top + ascent_ - textLine.ascent());
        const qsizetype start = text_.lineStart(line).value;
        const qsizetype breakEnd = start + text_.lineTextWithBreak(line).size();

        QList<QTextLayout::FormatRange> selections;
        // The selection is cut to this line: 105 to 130 on a line starting at 100 with 20 units
        // shown becomes 5 to 20. If it ends before the line, the end is negative and nothing is
        // added.
        const qsizetype from = std::max(selStart, start) - start;
        const qsizetype to = std::min(selEnd, start + laid.shownLength) - start;
        if (to > from) {
            QTextCharFormat highlight;
            highlight.setBackground(colours.brush(QPalette::Highlight));
            highlight.setForeground(colours.brush(QPalette::HighlightedText));
            selections.append({static_cast<int>(from), static_cast<int>(to - from), highlight});
        }
        for (const platform::TextMatch& match : foundIn(cache_[i], findDeadline)) {
            const qsizetype matchFrom = match.start;
            // A match that runs past the shown part is shortened, and one that lies wholly beyond
            // it ends up empty and is skipped.
            const qsizetype matchTo = std::min(match.start + match.length, laid.shownLength);
            // The current match is the selection, drawn as such.
            if (matchTo <= matchFrom || (start + matchFrom >= selStart && start + matchTo <= selEnd))
                continue;
            // Matches go in front of the selection in the list, so that the selection is drawn
            // over them where the two overlap in part.
            selections.prepend(
                {static_cast<int>(matchFrom), static_cast<int>(matchTo - matchFrom), foundMark});
        }
        laid.layout->draw(&painter, origin, selections);

        // A selected line break shows as a small block after the line's end.
        const qsizetype lineEnd = start + laid.fullLength;
        // breakEnd exceeds lineEnd only if the line has a break. On an empty line this block is
        // the only sign that it is selected.
        if (selStart <= lineEnd && selEnd > lineEnd && breakEnd > lineEnd) {
            const QRectF block(origin.x() + textLine.naturalTextWidth(), top, tabWidth_ / 8, lineHeight_);
            painter.fillRect(block, colours.brush(QPalette::Highlight));
        }
        if (showCaret && line.value == cursorLine) {
            // A caret in the part that is not shown is drawn at the end of the shown part.
            const qsizetype local = std::clamp<qsizetype>(cursor_.value - start, 0, laid.shownLength);
            const qreal x = origin.x() + textLine.cursorToX(static_cast<int>(local));
            painter.fillRect(QRectF(x, top, 1, lineHeight_), colours.brush(QPalette::Text));
        }
    }
}

const std::vector<platform::TextMatch>&
ResultsView::foundIn(LineLayout& laid, platform::RegexPattern::Clock::time_point deadline)
{
    // Each line is searched once and the answer kept, an empty one too, so repaints do not run the
    // pattern again. The search reads the raw line, not its displayed form.
    if (!laid.foundKnown) {
        laid.found.clear();
        if (finder_ && finder_->findsAnything())
            laid.found = finder_->matchesInLine(text_.lineText(laid.line), deadline);
        laid.foundKnown = true;
    }
    return laid.found;
}

// Forgets the matches but keeps the layouts, as highlights are added only while drawing. A null
// finder removes the highlights.
void ResultsView::setFindHighlights(std::shared_ptr<const TextFinder> finder)
{
    finder_ = std::move(finder);
    for (LineLayout& laid : cache_)
        laid.foundKnown = false;
    scratch_.foundKnown = false;
    viewport()->update();
}

std::vector<FindMatch> ResultsView::findHighlightsOnScreen()
{
    // The caller may ask before the next paint, so the cache is brought up to date here as well.
    syncCacheToVisibleLines();
    std::vector<FindMatch> shown;
    const auto deadline = platform::RegexPattern::Clock::now()
                          + (finder_ ? finder_->query().perLineLimit : std::chrono::milliseconds::zero());
    for (std::size_t i = 0; i < cache_.size(); ++i) {
        const LineIndex line{cacheFirst_ + static_cast<qsizetype>(i)};
        LineLayout& laid = cache_[i];
        // Needed even though only matches are wanted, because buildLayout also sets the slot's
        // line number, which foundIn reads.
        if (!laid.layout)
            laid = buildLayout(line);
        // Matches count from the start of their line: one at 5 in a line starting at 100 is
        // reported at 105.
        const qsizetype start = text_.lineStart(line).value;
        for (const platform::TextMatch& match : foundIn(laid, deadline))
            shown.push_back(FindMatch{Utf16Offset{start + match.start}, match.length});
    }
    return shown;
}

void ResultsView::revealRange(Utf16Offset start, Utf16Offset end)
{
    setSelection(start, end);
    desiredX_ = -1;
    // A match off screen comes to a third of the way down, with some of what leads to it.
    const qsizetype line = text_.lineAt(clamped(start)).value;
    const qsizetype first = firstVisibleLine().value;
    const qsizetype rows = rowsInViewport();
    if (line < first || line >= first + rows)
        verticalScrollBar()->setValue(toScrollValue(std::max<qsizetype>(0, line - rows / 3)));
    // The end first, then the start, so a match wider than the view shows its beginning.
    ensureCursorVisible();
    // cursorX leaves out the margin, so scrolling to this value shows the match's start one margin
    // in from the left edge.
    const qreal x = cursorX(clamped(start));
    QScrollBar* horizontal = horizontalScrollBar();
    if (x < horizontal->value())
        horizontal->setValue(static_cast<int>(std::floor(x)));
}

void ResultsView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The highest first line and the horizontal range both depend on the viewport's size.
    updateScrollBars();
    placeNewEntriesMark();
}

void ResultsView::scrollContentsBy(int, int)
{
    // A reader who gets to the end by any kind of scrolling has seen the new entries, so the mark
    // goes.
    if (newEntriesMarkShown() && isScrolledToEnd())
        setNewEntriesMark(false);
    // Repaints everything in place of shifting pixels; the kept layouts make that cheap.
    viewport()->update();
}

Utf16Offset ResultsView::clamped(Utf16Offset offset) const
{
    // The text's length itself is allowed, as it is the caret position after the last character.
    return Utf16Offset{std::clamp<qsizetype>(offset.value, 0, text_.text().size())};
}

// Turns a viewport point into a caret position. Points outside the viewport are welcome, since
// dragging sends them: the line is clamped to the text.
Utf16Offset ResultsView::offsetAt(QPoint viewportPoint)
{
    const qsizetype count = lineCount();
    if (count == 0)
        return Utf16Offset{0};
    // Rounds down so that points above the view give negative rows: y = -5 with rows of 17 is row
    // -1, where integer division would give 0.
    const qsizetype row =
        static_cast<qsizetype>(std::floor(static_cast<qreal>(viewportPoint.y()) / lineHeight_));
    const LineIndex line{std::clamp<qsizetype>(firstVisibleLine().value + row, 0, count - 1)};
    const LineLayout& laid = layoutFor(line);
    const qsizetype start = text_.lineStart(line).value;
    const QTextLine textLine = laid.layout->lineAt(0);
    if (!textLine.isValid())
        return Utf16Offset{start};
    const qreal x = viewportPoint.x() - contentX();
    qsizetype local = caretPositionNearest(*laid.layout, textLine, x);
    // On a line that is shown cut, a click right of the visible end means the real end of the
    // line. For a line shown whole the two are the same.
    if (local >= laid.shownLength && x > textLine.naturalTextWidth())
        local = laid.fullLength;
    return Utf16Offset{start + std::clamp<qsizetype>(local, 0, laid.fullLength)};
}

// Gives the middle of the row's height, so that the point lies clearly inside its row: row 2 with
// a height of 17 gives 42.5. The result may be outside the viewport.
QPointF ResultsView::pointAt(Utf16Offset offset)
{
    const Utf16Offset at = clamped(offset);
    const qsizetype row = text_.lineAt(at).value - firstVisibleLine().value;
    return QPointF(contentX() + cursorX(at), (static_cast<qreal>(row) + 0.5) * lineHeight_);
}

// Taken from the raw text, so line breaks, substituted characters and the part of a long line not
// shown all come out as they are.
QString ResultsView::selectedText() const
{
    const qsizetype start = selectionStart().value;
    return text_.text().mid(start, selectionEnd().value - start);
}

void ResultsView::selectAll()
{
    requireWholeText();
    // The length is read after the request above, which may have made the text longer. The view
    // does not scroll.
    setSelection(Utf16Offset{0}, Utf16Offset{text_.text().size()});
}

void ResultsView::copy()
{
    // Without a selection the pasteboard keeps what it holds.
    if (hasSelection())
        platform::setPasteboardText(selectedText());
}

// The anchor is the fixed end and the position is the caret, which may come before it.
// Out-of-range offsets are clamped, and an unchanged pair sends no signals. Scrolling and
// desiredX_ are left to the callers.
void ResultsView::setSelection(Utf16Offset anchor, Utf16Offset position)
{
    const bool hadSelection = hasSelection();
    const Utf16Offset oldAnchor = anchor_;
    const Utf16Offset oldCursor = cursor_;
    anchor_ = clamped(anchor);
    cursor_ = clamped(position);
    if (anchor_ != oldAnchor || cursor_ != oldCursor) {
        viewport()->update();
        notifySelectionChange(hadSelection);
    }
}

void ResultsView::clearSelection()
{
    setSelection(cursor_, cursor_);
}

// The caller passes whether there was a selection before its change, so that copyAvailable is sent
// only when that answer flips and not on each step of a drag.
void ResultsView::notifySelectionChange(bool hadSelection)
{
    Q_EMIT selectionChanged();
    // A screen reader follows the caret and reads what is selected.
    if (QAccessible::isActive()) {
        QAccessibleTextSelectionEvent selected(this, static_cast<int>(selectionStart().value),
                                               static_cast<int>(selectionEnd().value));
        selected.setCursorPosition(static_cast<int>(cursor_.value));
        QAccessible::updateAccessibility(&selected);
    }
    if (hadSelection != hasSelection())
        Q_EMIT copyAvailable(hasSelection());
}

void ResultsView::moveCursorTo(Utf16Offset position, bool extend)
{
    setSelection(extend ? anchor_ : position, position);
    ensureCursorVisible();
}

// The caret's x within the line, without margin or scrolling. It may have to build the layout, and
// so can widen the horizontal range.
qreal ResultsView::cursorX(Utf16Offset offset)
{
    if (lineCount() == 0)
        return 0;
    const LineIndex line = text_.lineAt(offset);
    const LineLayout& laid = layoutFor(line);
    const QTextLine textLine = laid.layout->lineAt(0);
    if (!textLine.isValid())
        return 0;
    const qsizetype local =
        std::clamp<qsizetype>(offset.value - text_.lineStart(line).value, 0, laid.shownLength);
    return textLine.cursorToX(static_cast<int>(local));
}

void ResultsView::ensureCursorVisible()
{
    if (lineCount() == 0)
        return;
    const qsizetype line = text_.lineAt(cursor_).value;
    const qsizetype first = firstVisibleLine().value;
    const qsizetype rows = rowsInViewport();
    if (line < first)
        verticalScrollBar()->setValue(toScrollValue(line));
    else if (line >= first + rows)
        verticalScrollBar()->setValue(toScrollValue(line - rows + 1));

    // Worked out before the bar is used, since laying out the caret's line may extend the range
    // that setValue is clamped to.
    const qreal x = cursorX(cursor_) + kMargin;
    QScrollBar* horizontal = horizontalScrollBar();
    const int width = viewport()->width();
    if (x < horizontal->value())
        horizontal->setValue(static_cast<int>(std::floor(x - kMargin)));
    else if (x + kMargin > horizontal->value() + width)
        horizontal->setValue(static_cast<int>(std::ceil(x + kMargin - width)));
}

// Steps over one user-perceived character as the line is drawn; line breaks are one step.
Utf16Offset ResultsView::graphemeStep(Utf16Offset from, bool forward)
{
    const LineIndex line = text_.lineAt(from);
    const qsizetype start = text_.lineStart(line).value;
    const QStringView full = text_.lineText(line);
    const qsizetype local = std::clamp<qsizetype>(from.value - start, 0, full.size());
    // At the end of a line one step crosses the whole break, however many units it has. On a last
    // line without a break the caret stays at the end.
    if (forward && local >= full.size()) {
        const qsizetype next = start + text_.lineTextWithBreak(line).size();
        return clamped(Utf16Offset{next});
    }
    if (!forward && local == 0) {
        if (line.value == 0)
            return Utf16Offset{0};
        const LineIndex previous{line.value - 1};
        // Lands before the previous line's break, where the forward step started from.
        return Utf16Offset{text_.lineStart(previous).value + text_.lineText(previous).size()};
    }
    // Character boundaries are looked up in the displayed form and used directly as offsets into
    // the line.
    const QString shown = displayedText(full);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, shown);
    finder.setPosition(local);
    const qsizetype target = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
    // The finder answers -1 when there is no further boundary, which becomes the line's end or
    // start.
    return Utf16Offset{start + (target < 0 ? (forward ? full.size() : 0) : target)};
}

Utf16Offset ResultsView::wordStep(Utf16Offset from, bool forward)
{
    const LineIndex line = text_.lineAt(from);
    const qsizetype start = text_.lineStart(line).value;
    const QStringView full = text_.lineText(line);
    const qsizetype local = std::clamp<qsizetype>(from.value - start, 0, full.size());
    // At a line's edge there is no word left, so the step crosses the break instead.
    if ((forward && local >= full.size()) || (!forward && local == 0))
        return graphemeStep(from, forward);
    const QString shown = displayedText(full);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, shown);
    finder.setPosition(local);
    qsizetype target = local;
    // Skips the space between words, so that a step lands on a word's edge.
    do {
        target = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
    } while (target > 0 && target < full.size()
             && !finder.boundaryReasons().testFlag(forward ? QTextBoundaryFinder::EndOfItem
                                                           : QTextBoundaryFinder::StartOfItem));
    // In "ab cd ef" a forward step from 2 passes the boundary at 3, which only starts a word, and
    // stops at 5, where "cd" ends.
    return Utf16Offset{start + (target < 0 ? (forward ? full.size() : 0) : target)};
}

void ResultsView::selectWordAt(Utf16Offset offset)
{
    if (lineCount() == 0)
        return;
    const LineIndex line = text_.lineAt(offset);
    const qsizetype start = text_.lineStart(line).value;
    const QStringView full = text_.lineText(line);
    if (full.isEmpty()) {
        setSelection(Utf16Offset{start}, Utf16Offset{start});
        return;
    }
    // Limited to the last character, so that a click after the end takes the last word: in "ab
    // cd", offset 5 becomes 4 and the selection is 3 to 5.
    const qsizetype local = std::clamp<qsizetype>(offset.value - start, 0, full.size() - 1);
    const QString shown = displayedText(full);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, shown);
    finder.setPosition(local);
    qsizetype from = finder.isAtBoundary() ? local : finder.toPreviousBoundary();
    // The backward search has moved the finder, so it is put back before looking forward.
    finder.setPosition(local);
    qsizetype to = finder.toNextBoundary();
    from = std::max<qsizetype>(from, 0);
    to = to < 0 ? full.size() : to;
    setSelection(Utf16Offset{start + from}, Utf16Offset{start + to});
}

void ResultsView::selectLineAt(Utf16Offset offset)
{
    if (lineCount() == 0)
        return;
    const LineIndex line = text_.lineAt(offset);
    const qsizetype start = text_.lineStart(line).value;
    // The break is included, so a copied line keeps its line ending.
    setSelection(Utf16Offset{start}, Utf16Offset{start + text_.lineTextWithBreak(line).size()});
}

// Moves up or down while holding the column. Lines before the first lead to the start of the text
// and lines after the last to its end.
void ResultsView::moveCursorToLine(qsizetype line, bool extend)
{
    const qsizetype count = lineCount();
    if (count == 0)
        return;
    // A negative value means that no column is held. From x = 200, passing a line only 50 wide,
    // the caret comes back to 200 on the next long line, because the first x is kept.
    if (desiredX_ < 0)
        desiredX_ = cursorX(cursor_);
    const qreal keepX = desiredX_;
    Utf16Offset target;
    if (line < 0) {
        target = Utf16Offset{0};
    } else if (line >= count) {
        target = Utf16Offset{text_.text().size()};
    } else {
        const LineIndex to{line};
        const LineLayout& laid = layoutFor(to);
        const QTextLine textLine = laid.layout->lineAt(0);
        const qsizetype local = textLine.isValid() ? caretPositionNearest(*laid.layout, textLine, keepX) : 0;
        target = Utf16Offset{text_.lineStart(to).value + std::clamp<qsizetype>(local, 0, laid.fullLength)};
    }
    moveCursorTo(target, extend);
    // A slot run by the selection signals may have reset the column, for instance through
    // revealRange, so it is stored again.
    desiredX_ = keepX;
}

// Has to name each key that keyPressEvent acts on. A key left out could be taken by a window
// shortcut before it arrives there.
bool ResultsView::isHandledShortcut(QKeyEvent* event)
{
    static const QKeySequence::StandardKey keys[] = {
        QKeySequence::Copy,
        QKeySequence::SelectAll,
        QKeySequence::MoveToNextChar,
        QKeySequence::MoveToPreviousChar,
        QKeySequence::SelectNextChar,
        QKeySequence::SelectPreviousChar,
        QKeySequence::MoveToNextWord,
        QKeySequence::MoveToPreviousWord,
        QKeySequence::SelectNextWord,
        QKeySequence::SelectPreviousWord,
        QKeySequence::MoveToNextLine,
        QKeySequence::MoveToPreviousLine,
        QKeySequence::SelectNextLine,
        QKeySequence::SelectPreviousLine,
        QKeySequence::MoveToStartOfLine,
        QKeySequence::MoveToEndOfLine,
        QKeySequence::SelectStartOfLine,
        QKeySequence::SelectEndOfLine,
        QKeySequence::MoveToStartOfDocument,
        QKeySequence::MoveToEndOfDocument,
        QKeySequence::SelectStartOfDocument,
        QKeySequence::SelectEndOfDocument,
        QKeySequence::MoveToNextPage,
        QKeySequence::MoveToPreviousPage,
        QKeySequence::SelectNextPage,
        QKeySequence::SelectPreviousPage,
    };
    return std::any_of(std::begin(keys), std::end(keys),
                       [event](QKeySequence::StandardKey key) { return event->matches(key); });
}

bool ResultsView::handleNavigationKey(QKeyEvent* event)
{
    const qsizetype line = text_.lineAt(cursor_).value;
    const qsizetype page = rowsInViewport();
    // Moves within a line and jumps end a vertical series, so the next up or down takes its column
    // from the new place.
    const auto horizontal = [this](Utf16Offset to, bool extend) {
        moveCursorTo(to, extend);
        desiredX_ = -1;
    };
    const auto lineStartOf = [this](qsizetype l) { return text_.lineStart(LineIndex{l}); };
    const auto lineEndOf = [this](qsizetype l) {
        return Utf16Offset{text_.lineStart(LineIndex{l}).value + text_.lineText(LineIndex{l}).size()};
    };

    if (event->matches(QKeySequence::MoveToNextChar)) {
        // With a selection, a plain arrow key drops it and goes to its edge instead of stepping
        // from the caret.
        horizontal(hasSelection() ? selectionEnd() : graphemeStep(cursor_, true), false);
    } else if (event->matches(QKeySequence::MoveToPreviousChar)) {
        horizontal(hasSelection() ? selectionStart() : graphemeStep(cursor_, false), false);
    } else if (event->matches(QKeySequence::SelectNextChar)) {
        horizontal(graphemeStep(cursor_, true), true);
    } else if (event->matches(QKeySequence::SelectPreviousChar)) {
        horizontal(graphemeStep(cursor_, false), true);
    } else if (event->matches(QKeySequence::MoveToNextWord)) {
        horizontal(wordStep(cursor_, true), false);
    } else if (event->matches(QKeySequence::MoveToPreviousWord)) {
        horizontal(wordStep(cursor_, false), false);
    } else if (event->matches(QKeySequence::SelectNextWord)) {
        horizontal(wordStep(cursor_, true), true);
    } else if (event->matches(QKeySequence::SelectPreviousWord)) {
        horizontal(wordStep(cursor_, false), true);
    } else if (event->matches(QKeySequence::MoveToNextLine)) {
        moveCursorToLine(line + 1, false);
    } else if (event->matches(QKeySequence::MoveToPreviousLine)) {
        moveCursorToLine(line - 1, false);
    } else if (event->matches(QKeySequence::SelectNextLine)) {
        moveCursorToLine(line + 1, true);
    } else if (event->matches(QKeySequence::SelectPreviousLine)) {
        moveCursorToLine(line - 1, true);
    } else if (event->matches(QKeySequence::MoveToStartOfLine)) {
        horizontal(lineStartOf(line), false);
    } else if (event->matches(QKeySequence::MoveToEndOfLine)) {
        horizontal(lineEndOf(line), false);
    } else if (event->matches(QKeySequence::SelectStartOfLine)) {
        horizontal(lineStartOf(line), true);
    } else if (event->matches(QKeySequence::SelectEndOfLine)) {
        horizontal(lineEndOf(line), true);
    } else if (event->matches(QKeySequence::MoveToStartOfDocument)) {
        horizontal(Utf16Offset{0}, false);
    } else if (event->matches(QKeySequence::MoveToEndOfDocument)) {
        // Comes before the length is read, so that the caret goes to the end of the whole text and
        // not of its first lines.
        requireWholeText();
        horizontal(Utf16Offset{text_.text().size()}, false);
    } else if (event->matches(QKeySequence::SelectStartOfDocument)) {
        horizontal(Utf16Offset{0}, true);
    } else if (event->matches(QKeySequence::SelectEndOfDocument)) {
        requireWholeText();
        horizontal(Utf16Offset{text_.text().size()}, true);
    } else if (event->matches(QKeySequence::MoveToNextPage) || event->matches(QKeySequence::SelectNextPage)) {
        verticalScrollBar()->setValue(toScrollValue(firstVisibleLine().value + page));
        moveCursorToLine(line + page, event->matches(QKeySequence::SelectNextPage));
    } else if (event->matches(QKeySequence::MoveToPreviousPage)
               || event->matches(QKeySequence::SelectPreviousPage)) {
        verticalScrollBar()->setValue(toScrollValue(firstVisibleLine().value - page));
        moveCursorToLine(line - page, event->matches(QKeySequence::SelectPreviousPage));
    } else {
        return false;
    }
    return true;
}

bool ResultsView::event(QEvent* event)
{
    // The view's own keys win over window shortcuts while it has focus, as in a text view.
    if (event->type() == QEvent::ShortcutOverride && isHandledShortcut(static_cast<QKeyEvent*>(event))) {
        // An accepted override makes Qt deliver the key as an ordinary key press, which
        // keyPressEvent then handles.
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void ResultsView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (!handleNavigationKey(event)) {
        QAbstractScrollArea::keyPressEvent(event);
        // Leaves before accept, so that the base class decides whether the key goes on to the
        // parent.
        return;
    }
    event->accept();
}

void ResultsView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const Utf16Offset at = offsetAt(event->position().toPoint());
    // The timer runs only after a double click, so a press during it is the third and selects the
    // line.
    if (tripleClick_.isActive()) {
        tripleClick_.stop();
        selectLineAt(at);
    } else {
        const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
        setSelection(extend ? anchor_ : at, at);
    }
    desiredX_ = -1;
    dragging_ = true;
    lastDragPoint_ = event->position().toPoint();
    event->accept();
}

void ResultsView::dragTo(QPoint viewportPoint)
{
    // Kept for the auto-scroll timer, which repeats the drag from this point while the mouse is
    // still.
    lastDragPoint_ = viewportPoint;
    setSelection(anchor_, offsetAt(viewportPoint));
}

void ResultsView::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_ || !event->buttons().testFlag(Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    dragTo(point);
    const bool outside = !viewport()->rect().contains(point);
    // A mouse held still outside sends no events, so a timer carries on the scrolling. It is not
    // restarted while active, as frequent moves would keep putting off its next tick.
    if (outside && !autoScroll_.isActive())
        autoScroll_.start(kAutoScrollMilliseconds, this);
    else if (!outside)
        autoScroll_.stop();
    event->accept();
}

void ResultsView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        dragging_ = false;
        autoScroll_.stop();
        event->accept();
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void ResultsView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    selectWordAt(offsetAt(event->position().toPoint()));
    // The following small movements must not turn the word selection into a drag selection.
    dragging_ = false;
    tripleClick_.start(QApplication::doubleClickInterval(), this);
    event->accept();
}

void ResultsView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == tripleClick_.timerId()) {
        // The time for a third click has passed, so the next press is an ordinary one.
        tripleClick_.stop();
    } else if (event->timerId() == autoScroll_.timerId()) {
        QScrollBar* vertical = verticalScrollBar();
        if (lastDragPoint_.y() < 0)
            vertical->setValue(vertical->value() - 1);
        else if (lastDragPoint_.y() >= viewport()->height())
            vertical->setValue(vertical->value() + 1);
        QScrollBar* horizontal = horizontalScrollBar();
        // singleStep is about the width of one space, so this is about four characters a tick.
        const int sideways = 4 * horizontal->singleStep();
        if (lastDragPoint_.x() < 0)
            horizontal->setValue(horizontal->value() - sideways);
        else if (lastDragPoint_.x() >= viewport()->width())
            horizontal->setValue(horizontal->value() + sideways);
        // The same point now lies over other text, so repeating the drag extends the selection to
        // it.
        dragTo(lastDragPoint_);
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void ResultsView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copyAction = menu.addAction(tr("Copy"), this, &ResultsView::copy);
    copyAction->setEnabled(hasSelection());
    menu.addAction(tr("Select All"), this, &ResultsView::selectAll);
    menu.exec(event->globalPos());
}

void ResultsView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        // The layouts hold colours from the old palette. widestLine_ stays, because colours do not
        // change a line's width.
        cache_.clear();
        scratch_ = LineLayout{};
        viewport()->update();
    }
    QAbstractScrollArea::changeEvent(event);
}

void ResultsView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The caret is drawn only while the view has focus, so gaining or losing it needs a repaint.
    viewport()->update();
}

void ResultsView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

QSize ResultsView::minimumSizeHint() const
{
    const int frame = 2 * frameWidth();
    // Room for 24 characters and both margins; with three rows and both scroll bars this makes the
    // smallest useful view.
    const int columns = static_cast<int>(std::ceil(3 * tabWidth_ + 2 * kMargin));
    return QSize(columns + frame + verticalScrollBar()->sizeHint().width(),
                 3 * lineHeight_ + frame + horizontalScrollBar()->sizeHint().height());
}

QSize ResultsView::sizeHint() const
{
    const int frame = 2 * frameWidth();
    // Twelve tab widths are 96 characters, shown in 30 rows.
    return QSize(static_cast<int>(std::ceil(12 * tabWidth_)) + frame, 30 * lineHeight_ + frame);
}

} // namespace lumora
