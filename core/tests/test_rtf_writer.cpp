/*
 * Renders small styled texts with writeRtf and compares the bytes: first the escaped body, then
 * the font and colour tables, then documents against golden files. Most cases go through rtfOf,
 * which writes to memory in the colours and fonts of testStyle; bodyOf then cuts out the text
 * after the opening switches. The golden rows also feed a round trip in which the unrtf program
 * reads the document back. The last two tests use RecordingDevice in place of the buffer to watch
 * write sizes and a refused write.
 */
#include "core/rtf_writer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <golden/golden.h>

using namespace lumora;
using namespace Qt::StringLiterals;

namespace {

// The expected bytes below depend on these values. Colours are picked by TextColor in the order
// standard, red, green, blue, and RTF spells them in decimal, so 0xD7, 0x00, 0x15 shows up as
// \red215\green0\blue21.
RtfStyle testStyle()
{
    RtfStyle style;
    style.colors = {RtfColor{0, 0, 0}, RtfColor{0xD7, 0x00, 0x15}, RtfColor{0x1A, 0x7A, 0x30},
                    RtfColor{0x00, 0x40, 0xDD}};
    style.monospacedFamily = u"DejaVu Sans Mono"_s;
    style.defaultFamily = u"DejaVu Sans"_s;
    style.defaultFontPoints = 12.0;
    return style;
}

// A failed write gives an empty array even if some bytes reached the buffer, so a comparison
// cannot pass on partial output.
QByteArray rtfOf(const StyledText& text, const RtfStyle& style = testStyle())
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const bool written = writeRtf(text, style, buffer);
    return written ? buffer.data() : QByteArray();
}

// The body between the opening switches and the closing brace of a text in one colour.
QByteArray bodyOf(const QByteArray& rtf)
{
    // Fits only a text that starts in the monospaced font at 12 points (\fs counts half points)
    // and in the first colour of its table. plain() meets this, as it uses one colour and sets no
    // size.
    const QByteArray opening = "\\pard\\plain \\f0\\fs24\\cf1 ";
    const qsizetype start = rtf.indexOf(opening);
    if (start < 0 || !rtf.endsWith("}\n"))
        return "<no body>";
    // The 2 stands for the closing brace and line feed. The opening has 25 characters, so with
    // start at 100 and a one-letter body the array has 128 bytes and this takes 1 byte from 125.
    return rtf.mid(start + opening.size(), rtf.size() - 2 - start - opening.size());
}

StyledText plain(const QString& text)
{
    StyledText styled;
    styled.append(text, TextColor::Standard);
    return styled;
}

// A log as the window shows it after a rich-text save: coloured columns in the monospaced
// font, then the header in the default font.
StyledText colouredLog()
{
    StyledText text;
    text.setFontSize(11.0);
    text.append(u"2021-04-07 18:22:06 "_s, TextColor::Red);
    text.append(u"com.apple.TimeMachine "_s, TextColor::Green);
    text.append(u"Backup started\n"_s, TextColor::Standard);
    text.append(u"2021-04-07 18:22:07 "_s, TextColor::Red);
    text.append(u"kernel "_s, TextColor::Blue);
    text.append(u"Sandbox: deny(1)\n"_s, TextColor::Standard);
    text.appendInFont(u"\nAt 2021-04-07 18:22:10 for command log show --style json"_s, FontRole::Default);
    return text;
}

QString goldenPath(const QString& name)
{
    return qEnvironmentVariable("LUMORA_SOURCE_DIR") + u"/core/tests/data/rtf/"_s + name;
}

// Records the size of every write, or refuses them all.
class RecordingDevice : public QIODevice {
public:
    explicit RecordingDevice(bool failing = false) : failing_(failing) { open(QIODevice::WriteOnly); }
    qint64 largestWrite = 0;
    qint64 total = 0;
    int writes = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override
    {
        if (failing_)
            return -1;
        largestWrite = std::max(largestWrite, size);
        total += size;
        ++writes;
        return size;
    }

private:
    bool failing_;
};

} // namespace

