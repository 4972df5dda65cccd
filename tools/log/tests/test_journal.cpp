// The stand-in over journal files that systemd-journal-remote makes from export text,
// run as a program, as the application runs it.
#include <journal_files/journal_files.h>
#include <support/program_run.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Run = lumora::test::ProgramRun;

// The base environment drops the store and journal variables first and `env` goes in last. A test
// that passes LUMORA_LOG_JOURNAL gets its own journal, and the others are untouched by what the
// caller's shell has set.
Run log(const QStringList& args, const QStringList& env = {})
{
    QProcessEnvironment environment = lumora::test::standInEnvironment();
    lumora::test::insertPairs(environment, env);
    return lumora::test::runProgram(qEnvironmentVariable("LUMORA_BIN_DIR") + u"/log"_s, args, environment);
}

// One field of the export form: text, or the binary form for a value holding a line
// feed or any byte that is no printable text.
QByteArray field(const QByteArray& name, const QByteArray& value)
{
    // A tab may stay in the text form, but a line feed may not, since it would end the field
    // early. The cast matters: where char is signed, a byte such as 0xFF would compare as
    // negative.
    const bool binary = std::any_of(value.begin(), value.end(), [](char c) {
        return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || static_cast<unsigned char>(c) >= 0x80;
    });
    if (!binary)
        return name + '=' + value + '\n';
    // In the binary form the name stands alone on its line, followed by the length as eight bytes,
    // lowest first, then the raw value. A value of 6 bytes gives 06 and seven zero bytes; one of
    // 300 bytes gives 2C 01 and six zero bytes.
    QByteArray out = name + '\n';
    quint64 size = static_cast<quint64>(value.size());
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((size >> (8 * i)) & 0xFF);
    return out + value + '\n';
}

constexpr qint64 kBase = 1700000000000000; // 2023-11-14 16:13:20 in Chicago
// Written without dashes, as the journal holds it; addressFields looks for the same ID in its
// dashed, upper-case form. timeRanges also uses it as the name of a machine's folder.
const QByteArray kBoot = "0123456789abcdef0123456789abcdef";

// An entry at kBase + `second` s (+ `micros`), with its fields.
QByteArray entry(int second, const QList<std::pair<QByteArray, QByteArray>>& fields, int micros = 0)
{
    // Both clocks advance together, the monotonic one from 5 s. Second 24 with 123456 micros gives
    // a real time of 1700000024123456 and a monotonic time of 29123456, which addressFields
    // expects back in nanoseconds.
    QByteArray out = field("__REALTIME_TIMESTAMP", QByteArray::number(kBase + second * 1000000LL + micros));
    out += field("__MONOTONIC_TIMESTAMP", QByteArray::number(5000000LL + second * 1000000LL + micros));
    out += field("_BOOT_ID", kBoot);
    for (const auto& [name, value] : fields)
        out += field(name, value);
    // The empty line ends the entry, so entries can simply be joined into one export text.
    return out + '\n';
}

// Output that is not a JSON array gives an empty array rather than a failure. Callers therefore
// check the status as well, or compare the size with a number above zero.
QJsonArray jsonOf(const Run& run)
{
    return QJsonDocument::fromJson(run.out).array();
}

// 102403 bytes in all. The different last three letters show whether the tail survived, both in
// the comparison of the whole text and in the ENDSWITH predicate.
const QByteArray kHugeMessage = QByteArray(100 * 1024, 'h') + "end";

// One entry each, at its own second: what it holds and the key and value it must give.
struct MappingCase {
    const char* name;
    QList<std::pair<QByteArray, QByteArray>> fields;
    QString key;
    // Null means that mapsEveryField gets no row for the case. The entry is still written, and
    // other tests look at it.
    QJsonValue expected;
};

