/*
 * Runs the log command and the lumora-loggen generator as processes of their own and checks their
 * statuses, outputs and files. The generator writes a store or an archive, and the command lists,
 * collects or streams it. Reading tests share one store of 3000 entries made by initTestCase;
 * tests that append, damage or feed work in scratch folders. Appends to one store must move
 * forward in time, so batches take rising seeds. Streaming is mostly driven through Stream, which
 * starts the command, appends batches until something shows and gathers the output up to the stop.
 */
#include <golden/golden.h>
#include <logstore/collect_command.h>

#include <platform/property_list.h>
#include <support/program_run.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimeZone>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using Run = lumora::test::ProgramRun;

QString binary(const QString& name)
{
    return qEnvironmentVariable("LUMORA_BIN_DIR") + u'/' + name;
}

// With an empty `storeRoot` the variable stays unset, which suits reads of a file or an archive
// and the generator, which is told its folder by --root. `extraEnv` goes in last and so wins over
// the store's variable.
Run run(const QString& program, const QStringList& args, const QString& storeRoot = {},
        const QStringList& extraEnv = {})
{
    QProcessEnvironment environment = lumora::test::standInEnvironment();
    if (!storeRoot.isEmpty())
        environment.insert(u"LUMORA_LOG_STORE_ROOT"_s, storeRoot);
    lumora::test::insertPairs(environment, extraEnv);
    return lumora::test::runProgram(program, args, environment);
}

Run log(const QStringList& args, const QString& storeRoot)
{
    return run(binary(u"log"_s), args, storeRoot);
}

Run loggen(const QStringList& args)
{
    return run(binary(u"lumora-loggen"_s), args);
}

// A listing leaves out info, debug and signpost entries unless asked. A test that compares a count
// with the number of generated entries must pass all three.
const QStringList kAllKinds{u"--info"_s, u"--debug"_s, u"--signpost"_s};

// Dates and times become placeholders, so the golden files hold the layout alone.
QString normaliseDates(QString text)
{
    // The fraction and the zone are optional, so one pattern serves every style: "2024-10-20
    // 13:55:18.123456-0500" and "2024-10-20 13:55:18.123" both become "<date>".
    static const QRegularExpression stamp(uR"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d{3,6})?([+-]\d{4})?)"_s);
    return text.replace(stamp, u"<date>"_s);
}

QString goldenPath(const QString& name)
{
    return qEnvironmentVariable("LUMORA_LOG_TEST_DATA") + u'/' + name;
}

QString appleFixture(const QString& name)
{
    return qEnvironmentVariable("LUMORA_SOURCE_DIR") + u"/tools/log/tests/data/apple/"_s + name;
}

// Appends a second's worth of entries, as the feeder does. Batch n ends 1000 + 2n seconds after
// the test began (ahead of the clock, which the stream does not mind), so that no two
// batches share a moment and every listing orders them alike.
qint64 batchEnd(int seed)
{
    // Being static, the start is taken once, at the first call, and later calls count from the
    // same moment. Batches span one second and end two seconds apart, so neighbours leave a gap
    // between them.
    static const qint64 start = QDateTime::currentSecsSinceEpoch() + 1000;
    return start + 2 * seed;
}

bool appendBatch(const QString& root, int seed, int entries = 40)
{
    // The seed picks both the content and the moment. The generator refuses an append that ends
    // before the store's newest entry, so within one store the seeds must rise.
    return loggen({u"store"_s, u"--root"_s, root, u"--append"_s, u"--entries"_s, QString::number(entries),
                   u"--span"_s, u"1s"_s, u"--end"_s, u"@"_s + QString::number(batchEnd(seed)), u"--seed"_s,
                   QString::number(seed)})
               .status
           == 0;
}

// A running `log stream` over a store. What the store held when it began is never shown,
// and nothing tells when it has read that far, so batches are appended until one shows.
class Stream {
public:
    Stream(const QString& root, const QStringList& args) : root_(root)
    {
        // Built here and not by runProgram, which would wait for the command to end. The time zone
        // is set because the tests compare the stream's timestamps with Chicago time.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"TZ"_s, u"America/Chicago"_s);
        env.insert(u"LUMORA_LOG_STORE_ROOT"_s, root);
        process.setProcessEnvironment(env);
        process.start(binary(u"log"_s), QStringList{u"stream"_s} + args);
    }
    ~Stream()
    {
        // A failed check returns from the test in the middle. This ends the command then, so that
        // it does not outlive the scratch folder it reads.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(-1);
        }
    }
    // Appends batches until the output grows past `header` bytes; false after a minute.
    bool appendUntilShown(qsizetype header)
    {
        QDeadlineTimer patience(60000);
        while (!patience.hasExpired()) {
            // The seed rises before each append, so a batch that came too early for the stream is
            // followed by a later one and not by a repeat.
            if (!appendBatch(root_, ++seed_))
                return false;
            // Each batch gets up to a second to show before the next is written. The remaining
            // time is passed to the wait, so several short reads do not stretch that second.
            QDeadlineTimer batch(1000);
            while (!batch.hasExpired() && out.size() <= header && process.state() == QProcess::Running)
                if (process.waitForReadyRead(int(batch.remainingTime())))
                    out += process.readAllStandardOutput();
            // The header may come long before the first entry, so output alone proves nothing;
            // only bytes beyond it show that the stream is following the store.
            if (out.size() > header)
                return true;
        }
        return false;
    }
    // Reads until the output holds `text`; false after a minute or when the command ends.
    bool readUntil(const QByteArray& text)
    {
        QDeadlineTimer patience(60000);
        // What was read earlier is searched first, so text that is already there needs no waiting.
        while (!out.contains(text) && !patience.hasExpired() && process.state() == QProcess::Running)
            if (process.waitForReadyRead(int(patience.remainingTime())))
                out += process.readAllStandardOutput();
        return out.contains(text);
    }
    // Stops it with a signal and reads the rest; the exit status, or 128 for a crash.
    int stop(int signal)
    {
        ::kill(pid_t(process.processId()), signal);
        // Waiting comes before the last read, so that whatever the command writes on its way out,
        // such as the closing bracket of a JSON array, is in `out` as well.
        process.waitForFinished(-1);
        out += process.readAllStandardOutput();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 128;
    }
    QProcess process;
    // Everything read since the start, added to and not cleared, so the tests can check the
    // beginning and the whole as well as the end.
    QByteArray out;

private:
    QString root_;
    // The first batch is 101. That lies above batch 0, which streamShowsWhatIsAppended takes as
    // its lower bound, and below 999, which it appends last.
    int seed_ = 100;
};

} // namespace

// The `log` command and the generator run as programs, as the application runs them.
class LogCommandTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void generatorWritesAStoreLaidOutLikeARealOne();
    void generatorRefusesToOverwriteAStore();
    void generatorIsDeterministicForASeed();
    void jsonHasTheFieldSetAndItsKinds();
    void startupQueries();
    void goldenStyles_data();
    void goldenStyles();
    void badInputs_data();
    void badInputs();
    void collectThenShowRoundTrip();
    void administratorRule_data();
    void administratorRule();
    void collectRefusedForNonAdministrator();
    void generatorWritesALogarchive();
    void feederFillsTheGapAndKeepsTheStoreReadable();
    void writersNeverMakeTheStoreWorse_data();
    void writersNeverMakeTheStoreWorse();
    void predicateBudget_data();
    void predicateBudget();
    void streamShowsWhatIsAppended_data();
    void streamShowsWhatIsAppended();
    void streamEnds_data();
    void streamEnds();

private:
    // Tests that only read, or that write new files beside the store, use this folder. The store
    // itself is not changed after initTestCase, since several tests count on exactly 3000 entries.
    QTemporaryDir dir_;
    QString store_; // 3000 entries over two hours, ending now
};

