/*
 * Decodes and encodes the "bplist00" form, in which numbered objects are found through an offset
 * table and containers refer to their members by number. The reader checks the trailer first,
 * because later bounds checks depend on its fields, then descends recursively from the top object,
 * counting values and tracking the containers it is inside. The writer works in two passes: it
 * flattens the tree into a numbered list, then appends each object while noting its offset, and
 * ends with table and trailer. Both sides refuse unpaired surrogates and share the same nesting
 * ceiling. Reader and writer objects serve one document each.
 */
#include "platform/property_list.h"

#include "property_list_internal.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <unordered_set>

using namespace Qt::StringLiterals;

namespace lumora::platform {

namespace {

constexpr quint64 kHeaderSize = 8;
constexpr quint64 kTrailerSize = 32;

// The object markers, by their high four bits.
enum Marker : quint8 {
    kMarkerSimple = 0x0,
    kMarkerInteger = 0x1,
    kMarkerReal = 0x2,
    kMarkerDate = 0x3,
    kMarkerData = 0x4,
    kMarkerAsciiString = 0x5,
    kMarkerUtf16String = 0x6,
    // This kind, the UID and the two sets are listed only so that the reader can refuse each with
    // its own message; the writer does not produce them.
    kMarkerUtf8String = 0x7,
    kMarkerUid = 0x8,
    kMarkerArray = 0xA,
    kMarkerOrderedSet = 0xB,
    kMarkerSet = 0xC,
    kMarkerDict = 0xD,
};

// Whole marker bytes, not low nibbles: a boolean is its marker, with no payload after it.
constexpr quint8 kFalse = 0x08;
constexpr quint8 kTrue = 0x09;
// A low nibble of 0xF: the count follows as an integer object.
constexpr quint8 kCountFollows = 0xF;

// The fields can be relied on only after readTrailer has accepted them. offsetTableOffset is also
// the end of the object area, the bound that the later range checks use.
struct Trailer {
    int offsetIntSize = 0;
    int objectRefSize = 0;
    quint64 objectCount = 0;
    quint64 topObject = 0;
    quint64 offsetTableOffset = 0;
};

// A low surrogate met by the loop has no partner before it, because a valid pair is skipped as a
// whole; a high one must be followed directly by a low one. An empty string passes.
bool isWellFormedUtf16(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isLowSurrogate(c))
            return false;
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= text.size() || !QChar::isLowSurrogate(text[i + 1].unicode()))
                return false;
            ++i;
        }
    }
    return true;
}

// Reads a "bplist00" document. Every offset, count and reference is checked against the
// buffer before use; objects live between the header and the offset table.
class BinaryPropertyListReader {
public:
    // Keeps a pointer into the bytes and a reference to the error, so both must outlive the
    // reader. The depth limit is clamped between 1 and the ceiling, so a caller's limit cannot
    // make the recursion go deeper than that. The object limit is taken as given, and 0 refuses
    // even the first object.
    BinaryPropertyListReader(const QByteArray& bytes, QString& error, const PropertyListLimits& limits)
        : data_(reinterpret_cast<const quint8*>(bytes.constData())),
          size_(static_cast<quint64>(bytes.size())),
          error_(error),
          maxDepth_(std::clamp(limits.maxDepth, 1, kPropertyListDepthCeiling)),
          maxObjects_(limits.maxObjects)
    {}

    std::optional<PropertyListValue> read()
    {
        // The smallest document is 8 + 1 + 1 + 32 = 42 bytes: header, a one-byte object, a
        // one-byte offset and the trailer. The header comparison and the trailer's position
        // computed from the end need this check first.
        if (size_ < kHeaderSize + 1 + 1 + kTrailerSize)
            return failed(u"The binary property list is too short."_s);
        if (std::memcmp(data_, "bplist00", kHeaderSize) != 0)
            return failed(u"Unsupported binary property list version \"%1\"."_s.arg(headerVersionText()));
        if (!readTrailer())
            return std::nullopt;
        return readObject(trailer_.topObject, 1);
    }

private:
    // The two characters after "bplist", unprintable ones shown as '?'.
    QString headerVersionText() const
    {
        QString version;
        for (quint64 i = 6; i < kHeaderSize; ++i)
            version +=
                data_[i] >= 0x20 && data_[i] < 0x7F ? QChar(static_cast<char16_t>(data_[i])) : QChar(u'?');
        return version;
    }