// The place in this list is the entry's second and its index in the listing, and other tests name
// entries by that number: 10, 11 and 20 for sshd, 24 for the timestamp, 28 for the line feed, 30
// for the huge message. Add new cases at the end, or those numbers must move too.
QList<MappingCase> mappingCases()
{
    using F = QList<std::pair<QByteArray, QByteArray>>;
    // Cases with two candidate fields settle which one wins: _PID over SYSLOG_PID,
    // SYSLOG_IDENTIFIER over the unit for the subsystem, _EXE over _COMM for the image path. Cases
    // with a lone field check the fallback.
    return {
        {"priority 0 is a fault", F{{"PRIORITY", "0"}}, u"messageType"_s, u"Fault"_s},
        {"priority 1 is a fault", F{{"PRIORITY", "1"}}, u"messageType"_s, u"Fault"_s},
        {"priority 2 is a fault", F{{"PRIORITY", "2"}}, u"messageType"_s, u"Fault"_s},
        {"priority 3 is an error", F{{"PRIORITY", "3"}}, u"messageType"_s, u"Error"_s},
        {"priority 4 is default", F{{"PRIORITY", "4"}}, u"messageType"_s, u"Default"_s},
        {"priority 5 is default", F{{"PRIORITY", "5"}}, u"messageType"_s, u"Default"_s},
        {"priority 6 is info", F{{"PRIORITY", "6"}}, u"messageType"_s, u"Info"_s},
        {"priority 7 is debug", F{{"PRIORITY", "7"}}, u"messageType"_s, u"Debug"_s},
        {"no priority is default", F{}, u"messageType"_s, u"Default"_s},
        {"a priority that is no digit is default", F{{"PRIORITY", "high"}}, u"messageType"_s, u"Default"_s},
        {"subsystem from the identifier", F{{"SYSLOG_IDENTIFIER", "sshd"}, {"_SYSTEMD_UNIT", "ssh.service"}},
         u"subsystem"_s, u"sshd"_s},
        {"category from the unit", F{{"SYSLOG_IDENTIFIER", "sshd"}, {"_SYSTEMD_UNIT", "ssh.service"}},
         u"category"_s, u"ssh.service"_s},
        {"subsystem from the unit", F{{"_SYSTEMD_UNIT", "cron.service"}}, u"subsystem"_s, u"cron.service"_s},
        {"subsystem from the user unit", F{{"_SYSTEMD_USER_UNIT", "pipewire.service"}}, u"subsystem"_s,
         u"pipewire.service"_s},
        {"subsystem from the command", F{{"_COMM", "kworker"}}, u"subsystem"_s, u"kworker"_s},
        {"category from the transport", F{{"_TRANSPORT", "kernel"}}, u"category"_s, u"kernel"_s},
        {"processID from _PID", F{{"_PID", "1234"}, {"SYSLOG_PID", "77"}}, u"processID"_s, 1234},
        {"processID from SYSLOG_PID", F{{"SYSLOG_PID", "77"}}, u"processID"_s, 77},
        {"a processID that is no number", F{{"_PID", "12x"}}, u"processID"_s, 0},
        {"threadID from TID", F{{"TID", "4321"}}, u"threadID"_s, 4321},
        {"processImagePath from _EXE", F{{"_EXE", "/usr/sbin/sshd"}, {"_COMM", "sshd"}},
         u"processImagePath"_s, u"/usr/sbin/sshd"_s},
        {"senderImagePath from _EXE", F{{"_EXE", "/usr/sbin/sshd"}}, u"senderImagePath"_s,
         u"/usr/sbin/sshd"_s},
        {"processImagePath from the command", F{{"_COMM", "kthreadd"}}, u"processImagePath"_s, u"kthreadd"_s},
        {"bootUUID from _BOOT_ID", F{}, u"bootUUID"_s, QJsonValue()}, // by predicate below
        {"timestamp in local time", F{}, u"timestamp"_s, QJsonValue()},
        {"machTimestamp in nanoseconds", F{}, u"machTimestamp"_s, QJsonValue()},
        {"eventType", F{{"MESSAGE", "x"}}, u"eventType"_s, u"logEvent"_s},
        {"message as text", F{{"MESSAGE", "Accepted publickey for ann"}}, u"eventMessage"_s,
         u"Accepted publickey for ann"_s},
        {"message with a line feed and a tab", F{{"MESSAGE", "two\nlines\tand a tab"}}, u"eventMessage"_s,
         u"two\nlines\tand a tab"_s},
        {"message of binary bytes", F{{"MESSAGE", QByteArray("bin\x01\xff\xfe", 6)}}, u"eventMessage"_s,
         u"bin\u0001\uFFFD\uFFFD"_s},
        {"message over 64 KiB", F{{"MESSAGE", kHugeMessage}}, u"eventMessage"_s,
         QString::fromLatin1(kHugeMessage)},
        {"a field given twice keeps the first",
         F{{"SYSLOG_IDENTIFIER", "first"}, {"SYSLOG_IDENTIFIER", "second"}}, u"subsystem"_s, u"first"_s},
    };
}

} // namespace

