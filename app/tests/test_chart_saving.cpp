/*
 * Drives the application through its menus and windows to check the chart series built after a
 * fetch, the files written by Save and Save As, and the query made from a chart bar. Each test
 * gets a new fixture whose fake `log` answers with the same four entries, at a fixed base date.
 * Panel answers are queued before the menu action that asks for them, and the alerts and panels
 * asked are read back afterwards. Tests that need the series wait twice, for the fetch and then
 * for the series.
 */
#include "shell_fixture.h"

#include <app/copiable_date_picker.h>
#include <app/period_stepper.h>
#include <app/progress_spinner.h>

#include <chart_window/chart_window.h>
#include <core/log_timestamp.h>
#include <document/document.h>
#include <results_view/results_view.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <sys/fsuid.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace lumora;
using namespace lumora::testing;

namespace {

// 2021-04-07 18:22:06 UTC: the base date; the default query is the 20 seconds before it.
constexpr double kBase = 639512526.0;

// Entries of two subsystems and the kernel inside the default query's 20 seconds.
QByteArray seriesJson()
{
    // Four entries between 18:21:50 and 18:22:00 UTC, inside a query that runs from 18:21:46 to
    // 18:22:06. They leave out eventType, and the last also has no subsystem.
    QJsonArray entries;
    // One name occurs twice, so three entries give two distinct names and a test can tell a count
    // of names from a count of entries.
    const char* const subsystems[] = {"com.apple.sharing", "com.apple.TimeMachine", "com.apple.sharing"};
    for (int i = 0; i < 3; ++i) {
        QJsonObject entry;
        // The argument fills the last digit of the seconds, giving 50, 51 and 52; it works for one
        // digit, so for at most ten entries.
        entry.insert(u"timestamp"_s, u"2021-04-07 18:21:5%1.000000+0000"_s.arg(i));
        entry.insert(u"subsystem"_s, QString::fromLatin1(subsystems[i]));
        entry.insert(u"processID"_s, 40 + i);
        entry.insert(u"eventMessage"_s, u"message %1"_s.arg(i));
        entries.append(entry);
    }
    QJsonObject kernel;
    kernel.insert(u"timestamp"_s, u"2021-04-07 18:22:00.000000+0000"_s);
    kernel.insert(u"processID"_s, 0);
    kernel.insert(u"eventMessage"_s, u"kernel message"_s);
    entries.append(kernel);
    return QJsonDocument(entries).toJson(QJsonDocument::Compact);
}

// A file that cannot be opened gives "<missing>" and not an empty array, so a comparison can tell
// an absent file from an empty one.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QString shownText(const ViewController& controller)
{
    return controller.outlets().theResText->styledText().text();
}

} // namespace

// The chart and saving through the application: the series after a fetch, "Open Chart",
// the chart switch, Save and Save As, their failures, and a chart bar fetched again.
class ChartSavingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void fetchBuildsTheSeriesAndShowsOpenChart();
    void chartSwitchOffBuildsNothing();
    void emptyFetchKeepsTheSeries();
    void saveAsWritesTextOrRtfWithTheHeader();
    void saveBeforeAnyFetchWritesTheBareHeader();
    void failedSaveNamesThePathAndKeepsTheOldFile();
    void savingWithoutAMainWindowFails();
    void openingASavedFileFails();
    void doubleClickedBarBecomesTheQuery();

private:
    Document* document() { return window_->document(); }
    QAction* openChartItem() { return shell_->menus().item(u"Window"_s, u"Open Chart"_s); }
    bool fetchSeries();

    std::unique_ptr<ShellFixture> shell_;
    ViewController* window_ = nullptr;
};

// Qt Test calls this before each test function. The fixed base date keeps the query over the
// entries' times, whatever the clock says; the output is set under "default", the key for a query
// without a predicate.
void ChartSavingTest::init()
{
    shell_ = std::make_unique<ShellFixture>();
    shell_->delegate().applicationDidFinishLaunching();
    window_ = &shell_->openWindow();
    window_->outlets().textBaseDate->setReferenceSeconds(kBase);
    shell_->fakeLog().setOutput(u"default"_s, seriesJson());
}

void ChartSavingTest::cleanup()
{
    // The window belongs to a document of the fixture, so the pointer is dropped before the
    // fixture is destroyed.
    window_ = nullptr;
    shell_.reset();
}

