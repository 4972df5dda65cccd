/*
 * Checks how statistics records are turned into report text and CSV lines, from a single record up
 * to whole logarchives. Small builders put records together, which go to the analysis as text or
 * as files in an archive's Extra folder; the results are then compared with expected text, with
 * golden files, or with a second analysis that takes the files one at a time. That second way is
 * the measure for the tests with many or large files, where the outcome must not depend on how the
 * reading is divided. An analysis gathers names, texts and a count of skipped records as it goes,
 * so the tests make a new one for each run.
 */
#include "archive/statistics_analysis.h"

#include "archive_test_support.h"

#include "platform/file_system.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

using namespace Qt::StringLiterals;
using lumora::AnalysisForm;
using lumora::StatisticsAnalysis;
using lumora::TextOutput;

// Lets the form be a column of the data tables; it has to come before the first
// addColumn<AnalysisForm>.
Q_DECLARE_METATYPE(lumora::AnalysisForm)

namespace {

// Ends with a line feed, so a record's first line can be appended directly.
const char* const kSeparator = "--- !logd statistics record\n";

// Measured on the constant of the analysis, not on kSeparator above, whose line feed is part of
// its text. The range tests work out from it where a separator has to start in order to end on a
// given byte.
constexpr qint64 kSeparatorSize()
{
    return static_cast<qint64>(lumora::kStatisticsRecordSeparator.size());
}

// `skipped` is written only when given. A new analysis for each call keeps the counts of two runs
// apart.
QString runAnalysis(const QString& archive, AnalysisForm form, qsizetype* skipped = nullptr)
{
    TextOutput output;
    StatisticsAnalysis analysis(form, output);
    analysis.analyseArchive(archive);
    if (skipped)
        *skipped = analysis.skippedRecords();
    return output.text();
}

// Takes the text by value because replace works in place. The placeholder makes output comparable
// wherever the data folder lies.
QString scrubbed(QString text, const QString& archive)
{
    return text.replace(archive, u"<archive>"_s);
}

// Builds a record's five head lines, so process lines begin on the sixth. The separator is left to
// the caller. The analysis drops the last five characters of `time`, the zone: "2024-05-01
// 07:00:00+0000" is shown as "2024-05-01 07:00:00".
QByteArray rotation(const QByteArray& name, const QByteArray& time, const QByteArray& total,
                    const QByteArray& processLines)
{
    return "type  : File Rotate\nfile  : Persist/" + name + "\ntime  : " + time + "\ntotal : " + total
           + "\nprocs :\n" + processLines;
}

// Sizes count down from 1000 while names count up, so a lost, doubled or swapped line shows in the
// result: processLines(2) gives 1000 for p0 and 999 for p1.
QByteArray processLines(int count)
{
    QByteArray lines;
    for (int i = 0; i < count; ++i)
        lines += "    - [ " + QByteArray::number(1000 - i).rightJustified(10, ' ') + ",   1.0, /usr/bin/p"
                 + QByteArray::number(i) + " ]\n";
    return lines;
}

// The run over `archive` against each file analysed on its own, one after another, in
// listing order: the same names, texts, skipped count and output. The run's output and
// skipped count go to `text` and `skipped` when given.
void compareWithOneAfterAnother(const QString& archive, AnalysisForm form, QString* text = nullptr,
                                qsizetype* skipped = nullptr)
{
    // QCOMPARE leaves only this helper when it fails, and the caller carries on. `text` and
    // `skipped` are then left as the caller set them, or partly so, which is why a caller that
    // looks at the count starts it at -1.
    TextOutput together;
    StatisticsAnalysis run(form, together);
    run.analyseArchive(archive);

    TextOutput oneByOne;
    StatisticsAnalysis sequential(form, oneByOne);
    // analyseStatisticsFile is called directly here, so the heading that analyseArchive puts
    // before its results has to be supplied by hand.
    oneByOne.setOutputString(form == AnalysisForm::Report ? u"Analysis of "_s + archive + u" :\n"_s
                                                          : lumora::kStatisticsCsvHeader);
    // Entries are handed over as listed, including a folder named like a text file: the error it
    // causes is part of the expected output. Listing order matters too, since the last record read
    // for a name is the one kept.
    for (const auto& entry : lumora::platform::listFolder(archive + u"/Extra"_s, false).entries)
        sequential.analyseStatisticsFile(archive + u"/Extra/"_s + entry.name);
    QCOMPARE(run.theFileArray.size(), sequential.theFileArray.size());
    QCOMPARE(run.theStatsDict, sequential.theStatsDict);
    QCOMPARE(run.skippedRecords(), sequential.skippedRecords());
    if (skipped)
        *skipped = run.skippedRecords();
    // Reading one by one leaves the names in the order read, while the archive run sorts them.
    // Repeated names stay repeated in both.
    QStringList sorted = sequential.fileNames();
    sorted.sort();
    QCOMPARE(run.fileNames(), sorted);
    // Errors were written while the files were read, so they come before the blocks. A name that
    // occurs twice adds its stored block twice, and the note on skipped records closes the text
    // when there are any.
    QString expected = oneByOne.text();
    for (const QString& name : std::as_const(sorted))
        expected += sequential.theStatsDict.value(name);
    if (sequential.skippedRecords() > 0)
        expected += StatisticsAnalysis::skippedMessage(sequential.skippedRecords());
    QCOMPARE(together.text(), expected);
    if (text)
        *text = together.text();
}

} // namespace

