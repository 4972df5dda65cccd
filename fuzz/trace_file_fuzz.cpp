// Fuzz target for the stand-in's store encoding: the input is a trace file. It is listed
// as `log show --file` lists it, in every style, and the JSON it gives must be valid JSON
// with one element per entry read; an entry appended to it must read back last, one entry
// more than before, whatever damage the file held. When bit 0 of header byte 16 (a reserved
// byte the reader ignores) is set, every record's trailer is made to match its size
// first, so that the fuzzer reaches the records' bodies rather than their framing.

#include "fuzz_check.h"
#include "logstore/show_command.h"
#include "logstore/trace_file.h"
#include "scratch_folder.h"

#include <simdjson.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace lumora::logstore;

using lumora::fuzz::require;

namespace {

constexpr std::uint32_t kTrailerKey = 0x4C4D5241;

void writeFile(const fs::path& path, const std::string& bytes)
{
    const FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    require(fd.valid() && writeAll(fd.get(), bytes.data(), bytes.size()));
}

void matchTrailers(std::string& bytes)
{
    for (std::size_t at = kTraceHeaderSize; at + 4 <= bytes.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at, 4);
        if (size == 0 || size > bytes.size() - at - 4 || bytes.size() - at - 4 - size < 4)
            return;
        const std::uint32_t trailer = size ^ kTrailerKey;
        std::memcpy(bytes.data() + at + 4 + size, &trailer, 4);
        at += std::size_t{size} + 8;
    }
}

// The entries of the file as TraceReader reads them: how many, and the last one's message.
struct ReadBack {
    std::size_t entries = 0;
    std::string lastMessage;
};

ReadBack readBack(const fs::path& path)
{
    std::string error;
    const auto reader = TraceReader::open(path, error);
    require((reader != nullptr) == error.empty());
    ReadBack result;
    if (!reader)
        return result;
    while (const EntryView* entry = reader->next()) {
        ++result.entries;
        result.lastMessage = entry->eventMessage;
    }
    require(reader->goodOffset() >= kTraceHeaderSize);
    require(reader->skipCount() >= reader->skipped().size());
    require(!reader->damaged() || !reader->damageSummary().empty());
    return result;
}

void showInEveryStyle(const fs::path& path, std::size_t entries)
{
    ShowOptions options;
    options.source = Source{Source::Kind::File, path.string()};
    options.info = options.debug = options.signpost = true;
    for (const Style style : {Style::Json, Style::Ndjson, Style::Default, Style::Compact}) {
        options.style = style;
        const FileDescriptor out(::memfd_create("show", MFD_CLOEXEC));
        require(out.valid());
        std::string error;
        std::vector<std::string> warnings;
        const int status = runShow(options, out.get(), error, warnings);
        if (status != kStatusOk || style != Style::Json)
            continue;
        const off_t length = ::lseek(out.get(), 0, SEEK_END);
        std::string json(static_cast<std::size_t>(length), '\0');
        require(::pread(out.get(), json.data(), json.size(), 0) == length);
        simdjson::dom::parser parser;
        const auto array = parser.parse(json).get_array();
        require(!array.error());
        require(array.value_unsafe().size() == entries);
    }
}

void appendOne(const fs::path& path, std::size_t entries)
{
    std::string error;
    {
        const auto writer = TraceWriter::openForAppend(path, error);
        if (!writer) {
            require(!error.empty());
            return;
        }
        require(writer->entryCount() == entries);
        EntryView entry;
        entry.timeMicros = writer->newestTimeMicros() == INT64_MIN ? 0 : writer->newestTimeMicros();
        entry.subsystem = "app.lumora.fuzz";
        entry.eventMessage = "appended";
        require(writer->append(entry) && writer->flush());
    }
    // Whatever the file held before, damaged or torn, the entry appended reads back last.
    const ReadBack after = readBack(path);
    require(after.entries == entries + 1 && after.lastMessage == "appended");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const lumora::fuzz::ScratchFolder scratch("lumora-trace-fuzz");
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.size() > 16 && (bytes[16] & 1) != 0)
        matchTrailers(bytes);
    const fs::path path = scratch.path() / "fuzz.tracev3";
    writeFile(path, bytes);
    const std::size_t entries = readBack(path).entries;
    showInEveryStyle(path, entries);
    appendOne(path, entries);
    return 0;
}
