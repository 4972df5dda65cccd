#pragma once

#include "platform/settings_store.h"
#include <vocabulary/view_switches.h>

namespace lumora {

// The main window's state: what a window holds while open, read from the settings when it
// loads and written by Save Settings. The text size is written on each step of a text-size
// action instead; showActivities is never stored.
struct MainWindowState {
    double fontSize = kDefaultTextSize;
    qint64 timePeriod = kDefaultTimePeriod;
    int timeUnitIndex = 0;
    ShownEntries shown;
    FetchedKinds fetched;

    friend bool operator==(const MainWindowState&, const MainWindowState&) = default;
};

// The list boxes' selected items, which Save Settings writes beside the state (-1: none is
// selected). The lists' load reads them back with the lists (list_loading.h).
struct ListSelections {
    int predicate = 0;
    int filter = 0;
    int style = 0;
};

// Every key of the state after the reading rules; below 10.13 both signpost switches are
// false whatever is stored.
MainWindowState readMainWindowState(const platform::SettingsStore& store, int osVersion);

// Save Settings' writes, in its order (the signpost keys only from 10.13 on); not the text
// size. Writes no list and posts nothing.
void writeMainWindowState(platform::SettingsStore& store, const MainWindowState& state,
                          const ListSelections& selections, int osVersion);

} // namespace lumora
