/*
 * Checks the two layers of quoting a command line passes through: words are single-quoted for the
 * shell, and the finished line is then escaped as an AppleScript string literal. The shell layer
 * is judged by running /bin/sh, the AppleScript layer by comparison with written-out literals. The
 * last test pins the exact text of both layers for one command.
 */
#include <platform/admin_command.h>
#include <platform/process_runner.h>

#include <QTest>

using namespace Qt::StringLiterals;
using namespace lumora::platform;

// The quoting that carries a collection's path through a shell and an AppleScript literal.
class AdminCommandTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shellReadsTheWordBack_data();
    void shellReadsTheWordBack();
    void appleScriptLiteral_data();
    void appleScriptLiteral();
    void statementShape();
};

void AdminCommandTest::shellReadsTheWordBack_data()
{
    QTest::addColumn<QString>("word");
    QTest::newRow("spaces") << u"/Users/a b/c d.logarchive"_s;
    QTest::newRow("single quote") << u"/tmp/it's.logarchive"_s;
    QTest::newRow("double quotes and backslashes") << u"/tmp/\"q\"\\n\\.logarchive"_s;
    QTest::newRow("dollar and backticks") << u"/tmp/$HOME`id`$(id).logarchive"_s;
    QTest::newRow("separators and globs") << u"/tmp/a;b&&c|d*?[x].logarchive"_s;
    QTest::newRow("line break") << u"/tmp/a\nb.logarchive"_s;
    QTest::newRow("non-ASCII") << u"/tmp/Журнал 📕.logarchive"_s;
    QTest::newRow("empty") << QString();
}

void AdminCommandTest::shellReadsTheWordBack()
{
    QFETCH(QString, word);
    // The real shell is the judge: it must print exactly the word, as one argument.
    const ProcessResult shell =
        runProcess(u"/bin/sh"_s,
                   {u"-c"_s, shellCommandLine(u"printf"_s, {u"[%s]"_s, word}) + u"; printf '%s' \"$#\""_s});
    QVERIFY(shell.started);
    QCOMPARE(shell.status, 0);
    // The closing 0 is the shell's own `$#`, as nothing follows the -c string. It comes from a
    // second command, so a quote left open by the word would swallow it.
    QCOMPARE(QString::fromUtf8(shell.output), u'[' + word + u"]0"_s);
}

void AdminCommandTest::appleScriptLiteral_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("literal");
    QTest::newRow("plain") << u"log collect"_s << u"\"log collect\""_s;
    QTest::newRow("double quote") << u"a\"b"_s << u"\"a\\\"b\""_s;
    // The text is a, backslash, quote, b. The backslash becomes two and the quote gains one, three
    // in a row. Escaping quotes first and backslashes second would double the added one too.
    QTest::newRow("backslash before quote") << u"a\\\"b"_s << u"\"a\\\\\\\"b\""_s;
    QTest::newRow("single quotes untouched") << u"'it'\\''s'"_s << u"\"'it'\\\\''s'\""_s;
}

void AdminCommandTest::appleScriptLiteral()
{
    QFETCH(QString, text);
    QFETCH(QString, literal);
    QCOMPARE(appleScriptStringLiteral(text), literal);
}

void AdminCommandTest::statementShape()
{
    const QString line =
        shellCommandLine(u"/usr/bin/log"_s, {u"collect"_s, u"--output"_s, u"/tmp/it's.logarchive"_s});
    // A single quote cannot be escaped inside single quotes, so the word is closed, \' is added
    // and the word reopened. The AppleScript literal below then doubles that backslash.
    QCOMPARE(line, u"'/usr/bin/log' 'collect' '--output' '/tmp/it'\\''s.logarchive'"_s);
    QCOMPARE(administratorShellScript(line),
             u"do shell script \"'/usr/bin/log' 'collect' '--output' '/tmp/it'\\\\''s.logarchive'\" "
             u"with administrator privileges"_s);
}

QTEST_GUILESS_MAIN(AdminCommandTest)
#include "test_admin_command.moc"
