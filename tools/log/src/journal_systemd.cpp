// The journal through libsystemd's sd-journal, built where pkg-config finds libsystemd.
#include "logstore/journal.h"

#include "journal_detail.h"
#include "logstore/time_text.h"

#include <systemd/sd-journal.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora::logstore {

namespace fs = std::filesystem;

namespace {

// Calls in sd-journal report failure as a negative errno value, while strerror takes the positive
// number, so the sign is turned here: -13 is looked up as 13.
std::string errorText(int negativeErrno)
{
    return std::strerror(-negativeErrno);
}

} // namespace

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
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, and O_NOFOLLOW refuses
    // a path whose last part is a symbolic link. What opens but is no regular file is dropped by
    // the S_ISREG test below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    // The size is set by the last field read below: eight bytes at offset 168 end at 176. A file
    // shorter than that fails the pread comparison and yields no header.
    unsigned char bytes[176] = {};
    struct stat info {};
    const bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)
                      && ::pread(fd, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes);
    ::close(fd);
    if (!read || std::memcmp(bytes, "LPKSHHRH", 8) != 0)
        return std::nullopt;
    const auto le64 = [&](std::size_t at) {
        std::uint64_t v = 0;
        // The fields are little-endian, so the bytes are put together from the highest down,
        // whatever the byte order of the host. Bytes 01 02 followed by six zeros give 0x0201.
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | bytes[at + static_cast<std::size_t>(i)];
        return v;
    };
    JournalHeader header;
    header.fileSize = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t headerSize = le64(88), arenaSize = le64(96);
    // The sum stops at UINT64_MAX instead of wrapping, so that a damaged header cannot make the
    // full size look smaller than the file.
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
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumora-journal-XXXXXX.journal";
    // The 8 is the length of ".journal", which mkstemps leaves alone while it replaces the six X's
    // in place; that is why it gets the string's own writable buffer.
    const int out = ::mkstemps(name.data(), 8);
    if (out < 0) {
        error = std::string("cannot make a copy to read it: ") + std::strerror(errno);
        return {};
    }
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    bool ok = in >= 0;
    char buffer[1 << 16];
    // The loop ends with `ok` true at the end of the input (n == 0) and false on a read error. A
    // write that takes fewer bytes than it was given counts as a failure too.
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = ::write(out, buffer, static_cast<std::size_t>(n)) == n;
    }
    // Growing a file with ftruncate fills the new part with zeros, so the copy has the size its
    // header names without those bytes being written out.
    ok = ok && ::ftruncate(out, static_cast<off_t>(size)) == 0;
    if (in >= 0)
        ::close(in);
    ::close(out);
    if (!ok) {
        error = std::string("cannot make a copy to read it: ") + std::strerror(errno);
        ::unlink(name.c_str());
        return {};
    }
    // From here on the caller has to remove the file; Impl keeps the name and unlinks it in its
    // destructor.
    return name;
}

// The sequence number and its series from a cursor ("s=...;i=...;...").
bool cursorSeqnum(const char* cursor, std::string& series, std::uint64_t& seqnum)
{
    // Walks the parts between semicolons and needs both the series and the number. "s=ab;i=1f;b=7"
    // gives series "ab" and sequence number 31; the other parts are passed over.
    const std::string_view text(cursor);
    bool haveSeries = false, haveNumber = false;
    std::size_t at = 0;
    while (at < text.size()) {
        // The last part may have no semicolon after it; find then returns npos, and the minimum
        // ends the part at the end of the text.
        const std::size_t end = std::min(text.find(';', at), text.size());
        const std::string_view part = text.substr(at, end - at);
        if (part.starts_with("s=")) {
            series.assign(part.substr(2));
            haveSeries = true;
        } else if (part.starts_with("i=")) {
            const auto [p, ec] = std::from_chars(part.data() + 2, part.data() + part.size(), seqnum, 16);
            // The whole part must be hexadecimal digits: "i=1g" stops before the g and is refused.
            haveNumber = ec == std::errc() && p == part.data() + part.size();
        }
        at = end + 1;
    }
    return haveSeries && haveNumber;
}

} // namespace