// Starts with fixtures and single records, goes on to order, many files and large files, and ends
// with archives made by the project's own tools. Two tests change something that belongs to the
// whole process, the limit on open files and an environment variable, and set it back at their end
// for the tests that follow.
class StatisticsAnalysisTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fixtures_data();
    void fixtures();
    void oneRecord_data();
    void oneRecord();
    void repeatedNameShowsTheLastRecordRead();
    void recordsOfEveryFileAreSorted_data();
    void recordsOfEveryFileAreSorted();
    void filesReadTogetherGiveWhatOneAfterAnotherGives();
    void aFolderOfManyFilesStaysWithinTheOpenFiles();
    void rangesGiveWhatOneAfterAnotherGives_data();
    void rangesGiveWhatOneAfterAnotherGives();
    void processLineForms_data();
    void processLineForms();
    void generatedArchive_data();
    void generatedArchive();
    void collectedArchive();
};

// Hand-made archives, one per edge case; each is analysed in both forms.
void StatisticsAnalysisTest::fixtures_data()
{
    // The two forms have separate counts because CSV can skip a record the report keeps: it needs
    // a date and a clock time, where the report takes an empty time as it is. The fixture with
    // unreadable heads gives 4 and 6.
    QTest::addColumn<QString>("name");
    QTest::addColumn<qsizetype>("skippedInReport");
    QTest::addColumn<qsizetype>("skippedInCsv");
    QTest::newRow("rollover, two rotations, a Special one") << u"basic"_s << qsizetype(0) << qsizetype(0);
    QTest::newRow("the shortest record and one line short") << u"shortest"_s << qsizetype(0) << qsizetype(0);
    QTest::newRow("a record of forty lines") << u"long"_s << qsizetype(0) << qsizetype(0);
    QTest::newRow("process line pieces") << u"pieces"_s << qsizetype(0) << qsizetype(0);
    QTest::newRow("a version.plist and a .TXT file") << u"capitals"_s << qsizetype(0) << qsizetype(0);
    QTest::newRow("CRLF line ends") << u"crlf"_s << qsizetype(0) << qsizetype(0);
    QTest::newRow("unreadable heads") << u"skipped"_s << qsizetype(4) << qsizetype(6);
    QTest::newRow("a file that is not UTF-8") << u"not_utf8"_s << qsizetype(0) << qsizetype(0);
    QTest::newRow("a folder named *.txt") << u"folder_txt"_s << qsizetype(0) << qsizetype(0);
    QTest::newRow("line separators other than LF") << u"separators"_s << qsizetype(0) << qsizetype(0);
    QTest::newRow("no Extra folder") << u"no_extra"_s << qsizetype(0) << qsizetype(0);
    QTest::newRow("empty and separator-less files") << u"empty"_s << qsizetype(0) << qsizetype(0);
}

void StatisticsAnalysisTest::fixtures()
{
    QFETCH(QString, name);
    QFETCH(qsizetype, skippedInReport);
    QFETCH(qsizetype, skippedInCsv);
    const QString archive = lumora::test::testDataPath(u"statistics/"_s + name + u".logarchive"_s);
    // A count that was never written would show as -1, which no row expects.
    qsizetype skipped = -1;
    LUMORA_COMPARE_GOLDEN(scrubbed(runAnalysis(archive, AnalysisForm::Report, &skipped), archive),
                          u"statistics/"_s + name + u".report.txt"_s);
    QCOMPARE(skipped, skippedInReport);
    LUMORA_COMPARE_GOLDEN(scrubbed(runAnalysis(archive, AnalysisForm::Csv, &skipped), archive),
                          u"statistics/"_s + name + u".csv.txt"_s);
    QCOMPARE(skipped, skippedInCsv);
}

