// The logarchive tool over what the stand-in reads as a journal: a logarchive collected
// from the journal (journal.export) and folders of journal files.
#include "archive/catalogue.h"
#include "archive/journal_bundle.h"
#include "archive/statistics_analysis.h"

#include "archive_test_support.h"

#include <journal_files/journal_files.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using lumora::TextOutput;

// Qt Test keeps each cell of a data table as a QVariant, which needs the enum's meta type; the
// declaration has to stand at global scope and before the addColumn that uses it.
Q_DECLARE_METATYPE(lumora::AnalysisForm)

namespace {

// 2023-11-14 22:13:20 UTC, 17:13:20 in New York (the tests' zone, -0500 in November).
constexpr qint64 kBase = lumora::test::kJournalBase;
// The journal counts microseconds from 1970, while a JournalSpan is compared here in seconds from
// 2001-01-01 UTC. The two epochs lie 978307200 seconds apart, which makes kBase 721692800.
constexpr double kBaseReference = 1700000000.0 - 978307200.0;

using lumora::test::exportField;
using lumora::test::littleEndianLength;

// An entry `second`s after kBase.
QByteArray entry(int second, const QByteArray& message)
{
    // A negative `second` puts the entry before kBase. The LL suffix keeps the product in 64 bits;
    // as an int it would overflow from 2148 seconds on.
    return lumora::test::exportEntry(kBase + second * 1000000LL, message);
}

// A journal file's header as the catalogue reads it.
QByteArray header(const char* magic, quint64 headerSize, quint64 entries, quint64 head, quint64 tail,
                  qsizetype size = lumora::kJournalHeaderBytes)
{
    // Starts from zeros and puts the signature at byte 0, the header's own size at 88, the entry
    // count at 152 and the times of the oldest and newest entry at 184 and 192. Each replace has
    // to put in as many bytes as it takes out, or the later fields would move.
    QByteArray bytes(lumora::kJournalHeaderBytes, '\0');
    bytes.replace(0, 8, QByteArray(magic, 8));
    bytes.replace(88, 8, littleEndianLength(headerSize));
    bytes.replace(152, 8, littleEndianLength(entries));
    bytes.replace(184, 8, littleEndianLength(head));
    bytes.replace(192, 8, littleEndianLength(tail));
    // A smaller `size` cuts bytes off the end, so that a row can offer a header that is not whole.
    return bytes.left(size);
}

// Makes the paths of `layout` under `root`: a folder where a path ends with "/".
bool lay(const QString& root, const QStringList& layout)
{
    // Parent folders are made as needed, so a layout may name a file without its folder. Files
    // hold the single byte "x": what is tested with them hangs on names and kinds, not on content.
    for (const QString& path : layout) {
        const QString full = root + u'/' + path;
        if (!QDir().mkpath(QFileInfo(full).path()))
            return false;
        if (path.endsWith(u'/') ? !QDir().mkpath(full) : !lumora::test::writeFile(full, "x"))
            return false;
    }
    return true;
}

// Gives back the text that the listing wrote and, when asked, its entry lines as a separate list,
// so that a test can count them without taking the text apart.
QString catalogue(const QString& archive, QStringList* lines = nullptr)
{
    TextOutput output;
    QStringList theFileArray;
    lumora::catalogueArchive(archive, output, theFileArray);
    if (lines)
        *lines = theFileArray;
    return output.text();
}

} // namespace

// Goes from the smallest part up: the time span of export text and of a file header, then the rule
// that tells a journal bundle by its names, then the catalogue and the statistics over whole
// bundles. The tests that need files make their own temporary folder, so none relies on what
// another left behind.
class JournalBundleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls a slot whose name ends in _data to fill the table, then runs the slot of the
    // same name without that ending once for each row.
    void exportSpan_data();
    void exportSpan();
    void headerSpan_data();
    void headerSpan();
    void bundleRule_data();
    void bundleRule();
    void collectedBundleCatalogue();
    void emptyExportShowsItsFileDates();
    void statisticsOfJournalBundles_data();
    void statisticsOfJournalBundles();
    void journalFilesAndCollectedBundle();
};

