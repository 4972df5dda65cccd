#pragma once

#include "platform/settings_store.h"

namespace lumora {

// The main window's settings after the reading rules, as its view load takes them.
struct MainWindowSettings {
    double fontSize = 12.0;
    qint64 timePeriod = -20;
    int timeUnitIndex = 0;
    qint64 logLimit = 999;
    bool limitEntries = true;
    bool showLogEntries = true;
    bool showSignposts = false;
    bool fetchInfo = true;
    bool fetchSignposts = true;
    bool fetchDebug = false;
};

// Reads every key the main window's load reads except the lists and selections (see
// list_loading.h); below 10.13 both signpost switches are false whatever is stored.
MainWindowSettings readMainWindowSettings(const platform::SettingsStore& store, int osVersion);

// The window state that the save-settings action writes.
struct SavedWindowState {
    qint64 timePeriod = -20;
    int timeUnitIndex = 0;
    int predicateIndex = 0; // the combo box's selected item, -1 when none is
    int filterIndex = 0;
    int styleIndex = 0;
    bool limitEntries = true;
    bool showLogEntries = true;
    bool showSignposts = false;
    bool fetchInfo = true;
    bool fetchSignposts = true;
    bool fetchDebug = false;
};

// doSaveDefaults' writes, in its order; the signpost keys only from 10.13 on. Writes no
// list and posts nothing.
void writeWindowDefaults(platform::SettingsStore& store, const SavedWindowState& state, int osVersion);

} // namespace lumora
