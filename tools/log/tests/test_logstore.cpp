/*
 * Exercises the log store library through its public calls, checking what it parses, writes, reads
 * back and prints. Small helpers write trace files into temporary folders; many tests then cut,
 * flip or pad the bytes and read the result through a reader, a merge of several files or a whole
 * show run. The printer tests produce the same listing twice, once entry by entry and once on
 * formatting threads, and require identical bytes. Data functions supply rows, and the test of the
 * same name runs once for each. The time zone is process-wide state, so it is set before the first
 * test and put back after each row.
 */
#include <logstore/batch_printer.h>
#include <logstore/output_style.h>
#include <logstore/predicate.h>
#include <logstore/show_command.h>
#include <logstore/store.h>
#include <logstore/time_text.h>
#include <logstore/trace_file.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <limits>

using namespace lumora::logstore;
using namespace Qt::StringLiterals;

namespace {

// Every output style, by its name on the command line.
constexpr std::pair<const char*, Style> kEveryStyle[] = {{"json", Style::Json},
                                                         {"ndjson", Style::Ndjson},
                                                         {"default", Style::Default},
                                                         {"compact", Style::Compact}};

// Tests compare with this value before doing arithmetic. The tables hold seconds or offsets, and
// scaling the marker like an ordinary number would overflow or give a false bound.
constexpr qint64 kNoBound = std::numeric_limits<qint64>::min(); // a table's "no bound" marker

// Changes the zone for the whole process, not just for the caller. A test that calls it relies on
// cleanup() to bring Chicago back for the rows that follow.
void useTimeZone(const QString& zone)
{
    qputenv("TZ", zone.toUtf8());
    // The C library keeps the zone it read earlier; tzset() makes it read the changed TZ.
    tzset();
}

// 2024-01-01 00:00:00 UTC.
constexpr std::int64_t kBase = 1'704'067'200'000'000;

// The entry holds views, not copies, so the text behind the message must outlive it. A string
// literal is fine, but a std::string has to stay alive and unmoved until the entry has been
// written.
EntryView entryAt(std::int64_t micros, std::string_view message = "message")
{
    EntryView e;
    e.timeMicros = micros;
    e.processID = 7;
    e.processImagePath = "/usr/libexec/logd";
    e.senderImagePath = "/usr/libexec/logd";
    e.subsystem = "com.apple.logd";
    e.category = "persist";
    e.eventMessage = message;
    return e;
}

// Gives back an empty string on success and the reason when the file could not be created. Callers
// therefore compare the result with an empty std::string, and a failure shows its reason in the
// test output.
std::string writeFile(const QString& path, const std::vector<EntryView>& entries)
{
    std::string error;
    auto writer = TraceWriter::create(path.toStdString(), error);
    if (!writer)
        return error;
    for (const EntryView& e : entries)
        writer->append(e);
    writer->flush();
    return {};
}

// A file that cannot be opened gives an empty list and leaves the damaged flag as the caller set
// it. A caller that needs to tell this apart from a file without entries must check the count.
std::vector<std::int64_t> readTimes(const QString& path, bool* damaged = nullptr)
{
    std::string error;
    auto reader = TraceReader::open(path.toStdString(), error);
    std::vector<std::int64_t> times;
    if (!reader)
        return times;
    while (const EntryView* e = reader->next())
        times.push_back(e->timeMicros);
    // Asked only after the loop has reached the end, because damage further on is not known until
    // the reader gets there.
    if (damaged)
        *damaged = reader->damaged();
    return times;
}

} // namespace

// The store format, dates, options, kind switches and time ranges of `log show`.
class LogStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after each data row, also after a failed one, so a zone chosen by
    // timestampText() cannot leak into the date tests, which expect Chicago time.
    void cleanup() { useTimeZone(u"America/Chicago"_s); }
    void initTestCase() { useTimeZone(u"America/Chicago"_s); }

    // Qt Test pairs the slots by name: the one ending in _data fills the table, then its partner
    // runs once per row. Renaming one of a pair without the other separates the test from its
    // rows.
    void dateArguments_data();
    void dateArguments();
    void durations_data();
    void durations();
    void timestampText_data();
    void timestampText();
    void showOptions_data();
    void showOptions();
    void traceRoundTrip();
    void cutTail_data();
    void cutTail();
    void appendRepairsATornTail();
    void createNeverReplacesAFile();
    void garbageAfterTheHeaderIsDamageNotACrash_data();
    void garbageAfterTheHeaderIsDamageNotACrash();
    void kindSwitches_data();
    void kindSwitches();
    void timeRangeEdges_data();
    void timeRangeEdges();
    void identifiesFiles_data();
    void identifiesFiles();
    void damagedStoresLoseOnlyTheDamage_data();
    void damagedStoresLoseOnlyTheDamage();
    void batchPrinterMatchesThePlainPrinter_data();
    void batchPrinterMatchesThePlainPrinter();
    void storeRecordsPrintAsTheirEntries_data();
    void storeRecordsPrintAsTheirEntries();
    void filteredRunsKeepWhatThePredicateMatches_data();
    void filteredRunsKeepWhatThePredicateMatches();
};

// Dates without an offset are read as Chicago time. The first row is 13:55:18 at five hours behind
// UTC, so 18:55:18 UTC or 1729450518; the same clock time with +0200 is 11:55:18 UTC, 25200
// seconds earlier. Refused rows carry 0, which is not compared.
void LogStoreTest::dateArguments_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("utcSeconds");

    QTest::newRow("local summer time") << u"2024-10-20 13:55:18"_s << true << qint64(1729450518);
    QTest::newRow("local winter date") << u"2024-01-15"_s << true << qint64(1705298400);
    QTest::newRow("explicit offset") << u"2024-10-20 13:55:18+0200"_s << true << qint64(1729425318);
    // Spells out the offset that summer time gives the first row, so both must come to the same
    // second.
    QTest::newRow("negative offset") << u"2024-10-20 13:55:18-0500"_s << true << qint64(1729450518);
    QTest::newRow("unix time") << u"@1700000000"_s << true << qint64(1700000000);
    QTest::newRow("leap day") << u"2024-02-29 00:00:00+0000"_s << true << qint64(1709164800);
    // 2023 is not a leap year, so the day must be refused rather than carried over to the first of
    // March.
    QTest::newRow("no leap day") << u"2023-02-29"_s << false << qint64(0);
    QTest::newRow("month 13") << u"2024-13-01"_s << false << qint64(0);
    QTest::newRow("hour 24") << u"2024-10-20 24:00:00"_s << false << qint64(0);
    QTest::newRow("ISO T") << u"2024-10-20T13:55:18"_s << false << qint64(0);
    QTest::newRow("offset with colon") << u"2024-10-20 13:55:18+02:00"_s << false << qint64(0);
    QTest::newRow("words") << u"yesterday"_s << false << qint64(0);
    QTest::newRow("empty") << QString() << false << qint64(0);
    QTest::newRow("unix time not a number") << u"@12x"_s << false << qint64(0);
}

void LogStoreTest::dateArguments()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint64, utcSeconds);
    std::string error;
    const auto micros = parseDateArgument(text.toStdString(), error);
    QCOMPARE(micros.has_value(), valid);
    // Success is compared in microseconds, while the table holds seconds. For refused text it is
    // the message that counts, because users see it.
    if (valid)
        QCOMPARE(*micros, utcSeconds * kMicrosPerSecond);
    else
        QVERIFY(error.find("cannot read the date") != std::string::npos);
}

void LogStoreTest::durations_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("seconds"); // -1: refused

    QTest::newRow("bare number") << u"20"_s << qint64(20);
    QTest::newRow("seconds") << u"2s"_s << qint64(2);
    QTest::newRow("minutes") << u"20m"_s << qint64(1200);
    QTest::newRow("hours") << u"3h"_s << qint64(10800);
    QTest::newRow("days") << u"1d"_s << qint64(86400);
    QTest::newRow("zero") << u"0"_s << qint64(0);
    QTest::newRow("unit alone") << u"m"_s << qint64(-1);
    QTest::newRow("unknown unit") << u"5w"_s << qint64(-1);
    QTest::newRow("negative") << u"-5m"_s << qint64(-1);
    QTest::newRow("fraction") << u"1.5h"_s << qint64(-1);
    QTest::newRow("empty") << QString() << qint64(-1);
    // The number of seconds, about 8.6e16, still fits in 64 bits; only the step to microseconds,
    // about 8.6e22, does not. The parser has to refuse it although it returns seconds.
    QTest::newRow("beyond 64 bits of microseconds") << u"999999999999d"_s << qint64(-1);
}