// One record's stored text: empty `expected` means the record left nothing behind.
void StatisticsAnalysisTest::oneRecord_data()
{
    // `record` comes without its separator, which oneRecord adds. A record can leave no text in
    // two ways, by being ignored or by being skipped, and the last column tells them apart.
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<AnalysisForm>("form");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<qsizetype>("skipped");

    // Five head lines, these five and the empty piece after the last line feed make eleven lines,
    // the fewest a record may have.
    const QByteArray five = processLines(5);
    QTest::newRow("report: heading and lines")
        << rotation("a.tracev3", "2024-05-01 07:00:00+0000", "42", processLines(2) + "\n\n\n\n")
        << AnalysisForm::Report << u"a.tracev3 2024-05-01 07:00:00 42:\n\t1000 1.0 p0\n\t999 1.0 p1\n"_s
        << qsizetype(0);
    QTest::newRow("csv: prefix on each line")
        << rotation("a.tracev3", "2024-05-01 07:00:00+0000", "42", processLines(2) + "\n\n\n\n")
        << AnalysisForm::Csv
        << u"2024-05-01,07:00:00,42,a.tracev3,1000,1.0,p0\n2024-05-01,07:00:00,42,a.tracev3,999,1.0,p1\n"_s
        << qsizetype(0);
    // Five head lines, four process lines and the empty piece at the end make ten, one too few.
    // Such a record is no error, so the skipped count stays 0.
    QTest::newRow("ten lines: ignored, not skipped")
        << rotation("a.tracev3", "2024-05-01 07:00:00+0000", "42", processLines(4)) << AnalysisForm::Report
        << QString() << qsizetype(0);
    // Without the final line feed there is no empty piece at the end: five head lines and six
    // process lines make the eleven.
    QTest::newRow("eleven lines without a final line feed")
        << rotation("a.tracev3", "2024-05-01 07:00:00+0000", "42", processLines(6).chopped(1))
        << AnalysisForm::Report
        << u"a.tracev3 2024-05-01 07:00:00 42:\n\t1000 1.0 p0\n\t999 1.0 p1\n\t998 1.0 p2\n\t997 1.0 p3\n\t996 1.0 p4\n\t995 1.0 p5\n"_s
        << qsizetype(0);
    QTest::newRow("report: no usable process line gives the heading alone")
        << rotation("a.tracev3", "2024-05-01 07:00:00+0000", "42", QByteArray("x\ny\nz\nw\nv\nu\n"))
        << AnalysisForm::Report << u"a.tracev3 2024-05-01 07:00:00 42:\n"_s << qsizetype(0);
    // CSV has no heading, so without a usable process line nothing remains, whereas the report
    // above keeps its heading.
    QTest::newRow("csv: no usable process line gives nothing")
        << rotation("a.tracev3", "2024-05-01 07:00:00+0000", "42", QByteArray("x\ny\nz\nw\nv\nu\n"))
        << AnalysisForm::Csv << QString() << qsizetype(0);
    // The name is the piece between the first slash and the next one: "Persist/sub/b.tracev3"
    // gives "sub".
    QTest::newRow("the file name stops at a further slash")
        << rotation("sub/b.tracev3", "2024-05-01 07:00:00+0000", "1", five) << AnalysisForm::Report
        << u"sub 2024-05-01 07:00:00 1:\n\t1000 1.0 p0\n\t999 1.0 p1\n\t998 1.0 p2\n\t997 1.0 p3\n\t996 1.0 p4\n"_s
        << qsizetype(0);
    // The line reads "total : 7: more"; the piece between the first and second ": " is the 7. One
    // process line is enough here because the line feeds after it make up the length.
    QTest::newRow("the total stops at a further \": \"")
        << rotation("c.tracev3", "2024-05-01 07:00:00+0000", "7: more",
                    five.left(five.indexOf('\n') + 1) + "\n\n\n\n\n")
        << AnalysisForm::Csv << u"2024-05-01,07:00:00,7,c.tracev3,1000,1.0,p0\n"_s << qsizetype(0);
    // Cutting the five characters of the zone leaves nothing, which shows as two blanks in a row
    // in the heading.
    QTest::newRow("a time of exactly five characters: empty in the report")
        << rotation("d.tracev3", "+0000", "1", five) << AnalysisForm::Report
        << u"d.tracev3  1:\n\t1000 1.0 p0\n\t999 1.0 p1\n\t998 1.0 p2\n\t997 1.0 p3\n\t996 1.0 p4\n"_s
        << qsizetype(0);
    // An empty time has no date and clock time to fill the first two CSV columns, so the record is
    // skipped and counted.
    QTest::newRow("a time of exactly five characters: skipped in CSV")
        << rotation("d.tracev3", "+0000", "1", five) << AnalysisForm::Csv << QString() << qsizetype(1);
    QTest::newRow("a time of four characters")
        << rotation("e.tracev3", "0000", "1", five) << AnalysisForm::Report << QString() << qsizetype(1);
    // Here and in the next row the colon is there but not the blank beside it. The value is looked
    // for after ": ", so neither line has one.
    QTest::newRow("no \": \" on the time line") << QByteArray(
        "type  : File Rotate\nfile  : Persist/f.tracev3\ntime:2024-05-01 07:00:00+0000\ntotal : 1\nprocs :\n"
        + five) << AnalysisForm::Report << QString()
                                                << qsizetype(1);
    QTest::newRow("no \": \" on the size line")
        << QByteArray("type  : File Rotate\nfile  : Persist/f.tracev3\ntime  : 2024-05-01 "
                      "07:00:00+0000\ntotal :1\nprocs :\n"
                      + five)
        << AnalysisForm::Csv << QString() << qsizetype(1);
    // This is 2 to the power of 64, one more than an unsigned 64-bit number can hold. The row
    // after it has the largest that fits, and the one after that shows that text which is no
    // number passes unchanged.
    QTest::newRow("a total beyond 64 bits")
        << rotation("g.tracev3", "2024-05-01 07:00:00+0000", "18446744073709551616", five)
        << AnalysisForm::Report << QString() << qsizetype(1);
    QTest::newRow("the largest 64-bit total")
        << rotation("g.tracev3", "2024-05-01 07:00:00+0000", "18446744073709551615",
                    processLines(1) + "\n\n\n\n\n")
        << AnalysisForm::Report << u"g.tracev3 2024-05-01 07:00:00 18446744073709551615:\n\t1000 1.0 p0\n"_s
        << qsizetype(0);
    QTest::newRow("a total that is no number is copied as it is")
        << rotation("h.tracev3", "2024-05-01 07:00:00+0000", "about 10 MB", processLines(1) + "\n\n\n\n\n")
        << AnalysisForm::Report << u"h.tracev3 2024-05-01 07:00:00 about 10 MB:\n\t1000 1.0 p0\n"_s
        << qsizetype(0);
    // With the zone cut off, the time is split at its blanks into date, clock time and "extra";
    // the third piece is dropped.
    QTest::newRow("csv: only the first two pieces of the time")
        << rotation("i.tracev3", "2024-05-01 07:00:00 extra+0000", "3", processLines(1) + "\n\n\n\n\n")
        << AnalysisForm::Csv << u"2024-05-01,07:00:00,3,i.tracev3,1000,1.0,p0\n"_s << qsizetype(0);
    // A carriage return and a line feed count as two line ends. The fourth line is then the empty
    // one between them, not the total, and the record is skipped.
    QTest::newRow("CRLF after the time line leaves the size line empty")
        << QByteArray("type  : File Rotate\nfile  : Persist/j.tracev3\ntime  : 2024-05-01 "
                      "07:00:00+0000\r\ntotal : 5\r\nprocs :\r\n"
                      + processLines(6))
        << AnalysisForm::Report << QString() << qsizetype(1);
    // The same extra line does no harm after the head: it falls among the process lines, where a
    // line without commas adds nothing.
    QTest::newRow("CRLF after the procs line: an empty line, then every process")
        << QByteArray("type  : File Rotate\nfile  : Persist/k.tracev3\ntime  : 2024-05-01 "
                      "07:00:00+0000\ntotal : 5\nprocs :\r\n"
                      + processLines(6))
        << AnalysisForm::Report
        << u"k.tracev3 2024-05-01 07:00:00 5:\n\t1000 1.0 p0\n\t999 1.0 p1\n\t998 1.0 p2\n\t997 1.0 p3\n\t996 1.0 p4\n\t995 1.0 p5\n"_s
        << qsizetype(0);
    // The three process lines end in CR LF, a vertical tab and a form feed. Each has to end its
    // line, or two processes would run together.
    QTest::newRow("CR LF, a vertical tab and a form feed among the process lines")
        << rotation("l.tracev3", "2024-05-01 07:00:00+0000", "5",
                    "    - [ 1, 2, /a/p ]\r\n    - [ 3, 4, /b/q ]\x0b    - [ 5, 6, /c/r ]\x0c\n\n\n")
        << AnalysisForm::Csv
        << u"2024-05-01,07:00:00,5,l.tracev3,1,2,p\n2024-05-01,07:00:00,5,l.tracev3,3,4,q\n"
           u"2024-05-01,07:00:00,5,l.tracev3,5,6,r\n"_s
        << qsizetype(0);
    // The line is 155 bytes long, and its name stands at the very end. Of the path, only the part
    // after the last slash is shown.
    QTest::newRow("a process line longer than 128 bytes")
        << rotation("m.tracev3", "2024-05-01 07:00:00+0000", "5",
                    "    - [     123456,  12.3, /" + QByteArray(120, 'd') + "/long ]\n\n\n\n\n\n")
        << AnalysisForm::Report << u"m.tracev3 2024-05-01 07:00:00 5:\n\t123456 12.3 long\n"_s
        << qsizetype(0);
    QTest::newRow("a process line beyond ASCII")
        << rotation("n.tracev3", "2024-05-01 07:00:00+0000", "5",
                    "    - [  1, 2, /usr/bin/caf\xc3\xa9s ]\n    - [  1, 2, /x ]\n\n\n\n\n")
        << AnalysisForm::Report << u"n.tracev3 2024-05-01 07:00:00 5:\n\t1 2 caf\u00e9s\n\t1 2 x\n"_s
        << qsizetype(0);
    // Characters 1 and 2 neither end a line nor are trimmed as blanks, unlike the vertical tab and
    // form feed above, so they turn up unchanged in the text.
    QTest::newRow("a control character is no line break")
        << rotation("o.tracev3", "2024-05-01 07:00:00+0000", "5",
                    "    - [  \x01 7, 2, /usr/bin/x\x02y ]\n\n\n\n\n\n")
        << AnalysisForm::Report << u"o.tracev3 2024-05-01 07:00:00 5:\n\t\u0001 7 2 x\u0002y\n"_s
        << qsizetype(0);
    QTest::newRow("eleven lines, the last the empty one after the final line feed")
        << rotation("p.tracev3", "2024-05-01 07:00:00+0000", "5", processLines(5)) << AnalysisForm::Report
        << u"p.tracev3 2024-05-01 07:00:00 5:\n\t1000 1.0 p0\n\t999 1.0 p1\n\t998 1.0 p2\n\t997 1.0 p3\n\t996 1.0 p4\n"_s
        << qsizetype(0);
}

