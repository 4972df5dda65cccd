/*
 * Checks what the platform layer reports about the OS version, the clock, the bundle and the
 * current user. The deciding functions are pure and run over tables of rows, while the functions
 * that ask the live system are compared with an answer obtained another way, from the C library or
 * the top CMakeLists.txt. The two helpers fetch those second answers and return an empty value
 * when the source can't be read. Expected values differ between Linux and other platforms, so
 * several rows and checks are compiled conditionally.
 */
#include "platform/journal.h"
#include "platform/process_runner.h"
#include "platform/system_info.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <vector>

using namespace lumora::platform;
using namespace Qt::StringLiterals;

// The tables below have columns of this type, and QtTest passes column values through the metatype
// system.
Q_DECLARE_METATYPE(QList<qint64>)

namespace {

// The project version from the top CMakeLists.txt, as the build passes it on.
QString projectVersion()
{
    // With the variable unset the path becomes /CMakeLists.txt, which normally fails to open and
    // so gives an empty version.
    QFile file(qEnvironmentVariable("LUMORA_SOURCE_DIR") + u"/CMakeLists.txt"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // VERSION must directly follow the project name, but line breaks may stand between them.
    // "project(Lumora VERSION 1.2.3" yields "1.2.3", and no match yields an empty string.
    const QRegularExpression version(uR"(project\(Lumora\s+VERSION\s+([0-9.]+))"_s);
    return version.match(QString::fromUtf8(file.readAll())).captured(1);
}

// The user's groups from the group database, without the id command.
QList<qint64> groupsFromDatabase()
{
    const passwd* user = getpwuid(getuid());
    if (!user)
        return {};
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // A negative result means that 64 entries were too few. glibc then puts the needed number in
    // count, so the second call gets a buffer that fits.
    if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count);
    }
    QList<qint64> ids;
    // After success count is the number of ids stored, usually less than the vector's size, so the
    // vector's unused tail must not be read.
    for (int i = 0; i < count; ++i)
        ids.append(groups[static_cast<std::size_t>(i)]);
    return ids;
}

} // namespace

// QtTest runs the slots in order and calls each _data slot first to fill the rows of the test with
// the same name.
class TestSystemInfo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void indexesOsVersions_data();
    void indexesOsVersions();
    void reportsTheStandInPlatformAndTakesOverrides();
    void ticksFollowTheMonotonicClock();
    void bundleInfoHoldsTheProjectVersion();
    void parsesIdOutput_data();
    void parsesIdOutput();
    void decidesAdministrators_data();
    void decidesAdministrators();
    void decidesWholeJournalReaders_data();
    void decidesWholeJournalReaders();
    void readsTheCurrentUser();
};

void TestSystemInfo::indexesOsVersions_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("index");
    // Under major 10 the index is the minor number, 11 gives 16 whatever the minor, and the other
    // majors listed give 17, even the older 9.
    QTest::newRow("10.12") << 10 << 12 << 12;
    QTest::newRow("10.13") << 10 << 13 << 13;
    QTest::newRow("10.15") << 10 << 15 << 15;
    QTest::newRow("11.0") << 11 << 0 << 16;
    QTest::newRow("11.6") << 11 << 6 << 16;
    QTest::newRow("12.3") << 12 << 3 << 17;
    QTest::newRow("14.0") << 14 << 0 << 17;
    QTest::newRow("26.1") << 26 << 1 << 17;
    QTest::newRow("an older major") << 9 << 2 << 17;
}

void TestSystemInfo::indexesOsVersions()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, index);
    // The patch number 4 is arbitrary, since no expected index depends on it.
    QCOMPARE(osVersionIndex({major, minor, 4}), index);
}

void TestSystemInfo::reportsTheStandInPlatformAndTakesOverrides()
{
#ifdef __linux__
    const OsVersionTriple version = operatingSystemVersion();
    QCOMPARE(version.major, 14);
    QCOMPARE(version.minor, 0);
    QCOMPARE(version.patch, 0);
    QCOMPARE(osVersion(), 17);
#endif
    // The real index is read before the override so that the end of the test can prove that 0
    // removes it. Leaving 12 set would leak into later tests in this process.
    const int real = osVersion();
    setOsVersionForTesting(12);
    QCOMPARE(osVersion(), 12);
    setOsVersionForTesting(0);
    QCOMPARE(osVersion(), real);
}