// The spinner can stop before the series is complete, so the second wait asks the document itself.
// Each wait lasts up to 20 seconds, and the second is skipped when the first fails.
bool ChartSavingTest::fetchSeries()
{
    return ShellFixture::getLogAndWait(*window_)
           && QTest::qWaitFor([this] { return !document()->isBuildingEntrySeries(); }, 20000);
}

void ChartSavingTest::fetchBuildsTheSeriesAndShowsOpenChart()
{
    QVERIFY(!openChartItem()->isVisible());
    QVERIFY(!openChartItem()->isEnabled());
    QVERIFY(fetchSeries());
    QTRY_VERIFY(openChartItem()->isVisible());
    QVERIFY(openChartItem()->isEnabled());
    // The names are distinct and in character order: "*" comes before letters and the capital T
    // before the small s. The entry without a subsystem appears as "*kernel*".
    QCOMPARE(document()->popSSystTypes,
             (QStringList{u"*kernel*"_s, u"com.apple.TimeMachine"_s, u"com.apple.sharing"_s}));
    // This counts entries, not names: 3 with a subsystem and 1 of the kernel. The 20 seconds of
    // the query are split into 50 bars, whatever the number of entries.
    QCOMPARE(document()->logSSystCount, 4);
    QCOMPARE(document()->logBarValue.size(), 50);

    // Open Chart opens one more chart window of this document each time.
    QVERIFY(ShellFixture::activate(*window_));
    QVERIFY(shell_->menus().dispatch(actions::openGraphView));
    QVERIFY(shell_->menus().dispatch(actions::openGraphView));
    const QList<QObject*> controllers = document()->windowControllers();
    // The main window's controller is at index 0, so two chart windows make three controllers,
    // with the charts at 1 and 2.
    QCOMPARE(controllers.size(), 3);
    auto* chart = qobject_cast<GraphWindowController*>(controllers.at(1));
    QVERIFY(chart);
    QVERIFY(qobject_cast<GraphWindowController*>(controllers.at(2)));
    // One item more than the three names in the series.
    QCOMPARE(chart->susystPopup->count(), 4);
    QVERIFY(chart->window()->windowTitle().startsWith(u"\U0001F4CA All Lumora_"_s));

    // A new document's window hides the item again.
    shell_->openWindow();
    QVERIFY(!openChartItem()->isVisible());
}

void ChartSavingTest::chartSwitchOffBuildsNothing()
{
    // Despite its name, this call turns the chart off here, as the next check shows. It has to
    // come before the fetch, whose end would otherwise start the series.
    shell_->delegate().enableGraphView();
    QVERIFY(shell_->delegate().dontShowGraphView);
    QVERIFY(ShellFixture::getLogAndWait(*window_));
    // An absence cannot be polled for, so a series started by mistake gets 50 ms to show itself.
    QTest::qWait(50);
    QVERIFY(!document()->isBuildingEntrySeries());
    QVERIFY(document()->popSSystTypes.isEmpty());
    QVERIFY(!openChartItem()->isVisible());
    // The switch affects the series alone; the four fetched entries still reach the document.
    QCOMPARE(document()->theJSONDictionaries->size(), 4);
}

void ChartSavingTest::emptyFetchKeepsTheSeries()
{
    QVERIFY(fetchSeries());
    // A copy from before the second fetch, since that fetch replaces the document's entries.
    const QStringList before = document()->popSSystTypes;
    shell_->fakeLog().setOutput(u"default"_s, "[]");
    QVERIFY(ShellFixture::getLogAndWait(*window_));
    QTest::qWait(50);
    // The entries go down to 0 while the series still holds the 4 times of the first fetch, so the
    // two can differ after an empty answer.
    QCOMPARE(document()->theJSONDictionaries->size(), 0);
    QCOMPARE(document()->popSSystTypes, before);
    QCOMPARE(document()->logTimes.size(), 4);
}

