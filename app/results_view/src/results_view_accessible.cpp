/*
 * Answers a screen reader's questions about the results view: a factory gives Qt an interface
 * object for the view, and queries read the view when they are asked, so no state is kept here
 * that could go stale. Offsets are narrowed to int because Qt's interface counts in int.
 * textAtOffset does the boundary work; the queries for the text before and after it call it once
 * to find the unit at the offset and again for the neighbour, relying on offsets of -1 to mean
 * that there is no text.
 */
#include "results_view_accessible.h"

#include "results_view/results_view.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>

namespace lumora {

namespace {

// Qt tries its factories with a class name, and a null result lets it go on to others. The name
// must be the fully qualified one from the meta-object, so renaming the class or its namespace
// means changing this string too.
QAccessibleInterface* makeAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1StringView("lumora::ResultsView"))
        if (auto* view = qobject_cast<ResultsView*>(object))
            return new ResultsViewAccessible(view);
    return nullptr;
}

} // namespace

ResultsViewAccessible::ResultsViewAccessible(ResultsView* view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{}

void ResultsViewAccessible::install()
{
    // The lambda runs on the first call only, so install() may be called repeatedly and still adds
    // the factory once.
    static const bool installed = [] {
        QAccessible::installFactory(&makeAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

ResultsView* ResultsViewAccessible::view() const
{
    // The cast needs no check, as the constructor takes nothing but a ResultsView.
    return static_cast<ResultsView*>(widget());
}

void* ResultsViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Qt finds the text interface only through this answer. The cast matters: the class has two
    // bases, and the void pointer must point to the text interface part, not to the start of the
    // object.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State ResultsViewAccessible::state() const
{
    // Starting from the base state keeps what Qt reports for any widget. The role is EditableText,
    // so readOnly is what tells a reader that it cannot type here.
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

QString ResultsViewAccessible::text(QAccessible::Text type) const
{
    // The value would be the whole log; a reader takes it through the text interface.
    if (type == QAccessible::Value)
        return {};
    return QAccessibleWidget::text(type);
}

void ResultsViewAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    // The view is presented as having at most one selection, at index 0. Any other index, or no
    // selection, leaves the empty range 0 to 0 set above.
    if (selectionIndex != 0 || !view()->hasSelection())
        return;
    *startOffset = static_cast<int>(view()->selectionStart().value);
    *endOffset = static_cast<int>(view()->selectionEnd().value);
}

int ResultsViewAccessible::selectionCount() const
{
    return view()->hasSelection() ? 1 : 0;
}

void ResultsViewAccessible::addSelection(int startOffset, int endOffset)
{
    // With a single selection to offer, adding one replaces the one there.
    setSelection(0, startOffset, endOffset);
}

void ResultsViewAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        view()->clearSelection();
}

void ResultsViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        view()->setSelection(Utf16Offset{startOffset}, Utf16Offset{endOffset});
}

int ResultsViewAccessible::cursorPosition() const
{
    return static_cast<int>(view()->cursorPosition().value);
}

void ResultsViewAccessible::setCursorPosition(int position)
{
    // An empty range moves the caret and leaves nothing selected, which the AT-SPI test checks.
    view()->revealRange(Utf16Offset{position}, Utf16Offset{position});
}

QString ResultsViewAccessible::text(int startOffset, int endOffset) const
{
    const QString& all = view()->styledText().text();
    const qsizetype from = std::clamp<qsizetype>(startOffset, 0, all.size());
    // Clamping the end against the start makes a reversed range empty: with 10 characters, 8 to 3
    // becomes 8 to 8, while -5 to 4 becomes 0 to 4.
    const qsizetype to = std::clamp<qsizetype>(endOffset, from, all.size());
    return all.mid(from, to - from);
}

QString ResultsViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                                            int* endOffset) const
{
    *startOffset = *endOffset = -1;
    const StyledText& styled = view()->styledText();
    const qsizetype size = styled.text().size();
    if (styled.paragraphCount() == 0 || offset < 0 || offset > size)
        return {};
    if (type == QAccessible::NoBoundary) {
        *startOffset = 0;
        *endOffset = static_cast<int>(size);
        return styled.text();
    }
    // An offset equal to the size is valid, since the caret can stand after the last character; it
    // is answered with the last unit. With 5 characters, offset 5 looks at 4.
    const qsizetype at = std::min<qsizetype>(offset, std::max<qsizetype>(size - 1, 0));
    const LineIndex line = styled.lineAt(Utf16Offset{at});
    const qsizetype lineStart = styled.lineStart(line).value;
    const QStringView withBreak = styled.lineTextWithBreak(line);
    // The break belongs to its line, so one line's end is the next one's start. In "ab\ncd",
    // offset 1 gives "ab\n" from 0 to 3 and offset 4 gives "cd" from 3 to 5.
    if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary) {
        *startOffset = static_cast<int>(lineStart);
        *endOffset = static_cast<int>(lineStart + withBreak.size());
        return withBreak.toString();
    }
    // Any remaining type falls to Grapheme, which keeps a surrogate pair or a combined character
    // whole.
    const QTextBoundaryFinder::BoundaryType kind =
        type == QAccessible::WordBoundary       ? QTextBoundaryFinder::Word
        : type == QAccessible::SentenceBoundary ? QTextBoundaryFinder::Sentence
                                                : QTextBoundaryFinder::Grapheme;
    const QString lineText = withBreak.toString();
    QTextBoundaryFinder finder(kind, lineText);
    const qsizetype local = std::clamp<qsizetype>(at - lineStart, 0, lineText.size());
    finder.setPosition(local);
    // toPreviousBoundary moves the finder, hence the second setPosition before looking forward. In
    // a line "Timeout talking" starting at 28, offset 38 is local 10, so the word runs from 8 to
    // 15 and is reported as 36 to 43.
    qsizetype from = finder.isAtBoundary() ? local : finder.toPreviousBoundary();
    finder.setPosition(local);
    qsizetype to = finder.toNextBoundary();
    // The finder returns -1 when it has no boundary to offer; the line's own ends stand in for it.
    from = std::max<qsizetype>(from, 0);
    to = to < 0 ? lineText.size() : to;
    *startOffset = static_cast<int>(lineStart + from);
    *endOffset = static_cast<int>(lineStart + to);
    return lineText.mid(from, to - from);
}

