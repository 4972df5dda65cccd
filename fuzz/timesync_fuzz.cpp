// Fuzz target for the stand-in's timesync files, from which `bootUUID` is read: the input
// is the newest timesync file of a logarchive, and its first byte chooses what stands
// there (a file, a FIFO, a folder, a link to the file). The boot UUID is empty or 36
// characters of hex digits and dashes, and nothing blocks.

#include "fuzz_check.h"
#include "logstore/store.h"
#include "scratch_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using lumora::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const lumora::fuzz::ScratchFolder scratchFolder("lumora-timesync-fuzz");
    const fs::path& scratch = scratchFolder.path();
    const fs::path archive = scratch / "fuzzed.logarchive";
    std::error_code ec;
    fs::remove_all(archive, ec);
    require(fs::create_directories(archive / "timesync", ec));
    const fs::path older = archive / "timesync" / "0000000000000001.timesync";
    const fs::path newest = archive / "timesync" / "0000000000000002.timesync";
    const std::string content(reinterpret_cast<const char*>(data), size);
    {
        const lumora::logstore::FileDescriptor fd(
            ::open(older.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        require(fd.valid() && lumora::logstore::writeAll(fd.get(), content.data(), content.size()));
    }
    switch (size > 0 ? data[0] % 5 : 0) {
    case 1:
        require(::mkfifo(newest.c_str(), 0600) == 0);
        break;
    case 2:
        require(fs::create_directory(newest, ec));
        break;
    case 3:
        fs::create_symlink(older.filename(), newest, ec);
        break;
    case 4:
        fs::create_symlink("/dev/zero", newest, ec);
        break;
    default:
        fs::rename(older, newest, ec);
        break;
    }
    const std::string uuid =
        lumora::logstore::bootUUIDOf({lumora::logstore::Source::Kind::Archive, archive.string()});
    require(uuid.empty() || uuid.size() == 36);
    for (const char c : uuid)
        require(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'));
    return 0;
}
