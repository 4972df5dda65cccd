/*
 * Turns log entries from systemd's journal, or from files in the journal export format, into
 * EntryView records and writes journal entries back out as export text. Both readers feed name and
 * value pairs into a JournalEntryBuilder, whose finish() maps them to one record that the builder
 * owns and reuses. JournalEntries steps through sd-journal, skipping damage and collecting
 * warnings, while ExportEntries parses a memory-mapped file with the same builder. A reader is
 * opened with a time range and then polled with next() until it gives null. The newestTime() calls
 * move the reading position, so they belong before the listing.
 */
#include "logstore/journal.h"

#include "logstore/time_text.h"

#include <systemd/sd-journal.h>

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

// Maps a syslog priority digit to a message type. "4", "5", an empty value and anything longer
// than one character, such as "10", all come out as Default.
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

// Reads the whole text as a decimal number and gives 0 for anything else. "42" gives 42, while
// "42x", an empty text and a value too large for Number all give 0, so callers cannot tell a bad
// number from a real zero.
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
    if (hex.size() != 32 || !std::all_of(hex.begin(), hex.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c));
        }))
        return std::string(hex);
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 32; ++i) {
        // Dashes go in before hex digits 8, 12, 16 and 20, which makes 32 + 4 = 36 characters, the
        // size reserved above.
        if (i == 8 || i == 12 || i == 16 || i == 20)
            out += '-';
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i])));
    }
    return out;
}

// Replaces each control byte, line feeds included, with '?' so a path put into a warning cannot
// break the line. Bytes from 0x80 up stay, so UTF-8 names survive.
std::string printable(std::string text)
{
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}

// sd-journal returns errors as negative errno values while strerror() wants the positive one: -13
// is looked up as 13.
std::string errorText(int negativeErrno)
{
    return std::strerror(-negativeErrno);
}

} // namespace

JournalEntryBuilder::JournalEntryBuilder() : zone_(localZoneName())
{
    buffer_.reserve(4096);
}

// Must run before each new entry: add() keeps the first value of a field, so a value left from the
// last entry would win over the new one. The zone name and the boot UUID stay, since they carry
// over between entries.
void JournalEntryBuilder::clear()
{
    buffer_.clear();
    kept_.fill(Kept{});
    realtime_ = 0;
    monotonic_ = 0;
    hasRealtime_ = false;
}

