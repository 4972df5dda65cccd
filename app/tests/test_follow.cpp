/*
 * Runs a window's Follow mode against the fake `log` and checks what reaches the document, the
 * results view, the labels and the menu. A test usually fills the window with a held "default"
 * output through Get Log, starts the stream with followAndWait(), then writes ndjson lines into it
 * with feed(). Arrivals come through the event loop, so a test first waits on a value that changes
 * with them and then compares the rest directly. The shell and its window are built anew by
 * init(), which also makes the feed that followAndWait() relies on.
 */
#include "shell_fixture.h"

#include <app/application_menus.h>
#include <app/copiable_date_picker.h>
#include <app/list_combo_box.h>
#include <core/csv.h>
#include <document/document.h>
#include <results_view/results_view.h>

#include <QAction>
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace lumora;
using namespace lumora::testing;

namespace {

// Reference seconds that init() puts into the window's date picker, so that it holds the same
// moment in every run.
constexpr double kBase = 639512526.0;

// `count` entries as `log stream --style ndjson` prints them, "NAME i" their messages.
QByteArray streamLines(int count, const QString& name)
{
    QByteArray lines;
    for (int i = 0; i < count; ++i) {
        QJsonObject entry;
        // The entries share one timestamp, so the numbered message is what tells them apart and
        // shows their order.
        entry.insert(u"timestamp"_s, u"2021-04-07 18:22:07.000000+0100"_s);
        entry.insert(u"eventType"_s, u"logEvent"_s);
        entry.insert(u"subsystem"_s, u"com.example.live"_s);
        entry.insert(u"eventMessage"_s, name + u' ' + QString::number(i));
        // Compact output keeps an entry on one line, as ndjson needs. A line break inside `name`
        // is escaped by the JSON, so "two\nlines" still travels as one line of the stream and
        // becomes two lines only in the results view.
        lines += QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
    }
    return lines;
}

// Gives one string for each line of the results text, so a list index is also a line index.
// section() drops the first two fields parted by spaces and keeps the message: "A B live 0" gives
// "live 0". The second line of a two-line message has no such fields and yields whatever follows
// its second space, perhaps nothing.
QStringList shownMessages(const ViewController& controller)
{
    QStringList messages;
    const StyledText& text = controller.outlets().theResText->styledText();
    for (qsizetype line = 0; line < text.paragraphCount(); ++line)
        messages << text.lineText(LineIndex{line}).toString().section(u' ', 2).trimmed();
    return messages;
}

// Looked up anew on each call, because the menus belong to the fixture and are replaced with it.
// The first test checks that the item exists; streamEnds() uses it without asking.
QAction* followItem()
{
    return ApplicationMenus::instance()->item(u"View"_s, u"Follow"_s);
}

} // namespace

// Follow through the window: `log stream` served by the fake, whose lines the test writes
// when it wants them to arrive.
class FollowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void offByDefaultAndAsksForTheWindowsQuery();
    void arrivalsJoinTheEndAndEverythingKeepsUp();
    void scrolledAwayTheViewStaysAndAMarkSaysSo();
    void theCapKeepsTheNewestWhileFollowing();
    void theCapKeepsTheLinesInView();
    void aConversionOnScreenGrowsByRows();
    // Qt Test pairs this with streamEnds() by its name and runs that test once for each row, with
    // init() and cleanup() around each run.
    void streamEnds_data();
    void streamEnds();
    void anEndedStreamTurnsFollowOffAndSaysWhy();

private:
    // Turns Follow on and waits until the fake's stream runs, ready to be fed.
    bool followAndWait(const QString& caseName = FakeLog::streamCase());
    // Replaced for each test and data row, so that no stream, setting or window carries over.
    std::unique_ptr<ShellFixture> shell_;
    // Not owned here. It is null between tests, and streamEnds() clears it after closing the
    // window.
    ViewController* window_ = nullptr;
};

// The feed is made here, ahead of any click on Follow, so that it is there when the stream starts.
void FollowTest::init()
{
    shell_ = std::make_unique<ShellFixture>();
    window_ = &shell_->openWindow();
    window_->outlets().textBaseDate->setReferenceSeconds(kBase);
    shell_->fakeLog().makeFeed(FakeLog::streamCase());
}

// The pointer is cleared before the shell goes, so that it never points at a destroyed window.
void FollowTest::cleanup()
{
    window_ = nullptr;
    shell_.reset();
}

