#pragma once

#include "logstore/entry_stream.h"
#include "logstore/log_entry.h"
#include "logstore/store.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::logstore {

// Names a folder of journal files that stands for the machine's journal (tests,
// benchmarks, a demo); unset or empty, the system's journal is read.
inline constexpr const char* kJournalVariable = "LUMORA_LOG_JOURNAL";

// The name of the journal entries' file inside a logarchive collected from the journal.
inline constexpr const char* kJournalExportName = "journal.export";

// PRIORITY 0-2 Fault, 3 Error, 4-5 Default, 6 Info, 7 Debug; anything else (none, not a
// digit) Default.
MessageType messageTypeForPriority(std::string_view priority);

// Turns one journal entry's fields into an entry, as the README's table maps them. The
// values it keeps are copied, so the fields may go as soon as add() returns.
class JournalEntryBuilder {
public:
    JournalEntryBuilder();
    void clear();
    // One field, as the journal names it. __REALTIME_TIMESTAMP and __MONOTONIC_TIMESTAMP are
    // decimal microseconds and _BOOT_ID 32 hex digits, as the export form writes them;
    // fields the table does not name are passed over.
    void add(std::string_view name, std::string_view value);
    void setRealtime(std::int64_t micros);
    void setMonotonic(std::uint64_t micros);
    bool hasRealtime() const { return hasRealtime_; }
    std::int64_t realtime() const { return realtime_; }
    // The entry; its texts are valid until the next clear().
    const EntryView& finish();

private:
    enum Slot {
        Message,
        Priority,
        Identifier,
        Unit,
        UserUnit,
        Command,
        Transport,
        Pid,
        SyslogPid,
        Tid,
        Executable,
        BootId,
        kSlotCount
    };
    struct Kept {
        std::size_t offset = 0;
        std::size_t size = 0;
        bool present = false;
    };
    std::string_view slot(Slot s) const;
    std::string buffer_;
    std::array<Kept, kSlotCount> kept_{};
    std::int64_t realtime_ = 0;
    std::uint64_t monotonic_ = 0;
    bool hasRealtime_ = false;
    std::string bootUUID_;
    std::string zone_;
    EntryView entry_;
};

// Where a journal is.
struct JournalLocation {
    enum class Kind { System, Folder, File };
    Kind kind = Kind::System;
    std::string path; // the folder or the file; empty for the system's journal
};

// The machine's journal: the folder LUMORA_LOG_JOURNAL names, else the system's.
JournalLocation liveJournal();

// Whether the journal holds at least one entry this user may read.
bool journalHoldsReadableEntries(const JournalLocation& location);

// A file that starts as a journal file does ("LPKSHHRH").
bool isJournalFile(const std::string& path);
// A folder holding journal files, directly or one level down (a machine's folder).
bool isJournalFolder(const std::string& path);

// The entries of a journal through sd-journal, from `range.start` on (a seek, not a read
// from the start) up to the first one after `range.end`. An entry the journal cannot
// read is passed over and told in warnings().
class JournalEntries : public EntryStream {
public:
    static std::unique_ptr<JournalEntries> open(const JournalLocation& location, TimeRange range,
                                                std::string& error);
    ~JournalEntries() override;
    JournalEntries(const JournalEntries&) = delete;
    JournalEntries& operator=(const JournalEntries&) = delete;

    const EntryView* next() override;
    const std::vector<std::string>& warnings() const override;
    // The newest entry's time, or nothing in an empty journal. Call before next().
    std::optional<std::int64_t> newestTime();
    // Moves to `start` again (after newestTime(), with the range's start moved).
    void restart(TimeRange range);
    // Following the journal: the descriptor to poll for new entries (sd_journal_get_fd), and,
    // once it is ready or a while has passed, what lets next() go on past the old end.
    int waitDescriptor();
    void takeNewEntries();
    // Appends the entry next() returned last, every field of it, in the export form.
    bool appendExport(std::string& out);

private:
    struct Impl;
    explicit JournalEntries(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Appends one field in the journal's export form: NAME=value and a line feed, or, for a
// value with a line feed or another control character, NAME, a line feed, its length as
// 64 bits little-endian, the value and a line feed.
void appendExportField(std::string& out, std::string_view name, std::string_view value);

// The entries of a file in the journal's export form (a collected logarchive's
// journal.export), within `range`. Damage (a field cut short, a line without a name) costs
// the entry it is in; it is told in warnings() and the reader goes on at the next one.
class ExportEntries : public EntryStream {
public:
    static std::unique_ptr<ExportEntries> open(const std::string& path, TimeRange range, std::string& error);
    ~ExportEntries() override;
    ExportEntries(const ExportEntries&) = delete;
    ExportEntries& operator=(const ExportEntries&) = delete;

    const EntryView* next() override;
    const std::vector<std::string>& warnings() const override { return warnings_; }
    // The newest entry's time, or nothing. Call before next().
    std::optional<std::int64_t> newestTime();

private:
    ExportEntries() = default;
    // Reads one entry's fields into the builder; false at the end of the file.
    bool readEntry(bool& damaged);
    std::string path_;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t at_ = 0;
    TimeRange range_;
    JournalEntryBuilder builder_;
    std::vector<std::string> warnings_;
    std::uint64_t damagedEntries_ = 0;
    std::uint64_t entriesRead_ = 0;
    bool toldTheRest_ = false;
};

} // namespace lumora::logstore