    std::optional<PropertyListValue> failed(const QString& message)
    {
        // Keeps the first message, which names the actual cause, while the failure passes up
        // through the enclosing containers. The error string therefore has to be empty when
        // reading starts.
        if (error_.isEmpty())
            error_ = message;
        return std::nullopt;
    }

    // The same for functions that return bool.
    bool fail(const QString& message)
    {
        failed(message);
        return false;
    }

    // Big-endian unsigned integer of `width` (1 to 8) bytes; the caller has checked the range.
    quint64 bigEndian(quint64 position, int width) const
    {
        // The bytes 01 2C give 1 * 256 + 44 = 300.
        quint64 value = 0;
        for (int i = 0; i < width; ++i)
            value = (value << 8) | data_[position + static_cast<quint64>(i)];
        return value;
    }

    // True when [position, position + length) lies in the object area.
    bool inObjectArea(quint64 position, quint64 length) const
    {
        // The position is compared before the subtraction, and nothing is added, so huge values
        // from the file cannot wrap around and pass.
        return position <= trailer_.offsetTableOffset && length <= trailer_.offsetTableOffset - position;
    }

    // Reads the fixed fields from the last 32 bytes, ignoring the first six. The order of the
    // checks matters: the entry size must be nonzero before it divides, and the table's position
    // must be before the trailer before the room is computed.
    bool readTrailer()
    {
        const quint64 at = size_ - kTrailerSize;
        trailer_.offsetIntSize = data_[at + 6];
        trailer_.objectRefSize = data_[at + 7];
        trailer_.objectCount = bigEndian(at + 8, 8);
        trailer_.topObject = bigEndian(at + 16, 8);
        trailer_.offsetTableOffset = bigEndian(at + 24, 8);
        if (trailer_.offsetIntSize < 1 || trailer_.offsetIntSize > 8)
            return fail(u"Offset size %1 in the trailer is not 1 to 8."_s.arg(trailer_.offsetIntSize));
        if (trailer_.objectRefSize < 1 || trailer_.objectRefSize > 8)
            return fail(
                u"Object reference size %1 in the trailer is not 1 to 8."_s.arg(trailer_.objectRefSize));
        if (trailer_.objectCount == 0)
            return fail(u"The trailer declares no objects."_s);
        // The table must begin after at least one object byte and leave at least one byte for
        // itself before the trailer.
        if (trailer_.offsetTableOffset <= kHeaderSize || trailer_.offsetTableOffset >= at)
            return fail(u"The offset table offset %1 is outside the file."_s.arg(trailer_.offsetTableOffset));
        const quint64 tableRoom = at - trailer_.offsetTableOffset;
        // Dividing avoids the overflow that count times size could cause. With 11 bytes of room
        // and 2-byte entries at most 5 objects fit.
        if (trailer_.objectCount > tableRoom / static_cast<quint64>(trailer_.offsetIntSize))
            return fail(u"The trailer declares %1 objects, more than the offset table holds."_s.arg(
                trailer_.objectCount));
        if (trailer_.topObject >= trailer_.objectCount)
            return fail(u"The top object %1 is out of range."_s.arg(trailer_.topObject));
        return true;
    }

    // The index must be below objectCount; the trailer check ensures this for the top object and
    // readReference for the others, so the table entry is within the buffer. The offset returned
    // has at least its marker byte in the object area.
    std::optional<quint64> objectOffset(quint64 index)
    {
        const quint64 entry =
            trailer_.offsetTableOffset + index * static_cast<quint64>(trailer_.offsetIntSize);
        const quint64 offset = bigEndian(entry, trailer_.offsetIntSize);
        if (offset < kHeaderSize || offset >= trailer_.offsetTableOffset) {
            failed(u"Object %1 has an offset (%2) outside the object area."_s.arg(index).arg(offset));
            return std::nullopt;
        }
        return offset;
    }