void LogCommandTest::initTestCase()
{
    QVERIFY(QFileInfo(binary(u"log"_s)).isExecutable());
    QVERIFY(QFileInfo(binary(u"lumora-loggen"_s)).isExecutable());
    store_ = dir_.filePath(u"store"_s);
    // The count, the span and the seed are fixed, but the end is the present, because queries such
    // as the last hour must find entries.
    const Run made = loggen({u"store"_s, u"--root"_s, store_, u"--entries"_s, u"3000"_s, u"--span"_s, u"2h"_s,
                             u"--end"_s, u"now"_s, u"--seed"_s, u"11"_s});
    QVERIFY2(made.status == 0, made.err.constData());
}

void LogCommandTest::generatorWritesAStoreLaidOutLikeARealOne()
{
    const QDir diagnostics(store_ + u"/diagnostics"_s);
    for (const QString& folder : {u"Persist"_s, u"Special"_s, u"Signpost"_s, u"HighVolume"_s, u"timesync"_s})
        QVERIFY2(diagnostics.exists(folder), qPrintable(folder));
    QVERIFY(diagnostics.exists(u"logdata.LiveData.tracev3"_s));
    QVERIFY(!QDir(diagnostics.filePath(u"timesync"_s)).isEmpty());
    const auto version = lumora::platform::readPropertyListFile(diagnostics.filePath(u"version.plist"_s));
    // Besides Version there must be at least one more key; collectThenShowRoundTrip compares the
    // others with the archive's TTL values.
    QVERIFY(version && version->isDict() && version->toDict().contains(u"Version"_s) && version->size() > 1);

    const QStringList uuidFolders =
        QDir(store_ + u"/uuidtext"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QVERIFY(uuidFolders.size() > 10);
    static const QRegularExpression twoHex(u"^[0-9A-F]{2}$"_s);
    for (const QString& folder : uuidFolders)
        QVERIFY2(twoHex.match(folder).hasMatch(), qPrintable(folder));

    const QStringList persist =
        QDir(diagnostics.filePath(u"Persist"_s)).entryList({u"*.tracev3"_s}, QDir::Files);
    QVERIFY(persist.size() >= 2);
    QByteArray statistics;
    // The folder lists its files by name, so the records are joined in that order and the first
    // file must open with a record's heading.
    for (const QString& name : diagnostics.entryList({u"logdata.statistics.*.txt"_s}, QDir::Files)) {
        QFile file(diagnostics.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        statistics += file.readAll();
    }
    QVERIFY(statistics.startsWith("--- !logd statistics record\n"));
    QVERIFY(statistics.contains("type  : Memory Rollover\n"));
    // One whole File Rotate record: the file's name is captured, and at least six process lines
    // must follow, each with two numbers and a path.
    static const QRegularExpression rotate(
        uR"(--- !logd statistics record\ntype  : File Rotate\nfile  : Persist/([0-9a-f]{16}\.tracev3)\ntime  : \d{4}-\d\d-\d\d \d\d:\d\d:\d\d[+-]\d{4}\ntotal : \d+\nprocs :\n(    - \[ +\d+, +\d+\.\d, /[^\n]+ \]\n){6,})"_s);
    auto matches = rotate.globalMatch(QString::fromUtf8(statistics));
    int rotations = 0;
    while (matches.hasNext()) {
        QVERIFY(persist.contains(matches.next().captured(1)));
        ++rotations;
    }
    // One Persist file has no rotation record, so three files would need two records. Each
    // recorded name was checked against the folder above.
    QCOMPARE(rotations, persist.size() - 1);

    // Every trace file reads on its own, and together they hold every entry once.
    QStringList traceFiles{diagnostics.filePath(u"logdata.LiveData.tracev3"_s)};
    for (const QString& folder : {u"Persist"_s, u"Special"_s, u"Signpost"_s, u"HighVolume"_s})
        for (const QString& name :
             QDir(diagnostics.filePath(folder)).entryList({u"*.tracev3"_s}, QDir::Files))
            traceFiles << diagnostics.filePath(folder + u'/' + name);
    qsizetype total = 0;
    for (const QString& file : traceFiles) {
        // No store root is passed, so a file has to be readable without the store around it.
        const Run shown =
            log(QStringList{u"show"_s, u"--style"_s, u"ndjson"_s, u"--file"_s, file} + kAllKinds, {});
        QVERIFY2(shown.status == 0, shown.err.constData());
        QVERIFY2(shown.out.count('\n') > 0, qPrintable(file));
        total += shown.out.count('\n');
    }
    // The sum shows two things at once: an entry missing from the files would make it smaller, one
    // held by two files would make it larger.
    QCOMPARE(total, 3000);

    // Files carry the dates of their entries, spread over the two hours, as a machine's
    // do: rotated files in order, the first ones from the start of the store.
    QDateTime previous;
    for (const QString& name : persist) {
        const QDateTime modified = QFileInfo(diagnostics.filePath(u"Persist/"_s + name)).lastModified();
        // The names are in sorted order, so this asks that a later name does not carry an earlier
        // date.
        QVERIFY2(!previous.isValid() || previous <= modified, qPrintable(name));
        previous = modified;
    }
    const QDateTime first = QFileInfo(diagnostics.filePath(u"Persist/"_s + persist.first())).lastModified();
    const QDateTime versionDate = QFileInfo(diagnostics.filePath(u"version.plist"_s)).lastModified();
    QVERIFY(first.secsTo(previous) > 1800);
    // The store spans 7200 s, so version.plist should be dated about that long ago; the bound
    // leaves 200 s of slack for rounding.
    QVERIFY(versionDate.secsTo(QDateTime::currentDateTime()) > 7000);
    QVERIFY(QFileInfo(store_ + u"/uuidtext/"_s + uuidFolders.first()).exists());

    // Every entry belongs to the boot the timesync file names.
    const QStringList timesync = QDir(diagnostics.filePath(u"timesync"_s)).entryList(QDir::Files);
    QCOMPARE(timesync.size(), 1);
    QFile sync(diagnostics.filePath(u"timesync/"_s + timesync.first()));
    QVERIFY(sync.open(QIODevice::ReadOnly));
    // The second line of the timesync file is the boot's ID, 36 characters with its dashes.
    const QString boot = QString::fromLatin1(sync.readAll()).section(u'\n', 1, 1);
    QCOMPARE(boot.size(), 36);
    const QStringList byBoot{u"show"_s, u"--style"_s, u"ndjson"_s, u"--predicate"_s,
                             u"bootUUID == '"_s + boot + u"'"_s};
    // The predicate must keep all 3000, so no entry may carry another boot's ID.
    QCOMPARE(log(byBoot + kAllKinds, store_).out.count('\n'), 3000);

    // Plausible values: percentages within 100, a few entries with a time to live.
    const Run shown = log(QStringList{u"show"_s} + kAllKinds, store_);
    static const QRegularExpression percent(uR"((?:Battery level|brightness set to|at) (\d+)%)"_s);
    int percentages = 0;
    // The counter rises in the loop's step, after a value has passed its check. The number is
    // compared afterwards, since a pattern that matches nothing would let the loop pass unseen.
    for (auto it = percent.globalMatch(QString::fromUtf8(shown.out)); it.hasNext(); ++percentages)
        QVERIFY(it.next().captured(1).toInt() <= 100);
    QVERIFY(percentages > 5);
    // Walks the columns of a default-style line: date, time, a hexadecimal number, a word, another
    // hexadecimal number, a decimal one, and then the captured time to live.
    static const QRegularExpression ttl(uR"(\n\S+ \S+ +0x[0-9a-f]+ +\S+ +0x[0-9a-f]+ +\d+ +(\d+) )"_s);
    QSet<int> ttls;
    for (auto it = ttl.globalMatch(QString::fromUtf8(shown.out)); it.hasNext();)
        ttls << it.next().captured(1).toInt();
    // Zero must occur together with at least two other values, so a column that is the same
    // throughout fails.
    QVERIFY(ttls.contains(0) && ttls.size() >= 3);
}

void LogCommandTest::generatorRefusesToOverwriteAStore()
{
    QTemporaryDir scratch;
    const QStringList args{u"store"_s, u"--root"_s, scratch.path(), u"--entries"_s, u"50"_s};
    // The first run fills an empty folder. The second gets the same arguments and must fail, and
    // with --append they succeed, so the refusal depends on that switch alone.
    QCOMPARE(loggen(args).status, 0);
    const Run again = loggen(args);
    QVERIFY(again.status != 0);
    QVERIFY2(again.err.contains("already holds tracev3 files"), again.err.constData());
    QCOMPARE(loggen(args + QStringList{u"--append"_s}).status, 0);
    const Run shown = log(QStringList{u"show"_s, u"--style"_s, u"ndjson"_s} + kAllKinds, scratch.path());
    QCOMPARE(shown.status, 0);
    // 50 entries from the first run and 50 from the append. The refused run between them must have
    // added none.
    QCOMPARE(shown.out.count('\n'), 100);
    // An append may not reach back before what the store holds, which would break the order of its
    // entries in time.
    const Run older = loggen(args + QStringList{u"--append"_s, u"--end"_s, u"2020-01-01"_s});
    QVERIFY(older.status != 0);
    QVERIFY2(older.err.contains("after --end"), older.err.constData());
}

void LogCommandTest::generatorIsDeterministicForASeed()
{
    QTemporaryDir a, b;
    // The end is fixed along with the seed; with the present as the end, the two runs would carry
    // different times and could not be compared byte for byte.
    for (const QString& root : {a.path(), b.path()})
        QCOMPARE(loggen({u"store"_s, u"--root"_s, root, u"--entries"_s, u"200"_s, u"--end"_s,
                         u"2024-10-20 13:55:18"_s, u"--seed"_s, u"5"_s})
                     .status,
                 0);
    const QStringList args = QStringList{u"show"_s, u"--style"_s, u"ndjson"_s} + kAllKinds;
    const Run first = log(args, a.path());
    // Checked before the comparison, since two empty outputs would be equal as well.
    QCOMPARE(first.out.count('\n'), 200);
    QCOMPARE(log(args, b.path()).out, first.out);
}

void LogCommandTest::jsonHasTheFieldSetAndItsKinds()
{
    const Run shown = log(QStringList{u"show"_s, u"--style"_s, u"json"_s} + kAllKinds, store_);
    QCOMPARE(shown.status, 0);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(shown.out, &error);
    QVERIFY2(document.isArray(), qPrintable(error.errorString()));
    const QJsonArray entries = document.array();
    QCOMPARE(entries.size(), 3000);

    // These 15 texts, the 10 numbers below and `source` make up the 26 keys. Since the size is
    // checked too, a surplus key fails just as a missing one does.
    static const QStringList kTexts{u"timestamp"_s,        u"messageType"_s,     u"category"_s,
                                    u"subsystem"_s,        u"eventMessage"_s,    u"processImagePath"_s,
                                    u"processImageUUID"_s, u"senderImagePath"_s, u"senderImageUUID"_s,
                                    u"timezoneName"_s,     u"eventType"_s,       u"signpostName"_s,
                                    u"signpostType"_s,     u"signpostScope"_s,   u"formatString"_s};
    static const QStringList kNumbers{u"machTimestamp"_s,
                                      u"processUniqueID"_s,
                                      u"threadID"_s,
                                      u"traceID"_s,
                                      u"senderProgramCounter"_s,
                                      u"processID"_s,
                                      u"activityIdentifier"_s,
                                      u"parentActivityIdentifier"_s,
                                      u"creatorActivityID"_s,
                                      u"signpostID"_s};
    // Fixed width with six digits of fraction, which is what lets timestamps be compared as text
    // further down.
    static const QRegularExpression stamp(uR"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}[+-]\d{4}$)"_s);
    QSet<QString> messageTypes, eventTypes;
    // Each flag is raised by at least one entry somewhere in the store. They are checked after the
    // loop, so that no particular entry has to hold the special content.
    bool kernel = false, feed = false, lineFeed = false, tab = false, nonAscii = false, emoji = false,
         longText = false, quote = false, noSubsystem = false;
    QString previous;
    for (const QJsonValue& value : entries) {
        const QJsonObject e = value.toObject();
        QCOMPARE(e.size(), 26);
        for (const QString& key : kTexts)
            QVERIFY2(e.value(key).isString(), qPrintable(key));
        for (const QString& key : kNumbers)
            QVERIFY2(e.value(key).isDouble(), qPrintable(key));
        // A missing key would give an undefined value, for which isNull is false, so the key must
        // be present and null.
        QVERIFY(e.value(u"source"_s).isNull());
        const QString timestamp = e.value(u"timestamp"_s).toString();
        QVERIFY2(stamp.match(timestamp).hasMatch(), qPrintable(timestamp));
        // Local time of the zone the command ran in.
        QVERIFY2(timestamp.endsWith(u"-0600"_s) || timestamp.endsWith(u"-0500"_s), qPrintable(timestamp));
        // Texts compare like times only within one offset. When the clocks go back, 01:59 at -0500
        // is followed by 01:00 at -0600, so a pair with different offsets is passed over.
        QVERIFY(previous <= timestamp || previous.right(5) != timestamp.right(5));
        previous = timestamp;
        QVERIFY(!e.value(u"timezoneName"_s).toString().isEmpty());
        messageTypes << e.value(u"messageType"_s).toString();
        eventTypes << e.value(u"eventType"_s).toString();
        const QString message = e.value(u"eventMessage"_s).toString();
        // Process number and path must meet in the same entry.
        kernel |= e.value(u"processID"_s).toInteger() == 0
                  && e.value(u"processImagePath"_s).toString() == u"/kernel";
        feed |= e.value(u"subsystem"_s).toString() == u"app.lumora.feed"
                && e.value(u"processImagePath"_s).toString() == u"/usr/local/bin/lumorafeed";
        noSubsystem |= e.value(u"subsystem"_s).toString().isEmpty();
        lineFeed |= message.contains(u'\n');
        tab |= message.contains(u'\t');
        quote |= message.contains(u'"');
        nonAscii |= message.contains(u"ü"_s) || message.contains(u"日本語"_s);
        emoji |= message.contains(u"🔋"_s);
        longText |= message.size() > 2000;
    }
    QCOMPARE(messageTypes, (QSet<QString>{u"Default"_s, u"Info"_s, u"Debug"_s, u"Error"_s, u"Fault"_s}));
    for (const QString& type : {u"logEvent"_s, u"signpostEvent"_s, u"activityCreateEvent"_s, u"stateEvent"_s})
        QVERIFY2(eventTypes.contains(type), qPrintable(type));
    QVERIFY(kernel && feed && noSubsystem);
    QVERIFY(lineFeed && tab && quote && nonAscii && emoji && longText);

    // Slashes are escaped as the real command does, and wide integers keep every digit.
    QVERIFY(shown.out.contains(R"("processImagePath" : "\/kernel")"));
    // Read from the raw text and not from the parsed document, because a JSON number held as a
    // double keeps whole numbers exactly only up to 2^53.
    static const QRegularExpression traceID(uR"("traceID" : (\d+))"_s);
    int wide = 0;
    for (auto it = traceID.globalMatch(QString::fromLatin1(shown.out)); it.hasNext();) {
        bool ok = false;
        const quint64 id = it.next().captured(1).toULongLong(&ok);
        QVERIFY(ok);
        // Counts the values above 9007199254740992. More than a thousand of them must occur, or
        // the check would say little about wide numbers.
        wide += id > (quint64(1) << 53);
    }
    QVERIFY(wide > 1000);
}

void LogCommandTest::startupQueries()
{
    const Run lines = log({u"show"_s, u"--last"_s, u"2"_s}, store_);
    QCOMPARE(lines.status, 0);
    QVERIFY(lines.out.count('\n') >= 2);
    const Run json = log({u"show"_s, u"--style"_s, u"json"_s, u"--last"_s, u"2"_s}, store_);
    QCOMPARE(json.status, 0);
    QVERIFY(QJsonDocument::fromJson(json.out).isArray());

    // A store with folders but no trace files is a valid, empty store: status 0 and "[]". A
    // missing store is an error instead, as badInputs checks.
    QTemporaryDir empty;
    QVERIFY(QDir(empty.path()).mkpath(u"diagnostics/Persist"_s));
    const Run none = log({u"show"_s, u"--style"_s, u"json"_s, u"--last"_s, u"2"_s}, empty.path());
    QCOMPARE(none.status, 0);
    QCOMPARE(none.out.trimmed(), QByteArray("[]"));
}

void LogCommandTest::goldenStyles_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("golden");
    QTest::newRow("default") << u"default"_s << u"show_default.txt"_s;
    QTest::newRow("compact") << u"compact"_s << u"show_compact.txt"_s;
    QTest::newRow("json") << u"json"_s << u"show_json.txt"_s;
    QTest::newRow("ndjson") << u"ndjson"_s << u"show_ndjson.txt"_s;
    // The word "predicate" in the golden file's name is what makes goldenStyles add the predicate,
    // so the name must keep it.
    QTest::newRow("default with a predicate") << u"default"_s << u"show_default_predicate.txt"_s;
}

void LogCommandTest::goldenStyles()
{
    QFETCH(QString, style);
    QFETCH(QString, golden);
    QTemporaryDir scratch;
    // The seed and the end are fixed, so the texts and their order stay the same from run to run;
    // the golden files depend on both.
    QCOMPARE(loggen({u"store"_s, u"--root"_s, scratch.path(), u"--entries"_s, u"60"_s, u"--span"_s, u"10m"_s,
                     u"--end"_s, u"2024-10-20 13:55:18"_s, u"--seed"_s, u"7"_s})
                 .status,
             0);
    // The store runs from 13:45:18 to 13:55:18. Starting at 13:50:00 leaves out its first part, so
    // the golden files also cover the range filter.
    QStringList args =
        QStringList{u"show"_s, u"--style"_s, style, u"--start"_s, u"2024-10-20 13:50:00"_s} + kAllKinds;
    if (golden.contains(u"predicate"_s))
        args << u"--predicate"_s << u"processID == 0 OR messageType IN {error, fault}"_s;
    const Run shown = log(args, scratch.path());
    QCOMPARE(shown.status, 0);
    LUMORA_COMPARE_GOLDEN_FILE(normaliseDates(QString::fromUtf8(shown.out)), goldenPath(golden));
}

void LogCommandTest::badInputs_data()
{
    // An argument beginning with "@" stands for a path that is known only when the test runs;
    // badInputs replaces it.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("root"); // "store", "missing" or a path below the scratch folder
    QTest::addColumn<int>("status");   // -1: any non-zero status
    QTest::addColumn<QString>("message");

    // The text is 20 characters long and ends where an operand should follow, so the error is
    // placed at character 21, just past the end.
    QTest::newRow("predicate that does not parse")
        << QStringList{u"show"_s, u"--predicate"_s, u"subsystem == \"a\" AND"_s} << u"store"_s << 64
        << u"at character 21"_s;
    QTest::newRow("unknown key") << QStringList{u"show"_s, u"--predicate"_s, u"colour == \"red\""_s}
                                 << u"store"_s << 64 << u"no such field: colour"_s;
    QTest::newRow("regex that does not compile")
        << QStringList{u"show"_s, u"--predicate"_s, u"eventMessage MATCHES \"[a\""_s} << u"store"_s << 64
        << u"does not compile"_s;
    QTest::newRow("unknown option") << QStringList{u"show"_s, u"--colour"_s} << u"store"_s << 64
                                    << u"unknown option"_s;
    QTest::newRow("unknown verb") << QStringList{u"tail"_s} << u"store"_s << 64 << u"unknown command"_s;
    QTest::newRow("stream with an unknown level")
        << QStringList{u"stream"_s, u"--level"_s, u"fault"_s} << u"store"_s << 64 << u"unknown level"_s;
    QTest::newRow("stream with an unknown type")
        << QStringList{u"stream"_s, u"--type"_s, u"signpost"_s} << u"store"_s << 64 << u"unknown type"_s;
    // The same rule for the stream: "processID >" has 11 characters, and the error is at 12.
    QTest::newRow("stream with a predicate that does not parse")
        << QStringList{u"stream"_s, u"--predicate"_s, u"processID >"_s} << u"store"_s << 64
        << u"at character 12"_s;
    QTest::newRow("stream of a logarchive")
        << QStringList{u"stream"_s, u"@folder"_s} << u"store"_s << 64 << u"reads only the live store"_s;
    // A missing store has a status of its own, 66, apart from the 64 of a wrong command line.
    QTest::newRow("stream without a store")
        << QStringList{u"stream"_s} << u"missing"_s << 66 << u"no log store"_s;
    QTest::newRow("stream of an unknown live source")
        << QStringList{u"stream"_s, u"--source=disk"_s} << u"store"_s << 64 << u"unknown live source"_s;
    QTest::newRow("missing logarchive")
        << QStringList{u"show"_s, u"--archive"_s, u"/nonexistent/x.logarchive"_s} << u"store"_s << -1
        << u"no such logarchive"_s;
    QTest::newRow("logarchive that is a file")
        << QStringList{u"show"_s, u"--archive"_s, u"@file"_s} << u"store"_s << -1 << u"is not a logarchive"_s;
    // The folder does hold a Persist folder, so it looks partly right; the missing Info.plist is
    // what rules it out.
    QTest::newRow("folder that is not a logarchive")
        << QStringList{u"show"_s, u"--archive"_s, u"@folder"_s} << u"store"_s << 66
        << u"is not a logarchive (it holds no Info.plist)"_s;
    QTest::newRow("missing file") << QStringList{u"show"_s, u"--file"_s, u"/nonexistent/1.tracev3"_s}
                                  << u"store"_s << -1 << u"no such file"_s;
    QTest::newRow("not a trace file")
        << QStringList{u"show"_s, u"--file"_s, u"@file"_s} << u"store"_s << -1 << u"is not a tracev3 file"_s;
    QTest::newRow("Apple tracev3, small")
        << QStringList{u"show"_s, u"--file"_s, u"@apple:0000000000000030.tracev3"_s} << u"store"_s << -1
        << u"is an Apple tracev3 file"_s;
    QTest::newRow("Apple tracev3, large") << QStringList{u"show"_s, u"@apple:0000000000000f85.tracev3"_s}
                                          << u"store"_s << -1 << u"is an Apple tracev3 file"_s;
    QTest::newRow("no store") << QStringList{u"show"_s, u"--last"_s, u"2"_s} << u"missing"_s << -1
                              << u"no log store"_s;
    QTest::newRow("collect without output")
        << QStringList{u"collect"_s, u"--last"_s, u"1m"_s} << u"store"_s << 64 << u"needs --output"_s;
    // The path given exists already, and the command must refuse with 73 instead of writing over
    // it.
    QTest::newRow("collect over an existing path")
        << QStringList{u"collect"_s, u"--output"_s, u"@file"_s, u"--last"_s, u"1m"_s} << u"store"_s << 73
        << u"already exists"_s;
    QTest::newRow("collect with a bad span")
        << QStringList{u"collect"_s, u"--output"_s, u"/tmp/x"_s, u"--last"_s, u"1y"_s} << u"store"_s << 64
        << u"time span"_s;
}

void LogCommandTest::badInputs()
{
    QFETCH(QStringList, args);
    QFETCH(QString, root);
    QFETCH(int, status);
    QFETCH(QString, message);
    QTemporaryDir scratch;
    const QString file = scratch.filePath(u"notes.tracev3"_s);
    {
        // The inner block closes the file, and so writes its text out, before the command is
        // started on it.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("just some text\n");
    }
    QVERIFY(QDir(scratch.path()).mkpath(u"photos/Persist"_s));
    for (QString& arg : args) {
        if (arg == u"@file")
            arg = file;
        else if (arg == u"@folder")
            arg = scratch.filePath(u"photos"_s);
        else if (arg.startsWith(u"@apple:"_s)) {
            // Drops the seven characters of "@apple:" and leaves the fixture's name. The check
            // that follows keeps a missing fixture from passing as an input that was rightly
            // refused.
            arg = appleFixture(arg.mid(7));
            QVERIFY2(QFileInfo::exists(arg), qPrintable(arg));
        }
    }
    // A root other than "store" leads to a path that was not created, which is how the rows get a
    // missing store.
    const Run shown = log(args, root == u"store" ? store_ : scratch.filePath(u"nothing-here"_s));
    if (status >= 0)
        QCOMPARE(shown.status, status);
    // Rows with -1 accept any failure except 128, which stands for a crash. A command that did not
    // start has -1 and an empty error text, and so fails at the message.
    QVERIFY(shown.status != 0 && shown.status != 128);
    QVERIFY2(shown.err.contains(message.toUtf8()), shown.err.constData());
    // A refused command must leave standard output empty, so that a program reading it is not
    // given half a listing.
    QVERIFY(shown.out.isEmpty());
}

void LogCommandTest::collectThenShowRoundTrip()
{
    // The rule is asked about the real group alone, with no names; root passes by its user ID. A
    // user who has the right through another group only is skipped here too.
    if (!lumora::logstore::mayCollect({qint64(getgid())}, {}) && geteuid() != 0)
        QSKIP("collecting needs an administrator");
    const QString bundle = dir_.filePath(u"collected.logarchive"_s);
    const Run live =
        log(QStringList{u"show"_s, u"--style"_s, u"ndjson"_s, u"--last"_s, u"1h"_s} + kAllKinds, store_);
    // Captures the time up to the dot. The offset is lost as well, so the range below is read as
    // local time.
    static const QRegularExpression stamp(uR"("timestamp":"([^.]+)\.)"_s);
    QStringList stamps;
    for (auto it = stamp.globalMatch(QString::fromUtf8(live.out)); it.hasNext();)
        stamps << it.next().captured(1);
    QVERIFY(stamps.size() > 100);
    // Whole seconds, so the last moments of the newest second are left out of both.
    const QStringList range{u"--start"_s, stamps.first(), u"--end"_s, stamps.last()};
    const Run collected = log(QStringList{u"collect"_s, u"--output"_s, bundle} + range, store_);
    QVERIFY2(collected.status == 0, collected.err.constData());

    QDir archive(bundle);
    for (const QString& item :
         {u"Persist"_s, u"Special"_s, u"Signpost"_s, u"HighVolume"_s, u"timesync"_s, u"Extra"_s,
          u"logdata.LiveData.tracev3"_s, u"Info.plist"_s, u"Extra/version.plist"_s})
        QVERIFY2(archive.exists(item), qPrintable(item));
    // The folders with two-digit names lie at the top of the archive, while in the store they are
    // inside uuidtext.
    QVERIFY(!archive.entryList({u"[0-9A-F][0-9A-F]"_s}, QDir::Dirs).isEmpty());
    // The statistics files move as well, from the diagnostics folder to Extra.
    QVERIFY(!QDir(archive.filePath(u"Extra"_s)).entryList({u"logdata.statistics.*.txt"_s}).isEmpty());

    const auto info = lumora::platform::readPropertyListFile(archive.filePath(u"Info.plist"_s));
    QVERIFY(info && info->isDict());
    // The list is the complete set of keys, in the order the dictionary gives them; a new key in
    // the archive has to be added here.
    QCOMPARE(info->toDict().keys(), (QStringList{u"EndTimeRef"_s, u"LiveMetadata"_s, u"OSArchiveVersion"_s,
                                                 u"OSLoggingSupportProject"_s, u"OSLoggingSupportVersion"_s,
                                                 u"PersistMetadata"_s, u"SpecialMetadata"_s}));
    const auto& timeRef = info->value(u"EndTimeRef"_s);
    QCOMPARE(timeRef.value(u"UUID"_s).toString().size(), 36);
    // The oldest references of both parts are expected to equal the end reference, UUID and times
    // included.
    QCOMPARE(info->value(u"PersistMetadata"_s).value(u"OldestTimeRef"_s), timeRef);
    QCOMPARE(info->value(u"SpecialMetadata"_s).value(u"OldestTimeRef"_s), timeRef);
    const auto version = lumora::platform::readPropertyListFile(store_ + u"/diagnostics/version.plist"_s);
    QVERIFY(version);
    // TTL in the archive holds what version.plist holds apart from Version, so that key is taken
    // out before the comparison.
    lumora::platform::PropertyListDict ttl = version->toDict();
    ttl.remove(u"Version"_s);
    QCOMPARE(info->value(u"SpecialMetadata"_s).value(u"TTL"_s).toDict(), ttl);

    // Entry for entry, in every style.
    for (const QString& style : {u"ndjson"_s, u"default"_s}) {
        const QStringList args = QStringList{u"show"_s, u"--style"_s, style} + kAllKinds;
        // The range goes to the store's listing only. The archive is listed whole, so an entry
        // collected from outside the range would show as a difference.
        const Run fromStore = log(args + range, store_);
        // The store is still named in the environment, so this also checks that --archive takes
        // precedence over it.
        const Run fromArchive = log(args + QStringList{u"--archive"_s, bundle}, store_);
        QCOMPARE(fromArchive.status, 0);
        // Keeps the comparison from passing on two listings that are empty or nearly so.
        QVERIFY(fromStore.out.count('\n') > 1000);
        QCOMPARE(fromArchive.out, fromStore.out);
    }
    const Run again = log({u"collect"_s, u"--output"_s, bundle, u"--last"_s, u"1m"_s}, store_);
    QCOMPARE(again.status, 73);
}

void LogCommandTest::administratorRule_data()
{
    QTest::addColumn<QList<qint64>>("groups");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("allowed");
    // Groups 80 and 0 count by number. Group 80 gives the right even beside ordinary groups.
    QTest::newRow("group 80") << QList<qint64>{20, 80, 701} << QStringList{u"staff"_s, u"admin"_s} << true;
    QTest::newRow("root") << QList<qint64>{0} << QStringList{u"root"_s} << true;
    // Here the numbers mean nothing and the name decides.
    QTest::newRow("sudo by name") << QList<qint64>{1000, 27} << QStringList{u"user"_s, u"sudo"_s} << true;
    QTest::newRow("wheel by name") << QList<qint64>{10} << QStringList{u"wheel"_s} << true;
    QTest::newRow("ordinary user") << QList<qint64>{1000, 100} << QStringList{u"user"_s, u"users"_s} << false;
    // Numbers must match whole: 800 and 180 both contain the digits 80 and must not count.
    QTest::newRow("800 is not 80") << QList<qint64>{800, 180} << QStringList{u"a"_s, u"b"_s} << false;
    QTest::newRow("nobody") << QList<qint64>{65534} << QStringList{u"nogroup"_s} << false;
}

void LogCommandTest::administratorRule()
{
    QFETCH(QList<qint64>, groups);
    QFETCH(QStringList, names);
    QFETCH(bool, allowed);
    QCOMPARE(lumora::logstore::mayCollect(groups, names), allowed);
}

void LogCommandTest::collectRefusedForNonAdministrator()
{
    const QString setpriv = QStandardPaths::findExecutable(u"setpriv"_s);
    // Only root can take on another user's identity, so an ordinary run skips this test. The rule
    // itself is covered without root by administratorRule.
    if (geteuid() != 0 || setpriv.isEmpty())
        QSKIP("needs root and setpriv to run the command as nobody");
    QTemporaryDir scratch;
    // A temporary folder is open to its owner alone. Others get full access here, so that a
    // refusal comes from the command's own rule and not from the file system.
    QVERIFY(QFile::setPermissions(scratch.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                      | QFile::ReadOther | QFile::WriteOther
                                                      | QFile::ExeOther));
    const QString bundle = scratch.filePath(u"refused.logarchive"_s);
    // --clear-groups drops the groups inherited from root; if they stayed, the command could still
    // find an administrator's group among them.
    const Run refused = run(setpriv,
                            {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, binary(u"log"_s),
                             u"collect"_s, u"--output"_s, bundle, u"--last"_s, u"5m"_s},
                            store_);
    QCOMPARE(refused.status, lumora::logstore::kStatusNoPermission);
    // The message is taken with its size, so it need not end in a zero byte. It must be the whole
    // error output, apart from white space at the ends.
    QCOMPARE(QString::fromUtf8(refused.err).trimmed(),
             QString::fromUtf8(lumora::logstore::notAdministratorMessage().data(),
                               qsizetype(lumora::logstore::notAdministratorMessage().size())));
    // The refusal has to come before the archive's folder is made.
    QVERIFY(!QFileInfo::exists(bundle));
}

void LogCommandTest::generatorWritesALogarchive()
{
    QTemporaryDir scratch;
    const QString bundle = scratch.filePath(u"made.logarchive"_s);
    const Run made = loggen({u"archive"_s, u"--output"_s, bundle, u"--entries"_s, u"400"_s, u"--span"_s,
                             u"1h"_s, u"--end"_s, u"2024-10-20 13:55:18"_s});
    QVERIFY2(made.status == 0, made.err.constData());
    QVERIFY(QFileInfo::exists(bundle + u"/Info.plist"_s));
    QVERIFY(QFileInfo::exists(bundle + u"/logdata.LiveData.tracev3"_s));
    QVERIFY(!QDir(bundle + u"/Extra"_s).entryList({u"logdata.statistics.*.txt"_s}).isEmpty());
    // Hidden names are listed too, so a temporary folder left beside the archive would be found.
    QCOMPARE(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"made.logarchive"_s});
    // The archive is given as a bare argument, without --archive, and no store is named.
    const Run shown = log(QStringList{u"show"_s, u"--style"_s, u"ndjson"_s, bundle} + kAllKinds, {});
    QCOMPARE(shown.status, 0);
    QCOMPARE(shown.out.count('\n'), 400);
    // --last counts back from the archive's newest entry.
    static const QRegularExpression stamp(uR"re("timestamp":"([^"]+)")re"_s);
    // The listing runs forward in time, so the last match overwrites the earlier ones and is the
    // newest entry.
    QString newestStamp;
    for (auto it = stamp.globalMatch(QString::fromUtf8(shown.out)); it.hasNext();)
        newestStamp = it.next().captured(1);
    QDateTime wallClock = QDateTime::fromString(newestStamp.left(19), u"yyyy-MM-dd HH:mm:ss"_s);
    QVERIFY2(wallClock.isValid(), qPrintable(newestStamp));
    // Keeps the clock reading and changes only its zone. The local time is thus counted as if it
    // were UTC, and the offset is taken off afterwards.
    wallClock.setTimeZone(QTimeZone::utc());
    // In "2024-10-20 13:55:17.250000-0500" the sign is at position 26, the hours at 27 and the
    // minutes at 29. This gives an offset of -18000 s.
    const int sign = newestStamp.at(26) == u'-' ? -1 : 1;
    const qint64 offset =
        sign * (newestStamp.mid(27, 2).toInt() * 3600 + newestStamp.mid(29, 2).toInt() * 60);
    // Taking off a negative offset adds: 13:55:17 becomes 18:55:17 UTC.
    const qint64 newest = wallClock.toSecsSinceEpoch() - offset;
    // Thirty minutes before the newest entry, with the same six digits of fraction, so that it is
    // the exact start that --last 30m must work out.
    const QString start = u"@%1.%2"_s.arg(newest - 1800).arg(newestStamp.mid(20, 6));
    const QStringList tail = QStringList{u"show"_s, u"--style"_s, u"ndjson"_s, bundle} + kAllKinds;
    const Run last = log(tail + QStringList{u"--last"_s, u"30m"_s}, {});
    QCOMPARE(last.status, 0);
    // Half of the hour should hold about 200 of the 400 entries. The wide bounds allow for an
    // uneven spread but rule out none and all.
    QVERIFY(last.out.count('\n') > 100 && last.out.count('\n') < 300);
    QCOMPARE(last.out, log(tail + QStringList{u"--start"_s, start}, {}).out);

    const Run again = loggen({u"archive"_s, u"--output"_s, bundle});
    QVERIFY(again.status != 0);
    QVERIFY(again.err.contains("already exists"));
}

void LogCommandTest::feederFillsTheGapAndKeepsTheStoreReadable()
{
    QTemporaryDir scratch;
    // Leaves a gap of two hours between the store's end and now. It is written in UTC with its
    // offset, so the machine's time zone does not matter.
    const QDateTime twoHoursAgo = QDateTime::currentDateTimeUtc().addSecs(-7200);
    QCOMPARE(loggen({u"store"_s, u"--root"_s, scratch.path(), u"--entries"_s, u"100"_s, u"--span"_s, u"1h"_s,
                     u"--end"_s, twoHoursAgo.toString(u"yyyy-MM-dd HH:mm:ss+0000"_s)})
                 .status,
             0);
    // Confirms the gap before the feeder starts; otherwise the count at the end would prove
    // nothing.
    QCOMPARE(log({u"show"_s, u"--style"_s, u"ndjson"_s, u"--last"_s, u"1h"_s}, scratch.path()).out.size(), 0);

    QProcess feeder;
    // The feeder's complaints go straight to the test's own error output, where they explain a
    // failure.
    feeder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    feeder.start(binary(u"lumora-loggen"_s), {u"feed"_s, u"--root"_s, scratch.path(), u"--rate"_s, u"50"_s});
    QVERIFY(feeder.waitForStarted(-1));
    // Read while it writes: a reader must never meet a torn record.
    const QStringList recent =
        QStringList{u"show"_s, u"--style"_s, u"ndjson"_s, u"--last"_s, u"20s"_s} + kAllKinds;
    QDeadlineTimer patience(60000);
    int seen = 0;
    int reads = 0;
    // Goes on until entries have been seen and at least five reads were made, so that several of
    // them fall while the feeder is writing.
    while (!patience.hasExpired() && (seen == 0 || reads < 5)) {
        const Run shown = log(recent, scratch.path());
        QCOMPARE(shown.status, 0);
        // A record read half-written would bring a warning, so standard error must stay empty in
        // each round.
        QVERIFY2(shown.err.isEmpty(), shown.err.constData());
        seen = int(shown.out.count('\n'));
        ++reads;
        QThread::msleep(100);
    }
    QVERIFY(seen > 0);
    feeder.terminate();
    QVERIFY(feeder.waitForFinished(-1));
    QCOMPARE(feeder.exitStatus(), QProcess::NormalExit);
    // The feeder must take the termination signal as an order to finish and end with 0, not die of
    // it.
    QCOMPARE(feeder.exitCode(), 0);

    const Run gap = log(QStringList{u"show"_s, u"--style"_s, u"ndjson"_s, u"--last"_s, u"1h"_s} + kAllKinds,
                        scratch.path());
    QVERIFY(gap.err.isEmpty());
    // More than one entry a second over the last hour. The few seconds of live feeding at 50 a
    // second could hardly give that, so the feeder must have filled in the time before its start.
    QVERIFY(gap.out.count('\n') > 3600);
}

void LogCommandTest::writersNeverMakeTheStoreWorse_data()
{
    QTest::addColumn<QString>("situation");
    // -1 where the count depends on how long a feeder ran.
    QTest::addColumn<int>("entries");   // shown at the end, with every kind
    QTest::addColumn<QString>("warns"); // a fragment of standard error at the end, or empty

    QTest::newRow("a second feeder is refused while one runs") << u"two feeders"_s << -1 << QString();
    // The newest live record loses its trailer; the next writer appends behind it.
    QTest::newRow("a writer after damage keeps every other entry")
        << u"damaged tail"_s << 149 << u"logdata.LiveData.tracev3: skipped 1"_s;
}

void LogCommandTest::writersNeverMakeTheStoreWorse()
{
    QFETCH(QString, situation);
    QFETCH(int, entries);
    QFETCH(QString, warns);
    QTemporaryDir scratch;
    // The store ends two hours ago, which leaves room to append entries that end a minute ago.
    const QString end =
        QDateTime::currentDateTimeUtc().addSecs(-7200).toString(u"yyyy-MM-dd HH:mm:ss+0000"_s);
    const QStringList make{u"store"_s,     u"--root"_s, scratch.path(),
                           u"--entries"_s, u"100"_s,    u"--span"_s,
                           u"1h"_s,        u"--end"_s,  end};
    QCOMPARE(loggen(make).status, 0);
    const QStringList all = QStringList{u"show"_s, u"--style"_s, u"ndjson"_s} + kAllKinds;
    if (situation == u"two feeders") {
        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(binary(u"lumora-loggen"_s),
                    {u"feed"_s, u"--root"_s, scratch.path(), u"--rate"_s, u"50"_s});
        QVERIFY(first.waitForStarted(-1));
        QDeadlineTimer patience(30000);
        // Waits until an entry of the last five seconds shows, which proves that the first feeder
        // is writing before the second is started. Otherwise either of them might be the one
        // refused.
        while (!patience.hasExpired()
               && log(all + QStringList{u"--last"_s, u"5s"_s}, scratch.path()).out.isEmpty())
            QThread::msleep(50);
        QProcess second;
        second.start(binary(u"lumora-loggen"_s), {u"feed"_s, u"--root"_s, scratch.path()});
        // A refused feeder ends by itself, and one that was let in goes on running, so ending
        // within ten seconds is the sign.
        const bool refused = second.waitForFinished(10000);
        // Needed because the wait that follows has no limit.
        if (!refused)
            second.kill();
        second.waitForFinished(-1);
        // The first feeder is stopped before the outcome is checked, so a failure does not leave
        // it running.
        first.terminate();
        QVERIFY(first.waitForFinished(-1));
        QVERIFY2(refused, "the second feeder ran beside the first");
        QCOMPARE(second.exitCode(), 1);
        QVERIFY2(second.readAllStandardError().contains("another writer"), "no reason given");
        QCOMPARE(first.exitCode(), 0);
    } else {
        const QString live = scratch.filePath(u"diagnostics/logdata.LiveData.tracev3"_s);
        QFile file(live);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(file.size() - 1));
        char last = 0;
        QVERIFY(file.getChar(&last));
        // Reading the byte moved the position past it, so the file is wound back before writing.
        // Without that the new byte would be added behind the old one and leave the record whole.
        QVERIFY(file.seek(file.size() - 1));
        // An exclusive or with a value other than zero changes the byte whatever it was.
        QVERIFY(file.putChar(static_cast<char>(last ^ 0x5A)));
        file.close();
        // Later than the end of the existing entries, as --append demands.
        const QString later =
            QDateTime::currentDateTimeUtc().addSecs(-60).toString(u"yyyy-MM-dd HH:mm:ss+0000"_s);
        const Run appended =
            loggen({u"store"_s, u"--root"_s, scratch.path(), u"--entries"_s, u"50"_s, u"--span"_s, u"1h"_s,
                    u"--end"_s, later, u"--seed"_s, u"3"_s, u"--append"_s});
        QVERIFY2(appended.status == 0, appended.err.constData());
    }
    const Run shown = log(all, scratch.path());
    QCOMPARE(shown.status, 0);
    if (entries >= 0)
        QCOMPARE(int(shown.out.count('\n')), entries);
    // A warning must be the only line, so damage to one record is reported once and the appended
    // records bring no complaint of their own.
    if (warns.isEmpty())
        QVERIFY2(shown.err.isEmpty(), shown.err.constData());
    else
        QVERIFY2(shown.err.contains(warns.toUtf8()) && shown.err.count('\n') == 1, shown.err.constData());
}

void LogCommandTest::predicateBudget_data()
{
    QTest::addColumn<QString>("predicate");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("entries"); // in the store the row lists
    QTest::addColumn<int>("status");

    // Nested repetition lets the pattern split a message in very many ways before it gives up on
    // finding the "x". A budget of 0.2 makes the row quick, and running out gives status 75.
    QTest::newRow("a backtracking pattern spends its budget")
        << u"eventMessage MATCHES \"(.*.*)*x\""_s << QStringList{u"--predicate-budget"_s, u"0.2"_s} << 3000
        << 75;
    // No budget is passed, so a reasonable predicate over 200000 entries must fit into the default
    // one.
    QTest::newRow("an ordinary pattern over a long listing stays within the default")
        << u"eventMessage MATCHES[c] \".*(error|fail|backup).*\" OR eventMessage CONTAINS[cd] \"creme\""_s
        << QStringList() << 200000 << 0;
}

void LogCommandTest::predicateBudget()
{
    QFETCH(QString, predicate);
    QFETCH(QStringList, extra);
    QFETCH(int, entries);
    QFETCH(int, status);
    QTemporaryDir scratch;
    QString root = store_;
    // 3000 stands for the shared store. Another number gets a store of its own, which is made only
    // for the row that needs it.
    if (entries != 3000) {
        root = scratch.path();
        QCOMPARE(loggen({u"store"_s, u"--root"_s, root, u"--entries"_s, QString::number(entries)}).status, 0);
    }
    const Run shown = log(QStringList{u"show"_s, u"--style"_s, u"ndjson"_s, u"--predicate"_s, predicate}
                              + kAllKinds + extra,
                          root);
    QCOMPARE(shown.status, status);
    if (status == 0) {
        QVERIFY2(shown.err.isEmpty(), shown.err.constData());
        // The pattern must also find a good share of the entries, which shows that the whole
        // listing was worked through with a predicate that matches.
        QVERIFY(shown.out.count('\n') > 1000);
    } else {
        QVERIFY2(shown.err.contains("used up its time budget"), shown.err.constData());
    }
}

QTEST_GUILESS_MAIN(LogCommandTest)
#include "test_log_command.moc"

void LogCommandTest::streamShowsWhatIsAppended_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QStringList>("streamArgs");
    QTest::addColumn<QStringList>("showArgs"); // the listing of the same entries

    // The stream takes one level where the listing takes a switch for each kind, so level debug
    // corresponds to --info and --debug together.
    const QStringList everyLevel{u"--level"_s, u"debug"_s, u"--signpost"_s};
    QTest::newRow("ndjson, default level") << u"ndjson"_s << QStringList{} << QStringList{};
    QTest::newRow("ndjson, info level")
        << u"ndjson"_s << QStringList{u"--level"_s, u"info"_s} << QStringList{u"--info"_s};
    QTest::newRow("ndjson, every level and signposts") << u"ndjson"_s << everyLevel << kAllKinds;
    QTest::newRow("ndjson, a predicate")
        << u"ndjson"_s << everyLevel + QStringList{u"--predicate"_s, u"subsystem BEGINSWITH \"com.apple\""_s}
        << kAllKinds + QStringList{u"--predicate"_s, u"subsystem BEGINSWITH \"com.apple\""_s};
    // The listing has no part in --type here; a predicate on eventType stands in for it. Type
    // activity covers three event types and type trace covers one.
    QTest::newRow("ndjson, activities and traces")
        << u"ndjson"_s
        << QStringList{u"--level"_s, u"debug"_s, u"--type"_s, u"activity"_s, u"--type"_s, u"trace"_s}
        << kAllKinds
               + QStringList{u"--predicate"_s,
                             u"eventType IN {activityCreateEvent, activityTransitionEvent, userActionEvent, "
                             "traceEvent}"_s};
    QTest::newRow("json, closed on the stop") << u"json"_s << everyLevel << kAllKinds;
    QTest::newRow("default, with its header") << u"default"_s << everyLevel << kAllKinds;
    QTest::newRow("compact, with its header") << u"compact"_s << everyLevel << kAllKinds;
    // The switch stands without a value and comes last on the command line, so nothing follows
    // that could be taken for its value.
    QTest::newRow("--source is accepted")
        << u"ndjson"_s << everyLevel + QStringList{u"--source"_s} << kAllKinds;
}

