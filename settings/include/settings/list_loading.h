#pragma once

#include "platform/settings_store.h"

#include <QStringList>

namespace lumora {

enum class CustomListKind { Predicate, Filter, Style };

QString listKey(CustomListKind kind);      // "specPredList", "specFiltList", "specStyleList"
QString selectionKey(CustomListKind kind); // "popupPredicate", "popupFilter", "popupStyle"

// The combo-box item to select for a stored selection index, or -1 for no selection (the
// box then keeps its text). Predicates: an index outside the items gives 0. Filters and
// styles: a negative index gives -1, one not below the item count gives 0. An empty list
// has nothing to select: -1 for every kind.
int selectionForStoredIndex(CustomListKind kind, qint64 storedIndex, qsizetype itemCount);

QStringList namesOf(const NamedSpecList& list);

// One box of the main window's list load.
struct LoadedCustomList {
    NamedSpecList list;     // the stored list, or the window's copy when none is stored
    QStringList names;      // the box's items, in list order
    int selectedIndex = -1; // -1: select nothing and keep the box's text
};

// Reads the kind's list (keeping `current` when the store holds none it can read) and its
// stored selection index.
LoadedCustomList loadCustomList(const platform::SettingsStore& store, CustomListKind kind,
                                const NamedSpecList& current);

// A reload after "Customs-Changed" keeps what the user had in a box: the box showed
// `shownText`, with item `shownIndex` selected, or -1 for a text of the user's own. A chosen
// item stays chosen where an item of its name still exists (at its old place when that
// still holds it, else the first of that name); a typed text stays, selecting nothing (-1);
// an item that is gone gives `storedSelection`, what the load would select.
int selectionAfterListChange(int shownIndex, const QString& shownText, const QStringList& names,
                             int storedSelection);

// The lists as the import's reload writes them, without a notification.
void writeCustomLists(platform::SettingsStore& store, const NamedSpecList& predicates,
                      const NamedSpecList& filters, const NamedSpecList& styles);

} // namespace lumora
