/*
 * Carries the three custom lists to and from property list files. An export turns them into a
 * dictionary with one array of [name, value] pairs per key. An import runs back through
 * readingFromRoot, readingFromValue and listFromValue, each of which can stop it with a message
 * for the user, and then replaces or merges the lists. Both directions walk listSlots, so keys and
 * members stay paired. The result goes to the caller; the settings store is not touched here.
 */
#include "settings/list_transfer.h"

#include "settings/settings_keys.h"

#include <platform/file_system.h>

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <array>

using namespace Qt::StringLiterals;

namespace lumora {

namespace {

using platform::PropertyListArray;
using platform::PropertyListDict;
using platform::PropertyListValue;

// Pairs a store key with the CustomLists member that holds its list. The key is a reference, so it
// has to name a string that outlives the slot, as the constants in keys do.
struct ListSlot {
    const QString& key;
    NamedSpecList CustomLists::*member;
};

// The order in which an export writes the keys and an import reads them.
const std::array<ListSlot, 3>& listSlots()
{
    static const std::array<ListSlot, 3> slots{{{keys::kSpecPredList, &CustomLists::predicates},
                                                {keys::kSpecStyleList, &CustomLists::styles},
                                                {keys::kSpecFiltList, &CustomLists::filters}}};
    return slots;
}

PropertyListValue arrayOfEntries(const NamedSpecList& list)
{
    PropertyListArray entries;
    entries.reserve(static_cast<std::size_t>(list.size()));
    for (const NamedSpec& entry : list)
        entries.emplace_back(PropertyListArray{entry.name, entry.value});
    return entries;
}

QString typeDescription(const PropertyListValue& value)
{
    switch (value.type()) {
    case PropertyListValue::Type::Dict:
        return u"a dictionary"_s;
    case PropertyListValue::Type::Array:
        return value.size() == 1 ? u"an array of 1 value"_s : u"an array of %1 values"_s.arg(value.size());
    case PropertyListValue::Type::String:
        return u"a string"_s;
    case PropertyListValue::Type::Integer:
        return u"an integer"_s;
    case PropertyListValue::Type::Real:
        return u"a real number"_s;
    case PropertyListValue::Type::Boolean:
        return u"a boolean"_s;
    case PropertyListValue::Type::Date:
        return u"a date"_s;
    case PropertyListValue::Type::Data:
        return u"data"_s;
    case PropertyListValue::Type::Invalid:
        break;
    }
    return u"nothing"_s;
}

QString quoted(const QString& text)
{
    return u"\u201C"_s + text + u"\u201D"_s;
}

// One list of the file, or why it is not one; `where` names the file.
std::optional<NamedSpecList> listFromValue(const PropertyListValue& value, const QString& key,
                                           const QString& where, QString& error)
{
    if (!value.isArray()) {
        error = u"In %1, %2 is %3, not an array of [name, value] entries."_s.arg(where, quoted(key),
                                                                                 typeDescription(value));
        return std::nullopt;
    }
    NamedSpecList list;
    list.reserve(value.size());
    const PropertyListArray& entries = value.toArray();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PropertyListValue& entry = entries[i];
        // The size is tested before at(0) and at(1) are reached. One bad entry refuses the whole
        // list, so no list is imported in part.
        if (!entry.isArray() || entry.size() != 2 || !entry.at(0).isString() || !entry.at(1).isString()) {
            QString found = typeDescription(entry);
            // A pair of the right length needs its wrong half named. For a third entry of a string
            // and an integer the message says entry 3 is "an array of 2 values holding an
            // integer"; if both halves are wrong, the first is named.
            if (entry.isArray() && entry.size() == 2)
                found += u" holding "_s + typeDescription(entry.at(0).isString() ? entry.at(1) : entry.at(0));
            error = u"In %1, entry %2 of %3 is %4, not an array of two strings (a name and a value)."_s.arg(
                where, QString::number(i + 1), quoted(key), found);
            return std::nullopt;
        }
        list.append({entry.at(0).toString(), entry.at(1).toString()});
    }
    return list;
}

ImportReading readingFromValue(const PropertyListValue& root, const QString& where)
{
    ImportReading reading;
    if (!root.isDict()) {
        reading.error = u"%1 holds %2, not a dictionary of lists."_s.arg(where, typeDescription(root));
        return reading;
    }
    const PropertyListDict& dictionary = root.toDict();
    // An empty dictionary returns with neither lists nor error, a third outcome that
    // importListsFromFile tells apart from a refusal.
    if (dictionary.isEmpty())
        return reading;
    // Missing keys are gathered before any list is read, so one message names them all. Other keys
    // in the dictionary are ignored.
    QStringList missing;
    for (const ListSlot& slot : listSlots()) {
        if (!dictionary.contains(slot.key))
            missing.append(quoted(slot.key));
    }
    if (!missing.isEmpty()) {
        reading.error = missing.size() == 1 ? u"%1 lacks the list %2."_s.arg(where, missing.first())
                                            : u"%1 lacks the lists %2."_s.arg(where, missing.join(u", "_s));
        return reading;
    }
    // Filled on the side and moved into the reading only once all three lists are sound; a failure
    // at the third leaves reading.lists unset, with the reason in reading.error.
    CustomLists lists;
    for (const ListSlot& slot : listSlots()) {
        std::optional<NamedSpecList> list =
            listFromValue(dictionary.value(slot.key), slot.key, where, reading.error);
        if (!list)
            return reading;
        lists.*slot.member = std::move(*list);
    }
    reading.lists = std::move(lists);
    return reading;
}

ImportReading readingFromRoot(const std::optional<PropertyListValue>& root, const QString& readError,
                              const QString& where)
{
    if (root)
        return readingFromValue(*root, where);
    ImportReading reading;
    // Both texts go into one arg call: with chained calls, a file name containing "%2" would
    // itself be filled in.
    reading.error = u"%1 could not be read as a property list. %2"_s.arg(where, readError);
    return reading;
}

} // namespace

