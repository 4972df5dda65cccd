// The journal where libsystemd is missing (macOS): it cannot be opened, so the live source
// stays the store and journal files are refused with the reason. The export form of a
// collected logarchive needs no libsystemd and is read as everywhere (journal.cpp).
#include "logstore/journal.h"

namespace lumora::logstore {

struct JournalEntries::Impl {
    std::vector<std::string> warnings;
};

JournalEntries::JournalEntries(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
JournalEntries::~JournalEntries() = default;

std::unique_ptr<JournalEntries> JournalEntries::open(const JournalLocation& location, TimeRange,
                                                     std::string& error)
{
    std::string what = "the systemd journal";
    if (location.kind == JournalLocation::Kind::File)
        what = "the journal file " + location.path;
    else if (location.kind == JournalLocation::Kind::Folder)
        what = "the journal files in " + location.path;
    error = "cannot read " + what + ": this log command was built without libsystemd, so it reads no "
            + "systemd journal (it reads its store, trace files and logarchives)";
    return nullptr;
}

// Never reached: open() makes no reader.
const EntryView* JournalEntries::next()
{
    return nullptr;
}

const std::vector<std::string>& JournalEntries::warnings() const
{
    return impl_->warnings;
}

std::optional<std::int64_t> JournalEntries::newestTime()
{
    return std::nullopt;
}

void JournalEntries::restart(TimeRange) {}

int JournalEntries::waitDescriptor()
{
    return -1;
}

void JournalEntries::takeNewEntries() {}

bool JournalEntries::appendExport(std::string&)
{
    return false;
}

bool journalHoldsReadableEntries(const JournalLocation&)
{
    return false;
}

} // namespace lumora::logstore