void LogStoreTest::durations()
{
    QFETCH(QString, text);
    QFETCH(qint64, seconds);
    std::string error;
    const auto parsed = parseDuration(text.toStdString(), error);
    // The -1 marker stands for refusal, so zero is a valid span and must give a value.
    QCOMPARE(parsed.has_value(), seconds >= 0);
    if (parsed)
        QCOMPARE(*parsed, seconds);
}

void LogStoreTest::timestampText_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<QString>("full");
    QTest::addColumn<QString>("compact");

    // The compact form cuts the microseconds instead of rounding them: .063902 becomes .063, and
    // in the row before the clock change .999999 becomes .999 without moving on to the next
    // second.
    QTest::newRow("summer") << u"America/Chicago"_s << qint64(1729450518063902)
                            << u"2024-10-20 13:55:18.063902-0500"_s << u"2024-10-20 13:55:18.063"_s;
    QTest::newRow("winter") << u"America/Chicago"_s << qint64(1705298400000001)
                            << u"2024-01-15 00:00:00.000001-0600"_s << u"2024-01-15 00:00:00.000"_s;
    // 2024-11-03 06:59:59.999999 UTC is the last moment of summer time in Chicago.
    QTest::newRow("before the change")
        << u"America/Chicago"_s << qint64(1730617199999999) << u"2024-11-03 01:59:59.999999-0500"_s
        << u"2024-11-03 01:59:59.999"_s;
    // One microsecond after the row above, yet the clock goes back from 01:59:59 to 01:00:00. Only
    // the offset, -0600 instead of -0500, tells the repeated hour apart.
    QTest::newRow("after the change") << u"America/Chicago"_s << qint64(1730617200000000)
                                      << u"2024-11-03 01:00:00.000000-0600"_s << u"2024-11-03 01:00:00.000"_s;
    QTest::newRow("half-hour zone") << u"Asia/Kolkata"_s << qint64(1704067200000000)
                                    << u"2024-01-01 05:30:00.000000+0530"_s << u"2024-01-01 05:30:00.000"_s;
    QTest::newRow("quarter-hour zone")
        << u"Asia/Kathmandu"_s << qint64(1704067200500000) << u"2024-01-01 05:45:00.500000+0545"_s
        << u"2024-01-01 05:45:00.500"_s;
    QTest::newRow("UTC new year") << u"UTC"_s << qint64(1704067199999999)
                                  << u"2023-12-31 23:59:59.999999+0000"_s << u"2023-12-31 23:59:59.999"_s;
    // One microsecond before the epoch belongs to the second before it. Division that rounds
    // toward zero would give second 0 with a fraction of -1, so the split into seconds and
    // microseconds has to round down.
    QTest::newRow("before 1970") << u"UTC"_s << qint64(-1) << u"1969-12-31 23:59:59.999999+0000"_s
                                 << u"1969-12-31 23:59:59.999"_s;
    // A damaged file's time: the year is held to four digits, no overflow.
    QTest::newRow("far past") << u"UTC"_s << std::numeric_limits<qint64>::min()
                              << u"0000-01-01 00:00:00.000000+0000"_s << u"0000-01-01 00:00:00.000"_s;
}

void LogStoreTest::timestampText()
{
    QFETCH(QString, zone);
    QFETCH(qint64, micros);
    QFETCH(QString, full);
    QFETCH(QString, compact);
    // Set before the formatter is built, so that it sees the row's zone from the start.
    useTimeZone(zone);
    LocalTimeFormatter formatter;
    // A neighbouring moment first, so a stale cached offset would show.
    char scratch[64] = {};
    // The warm-up moment lies one hour earlier. For the row after the clock change that is still
    // summer time, so an offset kept too long would print -0500. The earliest possible time has
    // nothing before it, and subtracting would overflow, so that row goes one hour forward
    // instead.
    const qint64 hour = 3600 * kMicrosPerSecond;
    formatter.writeFull(micros > std::numeric_limits<qint64>::min() + hour ? micros - hour : micros + hour,
                        scratch);
    // The extra zeroed byte ends the text for fromLatin1(), so the check does not depend on the
    // formatter writing a terminator.
    char text[LocalTimeFormatter::kFullLength + 1] = {};
    formatter.writeFull(micros, text);
    QCOMPARE(QString::fromLatin1(text), full);
    char shortText[LocalTimeFormatter::kCompactLength + 1] = {};
    formatter.writeCompact(micros, shortText);
    QCOMPARE(QString::fromLatin1(shortText), compact);
}

// The expected text packs style, switches and source into one string, such as json|is|live:/root
// for JSON with info and signposts from the live store. In the rows with status 64 it is instead a
// part of the error message, and the two bounds are not looked at.
void LogStoreTest::showOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expect"); // "style|switches|source kind:path" or an error fragment
    QTest::addColumn<qint64>("start");   // seconds, kNoBound when unbounded
    QTest::addColumn<qint64>("end");

    // The same moment as 2024-10-20 13:55:18 in Chicago. The --end date of the next but one row
    // therefore equals now, and its --start, twenty minutes before, equals now - 1200.
    const qint64 now = 1'729'450'518; // "now" handed to the parser
    QTest::newRow("nothing") << QStringList() << 0 << u"default||live:/root"_s << kNoBound << kNoBound;
    QTest::newRow("application fetch") << QStringList{u"--style"_s, u"json"_s,
                                                      u"--info"_s,  u"--signpost"_s,
                                                      u"--start"_s, u"2024-10-20 13:35:18"_s,
                                                      u"--end"_s,   u"2024-10-20 13:55:18"_s}
                                       << 0 << u"json|is|live:/root"_s << now - 1200 << now;
    // A span sets only the start, counted back from now. The end stays open, so entries that
    // arrive later still fall in the range.
    QTest::newRow("last minutes") << QStringList{u"--last"_s, u"20m"_s} << 0 << u"default||live:/root"_s
                                  << now - 1200 << kNoBound;
    QTest::newRow("last bare seconds")
        << QStringList{u"--last"_s, u"2"_s} << 0 << u"default||live:/root"_s << now - 2 << kNoBound;
    QTest::newRow("inline values") << QStringList{u"--style=ndjson"_s, u"--last=1h"_s, u"--debug"_s} << 0
                                   << u"ndjson|d|live:/root"_s << now - 3600 << kNoBound;
    QTest::newRow("archive") << QStringList{u"--archive"_s, u"/x/system_logs.logarchive"_s, u"--style"_s,
                                            u"compact"_s}
                             << 0 << u"compact||archive:/x/system_logs.logarchive"_s << kNoBound << kNoBound;
    QTest::newRow("file") << QStringList{u"--file"_s, u"/x/0000000000000001.tracev3"_s} << 0
                          << u"default||file:/x/0000000000000001.tracev3"_s << kNoBound << kNoBound;
    // A path without an option in front of it is taken as the source, and its ending makes it an
    // archive.
    QTest::newRow("bundle as last argument")
        << QStringList{u"--info"_s, u"/x/a.logarchive"_s} << 0 << u"default|i|archive:/x/a.logarchive"_s
        << kNoBound << kNoBound;
    QTest::newRow("unix dates") << QStringList{u"--start"_s, u"@100"_s, u"--end"_s, u"@200"_s} << 0
                                << u"default||live:/root"_s << qint64(100) << qint64(200);
    QTest::newRow("unknown option") << QStringList{u"--colour"_s} << 64 << u"unknown option --colour"_s
                                    << kNoBound << kNoBound;
    QTest::newRow("single dash") << QStringList{u"-x"_s} << 64 << u"unknown option -x"_s << kNoBound
                                 << kNoBound;
    QTest::newRow("unknown style") << QStringList{u"--style"_s, u"syslog"_s} << 64 << u"unknown style"_s
                                   << kNoBound << kNoBound;
    QTest::newRow("missing value") << QStringList{u"--predicate"_s} << 64 << u"needs a value"_s << kNoBound
                                   << kNoBound;
    QTest::newRow("bad date") << QStringList{u"--start"_s, u"2024-10-20 25:00:00"_s} << 64
                              << u"cannot read the date"_s << kNoBound << kNoBound;
    QTest::newRow("bad span") << QStringList{u"--last"_s, u"5x"_s} << 64 << u"cannot read the time span"_s
                              << kNoBound << kNoBound;
    // Both would set the start of the range, so the pair is refused instead of letting one of them
    // win silently.
    QTest::newRow("last with start") << QStringList{u"--last"_s, u"5m"_s, u"--start"_s, u"@1"_s} << 64
                                     << u"cannot be combined"_s << kNoBound << kNoBound;
    QTest::newRow("two sources") << QStringList{u"--archive"_s, u"/a"_s, u"--file"_s, u"/b.tracev3"_s} << 64
                                 << u"more than one source"_s << kNoBound << kNoBound;
    QTest::newRow("flag with a value")
        << QStringList{u"--info=yes"_s} << 64 << u"takes no value"_s << kNoBound << kNoBound;
    // The text is 12 characters long, so character 13 is the place just after its end, where the
    // right-hand value would have to begin.
    QTest::newRow("predicate that does not parse") << QStringList{u"--predicate"_s, u"processID =="_s} << 64
                                                   << u"at character 13"_s << kNoBound << kNoBound;
}

