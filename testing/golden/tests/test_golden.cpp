/*
 * Checks the difference text against a table of exact strings, then takes one file through its
 * whole life in a temporary folder: absent, written, equal, different. The steps of that second
 * test build on each other, since the later comparisons read what the regenerating call wrote.
 */
#include <golden/golden.h>

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace lumora::testing;

// The golden comparison tells where two texts part, and writes only when asked to.
class TestGolden : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tellsTheFirstDifference_data();
    void tellsTheFirstDifference();
    void comparesAndRegenerates();
};

void TestGolden::tellsTheFirstDifference_data()
{
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QByteArray>("actual");
    QTest::addColumn<QString>("difference");
    QTest::newRow("equal") << QByteArray("a\nb\n") << QByteArray("a\nb\n") << QString();
    QTest::newRow("a line changed")
        << QByteArray("1\n2\n3\n4\n5\n6\n7\n") << QByteArray("1\n2\n3\nfour\n5\n6\n7\n")
        << u"first difference at line 4:\n    2\n    3\n  - 4\n  - 5\n  - 6\n  + four\n  + 5\n  + 6\n"_s;
    QTest::newRow("the actual text is longer")
        << QByteArray("a") << QByteArray("a\nb")
        << u"first difference at line 2:\n    a\n  - <end of file>\n  + b\n"_s;
    QTest::newRow("the actual text ends early")
        << QByteArray("a\nb") << QByteArray("a")
        << u"first difference at line 2:\n    a\n  - b\n  + <end of file>\n"_s;
    // The final line feed leaves an empty last piece on the expected side, hence the bare "  - "
    // line.
    QTest::newRow("only the last line feed differs")
        << QByteArray("a\n") << QByteArray("a")
        << u"first difference at line 2:\n    a\n  - \n  + <end of file>\n"_s;
}

void TestGolden::tellsTheFirstDifference()
{
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, actual);
    QFETCH(QString, difference);
    QCOMPARE(firstDifference(expected, actual), difference);
}

void TestGolden::comparesAndRegenerates()
{
    QTemporaryDir dir;
    // The folder "sub" does not exist yet, so writing also has to create it.
    const QString path = dir.filePath(u"sub/golden.txt"_s);
    QString failure;
    QVERIFY(!matchesGoldenFile("x\n", path, failure));
    QVERIFY(failure.contains(u"no golden file"_s));

    qputenv("LUMORA_REGENERATE_GOLDEN", "1");
    // The result is kept and checked only after the variable is unset: a failing QVERIFY2 returns
    // at once and would leave regeneration on for later code in this process.
    const bool written = matchesGoldenFile("x\n", path, failure);
    qunsetenv("LUMORA_REGENERATE_GOLDEN");
    QVERIFY2(written, qPrintable(failure));

    QVERIFY(matchesGoldenFile("x\n", path, failure));
    QVERIFY(!matchesGoldenFile("y\n", path, failure));
    QVERIFY2(failure.startsWith(path) && failure.contains(u"  - x\n"_s) && failure.contains(u"  + y\n"_s),
             qPrintable(failure));
}

QTEST_GUILESS_MAIN(TestGolden)
#include "test_golden.moc"