void ChartSavingTest::saveAsWritesTextOrRtfWithTheHeader()
{
    QVERIFY(fetchSeries());
    QVERIFY(ShellFixture::activate(*window_));
    // Built from the values the fetch left in the window, so it has to follow the fetch. It serves
    // as the exact text that the saved files are compared with.
    const QString header = saveHeader(window_->theNowStr, window_->theFullCmdStr);
    QVERIFY(header.startsWith(u"\nAt 2"_s));
    QVERIFY(header.contains(u" for command log show --style json"_s));
    const QString shown = shownText(*window_);
    QTemporaryDir dir;

    // Untitled: Save asks where, as Save As does; the panel offers .txt and .rtf.
    const QString text = dir.filePath(u"log.txt"_s);
    // Read before saving, because a successful save renames the document to the file's name.
    const QString untitled = document()->displayName();
    shell_->dialogs().queueSavePanelAnswer(text);
    QVERIFY(shell_->menus().dispatch(actions::saveDocument));
    QCOMPARE(shell_->dialogs().savePanelsAsked().size(), std::size_t(1));
    QCOMPARE(shell_->dialogs().savePanelsAsked().back().allowedFileTypes, (QStringList{u"txt"_s, u"rtf"_s}));
    QCOMPARE(shell_->dialogs().savePanelsAsked().back().suggestedName, untitled);
    // Plain text puts the header behind the shown text in the file alone; the next check finds the
    // window's text unchanged.
    QCOMPARE(contents(text), (shown + header).toUtf8());
    QCOMPARE(shownText(*window_), shown);
    QCOMPARE(document()->displayName(), u"log.txt"_s);
    QCOMPARE(window_->window()->windowTitle(), u"log.txt"_s);

    // Saved once: Save writes there again without asking.
    QVERIFY(shell_->menus().dispatch(actions::saveDocument));
    // Still the one panel of the first save: the second went to the known path.
    QCOMPARE(shell_->dialogs().savePanelsAsked().size(), std::size_t(1));

    // As rich text the header joins the window's text, once per save.
    const QString rich = dir.filePath(u"log.rtf"_s);
    shell_->dialogs().queueSavePanelAnswer(rich);
    QVERIFY(shell_->menus().dispatch(actions::saveDocumentAs));
    // Each rich text save appends the header to what the window shows and then writes that. The
    // second save therefore writes the earlier header too, and the count in the file goes from 1
    // to 2.
    QCOMPARE(shownText(*window_), shown + header);
    QVERIFY(contents(rich).startsWith("{\\rtf1"));
    QCOMPARE(contents(rich).count("for command log show"), 1);
    QVERIFY(shell_->menus().dispatch(actions::saveDocument));
    QCOMPARE(shownText(*window_), shown + header + header);
    QCOMPARE(contents(rich).count("for command log show"), 2);
    QVERIFY(shell_->dialogs().alertsAsked().empty());
}

void ChartSavingTest::saveBeforeAnyFetchWritesTheBareHeader()
{
    QVERIFY(ShellFixture::activate(*window_));
    QTemporaryDir dir;
    const QString path = dir.filePath(u"empty.txt"_s);
    shell_->dialogs().queueSavePanelAnswer(path);
    QVERIFY(shell_->menus().dispatch(actions::saveDocumentAs));
    // Before a fetch the window has neither a time nor a command, so both gaps in the header stay
    // empty. The shown text is empty as well, which leaves the header as the whole file.
    QCOMPARE(contents(path), QByteArray("\nAt  for command log "));
}

