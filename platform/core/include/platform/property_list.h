#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace lumora::platform {

class PropertyListValue;
struct PropertyListDictEntry;

using PropertyListArray = std::vector<PropertyListValue>;

// A point in time as property lists hold it: seconds since 2001-01-01 00:00:00 UTC.
struct PropertyListDate {
    double secondsSince2001 = 0.0;
    friend bool operator==(PropertyListDate, PropertyListDate) = default;
};

// A property-list dictionary: string keys in the order they were first inserted or read.
// Keys are unique: inserting an existing key replaces its value and keeps its position,
// and a document with a repeated key reads as if the later value had been inserted
// (the last value wins, at the first key's place).
// Equality ignores key order, as dictionaries carry no order of meaning.
class PropertyListDict {
public:
    PropertyListDict();
    PropertyListDict(std::initializer_list<std::pair<QString, PropertyListValue>> entries);
    PropertyListDict(const PropertyListDict&);
    PropertyListDict(PropertyListDict&&) noexcept;
    PropertyListDict& operator=(const PropertyListDict&);
    PropertyListDict& operator=(PropertyListDict&&) noexcept;
    ~PropertyListDict();

    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    bool contains(const QString& key) const;
    // The value of `key`, or an invalid value when there is none.
    const PropertyListValue& value(const QString& key) const;
    // Null when there is no such key.
    const PropertyListValue* find(const QString& key) const;
    PropertyListValue* find(const QString& key);
    QStringList keys() const;
    // Entries in key order.
    const std::vector<PropertyListDictEntry>& entries() const { return entries_; }

    void insert(const QString& key, PropertyListValue value);
    // True when the key was there.
    bool remove(const QString& key);
    void clear();

    friend bool operator==(const PropertyListDict& a, const PropertyListDict& b);

private:
    // Small dictionaries, by far the most common, are searched without a hash.
    static constexpr qsizetype kLinearSearchSize = 8;

    qsizetype position(const QString& key) const;
    void reindexFrom(qsizetype first);

    std::vector<PropertyListDictEntry> entries_;
    // Key -> position, kept only once the dictionary has outgrown a linear search.
    QHash<QString, qsizetype> index_;
};

// One property-list value: dictionary, array, string, integer, real, boolean, date or data,
// or invalid (what a missing key or an out-of-range index gives; never read, never written).
// Integers cover the signed 64-bit range and, beyond it, the unsigned 64-bit range that
// binary property lists can hold (2^63 to 2^64-1); any value that fits a signed 64-bit
// integer is held as one, so 5 read as unsigned equals 5 read as signed.
class PropertyListValue {
public:
    enum class Type : std::uint8_t { Invalid, Dict, Array, String, Integer, Real, Boolean, Date, Data };

    PropertyListValue() = default;
    PropertyListValue(PropertyListDict dict) : data_(std::in_place_type<PropertyListDict>, std::move(dict)) {}
    PropertyListValue(PropertyListArray array)
        : data_(std::in_place_type<PropertyListArray>, std::move(array))
    {}
    PropertyListValue(QString text) : data_(std::in_place_type<QString>, std::move(text)) {}
    PropertyListValue(const char16_t* text) : data_(std::in_place_type<QString>, QString::fromUtf16(text)) {}
    // Any integer type (not bool or a character type): signed ones as they are,
    // unsigned ones beyond the signed range as unsigned.
    template<std::integral T>
    requires(
        !std::same_as<
            T,
            bool> && !std::same_as<T, char> && !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>)
        PropertyListValue(T integer)
    {
        if constexpr (std::is_signed_v<T>)
            data_.template emplace<qint64>(static_cast<qint64>(integer));
        else
            setUnsigned(static_cast<quint64>(integer));
    }
    PropertyListValue(double real) : data_(std::in_place_type<double>, real) {}
    PropertyListValue(bool boolean) : data_(std::in_place_type<bool>, boolean) {}
    PropertyListValue(PropertyListDate date) : data_(std::in_place_type<PropertyListDate>, date) {}
    PropertyListValue(QByteArray bytes) : data_(std::in_place_type<QByteArray>, std::move(bytes)) {}
    // Not a property-list type: guards against a pointer silently becoming a boolean.
    PropertyListValue(const char*) = delete;

