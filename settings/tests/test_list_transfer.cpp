/*
 * Checks the export of the three custom lists to a property list file and their import from one.
 * Small helpers assemble XML from fragments, so that a malformed case can depart from a valid file
 * at a chosen spot. readImportFile and readImportData give either the lists or an error text;
 * importListsFromFile builds on such a reading, combines it with the current lists and reports an
 * outcome. The tests cover exact round trips, the wording of refusals, merging against replacing,
 * and that a failure changes neither the old file nor the lists.
 */
#include "settings/default_lists.h"
#include "settings/list_transfer.h"
#include "settings/settings_keys.h"

#include "platform/property_list.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <golden/golden.h>

using namespace lumora;
using namespace lumora::platform;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(NamedSpecList)
Q_DECLARE_METATYPE(CustomLists)

namespace {

// The members are filled by position, in the order predicates, filters, styles. All three have the
// same type, so a swap would compile unnoticed.
CustomLists defaultLists()
{
    return {defaultPredicateList(), defaultFilterList(), defaultStyleList(17)};
}

QByteArray plistOf(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
           + body + "\n</plist>\n";
}

// One entry is enough for a valid list: the name "none" with an empty value.
const QByteArray kGoodList = "<array><array><string>none</string><string></string></array></array>";

// A null QByteArray leaves its key out, which is how the tests make a file that lacks a list. The
// arguments come in the order predicates, styles, filters, unlike the members of CustomLists, so
// take care when reading the calls.
QByteArray dictOf(const QByteArray& pred, const QByteArray& style, const QByteArray& filt)
{
    QByteArray body = "<dict>";
    if (!pred.isNull())
        body += "<key>specPredList</key>" + pred;
    if (!style.isNull())
        body += "<key>specStyleList</key>" + style;
    if (!filt.isNull())
        body += "<key>specFiltList</key>" + filt;
    return plistOf(body + "</dict>");
}

// A file that cannot be opened gives empty bytes, so a missing file fails the comparison with its
// expected content.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The slots that need a file use the shared folder under a file name of their own; the failed
// exports get a fresh folder per row, because they check all that is left in it.
class TestListTransfer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTripsExactly_data();
    void roundTripsExactly();
    void writesTheGoldenFile();
    void writesOnlyTheThreeKeys();
    void readsFilesOfAnotherWriter_data();
    void readsFilesOfAnotherWriter();
    void failedExportKeepsTheOldFile_data();
    void failedExportKeepsTheOldFile();
    void refusesMalformedFiles_data();
    void refusesMalformedFiles();
    void emptyDictionaryImportsNothingSilently();
    void ignoresOtherKeys();
    void merges_data();
    void merges();
    void replacesWhole();
    void importLeavesTheListsOfARefusedFile_data();
    void importLeavesTheListsOfARefusedFile();

private:
    // Lives as long as the test object and is deleted with it, so files stay from one row to the
    // next.
    QTemporaryDir dir_;
};

void TestListTransfer::roundTripsExactly_data()
{
    QTest::addColumn<CustomLists>("lists");
    QTest::newRow("default lists") << defaultLists();
    QTest::newRow("empty lists") << CustomLists{};
    // These strings are easily changed on the way through XML. Markup characters need escaping,
    // text that already reads as an escaped ampersand must not be unescaped twice, and a bare
    // carriage return would be read back as a line feed unless written as a character reference.
    // The letter e with a combining accent must stay two code points. An empty name and two equal
    // entries must survive too, since the format itself does not demand unique names.
    const NamedSpecList awkward{
        {u"none"_s, QString()},
        {uR"(say "hi")"_s, uR"(eventMessage CONTAINS[c] "a \"quoted\" word")"_s},
        {u"A & B"_s, u"a && b & c &amp; d"_s},
        {u"<less>"_s, u"x < 3 && y > 4 <![CDATA[ ]]> </string>"_s},
        {u"📕 émoji 👩‍👩‍👧"_s, u"e\u0301 Ω 日本 🏳️‍🌈"_s},
        {u"  leading spaces"_s, u"   value with spaces   "_s},
        {u"\ttab"_s, u"line\nbreak\r\ncarriage\rreturn"_s},
        {QString(), u"an empty name"_s},
        {u"long"_s, QString(10000, u'x')},
        {u"long mixed"_s,
         QString(2500, u'<') + QString(2500, u'&') + QString(2500, u'"') + QString(2500, u' ')},
        {u"duplicate"_s, u"1"_s},
        {u"duplicate"_s, u"1"_s},
    };
    QTest::newRow("awkward names and values") << CustomLists{awkward, awkward, awkward};
    // A reader that drops text made of white space alone would return empty strings here.
    QTest::newRow("only white space") << CustomLists{{{u" "_s, u"\n"_s}}, {{u"\n\n"_s, u"  "_s}}, {}};
}

