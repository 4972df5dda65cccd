/*
 * Checks how launch arguments and dropped URLs are sorted into paths, flags and refusals. Each
 * table function fills rows that QtTest feeds one by one to the test of the same name. No files
 * are created and the working folder is passed in as "/home/u", so the expected results don't
 * depend on the machine or on where the test is started.
 */
#include <app/outside_paths.h>

#include <QCommandLineParser>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace lumora;

// The command line's paths and the dropped addresses, as the launch and a window read
// them, without a window.
class OutsidePathsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void commandLine_data();
    void commandLine();
    void helpNamesThePaths();
    void drops_data();
    void drops();
};

void OutsidePathsTest::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("getLog");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("nothing") << QStringList{} << false << QStringList{};
    QTest::newRow("get log only") << QStringList{u"--get-log"_s} << true << QStringList{};
    QTest::newRow("relative to the working folder")
        << QStringList{u"system.logarchive"_s} << false << QStringList{u"/home/u/system.logarchive"_s};
    // In the first path "/x/.." cancels out and the double slash shrinks, giving "/y/a.tracev3".
    // The second climbs from "/home/u" to "/home" and loses its trailing slash.
    QTest::newRow("absolute, cleaned") << QStringList{u"/x/../y//a.tracev3"_s, u"../b.logarchive/"_s} << false
                                       << QStringList{u"/y/a.tracev3"_s, u"/home/b.logarchive"_s};
    // The address is turned into a local path, with "%20" decoded to a space.
    QTest::newRow("file address") << QStringList{u"file:///x/with%20space.logarchive"_s} << false
                                  << QStringList{u"/x/with space.logarchive"_s};
    QTest::newRow("option among paths") << QStringList{u"a.tracev3"_s, u"--get-log"_s, u"b.tracev3"_s} << true
                                        << QStringList{u"/home/u/a.tracev3"_s, u"/home/u/b.tracev3"_s};
    // Without the "--" the parser would take the leading dash for the start of an option.
    QTest::newRow("a path like an option after --")
        << QStringList{u"--"_s, u"-odd.tracev3"_s} << false << QStringList{u"/home/u/-odd.tracev3"_s};
    // The empty argument stays an empty entry; joined to the working folder, it would name
    // "/home/u" itself.
    QTest::newRow("empty argument names nothing")
        << QStringList{QString()} << false << QStringList{QString()};
}

void OutsidePathsTest::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, getLog);
    QFETCH(QStringList, paths);
    QCommandLineParser parser;
    describeLaunchOptions(parser);
    // The parser takes the first entry for the program's name, so one is put in front. parse()
    // reports errors by its result, where process() would end the program.
    QVERIFY2(parser.parse(QStringList{u"lumora"_s} + arguments), qPrintable(parser.errorText()));
    const LaunchArguments launch = launchArguments(parser, u"/home/u"_s);
    QCOMPARE(launch.getLog, getLog);
    QCOMPARE(launch.paths, paths);
}

void OutsidePathsTest::helpNamesThePaths()
{
    QCommandLineParser parser;
    describeLaunchOptions(parser);
    const QString help = parser.helpText();
    QVERIFY2(help.contains(u"[PATH...]"_s), qPrintable(help));
    QVERIFY2(help.contains(u"logarchive"_s) && help.contains(u"tracev3"_s), qPrintable(help));
    QVERIFY(help.contains(u"--get-log"_s));
    QVERIFY(!parser.parse({u"lumora"_s, u"--no-such-option"_s}));
}

void OutsidePathsTest::drops_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("refusals");
    QTest::newRow("files") << QList<QUrl>{QUrl::fromLocalFile(u"/x/a.logarchive"_s),
                                          QUrl::fromLocalFile(u"/x/b.tracev3"_s)}
                           << QStringList{u"/x/a.logarchive"_s, u"/x/b.tracev3"_s} << QStringList{};
    // The web address is refused by name while the file beside it still gets through.
    QTest::newRow("web address and a file")
        << QList<QUrl>{QUrl(u"https://example.org/a.tracev3"_s), QUrl::fromLocalFile(u"/x/b.tracev3"_s)}
        << QStringList{u"/x/b.tracev3"_s}
        << QStringList{u"\u201Chttps://example.org/a.tracev3\u201D is not a file on this computer."_s};
    // An empty URL is refused too and not dropped silently, which leaves nothing between the
    // quotation marks.
    QTest::newRow("empty address") << QList<QUrl>{QUrl()} << QStringList{}
                                   << QStringList{u"\u201C\u201D is not a file on this computer."_s};
}

void OutsidePathsTest::drops()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QStringList, paths);
    QFETCH(QStringList, refusals);
    const DroppedPaths dropped = droppedPaths(urls);
    QCOMPARE(dropped.paths, paths);
    QCOMPARE(dropped.refusals, refusals);
}

// Needs no QApplication, since nothing here creates a widget.
QTEST_GUILESS_MAIN(OutsidePathsTest)
#include "test_outside_paths.moc"
