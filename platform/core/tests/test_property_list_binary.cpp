/*
 * Checks readPropertyList against binary property lists assembled byte by byte, so that markers,
 * counts, references and trailer figures are all under the test's control. The helpers encode
 * single objects, bplist joins them with a header, an offset table and a trailer, and
 * TrailerOverride lets it write false figures. The table-driven tests pair such documents with an
 * expected value or a part of the error text, while the others cut, corrupt or share objects. An
 * object's position in the list given to bplist is its index, and references are written as these
 * indexes, so inserting or reordering objects means renumbering the references.
 */
#include "property_list_test_support.h"

#include "platform/property_list.h"

#include <QTest>

#include <limits>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Takes int so that markers such as 0xA5 can be written without a cast at each call. The cast to
// char keeps the low 8 bits, and a 0 is stored as an ordinary byte, not taken as an end of string.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int value : values)
        out.append(static_cast<char>(value));
    return out;
}

// Writes the low width bytes of value, highest first: bigEndian(256, 2) gives 0x01 0x00. Higher
// bits are dropped silently. The width must not exceed 8, because a shift by 64 or more is
// undefined for a quint64.
QByteArray bigEndian(quint64 value, int width)
{
    QByteArray out;
    for (int i = width - 1; i >= 0; --i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

// What a test may put into the trailer instead of the true figures.
struct TrailerOverride {
    // A field left unset means that bplist writes the true figure, so a test names only what it
    // wants to falsify.
    std::optional<int> offsetIntSize;
    std::optional<int> objectRefSize;
    std::optional<quint64> objectCount;
    std::optional<quint64> topObject;
    std::optional<quint64> offsetTableOffset;
    // Replaces the offset of the object with this index.
    std::optional<std::pair<int, quint64>> offset;

    // The setters return a reference so that calls can be chained on a temporary. That temporary
    // lives until the end of the full expression, which is long enough for a bplist call; a
    // reference kept beyond it would dangle.
    TrailerOverride& withOffsetIntSize(int size)
    {
        offsetIntSize = size;
        return *this;
    }
    TrailerOverride& withObjectRefSize(int size)
    {
        objectRefSize = size;
        return *this;
    }
    TrailerOverride& withObjectCount(quint64 count)
    {
        objectCount = count;
        return *this;
    }
    TrailerOverride& withTopObject(quint64 index)
    {
        topObject = index;
        return *this;
    }
    TrailerOverride& withOffsetTableOffset(quint64 at)
    {
        offsetTableOffset = at;
        return *this;
    }
    TrailerOverride& withOffset(int index, quint64 at)
    {
        // Only one entry can be replaced; a second call overwrites the first.
        offset = std::pair{index, at};
        return *this;
    }
};

// Builds a binary property list by hand, object by object, in the order given.
QByteArray bplist(const std::vector<QByteArray>& objects, const TrailerOverride& override = {})
{
    // The header takes 8 bytes, so the first object lies at offset 8.
    QByteArray out = "bplist00";
    std::vector<quint64> offsets;
    for (const QByteArray& object : objects) {
        offsets.push_back(static_cast<quint64>(out.size()));
        out += object;
    }
    // The index must be below the number of objects, as operator[] does not check it. Only the
    // table entry changes; the object's bytes stay where they are.
    if (override.offset)
        offsets[static_cast<std::size_t>(override.offset->first)] = override.offset->second;
    const quint64 tableOffset = static_cast<quint64>(out.size());
    // The size at this point is larger than each object's offset, so up to 255 one byte per entry
    // is enough. Two bytes cover documents whose table starts at up to 65535.
    const int offsetIntSize = override.offsetIntSize.value_or(out.size() > 255 ? 2 : 1);
    // The entries are written with a width clamped to 1 to 8, while the trailer below gets the raw
    // figure. A size of 0 or 9 thus yields a well-formed table with one wrong byte in the trailer.
    for (const quint64 offset : offsets)
        out += bigEndian(offset, std::clamp(offsetIntSize, 1, 8));
    // The trailer is 32 bytes: 6 of padding, the 2 sizes, then three 8-byte figures. A document
    // with a single 1-byte object is therefore 8 + 1 + 1 + 32 = 42 bytes long.
    out += QByteArray(6, '\0');
    out.append(static_cast<char>(offsetIntSize));
    // This sets the trailer byte only. The references are already part of the objects' bytes, so a
    // caller that asks for size 2 must also write each reference in 2 bytes.
    out.append(static_cast<char>(override.objectRefSize.value_or(1)));
    out += bigEndian(override.objectCount.value_or(objects.size()), 8);
    // The top object is 0 unless overridden, which is why the tests put the outermost container
    // first.
    out += bigEndian(override.topObject.value_or(0), 8);
    out += bigEndian(override.offsetTableOffset.value_or(tableOffset), 8);
    return out;
}

// A dictionary, an array and every scalar kind in one document.
QByteArray richDocument()
{
    // Object 0 is the dictionary: keys 1, 2 and 3, then values 4, 5 and 6. Object 4 is the array
    // and refers to 7 to 11. The objects take 69 bytes, so the table starts at 77 and the document
    // is 121 bytes long. The "every kind" row spells out the same content and must change with it.
    return bplist({
        bytes({0xD3, 1, 2, 3, 4, 5, 6}),
        bytes({0x55}) + "names",
        bytes({0x54}) + "when",
        bytes({0x63, 0x00, 0xE9, 0xD8, 0x3D, 0xDE, 0x00}),
        bytes({0xA5, 7, 8, 9, 10, 11}),
        bytes({0x33}) + bigEndian(0x41c30f17e7000000, 8),
        bytes({0x43, 1, 2, 3}),
        bytes({0x09}),
        bytes({0x11, 0x01, 0x00}),
        bytes({0x23}) + bigEndian(0x400921fb54442d18, 8),
        bytes({0x52}) + "ok",
        bytes({0x13}) + bigEndian(static_cast<quint64>(-5), 8),
    });
}

} // namespace

// The binary reader on hand-built documents, good and hostile.
class TestPropertyListBinary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs a slot ending in _data first and then calls the slot of the same name without
    // the suffix once for each row.
    void readsObject_data();
    void readsObject();
    void rejectsHostileDocument_data();
    void rejectsHostileDocument();
    void everyTruncationIsAnError();
    void everySingleByteCorruptionIsHandled();
    void sharedObjectsExpandWithinTheObjectLimit();
    void sharedStringsAreDecodedOnce();
};

