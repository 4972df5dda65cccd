// The start-up checks and the log-check report on the journal the stand-in reads: the
// folder LUMORA_LOG_JOURNAL names, made with systemd-journal-remote, read through the
// stand-in itself.
#include <diagnostics/log_check_report.h>
#include <diagnostics/startup_checks.h>
#include <golden/golden.h>
#include <journal_files/journal_files.h>
#include <platform/journal.h>
#include <platform/log_command.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumora::diagnostics {

namespace {

const QString kMachine = u"0123456789abcdef0123456789abcdef"_s;
constexpr double kBaseReference = 1700000000.0 - 978307200.0;

// An old entry, and one an hour ahead of the clock, which every `--last 2` lists.
QByteArray oldAndComingEntries()
{
    const qint64 ahead = QDateTime::currentMSecsSinceEpoch() * 1000 + 3600000000LL;
    return test::exportEntry(test::kJournalBase, "long ago") + test::exportEntry(ahead, "to come");
}

// Points the stand-in and Lumora's checks at `folder`, for the object's life.
class PointedJournal {
public:
    explicit PointedJournal(const QString& folder)
    {
        qputenv("LUMORA_LOG_JOURNAL", folder.toLocal8Bit());
        qunsetenv("LUMORA_LOG_STORE_ROOT");
        platform::setLogCommandPathForTesting(qEnvironmentVariable("LUMORA_BIN_DIR") + u"/log"_s, true);
    }
    ~PointedJournal()
    {
        qunsetenv("LUMORA_LOG_JOURNAL");
        platform::setLogCommandPathForTesting({});
    }
    PointedJournal(const PointedJournal&) = delete;
    PointedJournal& operator=(const PointedJournal&) = delete;
};

const StartupCheck* checkNamed(const QList<StartupCheck>& checks, const QString& name)
{
    for (const StartupCheck& check : checks)
        if (check.name == name)
            return &check;
    return nullptr;
}

} // namespace

class TestJournalChecks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void factsOfThePointedJournal_data();
    void factsOfThePointedJournal();
    void reportTellsOfTheFolder();
    void startupChecksAskTheFolder_data();
    void startupChecksAskTheFolder();
    void unreadableFilesAreTold();

private:
    QTemporaryDir dir_;
    QString full_;  // a machine's folder with two entries
    QString empty_; // no journal file
};

void TestJournalChecks::initTestCase()
{
    QVERIFY2(!test::journalRemotePath().isEmpty(),
             "systemd-journal-remote is missing (Debian's systemd-journal-remote; scripts/install-deps)");
    QVERIFY(dir_.isValid());
    full_ = dir_.filePath(u"full"_s);
    empty_ = dir_.filePath(u"empty"_s);
    QVERIFY(QDir().mkpath(full_ + u'/' + kMachine));
    QVERIFY(QDir().mkpath(empty_));
    QVERIFY(test::makeJournalFile(full_ + u'/' + kMachine + u"/system.journal"_s, oldAndComingEntries()));
}

void TestJournalChecks::factsOfThePointedJournal_data()
{
    QTest::addColumn<QString>("folder"); // relative to the test's folder
    QTest::addColumn<bool>("holds");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("oldestIsTheFirstEntry");
    QTest::newRow("a folder with entries") << u"full"_s << true << true << true;
    QTest::newRow("a folder without journal files") << u"empty"_s << false << true << false;
    QTest::newRow("no such folder") << u"missing"_s << false << false << false;
}

void TestJournalChecks::factsOfThePointedJournal()
{
    QFETCH(QString, folder);
    QFETCH(bool, holds);
    QFETCH(bool, opened);
    QFETCH(bool, oldestIsTheFirstEntry);
    const QString path = dir_.filePath(folder);
    PointedJournal pointed(path);
    QCOMPARE(platform::journalFolder(), path);
    QCOMPARE(platform::journalHoldsReadableEntries(), holds);
    const platform::JournalFacts facts = platform::journalFacts();
    QCOMPARE(facts.folder, path);
    QCOMPARE(facts.opened, opened);
    QCOMPARE(facts.error.isEmpty(), opened);
    QCOMPARE(facts.oldestMicros == std::optional<qint64>(test::kJournalBase), oldestIsTheFirstEntry);
    if (opened && holds)
        QVERIFY(facts.bytes > 0);
}