// Goes through the file twice: first by the plain reader, then by the full import in replace mode,
// which must not let any of the current lists through.
void TestListTransfer::roundTripsExactly()
{
    QFETCH(CustomLists, lists);
    const QString path = dir_.filePath(u"round trip.plist"_s);
    QString error;
    // On failure the error text becomes the test's message, so the cause shows up in the report.
    QVERIFY2(writeExportFile(path, lists, &error), qPrintable(error));
    const ImportReading reading = readImportFile(path);
    QVERIFY2(reading.lists, qPrintable(reading.error));
    QCOMPARE(*reading.lists, lists);
    // The import in replace mode gives the window exactly the lists exported.
    const ImportOutcome outcome = importListsFromFile(path, defaultLists(), true);
    QCOMPARE(outcome.kind, ImportOutcome::Kind::Imported);
    QCOMPARE(outcome.lists, lists);
}

// A round trip cannot notice a change of format that the writer and the reader share, so the bytes
// are also held against a stored file. Its path is built from the environment variable
// LUMORA_SOURCE_DIR, which has to be set for the test to find it.
void TestListTransfer::writesTheGoldenFile()
{
    const QString path = dir_.filePath(u"defaults.plist"_s);
    QVERIFY(writeExportFile(path, defaultLists()));
    LUMORA_COMPARE_GOLDEN_FILE(readAll(path), qEnvironmentVariable("LUMORA_SOURCE_DIR")
                                                  + u"/settings/tests/data/default_lists_export.plist"_s);
}

void TestListTransfer::writesOnlyTheThreeKeys()
{
    const PropertyListValue root = exportedPropertyList(defaultLists());
    QVERIFY(root.isDict());
    QStringList keys = root.toDict().keys();
    // Sorted so that the comparison does not depend on the order in which the dictionary gives its
    // keys.
    keys.sort();
    QCOMPARE(keys, (QStringList{keys::kSpecFiltList, keys::kSpecPredList, keys::kSpecStyleList}));
    // An entry is an array of exactly two strings; an empty value is written as an empty string
    // rather than left out.
    const PropertyListValue& none = root.value(keys::kSpecPredList).at(0);
    QCOMPARE(none, PropertyListValue(PropertyListArray{u"none"_s, QString()}));
}

// Written by Python's plistlib, as XML and as binary: a file from another tool imports.
void TestListTransfer::readsFilesOfAnotherWriter_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("XML") << u"data/peer_written.plist"_s;
    QTest::newRow("binary") << u"data/peer_written_binary.plist"_s;
}

void TestListTransfer::readsFilesOfAnotherWriter()
{
    QFETCH(QString, file);
    const QString path = QFINDTESTDATA(file);
    // QFINDTESTDATA returns an empty path when it finds no such file; stopping here tells that
    // apart from a reading error.
    QVERIFY(!path.isEmpty());
    const ImportReading reading = readImportFile(path);
    QVERIFY2(reading.lists, qPrintable(reading.error));
    // Both files hold the same lists, so one expectation serves XML and binary alike. It includes
    // markup characters, a leading space, a character outside the basic plane, a combining accent
    // and a value of 1000 characters.
    const CustomLists expected{{{u"none"_s, QString()}, {u"a &<\""_s, u" lead"_s}, {u"📕"_s, u"e\u0301"_s}},
                               {{u"x"_s, QString(1000, u'y')}},
                               {{u"none"_s, u"0h 4 10"_s}}};
    QCOMPARE(*reading.lists, expected);
}