// The RTF writer: escapes, tables, golden documents, and a real reader's view of them.
class TestRtfWriter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void escapesCharacters_data();
    void escapesCharacters();
    void buildsTablesFromTheText();
    void switchesFontsAndColoursWhereTheyChange();
    void matchesGoldenFiles_data();
    void matchesGoldenFiles();
    void readsBackWithUnrtf_data();
    void readsBackWithUnrtf();
    void streamsInBoundedWrites();
    void reportsAFailedWrite();
};

void TestRtfWriter::escapesCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("printable ASCII") << u"Az09 ~!"_s << QByteArray("Az09 ~!");
    QTest::newRow("backslash and braces") << u"a\\b{c}d"_s << QByteArray("a\\\\b\\{c\\}d");
    QTest::newRow("control word in the text") << u"\\par"_s << QByteArray("\\\\par");
    QTest::newRow("line feed") << u"a\nb\n"_s << QByteArray("a\\par\nb\\par\n");
    QTest::newRow("tab") << u"a\tb"_s << QByteArray("a\\tab b");
    // Only the line feed becomes \par; the carriage return before it is kept as character 13.
    QTest::newRow("carriage return") << u"a\r\nb"_s << QByteArray("a\\u13?\\par\nb");
    QTest::newRow("other controls") << u"\u0001\u001f\u007f"_s << QByteArray("\\u1?\\u31?\\u127?");
    QTest::newRow("Latin-1") << u"\u00e9\u00a0"_s << QByteArray("\\u233?\\u160?");
    QTest::newRow("combining mark") << u"e\u0301"_s << QByteArray("e\\u769?");
    QTest::newRow("CJK") << u"\u65e5\u672c"_s << QByteArray("\\u26085?\\u26412?");
    // Units above 32767 have 65536 taken off: 0xFF01 is 65281, which gives -255, and 0xFFFF gives
    // -1.
    QTest::newRow("above 0x7FFF is negative") << u"\uff01\uffff"_s << QByteArray("\\u-255?\\u-1?");
    // The pair is written as two units: 0xD83D is 55357, less 65536 is -10179, and 0xDCCA gives
    // -9014 the same way.
    QTest::newRow("emoji as a surrogate pair") << u"\U0001F4CA"_s << QByteArray("\\u-10179?\\u-9014?");
    QTest::newRow("paragraph separator") << u"\u2029"_s << QByteArray("\\u8233?");
    QTest::newRow("question mark stays") << u"?"_s << QByteArray("?");
    QTest::newRow("digits after an escape") << u"\u00e91"_s << QByteArray("\\u233?1");
}

void TestRtfWriter::escapesCharacters()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, body);
    QCOMPARE(bodyOf(rtfOf(plain(text))), body);
}

