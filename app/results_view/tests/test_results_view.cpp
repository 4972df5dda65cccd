/*
 * Drives a ResultsView through Qt Test and checks what a user would notice: line counts, selected
 * text, pasteboard contents, scroll position and painted pixels. Most interactive tests build a
 * ShownView, load text with setStyledText, send mouse or key events, then read the result back
 * from the view. Positions are UTF-16 offsets throughout; pointAt turns an offset into a viewport
 * point, which is how mouse tests aim at a character without assuming glyph widths. The paint
 * tests grab the viewport into an image and compare pixels within a tolerance. The platform
 * pasteboard outlives each view, so several tests clear or preset it before copying.
 */
#include "results_view/results_view.h"

#include "platform/pasteboard.h"
#include "platform/text_style.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

using namespace lumora;
using namespace Qt::StringLiterals;

// Lets TextColor travel inside a QVariant, which the "colour" column and QFETCH in the palette
// test rely on.
Q_DECLARE_METATYPE(lumora::TextColor)

namespace {

// The whole text becomes a single Standard run, for tests where colour plays no part.
StyledText plain(const QString& text)
{
    StyledText styled;
    styled.append(text, TextColor::Standard);
    return styled;
}

// A view on screen at a fixed size, its window active so that it can take focus.
struct ShownView {
    QWidget window;
    // The parent window owns the view and deletes it, so the raw pointer is valid exactly as long
    // as this struct's window and must not be deleted by a test.
    ResultsView* view = new ResultsView(&window);

    explicit ShownView(QSize size = QSize(480, 320))
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        window.resize(size);
        window.show();
        // The window has to be active before setFocus, because a widget only holds keyboard focus
        // inside an active window; the key-driven tests depend on this order.
        QApplication::setActiveWindow(&window);
        view->setFocus();
    }
};

// The x of a fraction of the way across a cluster, between the caret positions at its
// two ends (so it also works for right-to-left text).
QPoint insideCluster(ResultsView& view, qsizetype start, qsizetype end, qreal fraction)
{
    // Interpolates from the start caret towards the end caret, whichever side that lies on. With
    // carets at x 100 and 120, a fraction of 0.25 gives 105; for a right-to-left letter with
    // carets at 120 and 100 it gives 115, still a quarter in from the logical start. The y comes
    // from the start alone, so both offsets must be on the same line.
    const QPointF a = view.pointAt(Utf16Offset{start});
    const QPointF b = view.pointAt(Utf16Offset{end});
    return QPoint(static_cast<int>(std::lround(a.x() + fraction * (b.x() - a.x()))), static_cast<int>(a.y()));
}

// Sums the UTF-16 lengths of the clusters before the index, not their number. For "a", a thumb
// with a skin tone, "b", index 3 gives 1 + 4 + 1 = 6. An index equal to the list size gives the
// full length, which callers use for the end of the last cluster.
qsizetype clusterStart(const QStringList& clusters, qsizetype index)
{
    qsizetype offset = 0;
    for (qsizetype i = 0; i < index; ++i)
        offset += clusters.at(i).size();
    return offset;
}

// Compares each channel on its own, so the tolerance is per channel and not a total distance.
// Alpha is ignored.
bool near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// True when a pixel of the image inside `rect` is near `colour`.
bool holdsColour(const QImage& image, const QRect& rect, const QColor& colour)
{
    // Clipping keeps pixelColor within the image. A rectangle wholly outside leaves an empty area,
    // the loops do not run and the answer is false.
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (near(image.pixelColor(x, y), colour, 8))
                return true;
        }
    }
    return false;
}

// Sets Base, Window and Text explicitly so the colour tests don't depend on the desktop's own
// theme. Base is the one compared directly with a background pixel.
QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    palette.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2B));
    palette.setColor(QPalette::Text, QColor(0xE8, 0xE8, 0xE8));
    return palette;
}

QPalette lightPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Window, QColor(0xEE, 0xEE, 0xEE));
    palette.setColor(QPalette::Text, Qt::black);
    return palette;
}

} // namespace

// The results view on screen: lines, selection, copy, scrolling and colours.
class TestResultsView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs the private slots in declaration order and pairs each test with the slot of the
    // same name ending in _data, calling it once per row. Each test builds its own view, so none
    // needs an earlier one to have run.
    void screenReaderReadsThroughTheTextInterface();
    void lineCountIsParagraphs_data();
    void lineCountIsParagraphs();
    void setStyledTextResets();
    void restyleFontKeepsTextAndColours();
    void appendKeepsPositionAndSelection();

    void mouseSelectsWholeCharacters_data();
    void mouseSelectsWholeCharacters();
    void doubleClickSelectsWord_data();
    void doubleClickSelectsWord();
    void keyboardSelection_data();
    void keyboardSelection();
    void viewKeysWinOverWindowShortcuts();
    void selectAllAndCopyBigModel();

    void scrollsToTheLastOfAMillionLines();
    void coloursMapToThePalette_data();
    void coloursMapToThePalette();
    void controlsAreDrawnVisiblyInOrder();
    void longLineIsCutForDisplayOnly();
    void hostileTextNeverBreaksTheView_data();
    void hostileTextNeverBreaksTheView();
    void clickTakesFocusFromAnotherControl();
    void accessibleAndSized();
};