void LogCommandTest::streamShowsWhatIsAppended()
{
    QFETCH(QString, style);
    QFETCH(QStringList, streamArgs);
    QFETCH(QStringList, showArgs);
    QTemporaryDir scratch;
    // These 300 entries are there before the stream starts, and the last check of the test makes
    // sure that none of them is shown.
    QCOMPARE(loggen({u"store"_s, u"--root"_s, scratch.path(), u"--entries"_s, u"300"_s, u"--span"_s, u"10m"_s,
                     u"--end"_s, u"now"_s, u"--seed"_s, u"5"_s})
                 .status,
             0);
    const QStringList styleArgs{u"--style"_s, style};
    const bool json = style == u"json";
    // What a style begins with: "[" or a line of column names.
    const QByteArray header =
        json ? QByteArray("[")
             : log(QStringList{u"show"_s, u"--start"_s, u"2099-01-01"_s} + styleArgs, scratch.path()).out;
    // The number of bytes up to and including the bracket or the first line feed. ndjson has no
    // header, so its first byte already belongs to an entry.
    const qsizetype headerSize = style == u"ndjson" ? 0 : header.indexOf(json ? '[' : '\n') + 1;
    Stream stream(scratch.path(), styleArgs + streamArgs);
    QVERIFY(stream.process.waitForStarted(-1));
    QVERIFY2(stream.appendUntilShown(headerSize), stream.process.readAllStandardError().constData());
    QVERIFY(stream.out.startsWith(header.left(headerSize)));
    // A batch appended once the stream is surely reading: the whole of it must come.
    const qint64 lastEnd = batchEnd(999);
    QVERIFY(appendBatch(scratch.path(), 999));
    // The batch spans the second before its end, so its first moment is `lastEnd` - 1. Fixed-width
    // local times compare as text in the order of time.
    const QString from = QDateTime::fromSecsSinceEpoch(lastEnd - 1, QTimeZone("America/Chicago"))
                             .toString(u"yyyy-MM-dd HH:mm:ss"_s);
    // The batch's entries, sorted: the store's series are followed one after another, so
    // within a moment's arrivals their entries may come in another order than a listing
    // merges them.
    const auto entriesSince = [&](const QByteArray& text, const QString& since) {
        QList<QByteArray> entries;
        if (json) {
            for (const QJsonValue entry : QJsonDocument::fromJson(text).array())
                if (entry[u"timestamp"].toString() >= since)
                    entries << QJsonDocument(entry.toObject()).toJson(QJsonDocument::Compact);
        } else {
            for (const QByteArray& line : text.split('\n')) {
                // An ndjson line opens with {"timestamp":" which is 14 characters, and the 19
                // after it are date and time. In the other two styles the line begins with them.
                const QByteArray stamp = style == u"ndjson" ? line.mid(14, 19) : line.left(19);
                // Headers, the summary and the further lines of a message with line feeds do not
                // begin with a date, so they are left out.
                if (stamp.size() == 19 && stamp[4] == '-'
                    && std::isdigit(static_cast<unsigned char>(stamp[0]))
                    && QString::fromLatin1(stamp) >= since)
                    entries << line;
            }
        }
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    const auto lastBatch = [&](const QByteArray& text) { return entriesSince(text, from); };
    // Taken after the append has ended, so the listing holds the complete batch that the stream
    // has to match.
    const Run shown = log(QStringList{u"show"_s} + styleArgs + showArgs, scratch.path());
    QCOMPARE(shown.status, 0);
    const QList<QByteArray> expected = lastBatch(shown.out);
    QVERIFY(!expected.isEmpty());
    // A JSON array cannot be parsed before its closing bracket, which comes with the stop. Until
    // then the stream is searched for plain text: timestamps here, whole lines in the other
    // styles.
    if (json) {
        // Each entry's time, as the stream writes it, marks it.
        for (const QJsonValue entry : QJsonDocument::fromJson(shown.out).array())
            if (entry[u"timestamp"].toString() >= from)
                QVERIFY(stream.readUntil(entry[u"timestamp"].toString().toUtf8()));
    } else {
        for (const QByteArray& line : expected)
            QVERIFY2(stream.readUntil(line), line.constData());
    }
    QCOMPARE(stream.stop(SIGTERM), 0);
    // Compared as sorted lists with repeats kept, so an entry shown twice fails just as a missing
    // one does.
    QCOMPARE(lastBatch(stream.out), expected);
    if (json)
        QVERIFY(QJsonDocument::fromJson(stream.out).isArray());
    if (style == u"default")
        QVERIFY(stream.out.contains("\nLog - Default: "));
    // Nothing of what the store held before the stream began: every batch lies ahead of it.
    const QString anyBatch = QDateTime::fromSecsSinceEpoch(batchEnd(0), QTimeZone("America/Chicago"))
                                 .toString(u"yyyy-MM-dd HH:mm:ss"_s);
    // The second count has no lower bound and takes in everything shown. An old entry would make
    // it larger than the first.
    QCOMPARE(entriesSince(stream.out, anyBatch).size(), entriesSince(stream.out, QString()).size());
}

void LogCommandTest::streamEnds_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("SIGTERM") << u"SIGTERM"_s;
    QTest::newRow("SIGINT") << u"SIGINT"_s;
    QTest::newRow("reader gone before anything came") << u"reader gone at once"_s;
    QTest::newRow("reader gone while entries come") << u"reader gone after a byte"_s;
}