// One reader's state: the handle it reads from, the bounds of the listing, the entry being built
// and the tally of lost entries. seek() starts a listing over and next() moves it on.
struct JournalEntries::Impl {
    sd_journal* journal = nullptr;
    std::string name; // for warnings
    TimeRange range;
    // A single file's entries are counted by their sequence numbers, so that those
    // sd-journal passes over are told.
    bool countSeqnums = false;
    // Set for a single file only, and empty even then if its header could not be read;
    // tellMissing() then knows just the gaps between entries.
    std::optional<JournalHeader> header;
    std::string series;
    std::uint64_t firstSeqnum = 0;
    // Zero means that no entry has been counted since the last seek().
    std::uint64_t lastSeqnum = 0;
    std::uint64_t missing = 0;
    bool toldMissing = false;
    std::string grownCopy; // removed at the end
    JournalEntryBuilder builder;
    std::vector<std::string> warnings;
    std::int64_t lastGoodTime = INT64_MIN;
    // Once set, next() returns null without touching the journal, until seek() or takeNewEntries()
    // clears it.
    bool ended = false;
    ~Impl()
    {
        if (journal)
            sd_journal_close(journal);
        if (!grownCopy.empty())
            ::unlink(grownCopy.c_str());
    }
    void countSeqnum()
    {
        char* cursor = nullptr;
        if (sd_journal_get_cursor(journal, &cursor) < 0)
            return;
        std::string entrySeries;
        std::uint64_t seqnum = 0;
        if (cursorSeqnum(cursor, entrySeries, seqnum)) {
            // Numbers can be compared within one series only, so a new series starts the count
            // over instead of showing a gap. Within a series, 10 followed by 14 adds 3 to
            // `missing`.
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
        // Told at most once in the reader's life: seek() does not clear `toldMissing`, so a
        // restarted listing does not repeat the warning.
        if (!countSeqnums || toldMissing)
            return;
        toldMissing = true;
        std::uint64_t lost = missing;
        if (header && lastSeqnum != 0) {
            // What lies before the first entry read counts as lost only if the listing had no
            // lower bound; otherwise those entries were just not asked for. With head 5 and first
            // read 8, three are added.
            if (range.start <= 0 && firstSeqnum > header->headSeqnum && header->headSeqnum != 0)
                lost += firstSeqnum - header->headSeqnum;
            if (reachedTheEnd && header->tailSeqnum > lastSeqnum)
                lost += header->tailSeqnum - lastSeqnum;
        } else if (header && lastSeqnum == 0 && range.start <= 0 && range.end == INT64_MAX
                   && header->tailSeqnum >= header->headSeqnum && header->headSeqnum != 0) {
            // Nothing was read at all. With both bounds open the whole span is lost, both ends
            // included: head 1 and tail 10 make 10. With a bound set, an empty result may simply
            // mean that nothing matched.
            lost += header->tailSeqnum - header->headSeqnum + 1;
        }
        if (lost > 0)
            warnings.push_back(name + ": skipped " + std::to_string(lost)
                               + (lost == 1 ? " entry" : " entries")
                               + " that the file holds and that cannot be read (damaged)");
    }
    void seek()
    {
        // A seek only sets the position; an entry becomes current with the next sd_journal_next().
        // The tally starts over because the same entries may be read again.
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
        builder.clear();
        std::uint64_t realtime = 0, monotonic = 0;
        sd_id128_t boot{};
        // This comes first so that a failure here leaves the builder without a time, which is how
        // next() tells an entry it cannot place from one whose fields are damaged.
        int r = sd_journal_get_realtime_usec(journal, &realtime);
        if (r < 0)
            return r;
        builder.setRealtime(realtime > static_cast<std::uint64_t>(INT64_MAX)
                                ? INT64_MAX
                                : static_cast<std::int64_t>(realtime));
        // A failure here is not fatal: the entry is then built without its monotonic time.
        if (sd_journal_get_monotonic_usec(journal, &monotonic, &boot) >= 0) {
            builder.setMonotonic(monotonic);
            char hex[SD_ID128_STRING_MAX];
            builder.add("_BOOT_ID", sd_id128_to_string(boot, hex));
        }
        // Sets the enumeration back to the entry's first field; without it, fields enumerated
        // before would be left out.
        sd_journal_restart_data(journal);
        const void* data = nullptr;
        std::size_t length = 0;
        while ((r = sd_journal_enumerate_data(journal, &data, &length)) > 0) {
            const std::string_view field(static_cast<const char*>(data), length);
            // Split at the first '=' only, since a value may hold more of them: "MESSAGE=a=b"
            // gives the value "a=b".
            const auto equals = field.find('=');
            if (equals != std::string_view::npos)
                builder.add(field.substr(0, equals), field.substr(equals + 1));
        }
        // Zero when the fields were read to the end, negative when the enumeration broke off; the
        // builder then holds the fields before the break.
        return r;
    }
};

JournalEntries::JournalEntries(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
JournalEntries::~JournalEntries() = default;

// Returns a reader standing before the first entry of `range`, or null with the reason in `error`.
// Files that a folder's journal passes over do not fail the call; they become warnings.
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
        // Directory order is not fixed, so the files are sorted to give the warnings a steady
        // order.
        std::sort(files.begin(), files.end());
        for (const std::string& file : files) {
            // Each file is opened alone just to learn its error, then closed; the entries come
            // from the folder's handle above.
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
            // Reached only when less than 16 GiB is lacking. If the copy fails, its own error is
            // dropped and `r` keeps the first failure, which is the one reported below.
            std::string copyError;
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
        // Cleared so that the destructor has no handle to close. A copy made above is still
        // unlinked when `impl` goes.
        impl->journal = nullptr;
        return nullptr;
    }
    // Messages of any size, not the first 64 KiB of them.
    sd_journal_set_data_threshold(impl->journal, 0);
    // The range must be set before seek(), which takes the starting place from it.
    impl->range = range;
    impl->seek();
    return std::unique_ptr<JournalEntries>(new JournalEntries(std::move(impl)));
}

const std::vector<std::string>& JournalEntries::warnings() const
{
    return impl_->warnings;
}

// Moves the journal to its tail and then back to the start of the range, so a listing under way
// begins again. Empty if the journal has no entry or its time cannot be read.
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

// Steps until an entry lies in the range and can be read, turning what it passes over into
// warnings. Null means the end of the range or of the journal, or that it gave up at damage.
const EntryView* JournalEntries::next()
{
    Impl& d = *impl_;
    // A place the journal cannot step past is given up after this many tries in a row.
    constexpr int kTriesAtOnePlace = 8;
    // Counts failed steps since the last entry returned; entries skipped for other reasons do not
    // set it back, so damage met again and again still ends the loop.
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
        // Both bounds belong to the range: a time equal to `end` is still listed. The listing
        // stops here short of the file's end, so tellMissing() must not count what follows up to
        // the tail.
        if (time > d.range.end) {
            d.ended = true;
            d.tellMissing(false);
            break;
        }
        if (time < d.range.start)
            continue;
        // Tested after the range, so that a damaged entry outside it gives no warning.
        if (read < 0) {
            char when[LocalTimeFormatter::kFullLength + 1] = {};
            LocalTimeFormatter().writeFull(time, when);
            d.warn(std::string("the entry at ") + when, read);
            continue;
        }
        failures = 0;
        d.lastGoodTime = time;
        if (d.countSeqnums)
            d.countSeqnum();
        // The view is the builder's own and holds until the next call that reads an entry, which
        // clears the builder.
        return &d.builder.finish();
    }
    return nullptr;
}