// The expected rule is that a break ends a line and does not open the next one; text after the
// last break counts as one more line.
void TestResultsView::lineCountIsParagraphs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("lines");
    QTest::newRow("empty") << QString() << qsizetype(0);
    QTest::newRow("no break") << u"a"_s << qsizetype(1);
    QTest::newRow("final LF opens no line") << u"a\n"_s << qsizetype(1);
    QTest::newRow("LF") << u"a\nb"_s << qsizetype(2);
    QTest::newRow("CR") << u"a\rb\r"_s << qsizetype(2);
    QTest::newRow("CRLF is one break") << u"a\r\nb\r\n"_s << qsizetype(2);
    QTest::newRow("paragraph separator") << u"a\u2029b"_s << qsizetype(2);
    // U+2028 separates lines inside a paragraph, so unlike U+2029 it must not raise the count.
    QTest::newRow("line separator is no paragraph break") << u"a\u2028b"_s << qsizetype(1);
    QTest::newRow("empty lines") << u"\n\n"_s << qsizetype(2);
    // Splits into "a" ended by CRLF, an empty line ended by CR, "b" ended by U+2029, an empty line
    // ended by LF, and the unterminated "c": five lines.
    QTest::newRow("mixed") << u"a\r\n\rb\u2029\nc"_s << qsizetype(5);
}

void TestResultsView::lineCountIsParagraphs()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, lines);
    ResultsView view;
    view.setStyledText(plain(text));
    QCOMPARE(view.lineCount(), lines);
    // The scroll bar counts lines, and its maximum is the first line shown when the last one sits
    // at the bottom. Text shorter than the view gives a negative difference, which must clamp to
    // 0.
    QCOMPARE(view.verticalScrollBar()->maximum(), std::max<int>(0, int(lines - view.visibleLineCount())));
}

// First puts the view into a state that differs from the defaults, scrolled and with a selection,
// so that each value checked after the second setStyledText shows a real reset.
void TestResultsView::setStyledTextResets()
{
    ShownView shown;
    ResultsView& view = *shown.view;
    QString many;
    for (int i = 0; i < 500; ++i)
        many += u"line %1\n"_s.arg(i);
    view.setStyledText(plain(many));
    view.setSelection(Utf16Offset{3}, Utf16Offset{40});
    view.scrollToLine(LineIndex{200});
    QCOMPARE(view.firstVisibleLine(), LineIndex{200});
    QVERIFY(view.hasSelection());

    // Created after setSelection so that it records only what the replacement of the text emits:
    // exactly one signal, carrying false.
    QSignalSpy copyAvailable(&view, &ResultsView::copyAvailable);
    StyledText next;
    next.append(u"fresh\n"_s, TextColor::Red);
    next.setFontSize(15.0);
    view.setStyledText(next);
    QCOMPARE(view.styledText().text(), u"fresh\n"_s);
    QCOMPARE(view.styledText().fontSize(), 15.0);
    QCOMPARE(view.styledText().colorAt(Utf16Offset{0}), TextColor::Red);
    QCOMPARE(view.firstVisibleLine(), LineIndex{0});
    QVERIFY(!view.hasSelection());
    QCOMPARE(view.cursorPosition(), Utf16Offset{0});
    QCOMPARE(copyAvailable.size(), 1);
    QCOMPARE(copyAvailable.at(0).at(0).toBool(), false);
    QCOMPARE(view.lineCount(), qsizetype(1));
}

void TestResultsView::appendKeepsPositionAndSelection()
{
    ShownView shown;
    ResultsView& view = *shown.view;
    QString many;
    for (int i = 0; i < 300; ++i)
        many += u"line %1\n"_s.arg(i);
    // The last line is left without a break, giving 301 lines, so that the append has to continue
    // an existing line before it can add one.
    view.setStyledText(plain(many + u"no break yet"_s));
    view.scrollToLine(LineIndex{100});
    view.setSelection(Utf16Offset{3}, Utf16Offset{40});
    const int rangeBefore = view.verticalScrollBar()->maximum();

    view.appendText(u", and now one\nand a last line\n"_s, TextColor::Green);
    QCOMPARE(view.styledText().text(), many + u"no break yet, and now one\nand a last line\n"_s);
    QCOMPARE(view.lineCount(), qsizetype(302));
    QCOMPARE(view.verticalScrollBar()->maximum(), rangeBefore + 1);
    QCOMPARE(view.firstVisibleLine(), LineIndex{100});
    QCOMPARE(view.selectionStart(), Utf16Offset{3});
    QCOMPARE(view.selectionEnd(), Utf16Offset{40});
    // "no break yet" is 12 units long, so offset 12 past the earlier lines is the appended comma
    // and 13 the space after it. Both belong to the new green run even though they share a line
    // with Standard text.
    QCOMPARE(view.styledText().colorAt(Utf16Offset{many.size() + 13}), TextColor::Green);
    // Appending nothing must not create a line.
    view.appendText(QString(), TextColor::Red);
    QCOMPARE(view.lineCount(), qsizetype(302));
}

