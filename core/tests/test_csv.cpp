/*
 * Checks the conversion of parsed logs to CSV, from single fields up to whole texts. Small JSON
 * fixtures go through logOf; rowOf turns one entry into a row, and messageField cuts the message
 * out of such a row. parseCsvLine reads rows back independently of the converter, so quoting is
 * judged by what a reader gets. The later tests convert whole logs and check the header, the kinds
 * shown, the text runs and the joining of later rows to an earlier conversion.
 */
#include "core/csv.h"
#include "core/field_set.h"

#include <QTest>

using namespace lumora;
using namespace Qt::StringLiterals;

namespace {

// A fixture that does not parse ends the whole run, so callers use the pointer without a check.
std::shared_ptr<const ParsedLog> logOf(const QByteArray& json)
{
    auto log = ParsedLog::parse(json);
    if (!log)
        qFatal("fixture is no JSON array: %s", json.constData());
    return log;
}

// The row comes back with its closing line feed.
QString rowOf(const QByteArray& entryJson, int osVersion = 17)
{
    const auto log = logOf("[" + entryJson + "]");
    std::string row;
    appendCsvRow(row, log->at(EntryIndex{0}), osVersion);
    return QString::fromStdString(row);
}

// The message column of a 16-key row whose only key is the message.
QString messageField(const QString& message)
{
    QByteArray json = message.toUtf8();
    // Backslashes are doubled first. Done later, that step would also double the ones added for
    // quotes and line ends, and a quote in the message would then end the JSON string.
    json.replace('\\', "\\\\").replace('"', "\\\"").replace('\n', "\\n").replace('\r', "\\r");
    const QString row = rowOf("{\"eventMessage\":\"" + json + "\"}", 12);
    // timestamp ("") then 9 columns before the message; 5 after it.
    const QString prefix = u"\"\",,\"\",\"\",\"\",,,,,,"_s;
    // Absent text columns give a quoted empty field and absent number columns give nothing, so the
    // six commas ending the prefix enclose five empty number columns. The suffix is five text
    // columns and the line feed.
    const QString suffix = u",\"\",\"\",\"\",\"\",\"\"\n"_s;
    // An unexpected row is returned whole, so that the failed comparison shows it.
    if (!row.startsWith(prefix) || !row.endsWith(suffix))
        return u"<malformed row: "_s + row + u'>';
    return row.mid(prefix.size(), row.size() - prefix.size() - suffix.size());
}

// Splits one CSV line into fields by RFC 4180 and says whether it is well formed.
bool parseCsvLine(const QString& line, QStringList* fields)
{
    // A comma at the end opens one more empty field: `a,` gives two fields, and an empty line
    // gives one. When the result is false, `fields` holds what was read before the error.
    fields->clear();
    QString field;
    qsizetype i = 0;
    while (true) {
        if (i < line.size() && line[i] == u'"') {
            ++i;
            while (true) {
                if (i >= line.size())
                    return false;
                // Inside quotes a doubled quote stands for one and a single quote closes the
                // field: `"a""b"` reads as a"b.
                if (line[i] == u'"') {
                    if (i + 1 < line.size() && line[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i++];
            }
        } else {
            // A bare field may hold no quote at all, which catches a column that was written
            // without quoting.
            while (i < line.size() && line[i] != u',') {
                if (line[i] == u'"')
                    return false;
                field += line[i++];
            }
        }
        fields->append(field);
        field.clear();
        // After a field only the end or a comma may follow, so `"a"b` is refused.
        if (i == line.size())
            return true;
        if (line[i] != u',')
            return false;
        ++i;
    }
}

} // namespace

// The CSV conversion: rows per system version, quoting, the timestamp split, the message.
class TestCsv : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesRowsPerSystemVersion_data();
    void writesRowsPerSystemVersion();
    void treatsTheMessage_data();
    void treatsTheMessage();
    void quotesEveryTextColumn_data();
    void quotesEveryTextColumn();
    void keepsRowsValidAtAnyCut();
    void convertsShownKindsWithoutCap();
    void arrivalsExtendAConversion();
    void givesNothingWithoutEntries();
};

void TestCsv::writesRowsPerSystemVersion_data()
{
    // The traceID is 2^53 + 1, which a double cannot hold, so the row matches only if the integer
    // is carried exactly. formatString is given to show that no version writes it.
    const QByteArray full =
        R"({"timestamp":"2021-04-07 18:22:06.123456+0100","machTimestamp":1234,)"
        R"("messageType":"Default","category":"net","subsystem":"com.apple.x","processUniqueID":5,)"
        R"("threadID":77,"traceID":9007199254740993,"senderProgramCounter":12,"processID":0,)"
        R"("eventMessage":"hi","processImagePath":"/bin/p","processImageUUID":"U1",)"
        R"("senderImagePath":"/lib/s","senderImageUUID":"U2","timezoneName":"","eventType":"logEvent",)"
        R"("activityIdentifier":0,"parentActivityIdentifier":1,"creatorActivityID":2,"signpostID":3,)"
        R"("signpostName":"n","signpostType":"t","signpostScope":"s","formatString":"%s","source":null})";
    // The 16 keys make 18 fields, because a full timestamp splits into date, time and zone.
    const QString common =
        uR"("2021-04-07","18:22:06.123456","+0100",1234,"Default","net","com.apple.x",5,77,9007199254740993,12,0,"hi","/bin/p","U1","/lib/s","U2","")"_s;
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<int>("osVersion");
    QTest::addColumn<QString>("row");
    QTest::newRow("12: 16 keys") << full << 12 << common + u"\n"_s;
    QTest::newRow("13: 22 keys, source last")
        << full << 13 << common + uR"(,"logEvent",0,1,2,3,null)"_s + u"\n"_s;
    QTest::newRow("17: 25 keys, no formatString")
        << full << 17 << common + uR"(,"logEvent",0,1,2,3,"n","t","s",null)"_s + u"\n"_s;
    QTest::newRow("absent keys per kind") << QByteArray(R"({"processID":0})") << 13
                                          << uR"("",,"","","",,,,,0,"","","","","","","",,,,,)"_s + u"\n"_s;
    // Without a split the timestamp is one field, so this row has 16 fields and not 18.
    QTest::newRow("short timestamp stays whole")
        << QByteArray(R"({"timestamp":"2021-04-07 18:22"})") << 12
        << uR"("2021-04-07 18:22",,"","","",,,,,,"","","","","","")"_s + u"\n"_s;
    // 10 characters of date, a space that is dropped, 15 of time, and the remaining 3 as the zone.
    QTest::newRow("timestamp of 29 characters splits")
        << QByteArray(R"({"timestamp":"2021-04-07 18:22:06.123456+01"})") << 12
        << uR"("2021-04-07","18:22:06.123456","+01",,"","","",,,,,,"","","","","","")"_s + u"\n"_s;
    // Unquoted, the comma would turn this value into two fields.
    QTest::newRow("text in a number column is quoted")
        << QByteArray(R"({"processID":"1,2"})") << 12
        << uR"("",,"","","",,,,,"1,2","","","","","","")"_s + u"\n"_s;
    QTest::newRow("null in a number column is empty")
        << QByteArray(R"({"processID":null,"threadID":true})") << 12
        << uR"("",,"","","",,true,,,,"","","","","","")"_s + u"\n"_s;
    // A source that is present is written as null whatever it holds; in the row with absent keys
    // above, the missing source leaves its field empty.
    QTest::newRow("source of any value is null")
        << QByteArray(R"({"source":"disk"})") << 17
        << uR"("",,"","","",,,,,,"","","","","","","",,,,,"","","",null)"_s + u"\n"_s;
}

void TestCsv::writesRowsPerSystemVersion()
{
    QFETCH(QByteArray, entry);
    QFETCH(int, osVersion);
    QFETCH(QString, row);
    QCOMPARE(rowOf(entry, osVersion), row);
}

// The expected fields include the enclosing quotes.
void TestCsv::treatsTheMessage_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("field");
    const QString a255(255, u'a');
    QTest::newRow("quote inside") << u"a\"b"_s << u"\"a\"\"b\""_s;
    QTest::newRow("single quote") << u"\""_s << u"\"\"\"\""_s;
    // The quote and the combining accent form one visible character, yet the quote must still be
    // doubled.
    QTest::newRow("quote before combining mark") << u"x\"\u0301y"_s << u"\"x\"\"\u0301y\""_s;
    QTest::newRow("line feeds become spaces") << u"one\ntwo\n"_s << u"\"one two \""_s;
    QTest::newRow("lone line feed stays") << u"\n"_s << u"\"\n\""_s;
    QTest::newRow("CRLF alone is one character") << u"\r\n"_s << u"\"\r\n\""_s;
    // Only the line feed turns into a space; the carriage return before it stays.
    QTest::newRow("CRLF in text loses its LF") << u"a\r\nb"_s << u"\"a\r b\""_s;
    QTest::newRow("300 cut to 255") << QString(300, u'a') << u'"' + a255 + u'"';
    QTest::newRow("255 kept") << a255 << u'"' + a255 + u'"';
    // The cut counts doubled quotes: 254 letters and a pair make 256, so the cut at 255 would
    // leave half a pair, which would break the closing quote.
    QTest::newRow("cut inside a pair drops its half")
        << QString(254, u'a') + u"\"bc"_s << u'"' + QString(254, u'a') + u'"';
    // Here the pair takes places 254 and 255 and just fits. The last of the three quotes closes
    // the field.
    QTest::newRow("pair ending at the cut stays")
        << QString(253, u'a') + u"\"bc"_s << u'"' + QString(253, u'a') + u"\"\"\""_s;
    // 250 letters and seven line feeds are 257 characters; cut to 255, five spaces remain.
    QTest::newRow("line feeds replaced before the cut")
        << QString(250, u'a') + u"\n\n\n\n\n\n\n"_s << u'"' + QString(250, u'a') + u"     \""_s;
    QString accents;
    for (int i = 0; i < 300; ++i)
        accents += u"e\u0301"_s;
    // Each accented letter is two UTF-16 units, so 255 of them take 510.
    QTest::newRow("cut counts combining marks as one") << accents << u'"' + accents.left(510) + u'"';
    QString emoji;
    for (int i = 0; i < 260; ++i)
        emoji += u"\U0001F469\u200D\U0001F4BB"_s;
    // Each joined emoji is five units: two surrogate pairs and the joiner between them.
    QTest::newRow("cut counts joined emoji as one") << emoji << u'"' + emoji.left(255 * 5) + u'"';
    QTest::newRow("empty") << QString() << u"\"\""_s;
}