// initTestCase builds two journal files in the temporary folder, and the other tests read them in
// place or copy them into folders of their own. Nothing writes to the two originals afterwards, so
// the tests do not depend on each other's order.
class JournalTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void mapsEveryField_data();
    void mapsEveryField();
    void addressFields();
    void timeRanges_data();
    void timeRanges();
    void predicatesAndKinds_data();
    void predicatesAndKinds();
    void everyStyle();
    void sourceSwitch_data();
    void sourceSwitch();
    void damagedFiles_data();
    void damagedFiles();
    void collectThenShowRoundTrip();
    void streamFollowsTheJournal();

private:
    // Declared as a member so that the files outlive each single test; the folder goes when the
    // test object does.
    QTemporaryDir dir_;
    QString mapping_; // one entry per mapping case, at its index in seconds
    QString ranges_;  // entries at 0, 10, 20 and 30 s
};

void JournalTest::initTestCase()
{
    // No skip: the project's install script provides it, and a run without it tests nothing.
    QVERIFY2(!lumora::test::journalRemotePath().isEmpty(),
             "systemd-journal-remote is missing (Debian's "
             "systemd-journal-remote; scripts/install-deps installs it)");
    QVERIFY(dir_.isValid());
    // The export text of all cases goes through systemd-journal-remote in one call, so the result
    // is a single file with one entry a second. Only case 24 gets microseconds, to show that the
    // fraction of the timestamp is kept.
    QByteArray text;
    const auto cases = mappingCases();
    for (qsizetype i = 0; i < cases.size(); ++i)
        text += entry(static_cast<int>(i), cases[i].fields, i == 24 ? 123456 : 0);
    mapping_ = dir_.filePath(u"mapping.journal"_s);
    QVERIFY(lumora::test::makeJournalFile(mapping_, text));
    QByteArray ranged;
    // The message repeats the second, so a time range can be checked by its texts alone. Priority
    // 5 maps to the default type, which is listed without --info or --debug.
    for (int second : {0, 10, 20, 30})
        ranged += entry(second, {{"MESSAGE", "at " + QByteArray::number(second)}, {"PRIORITY", "5"}});
    ranges_ = dir_.filePath(u"ranges.journal"_s);
    QVERIFY(lumora::test::makeJournalFile(ranges_, ranged));
}

void JournalTest::mapsEveryField_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("expected");
    const auto cases = mappingCases();
    // The index is taken before the cases without an expected value are passed over, so it still
    // matches the entry's place in the file.
    for (qsizetype i = 0; i < cases.size(); ++i)
        if (!cases[i].expected.isNull())
            QTest::newRow(cases[i].name) << static_cast<int>(i) << cases[i].key << cases[i].expected;
}

void JournalTest::mapsEveryField()
{
    QFETCH(int, index);
    QFETCH(QString, key);
    QFETCH(QJsonValue, expected);
    // Both switches are needed for the index to hold: without them the entries of priority 6 and 7
    // would be left out and those behind them would move up.
    const Run run =
        log({u"show"_s, u"--file"_s, mapping_, u"--style"_s, u"json"_s, u"--info"_s, u"--debug"_s});
    QCOMPARE(run.status, 0);
    const QJsonArray entries = jsonOf(run);
    QCOMPARE(entries.size(), mappingCases().size());
    const QJsonObject object = entries.at(index).toObject();
    // The set of keys does not depend on the journal's fields: even an entry with no field of its
    // own, such as case 8, must give all 26.
    QCOMPARE(object.size(), 26);
    QCOMPARE(object.value(key), expected);
}

