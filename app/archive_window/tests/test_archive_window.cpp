/*
 * Drives the logarchive window as a user would, by clicks or by calling the methods behind them,
 * and checks the output text, the view, the note and the files on disk. Panels are scripted: an
 * answer must be queued before the action that opens the panel, because the panel is answered
 * within that call. Small archives and log stores are written to temporary folders, and settings
 * live in memory, renewed for each test function. Builds end asynchronously, so those tests wait
 * for buildFinished through a signal spy before looking at results.
 */
#include "archive_window/archive_window.h"

#include "archive/archive_builder.h"
#include "archive/statistics_analysis.h"

#include <platform/memory_settings_store.h>
#include <platform/scripted_dialogs.h>
#include <platform/settings_store.h>
#include <results_view/results_view.h>
#include <settings/settings_keys.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;
using namespace lumora;

namespace {

// False for a partial write as well as for a file that cannot be opened.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The marker text keeps a missing file from passing as an empty one where an empty file is
// expected.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A small logarchive: one Persist file and a statistics file with one rotation record.
QString makeArchive(const QString& folder)
{
    const QString archive = folder + u"/small.logarchive"_s;
    QDir().mkpath(archive + u"/Persist"_s);
    QDir().mkpath(archive + u"/Extra"_s);
    writeFile(archive + u"/Persist/0000000000000001.tracev3"_s, "x");
    QByteArray record =
        "--- !logd statistics record\ntype  : File Rotate\nfile  : Persist/0000000000000001.tracev3\n"
        "time  : 2024-05-01 07:00:00+0000\ntotal : 42\nprocs :\n";
    // The counts fall from 10 to 5 for p0 to p5, so p0 comes first in the analysis with 10.
    for (int i = 0; i < 6; ++i)
        record += "    - [        " + QByteArray::number(10 - i) + ",  10.0, /usr/bin/p"
                  + QByteArray::number(i) + " ]\n";
    writeFile(archive + u"/Extra/logdata.statistics.0.txt"_s, record);
    return archive;
}

// A store as a log daemon keeps one.
QString makeStore(const QString& folder)
{
    const QString store = folder + u"/store"_s;
    for (const QString& sub :
         {u"uuidtext/0A"_s, u"diagnostics/Persist"_s, u"diagnostics/Special"_s, u"diagnostics/Signpost"_s,
          u"diagnostics/HighVolume"_s, u"diagnostics/timesync"_s})
        QDir().mkpath(store + u'/' + sub);
    // The contents are only a few bytes, enough for a build that copies files without reading log
    // entries from them.
    writeFile(store + u"/uuidtext/0A/6D4EED7F0D58425C05EA091A0CA3BE"_s, "LMRUUIDT\n/usr/libexec/a\n");
    writeFile(store + u"/diagnostics/Persist/0000000000000001.tracev3"_s, "p");
    writeFile(store + u"/diagnostics/logdata.LiveData.tracev3"_s, "l");
    return store;
}

// Null when no button has that name, and the callers use the result unchecked, so a renamed button
// crashes the test rather than failing a comparison.
QPushButton* button(ArchWindowController& controller, const QString& name)
{
    return controller.window()->findChild<QPushButton*>(name);
}

} // namespace

// The logarchive tool's window, headless, with scripted panels and settings in memory.
class ArchiveWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test function and each data row, so a font size stored by one cannot reach
    // the next.
    void init() { platform::setSettingsStore(std::make_unique<platform::MemorySettingsStore>()); }
    void cleanup() { platform::setSettingsStore(nullptr); }

    void eachShowingTitlesAndTurnsTheCheckBoxesOff();
    void fontSizeReadingAndSteps_data();
    void fontSizeReadingAndSteps();
    void restyleKeepsTheTextExactly();
    void catalogueThroughItsButton();
    void analysisFollowsTheCsvCheckBox();
    void cancelledPanelsChangeNothing();
    void buildWithAndWithoutProgress();
    void buildIntoAnExistingBundleChangesNothing();
    void saveWritesUtf8Atomically();
    void aFailedSaveIsReportedInTheOutput();
    void outputOfAHundredThousandLines();
    void aLongOutputShowsItsFirstPartAndSavesWhole();
    void windowsAreIndependent();
    void viewMenuSizesReachTheWindow();
};