// Keeps the value of a field that finish() uses and drops the others. Switching on the length
// first means that a name is compared with at most two candidates, so a new field has to go under
// the case of its exact length.
void JournalEntryBuilder::add(std::string_view name, std::string_view value)
{
    // kSlotCount stands for "no slot"; a name that matches nothing leaves it so and the value is
    // dropped.
    Slot slot = kSlotCount;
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
        // The two timestamps are stored as numbers, not in the text buffer. A second one
        // overwrites the first, unlike the slots below.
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
    // The place is kept as offset and size, not as a pointer, because a later append may move the
    // buffer. With 10 bytes already held, a value of 5 bytes is kept as offset 10, size 5, and the
    // next one starts at 15.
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

// The view points into buffer_, so it holds only until the next add() or clear(). A field that was
// not given yields an empty view.
std::string_view JournalEntryBuilder::slot(Slot s) const
{
    const Kept& k = kept_[s];
    return k.present ? std::string_view(buffer_).substr(k.offset, k.size) : std::string_view{};
}

// Builds the record from the kept fields once all of them have been added. The reference is to
// entry_, which the next finish() overwrites, so a caller must be done with one entry before it
// asks for the next.
const EntryView& JournalEntryBuilder::finish()
{
    EntryView e;
    e.timeMicros = realtime_;
    // Nanoseconds, as the platform counts its monotonic ticks.
    e.machTimestamp = monotonic_ > UINT64_MAX / 1000 ? UINT64_MAX : monotonic_ * 1000;
    e.messageType = messageTypeForPriority(slot(Priority));
    e.eventType = EventType::Log;
    // Takes the first slot that is present and not empty. With an empty SYSLOG_IDENTIFIER and a
    // _SYSTEMD_UNIT of "cron.service", the subsystem becomes "cron.service".
    const auto first = [&](std::initializer_list<Slot> slots) {
        for (Slot s : slots)
            if (kept_[s].present && kept_[s].size > 0)
                return slot(s);
        return std::string_view{};
    };
    e.subsystem = first({Identifier, Unit, UserUnit, Command});
    e.category = first({Unit, UserUnit, Transport});
    // The _PID field is preferred over SYSLOG_PID. A text that is no number, or one that does not
    // fit 32 bits, gives process 0.
    const std::string_view pid = first({Pid, SyslogPid});
    e.processID = decimal<std::int32_t>(pid);
    e.threadID = decimal<std::uint64_t>(slot(Tid));
    e.processImagePath = first({Executable, Command, Identifier});
    e.senderImagePath = e.processImagePath;
    e.eventMessage = slot(Message);
    e.timezoneName = zone_;
    // The builder is used entry after entry and most come from one boot.
    const std::string_view boot = slot(BootId);
    // bootUUID_ is rewritten only when the boot differs from the last one or the ID is not in the
    // 32-digit form; otherwise the text already held serves again.
    if (bootUUID_.size() != 36 || boot.size() != 32 || uuidText(boot) != bootUUID_)
        bootUUID_ = uuidText(boot);
    e.bootUUID = bootUUID_;
    entry_ = e;
    return entry_;
}

// The environment variable named by kJournalVariable redirects the live journal to a folder. Unset
// and empty are treated alike and give the default location.
JournalLocation liveJournal()
{
    const char* folder = std::getenv(kJournalVariable);
    if (folder && *folder)
        return JournalLocation{JournalLocation::Kind::Folder, folder};
    return JournalLocation{};
}

bool isJournalFile(const std::string& path)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO with no writer, and O_NOFOLLOW refuses a
    // symbolic link as the last part of the path. The regular file check has to come after, on the
    // descriptor, so that it is about the file really opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    char magic[8] = {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // A file shorter than the eight signature bytes gives a short read and so does not count as a
    // journal.
    const bool read = regular && ::pread(fd, magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic);
    ::close(fd);
    return read && std::memcmp(magic, "LPKSHHRH", 8) == 0;
}