void LogStoreTest::showOptions()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, expect);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    // Owns the bytes that the views below point to. The views are made only after the last
    // push_back, because growing the vector moves the strings, and short ones keep their
    // characters inside the object.
    std::vector<std::string> owned;
    for (const QString& a : args)
        owned.push_back(a.toStdString());
    const std::vector<std::string_view> views(owned.begin(), owned.end());
    const auto parsed = parseShowArguments(views, 1'729'450'518 * kMicrosPerSecond, "/root");
    QCOMPARE(parsed.status, status);
    // A refusal must come without options, so that a caller cannot go on with half-read ones. The
    // test ends here, since nothing is left to compare.
    if (status != 0) {
        QVERIFY(!parsed.options);
        QVERIFY2(QString::fromStdString(parsed.error).contains(expect), parsed.error.c_str());
        return;
    }
    QVERIFY(parsed.options);
    const ShowOptions& o = *parsed.options;
    // Indexed by the enum's number, so the order must follow the declarations of Style and of the
    // source kind. It is not the order of kEveryStyle, which pairs names with values and does not
    // depend on the numbers.
    static const char* const kStyles[] = {"default", "json", "ndjson", "compact"};
    static const char* const kKinds[] = {"live", "archive", "file"};
    const QString described = QString::fromLatin1(kStyles[static_cast<int>(o.style)]) + u'|'
                              + (o.info ? u"i"_s : QString()) + (o.debug ? u"d"_s : QString())
                              + (o.signpost ? u"s"_s : QString()) + u'|'
                              + QString::fromLatin1(kKinds[static_cast<int>(o.source.kind)]) + u':'
                              + QString::fromStdString(o.source.path);
    QCOMPARE(described, expect);
    // Open bounds are the extremes of the 64-bit range, so a range check needs no special case for
    // them. The marker is tested first, because multiplying it by a million would overflow.
    QCOMPARE(o.range.start, start == kNoBound ? INT64_MIN : start * kMicrosPerSecond);
    QCOMPARE(o.range.end, end == kNoBound ? INT64_MAX : end * kMicrosPerSecond);
}

// The first entry fills many fields with values that differ from one another, the other two are
// equal. Besides their messages the three hold eight different texts: two paths, subsystem,
// category, two UUIDs, signpost name and format string. The count of stored strings at the end
// rises above eight if a repeated text or a message is added to the table.
void LogStoreTest::traceRoundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"a.tracev3"_s);
    EntryView full = entryAt(kBase, "");
    full.machTimestamp = 1;
    // All 64 bits set, which shows up any narrowing or signed conversion on the way to the file
    // and back.
    full.traceID = 0xFFFFFFFFFFFFFFFFull;
    full.threadID = 3;
    full.processUniqueID = 4;
    full.senderProgramCounter = 5;
    full.activityIdentifier = 6;
    full.parentActivityIdentifier = 7;
    full.creatorActivityID = 8;
    full.signpostID = 9;
    // A process ID is signed, and -1 has to come back as -1 and not as a large positive number.
    full.processID = -1;
    full.messageType = MessageType::Fault;
    full.eventType = EventType::Signpost;
    full.signpostType = SignpostType::End;
    full.signpostScope = SignpostScope::System;
    full.processImageUUID = "UUID-P";
    full.senderImagePath = "/usr/lib/libsender.dylib";
    full.senderImageUUID = "UUID-S";
    full.signpostName = "Phase";
    full.formatString = "%s";
    full.timezoneName = "";
    // Declared here so that it outlives the entry's view of it. Its 300000 characters do not fit a
    // 16-bit length.
    const std::string longMessage(300000, 'x');
    full.eventMessage = longMessage;
    // Multi-byte characters, a line break and quotes must come back unchanged, because escaping
    // belongs to the printers and not to the store.
    const EntryView plain = entryAt(kBase + 1, "línea\nzwei \"drei\"");
    QCOMPARE(writeFile(path, {full, plain, plain}), std::string());

    std::string error;
    auto reader = TraceReader::open(path.toStdString(), error);
    QVERIFY2(reader, error.c_str());
    // The checks on the first entry are done before the next call to next(), since the reader may
    // use its buffers again and the views would then show other text.
    const EntryView* e = reader->next();
    QVERIFY(e);
    QCOMPARE(e->traceID, full.traceID);
    QCOMPARE(e->machTimestamp + e->threadID + e->processUniqueID + e->senderProgramCounter, 13ull);
    // Each ID takes its own decimal place, so 6, 7 and 8 give 678, and two IDs stored in each
    // other's place would give a different number.
    QCOMPARE(e->activityIdentifier * 100 + e->parentActivityIdentifier * 10 + e->creatorActivityID, 678ull);
    QCOMPARE(e->signpostID, 9ull);
    QCOMPARE(e->processID, -1);
    QCOMPARE(e->messageType, MessageType::Fault);
    QCOMPARE(e->eventType, EventType::Signpost);
    QCOMPARE(e->signpostType, SignpostType::End);
    QCOMPARE(e->signpostScope, SignpostScope::System);
    QCOMPARE(e->processImageUUID, std::string_view("UUID-P"));
    QCOMPARE(e->senderImagePath, std::string_view("/usr/lib/libsender.dylib"));
    QCOMPARE(e->senderImageUUID, std::string_view("UUID-S"));
    QCOMPARE(e->signpostName, std::string_view("Phase"));
    QCOMPARE(e->formatString, std::string_view("%s"));
    QCOMPARE(e->subsystem, std::string_view("com.apple.logd"));
    QCOMPARE(e->eventMessage.size(), longMessage.size());
    // The second and third entries are equal, so the later one is read back from texts already in
    // the table.
    for (int i = 0; i < 2; ++i) {
        e = reader->next();
        QVERIFY(e);
        QCOMPARE(e->timeMicros, kBase + 1);
        QCOMPARE(e->eventMessage, std::string_view("línea\nzwei \"drei\""));
        QCOMPARE(e->category, std::string_view("persist"));
    }
    QVERIFY(!reader->next());
    QVERIFY(!reader->damaged());
    // Repeated texts are stored once.
    QCOMPARE(reader->strings().size(), std::size_t(8));
}