void JournalBundleTest::exportSpan_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("oldest"); // seconds after kBase
    QTest::addColumn<int>("newest");

    QTest::newRow("one entry") << entry(7, "a") << true << 7 << 7;
    // The span comes from the smallest and largest time, not from the first and last entry: 5, -3
    // and 2 give -3 to 5.
    QTest::newRow("entries out of time order")
        << entry(5, "a") + entry(-3, "b") + entry(2, "c") << true << -3 << 5;
    // The binary field's length says how far the value goes. Read line by line instead, the text
    // inside the message would pass for a time of 1 microsecond after 1970 and become the oldest.
    QTest::newRow("a binary value holding a timestamp line")
        << entry(1, "x\n__REALTIME_TIMESTAMP=1\n\n") + entry(4, "y") << true << 1 << 4;
    // The length is the largest 64-bit number, which no content can hold and which would wrap if
    // added to a position. The time before it (0) still counts, the one 100 seconds later in the
    // same entry does not, and reading goes on with the entry at 3, which gives 0 to 3.
    QByteArray wrongLength = exportField("__REALTIME_TIMESTAMP", QByteArray::number(kBase)) + "MESSAGE\n"
                             + littleEndianLength(~0ULL) + "abc\n"
                             + exportField("__REALTIME_TIMESTAMP", QByteArray::number(kBase + 100000000))
                             + '\n';
    QTest::newRow("a length not to be trusted ends its entry")
        << wrongLength + entry(3, "after") << true << 0 << 3;
    // The field claims 40 bytes and 5 follow. The entry before it is kept, so the span stays 2 to
    // 2.
    QTest::newRow("a length past the end")
        << entry(2, "a") + "MESSAGE\n" + littleEndianLength(40) + "short" << true << 2 << 2;
    QTest::newRow("cut inside a length") << entry(6, "a") + "MESSAGE\n\x01\x02" << true << 6 << 6;
    QTest::newRow("no timestamp") << QByteArray("MESSAGE=a\nPRIORITY=3\n\n") << false << 0 << 0;
    // Digits followed by a letter, and an empty value, both count as no time at all; neither is
    // read as far as it goes or as zero.
    QTest::newRow("a timestamp that is no number")
        << QByteArray("__REALTIME_TIMESTAMP=17000x\nMESSAGE=a\n\n__REALTIME_TIMESTAMP=\n\n") << false << 0
        << 0;
    QTest::newRow("empty") << QByteArray() << false << 0 << 0;
    QTest::newRow("blank lines only") << QByteArray("\n\n\n") << false << 0 << 0;
}

void JournalBundleTest::exportSpan()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, found);
    QFETCH(int, oldest);
    QFETCH(int, newest);
    const std::optional<lumora::JournalSpan> span = lumora::exportFormSpan(text);
    QCOMPARE(span.has_value(), found);
    // The optional may be read only when it holds a value. Whole seconds of this size are exact in
    // a double, so no tolerance is needed, and the outer parentheses keep the comma inside the
    // braces from splitting the macro's arguments.
    if (found)
        QCOMPARE(*span, (lumora::JournalSpan{kBaseReference + oldest, kBaseReference + newest}));
}

void JournalBundleTest::headerSpan_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("found");
    // Microseconds, as in the file: the tail is 90 seconds after the head.
    const quint64 head = kBase, tail = kBase + 90000000;
    QTest::newRow("a header with entries") << header("LPKSHHRH", 272, 12, head, tail) << true;
    QTest::newRow("one byte short") << header("LPKSHHRH", 272, 12, head, tail, 207) << false;
    QTest::newRow("not a journal file") << header("LPKSHHRX", 272, 12, head, tail) << false;
    QTest::newRow("no entries") << header("LPKSHHRH", 272, 0, 0, 0) << false;
    // A header that says it is 184 bytes long ends just where the oldest entry's time would begin.
    // The bytes at 184 and 192 are filled in all the same, and must not be taken for times.
    QTest::newRow("a header too old for entry times") << header("LPKSHHRH", 184, 12, head, tail) << false;
    QTest::newRow("the tail before the head") << header("LPKSHHRH", 272, 12, tail, head) << false;
}