void StatisticsAnalysisTest::oneRecord()
{
    QFETCH(QByteArray, record);
    QFETCH(AnalysisForm, form);
    QFETCH(QString, expected);
    QFETCH(qsizetype, skipped);
    // At the end of what is read, and with another record after it, where the bytes after
    // each line may be looked at with the line's own.
    const QByteArray after = kSeparator + QByteArray("type  : Memory Rollover\n") + QByteArray(300, '-');
    // Each row runs twice. The second time more bytes follow the record, a separator and a
    // rollover record that adds neither a name nor a skipped count, so both runs must give the
    // same result.
    for (const QByteArray& content : {kSeparator + record, kSeparator + record + after}) {
        TextOutput output;
        StatisticsAnalysis analysis(form, output);
        // The view points into `content` without copying it, which holds because `content`
        // outlives the analysis within the loop body.
        analysis.analyseStatisticsText(
            std::string_view(content.constData(), static_cast<std::size_t>(content.size())));
        QCOMPARE(analysis.skippedRecords(), skipped);
        // An empty `expected` may go with a name that was still recorded, as for a CSV record
        // without usable lines. The texts may be empty only when no name was taken either; if one
        // was, its stored text is compared below, even if that is "".
        QCOMPARE(analysis.theStatsDict.isEmpty(), expected.isEmpty() && analysis.theFileArray.empty());
        if (!analysis.theFileArray.empty())
            QCOMPARE(analysis.theStatsDict.value(analysis.fileNames().front()), expected);
    }
}

// Two files report the same Persist file: both blocks show the record read last, which is
// the one of the file listed last.
void StatisticsAnalysisTest::repeatedNameShowsTheLastRecordRead()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(u"repeated.logarchive"_s);
    QVERIFY(QDir().mkpath(archive + u"/Extra"_s));
    // The total is the one part that differs, "total-of-a" or "total-of-b", so the output tells
    // which file's record was kept.
    for (const char* file : {"a", "b"}) {
        const QByteArray content = kSeparator
                                   + rotation("0000000000000001.tracev3", "2024-05-01 07:00:00+0000",
                                              QByteArray("total-of-") + file, processLines(5));
        QVERIFY(
            lumora::test::writeFile(archive + u"/Extra/"_s + QLatin1StringView(file) + u".txt"_s, content));
    }
    // The folder need not be listed by name, so the test asks which file comes last instead of
    // assuming "b".
    const auto listing = lumora::platform::listFolder(archive + u"/Extra"_s, false);
    QVERIFY(listing.ok);
    const QString last = listing.entries.back().name.left(1);
    TextOutput output;
    StatisticsAnalysis analysis(AnalysisForm::Report, output);
    analysis.analyseArchive(archive);
    QCOMPARE(analysis.fileNames(),
             QStringList({u"0000000000000001.tracev3"_s, u"0000000000000001.tracev3"_s}));
    const QString block = u"0000000000000001.tracev3 2024-05-01 07:00:00 total-of-"_s + last
                          + u":\n\t1000 1.0 p0\n\t999 1.0 p1\n\t998 1.0 p2\n\t997 1.0 p3\n\t996 1.0 p4\n"_s;
    QCOMPARE(output.text(), u"Analysis of "_s + archive + u" :\n"_s + block + block);
}

