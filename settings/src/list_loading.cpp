/*
 * Ties each kind of custom list to its store keys and works out which entry a list box should
 * select. loadCustomList finds list and selection through listKey and selectionKey, and
 * selectionAfterListChange keeps a selection across a change of the list. writeCustomLists writes
 * the lists alone, leaving the stored selections untouched and posting nothing.
 */
#include "settings/list_loading.h"

#include "settings/settings_keys.h"

namespace lumora {

QString listKey(CustomListKind kind)
{
    switch (kind) {
    case CustomListKind::Predicate:
        return keys::kSpecPredList;
    case CustomListKind::Filter:
        return keys::kSpecFiltList;
    case CustomListKind::Style:
        return keys::kSpecStyleList;
    }
    return {};
}

QString selectionKey(CustomListKind kind)
{
    switch (kind) {
    case CustomListKind::Predicate:
        return keys::kPopupPredicate;
    case CustomListKind::Filter:
        return keys::kPopupFilter;
    case CustomListKind::Style:
        return keys::kPopupStyle;
    }
    return {};
}

int selectionForStoredIndex(CustomListKind kind, qint64 storedIndex, qsizetype itemCount)
{
    // Selecting item 0 of an empty box (an imported empty list) would select nothing real.
    if (itemCount <= 0)
        return -1;
    // A negative index leaves the filter and style boxes without a selection, but the predicate
    // box falls back to entry 0.
    if (storedIndex < 0)
        return kind == CustomListKind::Predicate ? 0 : -1;
    if (storedIndex >= itemCount)
        return 0;
    return static_cast<int>(storedIndex);
}

QStringList namesOf(const NamedSpecList& list)
{
    QStringList names;
    names.reserve(list.size());
    for (const NamedSpec& entry : list)
        names.append(entry.name);
    return names;
}

LoadedCustomList loadCustomList(const platform::SettingsStore& store, CustomListKind kind,
                                const NamedSpecList& current)
{
    LoadedCustomList loaded;
    // The current list stays only if the store yields none; an empty list it does yield replaces
    // it. This comes before the selection, which is checked against the new length.
    loaded.list = store.readNamedSpecList(listKey(kind)).value_or(current);
    loaded.names = namesOf(loaded.list);
    loaded.selectedIndex =
        selectionForStoredIndex(kind, store.readInteger(selectionKey(kind)), loaded.list.size());
    return loaded;
}

int selectionAfterListChange(int shownIndex, const QString& shownText, const QStringList& names,
                             int storedSelection)
{
    if (shownIndex < 0)
        return -1;
    // The same place is tried first because names can repeat: with none, a, a and the second "a"
    // shown, index 2 stays 2, where a search by name would give 1. Only an entry that moved is
    // searched for, and one that is gone gives storedSelection.
    if (shownIndex < names.size() && names.at(shownIndex) == shownText)
        return shownIndex;
    const qsizetype first = names.indexOf(shownText);
    return first >= 0 ? static_cast<int>(first) : storedSelection;
}

void writeCustomLists(platform::SettingsStore& store, const NamedSpecList& predicates,
                      const NamedSpecList& filters, const NamedSpecList& styles)
{
    store.writeNamedSpecList(keys::kSpecPredList, predicates);
    store.writeNamedSpecList(keys::kSpecFiltList, filters);
    store.writeNamedSpecList(keys::kSpecStyleList, styles);
}

} // namespace lumora
