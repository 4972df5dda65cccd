/*
 * Checks the archive catalogue in steps of growing size. cataloguePeriod and catalogueLine are
 * called directly with invented dates and attributes; catalogueArchive then runs over temporary
 * folders, built by hand or by the generator program. It fills a TextOutput and a QStringList, and
 * the tests look at both. What changes from run to run is replaced by scrubbed before a golden
 * comparison. Expected lines spell out local times with -0400, so they hold only when the process
 * runs in the New York zone.
 */
#include "archive/catalogue.h"

#include "archive_test_support.h"

#include "platform/dates.h"
#include "platform/file_system.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;
using lumora::TextOutput;
using lumora::platform::FileAttributes;

// Test tables pass their cells through Qt's meta types; this lets periodRule fetch a date that may
// be absent.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// 2024-05-01 10:00:00 UTC, 06:00:00 in New York (the tests' zone, -0400 in May).
constexpr double kTen = 736250400.0;

// Creation dates are the moment a test made its files; they become a placeholder.
QString scrubbed(QString text, const QString& archive, bool modificationDatesToo = false)
{
    text.replace(archive, u"<archive>"_s);
    // The creation date is the one right after the tab, which keeps this pattern off the
    // modification date. The two trailing spaces are written back because the next pattern needs
    // them in front of its date.
    static const QRegularExpression created(uR"(\t\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4}  )"_s);
    text.replace(created, u"\t<created>  "_s);
    if (modificationDatesToo) {
        static const QRegularExpression modified(uR"(  \d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4}  )"_s);
        text.replace(modified, u"  <modified>  "_s);
    }
    return text;
}

QDateTime utc(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

} // namespace

// QTest fills a table from the slot ending in _data, then runs the slot it is named after once per
// row.
class CatalogueTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void periodRule_data();
    void periodRule();
    void lineRule_data();
    void lineRule();
    void missingDatesShowNow();
    void handMadeArchive();
    void periodsOfRealFiles();
    void rerunReplacesEverything();
    void generatedArchive();
};

// A period is the modification date minus the creation date, in minutes with one decimal. 90
// seconds give 90 / 60 = 1.5; 3 seconds are 0.05 and show 0.1, while 2 seconds are 0.033 and show
// 0.0. A negative difference or a missing date gives "unknown".
void CatalogueTest::periodRule_data()
{
    QTest::addColumn<std::optional<double>>("created");
    QTest::addColumn<std::optional<double>>("modified");
    QTest::addColumn<QString>("period");
    using D = std::optional<double>;
    QTest::newRow("equal dates") << D(kTen) << D(kTen) << u"0.0 min"_s;
    QTest::newRow("10:00:00 to 10:01:30") << D(kTen) << D(kTen + 90) << u"1.5 min"_s;
    QTest::newRow("three seconds round up") << D(kTen) << D(kTen + 3) << u"0.1 min"_s;
    QTest::newRow("two seconds round down") << D(kTen) << D(kTen + 2) << u"0.0 min"_s;
    QTest::newRow("a day, no grouping") << D(kTen) << D(kTen + 86400) << u"1440.0 min"_s;
    QTest::newRow("fractions of a second") << D(kTen + 0.25) << D(kTen + 60.5) << u"1.0 min"_s;
    QTest::newRow("modified before created") << D(kTen) << D(kTen - 3600) << u"unknown"_s;
    // The sign decides before any rounding: this small step back would round to 0.0 but must read
    // "unknown". The double keeps it, as neighbouring values near 736250400 lie about 0.00000012
    // apart.
    QTest::newRow("a nanosecond before") << D(kTen) << D(kTen - 1e-6) << u"unknown"_s;
    QTest::newRow("no creation date") << D() << D(kTen) << u"unknown"_s;
    QTest::newRow("no modification date") << D(kTen) << D() << u"unknown"_s;
}

void CatalogueTest::periodRule()
{
    QFETCH(std::optional<double>, created);
    QFETCH(std::optional<double>, modified);
    QFETCH(QString, period);
    QCOMPARE(lumora::cataloguePeriod(created, modified), period);
}