void ChartSavingTest::failedSaveNamesThePathAndKeepsTheOldFile()
{
    QVERIFY(fetchSeries());
    QVERIFY(ShellFixture::activate(*window_));
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"locked"_s);
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + u"/old.rtf"_s;
    {
        // The inner scope closes the file, so "old" is on disk before the folder is locked.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    // Only the folder loses its write permission. The file stays writable by its owner, so for an
    // ordinary user the refusal has to come from the folder.
    QVERIFY(QFile::setPermissions(folder,
                                  QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    shell_->dialogs().queueSavePanelAnswer(path);
    // Root writes anywhere: the save runs as "nobody" for file access.
    const int previous = geteuid() == 0 ? setfsuid(65534) : -1;
    QVERIFY(shell_->menus().dispatch(actions::saveDocumentAs));
    // setfsuid returns the id it replaced, which is 0 for root, so 0 must count as set and -1
    // marks that nothing was changed. The id goes back before the file is read, so that contents()
    // has the usual access.
    if (previous >= 0)
        setfsuid(static_cast<uid_t>(previous));
    // Without write permission on the folder the temporary directory could not delete the file in
    // it.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(contents(path), QByteArray("old"));
    QCOMPARE(shell_->dialogs().alertsAsked().size(), std::size_t(1));
    const platform::AlertSpec& alert = shell_->dialogs().alertsAsked().back();
    QCOMPARE(alert.messageText, u"An error occurred in your last action:"_s);
    QVERIFY2(alert.informativeText.contains(path), qPrintable(alert.informativeText));
    QVERIFY2(alert.informativeText.contains(u"Permission denied"_s), qPrintable(alert.informativeText));
    // A failed save does not tie the document to the path, so a later Save would have to ask
    // again.
    QVERIFY(document()->fileName().isEmpty());
}

void ChartSavingTest::savingWithoutAMainWindowFails()
{
    // Made directly and not through the document controller, so no main window supplies a text to
    // save. The chosen path must not be left with even an empty file.
    LumoraDocument bare;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"x.txt"_s);
    shell_->dialogs().queueSavePanelAnswer(path);
    bare.saveDocumentAs();
    QVERIFY(!QFile::exists(path));
    QCOMPARE(shell_->dialogs().alertsAsked().size(), std::size_t(1));
    QVERIFY(shell_->dialogs().alertsAsked().back().informativeText.contains(u"OSStatus error -4"_s));
}

void ChartSavingTest::openingASavedFileFails()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"kept.rtf"_s);
    {
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::WriteOnly));
        saved.write("{\\rtf1 text}");
    }
    // A failed open must not leave a document behind, so the count is taken first and compared at
    // the end.
    const qsizetype documents = shell_->documents().documents().size();
    shell_->dialogs().queueOpenPanelAnswer(path);
    QVERIFY(shell_->menus().dispatch(actions::openDocument));
    QCOMPARE(shell_->dialogs().openPanelsAsked().size(), std::size_t(1));
    QCOMPARE(shell_->dialogs().openPanelsAsked().back().allowedFileTypes, (QStringList{u"txt"_s, u"rtf"_s}));
    QCOMPARE(shell_->dialogs().alertsAsked().size(), std::size_t(1));
    const QString said = shell_->dialogs().alertsAsked().back().informativeText;
    QVERIFY2(said.contains(u"kept.rtf"_s) && said.contains(u"OSStatus error -4"_s), qPrintable(said));
    QCOMPARE(shell_->documents().documents().size(), documents);
    // Cancelling asks nothing more.
    QVERIFY(shell_->menus().dispatch(actions::openDocument));
    QCOMPARE(shell_->dialogs().alertsAsked().size(), std::size_t(1));
}

void ChartSavingTest::doubleClickedBarBecomesTheQuery()
{
    QVERIFY(fetchSeries());
    QVERIFY(ShellFixture::activate(*window_));
    QVERIFY(shell_->menus().dispatch(actions::openGraphView));
    // Index 0 is the main window; the chart just opened comes next.
    auto* chart = qobject_cast<GraphWindowController*>(document()->windowControllers().at(1));
    QVERIFY(chart);
    ChartView* view = chart->theChartView;
    // 20 seconds in 50 bars of 0.4 s; the first click of the pair makes 60 bars of 1/3 s.
    const QPoint onBar(view->width() / 2, view->height() / 2);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, onBar);
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, onBar);
    // Read after both clicks, because the first one replaces the 50 bars with 60 and the position
    // then falls on another bar. Near the middle, bar 30 of 60 would start 30 / 3 = 10 seconds
    // into the period.
    const ReferenceSeconds barStart = view->logBarDate.at(chartBarAt(onBar.x(), view->width(), 60).value);
    QCOMPARE(window_->outlets().textBaseDate->referenceSeconds(), barStart.value);
    // A period of 1 with the first unit, seconds, makes the query run from the start of the bar to
    // one second after it. The positive sign puts the base date at the start, where the default
    // query has it at the end.
    QCOMPARE(window_->state.timePeriod, 1);
    QCOMPARE(window_->outlets().popupTimeUnits->currentIndex(), 0);
    // The double click starts the fetch itself, without Get Log being pressed, so the test waits
    // for the spinner here.
    QVERIFY(QTest::qWaitFor([this] { return window_->outlets().progressSpinner->isHidden(); }, 20000));
    const QStringList arguments = window_->theFullCmdStr;
    const qsizetype start = arguments.indexOf(u"--start"_s);
    const qsizetype end = arguments.indexOf(u"--end"_s);
    // indexOf gives -1 for an argument that is missing.
    QVERIFY(start >= 0 && end >= 0);
    QCOMPARE(document()->startDate.value, barStart.value);
    QCOMPARE(document()->endDate.value, barStart.value + 1.0);
}

// Supplies main() with a QApplication and runs the private slots as tests. The class is declared
// in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(ChartSavingTest)
#include "test_chart_saving.moc"