void ArchiveWindowTest::eachShowingTitlesAndTurnsTheCheckBoxesOff()
{
    ArchWindowController controller;
    controller.showWindow();
    ArchViewController& view = controller.viewController();
    QCOMPARE(controller.window()->windowTitle(), u"Logarchive Tool"_s);
    QVERIFY(view.csvCheckbox && view.debugCheckbox);
    QVERIFY(!view.csvCheckbox->isChecked());
    QVERIFY(!view.debugCheckbox->isChecked());
    QCOMPARE(view.outputPlainText(), QString());
    // Turned on first, so that the second showing has something to reset.
    view.csvCheckbox->setChecked(true);
    view.debugCheckbox->setChecked(true);
    controller.window()->hide();
    controller.showWindow();
    QVERIFY(!view.csvCheckbox->isChecked());
    QVERIFY(!view.debugCheckbox->isChecked());
}

void ArchiveWindowTest::fontSizeReadingAndSteps_data()
{
    QTest::addColumn<double>("stored"); // NaN: absent
    QTest::addColumn<double>("shown");
    QTest::addColumn<double>("afterBigger");
    QTest::addColumn<double>("afterSmaller");
    // NaN can stand for "absent" because it is no valid size; the test has to ask std::isnan,
    // since NaN does not equal even itself.
    const double absent = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("absent") << absent << 12.0 << 13.0 << 11.0;
    QTest::newRow("3.5 is below the least") << 3.5 << 12.0 << 13.0 << 11.0;
    // Reading has a lower bound only, so 80 is shown as stored. Bigger then gives min(81, 60) = 60
    // and Smaller max(79, 4) = 79.
    QTest::newRow("80 is kept until a step") << 80.0 << 80.0 << 60.0 << 79.0;
    QTest::newRow("at 4 smaller stays 4") << 4.0 << 4.0 << 5.0 << 4.0;
    QTest::newRow("at 60 bigger stays 60") << 60.0 << 60.0 << 60.0 << 59.0;
}

void ArchiveWindowTest::fontSizeReadingAndSteps()
{
    QFETCH(double, stored);
    QFETCH(double, shown);
    QFETCH(double, afterBigger);
    QFETCH(double, afterSmaller);
    for (const bool bigger : {true, false}) {
        // A new store and window for each direction, so that Smaller starts from the stored size
        // and not from what Bigger left.
        platform::setSettingsStore(std::make_unique<platform::MemorySettingsStore>());
        if (!std::isnan(stored))
            platform::settingsStore().writeReal(keys::kArchFontSize, stored);
        ArchWindowController controller;
        controller.showWindow();
        ArchViewController& view = controller.viewController();
        QCOMPARE(view.theFontSize, shown);
        // Gives the view a text, so the size is checked on shown content and not just on the empty
        // text from loading.
        view.setOutputString(u"text\n"_s);
        QCOMPARE(view.outputText->styledText().fontSize(), shown);
        // Through the buttons, as a user presses them.
        QTest::mouseClick(button(controller, bigger ? u"incFontSize"_s : u"decFontSize"_s), Qt::LeftButton);
        const double expected = bigger ? afterBigger : afterSmaller;
        QCOMPARE(view.theFontSize, expected);
        // Checked apart from the value: in the "absent" row nothing was stored before, so the step
        // itself must have written the key.
        QVERIFY(platform::settingsStore().contains(keys::kArchFontSize));
        QCOMPARE(platform::settingsStore().readReal(keys::kArchFontSize), expected);
        QCOMPARE(view.outputText->styledText().fontSize(), expected);
    }
}

void ArchiveWindowTest::restyleKeepsTheTextExactly()
{
    ArchWindowController controller;
    controller.showWindow();
    ArchViewController& view = controller.viewController();
    const QString text = u"a\ttabbed line\n\n\nblank lines above\ntrailing text without a break"_s;
    // The cut after 10 characters falls inside the word "line", so the two parts must join without
    // a break between them.
    view.setOutputString(text.left(10));
    view.appendOutputString(text.mid(10));
    view.incFontSize();
    view.incFontSize();
    QCOMPARE(view.outputPlainText(), text);
    // Two steps up from the default of 12.
    QCOMPARE(view.outputText->styledText().fontSize(), 14.0);
}