void TestCsv::treatsTheMessage()
{
    QFETCH(QString, message);
    QFETCH(QString, field);
    QCOMPARE(messageField(message), field);
}

void TestCsv::quotesEveryTextColumn_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<int>("column"); // field index in the parsed row (timestamp is three)
    QTest::addColumn<QString>("value");
    QTest::newRow("signpost name") << QByteArray(R"({"signpostName":"Render \"Main\""})") << 23
                                   << u"Render \"Main\""_s;
    QTest::newRow("subsystem") << QByteArray(R"({"subsystem":"a\"b"})") << 6 << u"a\"b"_s;
    QTest::newRow("category with comma") << QByteArray(R"({"category":"x,\"y\""})") << 5 << u"x,\"y\""_s;
    QTest::newRow("process path") << QByteArray(R"({"processImagePath":"/A \"B\"/c"})") << 13
                                  << u"/A \"B\"/c"_s;
    QTest::newRow("sender path") << QByteArray(R"({"senderImagePath":"\""})") << 15 << u"\""_s;
    QTest::newRow("timezone") << QByteArray(R"({"timezoneName":"\"\u0301"})") << 17 << u"\"\u0301"_s;
    QTest::newRow("event type") << QByteArray(R"({"eventType":"odd\"type"})") << 18 << u"odd\"type"_s;
    // The time part is 15 characters with the quote counted once, so the split has to come before
    // the doubling.
    QTest::newRow("timestamp's own quote")
        << QByteArray(R"({"timestamp":"2021-04-07 18:22:06.1\"3456+0100"})") << 1 << u"18:22:06.1\"3456"_s;
    QTest::newRow("message") << QByteArray(R"({"eventMessage":"say \"hi\"\nnow"})") << 12
                             << u"say \"hi\" now"_s;
}

