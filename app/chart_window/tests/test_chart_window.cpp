/*
 * Drives chart windows over a made-up document and checks what they show, copy, save and ask for.
 * documentWithSeries() builds an hour of entries for all tests but the empty-document one, and
 * openChart() attaches a controller to the document and shows it. The tests then act through
 * simulated mouse events, the pop-up's signal or direct controller calls, and read the results
 * from the view, the document, the pasteboard and the scripted dialogs. The bar count lives in the
 * document while the chosen subsystem belongs to each window, so some tests look at both.
 */
#include "chart_window/chart_window.h"

#include <core/log_timestamp.h>
#include <document/document.h>
#include <platform/dates.h>
#include <platform/pasteboard.h>
#include <platform/scripted_dialogs.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;
using namespace Qt::StringLiterals;

namespace {

// Times in the tests are offsets in seconds from this moment, so an expected bar start is kStart
// plus the bar's index times its width.
const double kStart = *readLogTimestamp(std::string_view("2021-04-07 18:00:00.000000+0000"));
constexpr double kHour = 3600.0;

// Writes one log line as a JSON object. Qt's zzz gives three digits, so the literal 000 pads the
// fraction to six, and toUTC() makes the fixed +0000 offset true: entry(100.5, ...) is stamped
// 18:01:40.500000+0000.
QByteArray entry(double seconds, const QByteArray& subsystem)
{
    const QDateTime at = platform::dateTimeFromReference(kStart + seconds).toUTC();
    return "{\"timestamp\":\"" + at.toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s).toLatin1()
           + "000+0000\",\"subsystem\":\"" + subsystem + "\",\"processID\":7}";
}

// A document as the window side sees it, recording what the chart asks of its main window.
class ChartDocument : public Document {
public:
    QList<std::pair<double, double>> fetchedBins;
    // Only records the call, so a test can compare the bar's start and its length in seconds.
    void fetchBin(ReferenceSeconds start, double seconds) override
    {
        fetchedBins.append({start.value, seconds});
    }
};

// A document with one hour of entries of two subsystems, its series finished.
std::unique_ptr<ChartDocument> documentWithSeries()
{
    auto document = std::make_unique<ChartDocument>();
    // Set by hand and not derived from the start, so its 20:00:00 need not agree with the 18:00
    // UTC of kStart.
    document->setDisplayName(u"Lumora_2021-04-07 20:00:00"_s);
    // Both ends must be set before the series is built, since buildEntrySeriesOf() takes them as
    // its range. One hour over the 50 bars of a new document makes 72 seconds a bar.
    document->startDate = ReferenceSeconds{kStart};
    document->endDate = ReferenceSeconds{kStart + kHour};
    QList<QByteArray> entries;
    // These entries run from second 0 to 2900, while the five of TimeMachine follow at 1800 to
    // 1804. Bar 25 covers seconds 1800 to 1872, so those five share one bar.
    for (int i = 0; i < 30; ++i)
        entries << entry(i * 100.0, "com.apple.sharing");
    for (int i = 0; i < 5; ++i)
        entries << entry(1800.0 + i, "com.apple.TimeMachine");
    document->theJSONDictionaries = ParsedLog::parse('[' + entries.join(',') + ']');
    document->finishEntrySeries(
        *buildEntrySeriesOf(*document->theJSONDictionaries, document->startDate, document->endDate));
    return document;
}

// The document gets the controller before showWindow(), because the window takes its title, pop-up
// and bars from it. The returned pointer must not be used once the document is gone.
GraphWindowController* openChart(Document& document)
{
    auto* controller = new GraphWindowController;
    document.addWindowController(controller);
    controller->showWindow();
    return controller;
}

// Without a modifier a click steps the bar count, left for ten more and right for ten fewer. Tests
// that want to select a bar send Control with the click themselves.
void click(GraphWindowController* chart, Qt::MouseButton button)
{
    QTest::mouseClick(chart->theChartView, button, Qt::NoModifier, QPoint(20, 20));
}