void ArchiveWindowTest::catalogueThroughItsButton()
{
    QTemporaryDir dir;
    const QString archive = makeArchive(dir.path());
    platform::ScopedScriptedDialogs dialogs;
    // Answers the next open panel with the archive's path; no real panel appears.
    dialogs->queueOpenPanelAnswer(archive);
    ArchWindowController controller;
    controller.showWindow();
    QTest::mouseClick(button(controller, u"catalogueButton"_s), Qt::LeftButton);
    ArchViewController& view = controller.viewController();
    QVERIFY(view.outputPlainText().startsWith(u"Catalogue listing of "_s + archive + u" :\n"_s));
    // The message ends without a line break, so the entry for the file follows it directly.
    QVERIFY(
        view.outputPlainText().contains(u"No such file or directory.Persist/0000000000000001.tracev3\t"_s));
    QCOMPARE(view.theFileArray.size(), 1);
    // One click asks for one panel; a second question would show up here.
    QCOMPARE(dialogs->openPanelsAsked().size(), std::size_t(1));
    const platform::OpenPanelSpec& panel = dialogs->openPanelsAsked().front();
    QCOMPARE(panel.allowedFileTypes, QStringList{u"logarchive"_s});
    QVERIFY(panel.canChooseFiles);
}

void ArchiveWindowTest::analysisFollowsTheCsvCheckBox()
{
    QTemporaryDir dir;
    const QString archive = makeArchive(dir.path());
    platform::ScopedScriptedDialogs dialogs;
    ArchWindowController controller;
    controller.showWindow();
    ArchViewController& view = controller.viewController();
    dialogs->queueOpenPanelAnswer(archive);
    QTest::mouseClick(button(controller, u"theAnalyseButton"_s), Qt::LeftButton);
    // The report drops the time zone from the record and the folder from the process path:
    // /usr/bin/p0 becomes p0.
    QVERIFY(view.outputPlainText().startsWith(
        u"Analysis of "_s + archive
        + u" :\n0000000000000001.tracev3 2024-05-01 07:00:00 42:\n\t10 10.0 p0\n"_s));
    QCOMPARE(view.theStatsDict.size(), 1);
    view.csvCheckbox->setChecked(true);
    dialogs->queueOpenPanelAnswer(archive);
    QTest::mouseClick(button(controller, u"theAnalyseButton"_s), Qt::LeftButton);
    // Checking from the start of the text also shows that the second analysis replaced the report
    // instead of following it.
    QVERIFY(view.outputPlainText().startsWith(
        kStatisticsCsvHeader + u"2024-05-01,07:00:00,42,0000000000000001.tracev3,10,10.0,p0\n"_s));
}

void ArchiveWindowTest::cancelledPanelsChangeNothing()
{
    platform::ScopedScriptedDialogs dialogs;
    ArchWindowController controller;
    controller.showWindow();
    ArchViewController& view = controller.viewController();
    view.setOutputString(u"kept\n"_s);
    // No answer is queued for these four calls, and a scripted panel without one counts as
    // cancelled.
    view.catalogueButton();
    view.theAnalyseButton();
    view.copyButton();
    view.theSaveButton();
    QCOMPARE(view.outputPlainText(), u"kept\n"_s);
    // A cancelled save panel for the destination leaves the source line.
    QTemporaryDir dir;
    // Only the source panel gets an answer, so the copy stops at the destination panel.
    dialogs->queueOpenPanelAnswer(dir.path());
    view.copyButton();
    QCOMPARE(view.outputPlainText(), u"Source: "_s + dir.path() + u'\n');
    QVERIFY(!view.isBuilding());
    // Shows that the source panel really was opened and took its answer.
    QVERIFY(dialogs->allAnswersUsed());
}