void TestResultsView::restyleFontKeepsTextAndColours()
{
    ShownView shown;
    ResultsView& view = *shown.view;
    StyledText text;
    text.append(u"18:22:06.123456 "_s, TextColor::Red);
    text.append(u"Default "_s, TextColor::Green);
    text.append(u"hello \n"_s, TextColor::Standard);
    view.setStyledText(text);
    view.setSelection(Utf16Offset{2}, Utf16Offset{9});
    const int smallHeight = view.lineHeight();

    view.restyleFont(24.0);
    QCOMPARE(view.styledText().fontSize(), 24.0);
    QCOMPARE(view.styledText().text(), text.text());
    // Checks the number of runs before the loop indexes both lists side by side.
    QCOMPARE(view.styledText().colorRuns().size(), text.colorRuns().size());
    for (std::size_t i = 0; i < text.colorRuns().size(); ++i) {
        QCOMPARE(view.styledText().colorRuns()[i].start, text.colorRuns()[i].start);
        QCOMPARE(view.styledText().colorRuns()[i].color, text.colorRuns()[i].color);
    }
    // The line height has to follow the font, since scrolling and hit testing by row depend on it.
    QVERIFY(view.lineHeight() > smallHeight);
    QCOMPARE(view.selectedText(), text.text().mid(2, 7));

    // Zero, negative, NaN and infinite sizes are ignored, leaving the last good size of 24 in
    // place.
    for (const double bad :
         {0.0, -4.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        view.restyleFont(bad);
        QCOMPARE(view.styledText().fontSize(), 24.0);
    }
}

void TestResultsView::mouseSelectsWholeCharacters_data()
{
    QTest::addColumn<QStringList>("clusters");
    QTest::addColumn<int>("from");  // the press lands a quarter into this cluster
    QTest::addColumn<int>("to");    // the release three quarters into this one
    QTest::addColumn<bool>("drag"); // drag, or click then shift-click

    // Cluster lengths differ widely here: the thumb with its skin tone takes 4 units, and the
    // family takes 8, being three surrogate pairs joined by two zero-width joiners. A selection
    // that stepped by code unit or code point would split them.
    const QStringList emoji{u"a"_s, u"👍🏽"_s, u"b"_s, u"👨‍👩‍👧"_s, u"c"_s};
    const QStringList combining{u"x"_s, u"e\u0301"_s, u"n\u0303\u0323"_s, u"y"_s};
    const QStringList cjk{u"日"_s, u"本"_s, u"語"_s, u"z"_s};
    const QStringList control{u"a"_s, u"\u0001"_s, u"\u007F"_s, u"b"_s};
    const QStringList bidi{u"a"_s, u"\u202E"_s, u"b"_s, u"c"_s};
    const QStringList hebrew{u"x"_s, u"ש"_s, u"ל"_s, u"ו"_s, u"ם"_s, u"y"_s};
    const QStringList tabs{u"a"_s, u"\t"_s, u"b"_s, u"\t"_s, u"c"_s};

    QTest::newRow("emoji, shift-click") << emoji << 1 << 3 << false;
    QTest::newRow("emoji, drag") << emoji << 1 << 3 << true;
    QTest::newRow("combining marks") << combining << 1 << 2 << true;
    // Press and release fall in the same three-unit cluster, so the two halves of one character
    // must resolve to its two edges: offsets 3 to 6 within the line.
    QTest::newRow("combining marks before a long tail")
        << (combining + QStringList{u"abcdefghijklmnopqrstuvwxyz0123456789"_s}) << 2 << 2 << false;
    QTest::newRow("CJK") << cjk << 0 << 1 << false;
    QTest::newRow("control characters copy as they are") << control << 1 << 2 << true;
    QTest::newRow("bidi override copies as it is") << bidi << 1 << 2 << false;
    // Here the caret at a letter's logical start is to the right of the caret at its end, so the
    // press is on the right and the release on the left, while the copied text stays in logical
    // order.
    QTest::newRow("right-to-left letters") << hebrew << 2 << 3 << true;
    QTest::newRow("tabs") << tabs << 1 << 3 << false;
}

void TestResultsView::mouseSelectsWholeCharacters()
{
    QFETCH(QStringList, clusters);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, drag);

    ShownView shown;
    ResultsView& view = *shown.view;
    const QString line = clusters.join(QString());
    view.setStyledText(plain(u"first line\n"_s + line + u"\nlast\n"_s));
    // A line of 11 units comes before the tested one, so a hit test that ignored the row or the
    // line's start offset would give wrong results.
    const qsizetype base = QStringLiteral("first line\n").size();
    const qsizetype fromStart = base + clusterStart(clusters, from);
    const qsizetype toEnd = base + clusterStart(clusters, to + 1);
    // A point a quarter into a cluster is nearer its start and one three quarters in is nearer its
    // end, so the selection must take in both end clusters whole. For the emoji rows this runs
    // from 11 + 1 = 12 to 11 + 14 = 25.
    const QPoint press = insideCluster(view, fromStart, fromStart + clusters.at(from).size(), 0.25);
    const QPoint release = insideCluster(view, toEnd - clusters.at(to).size(), toEnd, 0.75);

    if (drag) {
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, press);
        QTest::mouseMove(view.viewport(), release);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, release);
    } else {
        // The plain click places the anchor and the shift-click extends from it, which must give
        // the same range as a drag.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, press);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, release);
    }

    QStringList expected;
    for (int i = from; i <= to; ++i)
        expected.append(clusters.at(i));
    QCOMPARE(view.selectionStart().value, fromStart);
    QCOMPARE(view.selectionEnd().value, toEnd);
    QCOMPARE(view.selectedText(), expected.join(QString()));
    // Without clearing, text left by an earlier row could make a copy that did nothing look right.
    platform::clearPasteboard();
    view.copy();
    QCOMPARE(platform::pasteboardText(), std::optional<QString>(expected.join(QString())));
}