void TestRtfWriter::buildsTablesFromTheText()
{
    StyledText text;
    text.append(u"b"_s, TextColor::Blue);
    text.append(u"s"_s, TextColor::Standard);
    text.append(u"b"_s, TextColor::Blue);
    const QByteArray rtf = rtfOf(text);
    QVERIFY2(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n"), rtf.constData());
    QVERIFY(rtf.contains("{\\fonttbl{\\f0\\fmodern\\fcharset0 DejaVu Sans Mono;}"
                         "{\\f1\\fswiss\\fcharset0 DejaVu Sans;}}\n"));
    // Only the colours used, in the order they first appear.
    QVERIFY(rtf.contains("{\\colortbl;\\red0\\green64\\blue221;\\red0\\green0\\blue0;}\n"));
    // Index 0 is the empty entry before the first semicolon, so blue is 1 and standard 2, and the
    // third piece returns to 1 without a new entry.
    QVERIFY(rtf.contains("\\cf1 b\\cf2 s\\cf1 b}"));

    const QByteArray empty = rtfOf(StyledText());
    QVERIFY(empty.contains("{\\colortbl;}\n"));
    QVERIFY(empty.endsWith("\\pard\\plain }\n"));

    RtfStyle named = testStyle();
    // A semicolon ends a font name in the table, so one inside the name is written by its hex
    // code, \'3b, while braces take a backslash.
    named.monospacedFamily = u"Odd;Name {x}"_s;
    QVERIFY(rtfOf(text, named).contains("\\f0\\fmodern\\fcharset0 Odd\\'3bName \\{x\\};}"));
}

// A switch is written only where a run differs from the one before: \f0 appears once for all the
// coloured columns, and the header changes font without repeating \cf3, because its colour is
// still the standard one.
void TestRtfWriter::switchesFontsAndColoursWhereTheyChange()
{
    const QByteArray rtf = rtfOf(colouredLog());
    QVERIFY(rtf.contains("{\\colortbl;\\red215\\green0\\blue21;\\red26\\green122\\blue48;"
                         "\\red0\\green0\\blue0;\\red0\\green64\\blue221;}\n"));
    // The monospaced runs take the text's 11 points, the header the default font's 12.
    const QByteArray body = "\\pard\\plain \\f0\\fs22\\cf1 2021-04-07 18:22:06 \\cf2 com.apple.TimeMachine "
                            "\\cf3 Backup started\\par\n"
                            "\\cf1 2021-04-07 18:22:07 \\cf4 kernel \\cf3 Sandbox: deny(1)\\par\n"
                            "\\f1\\fs24 \\par\nAt 2021-04-07 18:22:10 for command log show --style json}\n";
    QVERIFY2(rtf.endsWith(body), rtf.constData());
}

void TestRtfWriter::matchesGoldenFiles_data()
{
    QTest::addColumn<QString>("golden");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("coloured");
    QTest::newRow("colours") << u"colours.rtf"_s << QString() << true;
    QTest::newRow("unicode") << u"unicode.rtf"_s
                             << u"caf\u00e9 nai\u0308 ve \u65e5\u672c\u8a9e \u05e9\u05dc\u05d5\u05dd "
                                u"\u0394\u03b5\u03bb\u03c4\u03b1\n\u00a0\u2028\u2029\uffff\n"_s
                             << false;
    QTest::newRow("emoji") << u"emoji.rtf"_s
                           << u"\U0001F4CA chart \U0001F469\u200D\U0001F4BB \U0001F1EB\U0001F1F7 "
                              u"\u2764\uFE0F\n"_s
                           << false;
    QTest::newRow("braces") << u"braces.rtf"_s
                            << u"{\"subsystem\": \"com.apple.x\"} \\par \\u123? {\\rtf1}\n\ttab\r\n"_s
                            << false;
}

void TestRtfWriter::matchesGoldenFiles()
{
    QFETCH(QString, golden);
    QFETCH(QString, text);
    QFETCH(bool, coloured);
    const QByteArray actual = rtfOf(coloured ? colouredLog() : plain(text));
    LUMORA_COMPARE_GOLDEN_FILE(actual, goldenPath(golden));
}

// Sharing the rows means that a new golden case is also read back by unrtf, so its text has to
// suit that reader too.
void TestRtfWriter::readsBackWithUnrtf_data()
{
    matchesGoldenFiles_data();
}

// Runs unrtf on `file` in `mode`; in text mode every character beyond ASCII comes out as
// "&#N;" (its UTF-16 unit), through a copy of unrtf's own text configuration.
QString unrtfOutput(const QString& file, const QString& mode, const QTemporaryDir& configDir)
{
    // The failures return a message in angle brackets. It lacks the dashed rule the caller looks
    // for, so the caller's check fails and prints it.
    const QString unrtf = QStandardPaths::findExecutable(u"unrtf"_s);
    if (unrtf.isEmpty())
        return u"<unrtf is missing: scripts/install-deps installs it>"_s;
    QFile systemConfig(u"/usr/share/unrtf/text.conf"_s);
    QFile config(configDir.filePath(u"text.conf"_s));
    if (!systemConfig.open(QIODevice::ReadOnly) || !config.open(QIODevice::WriteOnly))
        return u"<no unrtf text.conf>"_s;
    // Opening with WriteOnly truncates, so a second call with the same directory does not add the
    // setting twice.
    config.write(systemConfig.readAll() + "unisymbol_print\n\t&#%;\n");
    config.close();
    QProcess reader;
    QStringList arguments{mode, file};
    if (mode == u"--text")
        arguments = QStringList{u"-P"_s, configDir.path()} + arguments;
    reader.start(unrtf, arguments);
    if (!reader.waitForFinished(30000) || reader.exitStatus() != QProcess::NormalExit
        || reader.exitCode() != 0)
        return u"<unrtf failed: "_s + QString::fromUtf8(reader.readAllStandardError()) + u'>';
    return QString::fromUtf8(reader.readAllStandardOutput());
}

// Replaces each reference by the UTF-16 unit it names and copies the text between matches
// unchanged. In "a&#233;b" the match spans 1 to 7, so the result is a, é, b. Two references
// holding a surrogate pair become neighbours and so form one character again.
QString decodeUnits(const QString& text)
{
    static const QRegularExpression unit(uR"(&#(\d+);)"_s);
    QString decoded;
    qsizetype at = 0;
    for (const QRegularExpressionMatch& match : unit.globalMatch(text)) {
        decoded += text.mid(at, match.capturedStart() - at);
        decoded += QChar(static_cast<char16_t>(match.captured(1).toUInt()));
        at = match.capturedEnd();
    }
    return decoded + text.mid(at);
}

QString collapsedSpace(QString text)
{
    static const QRegularExpression space(uR"(\s+)"_s);
    return text.replace(space, u" "_s).trimmed();
}

// unrtf is an independent reader: what it reads back must be the text we wrote. It lays
// out tabs and line ends its own way (so white space is compared collapsed) and drops the
// letters that follow an escape up to the next space, so the texts put one there.
void TestRtfWriter::readsBackWithUnrtf()
{
    QFETCH(QString, text);
    QFETCH(bool, coloured);
    const StyledText styled = coloured ? colouredLog() : plain(text);
    QTemporaryDir dir;
    QFile file(dir.filePath(u"doc.rtf"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(writeRtf(styled, testStyle(), file));
    file.close();

    QString read = unrtfOutput(file.fileName(), u"--text"_s, dir);
    // The text output has a heading that ends in a dashed rule; the 18 below is the length of the
    // rule with its line feed.
    const qsizetype bodyStart = read.indexOf(u"-----------------\n"_s);
    QVERIFY2(bodyStart >= 0, qPrintable(read));
    read = decodeUnits(read.mid(bodyStart + 18));
    QCOMPARE(collapsedSpace(read), collapsedSpace(styled.text()));

    if (coloured) {
        // The tables as a reader sees them: both fonts, the colours at their runs.
        const QString html = unrtfOutput(file.fileName(), u"--html"_s, dir);
        QVERIFY2(html.contains(u"<font face=\"DejaVu Sans Mono\">"_s), qPrintable(html));
        QVERIFY(html.contains(u"<font face=\"DejaVu Sans\">"_s));
        QVERIFY(html.contains(u"<font color=\"#d70015\">2021-04-07 18:22:06 "_s));
        QVERIFY(html.contains(u"<font color=\"#1a7a30\">com.apple.TimeMachine "_s));
        QVERIFY(html.contains(u"<font color=\"#0040dd\">kernel "_s));
    }
}

void TestRtfWriter::streamsInBoundedWrites()
{
    StyledText text;
    const QString line = u"2021-04-07 18:22:06.123456+0100 com.apple.x \u00e9 {brace}\n"_s;
    // Alternating colours keep the lines from merging into one run. A line has 54 characters, so
    // 40000 of them make 2,160,000 before escapes, enough for the total checked below.
    for (int i = 0; i < 40000; ++i)
        text.append(line, i % 2 ? TextColor::Red : TextColor::Standard);
    RecordingDevice device;
    QVERIFY(writeRtf(text, testStyle(), device));
    QVERIFY(device.total > 2'000'000);
    // Follows from the limits on either side: 30 writes of at most 65792 bytes hold 1,973,760,
    // less than 2,000,000.
    QVERIFY(device.writes > 30);
    QVERIFY2(device.largestWrite <= 64 * 1024 + 256, qPrintable(QString::number(device.largestWrite)));
}

void TestRtfWriter::reportsAFailedWrite()
{
    RecordingDevice failing(true);
    QVERIFY(!writeRtf(plain(u"text"_s), testStyle(), failing));
}

QTEST_GUILESS_MAIN(TestRtfWriter)
#include "test_rtf_writer.moc"