void ArchiveWindowTest::buildWithAndWithoutProgress()
{
    QTemporaryDir dir;
    const QString store = makeStore(dir.path());
    platform::ScopedScriptedDialogs dialogs;
    ArchWindowController controller;
    controller.showWindow();
    ArchViewController& view = controller.viewController();
    // Made before the build starts, so that the end of the build cannot be missed.
    QSignalSpy finished(&view, &ArchViewController::buildFinished);

    const QString quiet = dir.filePath(u"quiet.logarchive"_s);
    dialogs->queueOpenPanelAnswer(store);
    dialogs->queueSavePanelAnswer(quiet);
    QTest::mouseClick(button(controller, u"copyButton"_s), Qt::LeftButton);
    // Checked before wait() runs the event loop; this relies on the end of the build being
    // delivered through that loop, so that a fast build still counts as running here.
    QVERIFY(view.isBuilding());
    QVERIFY(!button(controller, u"catalogueButton"_s)->isEnabled());
    // The 20 seconds are an upper bound, not a delay: wait() returns as soon as the signal comes.
    QVERIFY(finished.wait(20000));
    // An exact comparison, because a build without progress that succeeds adds nothing after the
    // two path lines.
    QCOMPARE(view.outputPlainText(), u"Source: "_s + store + u"\nDestination:"_s + quiet + u'\n');
    QVERIFY(QFile::exists(quiet + u"/Info.plist"_s));
    QVERIFY(button(controller, u"catalogueButton"_s)->isEnabled());
    const platform::OpenPanelSpec& source = dialogs->openPanelsAsked().front();
    QVERIFY(source.canChooseDirectories && !source.canChooseFiles && source.showsHiddenFiles);
    QCOMPARE(dialogs->savePanelsAsked().front().allowedFileTypes, QStringList{u"logarchive"_s});

    const QString loud = dir.filePath(u"loud.logarchive"_s);
    view.debugCheckbox->setChecked(true);
    dialogs->queueOpenPanelAnswer(store);
    dialogs->queueSavePanelAnswer(loud);
    view.copyButton();
    // Waits for a new signal; the one from the first build, already recorded by the spy, does not
    // satisfy it.
    QVERIFY(finished.wait(20000));
    const QString text = view.outputPlainText();
    // The first progress line comes straight after the destination, so nothing is lost or
    // reordered between the two sources of text.
    QVERIFY(text.startsWith(u"Source: "_s + store + u"\nDestination:"_s + loud + u"\ncopying from "_s + store
                            + u"/uuidtext to "_s + loud + u'\n'));
    QVERIFY(text.endsWith(u"writing export dictionary to "_s + loud + u"/Info.plist\n"_s));
    QVERIFY(text.contains(u"theImportDict is empty or missing.\n"_s));
}

void ArchiveWindowTest::buildIntoAnExistingBundleChangesNothing()
{
    QTemporaryDir dir;
    const QString store = makeStore(dir.path());
    const QString bundle = dir.filePath(u"existing.logarchive"_s);
    QVERIFY(QDir().mkpath(bundle));
    // The old content serves as a marker: a build that wrote its own Info.plist would replace it.
    QVERIFY(writeFile(bundle + u"/Info.plist"_s, "old"));
    platform::ScopedScriptedDialogs dialogs;
    ArchWindowController controller;
    controller.showWindow();
    ArchViewController& view = controller.viewController();
    QSignalSpy finished(&view, &ArchViewController::buildFinished);
    dialogs->queueOpenPanelAnswer(store);
    dialogs->queueSavePanelAnswer(bundle);
    view.copyButton();
    QVERIFY(finished.wait(20000));
    QVERIFY(view.outputPlainText().endsWith(ArchiveBuilder::destinationExistsMessage(bundle)));
    // Info.plist must still be the only entry, which shows that the build refused before it copied
    // or created anything in the bundle.
    QCOMPARE(QDir(bundle).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{u"Info.plist"_s});
    QCOMPARE(readFile(bundle + u"/Info.plist"_s), QByteArray("old"));
}