// A line is made for a regular file whose name has something in front of a lower-case .tracev3 at
// its end. Size and dates are the same for all rows, so listed rows differ in label and name
// alone. An empty label still leaves its slash, which marks a top-level file.
void CatalogueTest::lineRule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("regular");
    QTest::addColumn<bool>("link");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("line"); // empty: not listed

    QTest::newRow("top level: a slash, the name, a tab")
        << u"logdata.LiveData.tracev3"_s << true << false << QString()
        << u"/logdata.LiveData.tracev3\t2024-05-01 06:00:00 -0400  2024-05-01 06:01:30 -0400  4096 bytes, period 1.5 min\n"_s;
    QTest::newRow("Persist file")
        << u"0000000000000001.tracev3"_s << true << false << u"Persist"_s
        << u"Persist/0000000000000001.tracev3\t2024-05-01 06:00:00 -0400  2024-05-01 06:01:30 -0400  4096 bytes, period 1.5 min\n"_s;
    QTest::newRow("a folder named *.tracev3")
        << u"odd.tracev3"_s << false << false << u"Persist"_s << QString();
    QTest::newRow("a link named *.tracev3")
        << u"link.tracev3"_s << false << true << u"Persist"_s << QString();
    QTest::newRow("extension in capitals")
        << u"0000000000000002.TRACEV3"_s << true << false << u"Persist"_s << QString();
    QTest::newRow("another extension after it")
        << u"a.tracev3.bak"_s << true << false << u"Special"_s << QString();
    QTest::newRow("only an extension") << u".tracev3"_s << true << false << u"Special"_s << QString();
    QTest::newRow("hidden but with a name")
        << u".x.tracev3"_s << true << false << u"Signpost"_s
        << u"Signpost/.x.tracev3\t2024-05-01 06:00:00 -0400  2024-05-01 06:01:30 -0400  4096 bytes, period 1.5 min\n"_s;
}

void CatalogueTest::lineRule()
{
    QFETCH(QString, name);
    QFETCH(bool, regular);
    QFETCH(bool, link);
    QFETCH(QString, label);
    QFETCH(QString, line);
    FileAttributes attributes;
    attributes.name = name;
    attributes.size = 4096;
    attributes.creationDate = kTen;
    attributes.modificationDate = kTen + 90;
    attributes.isRegularFile = regular;
    attributes.isFolder = !regular && !link;
    attributes.isSymbolicLink = link;
    lumora::CatalogueDates dates;
    const std::optional<QString> made = lumora::catalogueLine(attributes, label, dates, kTen);
    // No line and an empty line count as the same here, which lets the table mark an unlisted
    // entry with an empty text.
    QCOMPARE(made.value_or(QString()), line);
}

// A file system without birth times: the current date stands in, and there is no period.
void CatalogueTest::missingDatesShowNow()
{
    FileAttributes attributes;
    attributes.name = u"0000000000000003.tracev3"_s;
    attributes.size = 12;
    attributes.modificationDate = kTen;
    attributes.isRegularFile = true;
    lumora::CatalogueDates dates;
    // The creation date is left unset. The current time passed in is kTen + 7200, two hours later,
    // so 08:00:00 in the first date column comes from that argument.
    QCOMPARE(
        lumora::catalogueLine(attributes, u"Persist"_s, dates, kTen + 7200).value_or(QString()),
        u"Persist/0000000000000003.tracev3\t2024-05-01 08:00:00 -0400  2024-05-01 06:00:00 -0400  12 bytes, period unknown\n"_s);
}