// All entries share one boot, so the predicate on the dashed ID must keep the whole file; a failed
// match would leave an empty listing. Entry 24 then gives the exact times: 16:13:20 plus 24 s is
// 16:13:44, and 29123456 microseconds become 29123456000 ns.
void JournalTest::addressFields()
{
    const Run run = log({u"show"_s, u"--file"_s, mapping_, u"--style"_s, u"json"_s, u"--info"_s, u"--debug"_s,
                         u"--predicate"_s, u"bootUUID == \"01234567-89AB-CDEF-0123-456789ABCDEF\""_s});
    QCOMPARE(run.status, 0);
    const QJsonArray entries = jsonOf(run);
    QCOMPARE(entries.size(), mappingCases().size());
    const QJsonObject stamped = entries.at(24).toObject();
    QCOMPARE(stamped.value(u"timestamp"_s).toString(), u"2023-11-14 16:13:44.123456-0600"_s);
    QCOMPARE(stamped.value(u"machTimestamp"_s).toInteger(), (5000000LL + 24000000LL + 123456) * 1000);
}

void JournalTest::timeRanges_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("messages");
    // The entry at second 0, so the entries at 10, 20 and 30 s lie at @1700000010, @1700000020 and
    // @1700000030. Both ends of a range include an entry that lies exactly on them.
    const QString at0 = u"@1700000000"_s;
    QTest::newRow("everything") << QStringList{}
                                << QStringList{u"at 0"_s, u"at 10"_s, u"at 20"_s, u"at 30"_s};
    QTest::newRow("start on an entry keeps it")
        << QStringList{u"--start"_s, u"@1700000010"_s} << QStringList{u"at 10"_s, u"at 20"_s, u"at 30"_s};
    QTest::newRow("start a microsecond later drops it")
        << QStringList{u"--start"_s, u"@1700000010.000001"_s} << QStringList{u"at 20"_s, u"at 30"_s};
    QTest::newRow("end on an entry keeps it") << QStringList{u"--start"_s, at0, u"--end"_s, u"@1700000020"_s}
                                              << QStringList{u"at 0"_s, u"at 10"_s, u"at 20"_s};
    QTest::newRow("end a microsecond earlier drops it")
        << QStringList{u"--end"_s, u"@1700000019.999999"_s} << QStringList{u"at 0"_s, u"at 10"_s};
    QTest::newRow("between two entries")
        << QStringList{u"--start"_s, u"@1700000011"_s, u"--end"_s, u"@1700000019"_s} << QStringList{};
    QTest::newRow("before the first") << QStringList{u"--end"_s, u"@1699999999"_s} << QStringList{};
    QTest::newRow("after the last") << QStringList{u"--start"_s, u"@1700000031"_s} << QStringList{};
    // The count starts from the newest entry at 30 s and not from the clock, which is years ahead:
    // 30 - 10 = 20, and the entry on that bound is kept.
    QTest::newRow("last counts back from the newest")
        << QStringList{u"--last"_s, u"10s"_s} << QStringList{u"at 20"_s, u"at 30"_s};
    // 16:13:30 and 16:13:40 in Chicago are seconds 10 and 20. The row holds only because the
    // environment sets that time zone for the command.
    QTest::newRow("local time") << QStringList{u"--start"_s, u"2023-11-14 16:13:30"_s, u"--end"_s,
                                               u"2023-11-14 16:13:40"_s}
                                << QStringList{u"at 10"_s, u"at 20"_s};
}