void ArchiveWindowTest::saveWritesUtf8Atomically()
{
    QTemporaryDir dir;
    platform::ScopedScriptedDialogs dialogs;
    ArchWindowController controller;
    controller.showWindow();
    ArchViewController& view = controller.viewController();
    const QString empty = dir.filePath(u"empty.txt"_s);
    dialogs->queueSavePanelAnswer(empty);
    QTest::mouseClick(button(controller, u"theSaveButton"_s), Qt::LeftButton);
    // Existence is checked by itself, since saving an empty output must create a file and not be
    // skipped.
    QVERIFY(QFile::exists(empty));
    QCOMPARE(readFile(empty), QByteArray());

    const QString path = dir.filePath(u"output.txt"_s);
    // Longer than the new text, so overwriting it in place without shortening it would leave a
    // tail behind.
    QVERIFY(writeFile(path, "an older file, longer than the new text"));
    // Characters of two and three UTF-8 bytes, a tab and no final line feed, which the file must
    // hold byte for byte.
    view.setOutputString(u"Caf\u00e9 \u2014 \u65e5\u672c\n\tend"_s);
    dialogs->queueSavePanelAnswer(path);
    view.theSaveButton();
    QCOMPARE(readFile(path), u"Caf\u00e9 \u2014 \u65e5\u672c\n\tend"_s.toUtf8());
    QCOMPARE(dialogs->savePanelsAsked().back().allowedFileTypes, QStringList({u"txt"_s, u"text"_s}));
    // Only the two saved files remain, so the write leaves no temporary file beside them.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({u"empty.txt"_s, u"output.txt"_s}));
}

void ArchiveWindowTest::aFailedSaveIsReportedInTheOutput()
{
    QTemporaryDir dir;
    platform::ScopedScriptedDialogs dialogs;
    ArchWindowController controller;
    controller.showWindow();
    ArchViewController& view = controller.viewController();
    view.setOutputString(u"text\n"_s);
    // The folder does not exist, so the write has to fail.
    dialogs->queueSavePanelAnswer(dir.filePath(u"no/such/folder/out.txt"_s));
    view.theSaveButton();
    // The old text stays in front, the message names the file without its folder, and the reason
    // after the colon is left open because it depends on the system.
    QVERIFY2(
        view.outputPlainText().startsWith(u"text\nThe file \u201Cout.txt\u201D couldn\u2019t be saved: "_s),
        qPrintable(view.outputPlainText()));
    QVERIFY(!view.outputPlainText().endsWith(u'\n'));
}

// The view draws only what is on screen: a report of 100,000 lines is shown, appended to,
// scrolled and restyled without laying out every line.
void ArchiveWindowTest::outputOfAHundredThousandLines()
{
    ArchWindowController controller;
    controller.showWindow();
    ArchViewController& view = controller.viewController();
    QString report;
    report.reserve(100000 * 40);
    for (int i = 0; i < 100000; ++i)
        report += u"\t%1 12.5 process-number-%2\n"_s.arg(i).arg(i % 977);
    // A line is at most 31 bytes, so the report stays near 3 MB, well below the view's default
    // limit, and all its lines are shown.
    view.setOutputString(report);
    view.appendOutputString(u"one more\n"_s);
    QCOMPARE(view.outputText->lineCount(), qsizetype(100001));
    view.outputText->scrollToLine(LineIndex{99990});
    view.incFontSize();
    // A bigger font changes how many lines fit, so the check leaves room; it only has to show that
    // the view did not jump back towards the start.
    QVERIFY(view.outputText->firstVisibleLine().value > 99000);
    // 99999 % 977 is 345, the number at the end of the report's last line.
    QVERIFY(view.outputPlainText().endsWith(u"process-number-%1\none more\n"_s.arg(99999 % 977)));
}