PropertyListValue exportedPropertyList(const CustomLists& lists)
{
    PropertyListDict root;
    for (const ListSlot& slot : listSlots())
        root.insert(slot.key, arrayOfEntries(lists.*slot.member));
    return root;
}

bool writeExportFile(const QString& path, const CustomLists& lists, QString* error)
{
    QString why;
    const std::optional<QByteArray> bytes = platform::writePropertyListXml(exportedPropertyList(lists), &why);
    if (!bytes) {
        if (error)
            *error = why;
        return false;
    }
    // Here a value means failure and holds the reason, the reverse of the optional above, where a
    // value is the result.
    if (const std::optional<QString> failure = platform::writeFileAtomically(path, *bytes)) {
        if (error)
            *error = *failure;
        return false;
    }
    return true;
}

ImportReading readImportFile(const QString& path)
{
    QString error;
    const std::optional<PropertyListValue> root = platform::readPropertyListFile(path, &error);
    // Messages show the bare file name, not the whole path.
    return readingFromRoot(root, error, quoted(QFileInfo(path).fileName()));
}

ImportReading readImportData(const QByteArray& bytes, const QString& fileName)
{
    QString error;
    const std::optional<PropertyListValue> root = platform::readPropertyList(bytes, &error);
    return readingFromRoot(root, error, quoted(fileName));
}

NamedSpecList mergedList(const NamedSpecList& current, const NamedSpecList& incoming)
{
    NamedSpecList merged = current;
    QSet<QString> names;
    for (const NamedSpec& entry : current)
        names.insert(entry.name);
    for (const NamedSpec& entry : incoming) {
        // A name already present keeps its current value, even if the file gives another. Names
        // are added as the loop goes, so repeats within the file count too: none, error merged
        // with error, disk, disk gives none, error, disk. Names compare case-sensitively.
        if (names.contains(entry.name))
            continue;
        names.insert(entry.name);
        merged.append(entry);
    }
    return merged;
}

CustomLists importedLists(const CustomLists& current, const CustomLists& file, bool replace)
{
    if (replace)
        return file;
    // The three lists share one type and go by position, so a swapped pair would compile and put
    // entries in the wrong list.
    return {mergedList(current.predicates, file.predicates), mergedList(current.filters, file.filters),
            mergedList(current.styles, file.styles)};
}

ImportOutcome importListsFromFile(const QString& path, const CustomLists& current, bool replace)
{
    ImportReading reading = readImportFile(path);
    ImportOutcome outcome;
    if (reading.lists) {
        outcome.kind = ImportOutcome::Kind::Imported;
        outcome.lists = importedLists(current, *reading.lists, replace);
    } else if (!reading.isEmptyDictionary()) {
        outcome.kind = ImportOutcome::Kind::Refused;
        outcome.error = std::move(reading.error);
    }
    return outcome;
}

} // namespace lumora