void TestCsv::quotesEveryTextColumn()
{
    QFETCH(QByteArray, entry);
    QFETCH(int, column);
    QFETCH(QString, value);
    // A full timestamp makes its three columns, so that every row has 27 fields.
    if (!entry.contains("\"timestamp\""))
        entry.insert(1, "\"timestamp\":\"2021-04-07 18:22:06.123456+0100\",");
    QString row = rowOf(entry, 17);
    QVERIFY(row.endsWith(u'\n'));
    // Left in place, the line feed would be read into the last field, which is unquoted.
    row.chop(1);
    QStringList fields;
    QVERIFY2(parseCsvLine(row, &fields), qPrintable(row));
    // 25 keys, with the timestamp giving three fields instead of one.
    QCOMPARE(fields.size(), 27);
    QCOMPARE(fields.at(column), value);
}

void TestCsv::keepsRowsValidAtAnyCut()
{
    // Quotes at every position around the cut: the message field must stay well formed.
    for (int quoteAt = 240; quoteAt < 262; ++quoteAt) {
        // The earlier quote, at half the position, is doubled too and moves the later one along by
        // one. The later pair is therefore split by the cut when quoteAt is 253.
        QString message(300, u'm');
        message[quoteAt] = u'"';
        message[quoteAt / 2] = u'"';
        const QString field = messageField(message);
        QStringList fields;
        QVERIFY2(parseCsvLine(field, &fields), qPrintable(field));
        QCOMPARE(fields.size(), 1);
        // Of the 255 places, at most two go to doubling or to a dropped half, so 253 or 254
        // characters come back; the bound leaves one to spare.
        QVERIFY(fields.front().size() >= 254 - 2);
        QVERIFY(message.startsWith(fields.front()));
    }
}