// Qt emits activated() only for a choice made by the user, and setCurrentIndex() does not send it,
// so the signal is emitted by hand once the index is in place. `title` must be the full item text,
// as findText() matches the whole string by default.
void choose(GraphWindowController* chart, const QString& title)
{
    const int index = chart->susystPopup->findText(title);
    QVERIFY(index >= 0);
    chart->susystPopup->setCurrentIndex(index);
    Q_EMIT chart->susystPopup->activated(index);
}

QString titleOf(GraphWindowController* chart)
{
    return chart->window()->windowTitle();
}

} // namespace

// The chart window: the pop-up and title, the bar count in steps of ten shared through
// the document, Copy, the PNG, and the double click that asks the main window for a bar.
class TestChartWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsAllEntriesWhenOpened();
    void titlesByTheChosenSubsystem_data();
    // Qt Test calls the slot of the same name ending in _data first, then runs this one once for
    // each row it added.
    void titlesByTheChosenSubsystem();
    void stepsBarsByTen();
    void chartWindowsShareTheBarCount();
    void copiesThePeriodStartRightAfterOpening();
    void savesThePngWithoutTheDate();
    void cancellingThePngSavesNothing();
    void failedPngWriteAlerts_data();
    void failedPngWriteAlerts();
    void emptyDocumentGivesAnInertWindow();
    void doubleClickAsksTheMainWindowForTheBar();
    void showingAgainRebuildsThePopup();
};

void TestChartWindow::showsAllEntriesWhenOpened()
{
    const auto document = documentWithSeries();
    GraphWindowController* chart = openChart(*document);
    QCOMPARE(titleOf(chart), u"\U0001F4CA All Lumora_2021-04-07 20:00:00"_s);
    QCOMPARE(chart->susystPopup->count(), 3);
    QCOMPARE(chart->susystPopup->itemText(0), u"All"_s);
    // Sharing entries come first in the log and are more numerous, yet TimeMachine is listed
    // first: the order is case-sensitive, with capital T before small s.
    QCOMPARE(chart->susystPopup->itemText(1), u"com.apple.TimeMachine"_s);
    QCOMPARE(chart->susystPopup->itemText(2), u"com.apple.sharing"_s);
    QCOMPARE(chart->susystPopup->currentIndex(), 0);
    // 30 sharing entries plus 5 of TimeMachine.
    QCOMPARE(chart->theChartView->logSSystCount, 35);
    QCOMPARE(chart->theChartView->logBarValue.size(), 50);
    QCOMPARE(chart->theChartView->logBarValue, document->logBarValue);
    QCOMPARE(chart->theChartView->logBarLabel, document->logBarLabel);
    // Until a bar is selected, the returned date is the start of the whole period.
    QCOMPARE(chart->theChartView->theReturnedDate.value, kStart);
    QVERIFY(chart->theChartView->drawString);
    // Its document's window controller, closed with it.
    QCOMPARE(chart->document(), document.get());
}

// `name` is what the title shows of the choice: the part after the last dot, or the whole text for
// All, which has no dot.
void TestChartWindow::titlesByTheChosenSubsystem_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("count");
    QTest::newRow("TimeMachine") << u"com.apple.TimeMachine"_s << u"TimeMachine"_s << qint64(5);
    QTest::newRow("sharing") << u"com.apple.sharing"_s << u"sharing"_s << qint64(30);
    QTest::newRow("All") << u"All"_s << u"All"_s << qint64(35);
}

void TestChartWindow::titlesByTheChosenSubsystem()
{
    QFETCH(QString, choice);
    QFETCH(QString, name);
    QFETCH(qint64, count);
    const auto document = documentWithSeries();
    GraphWindowController* chart = openChart(*document);
    // Choosing sharing first makes the All row test the way back from a filtered chart, not merely
    // the state at opening.
    choose(chart, u"com.apple.sharing"_s);
    choose(chart, choice);
    QCOMPARE(titleOf(chart), u"\U0001F4CA "_s + name + u" Lumora_2021-04-07 20:00:00"_s);
    QCOMPARE(chart->theChartView->logSSystCount, count);
    // The bars must add up to the count the view reports, so an entry dropped or counted twice in
    // filtering would show here.
    qint64 sum = 0;
    for (const qint64 value : chart->theChartView->logBarValue)
        sum += value;
    QCOMPARE(sum, count);
    if (choice == u"com.apple.TimeMachine") {
        // All five in the bar of minute 30; the bars of the other subsystem stay 0.
        QCOMPARE(chart->theChartView->logBarValue[25], 5);
        // The sharing entry at second 0 would make this 1 if the filter let it through.
        QCOMPARE(chart->theChartView->logBarValue[0], 0);
    }
}

