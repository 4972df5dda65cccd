/*
 * Parses XML property-list bytes into a PropertyListValue and writes such a value back out as XML.
 * Reading pulls tokens from a QXmlStreamReader and keeps unfinished dicts and arrays on an
 * explicit stack; a scalar is decoded from its text at once, while a container joins its parent
 * only when its end tag arrives. The steps run in a fixed order: enter the plist element, read its
 * one value, then read on to the end of the document, and a failure in any of them discards the
 * result. Writing walks the value recursively, with a depth ceiling that bounds the recursion.
 * Both directions report failure as an empty optional plus a message, and both classes gather
 * state in their members, so each object serves one document.
 */
#include "platform/property_list.h"

#include "property_list_internal.h"

#include <QLocale>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace lumora::platform {

namespace {

bool isXmlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Strips XML white space from both ends by narrowing the view, so nothing is copied and the result
// lives only as long as the caller's text.
QStringView trimmedXml(QStringView text)
{
    while (!text.isEmpty() && isXmlSpace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isXmlSpace(text.back()))
        text.chop(1);
    return text;
}

// Returns 0 to 15, or -1 for a character that is no digit in either base. Decimal callers must
// still compare the result with their base, because a to f are accepted here.
int hexDigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Decimal or "0x" hexadecimal, with an optional sign; -2^63 up to 2^64-1.
std::optional<PropertyListValue> parseXmlInteger(QStringView text)
{
    text = trimmedXml(text);
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    int base = 10;
    // The size test demands at least one digit after the prefix. A bare "0x" therefore stays
    // decimal and is refused at the "x". A leading zero alone changes nothing: "012" is 12.
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        base = 16;
        text = text.sliced(2);
    }
    // Catches blank text and a lone sign, which would otherwise pass the digit loop untouched and
    // come out as 0.
    if (text.isEmpty())
        return std::nullopt;
    quint64 magnitude = 0;
    for (const QChar c : text) {
        const int digit = hexDigitValue(c.unicode());
        if (digit < 0 || digit >= base)
            return std::nullopt;
        const auto digitValue = static_cast<quint64>(digit);
        const auto baseValue = static_cast<quint64>(base);
        // Tests for overflow before multiplying, since unsigned arithmetic would wrap silently.
        // With 1844674407370955161 read so far, a next digit 5 gives a bound of
        // 1844674407370955161 and is accepted as 2^64-1; a next digit 6 lowers the bound to
        // 1844674407370955160 and is refused.
        if (magnitude > (std::numeric_limits<quint64>::max() - digitValue) / baseValue)
            return std::nullopt;
        magnitude = magnitude * baseValue + digitValue;
    }
    if (!negative)
        return PropertyListValue(magnitude);
    constexpr quint64 kMostNegativeMagnitude = quint64{1} << 63;
    if (magnitude > kMostNegativeMagnitude)
        return std::nullopt;
    // 2^63 has no positive qint64 counterpart, so the negation below would overflow for it; the
    // minimum is returned directly.
    if (magnitude == kMostNegativeMagnitude)
        return PropertyListValue(std::numeric_limits<qint64>::min());
    return PropertyListValue(-static_cast<qint64>(magnitude));
}

// Accepts an optional sign, digits with an optional point, and an optional exponent, with nothing
// left over. For "5.25e-3" the mantissa counts 1 + 2 digits, the exponent has one, and the index
// ends at 7, the text's size. "5." and ".5" pass, while "." and "1e" do not.
bool isDecimalRealText(QStringView text)
{
    qsizetype i = 0;
    // Advances the shared index over a run of digits and returns the length of the run, which may
    // be 0.
    const auto digitsFrom = [&text, &i] {
        const qsizetype start = i;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
            ++i;
        return i - start;
    };
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    qsizetype mantissaDigits = digitsFrom();
    if (i < text.size() && text[i] == u'.') {
        ++i;
        mantissaDigits += digitsFrom();
    }
    if (mantissaDigits == 0)
        return false;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        if (digitsFrom() == 0)
            return false;
    }
    return i == text.size();
}