// By default log entries are shown and signposts and activities are not. An unknown kind and an
// entry without a kind are shown under both settings.
void TestCsv::convertsShownKindsWithoutCap()
{
    QByteArray json = "[";
    for (int i = 0; i < 1005; ++i)
        json += R"({"eventType":"logEvent","processID":)" + QByteArray::number(i) + "},";
    json +=
        R"({"eventType":"signpostEvent","processID":-1},{"eventType":"activityCreateEvent","processID":-2},)"
        R"({"eventType":"other","processID":-3},{"processID":-4}])";
    const auto log = logOf(json);
    CsvSettings settings;
    settings.osVersion = 12;
    settings.fontSize = 14.0;
    const auto text = csvConversionText(log.get(), settings);
    QVERIFY(text);
    // The header, the 1005 log entries, and the two entries of unknown or absent kind.
    QCOMPARE(text->paragraphCount(), 1 + 1005 + 2);
    QVERIFY(text->text().startsWith(csvHeaderFor(12)));
    QCOMPARE(text->lineText(LineIndex{1006}).toString(), uR"("",,"","","",,,,,-3,"","","","","","")"_s);
    QVERIFY(!text->text().contains(u",-1,"_s));
    QCOMPARE(text->colorRuns().size(), std::size_t(1));
    QCOMPARE(text->colorRuns().front().color, TextColor::Standard);
    QCOMPARE(text->fontRuns().size(), std::size_t(1));
    QCOMPARE(text->fontRuns().front().role, FontRole::Monospaced);
    QCOMPARE(text->fontSize(), 14.0);

    settings.shown.showLogEntries = false;
    settings.shown.showSignposts = true;
    settings.shown.showActivities = true;
    const auto others = csvConversionText(log.get(), settings);
    QVERIFY(others);
    // The log entries are gone; the signpost, the activity and the two others remain below the
    // header.
    QCOMPARE(others->paragraphCount(), 1 + 4);
}

void TestCsv::arrivalsExtendAConversion()
{
    // Two signposts among logs, the second part on the helper threads' path.
    QByteArray first = "[";
    QByteArray second = "[";
    QByteArray whole = "[";
    for (int i = 0; i < 1500; ++i) {
        const QByteArray entry = R"({"eventType":")" + QByteArray(i % 7 == 3 ? "signpostEvent" : "logEvent")
                                 + R"(","eventMessage":"m)" + QByteArray::number(i) + R"( \"q\""})";
        QByteArray& part = i < 200 ? first : second;
        // Each part starts as "[", so a size above one means that an entry is already there and a
        // comma is due.
        part += (part.size() > 1 ? "," : "") + entry;
        whole += (whole.size() > 1 ? "," : "") + entry;
    }
    first += "]";
    second += "]";
    whole += "]";
    for (const bool signposts : {false, true}) {
        CsvSettings settings;
        settings.shown.showSignposts = signposts;
        const auto converted = csvConversionText(logOf(first).get(), settings);
        QVERIFY(converted);
        const StyledText rows = csvRowsText(*logOf(second), settings);
        // csvRowsText must give rows without a header, or the joined text would hold a second one
        // in the middle.
        QCOMPARE(converted->text() + rows.text(), csvConversionText(logOf(whole).get(), settings)->text());
        QCOMPARE(rows.fontRuns().front().role, FontRole::Monospaced);
    }
}

// No log and a log without entries both give no text at all, which callers must tell apart from a
// text that holds just the header.
void TestCsv::givesNothingWithoutEntries()
{
    QVERIFY(!csvConversionText(nullptr, CsvSettings{}));
    QVERIFY(!csvConversionText(ParsedLog::empty().get(), CsvSettings{}));
    QVERIFY(!csvConversionText(logOf("[]").get(), CsvSettings{}));
    // A log of entries none of which is shown still gives the header.
    CsvSettings settings;
    settings.shown.showLogEntries = false;
    const auto text = csvConversionText(logOf(R"([{"eventType":"logEvent"}])").get(), settings);
    QVERIFY(text);
    QCOMPARE(text->text(), csvHeaderFor(17));
}

// The test class is defined in this source, so its moc output has to be included here as well.
QTEST_GUILESS_MAIN(TestCsv)
#include "test_csv.moc"
