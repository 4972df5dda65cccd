#include "platform/log_command.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora::platform;
using namespace Qt::StringLiterals;

namespace {

// What sits beside the application in a test folder.
enum class Beside { Nothing, ExecutableFile, PlainFile, Folder };

void createBeside(const QString& dir, Beside what)
{
    const QString path = dir + u"/log"_s;
    switch (what) {
    case Beside::Nothing:
        return;
    case Beside::Folder:
        QDir(dir).mkdir(u"log"_s);
        return;
    case Beside::ExecutableFile:
    case Beside::PlainFile: {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write("#!/bin/sh\n");
        file.close();
        // PlainFile has the same content and lacks only these execute bits, so they decide whether
        // the file is chosen.
        if (what == Beside::ExecutableFile)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
        return;
    }
    }
}

} // namespace

class TestLogCommand : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findsTheStandIn_data();
    void findsTheStandIn();
    void prefersTheOverrideAndTheSystemCommand();
    void namesTheLiveStore();
};

void TestLogCommand::findsTheStandIn_data()
{
    QTest::addColumn<Beside>("beside");
    QTest::addColumn<bool>("usesBeside");
    QTest::newRow("executable beside (build tree)") << Beside::ExecutableFile << true;
    QTest::newRow("nothing beside (installed)") << Beside::Nothing << false;
    QTest::newRow("a file that cannot run") << Beside::PlainFile << false;
    // Folders normally carry the execute bit too, so a check of that bit alone would accept this
    // one.
    QTest::newRow("a folder named log") << Beside::Folder << false;
}

void TestLogCommand::findsTheStandIn()
{
    QFETCH(Beside, beside);
    QFETCH(bool, usesBeside);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString bin = root.filePath(u"bin"_s);
    QVERIFY(QDir().mkpath(bin));
    createBeside(bin, beside);
    // Without a usable file beside the application, /x/bin gives /x/libexec/lumora/log. Nothing is
    // created there, so the path is returned even though it does not exist.
    const QString expected = usesBeside ? bin + u"/log"_s : root.path() + u"/libexec/lumora/log"_s;
    QCOMPARE(standInLogCommandPath(bin), expected);
}

void TestLogCommand::prefersTheOverrideAndTheSystemCommand()
{
    setLogCommandPathForTesting(u"/opt/fake/log"_s);
    QCOMPARE(logCommandPath(), u"/opt/fake/log"_s);
    QVERIFY(!logCommandIsStandIn());
    setLogCommandPathForTesting(u"/opt/lumora/log"_s, true);
    QVERIFY(logCommandIsStandIn());
    setLogCommandPathForTesting(QString());
    // The default depends on the machine, so the expected path is worked out here.
    const QFileInfo system(u"/usr/bin/log"_s);
    const bool systemHasOne = system.isFile() && system.isExecutable();
    const QString expected =
        systemHasOne ? u"/usr/bin/log"_s : standInLogCommandPath(QCoreApplication::applicationDirPath());
    QCOMPARE(logCommandPath(), expected);
    QCOMPARE(logCommandIsStandIn(), !systemHasOne);
}

void TestLogCommand::namesTheLiveStore()
{
    QCOMPARE(diagnosticsStorePath(), u"/var/db/diagnostics"_s);
    QCOMPARE(uuidtextStorePath(), u"/var/db/uuidtext"_s);
    // A test's own store, then the live one again.
    setLogStoreRootForTesting(u"/tmp/store"_s);
    // The root replaces /var/db, while the two folder names stay.
    QCOMPARE(diagnosticsStorePath(), u"/tmp/store/diagnostics"_s);
    QCOMPARE(uuidtextStorePath(), u"/tmp/store/uuidtext"_s);
    setLogStoreRootForTesting(QString());
    QCOMPARE(diagnosticsStorePath(), u"/var/db/diagnostics"_s);
}

QTEST_GUILESS_MAIN(TestLogCommand)
#include "test_log_command.moc"