// targetExists says whether something stands at the target before the export, and so whether it
// must still be there afterwards.
void TestListTransfer::failedExportKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<CustomLists>("lists");
    QTest::addColumn<bool>("targetExists");
    // XML 1.0 cannot carry U+0001: nothing is written rather than a file no reader takes.
    QTest::newRow("a character XML cannot carry")
        << u"old.plist"_s << CustomLists{{{u"bad"_s, u"a\u0001b"_s}}, {}, {}} << true;
    // The export does not create parent folders, so the temporary folder must still be empty
    // afterwards.
    QTest::newRow("a folder that does not exist") << u"missing/folder/x.plist"_s << defaultLists() << false;
    // A file cannot take the place of a folder, so this fails at the target itself although the
    // lists are valid.
    QTest::newRow("a folder in the way") << u"folder.plist"_s << defaultLists() << true;
}

void TestListTransfer::failedExportKeepsTheOldFile()
{
    QFETCH(QString, target);
    QFETCH(CustomLists, lists);
    QFETCH(bool, targetExists);
    QTemporaryDir dir;
    const QString path = dir.filePath(target);
    const QByteArray old = "the old file";
    // This row needs a folder at the target, so it must not reach the branch that writes an old
    // file.
    if (target == u"folder.plist")
        QVERIFY(QDir(dir.path()).mkdir(target));
    else if (targetExists) {
        // The file is closed at the end of this block, which puts the old bytes on disk before the
        // export starts.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    QString error;
    QVERIFY(!writeExportFile(path, lists, &error));
    QVERIFY(!error.isEmpty());
    if (target == u"old.plist")
        QCOMPARE(readAll(path), old);
    // No half-written or temporary file is left behind.
    const QStringList left =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // Hidden entries are listed as well, so a temporary file whose name starts with a dot would be
    // noticed.
    QCOMPARE(left, targetExists ? QStringList{target} : QStringList{});
}

void TestListTransfer::refusesMalformedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");

    const QByteArray good = kGoodList;
    QTest::newRow("not a property list")
        << QByteArray("hello, I am text\n") << u"“x.plist” could not be read as a property list. Line 1: "_s;
    QTest::newRow("an empty file") << QByteArray() << u"“x.plist” could not be read as a property list."_s;
    QTest::newRow("cut short") << dictOf(good, good, good).left(200)
                               << u"“x.plist” could not be read as a property list. Line 4: "_s;
    // The signature announces the binary format, but two further bytes are too few for the trailer
    // that must end such a file.
    QTest::newRow("broken binary") << QByteArray("bplist00\x01\x02", 10)
                                   << u"“x.plist” could not be read as a property list."_s;
    // One element gives "1 value" while three give "3 values" further down, so the message has to
    // choose between singular and plural.
    QTest::newRow("root is an array") << plistOf("<array><string>a</string></array>")
                                      << u"“x.plist” holds an array of 1 value, not a dictionary of lists."_s;
    QTest::newRow("root is a string") << plistOf("<string>specPredList</string>")
                                      << u"“x.plist” holds a string, not a dictionary of lists."_s;
    QTest::newRow("lacks the filters")
        << dictOf(good, good, QByteArray()) << u"“x.plist” lacks the list “specFiltList”."_s;
    // The missing lists are named in the order predicates, filters, and the wording changes to the
    // plural.
    QTest::newRow("lacks two lists") << dictOf(QByteArray(), good, QByteArray())
                                     << u"“x.plist” lacks the lists “specPredList”, “specFiltList”."_s;
    QTest::newRow("a list is a string")
        << dictOf("<string>x</string>", good, good)
        << u"In “x.plist”, “specPredList” is a string, not an array of [name, value] entries."_s;
    QTest::newRow("a list is a dictionary")
        << dictOf(good, good, "<dict/>")
        << u"In “x.plist”, “specFiltList” is a dictionary, not an array of [name, value] entries."_s;
    // Entries are counted from 1 in messages: the first entry is valid, the second has three
    // strings, so the text speaks of entry 2.
    QTest::newRow("an entry of three strings")
        << dictOf(good,
                  "<array><array><string>a</string><string>b</string></array>"
                  "<array><string>a</string><string>b</string><string>c</string></array></array>",
                  good)
        << u"In “x.plist”, entry 2 of “specStyleList” is an array of 3 values, not an array of two strings "
           u"(a name and a value)."_s;
    QTest::newRow("an entry of one string")
        << dictOf("<array><array><string>a</string></array></array>", good, good)
        << u"In “x.plist”, entry 1 of “specPredList” is an array of 1 value, not an array of two strings "
           u"(a name and a value)."_s;
    // The count of two is right here, so the message has to add which type does not belong.
    QTest::newRow("a value that is a number")
        << dictOf(good, good, "<array><array><string>a</string><integer>5</integer></array></array>")
        << u"In “x.plist”, entry 1 of “specFiltList” is an array of 2 values holding an integer, not an "
           u"array "
           u"of two strings (a name and a value)."_s;
    QTest::newRow("a name that is a boolean")
        << dictOf(good, good, "<array><array><true/><string>a</string></array></array>")
        << u"In “x.plist”, entry 1 of “specFiltList” is an array of 2 values holding a boolean, not an array "
           u"of two strings (a name and a value)."_s;
    QTest::newRow("an entry that is a string")
        << dictOf("<array><string>none</string></array>", good, good)
        << u"In “x.plist”, entry 1 of “specPredList” is a string, not an array of two strings (a name and a "
           u"value)."_s;
    // The entity is declared nowhere, which makes the XML itself malformed; the parser refuses it
    // before the shape of the lists is looked at.
    QTest::newRow("an undeclared entity")
        << dictOf("<array><array><string>&boom;</string></array></array>", good, good)
        << u"“x.plist” could not be read as a property list. Line 4: "_s;
}