void JournalTest::timeRanges()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, messages);
    // The same file is read by itself and as part of a folder, and the answers must agree. The
    // folder is made by the first row that gets here and reused by the later ones, since
    // QFile::copy does not replace an existing file.
    for (const QString& source : {u"--file"_s, u"--archive"_s}) {
        const QString path = source == u"--file"_s ? ranges_ : dir_.filePath(u"folder"_s);
        if (source == u"--archive"_s && !QFile::exists(path)) {
            // A machine's folder, named by its machine ID as journald names it.
            const QString machine = path + u'/' + QString::fromLatin1(kBoot);
            QVERIFY(QDir().mkpath(machine));
            QVERIFY(QFile::copy(ranges_, machine + u"/system.journal"_s));
        }
        const Run run = log(QStringList{u"show"_s, source, path, u"--style"_s, u"json"_s} + args);
        QVERIFY2(run.status == 0, run.err.constData());
        // An empty range is an ordinary answer too: status 0, no entries and nothing on standard
        // error.
        QVERIFY2(run.err.isEmpty(), run.err.constData());
        QStringList got;
        for (const QJsonValue& value : jsonOf(run))
            got << value.toObject().value(u"eventMessage"_s).toString();
        QCOMPARE(got, messages);
    }
}

void JournalTest::predicatesAndKinds_data()
{
    QTest::addColumn<QStringList>("args");
    // Places in mappingCases, in the order of the listing.
    QTest::addColumn<QList<int>>("indices");
    // A predicate that asks for info and debug does not bring them back by itself; the switches
    // decide first.
    QTest::newRow("no switches: no info, no debug")
        << QStringList{u"--predicate"_s, u"messageType == info OR messageType == debug"_s} << QList<int>{};
    QTest::newRow("by subsystem") << QStringList{u"--predicate"_s, u"subsystem == \"sshd\""_s}
                                  << QList<int>{10, 11, 20};
    QTest::newRow("by category, case folded")
        << QStringList{u"--predicate"_s, u"category ==[c] \"SSH.SERVICE\""_s} << QList<int>{10, 11};
    QTest::newRow("by message type") << QStringList{u"--predicate"_s, u"messageType == error"_s}
                                     << QList<int>{3};
    QTest::newRow("faults by number")
        << QStringList{u"--predicate"_s, u"messageType == 17"_s} << QList<int>{0, 1, 2};
    QTest::newRow("info only with --info")
        << QStringList{u"--info"_s, u"--predicate"_s, u"messageType == info"_s} << QList<int>{6};
    QTest::newRow("debug only with --debug")
        << QStringList{u"--debug"_s, u"--predicate"_s, u"messageType == debug"_s} << QList<int>{7};
    QTest::newRow("by process") << QStringList{u"--predicate"_s, u"processID == 1234 OR processID == 77"_s}
                                << QList<int>{16, 17};
    // Entry 21 has just _EXE and is found by the file name of its path. Entries 10 and 11 have
    // neither _EXE nor _COMM, so here the identifier must serve as the process name.
    QTest::newRow("by process image")
        << QStringList{u"--predicate"_s, u"process == \"sshd\""_s} << QList<int>{10, 11, 20, 21};
    QTest::newRow("in a huge message")
        << QStringList{u"--predicate"_s, u"eventMessage ENDSWITH \"hhhend\""_s} << QList<int>{30};
    QTest::newRow("across a line feed")
        << QStringList{u"--predicate"_s, u"eventMessage MATCHES \"two\\nlines.*\""_s} << QList<int>{28};
}

void JournalTest::predicatesAndKinds()
{
    QFETCH(QStringList, args);
    QFETCH(QList<int>, indices);
    const Run run = log(QStringList{u"show"_s, u"--file"_s, mapping_, u"--style"_s, u"json"_s} + args);
    QVERIFY2(run.status == 0, run.err.constData());
    QList<int> got;
    for (const QJsonValue& value : jsonOf(run)) {
        // The timestamp reads "2023-11-14 16:13:30.000000-0600"; the eight characters from
        // position 11 are "16:13:30", ten seconds after 16:13:20, so the index is 10.
        const QString stamp = value.toObject().value(u"timestamp"_s).toString();
        // The entry's index is its second after the base time (16:13:20).
        const QTime time = QTime::fromString(stamp.mid(11, 8), u"HH:mm:ss"_s);
        got << QTime(16, 13, 20).secsTo(time);
    }
    QCOMPARE(got, indices);
}

