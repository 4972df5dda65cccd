/*
 * Turns journald records into the log store's EntryView, and finds and recognises the journals
 * they come from. JournalEntryBuilder gathers one entry: clear(), then add() for its fields, then
 * finish(), which maps them onto an EntryView whose texts lie in the builder's own memory.
 * ExportEntries feeds it from a memory-mapped file in the journal export format, and
 * appendExportField() writes that same format. Within ExportEntries, next() and newestTime() both
 * move through the file with readEntry(), so they share one read position and one builder.
 */
#include "logstore/journal.h"

#include "journal_detail.h"

#include "logstore/time_text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora::logstore {

namespace fs = std::filesystem;

// Takes syslog levels as one digit. 4 (warning) and 5 (notice) have no case of their own and
// become Default, as do an empty text and anything longer than one character.
MessageType messageTypeForPriority(std::string_view priority)
{
    if (priority.size() != 1)
        return MessageType::Default;
    switch (priority[0]) {
    case '0':
    case '1':
    case '2':
        return MessageType::Fault;
    case '3':
        return MessageType::Error;
    case '6':
        return MessageType::Info;
    case '7':
        return MessageType::Debug;
    default:
        return MessageType::Default;
    }
}

namespace {

// The whole text must be a number that fits the type: "12" gives 12, while "", "12x" and an
// overflowing value all give 0. Callers therefore can't tell a bad field from a real zero.
template<typename Number>
Number decimal(std::string_view text)
{
    Number value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : Number{0};
}

// 32 hex digits as the store writes a boot UUID: upper case, 8-4-4-4-12. Anything else
// is kept as it is, so a predicate can still compare it.
std::string uuidText(std::string_view hex)
{
    // The length test comes first, so the loop below can index 32 digits without checking.
    if (hex.size() != 32 || !std::all_of(hex.begin(), hex.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c));
        }))
        return std::string(hex);
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20)
            out += '-';
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i])));
    }
    return out;
}

} // namespace

// The zone is looked up once here and given to every entry, since the lookup doesn't depend on the
// entry.
JournalEntryBuilder::JournalEntryBuilder() : zone_(localZoneName())
{
    buffer_.reserve(4096);
}

// Must run before the fields of each entry, because add() keeps what it already has. The buffer's
// memory, the zone and the last boot UUID stay for the next entry.
void JournalEntryBuilder::clear()
{
    buffer_.clear();
    kept_.fill(Kept{});
    realtime_ = 0;
    monotonic_ = 0;
    hasRealtime_ = false;
}

void JournalEntryBuilder::add(std::string_view name, std::string_view value)
{
    Slot slot = kSlotCount;
    // Choosing by length first means a field is compared with at most two names, and most unknown
    // fields with none.
    switch (name.size()) {
    case 3:
        if (name == "TID")
            slot = Tid;
        break;
    case 4:
        if (name == "_PID")
            slot = Pid;
        else if (name == "_EXE")
            slot = Executable;
        break;
    case 5:
        if (name == "_COMM")
            slot = Command;
        break;
    case 7:
        if (name == "MESSAGE")
            slot = Message;
        break;
    case 8:
        if (name == "PRIORITY")
            slot = Priority;
        else if (name == "_BOOT_ID")
            slot = BootId;
        break;
    case 10:
        if (name == "_TRANSPORT")
            slot = Transport;
        else if (name == "SYSLOG_PID")
            slot = SyslogPid;
        break;
    case 13:
        if (name == "_SYSTEMD_UNIT")
            slot = Unit;
        break;
    case 17:
        if (name == "SYSLOG_IDENTIFIER")
            slot = Identifier;
        break;
    case 18:
        if (name == "_SYSTEMD_USER_UNIT")
            slot = UserUnit;
        break;
    case 20:
        if (name == "__REALTIME_TIMESTAMP") {
            setRealtime(decimal<std::int64_t>(value));
            return;
        }
        break;
    case 21:
        if (name == "__MONOTONIC_TIMESTAMP") {
            setMonotonic(decimal<std::uint64_t>(value));
            return;
        }
        break;
    default:
        break;
    }
    if (slot == kSlotCount)
        return;
    // A field given twice keeps its first value, as journalctl shows it first.
    if (kept_[slot].present)
        return;
    // Offsets are kept instead of views because append() may move the buffer. The offset is read
    // before the append: with 10 bytes held, a 5 byte value is kept as offset 10, size 5.
    kept_[slot] = Kept{buffer_.size(), value.size(), true};
    buffer_.append(value);
}

void JournalEntryBuilder::setRealtime(std::int64_t micros)
{
    realtime_ = micros;
    hasRealtime_ = true;
}

void JournalEntryBuilder::setMonotonic(std::uint64_t micros)
{
    monotonic_ = micros;
}

std::string_view JournalEntryBuilder::slot(Slot s) const
{
    const Kept& k = kept_[s];
    return k.present ? std::string_view(buffer_).substr(k.offset, k.size) : std::string_view{};
}