void JournalBundleTest::headerSpan()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, found);
    const std::optional<lumora::JournalSpan> span = lumora::journalHeaderSpan(bytes);
    QCOMPARE(span.has_value(), found);
    if (found)
        QCOMPARE(*span, (lumora::JournalSpan{kBaseReference, kBaseReference + 90}));
}

void JournalBundleTest::bundleRule_data()
{
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<bool>("journal");
    // 32 hexadecimal digits, in both letter cases, so that the folder rule is tried with either.
    const QString machine = u"0123456789abcdef0123456789ABCDEF"_s;
    QTest::newRow("collected: Info.plist beside journal.export")
        << QStringList{u"Info.plist"_s, u"journal.export"_s} << true;
    QTest::newRow("journal.export without Info.plist") << QStringList{u"journal.export"_s} << false;
    QTest::newRow("Info.plist beside a folder journal.export")
        << QStringList{u"Info.plist"_s, u"journal.export/"_s} << false;
    // From here on the journal files themselves decide. They count at the top or one folder down
    // when that folder is named like a machine, but not deeper and not in a folder of another
    // name.
    QTest::newRow("journal files at the top") << QStringList{u"system.journal"_s} << true;
    QTest::newRow("an archived journal file") << QStringList{u"system@1-2-3.journal~"_s} << true;
    QTest::newRow("journal files in a machine's folder")
        << QStringList{machine + u"/"_s, machine + u"/user-1000.journal"_s} << true;
    QTest::newRow("journal files two folders down")
        << QStringList{machine + u"/"_s, machine + u"/"_s + machine + u"/system.journal"_s} << false;
    QTest::newRow("journal files in a folder of another name")
        << QStringList{u"remote/"_s, u"remote/system.journal"_s} << false;
    QTest::newRow("a folder named like a journal file") << QStringList{u"system.journal/"_s} << false;
    // Info.plist works both ways: journal.export needs it beside it, while journal files beside it
    // do not make a journal bundle.
    QTest::newRow("Info.plist beside journal files")
        << QStringList{u"Info.plist"_s, u"system.journal"_s} << false;
    QTest::newRow("an ordinary logarchive")
        << QStringList{u"Info.plist"_s, u"Persist/"_s, u"Persist/0000000000000001.tracev3"_s, u"Extra/"_s}
        << false;
}

void JournalBundleTest::bundleRule()
{
    QFETCH(QStringList, layout);
    QFETCH(bool, journal);
    QTemporaryDir dir;
    const QString bundle = dir.filePath(u"b.logarchive"_s);
    QVERIFY(QDir().mkpath(bundle));
    QVERIFY(lay(bundle, layout));
    QCOMPARE(lumora::isJournalBundle(bundle), journal);
}

// The bundle `log collect` makes from the journal: its export listed, dated by its entries;
// no error for the store's folders it never has.
void JournalBundleTest::collectedBundleCatalogue()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(u"collected.logarchive"_s);
    QVERIFY(QDir().mkpath(archive + u"/Persist"_s));
    QVERIFY(lay(archive, {u"Info.plist"_s, u"notes.txt"_s, u"logdata.LiveData.tracev3"_s}));
    // The newest entry stands in the middle. From 0 to 100 seconds is 1.67 minutes, shown as 1.7;
    // taking the last entry (40) for the newest would give 0.7.
    const QByteArray exported = entry(0, "first") + entry(100, "binary\nmessage") + entry(40, "between");
    QVERIFY(lumora::test::writeFile(archive + u"/journal.export"_s, exported));
    QStringList lines;
    // The temporary folder has another name on each run, so its path is replaced before the text
    // meets the golden file.
    const QString text = catalogue(archive, &lines).replace(archive, u"<archive>"_s);
    LUMORA_COMPARE_GOLDEN(text, u"catalogue/journal_export.txt"_s);
    // One line, although a text file and a tracev3 file lie beside the export.
    QCOMPARE(lines.size(), 1);
    // The size is the file's, whatever its entries.
    QVERIFY(lines[0].endsWith(u"  "_s + QString::number(exported.size()) + u" bytes, period 1.7 min\n"_s));
}