// Beyond its limit the view holds the output's first whole lines and a note counts them
// all; the output itself, which a save writes, stays whole and grows on.
void ArchiveWindowTest::aLongOutputShowsItsFirstPartAndSavesWhole()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(u"long.logarchive"_s);
    QVERIFY(QDir().mkpath(archive + u"/Extra"_s));
    QByteArray records;
    for (int record = 0; record < 40; ++record) {
        records += "--- !logd statistics record\ntype  : File Rotate\nfile  : Persist/"
                   + QByteArray::number(record).rightJustified(16, '0')
                   + ".tracev3\ntime  : 2024-05-01 07:00:00+0000\ntotal : 42\nprocs :\n";
        // The accented letter takes two bytes in UTF-8, so a limit counted in characters would
        // give a different result from one counted in bytes.
        for (int i = 0; i < 6; ++i)
            records += "    - [        " + QByteArray::number(10 - i) + ",  10.0, /usr/bin/p\u00e9"
                       + QByteArray::number(i) + " ]\n";
    }
    QVERIFY(writeFile(archive + u"/Extra/logdata.statistics.0.txt"_s, records));
    platform::ScopedScriptedDialogs dialogs;
    ArchWindowController controller;
    controller.showWindow();
    ArchViewController& view = controller.viewController();
    // Set before the analysis, since the limit is applied as text arrives; changing it later does
    // not cut what is already shown.
    view.shownOutputLimit = 1000;
    dialogs->queueOpenPanelAnswer(archive);
    view.theAnalyseButton();

    const QString whole = view.outputPlainText();
    // One heading line, then for each of the 40 records a line of its own and six process lines:
    // 281.
    QCOMPARE(whole.count(u'\n'), 1 + 40 * 7);
    const QString shown = view.outputText->styledText().text();
    QVERIFY2(whole.startsWith(shown) && shown.endsWith(u'\n'), qPrintable(shown));
    // Measured in bytes, as the limit is.
    QVERIFY(shown.toUtf8().size() <= 1000);
    // Every whole line that fits is shown.
    QVERIFY(shown.toUtf8().size() + whole.mid(shown.size()).section(u'\n', 0, 0).toUtf8().size() + 1 > 1000);
    QVERIFY(view.outputNote->isVisible());
    const qsizetype shownLines = shown.count(u'\n');
    QVERIFY2(view.outputNote->text().startsWith(u"Showing the first %1 of 281 lines"_s.arg(shownLines)),
             qPrintable(view.outputNote->text()));

    // The view has already stopped, so this line changes only the note: 281 becomes 282.
    view.appendOutputString(u"one more\n"_s);
    QCOMPARE(view.outputText->styledText().text(), shown);
    QVERIFY2(view.outputNote->text().contains(u" of 282 lines"_s), qPrintable(view.outputNote->text()));
    const QString saved = dir.filePath(u"saved.txt"_s);
    dialogs->queueSavePanelAnswer(saved);
    view.theSaveButton();
    // The save takes the output itself, so it includes the lines the view left out and the one
    // added last.
    QCOMPARE(readFile(saved), (whole + u"one more\n"_s).toUtf8());

    // One line longer than the limit is cut before a character, never inside one.
    view.setOutputString(QString(800, u'\u00e9'));
    QCOMPARE(view.outputText->styledText().text(), QString(500, u'\u00e9'));
    QVERIFY(view.outputNote->isVisible());
    // A new output starts the counts again, so a short text is shown whole and the note
    // disappears.
    view.setOutputString(u"short\n"_s);
    QCOMPARE(view.outputText->styledText().text(), u"short\n"_s);
    QVERIFY(!view.outputNote->isVisible());
}

void ArchiveWindowTest::windowsAreIndependent()
{
    ArchWindowController first;
    first.showWindow();
    first.viewController().setOutputString(u"first window\n"_s);
    // Goes from 12 to 13 and stores 13, which the second window reads when it loads.
    first.viewController().incFontSize();
    ArchWindowController second;
    second.showWindow();
    QCOMPARE(second.viewController().outputPlainText(), QString());
    QCOMPARE(second.viewController().theFontSize, 13.0);
    // Stores 14, yet the first window keeps 13, because the setting is read on loading and not
    // followed afterwards.
    second.viewController().incFontSize();
    QCOMPARE(first.viewController().outputText->styledText().fontSize(), 13.0);
    QCOMPARE(second.viewController().outputText->styledText().fontSize(), 14.0);
}

void ArchiveWindowTest::viewMenuSizesReachTheWindow()
{
    ArchWindowController controller;
    controller.showWindow();
    // The handler is bound to this window's controller, so calling it without arguments steps this
    // window's size.
    const ActionHandler bigger = controller.handlerFor(actions::incFontSize);
    QVERIFY(bigger);
    bigger();
    QCOMPARE(controller.viewController().theFontSize, 13.0);
    QVERIFY(controller.handlerFor(actions::decFontSize));
    // An action that this window does not map gives a handler that tests false.
    QVERIFY(!controller.handlerFor(actions::getLogButton));
}

// The class with Q_OBJECT is defined in a .cpp file, so its generated .moc has to be included
// here, after the definition.
QTEST_MAIN(ArchiveWindowTest)
#include "test_archive_window.moc"
