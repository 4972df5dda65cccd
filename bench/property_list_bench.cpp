// Property-list speed: the XML reader against a bare QXmlStreamReader scan of the same
// bytes, the XML writer against a bare QXmlStreamWriter pass over the same elements, and
// the binary reader against the XML reader on the same value.

#include "bench_support.h"
#include "platform/property_list.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace lumora;
using platform::PropertyListArray;
using platform::PropertyListDict;
using platform::PropertyListValue;

namespace {

// Custom lists as an export file holds them, each list `entries` long, plus some numbers.
PropertyListValue customLists(int entries)
{
    PropertyListArray predicates;
    PropertyListArray styles;
    PropertyListArray numbers;
    for (int i = 0; i < entries; ++i) {
        // Each entry is a pair of name and text, and the index in both keeps the strings distinct.
        predicates.push_back(PropertyListArray{
            u"predicate %1"_s.arg(i), u"process == \"kernel\" && eventMessage CONTAINS \"%1\""_s.arg(i)});
        styles.push_back(PropertyListArray{u"style %1"_s.arg(i), u"0hr 2g 6b 9b 4r 10 <%1>"_s.arg(i)});
        // One integer, one real and one boolean per entry take the readers and writers through
        // more than strings. For i = 3 they are 23757, 1.0 and false; at the largest i, 99,999,
        // the product is 791,892,081, which still fits in an int.
        numbers.push_back(PropertyListDict{{u"n"_s, i * 7919}, {u"r"_s, i / 3.0}, {u"b"_s, i % 2 == 0}});
    }
    // plainWrite depends on this shape: a dictionary of arrays whose elements are themselves
    // arrays of strings or dictionaries of numbers. A new kind of list here needs a matching
    // change there.
    return PropertyListDict{
        {u"specPredList"_s, predicates}, {u"specStyleList"_s, styles}, {u"numbers"_s, numbers}};
}

qint64 scanXml(const QByteArray& bytes)
{
    QXmlStreamReader xml(bytes);
    qint64 characters = 0;
    while (!xml.atEnd()) {
        // Every token is parsed but no value is built, which makes this the floor for a reader
        // based on the same class. The count includes the white space between elements, since the
        // stream reports that as characters too.
        if (xml.readNext() == QXmlStreamReader::Characters)
            characters += xml.text().size();
    }
    return characters;
}

// Writes the same elements with no checks, indentation or type dispatch of ours.
QByteArray plainWrite(const PropertyListValue& value)
{
    QByteArray out;
    // The writer appends to out through this pointer, so out has to outlive it.
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument();
    xml.writeStartElement(u"plist"_s);
    xml.writeStartElement(u"dict"_s);
    for (const auto& entry : value.toDict().entries()) {
        xml.writeTextElement(u"key"_s, entry.key);
        xml.writeStartElement(u"array"_s);
        for (const PropertyListValue& element : entry.value.toArray()) {
            xml.writeStartElement(element.isDict() ? u"dict"_s : u"array"_s);
            // No branch chooses between this loop and the next; both run for each element. That
            // relies on toArray() of a dictionary and toDict() of an array giving nothing to walk
            // through.
            for (const PropertyListValue& item : element.toArray())
                xml.writeTextElement(u"string"_s, item.toString());
            for (const auto& field : element.toDict().entries()) {
                xml.writeTextElement(u"key"_s, field.key);
                // All fields take the same path through toInteger(), whatever their type, so the
                // baseline spends no time on choosing an element name.
                xml.writeTextElement(u"integer"_s, QString::number(field.value.toInteger()));
            }
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    // This also closes the dict and plist elements, which are still open here.
    xml.writeEndDocument();
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const bool small = bench::smallRun(argc, argv);
    // The count applies to each of the three lists, so the full run holds 300,000 inner containers
    // and the small one 15,000.
    const int entries = small ? 5'000 : 100'000;
    const int runs = small ? 5 : 7;
    const PropertyListValue value = customLists(entries);
    // Both encodings are made once, outside the timed code, and from the same value, so the two
    // read measurements differ only in the format.
    const QByteArray xml = *platform::writePropertyListXml(value);
    const QByteArray binary = *platform::writePropertyListBinary(value);
    std::printf("%d entries per list: XML %lld bytes, binary %lld bytes\n", entries,
                static_cast<long long>(xml.size()), static_cast<long long>(binary.size()));

    // Each timed call adds the size of its result here, and the sum is printed at the end, so the
    // work has a visible use and can't be optimised away.
    qint64 sink = 0;
    const double scan = bench::medianSeconds(runs, [&] { sink += scanXml(xml); });
    const double xmlRead =
        bench::medianSeconds(runs, [&] { sink += platform::readPropertyList(xml)->size(); });
    const double binaryRead =
        bench::medianSeconds(runs, [&] { sink += platform::readPropertyList(binary)->size(); });
    // The baseline gets the finished value, like the real writers, so building the lists is in
    // none of the write times.
    const double plain = bench::medianSeconds(runs, [&] { sink += plainWrite(value).size(); });
    const double xmlWrite =
        bench::medianSeconds(runs, [&] { sink += platform::writePropertyListXml(value)->size(); });
    const double binaryWrite =
        bench::medianSeconds(runs, [&] { sink += platform::writePropertyListBinary(value)->size(); });

    bench::printHeader();
    bench::printRow(u"XML read vs bare QXmlStreamReader scan"_s, xmlRead, scan, 3.0);
    bench::printRow(u"XML write vs bare QXmlStreamWriter pass"_s, xmlWrite, plain, 2.0);
    // From here the XML times, which were the measured side in the rows above, become the baseline
    // for the binary format. All measuring has to be finished before the table starts.
    bench::printRow(u"binary read vs XML read"_s, binaryRead, xmlRead, 1.0);
    bench::printRow(u"binary write vs XML write"_s, binaryWrite, xmlWrite, 1.0);
    std::printf("(checksum %lld)\n", static_cast<long long>(sink));
    return 0;
}
