/*
 * Installs the build once into a temporary folder and checks the resulting tree: file places,
 * desktop integration files and the path the application computes for its helper. initTestCase
 * runs `cmake --install` with DESTDIR set to stage_, and the other slots reach the result through
 * staged(), so none of them means anything unless that install succeeded. External tools run
 * through runCommand, whose merged output becomes the failure message. The LUMORA_INSTALLS_ macros
 * tell which programs this configuration builds, so absent ones are skipped instead of reported as
 * missing.
 */
#include "platform/log_command.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The desktop entry, metainfo, file types, polkit policy and icons share this base name, and the
// Icon and launchable values refer to it, so a rename has to reach them together.
const QString kAppId = u"app.lumora.Lumora"_s;

struct CommandResult {
    bool started = false;
    // Stays -1 when the program didn't start or crashed, so neither case can pass a comparison
    // with exit code 0.
    int status = -1;
    QString output;
};

// Runs a program to its end and blocks meanwhile. When it can't be started, the result keeps its
// defaults: started false, status -1 and no output.
CommandResult runCommand(const QString& program, const QStringList& arguments,
                         const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    // Folds standard error into the same stream, so the one output string holds the tool's
    // complaints too.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    CommandResult result;
    result.started = process.waitForStarted(-1);
    if (!result.started)
        return result;
    // The default wait gives up after 30 seconds, and a slow install may need longer; -1 waits
    // without limit.
    process.waitForFinished(-1);
    result.output = QString::fromUtf8(process.readAll());
    // An exit code has meaning only after a normal exit, so a crash is mapped to -1.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

// The value of `key` in the [Desktop Entry] group of a .desktop file.
QString desktopEntryValue(const QString& path, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // The key is escaped to match literally, and the multiline option lets ^ and $ match at each
    // line instead of only at the ends of the file. Just white space may stand between key and
    // "=", so "Icon" matches "Icon = x" but not "Icon[de]=x". The first matching line wins.
    const QRegularExpression line(u"^"_s + QRegularExpression::escape(key) + u"\\s*=\\s*(.*)$"_s,
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(file.readAll()));
    // An absent key gives the same empty string as an unreadable file. Trimming drops blanks left
    // at the end of the line.
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

} // namespace

// A staged install (DESTDIR) of the build puts every file in its place, the desktop
// files validate, and the installed application finds the installed stand-in.
class InstallTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void filesAreInTheirPlaces_data();
    void filesAreInTheirPlaces();
    void nothingNamedLogGoesOntoThePath();
    void desktopFilesValidate_data();
    void desktopFilesValidate();
    void desktopEntryNamesTheInstalledProgramAndIcon();
    void fileManagersOpenLogarchivesAndTraceFiles();
    void installedApplicationFindsTheInstalledStandIn();
    void polkitActionNamesTheInstalledCollection();

private:
    // Maps a path below the /usr prefix into the stage: "bin/lumora" becomes
    // "<stage>/usr/bin/lumora". Needs stage_, so it can't be called before initTestCase has
    // created it.
    QString staged(const QString& relative) const { return stage_->path() + u"/usr/"_s + relative; }

    // Owns the staged tree; destroying it deletes the folder, so it has to live as long as the
    // test object.
    std::unique_ptr<QTemporaryDir> stage_;
};

// Qt Test calls this once before the other slots and runs none of them if it fails, so they
// needn't check the install again.
void InstallTest::initTestCase()
{
    stage_ = std::make_unique<QTemporaryDir>();
    QVERIFY(stage_->isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // CMake puts DESTDIR in front of the absolute install paths. With the prefix /usr the files
    // land in <stage>/usr, and the real /usr stays untouched.
    environment.insert(u"DESTDIR"_s, stage_->path());
    const CommandResult install = runCommand(
        QString::fromUtf8(LUMORA_CMAKE_COMMAND),
        {u"--install"_s, QString::fromUtf8(LUMORA_BUILD_DIR), u"--prefix"_s, u"/usr"_s}, environment);
    QVERIFY2(install.started, "cmake could not be run");
    QVERIFY2(install.status == 0, qPrintable(install.output));
}

void InstallTest::filesAreInTheirPlaces_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    // False makes filesAreInTheirPlaces skip the row, which keeps a program left out of the build
    // visible in the test report.
    QTest::addColumn<bool>("built");

#ifdef LUMORA_INSTALLS_lumora
    constexpr bool appBuilt = true;
#else
    constexpr bool appBuilt = false;
#endif
#ifdef LUMORA_INSTALLS_log
    constexpr bool standInBuilt = true;
#else
    constexpr bool standInBuilt = false;
#endif
#ifdef LUMORA_INSTALLS_lumora_loggen
    constexpr bool generatorBuilt = true;
#else
    constexpr bool generatorBuilt = false;
#endif

    QTest::newRow("application") << u"bin/lumora"_s << true << appBuilt;
    QTest::newRow("stand-in log") << u"libexec/lumora/log"_s << true << standInBuilt;
    QTest::newRow("generator") << u"libexec/lumora/lumora-loggen"_s << true << generatorBuilt;
    // Data files are expected without execute permission, and from here on the rows don't depend
    // on which programs are built.
    QTest::newRow("desktop entry") << u"share/applications/%1.desktop"_s.arg(kAppId) << false << true;
    QTest::newRow("metainfo") << u"share/metainfo/%1.metainfo.xml"_s.arg(kAppId) << false << true;
    QTest::newRow("file types") << u"share/mime/packages/%1.xml"_s.arg(kAppId) << false << true;
    QTest::newRow("licence") << u"share/doc/Lumora/LICENSE"_s << false << true;
    QTest::newRow("polkit action") << u"share/polkit-1/actions/%1.policy"_s.arg(kAppId) << false << true;
    // The first arg() fills both %1 places and the second fills %2, so 16 gives
    // "share/icons/hicolor/16x16/apps/app.lumora.Lumora.png".
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        const QString path = u"share/icons/hicolor/%1x%1/apps/%2.png"_s.arg(size).arg(kAppId);
        QTest::newRow(qPrintable(u"icon %1"_s.arg(size))) << path << false << true;
    }
}