void JournalTest::everyStyle()
{
    // The predicate keeps entries 10, 11 and 20. None of them has a priority, so the summary of
    // the default style must count three defaults and nothing else.
    const QStringList head{u"show"_s, u"--file"_s, mapping_, u"--predicate"_s, u"subsystem == \"sshd\""_s};
    const Run ndjson = log(head + QStringList{u"--style"_s, u"ndjson"_s});
    QCOMPARE(ndjson.status, 0);
    QCOMPARE(ndjson.out.count('\n'), 3);
    const Run plain = log(head);
    QCOMPARE(plain.status, 0);
    QVERIFY2(plain.out.startsWith("Filtering the log data using \"subsystem == \"sshd\"\"\n"),
             plain.out.constData());
    QVERIFY2(plain.out.contains("2023-11-14 16:13:30.000000-0600"), plain.out.constData());
    QVERIFY2(plain.out.contains("sshd: [sshd:ssh.service]"), plain.out.constData());
    QVERIFY2(plain.out.contains("Log - Default: 3, Info: 0, Debug: 0, Error: 0, Fault: 0"),
             plain.out.constData());
    // The compact style cuts the time to milliseconds, drops the zone and shortens the type to two
    // letters.
    const Run compact = log(head + QStringList{u"--style"_s, u"compact"_s});
    QCOMPARE(compact.status, 0);
    QVERIFY2(compact.out.contains("2023-11-14 16:13:30.000 Df sshd"), compact.out.constData());
}

void JournalTest::sourceSwitch_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("journalHolds"); // LUMORA_LOG_JOURNAL names a folder with entries
    QTest::addColumn<bool>("storeNamed");   // LUMORA_LOG_STORE_ROOT names an empty store
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("outputHolds");
    QTest::newRow("journal chosen") << QStringList{u"--source"_s, u"journal"_s} << true << true << 0
                                    << QByteArray("\"at 30\"");
    QTest::newRow("journal by default when it holds entries")
        << QStringList{} << true << true << 0 << QByteArray("\"at 30\"");
    QTest::newRow("store chosen") << QStringList{u"--source"_s, u"store"_s} << true << true << 0
                                  << QByteArray("[]");
    // With no --source the journal is taken when it holds entries, and the store otherwise. The
    // store here is empty, so "[]" tells the two apart from a journal that ends in "at 30".
    QTest::newRow("store by default when the journal is empty")
        << QStringList{} << false << true << 0 << QByteArray("[]");
    QTest::newRow("an empty journal chosen")
        << QStringList{u"--source"_s, u"journal"_s} << false << true << 0 << QByteArray("[]");
    QTest::newRow("an unknown source")
        << QStringList{u"--source"_s, u"syslog"_s} << true << true << 64 << QByteArray();
    QTest::newRow("with a file") << QStringList{u"--source"_s, u"journal"_s, u"--file"_s,
                                                u"/nowhere.journal"_s}
                                 << true << true << 64 << QByteArray();
}

void JournalTest::sourceSwitch()
{
    QFETCH(QStringList, args);
    QFETCH(bool, journalHolds);
    QFETCH(bool, storeNamed);
    QFETCH(int, status);
    QFETCH(QByteArray, outputHolds);
    // Two folders, so that a row that needs an empty journal does not find the file an earlier row
    // copied.
    const QString journal = dir_.filePath(journalHolds ? u"live"_s : u"empty-live"_s);
    QVERIFY(QDir().mkpath(journal));
    if (journalHolds && !QFile::exists(journal + u"/system.journal"_s))
        QVERIFY(QFile::copy(ranges_, journal + u"/system.journal"_s));
    const QString store = dir_.filePath(u"store"_s);
    QVERIFY(QDir().mkpath(store + u"/diagnostics"_s));
    QStringList env{u"LUMORA_LOG_JOURNAL="_s + journal};
    if (storeNamed)
        env << u"LUMORA_LOG_STORE_ROOT="_s + store;
    // The start lies one second before the first entry, which puts all four in range although they
    // are years old.
    const Run run =
        log(QStringList{u"show"_s, u"--style"_s, u"json"_s, u"--start"_s, u"@1699999999"_s} + args, env);
    QVERIFY2(run.status == status, run.err.constData());
    QVERIFY2(run.out.contains(outputHolds), run.out.constData());
}