// Every place the catalogue looks and each kind of entry it must leave out.
void CatalogueTest::handMadeArchive()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(u"hand.logarchive"_s);
    QDir root;
    for (const QString& folder : {u""_s, u"/Persist"_s, u"/Persist/odd.tracev3"_s, u"/Special"_s,
                                  u"/HighVolume"_s, u"/Extra"_s, u"/timesync"_s})
        QVERIFY(root.mkpath(archive + folder));
    const struct {
        const char* path;
        int size;
        const char* modified;
    } files[] = {
        {"/logdata.LiveData.tracev3", 300, "2024-05-01T10:00:00Z"},
        {"/notes.txt", 5, "2024-05-01T10:00:00Z"},
        {"/Persist/0000000000000002.tracev3", 20, "2024-04-30T23:59:59Z"},
        {"/Persist/0000000000000001.tracev3", 10, "2024-04-30T12:00:00Z"},
        {"/Persist/.hidden.tracev3", 1, "2024-01-15T08:30:00Z"},
        {"/Persist/0000000000000003.TRACEV3", 30, "2024-05-01T10:00:00Z"},
        {"/Persist/odd.tracev3/inner.tracev3", 1, "2024-05-01T10:00:00Z"},
        {"/HighVolume/0000000000000001.tracev3", 40, "2024-05-01T10:00:00Z"},
        {"/Extra/0000000000000001.tracev3", 50, "2024-05-01T10:00:00Z"},
    };
    for (const auto& file : files) {
        const QString path = archive + QString::fromLatin1(file.path);
        QVERIFY(lumora::test::writeFile(path, QByteArray(file.size, 'x')));
        // Set after the content, since writing would move the time to the present. These dates lie
        // before the files' birth, so the periods in the golden file do not depend on how long the
        // run takes.
        QVERIFY(lumora::test::setModificationTime(path, utc(file.modified)));
    }
    // The target is relative to Persist and exists, so the entry is left out for being a link and
    // not for pointing nowhere.
    QVERIFY(QFile::link(u"../logdata.LiveData.tracev3"_s, archive + u"/Persist/link.tracev3"_s));
    TextOutput output;
    QStringList theFileArray;
    lumora::catalogueArchive(archive, output, theFileArray);
    LUMORA_COMPARE_GOLDEN(scrubbed(output.text(), archive), u"catalogue/hand_made.txt"_s);
    // Nine files and a link go in, four lines come out. notes.txt, the name in capitals, the link
    // and the folder odd.tracev3 fall to the rules that lineRule checks one by one.
    QCOMPARE(theFileArray.size(), 4);
}

// Periods of files whose dates the file system gives, set as the rule needs them.
void CatalogueTest::periodsOfRealFiles()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(u"dates.logarchive"_s);
    QVERIFY(QDir().mkpath(archive + u"/Persist"_s));
    const QString equal = archive + u"/Persist/0000000000000001.tracev3"_s;
    const QString later = archive + u"/Persist/0000000000000002.tracev3"_s;
    QVERIFY(lumora::test::writeFile(equal, "a"));
    QVERIFY(lumora::test::writeFile(later, "b"));
    const auto born = lumora::platform::fileAttributes(equal);
    const auto bornLater = lumora::platform::fileAttributes(later);
    QVERIFY(born && bornLater);
    if (!born->creationDate || !bornLater->creationDate)
        QSKIP("this file system keeps no birth times");
    // Gives the nearest millisecond: the cast cuts off the fraction, so 0.5 is added first to
    // round halves up.
    const auto at = [](double reference) {
        return QDateTime::fromMSecsSinceEpoch(
            static_cast<qint64>((lumora::platform::unixSecondsFromReference(reference)) * 1000.0 + 0.5),
            Qt::UTC);
    };
    // Milliseconds are all a QDateTime carries; the birth time has nanoseconds, so the
    // "equal" file is set to the next millisecond, which still rounds to 0.0 minutes.
    QVERIFY(lumora::test::setModificationTime(equal, at(*born->creationDate + 0.001)));
    // Rounding moves this by at most half a millisecond, so it still shows as 1.5.
    QVERIFY(lumora::test::setModificationTime(later, at(*bornLater->creationDate + 90.0)));
    TextOutput output;
    QStringList theFileArray;
    lumora::catalogueArchive(archive, output, theFileArray);
    QCOMPARE(theFileArray.size(), 2);
    QVERIFY2(theFileArray[0].endsWith(u"  1 bytes, period 0.0 min\n"_s), qPrintable(theFileArray[0]));
    QVERIFY2(theFileArray[1].endsWith(u"  1 bytes, period 1.5 min\n"_s), qPrintable(theFileArray[1]));
}

