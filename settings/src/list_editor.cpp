/*
 * Keeps the editing state of a custom list: a working copy, the pop-up's selection and the two
 * text fields. load fills the copy from the store; add, change and remove edit it and then call
 * reloadPopup to bring selection and fields back in line. The edits reach the store only when the
 * lists are handed to writePreferencesOnClose, while resetAllPreferences carries the defaults into
 * both the store and the editors.
 */
#include "settings/list_editor.h"

#include "settings/default_lists.h"
#include "settings/settings_keys.h"

#include "platform/notification_center.h"
#include <vocabulary/notifications.h>

#include <limits>

using namespace Qt::StringLiterals;

namespace lumora {

QString newEntryValueText(CustomListKind kind)
{
    switch (kind) {
    case CustomListKind::Predicate:
        return u"enter predicate here"_s;
    case CustomListKind::Filter:
        return u"enter filter here"_s;
    case CustomListKind::Style:
        return u"enter style here"_s;
    }
    return {};
}

CustomListEditor::CustomListEditor(CustomListKind kind)
    : list(initialCustomList()),
      currentName(kInitialSelectionText),
      kind_(kind)
{}

void CustomListEditor::load(const platform::SettingsStore& store)
{
    list = store.readNamedSpecList(listKey(kind_)).value_or(list);
    const qint64 stored = store.readInteger(selectionKey(kind_));
    // The range is checked in 64 bits before the cast. An index past the end, say 9 with 7
    // entries, falls back to 0.
    selection = stored >= 0 && stored < list.size() ? static_cast<int>(stored) : 0;
    // An imported empty list has no entry to name; the pop-up holds only "New…".
    if (selection < list.size())
        currentName = list.at(selection).name;
}

void CustomListEditor::choose(int index)
{
    const qsizetype n = list.size();
    if (index < 0 || index > n)
        return;
    selection = index;
    // The index just past the last entry is "New…". It is tested before index > 0 because in an
    // empty list it is 0 itself.
    if (index == n) {
        currentName = kUntitledName;
        nameField = kUntitledName;
        valueField = newEntryValueText(kind_);
    } else if (index > 0) {
        currentName = list.at(index).name;
        nameField = list.at(index).name;
        valueField = list.at(index).value;
    }
}

bool CustomListEditor::takeFields()
{
    // The typed name is taken over even when an empty field makes the answer false and the caller
    // gives up the edit.
    currentName = nameField;
    return !nameField.isEmpty() && !valueField.isEmpty();
}

void CustomListEditor::add()
{
    if (!takeFields())
        return;
    // With "New…" chosen, the selection equals the old length, which is now the new entry's index:
    // with 3 entries, selection 3 becomes the fourth entry.
    list.append({nameField, valueField});
    reloadPopup();
}

void CustomListEditor::change()
{
    if (!takeFields())
        return;
    // Entry 0 cannot be changed or removed, and a selection equal to the length is "New…", which
    // has no entry behind it.
    if (selection < 1 || selection >= list.size())
        return;
    list[selection] = {nameField, valueField};
    reloadPopup();
}

void CustomListEditor::remove()
{
    if (!takeFields())
        return;
    if (selection < 1 || selection >= list.size())
        return;
    // The selection keeps its number, so the next entry moves under it. After removing the last of
    // 3 entries, selection 2 no longer fits length 2 and reloadPopup lowers it to 1.
    list.removeAt(selection);
    reloadPopup();
}

void CustomListEditor::reloadPopup()
{
    const qsizetype n = list.size();
    if (selection >= n)
        selection = static_cast<int>(n) - 1;
    // Only an imported list can be empty: then "New…", the only item, is the selection.
    if (selection < 0) {
        selection = 0;
        return;
    }
    currentName = list.at(selection).name;
    nameField = currentName;
    valueField = list.at(selection).value;
}

QStringList CustomListEditor::popupItems() const
{
    QStringList items = namesOf(list);
    items.append(kNewItemTitle);
    return items;
}

namespace {

bool isAsciiDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// "1,000,000": a first group of one to three digits, then groups of exactly three.
bool isGroupedNumber(QStringView text)
{
    const QList<QStringView> groups = text.split(u',');
    if (groups.first().size() > 3)
        return false;
    // An empty group fails the digit test, so "1,,000" is refused, as is "12,34" for its short
    // second group.
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (!isAsciiDigits(groups.at(i)) || (i > 0 && groups.at(i).size() != 3))
            return false;
    }
    return true;
}

} // namespace

std::optional<qint64> parseLogLimitText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (!(trimmed.contains(u',') ? isGroupedNumber(trimmed) : isAsciiDigits(trimmed)))
        return std::nullopt;
    QString digits = trimmed;
    digits.remove(u',');
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    // ok is false for digits that overflow 64 bits; 2147483648 is refused as one above the 32-bit
    // maximum. There is no lower bound: 50 passes and is stored, and effectiveLogLimit replaces it
    // on reading.
    if (!ok || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return value;
}

QString logLimitFieldText(const platform::SettingsStore& store)
{
    // Shows the stored number itself, without the minimum that readLogLimit applies.
    return QString::number(store.readInteger(keys::kLogLimit));
}

void writePreferencesOnClose(platform::SettingsStore& store, const NamedSpecList& predicates,
                             const NamedSpecList& filters, const NamedSpecList& styles, bool replaceOnImport,
                             const QString& logLimitText)
{
    writeCustomLists(store, predicates, filters, styles);
    store.writeBool(keys::kReplaceOnImportButton, replaceOnImport);
    // Text that does not parse leaves the stored limit as it was; the lists and the switch are
    // written all the same.
    if (const std::optional<qint64> limit = parseLogLimitText(logLimitText))
        store.writeInteger(keys::kLogLimit, *limit);
    platform::NotificationCenter::instance().post(kCustomsChanged);
}

InstalledDefaults resetAllPreferences(platform::SettingsStore& store, int osVersion,
                                      CustomListEditor& predicates, CustomListEditor& filters,
                                      CustomListEditor& styles)
{
    // The store is complete and the notification posted before the editors get their new lists, so
    // a receiver should read the store, not the editors. Reloading afterwards also pulls in a
    // selection beyond the shorter list: 12 becomes 6 with the 7 default predicates.
    InstalledDefaults installed = installDefaults(store, osVersion);
    predicates.list = installed.predicates;
    filters.list = installed.filters;
    styles.list = installed.styles;
    predicates.reloadPopup();
    styles.reloadPopup();
    filters.reloadPopup();
    return installed;
}

} // namespace lumora