void JournalTest::damagedFiles_data()
{
    QTest::addColumn<QString>("damage");
    // -1 stands for a count that is not fixed in advance: more than none and fewer than 400.
    QTest::addColumn<int>("entriesLeft"); // of 400
    QTest::addColumn<QByteArray>("warning");
    QTest::newRow("bytes overwritten in an entry")
        << u"overwrite"_s << 399 << QByteArray("skipped 1 entry that the file holds");
    QTest::newRow("cut short") << u"cut"_s << -1 << QByteArray("the file is cut short");
}

void JournalTest::damagedFiles()
{
    QFETCH(QString, damage);
    QFETCH(int, entriesLeft);
    QFETCH(QByteArray, warning);
    QByteArray text;
    for (int i = 0; i < 400; ++i)
        text += entry(i, {{"MESSAGE", "entry number " + QByteArray::number(i) + " of four hundred"},
                          {"PRIORITY", "5"}});
    const QString path = dir_.filePath(damage + u".journal"_s);
    QVERIFY(lumora::test::makeJournalFile(path, text));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QByteArray bytes = file.readAll();
    // The damage is aimed by searching the file for the text of message 200. The search works only
    // while the journal stores the text as it is, and the check below stops the test if it does
    // not.
    const qsizetype middle = bytes.indexOf("entry number 200 of four hundred");
    QVERIFY(middle > 0);
    if (damage == u"overwrite"_s) {
        // The 200 bytes begin 32 before the text, which is itself 32 bytes long. They therefore
        // hit what stands before the message, the message, and the 136 bytes behind it.
        QVERIFY(file.seek(middle - 32));
        file.write(QByteArray(200, '\xff'));
    } else {
        // The file now ends where message 200 would begin, so entries written later are gone.
        QVERIFY(file.resize(middle));
    }
    // Closing writes out what is buffered; the command must not read the file before that.
    file.close();
    const Run run = log({u"show"_s, u"--file"_s, path, u"--style"_s, u"json"_s});
    QVERIFY2(run.status == 0, run.err.constData());
    QVERIFY2(run.err.contains(warning), run.err.constData());
    const QJsonArray entries = jsonOf(run);
    if (entriesLeft >= 0)
        QCOMPARE(entries.size(), entriesLeft);
    else
        QVERIFY2(entries.size() > 0 && entries.size() < 400, QByteArray::number(entries.size()).constData());
    // What is read is never garbage: each message is one that was written, or, where its
    // data was hit and sd-journal passes over the field without a word, none.
    int withoutMessage = 0;
    for (const QJsonValue& value : entries) {
        const QString message = value.toObject().value(u"eventMessage"_s).toString();
        // Adds 1 for an empty message and 0 otherwise. At most one entry may have lost its text,
        // since the damage was aimed at a single message.
        withoutMessage += message.isEmpty();
        QVERIFY2(message.isEmpty() || message.endsWith(u" of four hundred"_s), qPrintable(message));
    }
    QVERIFY(withoutMessage <= 1);
}