// Output and list start with old content, and the catalogue runs twice on the same objects. The
// text must begin with the heading, so the old text is gone, and the list must hold one line, not
// one more per run. The empty Persist and Signpost folders add nothing.
void CatalogueTest::rerunReplacesEverything()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(u"twice.logarchive"_s);
    for (const QString& folder : {u"/Persist"_s, u"/Special"_s, u"/Signpost"_s})
        QVERIFY(QDir().mkpath(archive + folder));
    QVERIFY(lumora::test::writeFile(archive + u"/Special/0000000000000001.tracev3"_s, "s"));
    TextOutput output;
    output.setOutputString(u"left over from before\n"_s);
    QStringList theFileArray{u"an old line\n"_s};
    lumora::catalogueArchive(archive, output, theFileArray);
    const QString first = output.text();
    lumora::catalogueArchive(archive, output, theFileArray);
    QCOMPARE(output.text(), first);
    QVERIFY(
        first.startsWith(u"Catalogue listing of "_s + archive + u" :\nSpecial/0000000000000001.tracev3\t"_s));
    QCOMPARE(theFileArray.size(), 1);
}

// An archive the generator makes, whose files carry modification times from the period of
// their entries while their birth times are the moment they were written.
void CatalogueTest::generatedArchive()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(u"generated.logarchive"_s);
    QByteArray errors;
    QCOMPARE(lumora::test::runProgram(lumora::test::binaryPath(u"lumora-loggen"_s),
                                      {u"archive"_s, u"--output"_s, archive, u"--entries"_s, u"4000"_s,
                                       u"--span"_s, u"2h"_s, u"--end"_s, u"2024-05-01 12:00:00+0000"_s,
                                       u"--seed"_s, u"5"_s},
                                      &errors),
             0);
    // Whatever the generator sets, one file surely has its modification before its birth.
    const QString persisted = archive + u"/Persist/0000000000000001.tracev3"_s;
    QVERIFY(QFile::exists(persisted));
    QVERIFY(lumora::test::setModificationTime(persisted, utc("2024-05-01T11:00:00Z")));
    TextOutput output;
    QStringList theFileArray;
    lumora::catalogueArchive(archive, output, theFileArray);
    QVERIFY(!theFileArray.isEmpty());
    for (const QString& line : std::as_const(theFileArray)) {
        // The text before the tab is the path inside the archive. A top-level line starts with a
        // slash, so the joined path has two, which the file system takes as one.
        const QString relative = line.left(line.indexOf(u'\t'));
        const auto attributes = lumora::platform::fileAttributes(archive + u'/' + relative);
        QVERIFY(attributes);
        // Works out the period rule a second time, from the dates on disk, to compare it with the
        // line.
        const bool backwards = !attributes->creationDate || !attributes->modificationDate
                               || *attributes->modificationDate < *attributes->creationDate;
        QCOMPARE(line.endsWith(u" bytes, period unknown\n"_s), backwards);
    }
    QVERIFY(theFileArray.contains(u"Persist/0000000000000001.tracev3"_s, Qt::CaseSensitive) == false);
    // The loop above would also pass if no line were unknown, so this asks for the file whose date
    // was set back.
    QVERIFY(std::any_of(theFileArray.cbegin(), theFileArray.cend(), [](const QString& line) {
        return line.startsWith(u"Persist/0000000000000001.tracev3\t"_s)
               && line.endsWith(u"period unknown\n"_s);
    }));
    // The layout, names and sizes; the dates are the moment of the run.
    // Periods too: they follow from the dates, checked line by line above.
    static const QRegularExpression period(u"period ([0-9.]+ min|unknown)\n"_s);
    // Both dates are scrubbed here, unlike in handMadeArchive, where the test itself set the
    // modification times. The line feed in the period pattern ties it to the end of a line.
    QString text = scrubbed(output.text(), archive, true);
    text.replace(period, u"period <period>\n"_s);
    LUMORA_COMPARE_GOLDEN(text, u"catalogue/generated.txt"_s);
}

QTEST_GUILESS_MAIN(CatalogueTest)
#include "test_catalogue.moc"