void TestSystemInfo::ticksFollowTheMonotonicClock()
{
#ifndef __linux__
    QSKIP("mach_absolute_time counts in its own units");
#endif
    timespec before{};
    timespec after{};
    // The tick is read between two readings of the same clock, so it must lie within them.
    // Equality is allowed because the clock may not advance between calls.
    clock_gettime(CLOCK_MONOTONIC, &before);
    const std::uint64_t ticks = monotonicTicks();
    clock_gettime(CLOCK_MONOTONIC, &after);
    const auto nanoseconds = [](const timespec& t) {
        // Seconds are widened before the multiplication to keep the product in 64 bits: 2 s and 5
        // ns give 2000000005.
        return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
    };
    QVERIFY(nanoseconds(before) <= ticks);
    QVERIFY(ticks <= nanoseconds(after));
}

void TestSystemInfo::bundleInfoHoldsTheProjectVersion()
{
#ifndef __linux__
    QSKIP("macOS reads the bundle's own Info.plist");
#endif
    const QString version = projectVersion();
    // Without this check an unreadable CMakeLists.txt and a missing bundle key would compare as
    // two equal empty strings.
    QVERIFY(!version.isEmpty());
    const QVariantMap info = bundleInfo();
    QCOMPARE(info.value(u"CFBundleShortVersionString"_s).toString(), version);
    QCOMPARE(info.value(u"CFBundleName"_s).toString(), u"Lumora"_s);
}

void TestSystemInfo::parsesIdOutput_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QList<qint64>>("ids");
    QTest::newRow("typical") << QByteArray("20 12 61 79 80 81 98 701\n")
                             << QList<qint64>{20, 12, 61, 79, 80, 81, 98, 701};
    QTest::newRow("80 last") << QByteArray("20 12 80\n") << QList<qint64>{20, 12, 80};
    QTest::newRow("no final line feed") << QByteArray("0 27") << QList<qint64>{0, 27};
    QTest::newRow("empty") << QByteArray() << QList<qint64>{};
    QTest::newRow("only a line feed") << QByteArray("\n") << QList<qint64>{};
    // A bad token is dropped by itself and the ids around it stay, in their order.
    QTest::newRow("words are skipped") << QByteArray("12 staff 80\n") << QList<qint64>{12, 80};
    QTest::newRow("double space") << QByteArray("12  80\n") << QList<qint64>{12, 80};
    QTest::newRow("signs are no numbers") << QByteArray("+80 -1 7\n") << QList<qint64>{7};
    QTest::newRow("leading zero is not the same group") << QByteArray("080 0 7\n") << QList<qint64>{0, 7};
    // Only the line feed is taken off, so the last token is "80\r" and doesn't count as 80.
    QTest::newRow("carriage return sticks") << QByteArray("5 80\r\n") << QList<qint64>{5};
    // The value exceeds the 64-bit range, and it is skipped rather than clamped or wrapped into
    // some other group.
    QTest::newRow("too long a number") << QByteArray("99999999999999999999999 3\n") << QList<qint64>{3};
}

void TestSystemInfo::parsesIdOutput()
{
    QFETCH(QByteArray, output);
    QFETCH(QList<qint64>, ids);
    QCOMPARE(parseGroupIds(output), ids);
}

void TestSystemInfo::decidesAdministrators_data()
{
    QTest::addColumn<QList<qint64>>("ids");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("administrator");
    // Ids and names are judged independently: 80 is enough with no names at all.
    QTest::newRow("group 80") << QList<qint64>{20, 80} << QStringList{} << true;
    QTest::newRow("800 and 180 are not 80") << QList<qint64>{800, 180} << QStringList{u"staff"_s} << false;
    QTest::newRow("nothing") << QList<qint64>{} << QStringList{} << false;
#ifdef __linux__
    QTest::newRow("root") << QList<qint64>{0} << QStringList{} << true;
    QTest::newRow("sudo") << QList<qint64>{1000, 27} << QStringList{u"users"_s, u"sudo"_s} << true;
    QTest::newRow("wheel") << QList<qint64>{10} << QStringList{u"wheel"_s} << true;
    QTest::newRow("admin") << QList<qint64>{110} << QStringList{u"admin"_s} << true;
    QTest::newRow("adm") << QList<qint64>{4} << QStringList{u"adm"_s} << true;
    // These names catch a prefix match, a match that ignores case and a match on part of a name.
    QTest::newRow("names must match exactly")
        << QList<qint64>{1000} << QStringList{u"sudoers"_s, u"Sudo"_s, u"ad"_s} << false;
#else
    // Off Linux neither id 0 nor the name wheel makes an administrator.
    QTest::newRow("root is no admin group") << QList<qint64>{0} << QStringList{u"wheel"_s} << false;
#endif
}