// Tells an unfinished tail, which is normal after a crash, from a complete record with wrong
// bytes. The first loses its record quietly, the second also sets the damage flag.
void LogStoreTest::cutTail_data()
{
    QTest::addColumn<int>("cut");    // bytes removed from the end; negative: zero bytes added
    QTest::addColumn<int>("flipAt"); // byte from the end made wrong, or -1
    QTest::addColumn<int>("entries");
    QTest::addColumn<bool>("damaged");

    QTest::newRow("whole file") << 0 << -1 << 3 << false;
    QTest::newRow("trailer cut") << 2 << -1 << 2 << false;
    QTest::newRow("most of a record cut") << 60 << -1 << 2 << false;
    // A record with a one-character message takes 135 bytes, as the rows for damaged stores count
    // it, so this cut leaves a single byte of the third one.
    QTest::newRow("only the length left") << 134 << -1 << 2 << false;
    // Position 1 is the last byte of the file. The record has its full length, so the mismatch
    // cannot pass for an interrupted write and counts as damage.
    QTest::newRow("trailer wrong") << 0 << 1 << 2 << true;
    // A negative cut appends zero bytes. They must be taken as unused space after the last record,
    // not as damage and not as further entries.
    QTest::newRow("zeros after a crash") << -4096 << -1 << 3 << false;
}

void LogStoreTest::cutTail()
{
    QFETCH(int, cut);
    QFETCH(int, flipAt);
    QFETCH(int, entries);
    QFETCH(bool, damaged);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"a.tracev3"_s);
    QCOMPARE(writeFile(path, {entryAt(kBase, "m"), entryAt(kBase + 1, "m"), entryAt(kBase + 2, "m")}),
             std::string());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    if (cut >= 0)
        bytes.chop(cut);
    else
        bytes.append(QByteArray(-cut, '\0'));
    // XOR with a non-zero value changes the byte whatever it held, so the row cannot turn into a
    // file without damage by chance.
    if (flipAt >= 0)
        bytes[bytes.size() - flipAt] = static_cast<char>(bytes[bytes.size() - flipAt] ^ 0x5A);
    // Emptying the file also brings the position back to the start. Without it the write would go
    // on from the end of what was read, and the changed bytes would follow the old ones.
    file.resize(0);
    file.write(bytes);
    // QFile buffers what it is given; closing hands the bytes to the system before the reader
    // opens the same path.
    file.close();
    bool wasDamaged = false;
    QCOMPARE(readTimes(path, &wasDamaged).size(), std::size_t(entries));
    QCOMPARE(wasDamaged, damaged);
}

// Takes ten bytes off the second record, then appends a third entry. The torn record must be gone,
// and the new entry must be readable straight after the first one.
void LogStoreTest::appendRepairsATornTail()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"a.tracev3"_s);
    QCOMPARE(writeFile(path, {entryAt(kBase), entryAt(kBase + 1)}), std::string());
    QVERIFY(QFile::resize(path, QFileInfo(path).size() - 10));
    std::string error;
    {
        auto writer = TraceWriter::openForAppend(path.toStdString(), error);
        QVERIFY2(writer, error.c_str());
        // The torn record no longer counts, so the newest time falls back from kBase + 1 to that
        // of the last whole record.
        QCOMPARE(writer->newestTimeMicros(), kBase);
        // No flush() follows. The writer goes out of scope before the file is read, and its
        // destruction has to bring the entry into the file.
        writer->append(entryAt(kBase + 5, "after"));
    }
    // The parentheses around the list are needed because the macro would otherwise take the comma
    // between the braces as the end of an argument.
    QCOMPARE(readTimes(path), (std::vector<std::int64_t>{kBase, kBase + 5}));
}

void LogStoreTest::createNeverReplacesAFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"a.tracev3"_s);
    QCOMPARE(writeFile(path, {entryAt(kBase)}), std::string());
    std::string error;
    // The refusal must leave the existing file as it was, so its one entry is read back afterwards
    // and the folder is searched for leftovers.
    QVERIFY(!TraceWriter::create(path.toStdString(), error));
    QVERIFY2(error.find("cannot create") != std::string::npos, error.c_str());
    QCOMPARE(readTimes(path), std::vector<std::int64_t>{kBase});
    // Nothing half-made is left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"a.tracev3"_s});
}

void LogStoreTest::garbageAfterTheHeaderIsDamageNotACrash_data()
{
    // Four sizes with three seeds each make twelve rows. The sizes run from fewer bytes than a
    // four-byte number needs to many times the size of a record.
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<int>("bytes");
    for (const int bytes : {3, 64, 4096, 200000})
        for (const quint64 seed : {1, 2, 3})
            QTest::addRow("%d bytes, seed %llu", bytes, static_cast<unsigned long long>(seed))
                << seed << bytes;
}

// Writes one good entry and random bytes after it. The good entry must still be read first. The
// upper limit counts one further entry per 133 bytes of noise: none for 3 or 64 bytes, at most 30
// for 4096 and 1503 for 200000.
void LogStoreTest::garbageAfterTheHeaderIsDamageNotACrash()
{
    QFETCH(quint64, seed);
    QFETCH(int, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"a.tracev3"_s);
    QCOMPARE(writeFile(path, {entryAt(kBase, "kept")}), std::string());
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    std::uint64_t state = seed;
    QByteArray noise;
    // The noise depends only on the seed, so a row that fails can be repeated exactly.
    for (int i = 0; i < bytes; ++i) {
        // A linear congruential step that wraps modulo 2^64, which is defined for unsigned
        // numbers. The byte is taken from the top, because the low bits of such a generator repeat
        // after short periods.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        noise.append(static_cast<char>(state >> 56));
    }
    // Small record sizes now and then, so that some noise gets past the size check.
    for (int i = 0; i + 4 < noise.size(); i += 97)
        noise[i + 1] = noise[i + 2] = noise[i + 3] = 0;
    file.write(noise);
    file.close();
    bool damaged = false;
    const auto times = readTimes(path, &damaged);
    QVERIFY(!times.empty());
    QCOMPARE(times.front(), kBase);
    // Noise passes the framing only by chance, and never as more entries than its bytes can hold.
    QVERIFY(times.size() <= 1 + std::size_t(bytes) / 133);
}

// The letters i, d and s stand for the info, debug and signpost switches. Message types are given
// by their stored codes: 0 default, 1 info, 2 debug, 16 error and 17 fault, as the row names tell.
void LogStoreTest::kindSwitches_data()
{
    QTest::addColumn<QString>("switches");
    QTest::addColumn<int>("messageType");
    QTest::addColumn<int>("eventType");
    QTest::addColumn<bool>("shown");

    const int log = static_cast<int>(EventType::Log);
    const int signpost = static_cast<int>(EventType::Signpost);
    const int activity = static_cast<int>(EventType::ActivityCreate);
    QTest::newRow("default always") << QString() << 0 << log << true;
    QTest::newRow("error always") << QString() << 16 << log << true;
    QTest::newRow("fault always") << QString() << 17 << log << true;
    QTest::newRow("info hidden") << QString() << 1 << log << false;
    QTest::newRow("info shown") << u"i"_s << 1 << log << true;
    QTest::newRow("debug hidden") << u"is"_s << 2 << log << false;
    QTest::newRow("debug shown") << u"d"_s << 2 << log << true;
    // The switches do not include one another: asking for debug messages does not bring the info
    // messages along.
    QTest::newRow("info needs its own switch") << u"d"_s << 1 << log << false;
    // The message type of this entry would pass. It is the event type that hides it, and neither
    // the info nor the debug switch helps.
    QTest::newRow("signpost hidden") << u"id"_s << 0 << signpost << false;
    QTest::newRow("signpost shown") << u"s"_s << 0 << signpost << true;
    QTest::newRow("activity always") << QString() << 0 << activity << true;
}

void LogStoreTest::kindSwitches()
{
    QFETCH(QString, switches);
    QFETCH(int, messageType);
    QFETCH(int, eventType);
    QFETCH(bool, shown);
    ShowOptions options;
    options.info = switches.contains(u'i');
    options.debug = switches.contains(u'd');
    options.signpost = switches.contains(u's');
    EntryView e = entryAt(kBase);
    // The conversion gives an optional that is used without a check, so the table may only hold
    // codes that the library knows.
    e.messageType = *messageTypeFromCode(static_cast<std::uint8_t>(messageType));
    e.eventType = static_cast<EventType>(eventType);
    QCOMPARE(passesKindSwitches(options, e), shown);
}