    // The count is in items, not bytes: UTF-16 units for such strings and key-value pairs for
    // dicts.
    struct Counted {
        quint64 count = 0;
        quint64 start = 0; // first byte after the marker and count
    };

    // The element count of a data, string or container object at `offset`.
    std::optional<Counted> readCount(quint64 offset, quint8 lowNibble)
    {
        // The short form keeps the count in the marker itself: 0x53 is an ASCII string of 3
        // characters that starts at the next byte.
        if (lowNibble != kCountFollows)
            return Counted{lowNibble, offset + 1};
        if (!inObjectArea(offset + 1, 1))
            return failedCount(offset);
        // In the long form an integer object follows the marker. For 5F 10 14 the width is 1 byte
        // and the count 20, and the content starts 3 bytes after the object's offset. Widths above
        // 8 bytes are refused because bigEndian cannot hold them.
        const quint8 intMarker = data_[offset + 1];
        const int widthLog = intMarker & 0x0F;
        if ((intMarker >> 4) != kMarkerInteger || widthLog > 3)
            return failedCount(offset);
        const int width = 1 << widthLog;
        if (!inObjectArea(offset + 2, static_cast<quint64>(width)))
            return failedCount(offset);
        return Counted{bigEndian(offset + 2, width), offset + 2 + static_cast<quint64>(width)};
    }

    // Exists because failed returns an optional of another type, which cannot be returned from
    // readCount.
    std::optional<Counted> failedCount(quint64 offset)
    {
        failed(u"The object at offset %1 has a malformed count."_s.arg(offset));
        return std::nullopt;
    }

    // Checks that `count` items of `itemSize` bytes fit from `counted.start` on.
    bool itemsFit(const Counted& counted, quint64 itemSize, quint64 offset)
    {
        // Must pass before a count is used for allocation or address arithmetic. The division
        // keeps the test free of overflow and needs a nonzero itemSize, which holds for the sizes
        // passed: 1, 2, or one or two references.
        if (counted.start > trailer_.offsetTableOffset
            || counted.count > (trailer_.offsetTableOffset - counted.start) / itemSize)
            return fail(
                u"The object at offset %1 declares %2 items, more than the file holds."_s.arg(offset).arg(
                    counted.count));
        return true;
    }

    // Decodes the object with this number, which must be in range. The depth starts at 1 for the
    // top object, and leaves count as a level as well.
    std::optional<PropertyListValue> readObject(quint64 index, int depth)
    {
        if (depth > maxDepth_)
            return failed(u"Objects nested deeper than %1 levels."_s.arg(maxDepth_));
        // Counts each visit, not each distinct object, and does so before the cache lookup. Arrays
        // that each refer twice to the next one double the number of values per level, so a tiny
        // file can describe a huge tree; this count stops it.
        if (++objectsBuilt_ > maxObjects_)
            return failed(u"More than %1 values."_s.arg(maxObjects_));
        if (const auto cached = leafCache_.constFind(index); cached != leafCache_.constEnd())
            return *cached;
        const auto offset = objectOffset(index);
        if (!offset)
            return std::nullopt;
        const quint8 marker = data_[*offset];
        const quint8 kind = marker >> 4;
        // Containers are decoded again for each reference and do not enter the cache, so their
        // members are checked against the depth at which they appear this time.
        if (kind == kMarkerArray || kind == kMarkerDict)
            return readContainer(index, *offset, marker, depth);
        auto leaf = readLeaf(index, *offset, marker);
        if (leaf && isWorthCaching(*leaf))
            leafCache_.insert(index, *leaf);
        return leaf;
    }

    // Short values cost less to decode again than to look up; long ones are kept so that an
    // object referred to from many places is held once, shared by reference count.
    static bool isWorthCaching(const PropertyListValue& leaf)
    {
        constexpr qsizetype kCachedFromBytes = 64;
        // A QString takes two bytes per unit, so strings are cached from 32 units on and data from
        // 64 bytes on.
        return (leaf.isString() && leaf.toString().size() * 2 >= kCachedFromBytes)
               || (leaf.isData() && leaf.toData().size() >= kCachedFromBytes);
    }