void TestChartWindow::stepsBarsByTen()
{
    const auto document = documentWithSeries();
    GraphWindowController* chart = openChart(*document);
    for (const qint64 expected : {60, 70, 80, 90, 100, 110}) {
        click(chart, Qt::LeftButton);
        QCOMPARE(document->theNoBins, expected);
        QCOMPARE(chart->theChartView->logBarValue.size(), expected);
    }
    // From 110, nine clicks reach the upper limit of 200 and the other six must change nothing.
    for (int i = 0; i < 15; ++i)
        click(chart, Qt::LeftButton);
    QCOMPARE(document->theNoBins, 200);
    QCOMPARE(chart->theChartView->logBarValue.size(), 200);
    QCOMPARE(chart->theChartView->logSSystCount, 35);

    // The window is not told of this change. The next click has to read the count from the
    // document, which gives 40 and not 190.
    document->theNoBins = 50;
    // The repeated 10 is the lower limit: the fifth click leaves the count as it is.
    for (const qint64 expected : {40, 30, 20, 10, 10}) {
        click(chart, Qt::RightButton);
        QCOMPARE(document->theNoBins, expected);
    }
    QCOMPARE(chart->theChartView->logBarValue.size(), 10);
    // A change of bars keeps the subsystem chosen.
    choose(chart, u"com.apple.TimeMachine"_s);
    click(chart, Qt::LeftButton);
    QCOMPARE(chart->theChartView->logSSystCount, 5);
    QCOMPARE(chart->theChartView->logBarValue.size(), 20);
}

void TestChartWindow::chartWindowsShareTheBarCount()
{
    const auto document = documentWithSeries();
    GraphWindowController* first = openChart(*document);
    GraphWindowController* second = openChart(*document);
    QVERIFY(first->window() != second->window());
    QCOMPARE(document->windowControllers().size(), 2);
    QCOMPARE(second->theChartView->logBarValue, first->theChartView->logBarValue);
    // The second window steps on from the first one's 60 to 70. A count kept in each window would
    // give 60 twice.
    click(first, Qt::LeftButton);
    click(second, Qt::LeftButton);
    QCOMPARE(document->theNoBins, 70);
    QCOMPARE(second->theChartView->logBarValue.size(), 70);
}

void TestChartWindow::copiesThePeriodStartRightAfterOpening()
{
    const auto document = documentWithSeries();
    GraphWindowController* chart = openChart(*document);
    // A known text on the pasteboard shows that the first copy really replaces it.
    platform::setPasteboardText(u"before"_s);
    // The same handler is called again after the selection changes, so it must look up the date
    // when it runs, not when it is handed out.
    const ActionHandler copy = chart->handlerFor(actions::copy);
    QVERIFY(copy);
    copy();
    QCOMPARE(platform::pasteboardText(), platform::PasteboardDateText::write(kStart));
    // After a Control-click the chosen bar's start.
    QTest::mouseClick(chart->theChartView, Qt::LeftButton, Qt::ControlModifier,
                      QPoint(chart->theChartView->width() - 1, 30));
    copy();
    // The rightmost pixel lies in the last of the 50 bars, index 49, which starts 49 * 72 = 3528
    // seconds into the hour.
    QCOMPARE(platform::pasteboardText(), platform::PasteboardDateText::write(kStart + 49 * 72.0));
}