// The test writes seven entries, and the first row lists them all as offsets from kBase. Both
// bounds belong to the range, which is why a start equal to the end still finds the entry at that
// moment.
void LogStoreTest::timeRangeEdges_data()
{
    QTest::addColumn<qint64>("start"); // offsets from the base in microseconds; kNoBound for none
    QTest::addColumn<qint64>("end");
    QTest::addColumn<QString>("expected");

    QTest::newRow("everything") << kNoBound << kNoBound << u"-1 0 1 500000 1000000 1000001 7200000000"_s;
    QTest::newRow("start inclusive") << qint64(1) << kNoBound << u"1 500000 1000000 1000001 7200000000"_s;
    QTest::newRow("end inclusive") << kNoBound << qint64(1000000) << u"-1 0 1 500000 1000000"_s;
    QTest::newRow("one second") << qint64(0) << qint64(1000000) << u"0 1 500000 1000000"_s;
    QTest::newRow("a single moment") << qint64(500000) << qint64(500000) << u"500000"_s;
    // The nearest entries lie at 1 and 500000, each one microsecond outside these bounds, so a
    // bound that is off by one would let one of them in.
    QTest::newRow("between entries") << qint64(2) << qint64(499999) << QString();
    QTest::newRow("start after end") << qint64(1000000) << qint64(0) << QString();
    // The start is one microsecond past the first entry of the second Persist file. That file must
    // then be entered at its second entry, while the other result comes from the Special folder.
    QTest::newRow("later file only") << qint64(1000001) << kNoBound << u"1000001 7200000000"_s;
}

void LogStoreTest::timeRangeEdges()
{
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    // Two files of one series and a second series, merged in time order.
    QVERIFY(QDir(dir.path()).mkpath(u"Persist"_s) && QDir(dir.path()).mkpath(u"Special"_s));
    // The two files in Persist are read one after the other as one series, the file in Special as
    // another. Offset 0 from Special falls between -1 and 1 from Persist, so reading the folders
    // in turn would give the wrong order.
    const QString first = dir.filePath(u"Persist/0000000000000001.tracev3"_s);
    const QString second = dir.filePath(u"Persist/0000000000000002.tracev3"_s);
    const QString other = dir.filePath(u"Special/0000000000000001.tracev3"_s);
    QCOMPARE(writeFile(first, {entryAt(kBase - 1), entryAt(kBase + 1)}), std::string());
    QCOMPARE(writeFile(second, {entryAt(kBase + 1000000), entryAt(kBase + 7200000000)}), std::string());
    QCOMPARE(writeFile(other, {entryAt(kBase), entryAt(kBase + 500000), entryAt(kBase + 1000001)}),
             std::string());
    TimeRange range;
    // A row without a bound leaves the default of TimeRange in place. The first row thereby also
    // checks that a default range lets everything through.
    if (start != kNoBound)
        range.start = kBase + start;
    if (end != kNoBound)
        range.end = kBase + end;
    std::string error;
    auto merged =
        MergedEntries::open({first.toStdString(), second.toStdString(), other.toStdString()}, range, error);
    QVERIFY2(merged, error.c_str());
    QStringList times;
    // Reads to the end before the warnings are looked at, because they are collected while
    // reading.
    while (const EntryView* e = merged->next())
        times << QString::number(e->timeMicros - kBase);
    QCOMPARE(times.join(u' '), expected);
    QVERIFY(merged->warnings().empty());
}

// The part of a name before the colon picks how the file is obtained: apple: takes a stored
// sample, other names tell the test what to create. Nothing is created for the name missing.
void LogStoreTest::identifiesFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");

    QTest::newRow("Apple tracev3, small")
        << u"apple:0000000000000030.tracev3"_s << static_cast<int>(TraceFileKind::Apple);
    QTest::newRow("Apple tracev3, large")
        << u"apple:0000000000000f85.tracev3"_s << static_cast<int>(TraceFileKind::Apple);
    QTest::newRow("ours") << u"ours"_s << static_cast<int>(TraceFileKind::Ours);
    QTest::newRow("text") << u"text"_s << static_cast<int>(TraceFileKind::Unknown);
    QTest::newRow("empty") << u"empty"_s << static_cast<int>(TraceFileKind::Unknown);
    QTest::newRow("missing") << u"missing"_s << static_cast<int>(TraceFileKind::Missing);
    QTest::newRow("folder") << u"folder"_s << static_cast<int>(TraceFileKind::NotAFile);
}

void LogStoreTest::identifiesFiles()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QTemporaryDir dir;
    // For most rows the path lies in the temporary folder. The Apple rows replace it below with
    // the path of a sample in the source tree.
    QString path = dir.filePath(name);
    if (name.startsWith(u"apple:"_s)) {
        // Needs LUMORA_SOURCE_DIR to point at the source tree. If it is unset the path begins at
        // the root folder, and the existence check fails and prints that path.
        const QString fixtures =
            qEnvironmentVariable("LUMORA_SOURCE_DIR") + u"/tools/log/tests/data/apple/"_s;
        path = fixtures + name.mid(6);
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    } else if (name == u"ours") {
        QCOMPARE(writeFile(path, {entryAt(kBase)}), std::string());
    } else if (name == u"text" || name == u"empty") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(name == u"text" ? "not a trace file at all" : "");
    } else if (name == u"folder") {
        QVERIFY(QDir(dir.path()).mkdir(name));
    }
    QCOMPARE(static_cast<int>(identifyTraceFile(path.toStdString())), kind);
    std::string error;
    // Opening must agree with the identification: only the library's own files give a reader. For
    // an Apple file the error has to name the format, so that the user knows why it was refused.
    QCOMPARE(TraceReader::open(path.toStdString(), error) != nullptr,
             kind == static_cast<int>(TraceFileKind::Ours));
    if (kind == static_cast<int>(TraceFileKind::Apple))
        QVERIFY2(error.find("is an Apple tracev3 file") != std::string::npos, error.c_str());
}

void LogStoreTest::damagedStoresLoseOnlyTheDamage_data()
{
    // Each file: "Folder/N:t,t,...[;cut=B][;flip=B]" with entry times in seconds after the
    // base ("min+N": that many microseconds after the earliest time there is, a damaged
    // time), or "Folder/N:junk"; cut removes bytes from the end, flip spoils one byte
    // counted from the end. Every entry's message is its time as written here.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("args");     // further `log show` arguments
    QTest::addColumn<QString>("expected");     // the messages shown, in order
    QTest::addColumn<QStringList>("warnings"); // a fragment of each warning line, in order

    // Dates are passed as seconds since 1970, which keeps these rows independent of the time zone.
    // kBase is 1704067200 seconds, so the two dates are 1704067205 and 1704067210.
    const QString start5 = u"@%1"_s.arg(kBase / kMicrosPerSecond + 5);
    const QString end10 = u"@%1"_s.arg(kBase / kMicrosPerSecond + 10);
    // The entry at 99999 is past the end, but 2 comes after it in the same file and 3 and 4 in the
    // next. Stopping at the first entry beyond the bound would lose all three.
    QTest::newRow("an entry past --end does not end its series")
        << QStringList{u"Persist/1:0,1,99999,2"_s, u"Persist/2:3,4"_s} << QStringList{u"--end"_s, end10}
        << u"0 1 2 3 4"_s << QStringList();
    // Taken at its word, the first time of the second file would mean that the first file ends
    // before the start and can be passed over. Its entries 5 and 6 must still appear, while the
    // entry at -99999 is left out as too early.
    QTest::newRow("a wrong first time in the next file does not hide this one")
        << QStringList{u"Persist/1:5,6"_s, u"Persist/2:-99999,7"_s} << QStringList{u"--start"_s, start5}
        << u"5 6 7"_s << QStringList();
    QTest::newRow("a junk file is skipped and told, the series reads on")
        << QStringList{u"Persist/1:1"_s, u"Persist/2:junk"_s, u"Persist/3:3"_s} << QStringList() << u"1 3"_s
        << QStringList{u"0000000000000002.tracev3: skipped the whole file (is not a tracev3 file)"_s};
    // Ten of the last record's 135 bytes are gone, so 125 are reported as skipped. A second file
    // follows in the series, so nobody is still writing to this one and the loss is worth a
    // warning.
    QTest::newRow("a closed file cut short is told")
        << QStringList{u"Persist/1:1,2,3;cut=10"_s, u"Persist/2:4"_s} << QStringList() << u"1 2 4"_s
        << QStringList{u"0000000000000001.tracev3: skipped the last 125 bytes (a record cut short"_s};
    // The same cut as above, but in the last file of its series, where a half-written record is to
    // be expected.
    QTest::newRow("the newest file's unfinished record is quiet")
        << QStringList{u"Persist/1:1,2,3;cut=10"_s} << QStringList() << u"1 2"_s << QStringList();
    // The third record takes the last 135 bytes, so byte 136 from the end is the last one of the
    // second record. Exactly that record is lost and reported, although the file is the newest of
    // its series, because this is damage and not an unfinished write.
    QTest::newRow("damage in the middle costs one record")
        << QStringList{u"Persist/1:1,2,3;flip=136"_s, u"Special/1:4"_s} << QStringList() << u"1 3 4"_s
        << QStringList{u"0000000000000001.tracev3: skipped 135 bytes at offset"_s};
    // Both entries can only appear if the span is counted back from the newest entry, as the
    // present is far away from them. One minute before that entry lies below the smallest 64-bit
    // number; a wrapped result would be a late start that hides both.
    QTest::newRow("--last over damaged times does not wrap around")
        << QStringList{u"Persist/1:min+1,min+2"_s} << QStringList{u"--last"_s, u"1m"_s} << u"min+1 min+2"_s
        << QStringList();
}

