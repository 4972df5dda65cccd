// Fuzz target for the journal's export form as the stand-in reads it back from a collected
// logarchive (journal.export): the input is the file. Every entry read has a message that
// stands in the input, every warning is one line, and reading twice gives the same entries.

#include "fuzz_check.h"
#include "logstore/journal.h"
#include "scratch_folder.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

using lumora::fuzz::require;

namespace {

std::vector<std::string> messagesOf(const std::string& path, std::vector<std::string>& warnings)
{
    std::string error;
    auto entries = lumora::logstore::ExportEntries::open(path, {}, error);
    require(entries != nullptr);
    std::vector<std::string> messages;
    while (const lumora::logstore::EntryView* entry = entries->next())
        messages.emplace_back(entry->eventMessage);
    warnings = entries->warnings();
    return messages;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const lumora::fuzz::ScratchFolder scratchFolder("lumora-journal-export-fuzz");
    const std::string path = (scratchFolder.path() / "journal.export").string();
    const std::string input(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(input.data(), static_cast<std::streamsize>(input.size()));
        require(file.good());
    }
    std::vector<std::string> warnings;
    const std::vector<std::string> messages = messagesOf(path, warnings);
    for (const std::string& message : messages)
        require(message.empty() || input.find(message) != std::string::npos);
    for (const std::string& warning : warnings)
        require(warning.find('\n') == std::string::npos);
    std::vector<std::string> again;
    require(messagesOf(path, again) == messages);
    return 0;
}
