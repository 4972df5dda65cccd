#pragma once

#include "fuzz_check.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace lumora::fuzz {

// A private folder under the temporary folder for the files of one fuzzing or replaying
// process, removed when the process ends normally.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
        require(::mkdtemp(pattern.data()) != nullptr);
        path_ = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace lumora::fuzz