void TestResultsView::doubleClickSelectsWord_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<qsizetype>("at");
    QTest::addColumn<QString>("word");
    QTest::newRow("middle word") << u"alpha beta gamma"_s << qsizetype(7) << u"beta"_s;
    QTest::newRow("first word") << u"alpha beta"_s << qsizetype(1) << u"alpha"_s;
    QTest::newRow("combining marks inside")
        << u"x caf\u0065\u0301s y"_s << qsizetype(3) << u"caf\u0065\u0301s"_s;
    // "com.apple.x" is 11 units and the space is at 11, so offset 13 is the "e" of "hello". The
    // row checks that the selection does not spread back over the space.
    QTest::newRow("dotted name") << u"com.apple.x hello"_s << qsizetype(13) << u"hello"_s;
}

void TestResultsView::doubleClickSelectsWord()
{
    QFETCH(QString, line);
    QFETCH(qsizetype, at);
    QFETCH(QString, word);
    ShownView shown;
    ResultsView& view = *shown.view;
    view.setStyledText(plain(line + u'\n'));
    // Aims at the middle of the single unit at this offset, so a row must not point at a surrogate
    // or at a letter followed by a combining mark.
    const QPoint point = insideCluster(view, at, at + 1, 0.5);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, point);
    QCOMPARE(view.selectedText(), word);
}

// The cursor column is the moving end of the selection, not its upper bound: the shift-left and
// shift-up rows end with the cursor at the lower offset.
void TestResultsView::keyboardSelection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<qsizetype>("cursor");

    QTest::newRow("shift-right over emoji")
        << u"a👍🏽b\n"_s << qsizetype(1) << QKeySequence(u"Shift+Right"_s) << u"👍🏽"_s
        << qsizetype(5);
    QTest::newRow("shift-right over combining marks")
        << u"e\u0301\u0302x"_s << qsizetype(0) << QKeySequence(u"Shift+Right"_s) << u"e\u0301\u0302"_s
        << qsizetype(3);
    QTest::newRow("shift-left over CJK")
        << u"日本"_s << qsizetype(2) << QKeySequence(u"Shift+Left, Shift+Left"_s) << u"日本"_s
        << qsizetype(0);
    QTest::newRow("shift-right over a control character")
        << u"a\u0007b"_s << qsizetype(1) << QKeySequence(u"Shift+Right"_s) << u"\u0007"_s << qsizetype(2);
    QTest::newRow("shift-right takes LF")
        << u"ab\ncd"_s << qsizetype(2) << QKeySequence(u"Shift+Right"_s) << u"\n"_s << qsizetype(3);
    QTest::newRow("shift-right takes CRLF whole")
        << u"ab\r\ncd"_s << qsizetype(2) << QKeySequence(u"Shift+Right"_s) << u"\r\n"_s << qsizetype(4);
    QTest::newRow("shift-left takes CRLF whole")
        << u"ab\r\ncd"_s << qsizetype(4) << QKeySequence(u"Shift+Left"_s) << u"\r\n"_s << qsizetype(2);
    // Offset 1 is column 1 of the first line; the second line starts at 4, so the cursor lands on
    // 4 + 1 = 5 and the selection crosses the break.
    QTest::newRow("shift-down keeps the column")
        << u"abc\ndef\n"_s << qsizetype(1) << QKeySequence(u"Shift+Down"_s) << u"bc\nd"_s << qsizetype(5);
    QTest::newRow("shift-up") << u"abc\ndef\n"_s << qsizetype(6) << QKeySequence(u"Shift+Up"_s) << u"c\nde"_s
                              << qsizetype(2);
    // End stops before the line break, at 7, so the LF is not selected.
    QTest::newRow("shift-end") << u"abc def\nx"_s << qsizetype(4) << QKeySequence(u"Shift+End"_s) << u"def"_s
                               << qsizetype(7);
    QTest::newRow("shift-home") << u"x\nabc def"_s << qsizetype(6) << QKeySequence(u"Shift+Home"_s)
                                << u"abc "_s << qsizetype(2);
    // The end of the document is offset 4, after the final break, although no line is counted
    // there.
    QTest::newRow("ctrl-shift-end takes the final break")
        << u"a\nb\n"_s << qsizetype(0) << QKeySequence(u"Ctrl+Shift+End"_s) << u"a\nb\n"_s << qsizetype(4);
    QTest::newRow("ctrl-shift-home") << u"a\nb\n"_s << qsizetype(3) << QKeySequence(u"Ctrl+Shift+Home"_s)
                                     << u"a\nb"_s << qsizetype(0);
    // Two steps select offsets 1 to 3. The plain Right then drops the selection and leaves the
    // cursor at its right edge, 3, instead of moving on to 4.
    QTest::newRow("right collapses a selection")
        << u"abcdef"_s << qsizetype(1) << QKeySequence(u"Shift+Right, Shift+Right, Right"_s) << QString()
        << qsizetype(3);
    QTest::newRow("select all") << u"one\ntwo\n"_s << qsizetype(2) << QKeySequence(QKeySequence::SelectAll)
                                << u"one\ntwo\n"_s << qsizetype(8);
    // The text is shorter than a page, so the move runs to the end of the document, past the final
    // break, instead of stopping on the last line.
    QTest::newRow("shift-page-down") << u"a\nb\nc\n"_s << qsizetype(0) << QKeySequence(u"Shift+PgDown"_s)
                                     << u"a\nb\nc\n"_s << qsizetype(6);
}