// No entry to date it by: the file's own dates stand, as for a store's file.
void JournalBundleTest::emptyExportShowsItsFileDates()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(u"empty.logarchive"_s);
    QVERIFY(QDir().mkpath(archive));
    QVERIFY(lay(archive, {u"Info.plist"_s}));
    const QString exported = archive + u"/journal.export"_s;
    // "MESSAGE=no time" is 15 bytes and the two line feeds make the 17 that the pattern below
    // expects.
    QVERIFY(lumora::test::writeFile(exported, "MESSAGE=no time\n\n"));
    QVERIFY(lumora::test::setModificationTime(exported,
                                              QDateTime::fromString(u"2024-05-01T10:00:00Z"_s, Qt::ISODate)));
    QStringList lines;
    catalogue(archive, &lines);
    QCOMPARE(lines.size(), 1);
    // 10:00 UTC on 1 May is 06:00 in New York, at -0400 in summer. The first date is matched by
    // its form alone, because the test sets nothing but the modification time, and the period is
    // left open with it.
    static const QRegularExpression line(
        uR"(^/journal\.export\t\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4}  2024-05-01 06:00:00 -0400  17 bytes, period .*\n$)"_s);
    QVERIFY2(line.match(lines[0]).hasMatch(), qPrintable(lines[0]));
}

void JournalBundleTest::statisticsOfJournalBundles_data()
{
    QTest::addColumn<lumora::AnalysisForm>("form");
    QTest::addColumn<bool>("withStatistics");
    QTest::addColumn<QString>("expected"); // <archive> for the bundle's path
    const QString message = lumora::StatisticsAnalysis::journalBundleMessage();
    // In both forms the message for journal bundles follows the usual heading, so the output still
    // starts as an analysis does.
    QTest::newRow("report") << lumora::AnalysisForm::Report << false
                            << u"Analysis of <archive> :\n"_s + message;
    QTest::newRow("CSV") << lumora::AnalysisForm::Csv << false << lumora::kStatisticsCsvHeader + message;
    QTest::newRow("an Extra folder of statistics is analysed")
        << lumora::AnalysisForm::Report << true
        << u"Analysis of <archive> :\n0000000000000001.tracev3 2024-05-01 10:00:00 900:\n\t100 50.0 p\n"_s;
}

void JournalBundleTest::statisticsOfJournalBundles()
{
    QFETCH(lumora::AnalysisForm, form);
    QFETCH(bool, withStatistics);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString archive = dir.filePath(u"collected.logarchive"_s);
    QVERIFY(QDir().mkpath(archive));
    QVERIFY(lay(archive, {u"Info.plist"_s}));
    QVERIFY(lumora::test::writeFile(archive + u"/journal.export"_s, entry(0, "a")));
    if (withStatistics) {
        QVERIFY(QDir().mkpath(archive + u"/Extra"_s));
        QByteArray record = "--- !logd statistics record\ntype  : File Rotate\nfile  : "
                            "Persist/0000000000000001.tracev3\ntime  : 2024-05-01 10:00:00-0400\n"
                            "total : 900\nprocs :\n    - [        100, 50.0, /bin/p ]\n";
        // The empty lines bring the record up to the length the analysis asks for; with its six
        // lines alone it would be passed over as too short.
        for (int i = 0; i < 6; ++i)
            record += '\n';
        QVERIFY(lumora::test::writeFile(archive + u"/Extra/statistics.txt"_s, record));
    }
    TextOutput output;
    lumora::StatisticsAnalysis analysis(form, output);
    analysis.analyseArchive(archive);
    QCOMPARE(output.text().replace(archive, u"<archive>"_s), expected);
    QCOMPARE(analysis.theFileArray.size(), withStatistics ? 1u : 0u);
}

