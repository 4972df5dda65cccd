// Fuzz target for the logarchive catalogue over a crafted folder tree: the input is read as
// a list of items to make in an empty logarchive (files, folders, symbolic links to
// anywhere, themselves or in loops, FIFOs, odd names and times), and the catalogue of the
// result must list exactly its lines without following a link or opening a FIFO.

#include "archive/catalogue.h"
#include "fuzz_check.h"
#include "scratch_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using lumora::fuzz::require;

namespace {

// Names the catalogue looks for, and link targets that lead out, up, round or nowhere.
constexpr std::array<std::string_view, 8> kNames = {"Persist",
                                                    "Special",
                                                    "Signpost",
                                                    "0000000000000001.tracev3",
                                                    ".tracev3",
                                                    "a.tracev3.tmp",
                                                    "logdata.LiveData.tracev3",
                                                    "Extra"};
constexpr std::array<std::string_view, 8> kTargets = {"..",        ".",    "Persist", "/",
                                                      "/dev/null", "loop", "../..",   ""};

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // A short text of the input's bytes, or (a length byte from 0xF8) one of `dictionary`.
    std::string text(const std::array<std::string_view, 8>& dictionary)
    {
        const std::uint8_t length = byte();
        if (length >= 0xF8)
            return std::string(dictionary[length & 7]);
        std::string result;
        for (int i = 0; i < length % 24 && !empty(); ++i)
            result.push_back(static_cast<char>(byte()));
        return result;
    }
    std::int64_t number()
    {
        std::int64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value = (value << 8) | byte();
        return value;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A name the file system takes: no "/" nor NUL, not "." or "..".
std::string asName(std::string name)
{
    for (char& c : name) {
        if (c == '/' || c == '\0')
            c = '_';
    }
    return name == "." || name == ".." ? std::string() : name;
}

void makeTree(const fs::path& root, Input& input)
{
    std::vector<fs::path> folders{root};
    fs::path last = root;
    for (int items = 0; items < 48 && !input.empty(); ++items) {
        const std::uint8_t kind = input.byte() % 5;
        const fs::path parent = folders[input.byte() % folders.size()];
        const std::string name = asName(input.text(kNames));
        if (name.empty() && kind != 4)
            continue;
        const fs::path path = parent / name;
        std::error_code ec;
        switch (kind) {
        case 0: {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                const std::string content(input.byte() * 16u, 'x');
                (void)!::write(fd, content.data(), content.size());
                ::close(fd);
            }
            break;
        }
        case 1:
            if (fs::create_directory(path, ec))
                folders.push_back(path);
            break;
        case 2:
            (void)::symlink(input.text(kTargets).c_str(), path.c_str());
            break;
        case 3:
            (void)::mkfifo(path.c_str(), 0600);
            break;
        case 4: {
            // Times of the last item, the link itself rather than what it names.
            const timespec times[2] = {{input.number() % (1ll << 40), 0}, {input.number() % (1ll << 40), 0}};
            (void)::utimensat(AT_FDCWD, last.c_str(), times, AT_SYMLINK_NOFOLLOW);
            continue;
        }
        }
        last = path;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const lumora::fuzz::ScratchFolder scratchFolder("lumora-catalogue-fuzz");
    const fs::path& scratch = scratchFolder.path();
    const fs::path root = scratch / "fuzzed.logarchive";
    std::error_code ec;
    fs::remove_all(root, ec);
    require(fs::create_directory(root, ec));
    Input input(data, size);
    makeTree(root, input);

    lumora::TextOutput output;
    QStringList lines;
    const QString archive = QString::fromStdString(root.string());
    lumora::catalogueArchive(archive, output, lines);
    require(
        output.text().startsWith(QStringLiteral("Catalogue listing of ") + archive + QStringLiteral(" :\n")));
    require(output.text().endsWith(lines.join(QString())));
    for (const QString& line : std::as_const(lines)) {
        require(line.startsWith(u'/') || line.startsWith(QStringLiteral("Persist/"))
                || line.startsWith(QStringLiteral("Special/"))
                || line.startsWith(QStringLiteral("Signpost/")));
        require(line.endsWith(u'\n') && line.contains(QStringLiteral(" bytes, period ")));
    }
    return 0;
}