namespace {

// The journal files in `folder` and, `depth` levels down, in its machines' folders (named
// by a machine ID, 32 hex digits: sd-journal looks into no others).
void journalFilesIn(const fs::path& folder, int depth, std::vector<std::string>& files, bool firstOnly)
{
    // A folder that cannot be opened adds nothing and is not reported; callers just see fewer
    // files.
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return;
    for (const auto& item : it) {
        // With firstOnly one hit is enough. The list is shared with the nested calls, so a file
        // found one level down also stops the loops above it.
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

} // namespace

// Goes by file names alone, in the folder and one level of machine folders below it. Whether the
// files can be read is for journalHoldsReadableEntries() to find out.
bool isJournalFolder(const std::string& path)
{
    std::vector<std::string> files;
    journalFilesIn(path, 1, files, true);
    return !files.empty();
}

namespace {

// What a journal file's header says of it; read by hand since sd-journal tells nothing of
// the entries it cannot read.
struct JournalHeader {
    std::uint64_t fileSize = 0;
    std::uint64_t fullSize = 0; // header and arena: what the writer had laid out
    std::uint64_t headSeqnum = 0;
    std::uint64_t tailSeqnum = 0;
};

std::optional<JournalHeader> readJournalHeader(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    // The last field used sits at byte 168 and is 8 bytes long, hence 176. A file shorter than
    // that has no header here, and then neither the grown copy nor the counts at the ends of the
    // file are available.
    unsigned char bytes[176] = {};
    struct stat info {};
    const bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)
                      && ::pread(fd, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes);
    ::close(fd);
    if (!read || std::memcmp(bytes, "LPKSHHRH", 8) != 0)
        return std::nullopt;
    // Puts the bytes together from the highest down, so the result does not depend on the host's
    // byte order: the bytes 10 01 followed by six zeros give 0x0110, or 272.
    const auto le64 = [&](std::size_t at) {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | bytes[at + static_cast<std::size_t>(i)];
        return v;
    };
    JournalHeader header;
    header.fileSize = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t headerSize = le64(88), arenaSize = le64(96);
    // The sizes come from the file and may be nonsense, so the sum stops at the maximum instead of
    // wrapping round to a small number that would look plausible.
    header.fullSize = headerSize > UINT64_MAX - arenaSize ? UINT64_MAX : headerSize + arenaSize;
    header.tailSeqnum = le64(160);
    header.headSeqnum = le64(168);
    return header;
}

// A copy of a file cut short, grown to the size its header names, so that sd-journal
// opens it and reads the entries that are whole; removed when the reader goes.
std::string grownCopy(const std::string& path, std::uint64_t size, std::string& error)
{
    const char* tmp = std::getenv("TMPDIR");
    // mkstemps() fills in the six X in place, so name holds the real path afterwards. The 8 passed
    // to it is the length of ".journal", the part after them.
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumora-journal-XXXXXX.journal";
    const int out = ::mkstemps(name.data(), 8);
    if (out < 0) {
        error = std::string("cannot make a copy to read it: ") + std::strerror(errno);
        return {};
    }
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    bool ok = in >= 0;
    char buffer[1 << 16];
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = ::write(out, buffer, static_cast<std::size_t>(n)) == n;
    }
    // Extending the file with ftruncate() makes the missing tail read as zeros without writing
    // them out.
    ok = ok && ::ftruncate(out, static_cast<off_t>(size)) == 0;
    if (in >= 0)
        ::close(in);
    ::close(out);
    if (!ok) {
        error = std::string("cannot make a copy to read it: ") + std::strerror(errno);
        ::unlink(name.c_str());
        return {};
    }
    // From here the caller owns the file and must unlink it; an empty string stands for failure,
    // and then the partial copy is already gone.
    return name;
}

// The sequence number and its series from a cursor ("s=...;i=...;...").
bool cursorSeqnum(const char* cursor, std::string& series, std::uint64_t& seqnum)
{
    const std::string_view text(cursor);
    bool haveSeries = false, haveNumber = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(';', at), text.size());
        const std::string_view part = text.substr(at, end - at);
        if (part.starts_with("s=")) {
            series.assign(part.substr(2));
            haveSeries = true;
        } else if (part.starts_with("i=")) {
            // The number in a cursor is hexadecimal: "s=ab;i=1f;b=c" gives the series "ab" and the
            // number 31. Other parts are passed over, and both of these must be found for the
            // cursor to count.
            const auto [p, ec] = std::from_chars(part.data() + 2, part.data() + part.size(), seqnum, 16);
            haveNumber = ec == std::errc() && p == part.data() + part.size();
        }
        at = end + 1;
    }
    return haveSeries && haveNumber;
}

} // namespace

