#pragma once

#include <QtGlobal>

namespace lumora {

// The main window's defaults, which the settings install and every layer's structs start from.
inline constexpr qint64 kDefaultTimePeriod = -20;
inline constexpr qint64 kDefaultLogLimit = 999;
inline constexpr double kDefaultTextSize = 12.0;

// The View menu's switches over which of the fetched entries are shown, and the cap.
struct ShownEntries {
    bool limitEntries = true;
    qint64 logCap = kDefaultLogLimit;
    bool showLogEntries = true;
    bool showSignposts = false;
    bool showActivities = false; // never stored: each window starts without activities

    friend bool operator==(const ShownEntries&, const ShownEntries&) = default;
};

// The View menu's switches over what Get Log asks the `log` command for.
struct FetchedKinds {
    bool fetchInfo = true;
    bool fetchSignposts = true;
    bool fetchDebug = false;

    friend bool operator==(const FetchedKinds&, const FetchedKinds&) = default;
};

} // namespace lumora