void TestSystemInfo::decidesAdministrators()
{
    QFETCH(QList<qint64>, ids);
    QFETCH(QStringList, names);
    QFETCH(bool, administrator);
    QCOMPARE(isAdministrator(ids, names), administrator);
}

void TestSystemInfo::decidesWholeJournalReaders_data()
{
    QTest::addColumn<QList<qint64>>("ids");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("whole");
#ifdef __linux__
    QTest::newRow("root") << QList<qint64>{0} << QStringList{u"root"_s} << true;
    QTest::newRow("systemd-journal") << QList<qint64>{1000, 101}
                                     << QStringList{u"ann"_s, u"systemd-journal"_s} << true;
    QTest::newRow("adm") << QList<qint64>{4} << QStringList{u"adm"_s} << true;
    // Group sudo makes an administrator above but doesn't open the whole journal, so the two rules
    // must stay separate.
    QTest::newRow("sudo alone reads only its own") << QList<qint64>{27} << QStringList{u"sudo"_s} << false;
    QTest::newRow("a user of no such group") << QList<qint64>{1000} << QStringList{u"ann"_s} << false;
    QTest::newRow("names must match exactly")
        << QList<qint64>{5} << QStringList{u"systemd-journal-remote"_s} << false;
#else
    QTest::newRow("no journal") << QList<qint64>{0} << QStringList{u"adm"_s} << false;
#endif
}

void TestSystemInfo::decidesWholeJournalReaders()
{
    QFETCH(QList<qint64>, ids);
    QFETCH(QStringList, names);
    QFETCH(bool, whole);
    QCOMPARE(readsWholeJournal(ids, names), whole);
}

void TestSystemInfo::readsTheCurrentUser()
{
    const passwd* user = getpwuid(getuid());
    QVERIFY(user);
    QCOMPARE(userName(), QString::fromLocal8Bit(user->pw_name));

    QList<qint64> fromId = userGroupIds();
    QList<qint64> fromDatabase = groupsFromDatabase();
    std::sort(fromId.begin(), fromId.end());
    std::sort(fromDatabase.begin(), fromDatabase.end());
    // Only the database list is stripped of duplicates, so a repeated id from userGroupIds fails
    // the comparison. std::unique needs the sorting done above.
    fromDatabase.erase(std::unique(fromDatabase.begin(), fromDatabase.end()), fromDatabase.end());
    QCOMPARE(fromId, fromDatabase);

    const group* primary = getgrgid(user->pw_gid);
    QVERIFY(primary);
    // Ids without a group entry are left out rather than given an empty name: -1 is no valid id,
    // and 4000000000 fits a 32-bit gid but is expected to be unassigned.
    QCOMPARE(groupNames({qint64(user->pw_gid), -1, 4000000000LL}),
             QStringList{QString::fromLocal8Bit(primary->gr_name)});

#ifdef __linux__
    // Applies the Linux administrator rule again, straight to the database entries, to check the
    // function that gathers the groups itself.
    bool expected = user->pw_uid == 0;
    for (const qint64 id : fromDatabase) {
        const group* entry = getgrgid(static_cast<gid_t>(id));
        // A group without an entry gets an empty name, which matches none of the names below,
        // though its id can still count.
        const QString name = entry ? QString::fromLocal8Bit(entry->gr_name) : QString();
        expected = expected || id == 0 || id == 80
                   || QStringList{u"sudo"_s, u"wheel"_s, u"admin"_s, u"adm"_s}.contains(name);
    }
    QCOMPARE(currentUserIsAdministrator(), expected);
#endif
}

QTEST_GUILESS_MAIN(TestSystemInfo)
#include "test_system_info.moc"