// The result is the builder's own entry_, with views into buffer_, zone_ and bootUUID_. It holds
// only until the builder is next cleared, added to or finished.
const EntryView& JournalEntryBuilder::finish()
{
    EntryView e;
    e.timeMicros = realtime_;
    // Nanoseconds, as the platform counts its monotonic ticks.
    e.machTimestamp = monotonic_ > UINT64_MAX / 1000 ? UINT64_MAX : monotonic_ * 1000;
    e.messageType = messageTypeForPriority(slot(Priority));
    e.eventType = EventType::Log;
    // The first field with text wins. One that is present but empty is passed over, so an empty
    // SYSLOG_IDENTIFIER still lets the unit name through.
    const auto first = [&](std::initializer_list<Slot> slots) {
        for (Slot s : slots)
            if (kept_[s].present && kept_[s].size > 0)
                return slot(s);
        return std::string_view{};
    };
    // For example, an entry with _COMM=sshd and _SYSTEMD_UNIT=ssh.service but no identifier gets
    // ssh.service as both subsystem and category.
    e.subsystem = first({Identifier, Unit, UserUnit, Command});
    e.category = first({Unit, UserUnit, Transport});
    const std::string_view pid = first({Pid, SyslogPid});
    e.processID = decimal<std::int32_t>(pid);
    e.threadID = decimal<std::uint64_t>(slot(Tid));
    e.processImagePath = first({Executable, Command, Identifier});
    e.senderImagePath = e.processImagePath;
    e.eventMessage = slot(Message);
    e.timezoneName = zone_;
    // The builder is used entry after entry and most come from one boot.
    const std::string_view boot = slot(BootId);
    // An entry without a boot ID fails the length test and empties bootUUID_, so it doesn't
    // inherit the boot of the entry before.
    if (bootUUID_.size() != 36 || boot.size() != 32 || uuidText(boot) != bootUUID_)
        bootUUID_ = uuidText(boot);
    e.bootUUID = bootUUID_;
    entry_ = e;
    return entry_;
}

JournalLocation liveJournal()
{
    // A variable set to an empty text counts as unset.
    const char* folder = std::getenv(kJournalVariable);
    if (folder && *folder)
        return JournalLocation{JournalLocation::Kind::Folder, folder};
    return JournalLocation{};
}

bool isJournalFile(const std::string& path)
{
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO, which the S_ISREG test then
    // turns away. O_NOFOLLOW refuses a symbolic link as the last part of the path.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    char magic[8] = {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // A file shorter than eight bytes gives a short read and is no journal.
    const bool read = regular && ::pread(fd, magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic);
    ::close(fd);
    return read && std::memcmp(magic, "LPKSHHRH", 8) == 0;
}

// Appends to `files` in directory order, which is unspecified. Subfolders are entered only while
// depth lasts and only when named by 32 hex digits, as journald names them after the machine ID. A
// folder that can't be opened adds nothing.
void journalFilesIn(const fs::path& folder, int depth, std::vector<std::string>& files, bool firstOnly)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return;
    for (const auto& item : it) {
        if (firstOnly && !files.empty())
            return;
        std::error_code itemError;
        const auto name = item.path().filename().string();
        if (item.is_regular_file(itemError) && (name.ends_with(".journal") || name.ends_with(".journal~")))
            files.push_back(item.path().string());
        else if (depth > 0 && name.size() == 32
                 && std::all_of(name.begin(), name.end(),
                                [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })
                 && item.is_directory(itemError) && !item.is_symlink(itemError))
            journalFilesIn(item.path(), depth - 1, files, firstOnly);
    }
}

bool isJournalFolder(const std::string& path)
{
    // Depth 1 accepts both a folder holding journal files and its parent. File names decide; the
    // contents aren't opened.
    std::vector<std::string> files;
    journalFilesIn(path, 1, files, true);
    return !files.empty();
}

void appendExportField(std::string& out, std::string_view name, std::string_view value)
{
    // Bytes from 0x80 up don't count as binary, so UTF-8 text keeps the NAME=value form. A line
    // feed does, since it would end the value early.
    const bool binary = std::any_of(value.begin(), value.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t') || u == 0x7F;
    });
    out.append(name);
    if (!binary) {
        out += '=';
        out.append(value);
        out += '\n';
        return;
    }
    out += '\n';
    // The length goes out least significant byte first, whatever the machine's own order. The
    // value "a\nb" is written as 03 and seven zero bytes, then its three bytes and a line feed.
    std::uint64_t size = value.size();
    char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    out.append(bytes, 8);
    out.append(value);
    out += '\n';
}