void TestChartWindow::savesThePngWithoutTheDate()
{
    const auto document = documentWithSeries();
    GraphWindowController* chart = openChart(*document);
    choose(chart, u"com.apple.TimeMachine"_s);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"chart.png"_s);
    platform::ScopedScriptedDialogs dialogs;
    // The answer has to be queued before writePNGFile(), which asks for the path while it runs.
    dialogs->queueSavePanelAnswer(path);
    chart->writePNGFile();
    QCOMPARE(dialogs->savePanelsAsked().size(), std::size_t(1));
    const platform::SavePanelSpec& panel = dialogs->savePanelsAsked().front();
    QCOMPARE(panel.title, u"Save as PNG file"_s);
    QCOMPARE(panel.allowedFileTypes, QStringList{u"png"_s});
    QCOMPARE(panel.suggestedName, document->displayName());
    QVERIFY(panel.canCreateDirectories);
    QVERIFY(chart->theChartView->drawString); // the window goes on showing the date

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // peek() does not move the read position, so readAll() below still gets the file from its
    // signature on.
    QVERIFY(file.peek(8).startsWith("\x89PNG"));
    const QImage saved = QImage::fromData(file.readAll(), "PNG");
    QVERIFY(!saved.isNull());
    const qreal scale = chart->theChartView->devicePixelRatioF();
    // Widget sizes are in device-independent pixels and the image in physical ones: at a scale of
    // 2, a view of 400 by 300 is saved as 800 by 600.
    QCOMPARE(saved.size(), chart->theChartView->size() * scale);

    // Renders the view both ways for comparison. All three images are brought to one format,
    // because QImage treats images of different formats as unequal whatever their pixels.
    ChartView* view = chart->theChartView;
    view->drawString = false;
    const QImage withoutDate = view->renderImage(scale).convertToFormat(QImage::Format_ARGB32);
    view->drawString = true;
    const QImage withDate = view->renderImage(scale).convertToFormat(QImage::Format_ARGB32);
    const QImage read = saved.convertToFormat(QImage::Format_ARGB32);
    QVERIFY(read == withoutDate);
    // Proves that the date changes the picture at all; without this the equality above could hold
    // with the date drawn.
    QVERIFY(read != withDate);
}

void TestChartWindow::cancellingThePngSavesNothing()
{
    const auto document = documentWithSeries();
    GraphWindowController* chart = openChart(*document);
    QTemporaryDir dir;
    platform::ScopedScriptedDialogs dialogs;
    // An empty optional plays the user cancelling the panel.
    dialogs->queueSavePanelAnswer(std::nullopt);
    chart->writePNGFile();
    QCOMPARE(dialogs->savePanelsAsked().size(), std::size_t(1));
    QVERIFY(QDir(dir.path()).isEmpty());
    QVERIFY(dialogs->alertsAsked().empty());
    QVERIFY(chart->theChartView->drawString);
}

void TestChartWindow::failedPngWriteAlerts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folderInTheWay");
    QTest::addColumn<QString>("reason");
    // The first path fails because its parent folder does not exist, the second because the test
    // puts a folder at the path itself.
    QTest::newRow("no such folder") << u"missing/chart.png"_s << false << u"No such file or directory"_s;
    QTest::newRow("a folder in the way")
        << u"chart.png"_s << true << u"a folder of that name is in the way"_s;
}

void TestChartWindow::failedPngWriteAlerts()
{
    QFETCH(QString, name);
    QFETCH(bool, folderInTheWay);
    QFETCH(QString, reason);
    const auto document = documentWithSeries();
    GraphWindowController* chart = openChart(*document);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (folderInTheWay)
        QVERIFY(QDir(dir.path()).mkdir(name));
    platform::ScopedScriptedDialogs dialogs;
    dialogs->queueSavePanelAnswer(path);
    chart->writePNGFile();
    QCOMPARE(dialogs->alertsAsked().size(), std::size_t(1));
    const platform::AlertSpec& alert = dialogs->alertsAsked().front();
    QCOMPARE(alert.style, platform::AlertSpec::Style::Critical);
    QCOMPARE(alert.messageText, u"An error occurred in your last action:"_s);
    QCOMPARE(alert.informativeText, u"The file \u201c%1\u201d couldn\u2019t be saved: %2."_s.arg(
                                        QDir::toNativeSeparators(path), reason));
    // Nothing half-written is left, and a folder in the way stays a folder.
    QCOMPARE(QFileInfo(path).isDir(), folderInTheWay);
    // Hidden entries are listed too, so that a leftover temporary file with a leading dot would be
    // noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             folderInTheWay ? QStringList{name} : QStringList{});
    QVERIFY(chart->theChartView->drawString);
}