QString ResultsViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType type,
                                                int* startOffset, int* endOffset) const
{
    int start = 0;
    int end = 0;
    textAtOffset(offset, type, &start, &end);
    // Covers both -1, no text at the offset, and 0, the first unit. Otherwise start - 1 is the
    // last character of the unit before.
    if (start <= 0) {
        *startOffset = *endOffset = -1;
        return {};
    }
    return textAtOffset(start - 1, type, startOffset, endOffset);
}

QString ResultsViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType type,
                                               int* startOffset, int* endOffset) const
{
    int start = 0;
    int end = 0;
    textAtOffset(offset, type, &start, &end);
    // The end is exclusive, so it is the first character of the next unit. At the end of the text
    // this check is essential: textAtOffset accepts that offset and would return the last unit
    // again.
    if (end < 0 || end >= characterCount()) {
        *startOffset = *endOffset = -1;
        return {};
    }
    return textAtOffset(end, type, startOffset, endOffset);
}

int ResultsViewAccessible::characterCount() const
{
    return static_cast<int>(std::min<qsizetype>(view()->styledText().text().size(), INT_MAX));
}

QRect ResultsViewAccessible::characterRect(int offset) const
{
    ResultsView* const shown = view();
    const QPointF point = shown->pointAt(Utf16Offset{offset});
    // The width is the distance to the next offset. Where that lies on the following line the
    // distance can be negative, so the width is held to at least 1. Half the height is taken off
    // because the point's y is treated as the middle of the line.
    const QPointF next = shown->pointAt(Utf16Offset{offset + 1});
    const int height = shown->lineHeight();
    const QRect local(QPoint(static_cast<int>(point.x()), static_cast<int>(point.y()) - height / 2),
                      QSize(std::max(1, static_cast<int>(next.x() - point.x())), height));
    return QRect(shown->viewport()->mapToGlobal(local.topLeft()), local.size());
}

int ResultsViewAccessible::offsetAtPoint(const QPoint& point) const
{
    ResultsView* const shown = view();
    return static_cast<int>(shown->offsetAt(shown->viewport()->mapFromGlobal(point)).value);
}

void ResultsViewAccessible::scrollToSubstring(int startIndex, int /*endIndex*/)
{
    // Only the start counts: its line is scrolled to, however far the substring reaches.
    view()->scrollToLine(view()->styledText().lineAt(Utf16Offset{startIndex}));
}

// Reports no attributes, not even the text's colours, and an empty range at the offset.
QString ResultsViewAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = offset;
    return {};
}

} // namespace lumora