// The state behind JournalEntries. It owns the sd-journal handle and the temporary copy, if there
// is one, and carries the position, the gap counts and the warnings from one next() to the next.
struct JournalEntries::Impl {
    sd_journal* journal = nullptr;
    std::string name; // for warnings
    TimeRange range;
    // A single file's entries are counted by their sequence numbers, so that those
    // sd-journal passes over are told.
    bool countSeqnums = false;
    std::optional<JournalHeader> header;
    std::string series;
    std::uint64_t firstSeqnum = 0;
    std::uint64_t lastSeqnum = 0;
    std::uint64_t missing = 0;
    bool toldMissing = false;
    std::string grownCopy; // removed at the end
    JournalEntryBuilder builder;
    std::vector<std::string> warnings;
    // Time of the last entry handed out, INT64_MIN before the first. next() uses it to seek past a
    // place the journal cannot step over.
    std::int64_t lastGoodTime = INT64_MIN;
    bool ended = false;
    // Closes the journal before removing the copy it may be reading from. It also runs when open()
    // gives up halfway, so early returns there leave nothing behind.
    ~Impl()
    {
        if (journal)
            sd_journal_close(journal);
        if (!grownCopy.empty())
            ::unlink(grownCopy.c_str());
    }
    // Called for each entry handed out, in reading order. If the last number was 10 and this one
    // is 14, three entries (11 to 13) are added to missing. Numbers of different series cannot be
    // compared, so a new series starts afresh without counting a gap.
    void countSeqnum()
    {
        char* cursor = nullptr;
        if (sd_journal_get_cursor(journal, &cursor) < 0)
            return;
        std::string entrySeries;
        std::uint64_t seqnum = 0;
        if (cursorSeqnum(cursor, entrySeries, seqnum)) {
            // A lastSeqnum of 0 means that nothing has been counted since the last seek.
            if (lastSeqnum == 0 || entrySeries != series) {
                series = entrySeries;
                firstSeqnum = seqnum;
            } else if (seqnum > lastSeqnum + 1) {
                missing += seqnum - lastSeqnum - 1;
            }
            lastSeqnum = seqnum;
        }
        std::free(cursor);
    }
    // At the end: the entries between the ones read that the file holds but sd-journal
    // could not read, and those before and after them when the listing was not bounded.
    void tellMissing(bool reachedTheEnd)
    {
        if (!countSeqnums || toldMissing)
            return;
        toldMissing = true;
        // As an example, with a header that names 1 to 120, a first entry of 5, a last of 100 and
        // no gaps between, an unbounded listing that reached the end tells 4 + 20 = 24 lost
        // entries.
        std::uint64_t lost = missing;
        if (header && lastSeqnum != 0) {
            // With a start time set, the entries before the first one read may simply be older
            // than the range, so they are not called lost. The same goes for those after the last
            // one when the listing stopped at the end time.
            if (range.start <= 0 && firstSeqnum > header->headSeqnum && header->headSeqnum != 0)
                lost += firstSeqnum - header->headSeqnum;
            if (reachedTheEnd && header->tailSeqnum > lastSeqnum)
                lost += header->tailSeqnum - lastSeqnum;
        } else if (header && lastSeqnum == 0 && range.start <= 0 && range.end == INT64_MAX
                   && header->tailSeqnum >= header->headSeqnum && header->headSeqnum != 0) {
            lost += header->tailSeqnum - header->headSeqnum + 1;
        }
        if (lost > 0)
            warnings.push_back(name + ": skipped " + std::to_string(lost)
                               + (lost == 1 ? " entry" : " entries")
                               + " that the file holds and that cannot be read (damaged)");
    }
    // Puts the journal before the first entry of the range; the following sd_journal_next() moves
    // onto it. The gap counts start again, since a jump would otherwise look like a gap.
    // toldMissing stays, so the loss is told at most once per reader.
    void seek()
    {
        ended = false;
        series.clear();
        lastSeqnum = firstSeqnum = missing = 0;
        if (range.start > 0)
            sd_journal_seek_realtime_usec(journal, static_cast<std::uint64_t>(range.start));
        else
            sd_journal_seek_head(journal);
    }
    void warn(const std::string& what, int negativeErrno)
    {
        warnings.push_back(name + ": skipped " + what + " (" + errorText(negativeErrno) + ")");
    }
    // Fills the builder from the current entry; a negative errno when the entry cannot be read.
    int read()
    {
        // The time is read before the fields, so that when the fields fail next() can still name
        // the entry by its time. hasRealtime() tells the two failures apart.
        builder.clear();
        std::uint64_t realtime = 0, monotonic = 0;
        sd_id128_t boot{};
        int r = sd_journal_get_realtime_usec(journal, &realtime);
        if (r < 0)
            return r;
        // sd-journal gives an unsigned time and the builder takes a signed one, so larger values
        // are held at INT64_MAX instead of turning negative.
        builder.setRealtime(realtime > static_cast<std::uint64_t>(INT64_MAX)
                                ? INT64_MAX
                                : static_cast<std::int64_t>(realtime));
        // The boot ID goes in before the fields are walked, and as the first value wins, this one
        // is used even if the entry also has a _BOOT_ID field. An entry without a monotonic time
        // is still accepted.
        if (sd_journal_get_monotonic_usec(journal, &monotonic, &boot) >= 0) {
            builder.setMonotonic(monotonic);
            char hex[SD_ID128_STRING_MAX];
            builder.add("_BOOT_ID", sd_id128_to_string(boot, hex));
        }
        sd_journal_restart_data(journal);
        const void* data = nullptr;
        std::size_t length = 0;
        // Each item is "NAME=value" with an explicit length, so the value may hold zero bytes and
        // further equals signs; only the first one splits it. add() copies the value, which
        // matters because sd-journal's data is good only until the next step.
        while ((r = sd_journal_enumerate_data(journal, &data, &length)) > 0) {
            const std::string_view field(static_cast<const char*>(data), length);
            const auto equals = field.find('=');
            if (equals != std::string_view::npos)
                builder.add(field.substr(0, equals), field.substr(equals + 1));
        }
        return r;
    }
};

