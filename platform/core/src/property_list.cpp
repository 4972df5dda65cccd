/*
 * Holds the in-memory form of a property list, an insertion-ordered dict and a variant-like value
 * that contain each other, and the entry points that read and write files. Typed getters never
 * convert between kinds: a mismatch gives the fallback, null or a shared empty object. Reading
 * checks the size, picks the binary or XML reader by the first bytes and reports a message only on
 * failure. Dates are seconds since 2001-01-01 UTC, and the date helpers turn them into the fixed
 * 20-character text and back. Conversion to and from QVariant walks the tree recursively.
 */
#include "platform/property_list.h"

#include "platform/civil_date.h"
#include "property_list_internal.h"

#include <vocabulary/reference_seconds.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace lumora::platform {

namespace {

// Lookups return references, so a miss needs an object that outlives the call. This one is shared
// by all misses and must stay const.
const PropertyListValue& invalidValue()
{
    static const PropertyListValue invalid;
    return invalid;
}

const PropertyListDict& emptyDict()
{
    static const PropertyListDict empty;
    return empty;
}

const PropertyListArray& emptyArray()
{
    static const PropertyListArray empty;
    return empty;
}

constexpr qint64 kSecondsPerDay = 86400;

// Checks at compile time that the calendar helper and the reference constant agree: 11323 days
// from 1970 to 2001 times 86400 is 978307200 seconds. If they drifted apart, all date text would
// shift.
static_assert(daysFromCivil(2001, 1, 1) * kSecondsPerDay == kReferenceDateUnixWholeSeconds);

// The four-digit years the text form can carry.
constexpr qint64 kFirstWritableSecond =
    daysFromCivil(1, 1, 1) * kSecondsPerDay - kReferenceDateUnixWholeSeconds;
// The second before year 10000 begins, that is 9999-12-31T23:59:59.
constexpr qint64 kLastWritableSecond =
    daysFromCivil(10000, 1, 1) * kSecondsPerDay - kReferenceDateUnixWholeSeconds - 1;

// Accepts ASCII digits only, so signs, spaces and other scripts' digits are refused. The caller
// guarantees that the range lies inside the text and is short enough for an int; four digits is
// the longest used here.
std::optional<int> digitsValue(QStringView text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// Recurses through fromVariant. An element of an unsupported type becomes an invalid value instead
// of being dropped, so the later elements keep their positions.
PropertyListValue variantListToValue(const QVariantList& list)
{
    PropertyListArray array;
    array.reserve(static_cast<std::size_t>(list.size()));
    for (const QVariant& element : list)
        array.push_back(PropertyListValue::fromVariant(element));
    return array;
}

} // namespace

// An entry holds a value and a value can hold a dict, so these members are defined here, where
// both types are complete.
PropertyListDict::PropertyListDict() = default;
PropertyListDict::PropertyListDict(const PropertyListDict&) = default;
PropertyListDict::PropertyListDict(PropertyListDict&&) noexcept = default;
PropertyListDict& PropertyListDict::operator=(const PropertyListDict&) = default;
PropertyListDict& PropertyListDict::operator=(PropertyListDict&&) noexcept = default;
PropertyListDict::~PropertyListDict() = default;

// Goes through insert, so a repeated key keeps its first position and takes its last value.
PropertyListDict::PropertyListDict(std::initializer_list<std::pair<QString, PropertyListValue>> entries)
{
    for (const auto& [key, value] : entries)
        insert(key, value);
}

qsizetype PropertyListDict::size() const
{
    return static_cast<qsizetype>(entries_.size());
}

bool PropertyListDict::contains(const QString& key) const
{
    return position(key) >= 0;
}

// A missing key and a key stored with an invalid value look the same here; find tells them apart.
const PropertyListValue& PropertyListDict::value(const QString& key) const
{
    const PropertyListValue* found = find(key);
    return found ? *found : invalidValue();
}

// The pointer leads into the entry vector, so an insert or remove on this dict can leave it
// dangling.
const PropertyListValue* PropertyListDict::find(const QString& key) const
{
    const qsizetype at = position(key);
    return at < 0 ? nullptr : &entries_[static_cast<std::size_t>(at)].value;
}

PropertyListValue* PropertyListDict::find(const QString& key)
{
    const qsizetype at = position(key);
    return at < 0 ? nullptr : &entries_[static_cast<std::size_t>(at)].value;
}

QStringList PropertyListDict::keys() const
{
    QStringList keys;
    keys.reserve(size());
    for (const PropertyListDictEntry& entry : entries_)
        keys.append(entry.key);
    return keys;
}

// Replacing a value keeps the entry's place in the order, and only new keys are appended. The hash
// index is either empty or covers every entry: it stays empty while the dict is small, is built
// whole once the size passes kLinearSearchSize, and then grows with each append.
void PropertyListDict::insert(const QString& key, PropertyListValue value)
{
    if (PropertyListValue* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    entries_.push_back({key, std::move(value)});
    if (!index_.isEmpty())
        index_.insert(key, size() - 1);
    else if (size() > kLinearSearchSize)
        reindexFrom(0);
}

// Erasing moves the later entries down by one, so their index positions must be rewritten.
// Removing position 2 of 5 moves entries 3 and 4 to 2 and 3, and only those two are indexed again.
// The index is kept even when the dict shrinks below the threshold.
bool PropertyListDict::remove(const QString& key)
{
    const qsizetype at = position(key);
    if (at < 0)
        return false;
    entries_.erase(entries_.begin() + at);
    if (!index_.isEmpty()) {
        index_.remove(key);
        reindexFrom(at);
    }
    return true;
}

void PropertyListDict::clear()
{
    entries_.clear();
    index_.clear();
}

// An empty index means that it was not built, not that the dict is empty, so the entries are then
// searched one by one.
qsizetype PropertyListDict::position(const QString& key) const
{
    if (!index_.isEmpty())
        return index_.value(key, -1);
    for (qsizetype i = 0; i < size(); ++i) {
        if (entries_[static_cast<std::size_t>(i)].key == key)
            return i;
    }
    return -1;
}

// Assignment through the subscript adds missing keys and overwrites old positions, which lets the
// same loop build the index from 0 and repair it after a removal.
void PropertyListDict::reindexFrom(qsizetype first)
{
    for (qsizetype i = first; i < size(); ++i)
        index_[entries_[static_cast<std::size_t>(i)].key] = i;
}

// Order does not count. Keys are unique within a dict, so equal sizes and a match in b for each
// entry of a are enough to prove equality.
bool operator==(const PropertyListDict& a, const PropertyListDict& b)
{
    if (a.size() != b.size())
        return false;
    return std::all_of(a.entries_.begin(), a.entries_.end(), [&b](const PropertyListDictEntry& entry) {
        const PropertyListValue* other = b.find(entry.key);
        return other && *other == entry.value;
    });
}

// Keeps one representation per number: up to 2^63 - 1 it is stored signed, and only larger values
// use the unsigned alternative. Equality compares the alternatives too, so a small number stored
// unsigned would differ from the same number stored signed.
void PropertyListValue::setUnsigned(quint64 integer)
{
    if (integer <= static_cast<quint64>(std::numeric_limits<qint64>::max()))
        data_.emplace<qint64>(static_cast<qint64>(integer));
    else
        data_.emplace<quint64>(integer);
}

// The case numbers are the positions of the alternatives in data_, so reordering or adding
// alternatives there requires the same change here. Two positions report Integer because the
// signed and unsigned ranges are stored apart.
PropertyListValue::Type PropertyListValue::type() const
{
    switch (data_.index()) {
    case 1:
        return Type::Dict;
    case 2:
        return Type::Array;
    case 3:
        return Type::String;
    case 4:
    case 5:
        return Type::Integer;
    case 6:
        return Type::Real;
    case 7:
        return Type::Boolean;
    case 8:
        return Type::Date;
    case 9:
        return Type::Data;
    default:
        return Type::Invalid;
    }
}

// The reference points into this value or to a shared empty dict; assigning another value to this
// one ends its use.
const PropertyListDict& PropertyListValue::toDict() const
{
    const auto* dict = std::get_if<PropertyListDict>(&data_);
    return dict ? *dict : emptyDict();
}

const PropertyListArray& PropertyListValue::toArray() const
{
    const auto* array = std::get_if<PropertyListArray>(&data_);
    return array ? *array : emptyArray();
}

QString PropertyListValue::toString(const QString& fallback) const
{
    const auto* text = std::get_if<QString>(&data_);
    return text ? *text : fallback;
}

// A number above the signed range gives the fallback instead of wrapping to a negative one.
qint64 PropertyListValue::toInteger(qint64 fallback) const
{
    const auto* integer = std::get_if<qint64>(&data_);
    return integer ? *integer : fallback;
}

// Tries the large unsigned form first, then the signed one; a negative number gives the fallback.
quint64 PropertyListValue::toUnsignedInteger(quint64 fallback) const
{
    if (const auto* big = std::get_if<quint64>(&data_))
        return *big;
    const auto* integer = std::get_if<qint64>(&data_);
    return integer && *integer >= 0 ? static_cast<quint64>(*integer) : fallback;
}

bool PropertyListValue::isUnsignedBeyondSignedRange() const
{
    return std::holds_alternative<quint64>(data_);
}

// Integers are not widened, so a stored integer 3 gives the fallback.
double PropertyListValue::toReal(double fallback) const
{
    const auto* real = std::get_if<double>(&data_);
    return real ? *real : fallback;
}

bool PropertyListValue::toBool(bool fallback) const
{
    const auto* boolean = std::get_if<bool>(&data_);
    return boolean ? *boolean : fallback;
}

std::optional<PropertyListDate> PropertyListValue::toDate() const
{
    const auto* date = std::get_if<PropertyListDate>(&data_);
    return date ? std::optional(*date) : std::nullopt;
}

QByteArray PropertyListValue::toData(const QByteArray& fallback) const
{
    const auto* bytes = std::get_if<QByteArray>(&data_);
    return bytes ? *bytes : fallback;
}

// Gives write access to the dict in place, or null when the value is of another type; the value is
// not turned into a dict.
PropertyListDict* PropertyListValue::dictPointer()
{
    return std::get_if<PropertyListDict>(&data_);
}

PropertyListArray* PropertyListValue::arrayPointer()
{
    return std::get_if<PropertyListArray>(&data_);
}

// Because a miss returns an invalid value and not null, lookups can be chained through absent
// levels, and the end of the chain is simply invalid.
const PropertyListValue& PropertyListValue::value(const QString& key) const
{
    const auto* dict = std::get_if<PropertyListDict>(&data_);
    return dict ? dict->value(key) : invalidValue();
}

const PropertyListValue& PropertyListValue::at(qsizetype index) const
{
    const auto* array = std::get_if<PropertyListArray>(&data_);
    if (!array || index < 0 || index >= static_cast<qsizetype>(array->size()))
        return invalidValue();
    return (*array)[static_cast<std::size_t>(index)];
}

qsizetype PropertyListValue::size() const
{
    if (const auto* array = std::get_if<PropertyListArray>(&data_))
        return static_cast<qsizetype>(array->size());
    if (const auto* dict = std::get_if<PropertyListDict>(&data_))
        return dict->size();
    return 0;
}

QVariant PropertyListValue::toVariant() const
{
    switch (type()) {
    case Type::Invalid:
        return {};
    case Type::Dict: {
        // QVariantMap sorts by key, so the dict's insertion order is lost in this direction.
        QVariantMap map;
        for (const PropertyListDictEntry& entry : toDict().entries())
            map.insert(entry.key, entry.value.toVariant());
        return map;
    }
    case Type::Array: {
        QVariantList list;
        list.reserve(size());
        for (const PropertyListValue& element : toArray())
            list.append(element.toVariant());
        return list;
    }
    case Type::String:
        return toString();
    case Type::Integer:
        // Needs its own branch because toInteger would return its fallback for these numbers.
        if (isUnsignedBeyondSignedRange())
            return QVariant::fromValue(toUnsignedInteger());
        return QVariant::fromValue(toInteger());
    case Type::Real:
        return toReal();
    case Type::Boolean:
        return toBool();
    case Type::Date: {
        const double seconds = toDate()->secondsSince2001;
        const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
        // Beyond what QDateTime holds the variant stays invalid rather than wrapping.
        if (!std::isfinite(seconds) || std::abs(seconds) > 1e14)
            return {};
        // With the bound above, the product is at most 1e17 and fits in 64 bits. Rounding to the
        // nearest millisecond turns 0.0016 seconds into 2 ms.
        return epoch.addMSecs(static_cast<qint64>(std::llround(seconds * 1000.0)));
    }
    case Type::Data:
        return toData();
    }
    return {};
}

// The reverse of toVariant, recursing through containers. Unsupported types and invalid date-times
// become invalid values, also when nested, so a caller that needs a complete tree has to look for
// them.
PropertyListValue PropertyListValue::fromVariant(const QVariant& variant)
{
    switch (variant.typeId()) {
    case QMetaType::QVariantMap: {
        PropertyListDict dict;
        const QVariantMap map = variant.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            dict.insert(it.key(), fromVariant(it.value()));
        return dict;
    }
    case QMetaType::QVariantHash: {
        const QVariantHash hash = variant.toHash();
        QStringList keys = hash.keys();
        // A hash has no stable order, so the keys are sorted to give the same dict order on each
        // run.
        keys.sort();
        PropertyListDict dict;
        for (const QString& key : keys)
            dict.insert(key, fromVariant(hash.value(key)));
        return dict;
    }
    case QMetaType::QVariantList:
        return variantListToValue(variant.toList());
    case QMetaType::QStringList: {
        PropertyListArray array;
        for (const QString& text : variant.toStringList())
            array.emplace_back(text);
        return array;
    }
    case QMetaType::QString:
        return variant.toString();
    case QMetaType::Bool:
        return variant.toBool();
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        return variant.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return variant.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return variant.toDouble();
    case QMetaType::QByteArray:
        return variant.toByteArray();
    case QMetaType::QDateTime: {
        const QDateTime when = variant.toDateTime();
        if (!when.isValid())
            return {};
        // The epochs are subtracted as whole milliseconds before the division, which keeps
        // precision: 978307201500 minus 978307200000 is 1500, stored as 1.5 seconds.
        return PropertyListDate{
            static_cast<double>(when.toMSecsSinceEpoch() - kReferenceDateUnixWholeSeconds * 1000) / 1000.0};
    }
    default:
        return {};
    }
}

// Compares the stored alternative first, so integer 1 and real 1.0 differ, and a real NaN is not
// equal even to itself.
bool operator==(const PropertyListValue& a, const PropertyListValue& b)
{
    return a.data_ == b.data_;
}

QString propertyListDateText(PropertyListDate date)
{
    // The text has no fractions, so the time goes down to the whole second, also before 2001: -0.5
    // becomes -1, written as 2000-12-31T23:59:59Z. NaN, infinities and years outside 1 to 9999
    // give a null string.
    const double seconds = std::floor(date.secondsSince2001);
    if (!std::isfinite(seconds) || seconds < static_cast<double>(kFirstWritableSecond)
        || seconds > static_cast<double>(kLastWritableSecond))
        return {};
    const qint64 unixSeconds = static_cast<qint64>(seconds) + kReferenceDateUnixWholeSeconds;
    // Division truncates toward zero, so negative times are shifted first to round down. For -1
    // this is (-1 - 86399) / 86400 = -1, which leaves second 86399 of that day; plain division
    // would give day 0 and a negative second.
    const qint64 days =
        (unixSeconds >= 0 ? unixSeconds : unixSeconds - (kSecondsPerDay - 1)) / kSecondsPerDay;
    const qint64 secondOfDay = unixSeconds - days * kSecondsPerDay;
    const CivilDate civil = civilFromDays(days);
    return u"%1-%2-%3T%4:%5:%6Z"_s.arg(civil.year, 4, 10, QChar(u'0'))
        .arg(civil.month, 2, 10, QChar(u'0'))
        .arg(civil.day, 2, 10, QChar(u'0'))
        .arg(secondOfDay / 3600, 2, 10, QChar(u'0'))
        .arg(secondOfDay / 60 % 60, 2, 10, QChar(u'0'))
        .arg(secondOfDay % 60, 2, 10, QChar(u'0'));
}

// Accepts only this exact shape, without fractions or zone offsets. The length test comes first
// because the index accesses after it rely on it.
std::optional<PropertyListDate> parsePropertyListDateText(QStringView text)
{
    // "YYYY-MM-DDTHH:MM:SSZ"
    if (text.size() != 20 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':'
        || text[16] != u':' || text[19] != u'Z')
        return std::nullopt;
    const auto year = digitsValue(text, 0, 4);
    const auto month = digitsValue(text, 5, 2);
    const auto day = digitsValue(text, 8, 2);
    const auto hour = digitsValue(text, 11, 2);
    const auto minute = digitsValue(text, 14, 2);
    const auto second = digitsValue(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    // The month is checked before daysInMonth is called with it. Second 60 is refused, so leap
    // seconds cannot be read.
    if (*year < 1 || *month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23
        || *minute > 59 || *second > 59)
        return std::nullopt;
    // For 2001-01-02T00:00:01Z the result after subtracting the reference is 86400 + 1 = 86401.
    const qint64 unixSeconds =
        daysFromCivil(*year, *month, *day) * kSecondsPerDay + *hour * 3600 + *minute * 60 + *second;
    return PropertyListDate{static_cast<double>(unixSeconds - kReferenceDateUnixWholeSeconds)};
}

// Looks at the prefix without the version digits, so an unknown binary version reaches the binary
// reader and gets its version message; everything else goes to the XML reader.
PropertyListFormat detectPropertyListFormat(const QByteArray& bytes)
{
    return bytes.startsWith("bplist") ? PropertyListFormat::Binary : PropertyListFormat::Xml;
}

std::optional<PropertyListValue> readPropertyList(const QByteArray& bytes, QString* error,
                                                  const PropertyListLimits& limits)
{
    QString message;
    std::optional<PropertyListValue> value;
    if (bytes.isEmpty())
        message = u"The property list is empty."_s;
    else if (bytes.size() > limits.maxInputBytes)
        message = u"The property list is larger than %1 bytes."_s.arg(limits.maxInputBytes);
    else if (detectPropertyListFormat(bytes) == PropertyListFormat::Binary)
        value = detail::readBinaryPropertyList(bytes, message, limits);
    else
        value = detail::readXmlPropertyList(bytes, message, limits);
    // On success the caller's error string is left as it was, so the returned optional is the test
    // for failure.
    if (!value)
        detail::setError(error, message);
    return value;
}

std::optional<PropertyListValue> readPropertyListFile(const QString& path, QString* error,
                                                      const PropertyListLimits& limits)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        detail::setError(error, u"%1 is a folder, not a property-list file."_s.arg(path));
        return std::nullopt;
    }
    // A FIFO or a device would block the open or never end: only regular files are read.
    if (info.exists() && !info.isFile()) {
        detail::setError(error, u"%1 is not a regular file."_s.arg(path));
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        detail::setError(error, u"Couldn't open %1: %2"_s.arg(path, file.errorString()));
        return std::nullopt;
    }
    if (file.size() > limits.maxInputBytes) {
        detail::setError(error, u"%1 is larger than %2 bytes."_s.arg(path).arg(limits.maxInputBytes));
        return std::nullopt;
    }
    // One byte beyond the limit tells a file that grew (or a special file) from one that fits.
    const qint64 readLimit = std::max<qint64>(limits.maxInputBytes, 0);
    // With a limit of 100 bytes up to 101 are requested, and the size test below refuses the file
    // if all arrive. At the largest qint64 the extra byte is left out because the addition would
    // overflow.
    const QByteArray bytes =
        file.read(readLimit < std::numeric_limits<qint64>::max() ? readLimit + 1 : readLimit);
    // Tested before the size and the parsing, so a read that broke off is reported as such and not
    // as a malformed document.
    if (file.error() != QFileDevice::NoError) {
        detail::setError(error, u"Couldn't read %1: %2"_s.arg(path, file.errorString()));
        return std::nullopt;
    }
    if (bytes.size() > limits.maxInputBytes) {
        detail::setError(error, u"%1 is larger than %2 bytes."_s.arg(path).arg(limits.maxInputBytes));
        return std::nullopt;
    }
    return readPropertyList(bytes, error, limits);
}

bool writePropertyListFile(const QString& path, const PropertyListValue& value, QString* error)
{
    // The text is produced before the file is opened, since opening truncates it: a value that
    // cannot be written leaves an existing file untouched.
    const std::optional<QByteArray> bytes = writePropertyListXml(value, error);
    if (!bytes)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        detail::setError(error, u"Couldn't open %1 for writing: %2"_s.arg(path, file.errorString()));
        return false;
    }
    // Writes are buffered, so an error such as a full disk may show only at the flush.
    if (file.write(*bytes) != bytes->size() || !file.flush()) {
        detail::setError(error, u"Couldn't write %1: %2"_s.arg(path, file.errorString()));
        return false;
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        detail::setError(error, u"Couldn't write %1: %2"_s.arg(path, file.errorString()));
        return false;
    }
    return true;
}

} // namespace lumora::platform