// The file name is passed in only to be quoted in the messages. A refused file must not count as
// an empty dictionary, since that case ends without any error.
void TestListTransfer::refusesMalformedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const ImportReading reading = readImportData(bytes, u"x.plist"_s);
    QVERIFY(!reading.lists);
    QVERIFY(!reading.isEmptyDictionary());
    QVERIFY2(reading.error.startsWith(message), qPrintable(reading.error));
}

// An empty dictionary lies between success and refusal: it gives no lists, yet the import reports
// NothingToImport with an empty error, so nothing has to be shown to the user.
void TestListTransfer::emptyDictionaryImportsNothingSilently()
{
    const ImportReading reading = readImportData(plistOf("<dict/>"), u"x.plist"_s);
    QVERIFY(reading.isEmptyDictionary());
    const QString path = dir_.filePath(u"empty.plist"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(plistOf("<dict/>"));
    // Closing writes out the buffered bytes; without it the import could find the file still
    // empty.
    file.close();
    const ImportOutcome outcome = importListsFromFile(path, defaultLists(), false);
    QCOMPARE(outcome.kind, ImportOutcome::Kind::NothingToImport);
    QVERIFY(outcome.error.isEmpty());
}

void TestListTransfer::ignoresOtherKeys()
{
    QByteArray bytes = dictOf(kGoodList, kGoodList, "<array/>");
    // The opening dict tag occurs once in these bytes, so the foreign key goes in at exactly one
    // place, before the known ones.
    bytes.replace("<dict>", "<dict><key>logLimit</key><integer>5</integer>");
    const ImportReading reading = readImportData(bytes, u"x.plist"_s);
    QVERIFY2(reading.lists, qPrintable(reading.error));
    QCOMPARE(reading.lists->predicates, (NamedSpecList{{u"none"_s, QString()}}));
    // The third argument of dictOf is the filters: an empty array there is a valid list, unlike a
    // missing key.
    QVERIFY(reading.lists->filters.isEmpty());
}

// Merging appends an incoming entry when its name is not yet in the result. Names are compared
// exactly, present values are not overwritten, and the order of the current list stays.
void TestListTransfer::merges_data()
{
    QTest::addColumn<NamedSpecList>("current");
    QTest::addColumn<NamedSpecList>("incoming");
    QTest::addColumn<NamedSpecList>("merged");

    const NamedSpecList filters = defaultFilterList();
    QTest::newRow("a present name keeps its value")
        << filters << NamedSpecList{{u"error"_s, u"other"_s}} << filters;
    QTest::newRow("two entries of one new name: the first only")
        << defaultPredicateList() << NamedSpecList{{u"new"_s, u"1"_s}, {u"new"_s, u"2"_s}}
        << defaultPredicateList() + NamedSpecList{{u"new"_s, u"1"_s}};
    QTest::newRow("a new style goes to the end")
        << defaultStyleList(17) << NamedSpecList{{u"mine"_s, u"0 1 2"_s}}
        << defaultStyleList(17) + NamedSpecList{{u"mine"_s, u"0 1 2"_s}};
    // "Error" and "error " differ from "error" by case and by a trailing space, so both are added;
    // the exact "error" is already among the default filters, so its value "x" is dropped.
    QTest::newRow("case and spaces count")
        << filters << NamedSpecList{{u"Error"_s, u"E"_s}, {u"error "_s, u"e"_s}, {u"error"_s, u"x"_s}}
        << filters + NamedSpecList{{u"Error"_s, u"E"_s}, {u"error "_s, u"e"_s}};
    // The name "a" is taken with value 1, then "b" with 2; the second "a" meets the first one just
    // added and is left out.
    QTest::newRow("into an empty list")
        << NamedSpecList{} << NamedSpecList{{u"a"_s, u"1"_s}, {u"b"_s, u"2"_s}, {u"a"_s, u"3"_s}}
        << NamedSpecList{{u"a"_s, u"1"_s}, {u"b"_s, u"2"_s}};
    QTest::newRow("nothing coming") << filters << NamedSpecList{} << filters;
    // The check for a known name applies to incoming entries only; the user's own duplicates are
    // not cleaned up.
    QTest::newRow("duplicates already present stay")
        << NamedSpecList{{u"a"_s, u"1"_s}, {u"a"_s, u"2"_s}} << NamedSpecList{{u"a"_s, u"3"_s}}
        << NamedSpecList{{u"a"_s, u"1"_s}, {u"a"_s, u"2"_s}};
}

void TestListTransfer::merges()
{
    QFETCH(NamedSpecList, current);
    QFETCH(NamedSpecList, incoming);
    QFETCH(NamedSpecList, merged);
    QCOMPARE(mergedList(current, incoming), merged);
    // The filters get nothing incoming while the other two do, which shows that each list is
    // merged with its own counterpart.
    const CustomLists lists = importedLists({current, current, current}, {incoming, {}, incoming}, false);
    QCOMPARE(lists.predicates, merged);
    QCOMPARE(lists.filters, current);
    QCOMPARE(lists.styles, merged);
}

// Replacing skips the rules of merging: the two equal filters stay doubled, and the empty style
// list of the file displaces the default styles.
void TestListTransfer::replacesWhole()
{
    const CustomLists file{{{u"p"_s, u"1"_s}}, {{u"none"_s, u"x"_s}, {u"none"_s, u"x"_s}}, {}};
    QCOMPARE(importedLists(defaultLists(), file, true), file);
}

void TestListTransfer::importLeavesTheListsOfARefusedFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("text") << QByteArray("{ \"specPredList\": [] }");
    QTest::newRow("a missing list") << dictOf(kGoodList, kGoodList, QByteArray());
    // The predicates and styles are valid and just the filters, passed last, hold a wrong type.
    // Nothing may be taken over from a file that is partly good.
    QTest::newRow("a bad entry in the last list")
        << dictOf(kGoodList, kGoodList, "<array><array><string>a</string><data>AA==</data></array></array>");
}

void TestListTransfer::importLeavesTheListsOfARefusedFile()
{
    QFETCH(QByteArray, bytes);
    const QString path = dir_.filePath(u"refused.plist"_s);
    QFile file(path);
    // All rows use the same path in the shared folder, so the bytes of the row before have to go
    // first.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    // A refusal must not depend on whether the user chose to replace or to merge.
    for (const bool replace : {true, false}) {
        const ImportOutcome outcome = importListsFromFile(path, defaultLists(), replace);
        QCOMPARE(outcome.kind, ImportOutcome::Kind::Refused);
        // Only the path was passed in, so the import itself has to take the file name from it for
        // the message.
        QVERIFY(outcome.error.contains(u"“refused.plist”"_s));
        // A refused outcome carries empty lists, not the current ones. A caller has to look at the
        // kind before it uses them, or it would wipe the user's lists.
        QVERIFY(outcome.lists == CustomLists{});
    }
}

QTEST_GUILESS_MAIN(TestListTransfer)
#include "test_list_transfer.moc"