// Handles the spelled-out special values first, in any letter case, because the decimal check
// would refuse them. The sign of a nan is dropped.
std::optional<double> parseXmlReal(QStringView text)
{
    text = trimmedXml(text);
    const QString lower = text.toString().toLower();
    if (lower == u"nan"_s || lower == u"+nan"_s || lower == u"-nan"_s)
        return std::numeric_limits<double>::quiet_NaN();
    if (lower == u"inf"_s || lower == u"+inf"_s || lower == u"infinity"_s || lower == u"+infinity"_s)
        return std::numeric_limits<double>::infinity();
    if (lower == u"-inf"_s || lower == u"-infinity"_s)
        return -std::numeric_limits<double>::infinity();
    if (!isDecimalRealText(text))
        return std::nullopt;
    bool ok = false;
    const double value = text.toString().toDouble(&ok);
    // Well-formed text can still be too large for a double: "1e999" passes the decimal check but
    // is refused here, so infinity comes only from its spelled-out forms.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Decodes base64 after dropping XML white space wherever it stands, so data wrapped and indented
// over many lines is accepted. Empty text gives an empty byte array, not a failure.
std::optional<QByteArray> parseXmlData(QStringView text)
{
    QByteArray compact;
    compact.reserve(text.size());
    for (const QChar c : text) {
        if (isXmlSpace(c))
            continue;
        // Without this test the narrowing cast below could turn a foreign character into a valid
        // one: U+0141 would be cut to 0x41, the letter A.
        if (c.unicode() > 0x7f)
            return std::nullopt;
        compact.append(static_cast<char>(c.unicode()));
    }
    // Padding is required: "TQ==" decodes to one byte, while "TQ" is refused for its length of 2.
    if (compact.size() % 4 != 0)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

enum class Element : std::uint8_t {
    Dict,
    Array,
    Key,
    String,
    Integer,
    Real,
    True,
    False,
    Date,
    Data,
    Unknown
};

struct ElementName {
    Element element;
    QStringView name;
};

// Serves both directions of the lookup. Unknown has no entry, so elementNamed falls back to it and
// elementName returns an empty string for it.
constexpr ElementName kElementNames[] = {
    {Element::Dict, u"dict"},     {Element::Array, u"array"},     {Element::Key, u"key"},
    {Element::String, u"string"}, {Element::Integer, u"integer"}, {Element::Real, u"real"},
    {Element::True, u"true"},     {Element::False, u"false"},     {Element::Date, u"date"},
    {Element::Data, u"data"},
};

Element elementNamed(QStringView name)
{
    for (const ElementName& entry : kElementNames) {
        if (entry.name == name)
            return entry.element;
    }
    return Element::Unknown;
}

QString elementName(Element element)
{
    for (const ElementName& entry : kElementNames) {
        if (entry.element == element)
            return entry.name.toString();
    }
    return {};
}

// An open <dict> or <array> while reading: the value being filled, and for a dict the key
// that waits for its value.
struct OpenContainer {
    PropertyListValue value;
    std::optional<QString> pendingKey;
};

// Reads one XML property list without recursion, so no document can exhaust the stack.
class XmlPropertyListReader {
public:
    // Clamping raises a maxDepth of 0 or less to 1, so a single top-level value remains readable,
    // and keeps a caller from going past the ceiling. maxObjects is taken as given, so 0 refuses
    // the first value.
    XmlPropertyListReader(const QByteArray& bytes, QString& error, const PropertyListLimits& limits)
        : xml_(bytes),
          error_(error),
          maxDepth_(std::clamp(limits.maxDepth, 1, kPropertyListDepthCeiling)),
          maxObjects_(limits.maxObjects)
    {}

    std::optional<PropertyListValue> read()
    {
        if (!enterPlistElement() || !readPlistContent() || !readToEnd())
            return std::nullopt;
        return std::move(root_);
    }

private:
    // Keeps the first message only, so a later failure cannot hide the original cause. It returns
    // false so that callers can report and leave in one statement.
    bool fail(const QString& message)
    {
        if (error_.isEmpty())
            error_ = u"Line %1: %2"_s.arg(xml_.lineNumber()).arg(message);
        return false;
    }

    bool failWithReaderError() { return fail(detail::excerpt(xml_.errorString(), 100)); }

    // Comments, processing instructions and white space between elements carry nothing.
    bool isIgnorable() const
    {
        switch (xml_.tokenType()) {
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::StartDocument:
            return true;
        // White space between elements is skipped, but other text is not; nextToken then refuses
        // it as text outside a value.
        case QXmlStreamReader::Characters:
            return xml_.isWhitespace();
        default:
            return false;
        }
    }

    // Moves to the next token that matters; false (with the error set) on anything not allowed.
    bool nextToken()
    {
        for (;;) {
            xml_.readNext();
            if (isIgnorable())
                continue;
            switch (xml_.tokenType()) {
            case QXmlStreamReader::Invalid:
                return failWithReaderError();
            case QXmlStreamReader::DTD:
                if (!acceptDtd())
                    return false;
                continue;
            case QXmlStreamReader::EntityReference:
                return fail(u"The entity &%1; is not allowed."_s.arg(detail::excerpt(xml_.name())));
            case QXmlStreamReader::Characters:
                return fail(u"Unexpected text outside a value."_s);
            default:
                return true;
            }
        }
    }

    // Lets a plist document type through but refuses entity declarations, which could make a small
    // document expand into a huge one. Both the parsed declarations and the raw text of the DTD
    // are checked.
    bool acceptDtd()
    {
        if (xml_.dtdName() != u"plist"_s)
            return fail(u"The document type is not plist."_s);
        if (!xml_.entityDeclarations().isEmpty() || xml_.text().contains(u"<!ENTITY"_s))
            return fail(u"Entity declarations are not allowed."_s);
        return true;
    }

    bool enterPlistElement()
    {
        if (!nextToken())
            return false;
        if (xml_.tokenType() != QXmlStreamReader::StartElement)
            return fail(u"No root element."_s);
        if (xml_.name() != u"plist"_s)
            return fail(u"The root element is <%1>, not <plist>."_s.arg(detail::excerpt(xml_.name())));
        return true;
    }

    // Loops over start and end tags until </plist>. Since readText consumes the end tags of keys
    // and scalars, an end tag seen here closes either the innermost open container or, when none
    // is open, the plist element itself.
    bool readPlistContent()
    {
        bool haveValue = false;
        for (;;) {
            if (!nextToken())
                return false;
            if (xml_.tokenType() == QXmlStreamReader::EndElement) {
                if (!open_.empty()) {
                    if (!closeContainer())
                        return false;
                    continue;
                }
                return haveValue || fail(u"The plist element holds no value."_s);
            }
            if (xml_.tokenType() != QXmlStreamReader::StartElement)
                return fail(u"Unexpected %1."_s.arg(xml_.tokenString()));
            // With no container open, a further start tag would be a second top-level value.
            // Inside a container, haveValue is already true and must not count against its
            // children.
            if (open_.empty() && haveValue)
                return fail(u"The plist element holds more than one value."_s);
            if (!startElement())
                return false;
            haveValue = true;
        }
    }

    // Comments and white space may follow </plist>, but anything else fails. Reading on also
    // brings out syntax errors after the value, so a root that is already filled is still
    // discarded.
    bool readToEnd()
    {
        while (!xml_.atEnd()) {
            xml_.readNext();
            if (xml_.tokenType() == QXmlStreamReader::Invalid)
                return failWithReaderError();
            if (xml_.tokenType() != QXmlStreamReader::EndDocument && !isIgnorable())
                return fail(u"Unexpected content after </plist>."_s);
        }
        return true;
    }

    // Counts scalars and containers but not keys. With a limit of 2, the second value passes and
    // the third is refused.
    bool countValue()
    {
        if (++objects_ > maxObjects_)
            return fail(u"More than %1 values."_s.arg(maxObjects_));
        return true;
    }

    // Checks that the element is allowed at this place, then stores a key, opens a container or
    // reads a whole scalar. Position, depth and count are checked before any value is built.
    bool startElement()
    {
        const Element element = elementNamed(xml_.name());
        if (element == Element::Unknown)
            return fail(u"Unknown element <%1>."_s.arg(detail::excerpt(xml_.name())));
        // This pointer into open_ is valid only until the vector grows, so it must not be used
        // after a push_back below.
        OpenContainer* parent = open_.empty() ? nullptr : &open_.back();
        const bool parentIsDict = parent && parent->value.isDict();
        if (element == Element::Key) {
            // A second key before the first has received its value is refused too, so a pending
            // key is never overwritten.
            if (!parentIsDict || parent->pendingKey)
                return fail(u"A <key> outside a dict's key position."_s);
            auto key = readText(element);
            if (!key)
                return false;
            parent->pendingKey = std::move(*key);
            return true;
        }
        if (parentIsDict && !parent->pendingKey)
            return fail(u"A <%1> in a dict where a <key> belongs."_s.arg(elementName(element)));
        // The top-level value is level 1. With a maximum of 2, a dict may hold scalars or empty
        // containers, but a value inside such an inner container would be level 3 and is refused.
        if (static_cast<int>(open_.size()) + 1 > maxDepth_)
            return fail(u"Values nested deeper than %1 levels."_s.arg(maxDepth_));
        if (!countValue())
            return false;
        if (element == Element::Dict) {
            // The parent's pending key stays set while this container is open; attach uses it once
            // the container is closed.
            open_.push_back({PropertyListDict(), std::nullopt});
            return true;
        }
        if (element == Element::Array) {
            open_.push_back({PropertyListArray(), std::nullopt});
            return true;
        }
        auto scalar = readScalar(element);
        return scalar && attach(std::move(*scalar));
    }

    // Finishes the innermost container. It must be popped before attach runs, because attach takes
    // the back of open_ as the parent.
    bool closeContainer()
    {
        if (open_.back().pendingKey)
            return fail(u"The key \"%1\" has no value."_s.arg(detail::excerpt(*open_.back().pendingKey)));
        PropertyListValue finished = std::move(open_.back().value);
        open_.pop_back();
        return attach(std::move(finished));
    }

    // Hands a finished value to the innermost open container, or makes it the root when none is
    // open.
    bool attach(PropertyListValue value)
    {
        if (open_.empty()) {
            root_ = std::move(value);
            return true;
        }
        OpenContainer& parent = open_.back();
        if (PropertyListArray* array = parent.value.arrayPointer()) {
            array->push_back(std::move(value));
            return true;
        }
        // Both dereferences rely on startElement: it pushes only dicts and arrays, and it refuses
        // a value in a dict without a pending key. Resetting the key afterwards makes the dict
        // expect a <key> next.
        parent.value.dictPointer()->insert(*parent.pendingKey, std::move(value));
        parent.pendingKey.reset();
        return true;
    }

    // Reads the element's text through its end tag, then converts it by type. Strings keep their
    // white space, while the other types trim or skip it.
    std::optional<PropertyListValue> readScalar(Element element)
    {
        const auto text = readText(element);
        if (!text)
            return std::nullopt;
        switch (element) {
        case Element::String:
            return PropertyListValue(*text);
        case Element::True:
        case Element::False:
            if (!trimmedXml(*text).isEmpty())
                return failed(u"<%1> must be empty."_s.arg(elementName(element)));
            return PropertyListValue(element == Element::True);
        case Element::Integer: {
            auto integer = parseXmlInteger(*text);
            return integer ? integer
                           : failed(u"\"%1\" is not an integer in range."_s.arg(detail::excerpt(*text)));
        }
        case Element::Real: {
            const auto real = parseXmlReal(*text);
            return real ? std::optional(PropertyListValue(*real))
                        : failed(u"\"%1\" is not a real number."_s.arg(detail::excerpt(*text)));
        }
        case Element::Date: {
            const auto date = parsePropertyListDateText(trimmedXml(*text));
            return date ? std::optional(PropertyListValue(*date))
                        : failed(
                            u"\"%1\" is not a date like 2021-04-07T18:22:06Z."_s.arg(detail::excerpt(*text)));
        }
        case Element::Data: {
            auto data = parseXmlData(*text);
            return data ? std::optional(PropertyListValue(std::move(*data)))
                        : failed(u"<data> is not valid base64."_s);
        }
        default:
            return failed(u"Unknown element <%1>."_s.arg(elementName(element)));
        }
    }

    // Lets a failed conversion report its message and yield an empty optional in a single
    // expression.
    std::optional<PropertyListValue> failed(const QString& message)
    {
        fail(message);
        return std::nullopt;
    }

    // The text of the element just opened, up to its end; elements inside are an error.
    std::optional<QString> readText(Element element)
    {
        QString text;
        for (;;) {
            xml_.readNext();
            switch (xml_.tokenType()) {
            case QXmlStreamReader::Characters:
                // Text is appended because it can arrive in several pieces: "ab<!--x-->cd" yields
                // "abcd". An element such as <true/> goes straight to its end tag and yields an
                // empty string.
                text += xml_.text();
                break;
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
                break;
            case QXmlStreamReader::EndElement:
                return text;
            case QXmlStreamReader::EntityReference:
                fail(u"The entity &%1; is not allowed."_s.arg(detail::excerpt(xml_.name())));
                return std::nullopt;
            case QXmlStreamReader::StartElement:
                fail(u"Element <%1> inside <%2>."_s.arg(detail::excerpt(xml_.name()), elementName(element)));
                return std::nullopt;
            case QXmlStreamReader::Invalid:
                failWithReaderError();
                return std::nullopt;
            default:
                fail(u"Unexpected %1 inside <%2>."_s.arg(xml_.tokenString(), elementName(element)));
                return std::nullopt;
            }
        }
    }

    QXmlStreamReader xml_;
    QString& error_;
    const int maxDepth_;
    const qint64 maxObjects_;
    qint64 objects_ = 0;
    // The innermost container is last. Its size is the current nesting depth.
    std::vector<OpenContainer> open_;
    PropertyListValue root_;
};

// Refuses control characters other than tab, line feed and carriage return, the noncharacters
// U+FFFE and U+FFFF, and unpaired surrogates, so that text is rejected before it could make the
// document malformed.
bool isXmlCharacterSequenceValid(const QString& text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
        if (c == 0xFFFE || c == 0xFFFF)
            return false;
        if (QChar::isLowSurrogate(c))
            return false;
        // A valid pair is stepped over as one character. U+1F600 is stored as D83D DE00; skipping
        // the second half keeps the low-surrogate test above from refusing it.
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= size || !QChar::isLowSurrogate(text[i + 1].unicode()))
                return false;
            ++i;
        }
    }
    return true;
}