// Builds a store from the row's file descriptions, runs the whole command on it and reads the
// printed messages back. Since each message repeats the entry's time as written in the row, the
// output shows directly which entries survived and in which order.
void LogStoreTest::damagedStoresLoseOnlyTheDamage()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    QFETCH(QStringList, warnings);
    QTemporaryDir dir;
    {
        QFile info(dir.filePath(u"Info.plist"_s));
        QVERIFY(info.open(QIODevice::WriteOnly));
    }
    std::vector<std::string> messages; // kept alive while the files are written
    // The entries hold views of these strings. Without the reserve, a push_back could move the
    // strings while the entries of a file are still being collected. A row must therefore stay
    // within 64 entries in all its files together.
    messages.reserve(64);
    for (const QString& spec : files) {
        // For Persist/1:1,2,3;cut=10 the first part names the folder, the number and the times,
        // and the parts after it are changes to the bytes. The number is padded to sixteen digits,
        // which gives 0000000000000001.tracev3.
        const QStringList parts = spec.split(u';');
        const QString folder = parts[0].section(u'/', 0, 0);
        const QString number = parts[0].section(u'/', 1).section(u':', 0, 0);
        const QString times = parts[0].section(u':', 1);
        QVERIFY(QDir(dir.path()).mkpath(folder));
        const QString path = dir.filePath(folder + u'/' + number.rightJustified(16, u'0') + u".tracev3"_s);
        if (times == u"junk") {
            QFile junk(path);
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write("not a trace file\n");
            continue;
        }
        std::vector<EntryView> entries;
        for (const QString& t : times.split(u',')) {
            messages.push_back(t.toStdString());
            // mid(4) drops the min+ prefix, and adding to the smallest number cannot overflow.
            // Ordinary times may be negative, as -99999 is, and then lie before kBase.
            const std::int64_t micros = t.startsWith(u"min+"_s)
                                            ? std::numeric_limits<std::int64_t>::min() + t.mid(4).toLongLong()
                                            : kBase + t.toLongLong() * kMicrosPerSecond;
            entries.push_back(entryAt(micros, messages.back()));
        }
        QCOMPARE(writeFile(path, entries), std::string());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // The changes apply in the order written, so a flip after a cut counts from the new end of
        // the file.
        for (const QString& change : parts.mid(1)) {
            const int n = change.section(u'=', 1).toInt();
            if (change.startsWith(u"cut="_s))
                bytes.chop(n);
            else
                bytes[bytes.size() - n] = static_cast<char>(bytes[bytes.size() - n] ^ 0x5A);
        }
        file.resize(0);
        file.write(bytes);
    }
    std::vector<std::string> owned{"--archive", dir.path().toStdString(), "--style", "ndjson"};
    for (const QString& a : args)
        owned.push_back(a.toStdString());
    const std::vector<std::string_view> views(owned.begin(), owned.end());
    // The real clock is passed as now, unlike in showOptions(), which fixes it. No row's result
    // may depend on the day the test runs.
    const auto parsed = parseShowArguments(views, currentTimeMicros(), "/root");
    QVERIFY2(parsed.options, parsed.error.c_str());
    QFile output(dir.filePath(u"out.ndjson"_s));
    QVERIFY(output.open(QIODevice::ReadWrite));
    std::string error;
    std::vector<std::string> told;
    // The run writes straight to the descriptor, past the buffer of QFile. Damage in the store is
    // no failure: the status stays OK, and the losses come back as lines of text.
    QCOMPARE(runShow(*parsed.options, output.handle(), error, told), kStatusOk);
    // The descriptor and the QFile share one position, which stands at the end after the run.
    output.seek(0);
    QStringList shown;
    for (const QByteArray& line : output.readAll().split('\n'))
        if (!line.isEmpty())
            shown << QJsonDocument::fromJson(line).object().value(u"eventMessage"_s).toString();
    QCOMPARE(shown.join(u' '), expected);
    QStringList toldLines;
    for (const std::string& line : told)
        toldLines << QString::fromStdString(line);
    // Comes before the loop because the loop uses one index for both lists; a failed comparison
    // ends the test here.
    QCOMPARE(toldLines.size(), warnings.size());
    for (qsizetype i = 0; i < warnings.size(); ++i)
        QVERIFY2(toldLines[i].contains(warnings[i]), qPrintable(toldLines[i]));
}