void TestResultsView::keyboardSelection()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, start);
    QFETCH(QKeySequence, keys);
    QFETCH(QString, selected);
    QFETCH(qsizetype, cursor);

    ShownView shown;
    ResultsView& view = *shown.view;
    QVERIFY(view.hasFocus());
    view.setStyledText(plain(text));
    // An empty selection places both anchor and cursor, so the shifted keys extend from the start
    // offset.
    view.setSelection(Utf16Offset{start}, Utf16Offset{start});
    QTest::keySequence(&view, keys);
    QCOMPARE(view.selectedText(), selected);
    QCOMPARE(view.cursorPosition(), Utf16Offset{cursor});

    // A known text goes in first because copying with nothing selected must leave the pasteboard
    // as it was; the collapsing row expects "before" to survive.
    platform::setPasteboardText(u"before"_s);
    QTest::keySequence(&view, QKeySequence(QKeySequence::Copy));
    QCOMPARE(platform::pasteboardText(), std::optional<QString>(selected.isEmpty() ? u"before"_s : selected));
}

void TestResultsView::viewKeysWinOverWindowShortcuts()
{
    ShownView shown;
    ResultsView& view = *shown.view;
    int windowCopies = 0;
    auto* windowCopy = new QAction(&shown.window);
    windowCopy->setShortcut(QKeySequence::Copy);
    // A window shortcut is live whenever its window is active, so it competes with the focused
    // view for the same Copy key. The view must take the key, and the counter must stay at zero.
    windowCopy->setShortcutContext(Qt::WindowShortcut);
    shown.window.addAction(windowCopy);
    connect(windowCopy, &QAction::triggered, &shown.window, [&windowCopies] { ++windowCopies; });

    view.setStyledText(plain(u"copy me\n"_s));
    view.setSelection(Utf16Offset{0}, Utf16Offset{4});
    platform::clearPasteboard();
    QVERIFY(view.hasFocus());
    QTest::keySequence(&view, QKeySequence(QKeySequence::Copy));
    QCOMPARE(platform::pasteboardText(), std::optional<QString>(u"copy"_s));
    QCOMPARE(windowCopies, 0);
}

void TestResultsView::selectAllAndCopyBigModel()
{
    StyledText big;
    const TextColor colours[] = {TextColor::Red, TextColor::Green, TextColor::Blue, TextColor::Standard};
    // Alternating colours produce a very large number of runs, while the control character and the
    // emoji in each message must survive the copy unchanged.
    for (int i = 0; i < 100000; ++i) {
        big.append(u"2021-04-07 18:22:06.%1 "_s.arg(i, 6, 10, QLatin1Char('0')), colours[i % 4]);
        big.append(u"message \u0001 number %1 👍🏽\n"_s.arg(i), TextColor::Standard);
    }
    // Taken before the move below, after which the contents of big can't be relied on.
    const QString expected = big.text();
    ShownView shown;
    ResultsView& view = *shown.view;
    view.setStyledText(std::move(big));
    QCOMPARE(view.lineCount(), qsizetype(100000));
    QTest::keySequence(&view, QKeySequence(QKeySequence::SelectAll));
    QTest::keySequence(&view, QKeySequence(QKeySequence::Copy));
    QCOMPARE(platform::pasteboardText(), std::optional<QString>(expected));
}