    // Handles everything that has no references. Kinds that this reader knows but does not support
    // get their own message, and whatever leaves the switch by a break is reported as an unknown
    // marker.
    std::optional<PropertyListValue> readLeaf(quint64 index, quint64 offset, quint8 marker)
    {
        const quint8 low = marker & 0x0F;
        switch (marker >> 4) {
        case kMarkerSimple:
            if (marker == kFalse || marker == kTrue)
                return PropertyListValue(marker == kTrue);
            if (marker == 0x00)
                return failed(u"Object %1 is a null, which property lists cannot hold."_s.arg(index));
            if (marker == 0x0F)
                return failed(u"Object %1 is a fill byte, not a value."_s.arg(index));
            break;
        case kMarkerInteger:
            return readInteger(index, offset, low);
        case kMarkerReal:
            return readReal(index, offset, low);
        case kMarkerDate:
            // A low nibble of 3 means 2^3 = 8 bytes, whose bits are taken directly as a double
            // counting seconds from 2001.
            if (low == 3 && inObjectArea(offset + 1, 8))
                return PropertyListValue(PropertyListDate{std::bit_cast<double>(bigEndian(offset + 1, 8))});
            return failed(u"Object %1 is a malformed date."_s.arg(index));
        case kMarkerData:
            return readData(offset, low);
        case kMarkerAsciiString:
            return readAsciiString(index, offset, low);
        case kMarkerUtf16String:
            return readUtf16String(index, offset, low);
        case kMarkerUtf8String:
            return failed(
                u"Object %1 is a UTF-8 string, which this format version does not have."_s.arg(index));
        case kMarkerUid:
            return failed(u"Object %1 is a UID (a keyed archive), which is not supported."_s.arg(index));
        case kMarkerOrderedSet:
        case kMarkerSet:
            return failed(u"Object %1 is a set, which is not supported."_s.arg(index));
        default:
            break;
        }
        return failed(u"Object %1 has the unknown marker 0x%2."_s.arg(index).arg(marker, 2, 16, QChar(u'0')));
    }

    // 1, 2 and 4 bytes are unsigned, 8 bytes signed; 16 bytes hold a value that fits
    // 64 bits (the unsigned range above 2^63, or a sign-extended negative one).
    std::optional<PropertyListValue> readInteger(quint64 index, quint64 offset, quint8 widthLog)
    {
        if (widthLog > 4)
            return failed(u"Object %1 is an integer of unsupported size."_s.arg(index));
        const quint64 width = quint64{1} << widthLog;
        if (!inObjectArea(offset + 1, width))
            return failed(u"Object %1 runs past the object area."_s.arg(index));
        // The unsigned value goes in without sign extension, so a single byte FF is 255, while
        // eight bytes of FF take the signed branch below and give -1.
        if (width <= 4)
            return PropertyListValue(bigEndian(offset + 1, static_cast<int>(width)));
        if (width == 8)
            return PropertyListValue(static_cast<qint64>(bigEndian(offset + 1, 8)));
        const quint64 high = bigEndian(offset + 1, 8);
        const quint64 low = bigEndian(offset + 9, 8);
        if (high == 0)
            return PropertyListValue(low);
        // The high half must be pure sign extension of the low half. With the top bit of the low
        // half clear, the number is below -2^63 and does not fit.
        if (high == std::numeric_limits<quint64>::max() && (low >> 63) == 1)
            return PropertyListValue(static_cast<qint64>(low));
        return failed(u"Object %1 is an integer beyond 64 bits."_s.arg(index));
    }

    std::optional<PropertyListValue> readReal(quint64 index, quint64 offset, quint8 widthLog)
    {
        // Widening a float to double is exact, so no digits change; other sizes are refused.
        if (widthLog == 2 && inObjectArea(offset + 1, 4))
            return PropertyListValue(
                static_cast<double>(std::bit_cast<float>(static_cast<quint32>(bigEndian(offset + 1, 4)))));
        if (widthLog == 3 && inObjectArea(offset + 1, 8))
            return PropertyListValue(std::bit_cast<double>(bigEndian(offset + 1, 8)));
        return failed(u"Object %1 is a malformed real."_s.arg(index));
    }

