#pragma once

#include "settings/defaults_installation.h"
#include "settings/list_loading.h"

#include "platform/settings_store.h"
#include <vocabulary/named_spec.h>

#include <QString>
#include <QStringList>

#include <optional>

namespace lumora {

// The title of every pop-up's extra last item; the last character is U+2026.
inline const QString kNewItemTitle = QStringLiteral("New\u2026");
// The name "New…" puts in the name field.
inline const QString kUntitledName = QStringLiteral("untitled");

// What "New…" puts in the value field: "enter predicate here" and its sisters.
QString newEntryValueText(CustomListKind kind);

// The preferences window's editing of one custom list, without its widgets: the window's
// copy of the list, the pop-up's selection, the current name and the texts of the name
// and value fields. The window copies its fields in before an action and the state out
// after it. Entry 0 is never changed or removed.
class CustomListEditor {
public:
    explicit CustomListEditor(CustomListKind kind);

    CustomListKind kind() const { return kind_; }

    NamedSpecList list;
    int selection = 0;   // thePredicateSel and its sisters
    QString currentName; // thePredicateStr and its sisters
    QString nameField;   // textPredName and its sisters
    QString valueField;  // textPredPred and its sisters

    // The view load: the stored list (the copy stays when none is stored), the stored
    // selection index (outside the names: 0) and the current name. Fields are untouched.
    void load(const platform::SettingsStore& store);

    // The choose handler for pop-up item `index`.
    void choose(int index);
    // Add, Change and Remove read the fields; each runs reloadPopup when it changed the list.
    void add();
    void change();
    void remove();
    // Brings the selection back into the list and fills the fields from the selected entry.
    void reloadPopup();

    // The pop-up's items: the names in order, then "New…".
    QStringList popupItems() const;

private:
    // Steps 1 and 2 shared by Add, Change and Remove: no entry without name and value.
    bool takeFields();

    CustomListKind kind_;
};

// The log limit field's number formatter: a whole number from 0 to 2,147,483,647, digits
// optionally grouped by commas in threes ("1,000"), white space around it allowed. Anything
// else gives no value.
[[nodiscard]] std::optional<qint64> parseLogLimitText(const QString& text);
// The stored limit as the field shows it: as stored, absent reading 0.
QString logLimitFieldText(const platform::SettingsStore& store);

// The preferences window's close: the three lists, the replace-on-import switch, the log
// limit when its text reads as a number, then "Customs-Changed".
void writePreferencesOnClose(platform::SettingsStore& store, const NamedSpecList& predicates,
                             const NamedSpecList& filters, const NamedSpecList& styles, bool replaceOnImport,
                             const QString& logLimitText);

// The reset of all settings: every installed value written and "Customs-Changed" posted,
// then each editor takes its default list and reloads, predicates, styles, filters, its
// selection reduced to the new length.
InstalledDefaults resetAllPreferences(platform::SettingsStore& store, int osVersion,
                                      CustomListEditor& predicates, CustomListEditor& filters,
                                      CustomListEditor& styles);

} // namespace lumora