namespace {

// What a file holds.
QByteArray fileText(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty result as an empty file, so callers must
    // also check that enough text came back.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The sizes aim at the edges of a run: no entry at all, less than one run, exactly one run with
// nothing left over, and many runs. With 5000 entries and a step of 1500, entries 1, 1501, 3001
// and 4501 get the huge messages.
void LogStoreTest::batchPrinterMatchesThePlainPrinter_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("hugeEvery"); // every so many entries a message of several MiB; 0: none
    for (const auto& [name, style] : kEveryStyle) {
        QTest::addRow("%s, none", name) << static_cast<int>(style) << 0 << 0;
        QTest::addRow("%s, one short run", name) << static_cast<int>(style) << 7 << 0;
        QTest::addRow("%s, a run exactly", name)
            << static_cast<int>(style) << static_cast<int>(BatchPrinter::kRunEntries) << 0;
        QTest::addRow("%s, many runs", name) << static_cast<int>(style) << 20011 << 0;
        QTest::addRow("%s, messages longer than a run's texts", name)
            << static_cast<int>(style) << 5000 << 1500;
    }
}

// Runs formatted on other threads and written in order give the plain printer's bytes,
// though the reader's texts change under it after every entry.
void LogStoreTest::batchPrinterMatchesThePlainPrinter()
{
    QFETCH(int, style);
    QFETCH(int, entries);
    QFETCH(int, hugeEvery);
    // Texts that are hard to escape: quotes, control characters, valid and broken UTF-8, and two
    // lengths around EscapedValues::kLongest, one past it and one that reaches it before a final
    // quote.
    const std::vector<std::string> texts{
        "",
        "com.apple.TimeMachine",
        "/System/Library/PrivateFrameworks/TimeMachine.framework/TimeMachine",
        "85671210-8284-1AE0-8A6E-3F3E7833EEC1",
        "quote \" backslash \\ slash / tab \t line\nfeed \x01\x1f end",
        "caf\xC3\xA9 \xF0\x9F\x98\x80 broken \xC3( \xFF \xED\xA0\x80 cut \xE2\x82",
        std::string(EscapedValues::kLongest + 5, '/'),
        std::string(EscapedValues::kLongest, 'x') + "\"",
        "Etc/UTC",
        "%{public}s step %d"};
    QTemporaryDir scratch;
    const QString plainPath = scratch.filePath(u"plain"_s);
    const QString batchPath = scratch.filePath(u"batch"_s);
    // Declared outside the block below, so the descriptors stay open until both printers and the
    // sink are gone.
    FileDescriptor plainFd(::open(plainPath.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    FileDescriptor batchFd(::open(batchPath.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    QVERIFY(plainFd.get() >= 0 && batchFd.get() >= 0);
    {
        OutputSink sink(plainFd.get());
        EntryPrinter plain(static_cast<Style>(style), sink);
        BatchPrinter batch(static_cast<Style>(style), batchFd.get());
        // Text placed ahead of the listing must come out first in the threaded printer too, as the
        // plain side gets it by writing to the sink before begin().
        batch.prefix("Filtering the log data using \"x\"\n");
        sink.append("Filtering the log data using \"x\"\n");
        plain.begin();
        batch.begin();
        std::string message; // overwritten after each entry, as a reader's buffer is
        for (int i = 0; i < entries; ++i) {
            // Steps through the ten texts: 7 and 10 have no common factor, so each field meets
            // every text within ten entries, and the salt shifts the fields against each other.
            // For entry 1 and salt 2 the index is 13 % 10, the fourth text.
            const auto pick = [&](int salt) -> const std::string& {
                return texts[static_cast<std::size_t>(i * 7 + salt * 3) % texts.size()];
            };
            // One and a half times the text size of a run is more than a single run is meant to
            // hold. Adding the entry's number gives each huge message its own length.
            if (hugeEvery > 0 && i % hugeEvery == 1)
                message.assign(BatchPrinter::kRunTextBytes * 3 / 2 + static_cast<std::size_t>(i), 'm');
            else
                message = pick(0) + std::to_string(i) + pick(5);
            EntryView e;
            // Steps of 1.234567 seconds change all six digits of the fraction. The longest row
            // covers almost seven hours, so cached parts of the time have to be renewed many
            // times.
            e.timeMicros = 1729432518000000 + i * 1234567LL;
            e.machTimestamp = static_cast<std::uint64_t>(i) * 977;
            e.traceID = UINT64_MAX - static_cast<std::uint64_t>(i);
            e.threadID = static_cast<std::uint64_t>(i) * 31;
            e.processID = i % 5 == 0 ? -i : i;
            e.messageType = i % 3 == 0   ? MessageType::Info
                            : i % 3 == 1 ? MessageType::Error
                                         : MessageType::Default;
            // The first matching case wins: entry 143, a multiple of both 11 and 13, becomes an
            // activity and not a signpost.
            e.eventType = i % 11 == 0   ? EventType::ActivityCreate
                          : i % 13 == 0 ? EventType::Signpost
                                        : EventType::Log;
            e.signpostType = e.eventType == EventType::Signpost ? SignpostType::Event : SignpostType::None;
            e.subsystem = pick(1);
            e.category = pick(2);
            e.processImagePath = pick(3);
            e.processImageUUID = pick(4);
            e.senderImagePath = pick(6);
            e.senderImageUUID = pick(7);
            e.signpostName = pick(8);
            e.formatString = pick(9);
            e.timezoneName = pick(10);
            e.eventMessage = message;
            plain.write(e);
            batch.write(e);
            // The threaded printer may not have formatted this entry yet. Had it kept only a view
            // of the message, the # characters would turn up in its output.
            message.assign(message.size(), '#');
        }
        plain.end();
        batch.end();
        // Both flushes must succeed before the files are read, otherwise the comparison would be
        // made on part of the output.
        QVERIFY(sink.flush());
        QVERIFY(batch.flush());
    }
    const QByteArray expected = fileText(plainPath);
    const QByteArray actual = fileText(batchPath);
    // Guards against two outputs that agree only because both are nearly empty. After that the
    // sizes are compared as numbers, and the bytes with a plain check, so a failure does not print
    // the whole listing.
    QVERIFY(entries == 0 || expected.size() > entries * 20);
    QCOMPARE(actual.size(), expected.size());
    QVERIFY(actual == expected);
}

// A step of 3001 gives each file three huge messages, at entries 7, 3008 and 6009. The last row of
// each style leaves them out and breaks the first file in its middle instead.
void LogStoreTest::storeRecordsPrintAsTheirEntries_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("hugeEvery");  // every so many entries a message larger than a read
    QTest::addColumn<bool>("tornTable"); // the first file's table begun again after a torn tail
    for (const auto& [name, style] : kEveryStyle) {
        QTest::addRow("%s, many strings", name) << static_cast<int>(style) << 0 << false;
        QTest::addRow("%s, huge messages", name) << static_cast<int>(style) << 3001 << false;
        QTest::addRow("%s, a table begun again", name) << static_cast<int>(style) << 0 << true;
    }
}

namespace {

constexpr int kPerTestFile = 9000;

// Three files in two folders whose times interleave, with more strings than a table's first
// array holds (so that it grows under the runs), now and then a message larger than a read,
// and optionally the first file's table begun again after a torn tail. The files' paths.
std::vector<std::string> writeTestStore(const QString& root, int hugeEvery, bool tornTable)
{
    QDir(root).mkpath(u"A"_s);
    QDir(root).mkpath(u"B"_s);
    const std::vector<QString> paths{root + u"/A/0001.tracev3"_s, root + u"/A/0002.tracev3"_s,
                                     root + u"/B/0001.tracev3"_s};
    std::vector<std::string> files;
    for (std::size_t file = 0; file < paths.size(); ++file) {
        std::string error;
        auto writer = TraceWriter::create(paths[file].toStdString(), error);
        if (!writer)
            return {};
        for (int i = 0; i < kPerTestFile; ++i) {
            // Closes the writer at entry 4500, cuts ten bytes and opens the file again for
            // appending. The record of entry 4499 is torn by this and lost, so the store then
            // holds 26999 entries instead of 27000.
            if (tornTable && file == 0 && i == kPerTestFile / 2) {
                writer.reset();
                if (!QFile::resize(paths[file], QFileInfo(paths[file]).size() - 10))
                    return {};
                writer = TraceWriter::openForAppend(paths[file].toStdString(), error);
                if (!writer)
                    return {};
            }
            // The remainders give 700 subsystems and 13 paths that keep coming back, so the string
            // table gets large while most entries refer to texts it already has.
            const std::string subsystem = "com.example.part" + std::to_string(i % 700);
            const std::string path = "/usr/libexec/tool" + std::to_string(i % 13);
            const std::string message = hugeEvery > 0 && i % hugeEvery == 7
                                            ? std::string(600u << 10, static_cast<char>('a' + i % 26))
                                            : "step " + std::to_string(i) + " of \"" + subsystem + "\"\n";
            // The B folder's times fall between A's and now and then on them.
            const std::int64_t time =
                kBase
                + (file == 2 ? 2 * i * 1000 + (i % 3 == 0 ? 0 : 500)
                             : (static_cast<std::int64_t>(file) * kPerTestFile + i) * 1000);
            // Holds views of the strings made in this pass of the loop, which is enough because
            // append() is done with them before the pass ends.
            EntryView e = entryAt(time, message);
            e.subsystem = subsystem;
            e.processImagePath = path;
            e.processImageUUID = "85671210-8284-1AE0-8A6E-3F3E7833EEC1";
            e.formatString = "step %d of %{public}s";
            e.threadID = static_cast<std::uint64_t>(i) * 31;
            e.messageType = i % 5 == 0 ? MessageType::Error : MessageType::Default;
            e.ttlDays = static_cast<std::uint8_t>(i % 4);
            if (!writer->append(e))
                return {};
        }
        // The writer of this file goes away at the end of the pass, so each file is closed before
        // its path is used for reading.
        files.push_back(paths[file].toStdString());
    }
    return files;
}

// Both listings hand the same value to the merge, so nothing that depends on it can make their
// outputs differ.
constexpr const char* kTestBootUUID = "00000000-0000-0000-0000-000000000001";

// The store's listing as the plain printer gives it, reading entry by entry; with a
// predicate, only the entries it matches. And the warnings of the reading.
std::pair<QByteArray, std::vector<std::string>> plainListing(const std::vector<std::string>& files,
                                                             Style style, const QString& path,
                                                             const Predicate* predicate = nullptr)
{
    // A failure gives an empty text and no warnings, which the callers notice through their checks
    // on the expected text.
    std::string error;
    auto entries = MergedEntries::open(files, {}, error, kTestBootUUID);
    if (!entries)
        return {};
    {
        FileDescriptor fd(::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        OutputSink sink(fd.get());
        EntryPrinter plain(style, sink);
        plain.begin();
        while (const EntryView* e = entries->next())
            if (!predicate || predicate->matches(*e))
                plain.write(*e);
        plain.end();
        if (!sink.flush())
            return {};
    }
    // The sink and the descriptor are gone by now, so the file is complete. The warnings are
    // complete too, as the loop has read the store to its end.
    return {fileText(path), entries->warnings()};
}

// The same store listed by the formatting threads from records; with `predicate`, tested
// there within an hour's budget. What it printed, the warnings of the reading, whether
// every entry came with the owners of its texts, and the budget's counts once the runs
// are done.
struct BatchListing {
    // Set as the very last step of batchListing(), so a return on the way leaves it false and
    // marks the other fields as incomplete.
    bool ok = false;
    QByteArray text;
    std::vector<std::string> warnings;
    bool ownersEveryEntry = true;
    bool budgetSpent = false;
    std::uint64_t evaluated = 0;
};

BatchListing batchListing(const std::vector<std::string>& files, Style style, const QString& path,
                          const QString& predicate = {})
{
    BatchListing listing;
    std::string error;
    auto entries = MergedEntries::open(files, {}, error, kTestBootUUID);
    if (!entries)
        return listing;
    // Done before the first next(), so that it holds for the whole listing. plainListing() reads
    // without this call, and the two outputs must still be the same.
    entries->decodeOnlyKinds();
    {
        FileDescriptor fd(::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        BatchPrinter batch(style, fd.get());
        // The predicate has to be in place before the first entry is handed over. A false result
        // ends the listing with ok still unset.
        if (!predicate.isEmpty() && !batch.filter(predicate.toStdString(), 3600))
            return listing;
        batch.begin();
        while (const EntryView* e = entries->next()) {
            // One entry without owners makes this false for good. The owners go along with each
            // entry because the printer's threads use its texts after the reader has moved on.
            listing.ownersEveryEntry = listing.ownersEveryEntry && entries->textOwners();
            batch.write(*e, entries->textOwners());
        }
        // The counts below are raised on the formatting threads. Asking for them before the last
        // run is done could miss entries that are still being tested.
        batch.finishRuns();
        listing.budgetSpent = batch.budgetSpent();
        listing.evaluated = batch.evaluated();
        batch.end();
        if (!batch.flush())
            return listing;
    }
    listing.warnings = entries->warnings();
    listing.text = fileText(path);
    listing.ok = true;
    return listing;
}

} // namespace

// Entries of a store handed to the formatting threads as records, their buffers and tables
// kept while the reader moves on (to new chunks, larger tables, a new table, the next
// file), print as the plain printer prints the same entries read one by one.
void LogStoreTest::storeRecordsPrintAsTheirEntries()
{
    QFETCH(int, style);
    QFETCH(int, hugeEvery);
    QFETCH(bool, tornTable);
    QTemporaryDir scratch;
    const std::vector<std::string> files = writeTestStore(scratch.path(), hugeEvery, tornTable);
    QCOMPARE(files.size(), std::size_t{3});
    const auto [expected, plainWarnings] =
        plainListing(files, static_cast<Style>(style), scratch.filePath(u"plain"_s));
    const BatchListing batch = batchListing(files, static_cast<Style>(style), scratch.filePath(u"batch"_s));
    QVERIFY(batch.ok);
    QVERIFY(batch.ownersEveryEntry);
    QCOMPARE(batch.warnings, plainWarnings);
    // Only the store with the torn file may cause warnings, and it must cause some; this shows
    // that the damage was really there when the two listings were compared.
    QCOMPARE(plainWarnings.empty(), !tornTable);
    const QByteArray& actual = batch.text;
    // At least 40 bytes per entry, 1080000 in all, so that two listings which both failed early
    // cannot pass as equal.
    QVERIFY(expected.size() > 3 * kPerTestFile * 40);
    QCOMPARE(actual.size(), expected.size());
    QVERIFY(actual == expected);
}

void LogStoreTest::filteredRunsKeepWhatThePredicateMatches_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("predicate");
    QTest::addColumn<bool>("some"); // whether any entry matches
    // The row for late entries matches the last entry of each file, three in all. The earliest of
    // them comes at 8.999 seconds, after about half of the 27000 entries, so many runs before it
    // print nothing.
    for (const auto& [name, style] : kEveryStyle) {
        // All entries of the test store carry process ID 7, so nothing matches, and the output is
        // just what a style prints around an empty list.
        QTest::addRow("%s, nothing", name) << static_cast<int>(style) << u"processID < 0"_s << false;
        // Whole runs print nothing before the first match, which must not follow a comma.
        QTest::addRow("%s, only late entries", name)
            << static_cast<int>(style) << u"eventMessage CONTAINS \"step 8999 \""_s << true;
        // Entries whose number is a multiple of five are errors, which makes 1800 per file and
        // 5400 in all, spread over the whole listing.
        QTest::addRow("%s, every fifth", name)
            << static_cast<int>(style) << u"messageType == error"_s << true;
        // The [c] makes the comparison ignore case, so T7 finds com.example.part7 but not part17.
        // Both sides of the OR test texts that lie in the file's string table and not in the
        // record itself.
        QTest::addRow("%s, texts of the tables", name)
            << static_cast<int>(style) << u"subsystem ENDSWITH[c] \"T7\" OR process == \"tool3\""_s << true;
    }
}

// A predicate tested on the formatting threads keeps what the plain printer keeps testing
// entry by entry, within the budget.
void LogStoreTest::filteredRunsKeepWhatThePredicateMatches()
{
    QFETCH(int, style);
    QFETCH(QString, predicate);
    QFETCH(bool, some);
    QTemporaryDir scratch;
    const std::vector<std::string> files = writeTestStore(scratch.path(), 0, false);
    QCOMPARE(files.size(), std::size_t{3});
    // The plain listing uses this parsed predicate, while the threaded one gets the text and
    // parses it itself. Both must come to the same selection.
    auto parsed = Predicate::parse(predicate.toStdString());
    QVERIFY(std::holds_alternative<Predicate>(parsed));
    const QByteArray expected = plainListing(files, static_cast<Style>(style), scratch.filePath(u"plain"_s),
                                             &std::get<Predicate>(parsed))
                                    .first;
    const BatchListing batch =
        batchListing(files, static_cast<Style>(style), scratch.filePath(u"batch"_s), predicate);
    QVERIFY(batch.ok);
    // With the budget spent, entries could go untested and the comparison would mean little. The
    // count shows that each of the 27000 entries was tested, whether it matched or not.
    QVERIFY(!batch.budgetSpent);
    QCOMPARE(batch.evaluated, std::uint64_t{3 * kPerTestFile});
    const QByteArray& actual = batch.text;
    // The word is in the message and in the format string of each entry, so it turns up as soon as
    // one entry is printed. This shows that the row selects something, or nothing, as its table
    // says.
    QCOMPARE(expected.contains("step"), some);
    QCOMPARE(actual.size(), expected.size());
    QVERIFY(actual == expected);
}

// Runs without a graphical session. The include below it brings in the meta-object code that moc
// makes for a Q_OBJECT class defined in a .cpp file, so its name has to follow the name of the
// source file.
QTEST_GUILESS_MAIN(LogStoreTest)
#include "test_logstore.moc"