    std::optional<PropertyListValue> readData(quint64 offset, quint8 low)
    {
        const auto counted = readCount(offset, low);
        if (!counted || !itemsFit(*counted, 1, offset))
            return std::nullopt;
        // Copies the bytes, so the value does not depend on the input buffer afterwards.
        return PropertyListValue(QByteArray(reinterpret_cast<const char*>(data_ + counted->start),
                                            static_cast<qsizetype>(counted->count)));
    }

    std::optional<PropertyListValue> readAsciiString(quint64 index, quint64 offset, quint8 low)
    {
        const auto counted = readCount(offset, low);
        if (!counted || !itemsFit(*counted, 1, offset))
            return std::nullopt;
        const auto* begin = data_ + counted->start;
        const auto* end = begin + counted->count;
        // fromLatin1 would accept bytes above 0x7F and turn E9 into an accented letter, so they
        // have to be refused before the conversion.
        if (std::any_of(begin, end, [](quint8 byte) { return byte > 0x7F; }))
            return failed(u"Object %1 is an ASCII string with a non-ASCII byte."_s.arg(index));
        return PropertyListValue(QString::fromLatin1(reinterpret_cast<const char*>(begin),
                                                     static_cast<qsizetype>(counted->count)));
    }

    std::optional<PropertyListValue> readUtf16String(quint64 index, quint64 offset, quint8 low)
    {
        const auto counted = readCount(offset, low);
        if (!counted || !itemsFit(*counted, 2, offset))
            return std::nullopt;
        // The string starts uninitialized, and the loop sets each unit before the text is
        // examined. The count has been checked against the file by then, so the allocation is
        // bounded by the input size.
        QString text(static_cast<qsizetype>(counted->count), Qt::Uninitialized);
        for (quint64 i = 0; i < counted->count; ++i)
            text[static_cast<qsizetype>(i)] =
                QChar(static_cast<char16_t>(bigEndian(counted->start + 2 * i, 2)));
        if (!isWellFormedUtf16(text))
            return failed(u"Object %1 is a UTF-16 string with an unpaired surrogate."_s.arg(index));
        return PropertyListValue(std::move(text));
    }

    // The position comes from a container whose extent itemsFit has accepted. An accepted
    // reference is a valid argument for objectOffset.
    std::optional<quint64> readReference(quint64 position)
    {
        const quint64 reference = bigEndian(position, trailer_.objectRefSize);
        if (reference >= trailer_.objectCount) {
            failed(u"Object reference %1 is out of range (%2 objects)."_s.arg(reference).arg(
                trailer_.objectCount));
            return std::nullopt;
        }
        return reference;
    }

    std::optional<PropertyListValue> readChild(quint64 position, int depth)
    {
        const auto reference = readReference(position);
        if (!reference)
            return std::nullopt;
        // Refuses only objects that are still being built, which means a true cycle. The same
        // array may appear twice side by side, because it has left the path when the second
        // reference is read.
        if (onPath_.contains(*reference))
            return failed(u"Object %1 contains itself."_s.arg(*reference));
        return readObject(*reference, depth);
    }

    std::optional<PropertyListValue> readContainer(quint64 index, quint64 offset, quint8 marker, int depth)
    {
        const bool isDict = (marker >> 4) == kMarkerDict;
        const auto counted = readCount(offset, marker & 0x0F);
        const quint64 refSize = static_cast<quint64>(trailer_.objectRefSize);
        // Each dict item needs two references, one for the key and one for the value, so its item
        // size is doubled.
        if (!counted || !itemsFit(*counted, isDict ? 2 * refSize : refSize, offset))
            return std::nullopt;
        // The object is on the path exactly while its body is read, and it is removed on failure
        // too. readChild refuses objects already there, so the erase cannot take away an outer
        // container's entry.
        onPath_.insert(index);
        auto value = isDict ? readDictBody(index, *counted, depth) : readArrayBody(*counted, depth);
        onPath_.erase(index);
        return value;
    }