// The descriptor belongs to the journal handle: callers may poll it but must not close it.
int JournalEntries::waitDescriptor()
{
    return sd_journal_get_fd(impl_->journal);
}

// To be called after the descriptor wakes, as sd_journal_process() takes in the change and readies
// it for the next wait. The position stays, so next() goes on after the last entry read.
void JournalEntries::takeNewEntries()
{
    sd_journal_process(impl_->journal);
    impl_->ended = false;
}

bool JournalEntries::appendExport(std::string& out)
{
    // Reads the journal's current entry, the one next() returned last, and not the builder; it
    // must therefore be called before the journal is moved.
    sd_journal* j = impl_->journal;
    std::uint64_t realtime = 0, monotonic = 0;
    sd_id128_t boot{};
    char* cursor = nullptr;
    if (sd_journal_get_cursor(j, &cursor) >= 0) {
        appendExportField(out, "__CURSOR", cursor);
        std::free(cursor);
    }
    // The time is required while the cursor is not, so on false `out` may already hold the cursor
    // field of an unfinished entry.
    if (sd_journal_get_realtime_usec(j, &realtime) < 0)
        return false;
    appendExportField(out, "__REALTIME_TIMESTAMP", std::to_string(realtime));
    if (sd_journal_get_monotonic_usec(j, &monotonic, &boot) >= 0) {
        char hex[SD_ID128_STRING_MAX];
        appendExportField(out, "__MONOTONIC_TIMESTAMP", std::to_string(monotonic));
        appendExportField(out, "_BOOT_ID", sd_id128_to_string(boot, hex));
    }
    sd_journal_restart_data(j);
    const void* data = nullptr;
    std::size_t length = 0;
    int r = 0;
    while ((r = sd_journal_enumerate_data(j, &data, &length)) > 0) {
        const std::string_view field(static_cast<const char*>(data), length);
        const auto equals = field.find('=');
        // The boot ID is written above along with the monotonic time; taking it here as well would
        // give the field twice.
        if (equals == std::string_view::npos || field.substr(0, equals) == "_BOOT_ID")
            continue;
        appendExportField(out, field.substr(0, equals), field.substr(equals + 1));
    }
    // An empty line ends an entry in the journal export format.
    out += '\n';
    return r >= 0;
}

// Opening alone proves little, since a folder without usable files may open too; one entry has to
// be read. The reason for a failure is dropped.
bool journalHoldsReadableEntries(const JournalLocation& location)
{
    std::string error;
    auto entries = JournalEntries::open(location, TimeRange{}, error);
    return entries && entries->next() != nullptr;
}

} // namespace lumora::logstore
