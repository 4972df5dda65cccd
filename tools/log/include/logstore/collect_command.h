#pragma once

#include "logstore/show_command.h"

#include <QList>
#include <QStringList>

#include <string>
#include <string_view>
#include <vector>

namespace lumora::logstore {

// The options of `log collect`, read and checked.
struct CollectOptions {
    std::string output;
    TimeRange range;
    LiveSource liveSource = LiveSource::Automatic; // --source, as for log show
};

// `args` excludes "collect".
Parsed<CollectOptions> parseCollectArguments(const std::vector<std::string_view>& args,
                                             std::int64_t nowMicros);

// Only administrators may collect: the platform's rule (group 80, root, or a group named
// sudo, wheel, admin or adm on Linux).
bool mayCollect(const QList<qint64>& groupIds, const QStringList& groupNames);
std::string_view notAdministratorMessage();

// Builds a logarchive bundle at `destination` from the store under `root` (the folder
// holding "diagnostics" and "uuidtext"), keeping the entries within `range`. An existing
// destination is never touched; a failed build removes what it made. `warnings` gets
// damage found in the store (the readable part is still copied).
int buildLogarchive(const std::string& root, const std::string& destination, TimeRange range,
                    std::string& error, std::vector<std::string>& warnings);

// Builds a logarchive bundle at `destination` from the journal: Info.plist (as for the store)
// and journal.export, every field of each entry within `range` in the journal's export form,
// which `log show --archive` reads back entry for entry. Same rules for the destination.
int buildJournalLogarchive(const JournalLocation& journal, const std::string& destination, TimeRange range,
                           std::string& error, std::vector<std::string>& warnings);

} // namespace lumora::logstore