    std::optional<PropertyListValue> readArrayBody(const Counted& counted, int depth)
    {
        const quint64 refSize = static_cast<quint64>(trailer_.objectRefSize);
        PropertyListArray array;
        // A value takes more memory than the reference that declares it, so the initial
        // reservation is capped; longer arrays grow as elements are actually decoded.
        array.reserve(static_cast<std::size_t>(std::min<quint64>(counted.count, 4096)));
        for (quint64 i = 0; i < counted.count; ++i) {
            auto element = readChild(counted.start + i * refSize, depth + 1);
            if (!element)
                return std::nullopt;
            array.push_back(std::move(*element));
        }
        return PropertyListValue(std::move(array));
    }

    std::optional<PropertyListValue> readDictBody(quint64 index, const Counted& counted, int depth)
    {
        const quint64 refSize = static_cast<quint64>(trailer_.objectRefSize);
        // The references to all keys come first, then those to all values in the same order. With
        // 3 pairs and 2-byte references starting at 100, keys are at 100, 102 and 104 and values
        // start at 106.
        const quint64 valuesStart = counted.start + counted.count * refSize;
        PropertyListDict dict;
        for (quint64 i = 0; i < counted.count; ++i) {
            // Keys are ordinary objects, so they count toward the depth and object limits too.
            const auto key = readChild(counted.start + i * refSize, depth + 1);
            if (!key)
                return std::nullopt;
            if (!key->isString())
                return failed(u"Object %1 is a dict with a key that is not a string."_s.arg(index));
            auto value = readChild(valuesStart + i * refSize, depth + 1);
            if (!value)
                return std::nullopt;
            // When a key occurs twice, the later value replaces the earlier one, which keeps its
            // position in the order.
            dict.insert(key->toString(), std::move(*value));
        }
        return PropertyListValue(std::move(dict));
    }

    // Borrowed from the caller's byte array.
    const quint8* data_;
    const quint64 size_;
    QString& error_;
    const int maxDepth_;
    const qint64 maxObjects_;
    Trailer trailer_;
    qint64 objectsBuilt_ = 0;
    // Numbers of the containers between the top object and the one being read.
    std::unordered_set<quint64> onPath_;
    // Decoded long strings and data by object number; a hit returns a copy that shares the
    // contents.
    QHash<quint64, PropertyListValue> leafCache_;
};

// One object of the binary form being written: a value, or a dictionary key.
struct FlatObject {
    // One of the two pointers is set and the other is null. Both point into the caller's tree,
    // which must stay unchanged until writing is done.
    const PropertyListValue* value = nullptr;
    const QString* key = nullptr;
    // Object numbers in file order: the elements of an array, or all keys of a dict followed by
    // all its values. Leaves and keys have none.
    std::vector<quint64> references;
};

// Rounds up to a power of two, because an integer object stores its width as an exponent: 70000
// would fit in 3 bytes but gets 4.
int bytesNeeded(quint64 value)
{
    if (value <= 0xFF)
        return 1;
    if (value <= 0xFFFF)
        return 2;
    if (value <= 0xFFFFFFFF)
        return 4;
    return 8;
}