// The button toggles, so call this with Follow off. Feeding no bytes adds nothing to the stream,
// but feed() returns true only once there is a running stream to take them, which makes it the
// sign to wait for. False means that none came up within 30 seconds.
bool FollowTest::followAndWait(const QString& caseName)
{
    window_->outlets().followButton->click();
    return QTest::qWaitFor([&] { return shell_->fakeLog().feed(caseName, {}); }, 30000);
}

void FollowTest::offByDefaultAndAsksForTheWindowsQuery()
{
    QVERIFY(!window_->follow);
    QVERIFY(!window_->outlets().followButton->isChecked());
    QVERIFY(followItem() && followItem()->isCheckable() && !followItem()->isChecked());
    // The query is changed before Follow starts, since a running process keeps the arguments it
    // was launched with.
    window_->setFetchDebug();
    QVERIFY(followAndWait());
    QVERIFY(window_->follow && window_->isStreaming());
    QVERIFY(followItem()->isChecked());
    // The whole list is compared, so an extra argument or another order fails too.
    QCOMPARE(
        shell_->fakeLog().receivedArguments(FakeLog::streamCase()),
        (QStringList{u"stream"_s, u"--style"_s, u"ndjson"_s, u"--level"_s, u"debug"_s, u"--signpost"_s}));
    QVERIFY(window_->outlets().selectionStatus->text().contains(u"Following the live log"_s));
}

void FollowTest::arrivalsJoinTheEndAndEverythingKeepsUp()
{
    window_->setLimit(); // the cap off: every entry is shown
    shell_->fakeLog().setOutput(u"default"_s, entriesJson(3));
    QVERIFY(ShellFixture::getLogAndWait(*window_));
    // Waited for, because getLogAndWait() promises only that the spinner has stopped.
    QTRY_COMPARE(window_->document()->logTimes.size(), 3);
    QVERIFY(followAndWait());
    QVERIFY(shell_->fakeLog().feed(FakeLog::streamCase(), streamLines(2, u"live"_s)));
    // Three fetched entries and two live ones make 5. This is the one comparison that waits; those
    // after it don't, so text, counts and chart series must be up to date together with the
    // entries.
    QTRY_COMPARE(window_->document()->theJSONDictionaries->size(), qsizetype(5));
    QCOMPARE(shownMessages(*window_),
             (QStringList{u"message 0"_s, u"message 1"_s, u"message 2"_s, u"live 0"_s, u"live 1"_s}));
    QCOMPARE(window_->outlets().entryCount->text(), u"5"_s);
    QCOMPARE(window_->outlets().lineCount->text(), u"5"_s);
    // The chart series took the new entries and their subsystem.
    QCOMPARE(window_->document()->logTimes.size(), 5);
    QVERIFY(window_->document()->popSSystTypes.contains(u"com.example.live"_s));

    // The filter holds for what arrives too.
    QVERIFY(ShellFixture::activate(*window_));
    // Key presses go to the focus widget, which exists only while a window of the application is
    // active; hence activate() first.
    window_->outlets().comboFilter->setFocus();
    QTRY_VERIFY(QApplication::focusWidget());
    // With the old text selected, the typed filter replaces it instead of being added to it.
    window_->outlets().comboFilter->lineEdit()->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), u"live"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(shownMessages(*window_), (QStringList{u"live 0"_s, u"live 1"_s}));
    // "livelier 0" contains the filter's text and is shown. "other 0" is left out although its
    // subsystem ends in "live". Both still join the document and the chart series, 5 + 2 = 7, as
    // the filter narrows only what is shown.
    QVERIFY(shell_->fakeLog().feed(FakeLog::streamCase(),
                                   streamLines(1, u"livelier"_s) + streamLines(1, u"other"_s)));
    QTRY_COMPARE(window_->document()->theJSONDictionaries->size(), qsizetype(7));
    QCOMPARE(shownMessages(*window_), (QStringList{u"live 0"_s, u"live 1"_s, u"livelier 0"_s}));
    QCOMPARE(window_->document()->logTimes.size(), 7);
}

