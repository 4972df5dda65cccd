/*
 * Drives a find bar and a results view in a real window through key presses and direct calls, then
 * checks the selection, the marks and the status text. Each test builds its own ShownBar, opens
 * the bar so that the search field has the focus, and types into whatever widget is focused. The
 * match and the marks are checked at once after a key, while a total that may still be being
 * counted on another thread is waited for with QTRY_COMPARE. Matches are identified by zero-based
 * line numbers, but the status text counts from one.
 */
#include "results_view/find_bar.h"
#include "results_view/results_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QLocale>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

using namespace lumora;
using namespace Qt::StringLiterals;

namespace {

StyledText plain(const QString& text)
{
    StyledText styled;
    styled.append(text, TextColor::Standard);
    return styled;
}

// "line N" lines, with "needle" on the lines given.
QString numberedLines(int count, const QList<int>& needleLines)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += u"line %1%2\n"_s.arg(i).arg(needleLines.contains(i) ? u" Needle"_s : QString());
    return text;
}

// The window must stay the first member: the view and the bar take its address in their
// initialisers, and members are initialised in declaration order. As the window's children, both
// are deleted by it, so the raw pointers need no delete.
struct ShownBar {
    QWidget window;
    ResultsView* view = new ResultsView(&window);
    FindBar* bar = new FindBar(view, &window);

    explicit ShownBar(const QString& text)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(view, 1);
        layout->addWidget(bar);
        view->setStyledText(plain(text));
        window.resize(640, 360);
        window.show();
        // Keys go to QApplication::focusWidget(), which is null while no window of the application
        // is active. The view takes the focus first, so that there is a widget for the bar to hand
        // it back to on Esc.
        QApplication::setActiveWindow(&window);
        view->setFocus();
    }

    static void type(const QString& keys) { QTest::keyClicks(QApplication::focusWidget(), keys); }
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    // The found match is the view's selection, so the line where the selection starts tells which
    // match is current.
    qsizetype currentLine() const { return view->styledText().lineAt(view->selectionStart()).value; }
};

} // namespace

// The find bar, driven by keys sent to the focused widget: it finds without hiding,
// steps and wraps, counts in the background, marks the matches on screen and closes on Esc.
class TestFindBar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Set before any widget exists, so the "1,204" expected below doesn't depend on the machine's
    // own locale.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void typingFindsAndCounts();
    void enterStepsAndShiftEnterGoesBack();
    void wrapsAndSaysSo();
    void scrollsTheMatchIntoView();
    void marksEveryMatchOnScreen();
    void countsThousandsWithTheLocale();
    void patternsAndTheirErrors();
    void escapeClosesAndGivesFocusBack();
    void nextOnAClosedBarReopensItAndSteps();
    void newTextIsCountedAgain();
    void arrivalsAddToTheCountAndKeepTheMatch();
    void notFound();
};

void TestFindBar::typingFindsAndCounts()
{
    ShownBar shown(numberedLines(10, {2, 5, 7}));
    shown.bar->open();
    QCOMPARE(QApplication::focusWidget(), shown.bar->field());
    ShownBar::type(u"needle"_s);
    QCOMPARE(shown.view->selectedText(), u"Needle"_s);
    QCOMPARE(shown.currentLine(), 2);
    QTRY_COMPARE(shown.bar->statusText(), u"1 of 3"_s);
    // Nothing is hidden: the view still holds every line.
    QCOMPARE(shown.view->lineCount(), 10);
}