// The report names the folder, tells its span from its entries and lists what the stand-in
// reads there; the size depends on the file system and is scrubbed.
void TestJournalChecks::reportTellsOfTheFolder()
{
    PointedJournal pointed(full_);
    LogCheckInputs inputs;
    inputs.nowReferenceSeconds = kBaseReference + 10.5 * 86400.0;
    inputs.localeName = u"en_US"_s;
    inputs.standInSource = u"journal"_s;
    QString report = logCheckReport(inputs);
    report.replace(full_, u"<folder>"_s);
    static const QRegularExpression size(u"hold [0-9.,]+ MB"_s);
    report.replace(size, u"hold <size> MB"_s);
    LUMORA_COMPARE_GOLDEN_FILE(report, QStringLiteral(LUMORA_DIAGNOSTICS_TEST_DATA)
                                           + u"/journal_folder_report.txt"_s);
}

void TestJournalChecks::startupChecksAskTheFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("entriesFound");
    QTest::newRow("a folder with entries") << u"full"_s << true;
    QTest::newRow("a folder without journal files") << u"empty"_s << false;
}

void TestJournalChecks::startupChecksAskTheFolder()
{
    QFETCH(QString, folder);
    QFETCH(bool, entriesFound);
    const QString path = dir_.filePath(folder);
    PointedJournal pointed(path);
    const QList<StartupCheck> checks = startupChecks(u"journal"_s);
    const StartupCheck* access = checkNamed(checks, u"checkJournalAccess"_s);
    const StartupCheck* entries = checkNamed(checks, u"checkJournalEntries"_s);
    const StartupCheck* listing = checkNamed(checks, u"checkLogEntries"_s);
    QVERIFY(access && entries && listing);
    // Every file there is this user's own: the journal is read whole.
    QVERIFY(access->check());
    QCOMPARE(entries->check(), entriesFound);
    // The stand-in lists an empty journal as an empty listing, which works.
    QVERIFY(listing->check());
    for (const StartupCheck* check : {access, entries, listing})
        QVERIFY2(check->failureMessage.contains(path), qPrintable(check->failureMessage));
}

// A journal file closed to the user costs the access notice, and the report counts it.
void TestJournalChecks::unreadableFilesAreTold()
{
    if (::geteuid() == 0)
        QSKIP("root reads every file");
    const QString folder = dir_.filePath(u"closed"_s);
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::copy(full_ + u'/' + kMachine + u"/system.journal"_s, folder + u"/system.journal"_s));
    QVERIFY(QFile::copy(full_ + u'/' + kMachine + u"/system.journal"_s, folder + u"/user-1000.journal"_s));
    QVERIFY(QFile::setPermissions(folder + u"/user-1000.journal"_s, QFileDevice::WriteOwner));
    PointedJournal pointed(folder);
    QCOMPARE(platform::unreadableJournalFiles(folder), QStringList{folder + u"/user-1000.journal"_s});
    QVERIFY(!platform::currentUserReadsWholeJournal());
    const StartupCheck* access = checkNamed(startupChecks(u"journal"_s), u"checkJournalAccess"_s);
    QVERIFY(access && access->notice);
    QVERIFY(!access->check());
    QVERIFY2(access->failureMessage.contains(u": 1 of them are closed to you."_s),
             qPrintable(access->failureMessage));
    LogCheckInputs inputs;
    inputs.standInSource = u"journal"_s;
    QVERIFY(
        journalCheckReport(inputs).contains(u"\tThis user cannot read 1 of the journal files there.\n"_s));
}

} // namespace lumora::diagnostics

QTEST_GUILESS_MAIN(lumora::diagnostics::TestJournalChecks)
#include "test_journal_checks.moc"