void FollowTest::scrolledAwayTheViewStaysAndAMarkSaysSo()
{
    window_->setLimit();
    ResultsView* view = window_->outlets().theResText;
    // Enough entries to overflow the view. The check on the scroll bar's maximum below makes sure
    // of it, as a text that fits would count as scrolled to its end wherever the reader was.
    shell_->fakeLog().setOutput(u"default"_s, entriesJson(400));
    QVERIFY(ShellFixture::getLogAndWait(*window_));
    QVERIFY(followAndWait());
    // Following, the view went to the end.
    QTRY_VERIFY(view->isScrolledToEnd());
    QVERIFY(view->verticalScrollBar()->maximum() > 0);
    QVERIFY(shell_->fakeLog().feed(FakeLog::streamCase(), streamLines(5, u"live"_s)));
    QTRY_COMPARE(view->lineCount(), 405);
    QVERIFY(view->isScrolledToEnd());
    QVERIFY(!view->newEntriesMarkShown());

    view->scrollToLine(LineIndex{10});
    QVERIFY(shell_->fakeLog().feed(FakeLog::streamCase(), streamLines(5, u"later"_s)));
    QTRY_COMPARE(view->lineCount(), 410);
    QCOMPARE(view->firstVisibleLine().value, 10);
    QVERIFY(view->newEntriesMarkShown());
    // Scrolling to the end by hand takes the mark away.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    QVERIFY(!view->newEntriesMarkShown());
}

// Follow turns the cap from the first entries to the last. Of messages 0 to 4 it shows 0, 1, 2
// before and 2, 3, 4 while following; two arrivals then push out 2 and 3, leaving message 4, live
// 0 and live 1.
void FollowTest::theCapKeepsTheNewestWhileFollowing()
{
    window_->state.shown.logCap = 2; // three entries shown, as the cap counts
    shell_->fakeLog().setOutput(u"default"_s, entriesJson(5));
    QVERIFY(ShellFixture::getLogAndWait(*window_));
    QCOMPARE(shownMessages(*window_), (QStringList{u"message 0"_s, u"message 1"_s, u"message 2"_s}));
    QVERIFY(followAndWait());
    QTRY_COMPARE(shownMessages(*window_), (QStringList{u"message 2"_s, u"message 3"_s, u"message 4"_s}));
    QVERIFY(window_->outlets().selectionStatus->text().contains(u"the newest 3 entries"_s));
    QVERIFY(shell_->fakeLog().feed(FakeLog::streamCase(), streamLines(2, u"live"_s)));
    QTRY_COMPARE(shownMessages(*window_), (QStringList{u"message 4"_s, u"live 0"_s, u"live 1"_s}));
    // Counts the entries held, 5 + 2, not the three shown. Under a cap the number stands in
    // brackets, unlike the plain "5" of the uncapped window above.
    QCOMPARE(window_->outlets().entryCount->text(), u"(7)"_s);
    // Off again, the cap keeps the first entries as before.
    window_->setFollow();
    QTRY_COMPARE(shownMessages(*window_), (QStringList{u"message 0"_s, u"message 1"_s, u"message 2"_s}));
    QVERIFY(!window_->outlets().selectionStatus->text().contains(u"newest"_s));
}

void FollowTest::theCapKeepsTheLinesInView()
{
    window_->state.shown.logCap = 99; // a hundred entries shown
    ResultsView* view = window_->outlets().theResText;
    shell_->fakeLog().setOutput(u"default"_s, entriesJson(100));
    QVERIFY(ShellFixture::getLogAndWait(*window_));
    QVERIFY(followAndWait());
    // Done after Follow has started, because starting it takes the view to the end.
    view->scrollToLine(LineIndex{10});
    QVERIFY(!view->isScrolledToEnd());
    // Three entries arrive, one of two lines: three leave the front, and the line read
    // stays at the top.
    QVERIFY(shell_->fakeLog().feed(FakeLog::streamCase(),
                                   streamLines(2, u"live"_s) + streamLines(1, u"two\nlines"_s)));
    // 100 lines, less the 3 of the entries that leave, plus the 4 that arrive, make 101. The line
    // at the top moves from index 10 to 10 - 3 = 7, and counting on from message 3 that is still
    // message 10.
    QTRY_COMPARE(view->lineCount(), 101);
    QCOMPARE(shownMessages(*window_).first(), u"message 3"_s);
    QCOMPARE(view->firstVisibleLine().value, 7);
    QCOMPARE(shownMessages(*window_).at(view->firstVisibleLine().value), u"message 10"_s);
    QVERIFY(view->newEntriesMarkShown());
}