void TestFindBar::enterStepsAndShiftEnterGoesBack()
{
    ShownBar shown(numberedLines(10, {2, 5, 7}));
    shown.bar->open();
    ShownBar::type(u"needle"_s);
    ShownBar::press(Qt::Key_Return);
    QCOMPARE(shown.currentLine(), 5);
    QTRY_COMPARE(shown.bar->statusText(), u"2 of 3"_s);
    ShownBar::press(Qt::Key_Enter);
    QCOMPARE(shown.currentLine(), 7);
    // A plain compare is enough here: the total was already waited for above, and a step changes
    // only the position.
    QCOMPARE(shown.bar->statusText(), u"3 of 3"_s);
    ShownBar::press(Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(shown.currentLine(), 5);
    shown.bar->findPrevious(); // Shift+F3's action
    QCOMPARE(shown.currentLine(), 2);
    shown.bar->findNext(); // F3's action
    QCOMPARE(shown.currentLine(), 5);
}

void TestFindBar::wrapsAndSaysSo()
{
    ShownBar shown(numberedLines(10, {2, 5}));
    shown.bar->open();
    ShownBar::type(u"needle"_s);
    QTRY_COMPARE(shown.bar->statusText(), u"1 of 2"_s);
    ShownBar::press(Qt::Key_Return);
    ShownBar::press(Qt::Key_Return);
    QCOMPARE(shown.currentLine(), 2);
    QCOMPARE(shown.bar->statusText(), u"1 of 2 · wrapped to the top"_s);
    ShownBar::press(Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(shown.currentLine(), 5);
    QCOMPARE(shown.bar->statusText(), u"2 of 2 · wrapped to the bottom"_s);
    ShownBar::press(Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(shown.bar->statusText(), u"1 of 2"_s);
}

void TestFindBar::scrollsTheMatchIntoView()
{
    ShownBar shown(numberedLines(2000, {1500}));
    shown.bar->open();
    ShownBar::type(u"needle"_s);
    const qsizetype first = shown.view->firstVisibleLine().value;
    QVERIFY2(first <= 1500 && 1500 < first + shown.view->visibleLineCount(),
             qPrintable(QString::number(first)));
}

void TestFindBar::marksEveryMatchOnScreen()
{
    ShownBar shown(u"a needle, another NEEDLE\nnone\nneedle\n"_s);
    shown.bar->open();
    ShownBar::type(u"needle"_s);
    const std::vector<FindMatch> marks = shown.view->findHighlightsOnScreen();
    QCOMPARE(marks.size(), std::size_t(3));
    // Offsets count from the start of the text, not of the line: the first line takes 0 to 24 with
    // its newline, "none" and its newline 25 to 29, so the last needle starts at 30.
    QCOMPARE(marks[0], (FindMatch{Utf16Offset{2}, 6}));
    QCOMPARE(marks[1], (FindMatch{Utf16Offset{18}, 6}));
    QCOMPARE(marks[2], (FindMatch{Utf16Offset{30}, 6}));
    shown.bar->close();
    QVERIFY(shown.view->findHighlightsOnScreen().empty());
}

void TestFindBar::countsThousandsWithTheLocale()
{
    QList<int> every;
    for (int i = 0; i < 1204; ++i)
        every << i;
    ShownBar shown(numberedLines(1204, every));
    shown.bar->open();
    ShownBar::type(u"needle"_s);
    QTRY_COMPARE(shown.bar->statusText(), u"1 of 1,204"_s);
}

void TestFindBar::patternsAndTheirErrors()
{
    ShownBar shown(u"alpha 12\nbeta 345\nAlpha 6\n"_s);
    shown.bar->open();
    shown.bar->patternSwitch()->setChecked(true);
    ShownBar::type(u"[0-9]{3}"_s);
    // "12" is too short for three digits, so the first line is passed over.
    QCOMPARE(shown.view->selectedText(), u"345"_s);
    QTRY_COMPARE(shown.bar->statusText(), u"1 of 1"_s);
    shown.bar->field()->setText(u"(alpha"_s);
    QVERIFY2(shown.bar->statusText().startsWith(u"Not a valid pattern: "_s),
             qPrintable(shown.bar->statusText()));
    QVERIFY(shown.view->findHighlightsOnScreen().empty());
    // Patterns are case-sensitive; plain text is not. The search goes on from the
    // selection ("345"), so it comes round to the first line.
    shown.bar->field()->setText(u"alpha"_s);
    QTRY_COMPARE(shown.bar->statusText(), u"1 of 1 · wrapped to the top"_s);
    shown.bar->patternSwitch()->setChecked(false);
    QTRY_COMPARE(shown.bar->statusText(), u"1 of 2"_s);
    QCOMPARE(shown.view->selectedText(), u"alpha"_s);
}

void TestFindBar::escapeClosesAndGivesFocusBack()
{
    ShownBar shown(numberedLines(10, {3}));
    shown.bar->open();
    ShownBar::type(u"needle"_s);
    ShownBar::press(Qt::Key_Escape);
    QVERIFY(shown.bar->isHidden());
    QCOMPARE(QApplication::focusWidget(), shown.view);
    // The found match stays selected, as editors leave it.
    QCOMPARE(shown.view->selectedText(), u"Needle"_s);
}

void TestFindBar::nextOnAClosedBarReopensItAndSteps()
{
    ShownBar shown(numberedLines(10, {3, 6}));
    shown.bar->findNext(); // nothing to look for yet: the bar opens for typing
    QVERIFY(!shown.bar->isHidden());
    QCOMPARE(QApplication::focusWidget(), shown.bar->field());
    ShownBar::type(u"needle"_s);
    ShownBar::press(Qt::Key_Escape);
    QCOMPARE(shown.currentLine(), 3);
    shown.bar->findNext();
    QVERIFY(!shown.bar->isHidden());
    QCOMPARE(shown.currentLine(), 6);
    QTRY_COMPARE(shown.bar->statusText(), u"2 of 2"_s);
    QCOMPARE(shown.view->findHighlightsOnScreen().size(), std::size_t(2));
}

void TestFindBar::newTextIsCountedAgain()
{
    ShownBar shown(numberedLines(10, {3}));
    shown.bar->open();
    ShownBar::type(u"needle"_s);
    QTRY_COMPARE(shown.bar->statusText(), u"1 of 1"_s);
    shown.view->setStyledText(plain(numberedLines(10, {1, 4})));
    ShownBar::press(Qt::Key_Return);
    QCOMPARE(shown.currentLine(), 1);
    QTRY_COMPARE(shown.bar->statusText(), u"1 of 2"_s);
}

void TestFindBar::arrivalsAddToTheCountAndKeepTheMatch()
{
    ShownBar shown(numberedLines(10, {3, 5}));
    shown.bar->open();
    ShownBar::type(u"needle"_s);
    QTRY_COMPARE(shown.bar->statusText(), u"1 of 2"_s);
    // Lines arrive at the end (Follow): the current match stays and the count grows by
    // the new lines' matches, as a count of the whole text would say.
    shown.view->appendStyledText(plain(u"line 10 Needle\nline 11 needle needle\n"_s));
    QTRY_COMPARE(shown.bar->statusText(), u"1 of 5"_s);
    QCOMPARE(shown.currentLine(), 3);
    // A line still open at the end grows into a match only with the next arrival, and an
    // arrival while the count of the one before waits for a thread is counted with it.
    QThreadPool* const pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    // With one thread, held by the task below until the semaphore is released, a count queued on
    // this pool can't start before both arrivals are in.
    pool->setMaxThreadCount(1);
    QSemaphore release;
    pool->start([&release] { release.acquire(); });
    shown.view->appendStyledText(plain(u"line 12 Needle\nline 13 nee"_s));
    shown.view->appendStyledText(plain(u"dle\nline 14\n"_s));
    release.release();
    QTRY_COMPARE(shown.bar->statusText(), u"1 of 7"_s);
    pool->setMaxThreadCount(threads);
    FindQuery query;
    query.text = u"needle"_s;
    const std::atomic<bool> stop{false};
    // A count of the whole text from scratch must agree with the total the bar built up from the
    // arrivals.
    QCOMPARE(countMatches(shown.view->styledText(), TextFinder::prepare(query), stop).starts.size(),
             std::size_t(7));
    ShownBar::press(Qt::Key_Return);
    ShownBar::press(Qt::Key_Return);
    QCOMPARE(shown.currentLine(), 10);
    QTRY_COMPARE(shown.bar->statusText(), u"3 of 7"_s);
    shown.view->appendStyledText(plain(u"line 15 Needle\n"_s));
    // The arrival comes after the current match, so only the total grows.
    QTRY_COMPARE(shown.bar->statusText(), u"3 of 8"_s);
    ShownBar::press(Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(shown.currentLine(), 5);
    QTRY_COMPARE(shown.bar->statusText(), u"2 of 8"_s);
}

void TestFindBar::notFound()
{
    ShownBar shown(numberedLines(10, {3}));
    shown.bar->open();
    ShownBar::type(u"absent"_s);
    QCOMPARE(shown.bar->statusText(), u"Not found"_s);
    QVERIFY(!shown.view->hasSelection());
}

QTEST_MAIN(TestFindBar)
#include "test_find_bar.moc"