std::unique_ptr<ExportEntries> ExportEntries::open(const std::string& path, TimeRange range,
                                                   std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = path + " is not a regular file";
        return nullptr;
    }
    std::unique_ptr<ExportEntries> entries(new ExportEntries());
    entries->path_ = path;
    entries->range_ = range;
    entries->size_ = static_cast<std::size_t>(info.st_size);
    // mmap() refuses a length of zero, so an empty file keeps data_ null and simply has no
    // entries. The mapping outlives the descriptor closed below.
    if (entries->size_ > 0) {
        void* map = ::mmap(nullptr, entries->size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map == MAP_FAILED) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return nullptr;
        }
        ::madvise(map, entries->size_, MADV_SEQUENTIAL);
        entries->data_ = static_cast<const char*>(map);
    }
    ::close(fd);
    return entries;
}

ExportEntries::~ExportEntries()
{
    if (data_)
        ::munmap(const_cast<char*>(data_), size_);
}

// False means only that the file has ended. A damaged entry returns true with `damaged` set and
// at_ moved past the bad part, so the caller can go on with the next one.
bool ExportEntries::readEntry(bool& damaged)
{
    damaged = false;
    builder_.clear();
    // Blank lines before an entry separate it from the last one.
    while (at_ < size_ && data_[at_] == '\n')
        ++at_;
    if (at_ >= size_)
        return false;
    const std::string_view all(data_, size_);
    while (at_ < size_ && data_[at_] != '\n') {
        const std::size_t lineEnd = all.find('\n', at_);
        const std::string_view line =
            all.substr(at_, lineEnd == std::string_view::npos ? size_ - at_ : lineEnd - at_);
        const auto equals = line.find('=');
        if (equals != std::string_view::npos) {
            // A field without a name spoils the entry, but its remaining lines are still read so
            // that at_ reaches the entry's end.
            if (equals == 0)
                damaged = true;
            else
                builder_.add(line.substr(0, equals), line.substr(equals + 1));
            at_ = lineEnd == std::string_view::npos ? size_ : lineEnd + 1;
            continue;
        }
        // NAME, a line feed, 64 bits of length, the value, a line feed.
        const std::size_t valueAt = at_ + line.size() + 1 + 8;
        std::uint64_t length = 0;
        // Name and length must lie wholly in the file before the length is read. With MESSAGE
        // starting at offset 100, the line feed is at 107, the length at 108 to 115 and the value
        // at 116.
        if (lineEnd == std::string_view::npos || valueAt > size_ || line.empty()) {
            damaged = true;
            at_ = size_;
            break;
        }
        for (int i = 7; i >= 0; --i)
            length = (length << 8) | static_cast<unsigned char>(data_[at_ + line.size() + 1 + i]);
        // The order matters: once length is known to fit in size_ - valueAt, the sum valueAt +
        // length can't wrap round. The closing line feed must be in the file too.
        if (length > size_ - valueAt || valueAt + length >= size_ || data_[valueAt + length] != '\n') {
            // The length is not to be trusted: the entry ends at the next blank line.
            damaged = true;
            const std::size_t blank = all.find("\n\n", at_);
            at_ = blank == std::string_view::npos ? size_ : blank + 1;
            break;
        }
        builder_.add(line, all.substr(valueAt, length));
        at_ = valueAt + length + 1;
    }
    // Without a time the entry can't be placed in a range, so it counts as damaged.
    if (!builder_.hasRealtime())
        damaged = true;
    return true;
}

// The entry given stays valid until the next call of next() or newestTime(), which reuse the
// builder.
const EntryView* ExportEntries::next()
{
    bool damaged = false;
    while (readEntry(damaged)) {
        // Damaged entries and those outside the range count too, so the number in a warning is the
        // entry's place in the file.
        ++entriesRead_;
        if (damaged) {
            if (++damagedEntries_ <= 16)
                warnings_.push_back(printable(path_) + ": skipped the entry " + std::to_string(entriesRead_)
                                    + " (it is damaged)");
            continue;
        }
        const std::int64_t time = builder_.realtime();
        if (!range_.contains(time))
            continue;
        return &builder_.finish();
    }
    // Told once, even if next() is called again at the end. With 20 damaged entries, 16 have their
    // own warning and this one reports 4 more, 20 in all.
    if (damagedEntries_ > 16 && !toldTheRest_) {
        toldTheRest_ = true;
        warnings_.push_back(printable(path_) + ": skipped " + std::to_string(damagedEntries_ - 16)
                            + " more damaged entries (" + std::to_string(damagedEntries_) + " in all)");
    }
    return nullptr;
}

// Reads the whole file and takes the largest time, not the last, without regard to the range.
// Nothing is set when no entry is whole. It leaves the position at the start, so calling it
// between calls of next() makes those begin again.
std::optional<std::int64_t> ExportEntries::newestTime()
{
    std::optional<std::int64_t> newest;
    bool damaged = false;
    while (readEntry(damaged))
        if (!damaged)
            newest = newest ? std::max(*newest, builder_.realtime()) : builder_.realtime();
    at_ = 0;
    return newest;
}

} // namespace lumora::logstore