// Writes the standard XML form, indenting by hand so the top value sits at the left margin
// under <plist> as property-list files have it.
class XmlPropertyListWriter {
public:
    explicit XmlPropertyListWriter(QString& error) : xml_(&bytes_), error_(error) {}

    // Output gathers in bytes_ and is returned only on success, so a failure halfway never hands
    // out a partial document. writeValue starts its own line, which is why no line feed is written
    // right after the plist start tag.
    std::optional<QByteArray> write(const PropertyListValue& value)
    {
        xml_.writeStartDocument();
        xml_.writeCharacters(u"\n"_s);
        xml_.writeDTD(u"<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"_s);
        xml_.writeCharacters(u"\n"_s);
        xml_.writeStartElement(u"plist"_s);
        xml_.writeAttribute(u"version"_s, u"1.0"_s);
        if (!writeValue(value, 0))
            return std::nullopt;
        xml_.writeCharacters(u"\n"_s);
        xml_.writeEndElement();
        xml_.writeEndDocument();
        if (xml_.hasError()) {
            error_ = u"The XML writer failed."_s;
            return std::nullopt;
        }
        return bytes_;
    }

private:
    bool fail(const QString& message)
    {
        error_ = message;
        return false;
    }

    void newLine(int level)
    {
        // Fills in the missing levels in order. Asking for level 2 first creates "\n", "\n\t" and
        // "\n\t\t", and later calls reuse them.
        while (static_cast<int>(indents_.size()) <= level)
            indents_.push_back(u"\n"_s + QString(static_cast<qsizetype>(indents_.size()), u'\t'));
        xml_.writeCharacters(indents_[static_cast<std::size_t>(level)]);
    }