void TestPropertyListBinary::readsObject_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<PropertyListValue>("expected");
    QTest::newRow("false") << bplist({bytes({0x08})}) << PropertyListValue(false);
    QTest::newRow("true") << bplist({bytes({0x09})}) << PropertyListValue(true);
    QTest::newRow("1-byte integer is unsigned") << bplist({bytes({0x10, 0xFF})}) << PropertyListValue(255);
    QTest::newRow("2-byte integer") << bplist({bytes({0x11, 0xFF, 0xFE})}) << PropertyListValue(65534);
    QTest::newRow("4-byte integer is unsigned")
        << bplist({bytes({0x12, 0xFF, 0xFF, 0xFF, 0xFF})}) << PropertyListValue(4294967295LL);
    QTest::newRow("8-byte integer is signed")
        << bplist({bytes({0x13}) + bigEndian(~quint64{0}, 8)}) << PropertyListValue(-1);
    QTest::newRow("8-byte positive") << bplist({bytes({0x13}) + bigEndian(256, 8)}) << PropertyListValue(256);
    // A 16-byte integer is two 8-byte halves, high half first. A high half of zero makes the low
    // half an unsigned value, up to 2^64 - 1.
    QTest::newRow("16-byte unsigned max")
        << bplist({bytes({0x14}) + bigEndian(0, 8) + bigEndian(~quint64{0}, 8)})
        << PropertyListValue(std::numeric_limits<quint64>::max());
    // A high half of all ones is accepted when the low half has its top bit set, for then the
    // number fits a qint64. Here it is the smallest one, -2^63.
    QTest::newRow("16-byte sign-extended negative")
        << bplist({bytes({0x14}) + bigEndian(~quint64{0}, 8) + bigEndian(quint64{1} << 63, 8)})
        << PropertyListValue(std::numeric_limits<qint64>::min());
    QTest::newRow("4-byte real") << bplist({bytes({0x22}) + bigEndian(0x3fc00000, 4)})
                                 << PropertyListValue(1.5);
    QTest::newRow("8-byte real") << bplist({bytes({0x23}) + bigEndian(0x400921fb54442d18, 8)})
                                 << PropertyListValue(3.141592653589793);
    QTest::newRow("date") << bplist({bytes({0x33}) + bigEndian(0x41c30f17e7000000, 8)})
                          << PropertyListValue(PropertyListDate{639512526.0});
    QTest::newRow("date before 2001") << bplist({bytes({0x33}) + bigEndian(0xbfd0000000000000, 8)})
                                      << PropertyListValue(PropertyListDate{-0.25});
    QTest::newRow("short data") << bplist({bytes({0x43, 1, 2, 3})}) << PropertyListValue(bytes({1, 2, 3}));
    QTest::newRow("empty data") << bplist({bytes({0x40})}) << PropertyListValue(QByteArray());
    // A low nibble of 0xF means that the count follows as an integer object of its own: 0x10
    // announces a 1-byte integer, and 20 is its value.
    QTest::newRow("data with a 1-byte count")
        << bplist({bytes({0x4F, 0x10, 20}) + QByteArray(20, 'z')}) << PropertyListValue(QByteArray(20, 'z'));
    QTest::newRow("data with a 2-byte count")
        << bplist({bytes({0x4F, 0x11, 0x01, 0x00}) + QByteArray(256, 'q')})
        << PropertyListValue(QByteArray(256, 'q'));
    QTest::newRow("ASCII string") << bplist({bytes({0x55}) + "hello"}) << PropertyListValue(u"hello"_s);
    QTest::newRow("empty ASCII string") << bplist({bytes({0x50})}) << PropertyListValue(QString());
    // The count in a UTF-16 marker is in code units, not bytes or characters: 0x63 covers 3 units
    // in 6 bytes, one for the first character and a surrogate pair for the second.
    QTest::newRow("UTF-16 string with a surrogate pair")
        << bplist({bytes({0x63, 0x00, 0xE9, 0xD8, 0x3D, 0xDE, 0x00})}) << PropertyListValue(u"é😀"_s);
    QTest::newRow("long ASCII string")
        << bplist({bytes({0x5F, 0x10, 16}) + "0123456789abcdef"}) << PropertyListValue(u"0123456789abcdef"_s);
    QTest::newRow("empty array") << bplist({bytes({0xA0})}) << PropertyListValue(PropertyListArray{});
    QTest::newRow("array") << bplist({bytes({0xA2, 1, 2}), bytes({0x09}), bytes({0x10, 7})})
                           << PropertyListValue(PropertyListArray{true, 7});
    QTest::newRow("one object referred to twice")
        << bplist({bytes({0xA2, 1, 1}), bytes({0x10, 7})}) << PropertyListValue(PropertyListArray{7, 7});
    QTest::newRow("dict keeps key order")
        << bplist({bytes({0xD2, 1, 2, 3, 4}), bytes({0x51}) + "b", bytes({0x51}) + "a", bytes({0x10, 1}),
                   bytes({0xA0})})
        << PropertyListValue(PropertyListDict{{u"b"_s, 1}, {u"a"_s, PropertyListArray{}}});
    // Keys are references 1, 2, 1 and values 3, 4, 5, which reads as a=1, b=2, a=3. The result
    // keeps a in front of b but with the value 3.
    QTest::newRow("dict repeated key: last value at first place")
        << bplist({bytes({0xD3, 1, 2, 1, 3, 4, 5}), bytes({0x51}) + "a", bytes({0x51}) + "b",
                   bytes({0x10, 1}), bytes({0x10, 2}), bytes({0x10, 3})})
        << PropertyListValue(PropertyListDict{{u"a"_s, 3}, {u"b"_s, 2}});
    QTest::newRow("dict with a UTF-16 key")
        << bplist({bytes({0xD1, 1, 2}), bytes({0x61, 0x00, 0xFC}), bytes({0x08})})
        << PropertyListValue(PropertyListDict{{u"ü"_s, false}});
    // With 2-byte references the bytes 0, 1 after the marker are a single reference to object 1,
    // not two references.
    QTest::newRow("2-byte references and offsets") << bplist(
        {bytes({0xA1, 0, 1}), bytes({0x10, 9})}, TrailerOverride().withOffsetIntSize(2).withObjectRefSize(2))
                                                   << PropertyListValue(PropertyListArray{9});
    QTest::newRow("8-byte offsets") << bplist({bytes({0x09})}, TrailerOverride().withOffsetIntSize(8))
                                    << PropertyListValue(true);
    QTest::newRow("top object not first")
        << bplist({bytes({0x10, 1}), bytes({0xA1, 0})}, TrailerOverride().withTopObject(1))
        << PropertyListValue(PropertyListArray{1});
    QTest::newRow("every kind") << richDocument()
                                << PropertyListValue(PropertyListDict{
                                       {u"names"_s,
                                        PropertyListArray{true, 256, 3.141592653589793, u"ok"_s, -5}},
                                       {u"when"_s, PropertyListDate{639512526.0}},
                                       {u"é😀"_s, QByteArray("\x01\x02\x03")},
                                   });
}