void InstallTest::filesAreInTheirPlaces()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    QFETCH(bool, built);
    if (!built)
        QSKIP("this configuration does not build the program");
    const QFileInfo file(staged(path));
    QVERIFY2(file.isFile(), qPrintable(file.filePath() + u" is missing"_s));
    QVERIFY(file.size() > 0);
    // Compares in both directions: a program without the execute bit fails, and so does a data
    // file that has it.
    QCOMPARE(file.isExecutable(), executable);
}

void InstallTest::nothingNamedLogGoesOntoThePath()
{
    QVERIFY(!QFileInfo::exists(staged(u"bin/log"_s)));
    QVERIFY(!QFileInfo::exists(staged(u"bin/lumora-loggen"_s)));
    QVERIFY(!QFileInfo::exists(staged(u"bin/lumora-helpgen"_s)));
    QVERIFY(!QFileInfo::exists(staged(u"bin/lumora-icongen"_s)));
}

void InstallTest::desktopFilesValidate_data()
{
    QTest::addColumn<QString>("validator");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");

    QTest::newRow("desktop entry") << u"desktop-file-validate"_s << QStringList()
                                   << u"share/applications/%1.desktop"_s.arg(kAppId);
    // With --no-net the validator doesn't fetch the addresses in the metainfo, so the result
    // doesn't depend on a connection.
    QTest::newRow("metainfo") << u"appstreamcli"_s << QStringList{u"validate"_s, u"--no-net"_s}
                              << u"share/metainfo/%1.metainfo.xml"_s.arg(kAppId);
    // The DTD is taken from the host's polkit installation, not from the stage. --noout keeps
    // xmllint from printing the document, which leaves just errors in the output.
    QTest::newRow("polkit action") << u"xmllint"_s
                                   << QStringList{u"--noout"_s, u"--dtdvalid"_s,
                                                  u"/usr/share/polkit-1/policyconfig-1.dtd"_s}
                                   << u"share/polkit-1/actions/%1.policy"_s.arg(kAppId);
}

void InstallTest::desktopFilesValidate()
{
    QFETCH(QString, validator);
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    const QString program = QStandardPaths::findExecutable(validator);
    // A missing validator fails the row rather than skipping it, so an unchecked file can't go
    // unnoticed.
    QVERIFY2(!program.isEmpty(), qPrintable(validator + u" is not installed (scripts/install-deps)"_s));
    // The file goes last, after the validator's own options; appending alters just the local copy
    // fetched for this row.
    const CommandResult result = runCommand(program, arguments << staged(file));
    QVERIFY(result.started);
    QVERIFY2(result.status == 0, qPrintable(result.output));
}

void InstallTest::desktopEntryNamesTheInstalledProgramAndIcon()
{
    const QString entry = staged(u"share/applications/%1.desktop"_s.arg(kAppId));
    // The bare program name is looked up on the PATH, which is why the application itself is
    // installed in bin. %F accepts several files at once.
    QCOMPARE(desktopEntryValue(entry, u"Exec"_s), u"lumora %F"_s);
    // A name without folder or suffix is looked up in the icon theme, where the hicolor files
    // carry this same name.
    QCOMPARE(desktopEntryValue(entry, u"Icon"_s), kAppId);

    QFile metainfo(staged(u"share/metainfo/%1.metainfo.xml"_s.arg(kAppId)));
    QVERIFY(metainfo.open(QIODevice::ReadOnly));
    const QByteArray xml = metainfo.readAll();
    QVERIFY(xml.contains("<id>" + kAppId.toUtf8() + "</id>"));
    // Ties the metainfo to the desktop entry by its file name, suffix included.
    QVERIFY(xml.contains("<launchable type=\"desktop-id\">" + kAppId.toUtf8() + ".desktop</launchable>"));
}