void TestChartWindow::emptyDocumentGivesAnInertWindow()
{
    // Only a name is set: with no entries and no series, the pop-up holds just All and the view
    // has no bars.
    ChartDocument document;
    document.setDisplayName(u"Untitled"_s);
    GraphWindowController* chart = openChart(document);
    QCOMPARE(titleOf(chart), u"\U0001F4CA All Untitled"_s);
    QCOMPARE(chart->susystPopup->count(), 1);
    QVERIFY(chart->theChartView->logBarValue.isEmpty());
    click(chart, Qt::LeftButton);
    click(chart, Qt::RightButton);
    // 50 is the count of a new document. Neither click may step it while there is nothing to draw.
    QCOMPARE(document.theNoBins, 50);
    Q_EMIT chart->susystPopup->activated(0);
    QCOMPARE(titleOf(chart), u"\U0001F4CA All Untitled"_s);
    QTest::mouseDClick(chart->theChartView, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QVERIFY(document.fetchedBins.isEmpty());

    // Without a document nothing happens at all.
    GraphWindowController orphan;
    orphan.showWindow();
    orphan.moreBins();
    orphan.fewerBins();
    orphan.selectSsystPopup();
    // Installed before the call below, so that a save panel, if one were asked for, would be
    // recorded.
    platform::ScopedScriptedDialogs dialogs;
    orphan.writePNGFile();
    QVERIFY(dialogs->savePanelsAsked().empty());
}

void TestChartWindow::doubleClickAsksTheMainWindowForTheBar()
{
    const auto document = documentWithSeries();
    GraphWindowController* chart = openChart(*document);
    // The point is the middle of bar 3 at 60 bars, which starts at 3 * 60 = 180 seconds. At 50
    // bars the same point would fall in bar 2, about 2.9 bars from the left, so the test also
    // shows that the double click uses the stepped count.
    const int barWidth = chart->theChartView->width() / 60; // after the first click's ten more
    const QPoint onBar3(barWidth * 3 + barWidth / 2, 40);
    QTest::mouseClick(chart->theChartView, Qt::LeftButton, Qt::NoModifier, onBar3);
    QTest::mouseDClick(chart->theChartView, Qt::LeftButton, Qt::NoModifier, onBar3);
    // Still 60 after the double click: the single click alone steps the count.
    QCOMPARE(document->theNoBins, 60);
    QCOMPARE(document->fetchedBins.size(), 1);
    QCOMPARE(document->fetchedBins[0].first, kStart + 3 * 60.0);
    QCOMPARE(document->fetchedBins[0].second, 60.0);
}

void TestChartWindow::showingAgainRebuildsThePopup()
{
    const auto document = documentWithSeries();
    GraphWindowController* chart = openChart(*document);
    choose(chart, u"com.apple.sharing"_s);
    // Moves the returned date to a selected bar, so that its return to kStart below means
    // something.
    QTest::mouseClick(chart->theChartView, Qt::LeftButton, Qt::ControlModifier, QPoint(300, 30));
    // A second fetch's series, not shown until the window is shown again.
    document->theJSONDictionaries = ParsedLog::parse('[' + entry(10, "org.example.new") + ']');
    document->finishEntrySeries(
        *buildEntrySeriesOf(*document->theJSONDictionaries, document->startDate, document->endDate));
    // Finishing a series leaves the pop-up of an open window alone; showWindow() is what rebuilds
    // it, and with it goes back to All and the period's start.
    QCOMPARE(chart->susystPopup->count(), 3);
    chart->showWindow();
    QCOMPARE(chart->susystPopup->count(), 2);
    QCOMPARE(chart->susystPopup->itemText(1), u"org.example.new"_s);
    QCOMPARE(chart->susystPopup->currentIndex(), 0);
    QCOMPARE(chart->theChartView->theReturnedDate.value, kStart);
    QCOMPARE(chart->theChartView->logSSystCount, 1);
}

// The class with Q_OBJECT stands in a .cpp file, so the output of moc is included here to give it
// its meta-object.
QTEST_MAIN(TestChartWindow)
#include "test_chart_window.moc"
