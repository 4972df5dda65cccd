// The stand-in as it is built where libsystemd is missing (macOS): the journal and journal
// files are refused with the reason, the default source is the store, and a logarchive
// collected from the journal elsewhere is still read.
#include <support/program_run.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Run = lumora::test::ProgramRun;

// `env` holds NAME=value pairs; the variables that point the stand-in elsewhere are unset
// unless it names them.
Run run(const QString& program, const QStringList& args, const QStringList& env = {})
{
    QProcessEnvironment environment = lumora::test::standInEnvironment();
    lumora::test::insertPairs(environment, env);
    return lumora::test::runProgram(program, args, environment);
}

QString standIn()
{
    // An unset variable gives an empty path here, which the executable check in initTestCase turns
    // into a failure before any test runs.
    return qEnvironmentVariable("LUMORA_LOG_WITHOUT_JOURNAL");
}

QString binary(const QString& name)
{
    return qEnvironmentVariable("LUMORA_BIN_DIR") + u'/' + name;
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as failure, not just a failed open. The file closes when the function
    // returns, so its bytes are on hand for a program started afterwards. The parent folder must
    // already exist, as opening a file does not create it.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class WithoutJournalTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void journalIsRefused_data();
    void journalIsRefused();
    void defaultSourceIsTheStore();
    void collectedJournalIsRead();

private:
    // The folder is deleted along with this object, so everything the tests write has to stay
    // beneath it.
    QTemporaryDir dir_;
    QString store_;
    QString journalFolder_;
};

void WithoutJournalTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    QVERIFY2(QFileInfo(standIn()).isExecutable(), qPrintable(standIn()));
    // Files that start as journal files do: nothing past the signature is ever read.
    journalFolder_ = dir_.filePath(u"journal"_s);
    QVERIFY(QDir().mkpath(journalFolder_));
    // Each file is 208 bytes long: the 8 signature bytes and 200 zeros.
    QVERIFY(write(journalFolder_ + u"/system.journal"_s, "LPKSHHRH" + QByteArray(200, '\0')));
    QVERIFY(write(dir_.filePath(u"one.journal"_s), "LPKSHHRH" + QByteArray(200, '\0')));
    store_ = dir_.filePath(u"store"_s);
    // A one-hour span ending at 12:00 starts at 11:00, so the --start of 10:00 in
    // defaultSourceIsTheStore leaves no entry out.
    QCOMPARE(run(binary(u"lumora-loggen"_s),
                 {u"store"_s, u"--root"_s, store_, u"--entries"_s, u"60"_s, u"--span"_s, u"1h"_s, u"--end"_s,
                  u"2024-05-01 12:00:00+0000"_s, u"--seed"_s, u"3"_s})
                 .status,
             0);
}

void WithoutJournalTest::journalIsRefused_data()
{
    // Values in each row must follow the order of these columns. journalFolder_ is already set,
    // since initTestCase runs before the rows are built.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("journalNamed"); // LUMORA_LOG_JOURNAL names the journal folder
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("what");
    const QString one = dir_.filePath(u"one.journal"_s);
    QTest::newRow("the journal as the source")
        << QStringList{u"show"_s, u"--source"_s, u"journal"_s} << false << 66 << u"the systemd journal"_s;
    // The arguments equal those of the row above; only the variable differs, and the message must
    // then name the folder instead of the systemd journal.
    QTest::newRow("the journal a variable names")
        << QStringList{u"show"_s, u"--source"_s, u"journal"_s} << true << 66
        << u"the journal files in "_s + journalFolder_;
    // A single journal file is expected to end with 65, while the journal itself or a folder of
    // journal files ends with 66.
    QTest::newRow("--file of a journal file")
        << QStringList{u"show"_s, u"--file"_s, one} << false << 65 << u"the journal file "_s + one;
    QTest::newRow("a journal file as the last argument")
        << QStringList{u"show"_s, one} << false << 65 << u"the journal file "_s + one;
    QTest::newRow("--archive of a journal folder")
        << QStringList{u"show"_s, u"--archive"_s, journalFolder_} << false << 66
        << u"the journal files in "_s + journalFolder_;
    QTest::newRow("stream from the journal")
        << QStringList{u"stream"_s, u"--source"_s, u"journal"_s} << false << 66 << u"the systemd journal"_s;
    QTest::newRow("collect from the journal") << QStringList{
        u"collect"_s, u"--source"_s, u"journal"_s, u"--output"_s, dir_.filePath(u"never.logarchive"_s),
        u"--last"_s,  u"1m"_s} << false << 66 << u"the systemd journal"_s;
}