void TestPropertyListBinary::readsObject()
{
    QFETCH(QByteArray, document);
    QFETCH(PropertyListValue, expected);
    QString error;
    const auto value = lumora::platform::readPropertyList(document, &error);
    // A failed check returns from the slot, so the dereference below is reached only with a value.
    QVERIFY2(value, qPrintable(error));
    QCOMPARE(*value, expected);
    // The keys are compared on their own so that their order does not depend on what the
    // comparison of whole values takes into account.
    QCOMPARE(value->toDict().keys(), expected.toDict().keys());
}

void TestPropertyListBinary::rejectsHostileDocument_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("errorPart");
    const QByteArray one = bytes({0x09});
    QTest::newRow("header only") << QByteArray("bplist00") << u"too short"_s;
    QTest::newRow("other version") << QByteArray("bplist01").append(QByteArray(40, '\0'))
                                   << u"Unsupported binary property list version \"01\""_s;
    QTest::newRow("unprintable version")
        << QByteArray("bplist\x01\xff").append(QByteArray(40, '\0')) << u"version \"??\""_s;
    QTest::newRow("offset size 0") << bplist({one}, TrailerOverride().withOffsetIntSize(0))
                                   << u"Offset size 0"_s;
    QTest::newRow("offset size 9") << bplist({one}, TrailerOverride().withOffsetIntSize(9))
                                   << u"Offset size 9"_s;
    QTest::newRow("reference size 0")
        << bplist({one}, TrailerOverride().withObjectRefSize(0)) << u"reference size 0"_s;
    QTest::newRow("reference size 9")
        << bplist({one}, TrailerOverride().withObjectRefSize(9)) << u"reference size 9"_s;
    QTest::newRow("no objects") << bplist({one}, TrailerOverride().withObjectCount(0))
                                << u"declares no objects"_s;
    // The table has room for a single 1-byte entry, so the declared count must be checked against
    // the table's real size. The next row does the same with a count at which multiplying by the
    // entry size could overflow.
    QTest::newRow("more objects than bytes")
        << bplist({one}, TrailerOverride().withObjectCount(1000)) << u"more than the offset table holds"_s;
    QTest::newRow("object count near 2^64") << bplist({one}, TrailerOverride().withObjectCount(~quint64{0}))
                                            << u"more than the offset table holds"_s;
    QTest::newRow("top object out of range")
        << bplist({one}, TrailerOverride().withTopObject(1)) << u"top object 1"_s;
    QTest::newRow("offset table past the end")
        << bplist({one}, TrailerOverride().withOffsetTableOffset(1000)) << u"outside the file"_s;
    // 2^63 does not fit a signed 64-bit size and would turn negative if converted before the range
    // check.
    QTest::newRow("offset table at 2^63")
        << bplist({one}, TrailerOverride().withOffsetTableOffset(quint64{1} << 63)) << u"outside the file"_s;
    QTest::newRow("offset table inside the header")
        << bplist({one}, TrailerOverride().withOffsetTableOffset(4)) << u"outside the file"_s;
    // 200 still fits the 1-byte table entry, so the reader sees exactly this offset, well past the
    // 42 bytes of the document.
    QTest::newRow("object offset past the end")
        << bplist({one}, TrailerOverride().withOffset(0, 200)) << u"outside the object area"_s;
    QTest::newRow("object offset in the header")
        << bplist({one}, TrailerOverride().withOffset(0, 2)) << u"outside the object area"_s;
    QTest::newRow("reference out of range") << bplist({bytes({0xA1, 5})}) << u"reference 5 is out of range"_s;
    QTest::newRow("dict value reference out of range")
        << bplist({bytes({0xD1, 1, 9}), bytes({0x51}) + "k"}) << u"reference 9 is out of range"_s;
    QTest::newRow("array containing itself") << bplist({bytes({0xA1, 0})}) << u"Object 0 contains itself"_s;
    // Neither array refers to itself directly, so the cycle shows only when the reader keeps track
    // of all the containers it is inside.
    QTest::newRow("two arrays containing each other")
        << bplist({bytes({0xA1, 1}), bytes({0xA1, 0})}) << u"contains itself"_s;
    QTest::newRow("dict containing itself")
        << bplist({bytes({0xD1, 1, 0}), bytes({0x51}) + "k"}) << u"contains itself"_s;
    QTest::newRow("huge array count")
        << bplist({bytes({0xAF, 0x13}) + bigEndian(~quint64{0}, 8)}) << u"more than the file holds"_s;
    QTest::newRow("huge dict count") << bplist({bytes({0xDF, 0x13}) + bigEndian(quint64{1} << 62, 8)})
                                     << u"more than the file holds"_s;
    QTest::newRow("huge data count") << bplist({bytes({0x4F, 0x13}) + bigEndian(quint64{1} << 63, 8)})
                                     << u"more than the file holds"_s;
    // Each unit takes 2 bytes, and 2^63 * 2 wraps to 0 in 64 bits, so a check on the multiplied
    // size would let this count through.
    QTest::newRow("huge UTF-16 count")
        << bplist({bytes({0x6F, 0x13}) + bigEndian(quint64{1} << 63, 8)}) << u"more than the file holds"_s;
    // The marker declares 5 bytes and only 2 follow. The table and trailer add 33 more, so 5 bytes
    // would still lie within the document; the read has to be bounded by the end of the object
    // area.
    QTest::newRow("data longer than the file")
        << bplist({bytes({0x45, 1, 2})}) << u"more than the file holds"_s;
    QTest::newRow("count is no integer") << bplist({bytes({0x4F, 0x55}) + "abcde"}) << u"malformed count"_s;
    // The count's value is 0 and would be harmless, but a 16-byte integer is refused as a count
    // whatever it holds.
    QTest::newRow("count of 16 bytes")
        << bplist({bytes({0x4F, 0x14}) + QByteArray(16, '\0')}) << u"malformed count"_s;
    QTest::newRow("count runs past the objects") << bplist({bytes({0x4F, 0x13, 0})}) << u"malformed count"_s;
    QTest::newRow("dict key is no string")
        << bplist({bytes({0xD1, 1, 1}), bytes({0x10, 1})}) << u"key that is not a string"_s;
    QTest::newRow("dict key is an array")
        << bplist({bytes({0xD1, 1, 2}), bytes({0xA0}), bytes({0x09})}) << u"key that is not a string"_s;
    QTest::newRow("null") << bplist({bytes({0x00})}) << u"is a null"_s;
    QTest::newRow("fill") << bplist({bytes({0x0F})}) << u"fill byte"_s;
    QTest::newRow("unknown simple marker") << bplist({bytes({0x0C})}) << u"unknown marker 0x0c"_s;
    QTest::newRow("uid") << bplist({bytes({0x80, 0x01})}) << u"UID"_s;
    QTest::newRow("set") << bplist({bytes({0xC1, 1}), one}) << u"is a set"_s;
    QTest::newRow("ordered set") << bplist({bytes({0xB0})}) << u"is a set"_s;
    QTest::newRow("UTF-8 string") << bplist({bytes({0x71}) + "a"}) << u"UTF-8 string"_s;
    QTest::newRow("unknown marker") << bplist({bytes({0x90})}) << u"unknown marker 0x90"_s;
    QTest::newRow("integer beyond 64 bits")
        << bplist({bytes({0x14}) + bigEndian(1, 8) + bigEndian(0, 8)}) << u"beyond 64 bits"_s;
    // The high half is all ones, but the low half, 5, has its top bit clear. The number is below
    // -2^63 and fits neither qint64 nor quint64.
    QTest::newRow("16-byte negative not sign-extended")
        << bplist({bytes({0x14}) + bigEndian(~quint64{0}, 8) + bigEndian(5, 8)}) << u"beyond 64 bits"_s;
    QTest::newRow("32-byte integer") << bplist({bytes({0x15}) + QByteArray(32, '\0')})
                                     << u"unsupported size"_s;
    QTest::newRow("integer runs past the objects") << bplist({bytes({0x13, 0, 0})}) << u"runs past"_s;
    QTest::newRow("2-byte real") << bplist({bytes({0x21, 0, 0})}) << u"malformed real"_s;
    QTest::newRow("real runs past the objects") << bplist({bytes({0x23, 0, 0})}) << u"malformed real"_s;
    QTest::newRow("4-byte date") << bplist({bytes({0x32, 0, 0, 0, 0})}) << u"malformed date"_s;
    QTest::newRow("non-ASCII byte in an ASCII string")
        << bplist({bytes({0x52, 0xC3, 0xA9})}) << u"non-ASCII"_s;
    QTest::newRow("unpaired surrogate") << bplist({bytes({0x61, 0xD8, 0x00})}) << u"unpaired surrogate"_s;
    QTest::newRow("reversed surrogates")
        << bplist({bytes({0x62, 0xDE, 0x00, 0xD8, 0x3D})}) << u"unpaired surrogate"_s;
    // Object i is an array holding only object i + 1, which gives 600 nested arrays around a
    // boolean. The indexes go beyond 255, hence the 2-byte references.
    QTest::newRow("nested deeper than 512") << [] {
        std::vector<QByteArray> chain;
        for (int i = 0; i < 600; ++i)
            chain.push_back(bytes({0xA1}) + bigEndian(static_cast<quint64>(i + 1), 2));
        chain.push_back(bytes({0x09}));
        return bplist(chain, TrailerOverride().withObjectRefSize(2));
    }() << u"deeper than 512 levels"_s;
}