void JournalTest::collectThenShowRoundTrip()
{
    const QString journal = dir_.filePath(u"collected-live"_s);
    QVERIFY(QDir().mkpath(journal));
    QVERIFY(QFile::copy(mapping_, journal + u"/system.journal"_s));
    const QStringList env{u"LUMORA_LOG_JOURNAL="_s + journal};
    const QString bundle = dir_.filePath(u"collected.logarchive"_s);
    // Not the first entry: the bundle holds the period's entries only.
    const Run collect = log(
        {u"collect"_s, u"--source"_s, u"journal"_s, u"--output"_s, bundle, u"--start"_s, u"@1700000001"_s},
        env);
    QVERIFY2(collect.status == 0, collect.err.constData());
    QVERIFY(QFile::exists(bundle + u"/Info.plist"_s));
    QVERIFY(QFile::exists(bundle + u"/journal.export"_s));
    const QStringList all{u"--style"_s, u"json"_s, u"--info"_s, u"--debug"_s};
    // Starts at the same second as the collection, so both listings cover the same period and can
    // be compared byte for byte.
    const Run live =
        log(QStringList{u"show"_s, u"--source"_s, u"journal"_s, u"--start"_s, u"@1700000001"_s} + all, env);
    const Run back = log(QStringList{u"show"_s, u"--archive"_s, bundle} + all);
    QCOMPARE(back.status, 0);
    // The entry at second 0 lies before the start, which leaves 31 of the 32.
    QCOMPARE(jsonOf(back).size(), mappingCases().size() - 1);
    // Entry for entry, the huge and the binary message included.
    QCOMPARE(back.out, live.out);
    // --last counts back from the bundle's newest entry.
    const Run last = log(QStringList{u"show"_s, u"--archive"_s, bundle, u"--last"_s, u"1s"_s} + all);
    // The newest entry is at second 31, so one second back reaches the entry at 30, and both are
    // kept.
    QCOMPARE(jsonOf(last).size(), 2);
    // An existing destination is never touched.
    const Run again =
        log({u"collect"_s, u"--source"_s, u"journal"_s, u"--output"_s, bundle, u"--last"_s, u"1d"_s}, env);
    QCOMPARE(again.status, 73);
}

void JournalTest::streamFollowsTheJournal()
{
    const QString journal = dir_.filePath(u"followed"_s);
    QVERIFY(QDir().mkpath(journal));
    QVERIFY(QFile::copy(ranges_, journal + u"/system.journal"_s));
    QProcess stream;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LUMORA_LOG_JOURNAL"_s, journal);
    environment.remove(u"LUMORA_LOG_STORE_ROOT"_s);
    stream.setProcessEnvironment(environment);
    stream.start(qEnvironmentVariable("LUMORA_BIN_DIR") + u"/log"_s,
                 {u"stream"_s, u"--source"_s, u"journal"_s, u"--style"_s, u"ndjson"_s});
    QVERIFY(stream.waitForStarted(-1));
    // Two seconds ahead of the clock, so that it follows the stream's start whenever the
    // stream opens the journal; what the journal held before is never shown.
    const qint64 ahead = QDateTime::currentMSecsSinceEpoch() * 1000 + 2000000;
    // In microseconds: the clock's milliseconds times 1000, plus 2000000.
    QByteArray text = field("__REALTIME_TIMESTAMP", QByteArray::number(ahead));
    text += field("__MONOTONIC_TIMESTAMP", "99000000") + field("_BOOT_ID", kBoot);
    text += field("MESSAGE", "arrived while followed") + field("PRIORITY", "5") + '\n';
    const QString source = dir_.filePath(u"arrival.export"_s);
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    QProcess remote;
    // Writes into the very file that the stream is following, so the entry arrives as an addition
    // to a journal already open or about to be opened.
    remote.start(lumora::test::journalRemotePath(),
                 {u"--output="_s + journal + u"/system.journal"_s, source});
    QVERIFY(remote.waitForFinished(-1) && remote.exitCode() == 0);
    QByteArray out;
    QDeadlineTimer deadline(60000);
    // Ends with the first whole line, after a minute, or when the stream stops by itself. The
    // waits are one second long so that the other two conditions are looked at in between.
    while (!out.contains('\n') && !deadline.hasExpired() && stream.state() == QProcess::Running) {
        stream.waitForReadyRead(1000);
        out += stream.readAllStandardOutput();
    }
    stream.terminate();
    QVERIFY(stream.waitForFinished(-1));
    // Lines written between the last read and the exit are still in the pipe. Without this read, a
    // surplus entry could escape the count below.
    out += stream.readAllStandardOutput();
    QCOMPARE(stream.exitCode(), 0);
    // Exactly one line: had the stream shown what the journal held before, the four copied entries
    // would be here as well.
    QCOMPARE(out.count('\n'), 1);
    const QJsonObject object = QJsonDocument::fromJson(out).object();
    QCOMPARE(object.value(u"eventMessage"_s).toString(), u"arrived while followed"_s);
}

QTEST_GUILESS_MAIN(JournalTest)
#include "test_journal.moc"