void LogCommandTest::streamEnds()
{
    QFETCH(QString, how);
    QTemporaryDir scratch;
    QCOMPARE(loggen({u"store"_s, u"--root"_s, scratch.path(), u"--entries"_s, u"50"_s, u"--span"_s, u"1m"_s,
                     u"--end"_s, u"now"_s})
                 .status,
             0);
    if (how.startsWith(u"SIG"_s)) {
        Stream stream(scratch.path(), {u"--style"_s, u"json"_s, u"--level"_s, u"debug"_s});
        QVERIFY(stream.process.waitForStarted(-1));
        // The header is one byte, the bracket, so at least part of an entry has come before the
        // signal is sent.
        QVERIFY(stream.appendUntilShown(1));
        QCOMPARE(stream.stop(how == u"SIGTERM" ? SIGTERM : SIGINT), 0);
        QVERIFY(QJsonDocument::fromJson(stream.out).isArray());
        // The signal must lead to an orderly end, with the array closed on a line of its own.
        QVERIFY(stream.out.endsWith("\n]\n"));
        return;
    }
    // The shell ends only when the stream has, and tells how it ended.
    QProcess pipeline;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"LUMORA_LOG_STORE_ROOT"_s, scratch.path());
    // Passed through the environment, so the script can quote it as "$LOG" and a path with spaces
    // needs no further care.
    env.insert(u"LOG"_s, binary(u"log"_s));
    pipeline.setProcessEnvironment(env);
    // `true` leaves without reading, and `head` leaves after one byte, so the pipe closes before
    // or after the first output.
    const QString reader = how.endsWith(u"at once"_s) ? u"true"_s : u"head -c 1 >/dev/null"_s;
    // A pipeline reports the status of its last command, here the reader. The stream's own status
    // is therefore printed to standard error, where the pipe does not catch it.
    pipeline.start(u"/bin/sh"_s,
                   {u"-c"_s, u"{ \"$LOG\" stream --style ndjson --level debug; echo \"status $?\" >&2; } | "_s
                                 + reader});
    QVERIFY(pipeline.waitForStarted(-1));
    QDeadlineTimer patience(60000);
    int seed = 300;
    // New entries give the stream something to write, and writing is how it can meet the closed
    // pipe. Each round waits 200 ms, and the rising seeds keep the appends in order.
    while (!pipeline.waitForFinished(200) && !patience.hasExpired())
        QVERIFY(appendBatch(scratch.path(), ++seed, 5));
    QCOMPARE(pipeline.state(), QProcess::NotRunning);
    QCOMPARE(pipeline.exitCode(), 0);
    // A stream killed by SIGPIPE would show as 141. It must treat the lost reader as a normal end,
    // with status 0 and no message of its own.
    QCOMPARE(pipeline.readAllStandardError(), QByteArray("status 0\n"));
}