void TestPropertyListBinary::rejectsHostileDocument()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, errorPart);
    QString error;
    QVERIFY(!lumora::platform::readPropertyList(document, &error));
    QVERIFY2(error.contains(errorPart), qPrintable(error));
    // Keeps messages short whatever the document contains, so an error text must not quote its
    // data at length.
    QVERIFY2(error.size() < 120, qPrintable(error));
}

void TestPropertyListBinary::everyTruncationIsAnError()
{
    const QByteArray document = richDocument();
    // The whole document has to be readable, or the failures below would say nothing about the
    // cutting.
    QVERIFY(lumora::platform::readPropertyList(document));
    for (qsizetype length = 0; length < document.size(); ++length) {
        QString error;
        QVERIFY2(!lumora::platform::readPropertyList(document.left(length), &error),
                 qPrintable(u"prefix of %1 bytes was read"_s.arg(length)));
        QVERIFY(!error.isEmpty());
    }
}

// Under the sanitizers this proves that no corrupted byte leads to an invalid read; here it
// proves that every outcome is a value or an error with a text.
void TestPropertyListBinary::everySingleByteCorruptionIsHandled()
{
    const QByteArray document = richDocument();
    for (qsizetype position = 0; position < document.size(); ++position) {
        // Several of these values are markers tested above: 0x00 is a null, 0x0F a fill byte, 0x80
        // a UID, and 0xAF and 0xDF are an array and a dictionary whose count follows. The same
        // bytes also land in counts, references, offsets and trailer figures.
        for (const int replacement : {0x00, 0x01, 0x0F, 0x7F, 0x80, 0xAF, 0xDF, 0xFF}) {
            QByteArray corrupted = document;
            corrupted[position] = static_cast<char>(replacement);
            QString error;
            const auto value = lumora::platform::readPropertyList(corrupted, &error);
            // Many corruptions still leave a readable document, so either outcome is accepted.
            // What fails is a value together with an error text, or a missing value without one.
            QVERIFY(value.has_value() == error.isEmpty());
        }
    }
}