void TestResultsView::scrollsToTheLastOfAMillionLines()
{
    constexpr qsizetype kLines = 1000000;
    StyledText text;
    text.reserve(kLines * 12, 2);
    // Stops one short of the total so that the red line appended after the loop is number
    // 1,000,000.
    for (qsizetype i = 0; i + 1 < kLines; ++i)
        text.append(u"line\n", TextColor::Standard);
    // Full block glyphs fill their cells with solid colour; thin letters could be blended by
    // smoothing until no pixel is near enough to the red.
    text.append(u"█████ last\n", TextColor::Red);

    ShownView shown;
    ResultsView& view = *shown.view;
    view.setPalette(lightPalette());
    view.setStyledText(std::move(text));
    QCOMPARE(view.lineCount(), kLines);
    const int rows = int(view.visibleLineCount());
    QCOMPARE(view.verticalScrollBar()->maximum(), int(kLines) - rows);

    const QColor red = platform::textColor(TextColor::Red, view.palette());
    const LineIndex last{kLines - 1};
    QImage image = view.viewport()->grab().toImage();
    // Proves the red is absent at the top, so finding it after the scroll means that the last line
    // was really drawn.
    QVERIFY(!holdsColour(image, image.rect(), red));

    view.scrollToLine(last);
    // The last line can't become the top line, since that would leave the view mostly blank; the
    // request is clamped to the scroll maximum.
    QCOMPARE(view.firstVisibleLine(), LineIndex{kLines - rows});
    const QRect row = view.lineRect(last);
    QVERIFY(!row.isEmpty());
    image = view.viewport()->grab().toImage();
    QVERIFY(holdsColour(image, row, red));
    // Searches everything above the last row, so a line painted at a wrong height is caught too.
    QVERIFY(!holdsColour(image, QRect(0, 0, image.width(), row.top()), red));

    // The same end reached from the keyboard.
    view.scrollToLine(LineIndex{0});
    QTest::keySequence(&view, QKeySequence(QKeySequence::MoveToEndOfDocument));
    QCOMPARE(view.firstVisibleLine(), LineIndex{kLines - rows});
}

void TestResultsView::coloursMapToThePalette_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<TextColor>("colour");
    // Crosses two palettes with four colours for eight rows; the palette name goes into the row
    // name so a failure shows which one it was.
    for (const auto& [name, palette] :
         {std::pair{"light", lightPalette()}, std::pair{"dark", darkPalette()}}) {
        QTest::addRow("%s standard", name) << palette << TextColor::Standard;
        QTest::addRow("%s red", name) << palette << TextColor::Red;
        QTest::addRow("%s green", name) << palette << TextColor::Green;
        QTest::addRow("%s blue", name) << palette << TextColor::Blue;
    }
}

void TestResultsView::coloursMapToThePalette()
{
    QFETCH(QPalette, palette);
    QFETCH(TextColor, colour);
    ShownView shown;
    ResultsView& view = *shown.view;
    // Painted first under the other palette: a palette change must reach laid-out lines.
    view.setPalette(palette == lightPalette() ? darkPalette() : lightPalette());
    StyledText text;
    // The neighbouring run never has the colour under test, so a sample taken from the wrong run
    // can't match by accident.
    text.append(u"ab "_s, colour == TextColor::Red ? TextColor::Blue : TextColor::Red);
    text.append(u"████"_s, colour);
    text.append(u" cd\n"_s, TextColor::Standard);
    view.setStyledText(text);
    view.restyleFont(20.0);
    (void)view.viewport()->grab();
    view.setPalette(palette);

    // "ab " takes offsets 0 to 2, so the four blocks lie between the carets at 3 and 7. Sampling
    // 1.5 quarters of the way across hits the centre of the second block.
    const QPointF left = view.pointAt(Utf16Offset{3});
    const QPointF right = view.pointAt(Utf16Offset{7});
    const QImage image = view.viewport()->grab().toImage();
    // The bottom right corner is far from the single short line, so it shows bare background.
    const QColor base = image.pixelColor(image.width() - 2, image.height() - 2);
    QVERIFY(near(base, palette.color(QPalette::Base), 2));
    // The middle of the second block: the seams between blocks are blended.
    const QColor middle = image.pixelColor(int(left.x() + (right.x() - left.x()) * 1.5 / 4), int(left.y()));
    // The expected value comes from the platform's own mapping, so the test checks that the view
    // applies it with the current palette, not which shade it picks.
    const QColor expected = platform::textColor(colour, palette);
    QVERIFY2(near(middle, expected, 6), qPrintable(middle.name() + u" vs "_s + expected.name()));
}

