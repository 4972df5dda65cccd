/*
 * Tests the two-step rendering of the log text by stopping a worker between its first lines and
 * the rest. A Gate has to exist before the rendering starts; the test then waits for the partial
 * view, acts on it, opens the gate and looks at what arrives. Where nothing more may arrive,
 * settle drains the queue first, so that a late result would have had its chance to show. The
 * tests start from the same shown log of 3000 entries and 3300 lines.
 */
#include "shell_fixture.h"

#include <app/list_combo_box.h>
#include <app/progress_spinner.h>

#include <core/renderer.h>
#include <document/document.h>
#include <document/document_saving.h>
#include <platform/pasteboard.h>
#include <results_view/find_bar.h>
#include <results_view/results_view.h>
#include <window/menu_action.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;
using namespace lumora;
using namespace lumora::testing;

namespace {

// Far more than the first lines a rendering hands over early (a few screens).
constexpr int kEntries = 3000;
// Every tenth message holds a line break, so the lines outnumber the entries.
constexpr int kLines = kEntries + kEntries / 10;

// Builds the JSON array by hand. Messages 0, 10, 20 and so on to 2990 hold a break, which gives
// 300 extra lines.
QByteArray entriesWithBreaks()
{
    QByteArray json("[");
    for (int i = 0; i < kEntries; ++i) {
        const QString message =
            i % 10 == 0 ? u"message %1\nits second line"_s.arg(i) : u"message %1"_s.arg(i);
        json += (i == 0 ? "" : ",") + entryJson(u"2021-04-07 18:22:06.123456+0100"_s, u"logEvent"_s, message);
    }
    return json + "]";
}

// Returns what the view holds at this moment, which may be just the first lines.
QString shownText(const ViewController& controller)
{
    return controller.outlets().theResText->styledText().text();
}

// Imitates a style typed by hand: the text is set, no list item is selected, and the box's action
// is then called directly, which starts the rendering.
void typeStyle(ViewController& window, const QString& style)
{
    ListComboBox* box = window.outlets().comboStyle;
    box->setText(style);
    box->selectItem(-1);
    window.setStyleCombo();
}

// Holds the first renderings between their first lines and the rest, until released.
class Gate {
public:
    // The counter says how many renderings are to be stopped. With 1, the first to arrive sees 1
    // and waits, and the next sees 0 and passes, so a newer rendering can finish while the older
    // one is held.
    explicit Gate(ViewController& window, int held = 1) : held_(std::make_shared<std::atomic<int>>(held))
    {
        // The hook holds its own shares of the counter and the semaphore, so a worker that is
        // still inside it does not depend on the Gate object being alive.
        window.renderPausesAfterFirstLines = [held = held_, waits = waits_] {
            // fetch_sub gives the value before the subtraction, and being atomic it lets just one
            // of two workers arriving together take the last hold.
            if (held->fetch_sub(1) > 0)
                waits->acquire();
        };
    }
    // A failed check returns from the test early; opening here keeps the held worker from blocking
    // the wait in cleanup for ever.
    ~Gate() { open(); }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    // Far more permits than there are holds. They stay in the semaphore, so a rendering that
    // arrives after the opening passes too, and opening twice does no harm.
    void open() { waits_->release(1000); }

private:
    std::shared_ptr<std::atomic<int>> held_;
    std::shared_ptr<QSemaphore> waits_ = std::make_shared<QSemaphore>();
};

// Lets every rendering of the window's queue end, then delivers what they posted.
void settle(ViewController& window)
{
    // The gate must be open by now, or this wait does not end. It blocks the main thread, so
    // results posted meanwhile are delivered by the two calls after it.
    window.processingQueue.waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

// A style or filter change renders on the window's queue: first lines at once, the whole
// text in place, superseded renderings never shown, and whatever reads all of the text
// gets all of it.
class RenderingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void firstLinesThenTheWholeTextInPlace_data();
    void firstLinesThenTheWholeTextInPlace();
    void supersededRenderingNeverShows_data();
    void supersededRenderingNeverShows();
    void whatReadsAllTheTextGetsTheWholeText_data();
    void whatReadsAllTheTextGetsTheWholeText();
    void refusedWholeTextBringsBackWhatWasShown();

private:
    std::unique_ptr<ShellFixture> shell_;
    ViewController* window_ = nullptr;
};

void RenderingTest::init()
{
    shell_ = std::make_unique<ShellFixture>();
    window_ = &shell_->openWindow();
    QVERIFY(ShellFixture::activate(*window_));
    // With the limit on, fewer than the 3000 entries might be shown and the counts below would not
    // hold.
    window_->state.shown.limitEntries = false;
    shell_->fakeLog().setOutput(u"default"_s, entriesWithBreaks());
    QVERIFY(ShellFixture::getLogAndWait(*window_));
    // The starting point of the tests: the whole log is shown before a gate is set.
    QCOMPARE(window_->outlets().lineCount->text(), QString::number(kLines));
}

void RenderingTest::cleanup()
{
    if (window_) {
        window_->renderPausesAfterFirstLines = nullptr;
        // Done while the window still exists, since its renderings post their results to it.
        settle(*window_);
    }
    window_ = nullptr;
    shell_.reset();
}

void RenderingTest::firstLinesThenTheWholeTextInPlace_data()
{
    QTest::addColumn<bool>("getLog");
    QTest::newRow("a style change") << false;
    QTest::newRow("Get Log") << true;
}

void RenderingTest::firstLinesThenTheWholeTextInPlace()
{
    QFETCH(bool, getLog);
    // Set before the rendering starts, or the worker could run past the pause.
    Gate gate(*window_);
    ResultsView* view = window_->outlets().theResText;
    if (getLog)
        window_->outlets().getLogButton->click();
    else
        typeStyle(*window_, u"0hr 2g 6b 9b 4r 10"_s);
    // Runs the event loop while it polls, which the first lines need in order to reach the view.
    QTRY_VERIFY(view->isPartial());
    // The first lines are shown with the entries counted; the lines are not known yet.
    const QString firstLines = shownText(*window_);
    // Less than the whole text, yet enough to fill the visible part of the view.
    QVERIFY(view->lineCount() < kLines);
    QVERIFY(view->lineCount() >= view->visibleLineCount());
    QCOMPARE(window_->outlets().entryCount->text(), QString::number(kEntries));
    QCOMPARE(window_->outlets().lineCount->text(), u"…"_s);
    QVERIFY(!window_->outlets().progressSpinner->isHidden());
    // Done while the view is partial, so that the arrival of the rest has something to disturb.
    view->scrollToLine(LineIndex{3});
    view->setSelection(Utf16Offset{20}, Utf16Offset{70});

    gate.open();
    QTRY_VERIFY(!window_->isRendering());
    QVERIFY(!view->isPartial());
    // The first lines must be an exact beginning of the whole text; otherwise the offsets of the
    // selection would point at other characters.
    QVERIFY(shownText(*window_).startsWith(firstLines));
    QCOMPARE(view->lineCount(), qsizetype(kLines));
    QCOMPARE(window_->outlets().lineCount->text(), QString::number(kLines));
    QVERIFY(window_->outlets().progressSpinner->isHidden());
    // Where the reader was, and what they selected, stay.
    QCOMPARE(view->firstVisibleLine(), LineIndex{3});
    QCOMPARE(view->selectionStart(), Utf16Offset{20});
    QCOMPARE(view->selectionEnd(), Utf16Offset{70});
    // The whole text is the one a rendering on the main thread makes.
    const std::optional<StyledText> direct = window_->renderLogText();
    QVERIFY(direct);
    QCOMPARE(shownText(*window_), direct->text());
}

enum class Superseder { NewerStyle, Conversion, GetLog };
// Lets Qt Test keep the enum in a data column.
Q_DECLARE_METATYPE(Superseder)

void RenderingTest::supersededRenderingNeverShows_data()
{
    QTest::addColumn<Superseder>("by");
    QTest::newRow("a newer style") << Superseder::NewerStyle;
    QTest::newRow("the CSV conversion") << Superseder::Conversion;
    QTest::newRow("a Get Log") << Superseder::GetLog;
}

void RenderingTest::supersededRenderingNeverShows()
{
    QFETCH(Superseder, by);
    Gate gate(*window_);
    ResultsView* view = window_->outlets().theResText;
    typeStyle(*window_, u"0h 5r 10"_s);
    QTRY_VERIFY(view->isPartial());
    // Kept so that the older style can be recognised by its line should it turn up later.
    const QString olderFirstLine = view->styledText().lineText(LineIndex{0}).toString();

    switch (by) {
    case Superseder::NewerStyle:
        typeStyle(*window_, u"0h 4r 6g 9b 10"_s);
        // The gate's single hold is taken by the older rendering, so this one runs to its end.
        QTRY_VERIFY(!window_->isRendering());
        break;
    case Superseder::Conversion:
        window_->doConversion();
        // No waiting here: the conversion has replaced the text by the time the call returns.
        QVERIFY(!window_->isRendering());
        QVERIFY(shownText(*window_).startsWith(u"datestamp,"_s));
        break;
    case Superseder::GetLog:
        // A much shorter log, so five lines can come from nothing but the new fetch.
        shell_->fakeLog().setOutput(u"default"_s, entriesJson(5));
        QVERIFY(ShellFixture::getLogAndWait(*window_));
        QCOMPARE(view->lineCount(), qsizetype(5));
        break;
    }
    const QString shown = shownText(*window_);
    const QString lines = window_->outlets().lineCount->text();
    QVERIFY(!view->isPartial());
    QVERIFY(view->styledText().lineText(LineIndex{0}) != olderFirstLine);
    QCOMPARE(lines, QString::number(view->lineCount()));

    // The older rendering may now end and post whatever it would: none of it arrives.
    int changes = 0;
    // Connected after the newer text is in place, so it counts late arrivals alone. It would also
    // notice the same text being set again, which comparing texts would miss.
    connect(view, &ResultsView::textChanged, this, [&changes] { ++changes; });
    gate.open();
    settle(*window_);
    QCOMPARE(changes, 0);
    QCOMPARE(shownText(*window_), shown);
    QCOMPARE(window_->outlets().lineCount->text(), lines);
}

enum class WholeReader { SelectAllAndCopy, SaveAsText, FindTheLastLine, MoveToTheEnd };
Q_DECLARE_METATYPE(WholeReader)

void RenderingTest::whatReadsAllTheTextGetsTheWholeText_data()
{
    QTest::addColumn<WholeReader>("reader");
    QTest::newRow("Select All and Copy") << WholeReader::SelectAllAndCopy;
    QTest::newRow("saving as plain text") << WholeReader::SaveAsText;
    QTest::newRow("find") << WholeReader::FindTheLastLine;
    QTest::newRow("the end of the text") << WholeReader::MoveToTheEnd;
}

void RenderingTest::whatReadsAllTheTextGetsTheWholeText()
{
    QFETCH(WholeReader, reader);
    Gate gate(*window_);
    ResultsView* view = window_->outlets().theResText;
    typeStyle(*window_, u"0hr 2g 6b 9b 4r 10"_s);
    QTRY_VERIFY(view->isPartial());
    const QString lastMessage = u"message %1"_s.arg(kEntries - 1);
    // Makes sure the last entry is really missing, or the checks after the reader would prove
    // nothing.
    QVERIFY(!shownText(*window_).contains(lastMessage));

    QTemporaryDir folder;
    const QString path = folder.filePath(u"saved.txt"_s);
    switch (reader) {
    case WholeReader::SelectAllAndCopy:
        // Select All and Copy go to the focused widget.
        view->setFocus();
        QCOMPARE(QApplication::focusWidget(), view);
        QVERIFY(shell_->menus().dispatch(actions::selectAll));
        QVERIFY(shell_->menus().dispatch(actions::copy));
        break;
    case WholeReader::SaveAsText:
        // The call returns an error or nothing, so a false value means the file was saved.
        QVERIFY(!window_->document()->saveToFile(path, kPlainTextType));
        break;
    case WholeReader::FindTheLastLine:
        // Leaves the focus in the find field, which receives the typed message.
        window_->showFind();
        QTest::keyClicks(QApplication::focusWidget(), lastMessage);
        break;
    case WholeReader::MoveToTheEnd:
        view->setFocus();
        QCOMPARE(QApplication::focusWidget(), view);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
        break;
    }
    // The rendering was made whole at once; its worker's result, held meanwhile, never shows.
    QVERIFY(!view->isPartial());
    QVERIFY(!window_->isRendering());
    const QString whole = shownText(*window_);
    QVERIFY(whole.contains(lastMessage));
    QCOMPARE(view->lineCount(), qsizetype(kLines));
    QCOMPARE(window_->outlets().lineCount->text(), QString::number(kLines));
    switch (reader) {
    case WholeReader::SelectAllAndCopy:
        QCOMPARE(platform::pasteboardText().value_or(QString()), whole);
        break;
    case WholeReader::SaveAsText: {
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // Compares the beginning only, so the test does not fix what the file holds after the
        // shown text.
        QVERIFY(QString::fromUtf8(saved.readAll()).startsWith(whole));
        break;
    }
    case WholeReader::FindTheLastLine:
        QCOMPARE(view->selectedText(), lastMessage);
        break;
    case WholeReader::MoveToTheEnd:
        // The position after the last character equals the text's length in UTF-16 units.
        QCOMPARE(view->cursorPosition(), Utf16Offset{whole.size()});
        break;
    }
    int changes = 0;
    connect(view, &ResultsView::textChanged, this, [&changes] { ++changes; });
    gate.open();
    settle(*window_);
    QCOMPARE(changes, 0);
}

void RenderingTest::refusedWholeTextBringsBackWhatWasShown()
{
    const QString before = shownText(*window_);
    const QString entries = window_->outlets().entryCount->text();
    // The longer style's first lines fit; its whole text does not.
    window_->maxRenderedUnits = before.size();
    Gate gate(*window_);
    ResultsView* view = window_->outlets().theResText;
    typeStyle(*window_, u"0hr 2g 6b 9b 4r 10"_s);
    QTRY_VERIFY(view->isPartial());
    // The first lines are shown without complaint; the refusal waits for the whole text.
    QVERIFY(shell_->dialogs().alertsAsked().empty());

    gate.open();
    QTRY_VERIFY(!window_->isRendering());
    QCOMPARE(shell_->dialogs().alertsAsked().size(), std::size_t(1));
    QCOMPARE(shell_->dialogs().alertsAsked().front().informativeText, renderTooLargeText());
    QVERIFY(!view->isPartial());
    // The earlier text comes back together with its counts, so the line count does not stay at
    // "…".
    QCOMPARE(shownText(*window_), before);
    QCOMPARE(window_->outlets().entryCount->text(), entries);
    QCOMPARE(window_->outlets().lineCount->text(), QString::number(kLines));
}

QTEST_MAIN(RenderingTest)
#include "test_rendering.moc"