    Type type() const;
    bool isValid() const { return type() != Type::Invalid; }
    bool isDict() const { return type() == Type::Dict; }
    bool isArray() const { return type() == Type::Array; }
    bool isString() const { return type() == Type::String; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    bool isBoolean() const { return type() == Type::Boolean; }
    bool isDate() const { return type() == Type::Date; }
    bool isData() const { return type() == Type::Data; }

    // Each accessor gives `fallback` (or an empty container) when the value is of another type.
    const PropertyListDict& toDict() const;
    const PropertyListArray& toArray() const;
    QString toString(const QString& fallback = {}) const;
    // Also the fallback for an integer beyond the signed 64-bit range.
    qint64 toInteger(qint64 fallback = 0) const;
    // Also the fallback for a negative integer.
    quint64 toUnsignedInteger(quint64 fallback = 0) const;
    // True for an integer above the signed 64-bit range.
    bool isUnsignedBeyondSignedRange() const;
    double toReal(double fallback = 0.0) const;
    bool toBool(bool fallback = false) const;
    std::optional<PropertyListDate> toDate() const;
    QByteArray toData(const QByteArray& fallback = {}) const;

    // Mutable access; null when the value is of another type.
    PropertyListDict* dictPointer();
    PropertyListArray* arrayPointer();

    // Dictionary and array shortcuts; an invalid value when absent or of another type.
    const PropertyListValue& value(const QString& key) const;
    const PropertyListValue& at(qsizetype index) const;
    // Elements of an array or entries of a dictionary; 0 for anything else.
    qsizetype size() const;

    // Dict -> QVariantMap (order lost), array -> QVariantList, string -> QString,
    // integer -> qint64 (quint64 beyond the signed range), real -> double, boolean -> bool,
    // date -> QDateTime in UTC, data -> QByteArray, invalid -> an invalid QVariant.
    QVariant toVariant() const;
    // The reverse of toVariant(), plus other integer types, QStringList and
    // QVariantHash (keys sorted). Anything else gives an invalid value.
    static PropertyListValue fromVariant(const QVariant& variant);

    friend bool operator==(const PropertyListValue& a, const PropertyListValue& b);

private:
    void setUnsigned(quint64 integer);

    std::variant<std::monostate, PropertyListDict, PropertyListArray, QString, qint64, quint64, double, bool,
                 PropertyListDate, QByteArray>
        data_;
};

struct PropertyListDictEntry {
    QString key;
    PropertyListValue value;
    friend bool operator==(const PropertyListDictEntry&, const PropertyListDictEntry&) = default;
};

// Nesting beyond this would exhaust the stack in the recursive parts (copying, comparing,
// writing, destroying values), so no reader builds deeper values and no writer writes them.
inline constexpr int kPropertyListDepthCeiling = 2048;

// Bounds on what a reader accepts; every property list may come from outside.
struct PropertyListLimits {
    qint64 maxInputBytes = 64 * 1024 * 1024;
    // Levels of values: the top value is at level 1, a container's elements one deeper.
    // Readers never go beyond kPropertyListDepthCeiling, whatever is asked here.
    int maxDepth = 512;
    // Values built, counting a binary object once for every place that refers to it.
    qint64 maxObjects = 4'000'000;
};

enum class PropertyListFormat : std::uint8_t { Xml, Binary };

// Readers and writers keep no state between calls and may run on any thread.

// Reads an XML ("<plist>") or binary ("bplist00") property list. On failure gives no
// value and, when `error` is given, a short description of the first fault found.
// XML: the root element is <plist> holding one value; the elements are those of Apple's
// DTD; a DOCTYPE is accepted (never fetched) but entity declarations and entities other
// than the predefined ones and character references are not; integers are decimal or
// "0x" hexadecimal with an optional sign; reals also "nan", "inf" and "infinity" with a
// sign; dates exactly "2021-04-07T18:22:06Z"; data base64 with white space anywhere.
// Binary: integers of 1, 2 and 4 bytes are unsigned, of 8 bytes signed, of 16 bytes
// accepted when the value fits 64 bits; reals of 4 or 8 bytes; ASCII strings must be
// ASCII and UTF-16 strings well formed; dictionary keys must be strings; null, fill,
// UID, set and UTF-8 string objects are rejected, and so is any object that contains
// itself. An object referred to from several places is read as equal copies.
std::optional<PropertyListValue> readPropertyList(const QByteArray& bytes, QString* error = nullptr,
                                                  const PropertyListLimits& limits = {});
// As readPropertyList(); the file's size is checked against the limit before it is read.
std::optional<PropertyListValue> readPropertyListFile(const QString& path, QString* error = nullptr,
                                                      const PropertyListLimits& limits = {});
// The format that readPropertyList() would read `bytes` as.
PropertyListFormat detectPropertyListFormat(const QByteArray& bytes);

// The standard XML form: XML declaration, Apple's DOCTYPE, <plist version="1.0">, one tab
// per level. Dates are written in whole seconds (the fraction is dropped, rounding down).
// Fails for an invalid value anywhere, a date outside the years 1 to 9999, a string or
// key holding a character XML 1.0 cannot carry (a control character other than tab, line
// feed and carriage return; an unpaired surrogate; U+FFFE, U+FFFF), or values nested
// deeper than kPropertyListDepthCeiling. Carriage returns are written as "&#13;" so that
// they read back unchanged; reals in the shortest form that reads back to the same value.
std::optional<QByteArray> writePropertyListXml(const PropertyListValue& value, QString* error = nullptr);
// Writes the XML form directly over `path` (not atomically). Nothing is written when the
// value cannot be written, so an existing file survives a bad value.
bool writePropertyListFile(const QString& path, const PropertyListValue& value, QString* error = nullptr);

// A binary ("bplist00") form of `value`, which the binary reader reads back equal; objects
// are not shared. Fails for an invalid value anywhere, a string or key with an unpaired
// surrogate, or values nested deeper than kPropertyListDepthCeiling.
std::optional<QByteArray> writePropertyListBinary(const PropertyListValue& value, QString* error = nullptr);

// ISO 8601 as property lists write dates: "2021-04-07T18:22:06Z" (whole seconds, UTC).
QString propertyListDateText(PropertyListDate date);
// Reads exactly that form; no value for anything else.
std::optional<PropertyListDate> parsePropertyListDateText(QStringView text);

} // namespace lumora::platform
