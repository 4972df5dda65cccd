#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lumora::logstore {

// A name fit for a message: control characters as "?".
inline std::string printable(std::string text)
{
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}

// The journal files in `folder` and, `depth` levels down, in its machines' folders (named
// by a machine ID, 32 hex digits: sd-journal looks into no others); the first one alone
// with `firstOnly`.
void journalFilesIn(const std::filesystem::path& folder, int depth, std::vector<std::string>& files,
                    bool firstOnly);

} // namespace lumora::logstore