void TestResultsView::controlsAreDrawnVisiblyInOrder()
{
    ShownView shown;
    ResultsView& view = *shown.view;
    // A right-to-left override would draw "bc" as "cb" if it reached the layout.
    view.setStyledText(plain(u"a\u202Ebc\u0001d\n"_s));
    // Compares the caret before and after each of the first five characters. The x must strictly
    // increase: an equal value would mean a control character drawn with no width, a smaller one
    // that the order was reversed.
    for (qsizetype i = 0; i < 5; ++i)
        QVERIFY2(view.pointAt(Utf16Offset{i}).x() < view.pointAt(Utf16Offset{i + 1}).x(),
                 qPrintable(QString::number(i)));
    // Whatever is drawn in place of the controls, the stored text keeps the original characters.
    QCOMPARE(view.styledText().text(), u"a\u202Ebc\u0001d\n"_s);
}

void TestResultsView::longLineIsCutForDisplayOnly()
{
    ShownView shown;
    ResultsView& view = *shown.view;
    // The END marker sits after 300,000 units, so a selection or copy limited to the drawn part
    // would lose it visibly.
    const QString longLine = QString(300000, u'x') + u"END"_s;
    const QString text = u"short\n"_s + longLine + u"\nafter\n"_s;
    view.setStyledText(plain(text));
    (void)view.viewport()->grab();

    const qsizetype start = QStringLiteral("short\n").size();
    view.setSelection(Utf16Offset{start}, Utf16Offset{start});
    // Shift+End must reach the end of the stored line, and the next Shift+Right must then take
    // only the line break.
    QTest::keySequence(&view, QKeySequence(u"Shift+End"_s));
    QCOMPARE(view.selectedText(), longLine);
    QTest::keySequence(&view, QKeySequence(u"Shift+Right"_s));
    QCOMPARE(view.selectedText(), longLine + u'\n');

    // A click far to the right of the drawn part lands at the true end of the line.
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    // The y is taken from the line's start so that the click stays on the long line after the
    // sideways scroll; only its x is at the right edge.
    const QPoint farRight(view.viewport()->width() - 2, int(view.pointAt(Utf16Offset{start}).y()));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, farRight);
    QCOMPARE(view.cursorPosition(), Utf16Offset{start + longLine.size()});
    view.selectAll();
    QCOMPARE(view.selectedText(), text);
}

void TestResultsView::hostileTextNeverBreaksTheView_data()
{
    QTest::addColumn<QString>("text");
    const QChar high(0xD800);
    const QChar low(0xDC00);
    QTest::newRow("lone surrogates") << (u"a"_s + high + u"b\nc"_s + low + u"\n"_s + high);
    // The literal operator receives the length from the compiler, so the embedded NULs stay in the
    // string instead of ending it.
    QTest::newRow("NUL and noncharacters") << QString(u"\0\0\uFFFF\uFFFE\n\0"_s);
    // Five empty lines: CRLF, CR, CRLF, LF and U+2029, with no text to lay out in any of them.
    QTest::newRow("only breaks") << u"\r\n\r\r\n\n\u2029"_s;
    QTest::newRow("stacked combining marks") << (u"e"_s + QString(500, QChar(0x0301)) + u"\n"_s);
    QTest::newRow("bidi controls everywhere") << u"\u202E\u2066\u202Babc\u2069\u061C\u200F\n\u202D"_s;
    // The first emoji's high surrogate is at index 19,999, so a cut after 20,000 units would
    // separate it from its low half.
    QTest::newRow("cut inside a surrogate pair") << (QString(19999, u'a') + u"👍🏽👍🏽\n"_s);
}

void TestResultsView::hostileTextNeverBreaksTheView()
{
    QFETCH(QString, text);
    ShownView shown;
    ResultsView& view = *shown.view;
    StyledText styled;
    // The header puts a second font role into the same text and moves the sample to the second
    // row, where the clicks below are aimed.
    styled.appendInFont(u"Header in the general font\n"_s, FontRole::Default);
    styled.appendInFont(text, FontRole::Monospaced);
    view.setStyledText(styled);
    (void)view.viewport()->grab();
    // A QKeySequence holds at most four key combinations, so the twelve are sent as three groups
    // of four.
    const QString keys = u"Ctrl+End, Shift+Left, Shift+Left, Shift+Up, Home, Right, Right, Ctrl+Shift+Home, "
                         u"Down, Down, Shift+End, Shift+PgDown"_s;
    QTest::keySequence(&view, QKeySequence(keys.section(u", "_s, 0, 3)));
    QTest::keySequence(&view, QKeySequence(keys.section(u", "_s, 4, 7)));
    QTest::keySequence(&view, QKeySequence(keys.section(u", "_s, 8, 11)));
    // Steps across the second row in 7-pixel strides, extending the selection each time, so that
    // many hit positions inside odd clusters are tried.
    for (int x = 0; x < view.viewport()->width(); x += 7)
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          QPoint(x, view.lineHeight() + 2));
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, QPoint(20, view.lineHeight() + 2));
    (void)view.viewport()->grab();
    // Checked separately because mid() quietly clamps a range that runs past the end, so the
    // comparison below alone would not notice it.
    QVERIFY(view.selectionEnd().value <= styled.text().size());
    QCOMPARE(view.selectedText(), styled.text().mid(view.selectionStart().value,
                                                    view.selectionEnd().value - view.selectionStart().value));
    view.selectAll();
    QCOMPARE(view.selectedText(), styled.text());
}

