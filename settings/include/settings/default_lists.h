#pragma once

#include "platform/settings_store.h"

#include <QString>

namespace lumora {

// The companion tool whose entries the seventh default predicate selects: the stand-in's
// generator and feeder log under this subsystem.
inline const QString kCompanionToolName = QStringLiteral("lumorafeed");
inline const QString kCompanionSubsystem = QStringLiteral("app.lumora.feed");

// From 10.13 on the signpost settings exist and the longer "starters" style is installed.
inline constexpr int kSignpostOsVersion = 13;
inline bool signpostSettingsExist(int osVersion)
{
    return osVersion >= kSignpostOsVersion;
}

NamedSpecList defaultPredicateList();          // 7 entries
NamedSpecList defaultFilterList();             // 10 entries
NamedSpecList defaultStyleList(int osVersion); // 6 entries; "starters" by osVersion

// What every window holds before anything was read: one entry ["none", ""].
NamedSpecList initialCustomList();
inline const QString kInitialSelectionText = QStringLiteral("none");

} // namespace lumora