void FollowTest::aConversionOnScreenGrowsByRows()
{
    window_->state.shown.logCap = 2; // the conversion ignores the cap
    shell_->fakeLog().setOutput(u"default"_s, entriesJson(5));
    QVERIFY(ShellFixture::getLogAndWait(*window_));
    QVERIFY(followAndWait());
    window_->doConversion();
    QVERIFY(shell_->fakeLog().feed(FakeLog::streamCase(), streamLines(2, u"live"_s)));
    QTRY_COMPARE(window_->document()->theJSONDictionaries->size(), qsizetype(7));
    // The expected text is made in one go from all seven entries with the window's own settings,
    // so rows added as they arrive must give the same text as a full conversion.
    CsvSettings settings;
    settings.osVersion = window_->osVersion;
    settings.shown = window_->state.shown;
    const std::optional<StyledText> whole =
        csvConversionText(window_->document()->theJSONDictionaries.get(), settings);
    QVERIFY(whole);
    QTRY_COMPARE(window_->outlets().theResText->styledText().text(), whole->text());
    // A change of style brings the rendering back, and arrivals render again.
    window_->setLimit();
    QTRY_COMPARE(shownMessages(*window_).size(), 7);
    QVERIFY(shell_->fakeLog().feed(FakeLog::streamCase(), streamLines(1, u"after"_s)));
    QTRY_COMPARE(shownMessages(*window_).constLast(), u"after 0"_s);
}

void FollowTest::streamEnds_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Follow turned off") << u"off"_s;
    QTest::newRow("Follow turned off from the menu") << u"menu"_s;
    QTest::newRow("a new Get Log") << u"get log"_s;
    QTest::newRow("the window closed") << u"close"_s;
}

// Ends the stream in the way the row names and checks what is left of Follow. Three rows turn it
// off or take the window away; a new Get Log ends the stream but keeps Follow on.
void FollowTest::streamEnds()
{
    QFETCH(QString, how);
    FakeLog& fake = shell_->fakeLog();
    QVERIFY(followAndWait());
    QVERIFY(fake.isRunning(FakeLog::streamCase()));
    if (how == u"off") {
        window_->outlets().followButton->click();
    } else if (how == u"menu") {
        // A menu item belongs to no window, so the one it should act on is made active first.
        QVERIFY(ShellFixture::activate(*window_));
        followItem()->trigger();
    } else if (how == u"get log") {
        fake.setOutput(u"default"_s, entriesJson(2));
        // Holding the fetch keeps the next stream from starting, so the wait below can see the old
        // one gone. Once released, the fetch ends and the run count goes to 2.
        fake.hold(u"default"_s);
        window_->getLogButton();
    } else {
        window_->window()->close();
        // Closing may destroy the controller, so the checks on the window further down are skipped
        // for this row.
        window_ = nullptr;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!fake.isRunning(FakeLog::streamCase()), 30000);
    // What the ended stream still had on its way never arrives.
    if (window_)
        QVERIFY(!window_->isStreaming());
    if (how == u"get log") {
        // Follow is still on: it goes on from the fetch's end with a stream of its own.
        QVERIFY(window_->follow);
        fake.release(u"default"_s);
        QTRY_COMPARE(window_->document()->theJSONDictionaries->size(), qsizetype(2));
        QTRY_COMPARE(fake.runCount(FakeLog::streamCase()), 2);
        QVERIFY(window_->isStreaming());
    } else if (window_) {
        QVERIFY(!window_->follow);
        QVERIFY(!window_->outlets().followButton->isChecked());
        QVERIFY(window_->outlets().selectionStatus->text().isEmpty());
    }
}

void FollowTest::anEndedStreamTurnsFollowOffAndSaysWhy()
{
    FakeLog& fake = shell_->fakeLog();
    // Status and error text are set before the stream starts, ready for endFeed() to end it with
    // them.
    fake.setStatus(FakeLog::streamCase(), 66);
    fake.setErrorOutput(FakeLog::streamCase(), "log: no log store at /nowhere/diagnostics\n");
    QVERIFY(followAndWait());
    fake.endFeed(FakeLog::streamCase());
    QTRY_VERIFY(!window_->follow);
    QVERIFY(!window_->outlets().followButton->isChecked());
    // Read once, without waiting, so the reason must already be on show when Follow goes off.
    const QString status = window_->outlets().selectionStatus->text();
    QVERIFY2(status.contains(u"error number 66"_s) && status.contains(u"no log store"_s), qPrintable(status));
}

QTEST_MAIN(FollowTest)
#include "test_follow.moc"