void WithoutJournalTest::journalIsRefused()
{
    QFETCH(QStringList, args);
    QFETCH(bool, journalNamed);
    QFETCH(int, status);
    QFETCH(QString, what);
    const Run refused =
        run(standIn(), args,
            journalNamed ? QStringList{u"LUMORA_LOG_JOURNAL="_s + journalFolder_} : QStringList{});
    QCOMPARE(refused.status, status);
    // The reason must go to standard error alone, so a reader of standard output never takes it
    // for log entries.
    QCOMPARE(refused.out, QByteArray());
    const QString message = QString::fromUtf8(refused.err);
    QVERIFY2(
        message.contains(u"cannot read "_s + what + u": this log command was built without libsystemd"_s),
        qPrintable(message));
    // Only the collect row passes this path: a refused collect must not leave a bundle behind.
    QVERIFY(!QFileInfo::exists(dir_.filePath(u"never.logarchive"_s)));
}

// Without --source the store is read, even with a journal folder named beside it.
void WithoutJournalTest::defaultSourceIsTheStore()
{
    const QStringList show{u"show"_s,   u"--start"_s, u"2024-05-01 10:00:00+0000"_s, u"--style"_s, u"json"_s,
                           u"--info"_s, u"--debug"_s};
    const QStringList env{u"LUMORA_LOG_STORE_ROOT="_s + store_, u"LUMORA_LOG_JOURNAL="_s + journalFolder_};
    const Run chosen = run(standIn(), show, env);
    QCOMPARE(chosen.status, 0);
    // mid(1) drops the leading "show", so the arguments become show --source store --start and so
    // on, with the rest unchanged.
    const Run store = run(standIn(), QStringList{u"show"_s, u"--source"_s, u"store"_s} + show.mid(1), env);
    QCOMPARE(store.status, 0);
    // Two empty results would also compare equal, so this check comes first. Output that is not
    // valid JSON parses to an empty array and fails here too.
    QVERIFY(!QJsonDocument::fromJson(chosen.out).array().isEmpty());
    QCOMPARE(chosen.out, store.out);
}

// The export form needs no libsystemd: a bundle collected from the journal on Linux reads.
void WithoutJournalTest::collectedJournalIsRead()
{
    const QString bundle = dir_.filePath(u"collected.logarchive"_s);
    // The bundle is a folder, and it must exist before Info.plist and journal.export can be
    // written into it.
    QVERIFY(QDir().mkpath(bundle));
    QVERIFY(write(bundle + u"/Info.plist"_s, "<plist version=\"1.0\"><dict/></plist>\n"));
    QCOMPARE(run(binary(u"lumora-loggen"_s),
                 {u"journal"_s, u"--output"_s, bundle + u"/journal.export"_s, u"--entries"_s, u"25"_s,
                  u"--span"_s, u"1h"_s, u"--end"_s, u"2024-05-01 12:00:00+0000"_s, u"--seed"_s, u"4"_s})
                 .status,
             0);
    const Run shown = run(
        standIn(), {u"show"_s, u"--archive"_s, bundle, u"--style"_s, u"json"_s, u"--info"_s, u"--debug"_s});
    QCOMPARE(shown.status, 0);
    // The count matches the 25 entries generated above, so a lost or split entry fails the test.
    QCOMPARE(QJsonDocument::fromJson(shown.out).array().size(), 25);
}

QTEST_GUILESS_MAIN(WithoutJournalTest)
#include "test_without_journal.moc"