void TestResultsView::clickTakesFocusFromAnotherControl()
{
    // Built by hand because ShownView gives the view focus at once, and here the line edit has to
    // hold it first.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLineEdit(&window);
    auto* view = new ResultsView(&window);
    layout->addWidget(other);
    layout->addWidget(view);
    window.resize(400, 300);
    window.show();
    QApplication::setActiveWindow(&window);
    other->setFocus();
    QVERIFY(other->hasFocus());
    view->setStyledText(plain(u"abc\n"_s));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->pointAt(Utf16Offset{1}).toPoint());
    QVERIFY(view->hasFocus());
    // The click left the caret at offset 1, so the keys now reach the view and select from there.
    QTest::keySequence(view, QKeySequence(u"Shift+End"_s));
    QCOMPARE(view->selectedText(), u"bc"_s);
}

void TestResultsView::accessibleAndSized()
{
    ResultsView view;
    QVERIFY(!view.accessibleName().isEmpty());
    QCOMPARE(view.focusPolicy(), Qt::StrongFocus);
    // The view is never shown here, so the hint has to hold up without a layout: room for at least
    // three lines of the current font.
    const QSize minimum = view.minimumSizeHint();
    QVERIFY(minimum.width() >= 80 && minimum.height() >= 3 * view.lineHeight());
}

// What a screen reader asks through Qt's accessible text interface: the line at the
// caret, a word, the selection, and the caret moved from outside.
void TestResultsView::screenReaderReadsThroughTheTextInterface()
{
    ShownView shown;
    shown.view->setStyledText(plain(u"first line\nsecond entry here\nthird\n"_s));
    // Qt keeps and owns the interface it returns, so the test does not delete it.
    QAccessibleInterface* const accessible = QAccessible::queryAccessibleInterface(shown.view);
    QVERIFY(accessible);
    QAccessibleTextInterface* const text = accessible->textInterface();
    QVERIFY(text);
    QVERIFY(accessible->state().readOnly);
    // The lines are 11, 18 and 6 units long with their breaks, 35 in all, and start at 0, 11 and
    // 29. The offsets used below follow from this.
    QCOMPARE(text->characterCount(), 35);
    QCOMPARE(text->cursorPosition(), 0);

    text->setCursorPosition(14);
    QCOMPARE(shown.view->cursorPosition().value, 14);
    QCOMPARE(text->cursorPosition(), 14);
    int start = 0;
    int end = 0;
    QCOMPARE(text->textAtOffset(14, QAccessible::LineBoundary, &start, &end), u"second entry here\n"_s);
    QCOMPARE(start, 11);
    QCOMPARE(end, 29);
    // "second " covers 11 to 17, so "entry" starts at 18 and offset 19 is its "n". The word comes
    // without the space after it, while a line includes its break.
    QCOMPARE(text->textAtOffset(19, QAccessible::WordBoundary, &start, &end), u"entry"_s);
    QCOMPARE(start, 18);
    QCOMPARE(text->textAtOffset(19, QAccessible::CharBoundary, &start, &end), u"n"_s);
    QCOMPARE(text->textAfterOffset(14, QAccessible::LineBoundary, &start, &end), u"third\n"_s);
    QCOMPARE(text->textBeforeOffset(14, QAccessible::LineBoundary, &start, &end), u"first line\n"_s);
    QCOMPARE(start, 0);
    // Nothing comes before the first line, so the answer is an empty string and not the line
    // itself.
    QCOMPARE(text->textBeforeOffset(3, QAccessible::LineBoundary, &start, &end), QString());

    // The keyboard moves the caret; the interface follows.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    // The caret was at 14, in the second line, so one Down puts it in the third. The interface
    // must read the view's current caret and not the position set through it earlier.
    QCOMPARE(text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start, &end),
             u"third\n"_s);

    QCOMPARE(text->selectionCount(), 0);
    // The first argument is the selection index; the view has at most one, so 0 is used throughout
    // and the count goes from 0 to 1 and back.
    text->setSelection(0, 18, 23);
    QCOMPARE(shown.view->selectedText(), u"entry"_s);
    QCOMPARE(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    QCOMPARE(text->text(start, end), u"entry"_s);
    text->removeSelection(0);
    QCOMPARE(text->selectionCount(), 0);
    // A negative start is clamped to 0, so the range from -5 to 5 reads the first five characters.
    QCOMPARE(text->text(-5, 5), u"first"_s);
}

// Supplies main() with a QApplication, which widgets need. The moc include after it is required
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestResultsView)
#include "test_results_view.moc"