// The rows differ in how the names of the two files lie to each other: apart, interleaved,
// unsorted within a file, or shared. Joining the files' names one after the other would be right
// for some of them and wrong for others.
void StatisticsAnalysisTest::recordsOfEveryFileAreSorted_data()
{
    QTest::addColumn<QByteArrayList>("first");
    QTest::addColumn<QByteArrayList>("second");
    // Names without the ".tracev3"; the files are listed in any order.
    QTest::newRow("each file its own range") << QByteArrayList{"000f", "0010"} << QByteArrayList{"0001"};
    QTest::newRow("ranges that overlap") << QByteArrayList{"0001", "000f"} << QByteArrayList{"0002", "0010"};
    QTest::newRow("a file out of order") << QByteArrayList{"0010", "000f"} << QByteArrayList{"0001"};
    QTest::newRow("a name at both ends") << QByteArrayList{"0001", "0002"} << QByteArrayList{"0002", "0003"};
}

void StatisticsAnalysisTest::recordsOfEveryFileAreSorted()
{
    QFETCH(QByteArrayList, first);
    QFETCH(QByteArrayList, second);
    QTemporaryDir dir;
    const QString archive = dir.filePath(u"sorted.logarchive"_s);
    QVERIFY(QDir().mkpath(archive + u"/Extra"_s));
    QStringList expected;
    // The total holds the file's label, "one" or "two", which later shows where a block came from.
    for (const auto& [file, names] : {std::pair{"one", first}, std::pair{"two", second}}) {
        QByteArray content;
        for (const QByteArray& name : names) {
            content +=
                kSeparator
                + rotation(name + ".tracev3", "2024-05-01 07:00:00+0000", QByteArray(file), processLines(5));
            expected.append(QString::fromLatin1(name + ".tracev3"));
        }
        QVERIFY(
            lumora::test::writeFile(archive + u"/Extra/"_s + QLatin1StringView(file) + u".txt"_s, content));
    }
    expected.sort();
    TextOutput output;
    StatisticsAnalysis analysis(AnalysisForm::Csv, output);
    analysis.analyseArchive(archive);
    QCOMPARE(analysis.fileNames(), expected);
    // Each block is its record's: the total says which file it came from, and a name
    // read in both files shows the record of the one listed last.
    const auto listing = lumora::platform::listFolder(archive + u"/Extra"_s, false);
    QVERIFY(listing.ok);
    const bool twoLast = listing.entries.back().name == u"two.txt"_s;
    QString blocks;
    for (const QString& name : std::as_const(expected)) {
        // ".tracev3" has eight characters; without them the name can be looked up in the rows'
        // lists.
        const QByteArray utf8 = name.toLatin1().chopped(8);
        // A name found in both files belongs to the one listed last. "0002" in the last row counts
        // as "two" when two.txt comes last, and as "one" otherwise; a name found in one file
        // belongs to that file in either case.
        const bool fromTwo = second.contains(utf8) && (twoLast || !first.contains(utf8));
        for (int i = 0; i < 5; ++i)
            blocks += u"2024-05-01,07:00:00,%1,%2,%3,1.0,p%4\n"_s.arg(fromTwo ? u"two"_s : u"one"_s, name)
                          .arg(1000 - i)
                          .arg(i);
    }
    // Compared as lists of lines, a failure names the first line that differs instead of showing
    // two long texts.
    QCOMPARE(output.text().split(u'\n'), (lumora::kStatisticsCsvHeader + blocks).split(u'\n'));
}

// More statistics files than the process may hold open at once: each is read, none is
// reported as failing to open, and the run gives what reading them one by one gives.
void StatisticsAnalysisTest::aFolderOfManyFilesStaysWithinTheOpenFiles()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(u"crowded.logarchive"_s);
    QVERIFY(QDir().mkpath(archive + u"/Extra"_s));
    // More than the 300 open files allowed below, so holding a file open for each entry of the
    // folder would fail.
    constexpr int kFiles = 400;
    for (int file = 0; file < kFiles; ++file) {
        const QByteArray name = QByteArray::number(file).rightJustified(16, '0') + ".tracev3";
        QVERIFY(lumora::test::writeFile(
            archive + u"/Extra/stats-%1.txt"_s.arg(file),
            kSeparator + rotation(name, "2024-05-01 07:00:00+0000", "total", processLines(6))));
    }
    rlimit previous{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &previous), 0);
    rlimit lowered = previous;
    // Only the soft limit is lowered, so the process may raise it again afterwards. The minimum
    // leaves a limit alone that is already below 300, and rlim_t is named because 300 by itself is
    // an int.
    lowered.rlim_cur = std::min<rlim_t>(previous.rlim_cur, 300);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    for (const AnalysisForm form : {AnalysisForm::Report, AnalysisForm::Csv}) {
        TextOutput output;
        StatisticsAnalysis run(form, output);
        run.analyseArchive(archive);
        // The message shows the start of the output, where errors from opening files would stand.
        QVERIFY2(run.fileNames().size() == kFiles, qPrintable(output.text().left(600)));
        QVERIFY2(!output.text().contains(u"Too many open files"_s), qPrintable(output.text().left(300)));
        // Repeated under the low limit, so reading one by one is held to it as well.
        compareWithOneAfterAnother(archive, form);
    }
    // The limit holds for the whole process, and later tests would otherwise run under it.
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &previous), 0);
}