// Journal files as systemd-journal-remote writes them, and the bundle the stand-in collects
// from them: each line dated by the file's oldest and newest entry.
void JournalBundleTest::journalFilesAndCollectedBundle()
{
#ifndef LUMORA_TEST_JOURNAL_FILES
    QSKIP("this build reads no systemd journal (libsystemd was not found)");
#endif
    // With journal support built in, a missing tool fails the test instead of skipping it, so the
    // gap is noticed.
    QVERIFY2(!lumora::test::journalRemotePath().isEmpty(),
             "systemd-journal-remote is missing (Debian's systemd-journal-remote; scripts/install-deps)");
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"journal"_s);
    const QString machine = u"0123456789abcdef0123456789abcdef"_s;
    QVERIFY(QDir().mkpath(folder + u'/' + machine));
    QVERIFY(lumora::test::makeJournalFile(folder + u"/"_s + machine + u"/system.journal"_s,
                                          entry(0, "one") + entry(30, "two") + entry(90, "three")));
    QVERIFY(lumora::test::makeJournalFile(folder + u"/remote.journal"_s, entry(10, "alone")));
    QVERIFY(lay(folder, {u"notes.txt"_s, u"other/"_s, u"other/x.journal"_s}));
    // How large a journal file gets is up to systemd, so the expected sizes are read from the
    // disk.
    const auto sizeOf = [](const QString& path) { return QString::number(QFileInfo(path).size()); };
    QStringList lines;
    // remote.journal comes before the machine's folder although "0" sorts before "r": files at the
    // top are listed first. The lone entry at 10 seconds gives a period of 0.0, and 0 to 90
    // seconds gives 1.5. Neither notes.txt nor the journal file under other/ appears.
    QCOMPARE(catalogue(folder, &lines),
             u"Catalogue listing of "_s + folder
                 + u" :\n/remote.journal\t2023-11-14 17:13:30 -0500  2023-11-14 17:13:30 -0500  "_s
                 + sizeOf(folder + u"/remote.journal"_s) + u" bytes, period 0.0 min\n"_s + machine
                 + u"/system.journal\t2023-11-14 17:13:20 -0500  2023-11-14 17:14:50 -0500  "_s
                 + sizeOf(folder + u"/"_s + machine + u"/system.journal"_s) + u" bytes, period 1.5 min\n"_s);
    QCOMPARE(lines.size(), 2);

    // `log collect` from that journal, as a user collects the machine's.
    const QString bundle = dir.filePath(u"collected.logarchive"_s);
    QProcess collect;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LUMORA_LOG_JOURNAL"_s, folder);
    // A store root inherited from the caller's environment would otherwise reach the tool together
    // with the journal folder.
    environment.remove(u"LUMORA_LOG_STORE_ROOT"_s);
    collect.setProcessEnvironment(environment);
    // The start is 5 seconds after kBase, so the entry at 0 is left out. Those at 10, 30 and 90
    // remain, taken from both files: 80 seconds, shown below as 1.3 minutes.
    collect.start(
        lumora::test::binaryPath(u"log"_s),
        {u"collect"_s, u"--source"_s, u"journal"_s, u"--output"_s, bundle, u"--start"_s, u"@1700000005"_s});
    QVERIFY(collect.waitForFinished(-1));
    // The exit code means something only after a normal exit, so both are checked.
    QVERIFY2(collect.exitStatus() == QProcess::NormalExit && collect.exitCode() == 0,
             collect.readAllStandardError().constData());
    QVERIFY(lumora::isJournalBundle(bundle));
    QCOMPARE(catalogue(bundle),
             u"Catalogue listing of "_s + bundle
                 + u" :\n/journal.export\t2023-11-14 17:13:30 -0500  2023-11-14 17:14:50 -0500  "_s
                 + sizeOf(bundle + u"/journal.export"_s) + u" bytes, period 1.3 min\n"_s);
}

// Runs the tests under a QCoreApplication, with no display needed. The include after it brings in
// the meta-object code for a Q_OBJECT class defined in a .cpp file.
QTEST_GUILESS_MAIN(JournalBundleTest)
#include "test_journal_bundle.moc"