    // Carriage returns go out as references: a reader turns a literal one into a line feed.
    bool writeText(const QString& element, const QString& text)
    {
        if (!isXmlCharacterSequenceValid(text))
            return fail(
                u"The text \"%1\" holds a character that XML cannot carry."_s.arg(detail::excerpt(text)));
        if (!text.contains(u'\r')) {
            xml_.writeTextElement(element, text);
            return true;
        }
        xml_.writeStartElement(element);
        // Splitting gives one piece more than there are carriage returns, so a reference goes
        // before each piece but the first: "a\rb" is written as a&#13;b, and a lone "\r" as two
        // empty pieces around one reference.
        const QStringList pieces = text.split(u'\r');
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (i > 0)
                xml_.writeEntityReference(u"#13"_s);
            xml_.writeCharacters(pieces[i]);
        }
        xml_.writeEndElement();
        return true;
    }

    // The special spellings are ones parseXmlReal accepts. Finite values use the fewest digits
    // that still read back as the same double, so 0.1 is written as 0.1.
    static QString realText(double real)
    {
        if (std::isnan(real))
            return u"nan"_s;
        if (std::isinf(real))
            return real > 0 ? u"+infinity"_s : u"-infinity"_s;
        return QString::number(real, 'g', QLocale::FloatingPointShortest);
    }

    bool writeValue(const PropertyListValue& value, int level)
    {
        // Levels start at 0 here, so exactly as many levels pass as the reader allows at its
        // ceiling. The check also bounds the recursion through writeDict and writeArray.
        if (level >= kPropertyListDepthCeiling)
            return fail(u"Values nested deeper than %1 levels."_s.arg(kPropertyListDepthCeiling));
        newLine(level);
        switch (value.type()) {
        case PropertyListValue::Type::Invalid:
            return fail(u"An invalid value cannot be written."_s);
        case PropertyListValue::Type::Dict:
            return writeDict(value.toDict(), level);
        case PropertyListValue::Type::Array:
            return writeArray(value.toArray(), level);
        case PropertyListValue::Type::String:
            return writeText(u"string"_s, value.toString());
        case PropertyListValue::Type::Integer:
            // Values above 2^63-1 do not fit the signed type, so they are printed from the
            // unsigned one.
            xml_.writeTextElement(u"integer"_s, value.isUnsignedBeyondSignedRange()
                                                    ? QString::number(value.toUnsignedInteger())
                                                    : QString::number(value.toInteger()));
            return true;
        case PropertyListValue::Type::Real:
            xml_.writeTextElement(u"real"_s, realText(value.toReal()));
            return true;
        case PropertyListValue::Type::Boolean:
            xml_.writeEmptyElement(value.toBool() ? u"true"_s : u"false"_s);
            return true;
        case PropertyListValue::Type::Date: {
            const QString text = propertyListDateText(*value.toDate());
            // An empty text means the date has no written form, so the raw seconds go into the
            // message instead.
            if (text.isEmpty())
                return fail(u"The date %1 cannot be written."_s.arg(value.toDate()->secondsSince2001));
            xml_.writeTextElement(u"date"_s, text);
            return true;
        }
        case PropertyListValue::Type::Data:
            // Base64 is plain ASCII, so it needs neither the character check nor the
            // carriage-return handling of writeText.
            xml_.writeTextElement(u"data"_s, QString::fromLatin1(value.toData().toBase64()));
            return true;
        }
        return fail(u"An invalid value cannot be written."_s);
    }

    // Writes entries in the order the dict lists them, each key and each value on its own line one
    // level deeper, with the end tag back at the dict's own level. An empty dict becomes a single
    // empty element.
    bool writeDict(const PropertyListDict& dict, int level)
    {
        if (dict.isEmpty()) {
            xml_.writeEmptyElement(u"dict"_s);
            return true;
        }
        xml_.writeStartElement(u"dict"_s);
        for (const PropertyListDictEntry& entry : dict.entries()) {
            // This line break is for the key; writeValue adds the one before the value.
            newLine(level + 1);
            if (!writeText(u"key"_s, entry.key) || !writeValue(entry.value, level + 1))
                return false;
        }
        newLine(level);
        xml_.writeEndElement();
        return true;
    }

    bool writeArray(const PropertyListArray& array, int level)
    {
        if (array.empty()) {
            xml_.writeEmptyElement(u"array"_s);
            return true;
        }
        xml_.writeStartElement(u"array"_s);
        for (const PropertyListValue& element : array) {
            // No newLine call is needed here, because writeValue begins each element on a new line
            // itself.
            if (!writeValue(element, level + 1))
                return false;
        }
        newLine(level);
        xml_.writeEndElement();
        return true;
    }

    // Must stay declared before xml_, which is constructed with a pointer to it; members are
    // initialised in declaration order and destroyed in reverse.
    QByteArray bytes_;
    QXmlStreamWriter xml_;
    QString& error_;
    // "\n" followed by one tab per level, made once per level.
    std::vector<QString> indents_;
};

} // namespace

namespace detail {

std::optional<PropertyListValue> readXmlPropertyList(const QByteArray& bytes, QString& error,
                                                     const PropertyListLimits& limits)
{
    return XmlPropertyListReader(bytes, error, limits).read();
}

} // namespace detail

// The error pointer may be null. The writer needs a real string to refer to, so the message is
// collected locally and copied out only on failure; on success the caller's string is left
// unchanged.
std::optional<QByteArray> writePropertyListXml(const PropertyListValue& value, QString* error)
{
    QString message;
    auto bytes = XmlPropertyListWriter(message).write(value);
    if (!bytes)
        detail::setError(error, message);
    return bytes;
}

} // namespace lumora::platform