// More files than are parsed at once, names repeated across them, a file that is not UTF-8
// and a folder among them: the run gives what reading the files one after another gives.
void StatisticsAnalysisTest::filesReadTogetherGiveWhatOneAfterAnotherGives()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(u"many.logarchive"_s);
    // A folder whose name ends in .txt, so it is met in the listing like a statistics file.
    QVERIFY(QDir().mkpath(archive + u"/Extra/folder.txt"_s));
    for (int file = 0; file < 11; ++file) {
        QByteArray content;
        for (int record = 0; record < 5; ++record) {
            // 55 records share 13 names, so names come back across files: file 2, record 3 gives
            // (10 + 3) % 13 = 0, the name that file 0 starts with.
            const QByteArray name =
                QByteArray::number((file * 5 + record) % 13).rightJustified(16, '0') + ".tracev3";
            content += kSeparator
                       + rotation(name, "2024-05-01 07:00:00+0000", "total-" + QByteArray::number(file),
                                  processLines(6));
        }
        // Four characters are too few for a time, even for its zone alone, so this record is
        // skipped in both forms. It is the single one counted below.
        if (file == 7)
            content += kSeparator + rotation("bad.tracev3", "0000", "1", processLines(6));
        // One byte that is not UTF-8 makes the whole of file 4 unreadable, so its five good
        // records are missing from both ways of reading.
        if (file == 4)
            content += "\xff";
        QVERIFY(lumora::test::writeFile(archive + u"/Extra/stats-%1.txt"_s.arg(file), content));
    }
    for (const AnalysisForm form : {AnalysisForm::Report, AnalysisForm::Csv}) {
        QString text;
        qsizetype skipped = -1;
        compareWithOneAfterAnother(archive, form, &text, &skipped);
        // The comparison would also pass if both ways missed the odd files alike. These checks
        // make sure that the skipped record, the unreadable file and the folder were really met.
        QCOMPARE(skipped, qsizetype(1));
        QVERIFY(text.contains(u"couldn\u2019t be read as UTF-8 text."_s));
        QVERIFY(text.contains(u"Is a directory."_s));
    }
}

// Files of a few ranges, a separator placed at each kind of place near a range's end: the
// records of every range are read whole and once, and the run gives what reading each
// file whole gives.
void StatisticsAnalysisTest::rangesGiveWhatOneAfterAnotherGives_data()
{
    // The position is the byte where a separator begins, counted from the start of the file.
    QTest::addColumn<qint64>("separatorAt");
    QTest::addColumn<QByteArray>("insert"); // put into a record in the file's third range
    QTest::addColumn<bool>("descending");
    const qint64 range = lumora::kStatisticsRangeBytes;
    const qint64 size = kSeparatorSize();
    QTest::newRow("a separator ending where a range begins") << range - size << QByteArray() << false;
    // Ten bytes of the separator lie before the boundary and the rest after it, so neither range
    // holds it whole.
    QTest::newRow("a separator across a range's end") << range - 10 << QByteArray() << false;
    QTest::newRow("a separator starting on a range's last byte") << range - 1 << QByteArray() << false;
    QTest::newRow("a separator starting where a range begins") << range << QByteArray() << false;
    // Each later range brings smaller names than the one before, so joining the ranges in file
    // order would not leave them sorted.
    QTest::newRow("names descending over the ranges") << range - 3 << QByteArray() << true;
    QTest::newRow("UTF-8 beyond ASCII in a later range") << range << QByteArray("caf\xc3\xa9") << false;
    QTest::newRow("a byte that is not UTF-8 in a later range") << range << QByteArray("\xff") << false;
}