JournalEntries::JournalEntries(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
JournalEntries::~JournalEntries() = default;

// Opens the journal and places it at the start of the range. On failure it gives null and sets
// error; files that are merely skipped become warnings and do not fail the call.
std::unique_ptr<JournalEntries> JournalEntries::open(const JournalLocation& location, TimeRange range,
                                                     std::string& error)
{
    auto impl = std::make_unique<Impl>();
    int r = 0;
    switch (location.kind) {
    case JournalLocation::Kind::System:
        impl->name = "the journal";
        r = sd_journal_open(&impl->journal, SD_JOURNAL_LOCAL_ONLY);
        break;
    case JournalLocation::Kind::Folder: {
        impl->name = printable(location.path);
        std::error_code ec;
        if (!fs::is_directory(location.path, ec)) {
            error = "no journal folder at " + location.path;
            return nullptr;
        }
        r = sd_journal_open_directory(&impl->journal, location.path.c_str(), 0);
        // sd-journal passes over a file it cannot open without a word; the user is told,
        // except of files the journal's permissions keep from this user.
        std::vector<std::string> files;
        journalFilesIn(location.path, 1, files, false);
        std::sort(files.begin(), files.end());
        // Each file is opened alone and closed again just to learn its error; the entries are read
        // through the folder's own handle.
        for (const std::string& file : files) {
            sd_journal* probe = nullptr;
            const char* paths[] = {file.c_str(), nullptr};
            const int opened = sd_journal_open_files(&probe, paths, 0);
            if (opened >= 0)
                sd_journal_close(probe);
            else if (opened != -EACCES && opened != -EPERM)
                impl->warnings.push_back(printable(file) + ": skipped the whole file (" + errorText(opened)
                                         + ")");
        }
        break;
    }
    case JournalLocation::Kind::File: {
        impl->name = printable(location.path);
        impl->countSeqnums = true;
        impl->header = readJournalHeader(location.path);
        const char* paths[] = {location.path.c_str(), nullptr};
        r = sd_journal_open_files(&impl->journal, paths, 0);
        // sd-journal refuses a file cut short; a copy grown to its size reads up to the cut.
        if (r < 0 && impl->header && impl->header->fileSize < impl->header->fullSize
            && impl->header->fullSize - impl->header->fileSize < (std::uint64_t{1} << 34)) {
            std::string copyError;
            // The copy is recorded in Impl at once, so it is removed with the reader whether or
            // not the second open succeeds. If no copy could be made, r keeps the first error and
            // that is what the user sees.
            impl->grownCopy = grownCopy(location.path, impl->header->fullSize, copyError);
            if (!impl->grownCopy.empty()) {
                const char* copy[] = {impl->grownCopy.c_str(), nullptr};
                impl->journal = nullptr;
                r = sd_journal_open_files(&impl->journal, copy, 0);
                if (r >= 0)
                    impl->warnings.push_back(impl->name + ": skipped what lies past byte "
                                             + std::to_string(impl->header->fileSize)
                                             + " (the file is cut short; its header gives it "
                                             + std::to_string(impl->header->fullSize) + " bytes)");
            }
        }
        break;
    }
    }
    if (r < 0) {
        error = "cannot open " + impl->name + ": " + errorText(r);
        // Cleared so that the destructor does not close a handle that was not opened.
        impl->journal = nullptr;
        return nullptr;
    }
    // Messages of any size, not the first 64 KiB of them.
    sd_journal_set_data_threshold(impl->journal, 0);
    // The range must be set before seek(), which reads its start.
    impl->range = range;
    impl->seek();
    return std::unique_ptr<JournalEntries>(new JournalEntries(std::move(impl)));
}

const std::vector<std::string>& JournalEntries::warnings() const
{
    return impl_->warnings;
}

// Jumps to the last entry of the whole journal, whatever the range, and then seeks back to the
// start of the range. Called in the middle of a listing, it makes the listing begin again. Gives
// nothing for an empty journal.
std::optional<std::int64_t> JournalEntries::newestTime()
{
    sd_journal* j = impl_->journal;
    std::optional<std::int64_t> newest;
    std::uint64_t realtime = 0;
    if (sd_journal_seek_tail(j) >= 0 && sd_journal_previous(j) > 0
        && sd_journal_get_realtime_usec(j, &realtime) >= 0)
        newest = static_cast<std::int64_t>(std::min<std::uint64_t>(realtime, INT64_MAX));
    impl_->seek();
    return newest;
}

void JournalEntries::restart(TimeRange range)
{
    impl_->range = range;
    impl_->seek();
}

// Gives the next readable entry within the range, or null at its end. The record belongs to the
// builder and is overwritten by the following call. After null, further calls give null at once
// until restart(), newestTime() or takeNewEntries() clears the ended mark.
const EntryView* JournalEntries::next()
{
    Impl& d = *impl_;
    // A place the journal cannot step past is given up after this many tries in a row.
    constexpr int kTriesAtOnePlace = 8;
    // Only an entry that is handed out resets this count, so a damaged stretch cannot keep the
    // loop going for ever through failed steps: the eighth failure in one call ends the listing.
    int failures = 0;
    while (!d.ended) {
        const int step = sd_journal_next(d.journal);
        if (step == 0) {
            d.ended = true;
            d.tellMissing(true);
            break;
        }
        if (step < 0) {
            if (++failures >= kTriesAtOnePlace) {
                d.warn("the rest of the journal after the last entry read", step);
                d.ended = true;
                break;
            }
            // Past the damage by time: the next seek lands behind the last entry read.
            if (d.lastGoodTime != INT64_MIN)
                sd_journal_seek_realtime_usec(d.journal, static_cast<std::uint64_t>(d.lastGoodTime) + 1);
            d.warn("an entry it cannot step over", step);
            continue;
        }
        const int read = d.read();
        if (read < 0 && !d.builder.hasRealtime()) {
            d.warn("an entry without a readable time", read);
            continue;
        }
        const std::int64_t time = d.builder.realtime();
        // Stops at the first entry later than the range, taking the journal to be in time order.
        // An entry exactly at range.end still belongs to the listing.
        if (time > d.range.end) {
            d.ended = true;
            d.tellMissing(false);
            break;
        }
        // This comes before the check for unreadable fields, so damage in entries older than the
        // range gives no warning.
        if (time < d.range.start)
            continue;
        if (read < 0) {
            // One byte longer than the formatted time and zeroed, so the text is terminated when
            // it is appended as a C string.
            char when[LocalTimeFormatter::kFullLength + 1] = {};
            LocalTimeFormatter().writeFull(time, when);
            d.warn(std::string("the entry at ") + when, read);
            continue;
        }
        failures = 0;
        d.lastGoodTime = time;
        if (d.countSeqnums)
            d.countSeqnum();
        return &d.builder.finish();
    }
    return nullptr;
}

int JournalEntries::waitDescriptor()
{
    return sd_journal_get_fd(impl_->journal);
}

// For following a live journal: wait until the descriptor from waitDescriptor() is readable, call
// this, then call next() again. sd_journal_process() takes in the changes, and without clearing
// ended, next() would go on giving null. The position stays, so reading goes on after the last
// entry.
void JournalEntries::takeNewEntries()
{
    sd_journal_process(impl_->journal);
    impl_->ended = false;
}

// Appends the journal's current entry, the one that next() just gave, in the export format. On
// false, out may already hold part of the entry, so a caller that wants whole entries has to cut
// it back to its former length.
bool JournalEntries::appendExport(std::string& out)
{
    sd_journal* j = impl_->journal;
    std::uint64_t realtime = 0, monotonic = 0;
    sd_id128_t boot{};
    char* cursor = nullptr;
    if (sd_journal_get_cursor(j, &cursor) >= 0) {
        appendExportField(out, "__CURSOR", cursor);
        std::free(cursor);
    }
    if (sd_journal_get_realtime_usec(j, &realtime) < 0)
        return false;
    appendExportField(out, "__REALTIME_TIMESTAMP", std::to_string(realtime));
    if (sd_journal_get_monotonic_usec(j, &monotonic, &boot) >= 0) {
        char hex[SD_ID128_STRING_MAX];
        appendExportField(out, "__MONOTONIC_TIMESTAMP", std::to_string(monotonic));
        appendExportField(out, "_BOOT_ID", sd_id128_to_string(boot, hex));
    }
    // next() has already walked this entry's fields to their end, so the walk must be set back or
    // it would yield nothing.
    sd_journal_restart_data(j);
    const void* data = nullptr;
    std::size_t length = 0;
    int r = 0;
    while ((r = sd_journal_enumerate_data(j, &data, &length)) > 0) {
        const std::string_view field(static_cast<const char*>(data), length);
        const auto equals = field.find('=');
        // _BOOT_ID was written above together with the monotonic time, so it is left out here to
        // avoid giving it twice.
        if (equals == std::string_view::npos || field.substr(0, equals) == "_BOOT_ID")
            continue;
        appendExportField(out, field.substr(0, equals), field.substr(equals + 1));
    }
    // The empty line ends the entry; ExportEntries::readEntry() relies on it to tell one entry
    // from the next.
    out += '\n';
    return r >= 0;
}

// Stops at the first entry it can read, so the cost does not grow with the journal unless the
// start is damaged. A location that cannot be opened gives false, without the reason.
bool journalHoldsReadableEntries(const JournalLocation& location)
{
    std::string error;
    auto entries = JournalEntries::open(location, TimeRange{}, error);
    return entries && entries->next() != nullptr;
}

// Writes "NAME=value" for plain text and the length-prefixed form for values with control
// characters other than tab, since a line feed in a value would otherwise end the field early. The
// value "a\nb" becomes the name, a line feed, the bytes 03 and seven zeros, the three bytes of the
// value and a line feed.
void appendExportField(std::string& out, std::string_view name, std::string_view value)
{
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
    std::uint64_t size = value.size();
    char bytes[8];
    // Lowest byte first, whatever the host's byte order; readEntry() puts them together the same
    // way.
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
    // mmap() refuses a length of 0, so an empty file keeps data_ null. readEntry() then returns
    // before it touches the data, and the destructor has nothing to unmap. The mapping stays valid
    // after the descriptor is closed.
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

// Reads one entry into the builder and moves at_ past it. False means only that the file has
// ended; an entry that cannot be used gives true with damaged set, so the caller can count it and
// go on.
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
        // An equals sign on the line marks the text form. A line that starts with one has no name
        // and marks the entry as damaged, but reading goes on to the blank line, so the next entry
        // is still found. A last line without a line feed is accepted.
        if (equals != std::string_view::npos) {
            if (equals == 0)
                damaged = true;
            else
                builder_.add(line.substr(0, equals), line.substr(equals + 1));
            at_ = lineEnd == std::string_view::npos ? size_ : lineEnd + 1;
            continue;
        }
        // NAME, a line feed, 64 bits of length, the value, a line feed.
        const std::size_t valueAt = at_ + line.size() + 1 + 8;
        // With at_ at 100 and the name MESSAGE, the line feed is at 107, the length takes 108 to
        // 115 and the value starts at 116.
        std::uint64_t length = 0;
        if (lineEnd == std::string_view::npos || valueAt > size_ || line.empty()) {
            damaged = true;
            at_ = size_;
            break;
        }
        for (int i = 7; i >= 0; --i)
            length = (length << 8) | static_cast<unsigned char>(data_[at_ + line.size() + 1 + i]);
        // The length is compared with what is left of the file first, so the sums after it cannot
        // overflow. The line feed behind the value must also be there, which catches most wrong
        // lengths.
        if (length > size_ - valueAt || valueAt + length >= size_ || data_[valueAt + length] != '\n') {
            // The length is not to be trusted: the entry ends at the next blank line.
            damaged = true;
            const std::size_t blank = all.find("\n\n", at_);
            // Lands on the second of the two line feeds, which the next call skips as a blank line
            // before an entry.
            at_ = blank == std::string_view::npos ? size_ : blank + 1;
            break;
        }
        builder_.add(line, all.substr(valueAt, length));
        at_ = valueAt + length + 1;
    }
    // Without __REALTIME_TIMESTAMP an entry cannot be placed in a range, so it counts as damaged.
    if (!builder_.hasRealtime())
        damaged = true;
    return true;
}