// The types as shared-mime-info builds its database from the installed file, and the
// desktop entry and metainfo offering Lumora for exactly those.
void InstallTest::fileManagersOpenLogarchivesAndTraceFiles()
{
    const QString program = QStandardPaths::findExecutable(u"update-mime-database"_s);
    QVERIFY2(!program.isEmpty(), "update-mime-database is not installed (scripts/install-deps)");
    const QString database = staged(u"share/mime"_s);
    // The staged folder in the search path, or the tool says it is not there.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_DATA_DIRS"_s, staged(u"share"_s));
    const CommandResult update = runCommand(program, {database}, environment);
    QVERIFY(update.started);
    // The tool can warn and still exit with 0, so any output at all counts as a failure.
    QVERIFY2(update.status == 0 && update.output.trimmed().isEmpty(), qPrintable(update.output));
    // Gives an empty list when the file can't be opened, so the contains() checks that follow fail
    // instead of needing a check of their own.
    const auto lines = [&](const QString& name) {
        QFile file(database + u'/' + name);
        return file.open(QIODevice::ReadOnly | QIODevice::Text)
                   ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                   : QStringList();
    };
    const QStringList globs = lines(u"globs2"_s);
    // A globs2 line reads weight:type:pattern, and 50 is the weight a pattern has when the package
    // states none.
    QVERIFY2(globs.contains(u"50:inode/x-logarchive:*.logarchive"_s), qPrintable(globs.join(u'\n')));
    QVERIFY2(globs.contains(u"50:application/x-tracev3:*.tracev3"_s), qPrintable(globs.join(u'\n')));
    // The line names the type and then its parent. A logarchive is a folder, and without the
    // parent type programs that handle folders wouldn't be considered for it.
    QVERIFY(lines(u"subclasses"_s).contains(u"inode/x-logarchive inode/directory"_s));
    QVERIFY(QFileInfo::exists(database + u"/inode/x-logarchive.xml"_s));
    QVERIFY(QFileInfo::exists(database + u"/application/x-tracev3.xml"_s));

    const QString entry = staged(u"share/applications/%1.desktop"_s.arg(kAppId));
    // Compared as a whole, so the order and the closing semicolon count, and an additional type
    // would fail.
    QCOMPARE(desktopEntryValue(entry, u"MimeType"_s), u"inode/x-logarchive;application/x-tracev3;"_s);
    QFile metainfo(staged(u"share/metainfo/%1.metainfo.xml"_s.arg(kAppId)));
    QVERIFY(metainfo.open(QIODevice::ReadOnly));
    const QByteArray xml = metainfo.readAll();
    QVERIFY(xml.contains("<mediatype>inode/x-logarchive</mediatype>"));
    QVERIFY(xml.contains("<mediatype>application/x-tracev3</mediatype>"));
}

void InstallTest::installedApplicationFindsTheInstalledStandIn()
{
#ifndef LUMORA_INSTALLS_log
    // QSKIP returns from the slot, so what follows is still compiled in such a configuration but
    // doesn't run.
    QSKIP("this configuration does not build the stand-in");
#endif
    const QString bin = staged(u"bin"_s);
    // A configuration without the application may install nothing into bin. mkpath also succeeds
    // when the folder is there already.
    QVERIFY(QDir().mkpath(bin));
    // The stage has a random name, so the expected path can come out only if it is derived from
    // the folder passed in, going from bin to its neighbour libexec.
    QCOMPARE(lumora::platform::standInLogCommandPath(bin), QDir::cleanPath(staged(u"libexec/lumora/log"_s)));
}

void InstallTest::polkitActionNamesTheInstalledCollection()
{
    QFile policy(staged(u"share/polkit-1/actions/%1.policy"_s.arg(kAppId)));
    QVERIFY(policy.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(policy.readAll());
    // pkexec chooses the action by the program's full path and its first argument.
    QVERIFY(xml.contains(
        u"<annotate key=\"org.freedesktop.policykit.exec.path\">/usr/libexec/lumora/log</annotate>"_s));
    QVERIFY(xml.contains(u"<annotate key=\"org.freedesktop.policykit.exec.argv1\">collect</annotate>"_s));
    // Requires exactly one such grant, so a second action with the same permission would be
    // noticed. auth_admin_keep asks for an administrator's password and remembers the answer for a
    // short time.
    QCOMPARE(xml.count(u"<allow_active>auth_admin_keep</allow_active>"_s), 1);
    QVERIFY(xml.contains(u"<message>Lumora wants to collect a log archive"_s));
    // CMake encloses its template variables in @ signs, so the installed policy must contain none.
    QVERIFY(!xml.contains(u'@'));
}

QTEST_MAIN(InstallTest)
#include "test_install.moc"