void StatisticsAnalysisTest::rangesGiveWhatOneAfterAnotherGives()
{
    QFETCH(qint64, separatorAt);
    QFETCH(QByteArray, insert);
    QFETCH(bool, descending);
    const qint64 range = lumora::kStatisticsRangeBytes;
    QTemporaryDir dir;
    const QString archive = dir.filePath(u"ranges.logarchive"_s);
    QVERIFY(QDir().mkpath(archive + u"/Extra"_s));
    int record = 0;
    // Counts the records it names, and the total at the end relies on that. Going down, the
    // numbers run 100000, 99999 and so on; padding to 16 digits makes the order of the text the
    // order of the numbers.
    const auto name = [&] {
        const int number = descending ? 100000 - record : record;
        ++record;
        return QByteArray::number(number).rightJustified(16, '0') + ".tracev3";
    };
    QByteArray content;
    const auto addRotation = [&](const QByteArray& lines) {
        content += kSeparator + rotation(name(), "2024-05-01 07:00:00+0000", "7", lines);
    };
    // A record of 20 process lines takes about 970 bytes. Stopping 2000 bytes short therefore
    // leaves over 1000 for the filler record, and the length worked out for its x's cannot become
    // negative.
    while (content.size() + 2000 < separatorAt)
        addRotation(processLines(20));
    // A record of filler that the next separator follows at exactly separatorAt.
    content += kSeparator;
    content += "type  : Memory Rollover\n";
    // The 1 taken off makes room for the line feed, so the next separator begins exactly at
    // separatorAt.
    content += QByteArray(separatorAt - content.size() - 1, 'x') + '\n';
    QCOMPARE(content.size(), separatorAt);
    // Goes 5000 bytes into the third range, which gives room for several records there, whichever
    // place the separator was given.
    while (content.size() < 2 * range + 5000) {
        QByteArray lines = processLines(20);
        // The test on the size keeps the inserted bytes out of the first two ranges. An unreadable
        // byte has to spoil the file even when it is found in a later one.
        if (!insert.isEmpty() && content.size() > 2 * range)
            lines.replace("/usr/bin/p3 ", "/usr/bin/" + insert + " ");
        addRotation(lines);
    }
    // A record that runs over a whole range, its process lines at its start.
    addRotation(processLines(20) + QByteArray(range + 100, 'y') + '\n');
    // An ordinary record after the long one shows that the reading finds its place again.
    addRotation(processLines(3) + "\n\n\n");
    QVERIFY(lumora::test::writeFile(archive + u"/Extra/large.txt"_s, content));
    // A second, small file whose name sorts after the digits. When the large file cannot be read
    // as UTF-8, this record is what remains.
    QVERIFY(lumora::test::writeFile(
        archive + u"/Extra/small.txt"_s,
        kSeparator + rotation("zzzz.tracev3", "2024-05-01 07:00:00+0000", "1", processLines(6))));
    // The file holds at least four ranges, the last a short one.
    QVERIFY(content.size() > 3 * range);
    for (const AnalysisForm form : {AnalysisForm::Report, AnalysisForm::Csv})
        compareWithOneAfterAnother(archive, form);
    TextOutput output;
    StatisticsAnalysis analysis(AnalysisForm::Report, output);
    analysis.analyseArchive(archive);
    // The file that is not UTF-8 leaves only the small one's record; the others all.
    if (insert == "\xff") {
        QCOMPARE(analysis.theFileArray.size(), std::size_t(1));
        QVERIFY(output.text().contains(u"couldn\u2019t be read as UTF-8 text."_s));
    } else {
        // `record` counts the names given out in the large file, and the 1 is the small file's.
        // The filler record has no name and is not counted.
        QCOMPARE(analysis.theFileArray.size(), static_cast<std::size_t>(record + 1));
        // The inserted letters have to come out whole, not only the same in both ways of reading.
        if (!insert.isEmpty())
            QVERIFY(output.text().contains(QString::fromUtf8(insert)));
    }
}

// Process lines of every shape, read from a file (where their bytes are looked at many at
// a time) and handed to formatProcessLines (byte by byte): the same text either way.
void StatisticsAnalysisTest::processLineForms_data()
{
    // No expected text is given: the two ways of handling a line are held against each other, so a
    // row may also be a line that yields nothing.
    QTest::addColumn<QByteArray>("line");
    const auto padded = [](int length) {
        QByteArray line = "    - [     123456,  12.3, /usr/libexec/";
        // The start of the line has 40 bytes and its end 3. For a length of 63 that leaves 20 d's;
        // a length too small for both would get none.
        line += QByteArray(std::max<qsizetype>(length - line.size() - 3, 0), 'd') + "7 ]";
        return line;
    };
    QTest::newRow("the daemon's form") << QByteArray("    - [     123456,  12.3, /usr/libexec/bluetoothd3 ]");
    QTest::newRow("blanks and tabs around the values") << QByteArray("    - [ \t 12 \t,\t 1.5 \t, /a/b/c ]");
    // The lead-in "    - [ " is eight characters long, so these two rows have a size piece of just
    // that length and one a single character longer.
    QTest::newRow("a size piece of eight characters") << QByteArray("12345678,1,/x ]");
    QTest::newRow("a size piece of nine characters") << QByteArray("123456789,1,/x ]");
    // A process piece normally ends in the two characters " ]". These rows try a piece no longer
    // than that, one a character longer, and one whose last slash lies within those two.
    QTest::newRow("a process piece of two characters") << QByteArray("    - [ 1, 2,ab");
    QTest::newRow("a process piece of three characters") << QByteArray("    - [ 1, 2,abc");
    QTest::newRow("a slash among the last two characters") << QByteArray("    - [ 1, 2, /p/q/z/x");
    QTest::newRow("no slash, leading blanks kept") << QByteArray("    - [ 1, 2,   name ]");
    QTest::newRow("five pieces") << QByteArray("    - [ 1, 2, /a/b ], 4, 5");
    QTest::newRow("two pieces") << QByteArray("    - [ 1, 2 ]");
    QTest::newRow("empty pieces") << QByteArray(",,");
    QTest::newRow("blanks only") << QByteArray("      ,   ,    ");
    QTest::newRow("control characters are no white space")
        << QByteArray("\x01 12345678 9\x01,\x02,/a\x7f/b ]");
    // Lengths just below, at and just above 64 and 128, and one well beyond.
    for (const int length : {63, 64, 65, 127, 128, 129, 200})
        QTest::newRow(qPrintable(u"a line of %1 bytes"_s.arg(length))) << padded(length);
    // The first comma is at byte 78 here, and the third at byte 86 in the next row, so a search
    // that ends within the first 64 bytes would miss them.
    QTest::newRow("the first comma after 64 bytes")
        << QByteArray("    - [ " + QByteArray(70, '9') + ", 1.0, /usr/bin/late ]");
    QTest::newRow("the third comma after 64 bytes")
        << QByteArray("    - [ 1, 2, /usr/" + QByteArray(60, 'p') + "/name ], more");
    QTest::newRow("beyond ASCII") << QByteArray("    - [ 12, 3.0, /usr/bin/caf\xc3\xa9 ]");
}