// Higher bytes that do not fit the width are dropped, so callers size the width by the largest
// value they write. 300 in 2 bytes becomes 01 2C.
void appendBigEndian(QByteArray& out, quint64 value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Writes every value as an object of its own (nothing shared), in depth-first order.
class BinaryPropertyListWriter {
public:
    explicit BinaryPropertyListWriter(QString& error) : error_(error) {}

    std::optional<QByteArray> write(const PropertyListValue& value)
    {
        // Tests whether an index came back, not its value: the root's index is 0 and still means
        // success. Flattening has to finish first, since the reference size depends on the final
        // number of objects.
        if (!flatten(value, 0))
            return std::nullopt;
        // The largest reference is the count minus one, so 256 objects still fit one-byte
        // references. The list holds at least the root here.
        const int referenceSize = bytesNeeded(objects_.size() - 1);
        QByteArray out("bplist00");
        std::vector<quint64> offsets;
        offsets.reserve(objects_.size());
        for (const FlatObject& object : objects_) {
            offsets.push_back(static_cast<quint64>(out.size()));
            if (!appendObject(out, object, referenceSize))
                return std::nullopt;
        }
        const quint64 tableOffset = static_cast<quint64>(out.size());
        // Objects are appended in order, so the last offset is the largest and decides the size of
        // all table entries.
        const int offsetSize = bytesNeeded(offsets.back());
        for (const quint64 offset : offsets)
            appendBigEndian(out, offset, offsetSize);
        // The trailer is 6 + 1 + 1 + 8 + 8 + 8 = 32 bytes, with its fields at the places where
        // readTrailer looks for them. The top object is 0 because flatten adds the root first.
        out.append(6, '\0');
        out.append(static_cast<char>(offsetSize));
        out.append(static_cast<char>(referenceSize));
        appendBigEndian(out, objects_.size(), 8);
        appendBigEndian(out, 0, 8);
        appendBigEndian(out, tableOffset, 8);
        return out;
    }

private:
    bool fail(const QString& message)
    {
        error_ = message;
        return false;
    }

    // Adds the value and everything below it to objects_ and returns the value's number. Levels
    // start at 0 and stop at the ceiling, which allows as many levels as the reader does when it
    // counts from 1.
    std::optional<quint64> flatten(const PropertyListValue& value, int level)
    {
        if (level >= kPropertyListDepthCeiling) {
            fail(u"Values nested deeper than %1 levels."_s.arg(kPropertyListDepthCeiling));
            return std::nullopt;
        }
        if (!value.isValid()) {
            fail(u"An invalid value cannot be written."_s);
            return std::nullopt;
        }
        if (value.isString() && !isWellFormedUtf16(value.toString())) {
            fail(u"A string holds an unpaired surrogate."_s);
            return std::nullopt;
        }
        const quint64 index = objects_.size();
        // The slot is taken before the children are visited, so a parent's number is lower than
        // theirs; its references are filled in at the end.
        objects_.push_back({&value, nullptr, {}});
        // Collected in a local vector, because the recursion grows objects_ and may move its
        // elements, which would invalidate a reference to this slot.
        std::vector<quint64> references;
        if (value.isArray()) {
            for (const PropertyListValue& element : value.toArray()) {
                const auto child = flatten(element, level + 1);
                if (!child)
                    return std::nullopt;
                references.push_back(*child);
            }
        } else if (value.isDict()) {
            const auto& entries = value.toDict().entries();
            for (const PropertyListDictEntry& entry : entries) {
                if (!isWellFormedUtf16(entry.key)) {
                    fail(u"A key holds an unpaired surrogate."_s);
                    return std::nullopt;
                }
                // All keys are numbered before any value is flattened. For a root dict with a = 1
                // and b = an empty array, the root is 0, the keys are 1 and 2 and the values 3 and
                // 4, giving the references 1, 2, 3, 4.
                references.push_back(objects_.size());
                objects_.push_back({nullptr, &entry.key, {}});
            }
            for (const PropertyListDictEntry& entry : entries) {
                const auto child = flatten(entry.value, level + 1);
                if (!child)
                    return std::nullopt;
                references.push_back(*child);
            }
        }
        objects_[index].references = std::move(references);
        return index;
    }

    static void appendMarker(QByteArray& out, quint8 kind, quint64 count)
    {
        // Counts up to 14 fit in the marker; 15 needs the long form, since that nibble announces a
        // separate count.
        if (count < kCountFollows) {
            out.append(static_cast<char>((kind << 4) | count));
            return;
        }
        out.append(static_cast<char>((kind << 4) | kCountFollows));
        const int width = bytesNeeded(count);
        // The number of trailing zero bits of a power of two is its exponent, so widths 1, 2, 4
        // and 8 become 0, 1, 2 and 3. A string of 20 ASCII characters starts with 5F 10 14.
        out.append(static_cast<char>((kMarkerInteger << 4) | std::countr_zero(static_cast<unsigned>(width))));
        appendBigEndian(out, count, width);
    }

    // Picks the one-byte form when all units are below 0x80, which includes the empty string.
    // Otherwise the count is in UTF-16 units, so a character outside the basic plane counts as 2.
    static void appendString(QByteArray& out, const QString& text)
    {
        const bool ascii =
            std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii) {
            appendMarker(out, kMarkerAsciiString, static_cast<quint64>(text.size()));
            out.append(text.toLatin1());
            return;
        }
        appendMarker(out, kMarkerUtf16String, static_cast<quint64>(text.size()));
        for (const QChar c : text)
            appendBigEndian(out, c.unicode(), 2);
    }

    static void appendInteger(QByteArray& out, const PropertyListValue& value)
    {
        // An 8-byte integer is read back as signed, so a value from 2^63 on needs the 16-byte form
        // with a zero upper half; in 8 bytes it would come back negative.
        if (value.isUnsignedBeyondSignedRange()) {
            out.append(static_cast<char>((kMarkerInteger << 4) | 4));
            appendBigEndian(out, 0, 8);
            appendBigEndian(out, value.toUnsignedInteger(), 8);
            return;
        }
        const qint64 integer = value.toInteger();
        // Widths below 8 bytes are unsigned, so negative values take the signed 8-byte form.
        const int width = integer < 0 ? 8 : bytesNeeded(static_cast<quint64>(integer));
        // 200 is written as 10 C8, and -1 as 13 followed by eight FF bytes.
        out.append(static_cast<char>((kMarkerInteger << 4) | std::countr_zero(static_cast<unsigned>(width))));
        appendBigEndian(out, static_cast<quint64>(integer), width);
    }

    bool appendObject(QByteArray& out, const FlatObject& object, int referenceSize)
    {
        // Keys must be handled first, because their value pointer is null and is dereferenced
        // below.
        if (object.key) {
            appendString(out, *object.key);
            return true;
        }
        const PropertyListValue& value = *object.value;
        switch (value.type()) {
        case PropertyListValue::Type::Invalid:
            return fail(u"An invalid value cannot be written."_s);
        case PropertyListValue::Type::Dict:
        case PropertyListValue::Type::Array:
            // The count of a dict is its number of pairs, while the loop writes twice as many
            // references.
            appendMarker(out, value.isDict() ? kMarkerDict : kMarkerArray,
                         static_cast<quint64>(value.size()));
            for (const quint64 reference : object.references)
                appendBigEndian(out, reference, referenceSize);
            return true;
        case PropertyListValue::Type::String:
            appendString(out, value.toString());
            return true;
        case PropertyListValue::Type::Integer:
            appendInteger(out, value);
            return true;
        case PropertyListValue::Type::Real:
            out.append(static_cast<char>((kMarkerReal << 4) | 3));
            // Writes the exact bits at full width, so a real read back equals the one stored, and
            // NaN and infinities are kept as well.
            appendBigEndian(out, std::bit_cast<quint64>(value.toReal()), 8);
            return true;
        case PropertyListValue::Type::Boolean:
            out.append(static_cast<char>(value.toBool() ? kTrue : kFalse));
            return true;
        case PropertyListValue::Type::Date:
            out.append(static_cast<char>((kMarkerDate << 4) | 3));
            appendBigEndian(out, std::bit_cast<quint64>(value.toDate()->secondsSince2001), 8);
            return true;
        case PropertyListValue::Type::Data: {
            const QByteArray bytes = value.toData();
            appendMarker(out, kMarkerData, static_cast<quint64>(bytes.size()));
            out.append(bytes);
            return true;
        }
        }
        return fail(u"An invalid value cannot be written."_s);
    }

    QString& error_;
    // The position in this vector is the object's number in the file.
    std::vector<FlatObject> objects_;
};

} // namespace

namespace detail {

// The caller passes an empty error string; text already in it would be kept in place of the
// reader's message.
std::optional<PropertyListValue> readBinaryPropertyList(const QByteArray& bytes, QString& error,
                                                        const PropertyListLimits& limits)
{
    return BinaryPropertyListReader(bytes, error, limits).read();
}

} // namespace detail

std::optional<QByteArray> writePropertyListBinary(const PropertyListValue& value, QString* error)
{
    QString message;
    auto bytes = BinaryPropertyListWriter(message).write(value);
    // The caller's error string changes only on failure, as with reading.
    if (!bytes)
        detail::setError(error, message);
    return bytes;
}

} // namespace lumora::platform
