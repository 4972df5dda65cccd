#pragma once

#include "platform/property_list.h"
#include "platform/settings_store.h"
#include <vocabulary/named_spec.h>

#include <QByteArray>
#include <QString>

#include <optional>

namespace lumora {

// The three custom lists that an export writes and an import reads.
struct CustomLists {
    NamedSpecList predicates;
    NamedSpecList filters;
    NamedSpecList styles;
    friend bool operator==(const CustomLists&, const CustomLists&) = default;
};

// The export file's root: "specPredList", "specStyleList" and "specFiltList", each an
// array of [name, value] string arrays in list order.
platform::PropertyListValue exportedPropertyList(const CustomLists& lists);

// Writes the XML property list to `path` atomically: a reader sees the old file or the
// whole new one, and a failed write leaves the old file as it was. On failure gives false
// and, when `error` is given, why.
[[nodiscard]] bool writeExportFile(const QString& path, const CustomLists& lists, QString* error = nullptr);

// What an import file holds. `lists` when it holds all three lists, each an array of
// arrays of two strings (other keys are ignored); nothing and `error` saying what is wrong,
// and where, otherwise. A dictionary with no key at all gives neither: nothing to import
// and nothing to say.
struct [[nodiscard]] ImportReading {
    std::optional<CustomLists> lists;
    QString error;
    bool isEmptyDictionary() const { return !lists && error.isEmpty(); }
};

[[nodiscard]] ImportReading readImportFile(const QString& path);
// As readImportFile, for the bytes of a file called `fileName` (named in the messages).
[[nodiscard]] ImportReading readImportData(const QByteArray& bytes, const QString& fileName);

// The merge: the file's entries in order, each appended unless the list (with what this
// merge appended so far) already holds its name. Present entries keep their values; names
// are compared whole, case and spaces as they are.
NamedSpecList mergedList(const NamedSpecList& current, const NamedSpecList& incoming);

// The window's lists after an import: the file's lists whole when `replace`, else each merged.
CustomLists importedLists(const CustomLists& current, const CustomLists& file, bool replace);

// An import as the window runs it: what its lists become, or why they stay as they are.
struct [[nodiscard]] ImportOutcome {
    enum class Kind { Imported, NothingToImport, Refused };
    Kind kind = Kind::NothingToImport;
    CustomLists lists; // Imported: the window's new lists
    QString error;     // Refused: what is wrong with the file
};
[[nodiscard]] ImportOutcome importListsFromFile(const QString& path, const CustomLists& current,
                                                bool replace);

} // namespace lumora