// Both analyses get the same line twice and the same heading or prefix. What differs is the way
// in: one finds the lines within a record, the other is handed them directly.
void StatisticsAnalysisTest::processLineForms()
{
    QFETCH(QByteArray, line);
    // The line twice, then lines without commas, so that much of the record follows it.
    QByteArray lines = line + '\n' + line + '\n';
    // Filler lines have no comma, so they add no text. They make the record long enough and keep
    // the tested lines away from its end.
    for (int i = 0; i < 18; ++i)
        lines += "a filler line without a comma\n";
    const QByteArray content =
        kSeparator + rotation("a.tracev3", "2024-05-01 07:00:00+0000", "42", lines) + kSeparator;
    for (const AnalysisForm form : {AnalysisForm::Report, AnalysisForm::Csv}) {
        TextOutput output;
        StatisticsAnalysis read(form, output);
        read.analyseStatisticsText(
            std::string_view(content.constData(), static_cast<std::size_t>(content.size())));

        const QByteArray copy = line; // not inside any content being read
        const std::string_view view(copy.constData(), static_cast<std::size_t>(copy.size()));
        const std::string_view both[] = {view, view};
        StatisticsAnalysis handed(form, output);
        // The last argument is what the head lines would have given: for the report a finished
        // heading with its line feed, for CSV the four values to go before each line, without a
        // comma at the end.
        handed.formatProcessLines(both, "a.tracev3",
                                  form == AnalysisForm::Report ? "a.tracev3 2024-05-01 07:00:00 42:\n"
                                                               : "2024-05-01,07:00:00,42,a.tracev3");
        QCOMPARE(read.theStatsDict.value(u"a.tracev3"_s), handed.theStatsDict.value(u"a.tracev3"_s));
    }
}

void StatisticsAnalysisTest::generatedArchive_data()
{
    QTest::addColumn<AnalysisForm>("form");
    QTest::addColumn<QString>("golden");
    QTest::newRow("report") << AnalysisForm::Report << u"statistics/generated.report.txt"_s;
    QTest::newRow("csv") << AnalysisForm::Csv << u"statistics/generated.csv.txt"_s;
}

// The generator's statistics files, in the form the daemon writes them.
void StatisticsAnalysisTest::generatedArchive()
{
    QFETCH(AnalysisForm, form);
    QFETCH(QString, golden);
    QTemporaryDir dir;
    const QString archive = dir.filePath(u"generated.logarchive"_s);
    QByteArray errors;
    // A fixed seed and a fixed end time make the generator's archive the same on each run, which
    // the golden files depend on.
    QCOMPARE(lumora::test::runProgram(lumora::test::binaryPath(u"lumora-loggen"_s),
                                      {u"archive"_s, u"--output"_s, archive, u"--entries"_s, u"6000"_s,
                                       u"--span"_s, u"3h"_s, u"--end"_s, u"2024-05-01 12:00:00+0000"_s,
                                       u"--seed"_s, u"9"_s},
                                      &errors),
             0);
    qsizetype skipped = -1;
    const QString text = runAnalysis(archive, form, &skipped);
    QCOMPARE(skipped, 0);
    // Guards against output that is nearly empty, and shows the text if it is.
    QVERIFY2(text.count(u'\n') > 20, qPrintable(text));
    LUMORA_COMPARE_GOLDEN(scrubbed(text, archive), golden);
}

// A logarchive that the stand-in's `log collect` makes from a generated store.
void StatisticsAnalysisTest::collectedArchive()
{
    QTemporaryDir dir;
    const QString store = dir.filePath(u"store"_s);
    QByteArray errors;
    // The store's three hours end now, so that they fall within the one day that `log collect` is
    // asked for below. Its times change from run to run, which rules out a golden file; the checks
    // are on form and number.
    QCOMPARE(lumora::test::runProgram(lumora::test::binaryPath(u"lumora-loggen"_s),
                                      {u"store"_s, u"--root"_s, store, u"--entries"_s, u"6000"_s, u"--span"_s,
                                       u"3h"_s, u"--end"_s, u"now"_s, u"--seed"_s, u"4"_s},
                                      &errors),
             0);
    const QString archive = dir.filePath(u"collected.logarchive"_s);
    // The tool is a child process and inherits the variable. It is removed right after the run,
    // before the checks that may leave the test early.
    qputenv("LUMORA_LOG_STORE_ROOT", store.toUtf8());
    const int status =
        lumora::test::runProgram(lumora::test::binaryPath(u"log"_s),
                                 {u"collect"_s, u"--output"_s, archive, u"--last"_s, u"1d"_s}, &errors);
    qunsetenv("LUMORA_LOG_STORE_ROOT");
    // Status 77 is taken to mean that the tool lacks the rights to collect, which skips the test.
    // Any other status but 0 fails it.
    if (status == 77)
        QSKIP("collecting needs an administrator");
    QVERIFY2(status == 0, errors.constData());
    for (const AnalysisForm form : {AnalysisForm::Report, AnalysisForm::Csv}) {
        TextOutput output;
        StatisticsAnalysis analysis(form, output);
        analysis.analyseArchive(archive);
        QCOMPARE(analysis.skippedRecords(), 0);
        QVERIFY(analysis.theFileArray.size() >= 2);
        // The report has a heading line above its process lines, so five processes make at least
        // six line feeds there and five in CSV.
        for (const QString& name : analysis.fileNames()) {
            QVERIFY2(name.endsWith(u".tracev3"_s), qPrintable(name));
            // Every rotated file has process lines in both forms.
            QVERIFY2(analysis.theStatsDict.value(name).count(u'\n') >= (form == AnalysisForm::Report ? 6 : 5),
                     qPrintable(analysis.theStatsDict.value(name)));
        }
    }
}

// No display is needed, since the tests run under a QCoreApplication. The include has to come
// after the class, because the generated code uses its definition.
QTEST_GUILESS_MAIN(StatisticsAnalysisTest)
#include "test_statistics_analysis.moc"