// Unlike the journal reader, this one does not stop at an entry past the range but reads on to the
// end of the file, so the entries need not be in time order.
const EntryView* ExportEntries::next()
{
    bool damaged = false;
    while (readEntry(damaged)) {
        ++entriesRead_;
        if (damaged) {
            // The first 16 damaged entries are named one by one and the rest are summed up at the
            // end: 20 of them give 16 warnings and one that speaks of 4 more, 20 in all.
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
    if (damagedEntries_ > 16 && !toldTheRest_) {
        toldTheRest_ = true;
        warnings_.push_back(printable(path_) + ": skipped " + std::to_string(damagedEntries_ - 16)
                            + " more damaged entries (" + std::to_string(damagedEntries_) + " in all)");
    }
    return nullptr;
}

// Reads on to the end of the file for the latest time, regardless of the range, and passes over
// damaged entries without counting or warning, so that next() still reports them with the right
// numbers.
std::optional<std::int64_t> ExportEntries::newestTime()
{
    std::optional<std::int64_t> newest;
    bool damaged = false;
    while (readEntry(damaged))
        if (!damaged)
            newest = newest ? std::max(*newest, builder_.realtime()) : builder_.realtime();
    // Back to the start for next(). Called in the middle of a listing, this would make the entries
    // come again while entriesRead_ went on counting.
    at_ = 0;
    return newest;
}

} // namespace lumora::logstore