void TestPropertyListBinary::sharedObjectsExpandWithinTheObjectLimit()
{
    // Each array holds the next one twice: 40 levels would expand to 2^40 values.
    std::vector<QByteArray> objects;
    for (int i = 0; i < 40; ++i)
        objects.push_back(bytes({0xA2, i + 1, i + 1}));
    objects.push_back(bytes({0x09}));
    const QByteArray document = bplist(objects);
    PropertyListLimits limits;
    // The limit applies to values after expansion, not to objects stored: the document has only 41
    // objects, far below 10000.
    limits.maxObjects = 10'000;
    QString error;
    QVERIFY(!lumora::platform::readPropertyList(document, &error, limits));
    QVERIFY2(error.contains(u"More than 10000 values"_s), qPrintable(error));

    // Ten levels expand to 2047 values, which fit.
    std::vector<QByteArray> shallow;
    // The levels hold 1, 2, 4 and so on up to 1024 values, which adds up to 2^11 - 1 = 2047.
    for (int i = 0; i < 10; ++i)
        shallow.push_back(bytes({0xA2, i + 1, i + 1}));
    shallow.push_back(bytes({0x09}));
    QVERIFY(lumora::platform::readPropertyList(bplist(shallow), &error, limits));
}

void TestPropertyListBinary::sharedStringsAreDecodedOnce()
{
    const QByteArray text(4000, 'x');
    // The string's count is the 2-byte integer 0x0FA0, which is 4000 and must match the length of
    // text. The array refers to this one object three times.
    const QByteArray document = bplist({bytes({0xA3, 1, 1, 1}), bytes({0x5F, 0x11, 0x0F, 0xA0}) + text});
    const auto value = lumora::platform::readPropertyList(document);
    QVERIFY(value);
    QCOMPARE(value->size(), 3);
    QCOMPARE(value->at(2).toString(), QString::fromLatin1(text));
    // isSharedWith is true only if both strings use the same character buffer, which equal text
    // alone does not give. It therefore fails if the reader decodes the string anew for each
    // reference.
    QVERIFY(value->at(0).toString().isSharedWith(value->at(2).toString()));
}

// The test needs no GUI, so this main sets up a QCoreApplication only. The moc include after it is
// required because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestPropertyListBinary)
#include "test_property_list_binary.moc"
