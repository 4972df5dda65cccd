/*
 * Tells whether an archive folder holds systemd journal entries, and finds the oldest and newest
 * entry times of journal data. The bundle test looks at the file system, while the two span
 * functions work only on bytes their caller has already read or mapped. Both spans turn
 * microseconds since the Unix epoch into reference seconds through one helper, so they can be
 * compared with each other. Data that gives no usable time yields an empty optional, not an error.
 */
#include "archive/journal_bundle.h"

#include "platform/file_system.h"
#include "platform/journal.h"

#include <vocabulary/reference_seconds.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

namespace lumora {

using platform::isJournalFileName;
using platform::isMachineFolderName;

namespace {

// `depth` is how many levels of machine folders may still be entered: with 1, the folder itself
// and the machine folders directly in it are searched. A folder that cannot be listed counts as
// holding nothing.
bool holdsJournalFile(const QString& folderPath, int depth)
{
    const platform::FolderListing listing = platform::listFolder(folderPath, true);
    if (!listing.ok)
        return false;
    for (const platform::FolderEntry& entry : listing.entries) {
        if (!entry.attributes)
            continue;
        if (entry.attributes->isRegularFile && isJournalFileName(entry.name))
            return true;
        if (depth > 0 && entry.attributes->isFolder && isMachineFolderName(entry.name)
            && holdsJournalFile(folderPath + u'/' + entry.name, depth - 1))
            return true;
    }
    return false;
}

double referenceSecondsOfMicros(std::uint64_t micros)
{
    return ReferenceSeconds::fromUnix(static_cast<double>(micros) / 1e6).value;
}

// The whole text must be digits: "12a", an empty text or a value beyond 64 bits gives nothing.
std::optional<std::uint64_t> decimal(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The caller must make sure that eight bytes exist from `at`. Going from the last byte down leaves
// the first one lowest: 01 02 and six zeros give 513.
std::uint64_t littleEndian64(QByteArrayView bytes, qsizetype at)
{
    std::uint64_t value = 0;
    for (qsizetype i = 7; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

} // namespace

bool isJournalBundle(const QString& archivePath)
{
    // The stand-in's own rule, so that the tool lists what `log show --archive` reads.
    if (platform::fileAttributes(archivePath + QStringLiteral("/Info.plist"))) {
        // Once Info.plist exists, only a regular export file makes this a bundle; journal files
        // are not searched for.
        const auto exported = platform::fileAttributes(archivePath + u'/' + kJournalExportName);
        return exported && exported->isRegularFile;
    }
    return holdsJournalFile(archivePath, 1);
}

std::optional<JournalSpan> exportFormSpan(QByteArrayView text)
{
    static constexpr std::string_view kRealtime = "__REALTIME_TIMESTAMP=";
    const std::string_view all(text.data(), static_cast<std::size_t>(text.size()));
    std::optional<JournalSpan> span;
    std::size_t at = 0;
    while (at < all.size()) {
        if (all[at] == '\n') {
            ++at;
            continue;
        }
        const std::size_t lineEnd = std::min(all.find('\n', at), all.size());
        const std::string_view line = all.substr(at, lineEnd - at);
        if (line.find('=') != std::string_view::npos) {
            if (line.starts_with(kRealtime)) {
                if (const auto micros = decimal(line.substr(kRealtime.size()))) {
                    const double time = referenceSecondsOfMicros(*micros);
                    // Widened both ways, so entries need not stand in time order.
                    span = span ? JournalSpan{std::min(span->oldest, time), std::max(span->newest, time)}
                                : JournalSpan{time, time};
                }
            }
            at = lineEnd + 1;
            continue;
        }
        // NAME, a line feed, 64 bits of length, the value, a line feed.
        const std::size_t valueAt = lineEnd + 1 + 8;
        if (valueAt <= all.size()) {
            const std::uint64_t length = littleEndian64(text, static_cast<qsizetype>(lineEnd + 1));
            // Comparing with what remains avoids overflow in `valueAt + length`, and the strict
            // `<` leaves a byte for the closing line feed. With a seven-letter name at 0,
            // `valueAt` is 16; a length of 5 puts the line feed at 21 and the next field at 22.
            if (length < all.size() - valueAt && all[valueAt + length] == '\n') {
                at = valueAt + length + 1;
                continue;
            }
        }
        // A length not to be trusted: what follows is read from the next blank line on.
        const std::size_t blank = all.find("\n\n", at);
        at = blank == std::string_view::npos ? all.size() : blank + 2;
    }
    return span;
}

std::optional<JournalSpan> journalHeaderSpan(QByteArrayView header)
{
    if (header.size() < kJournalHeaderBytes || !header.startsWith(QByteArrayView("LPKSHHRH")))
        return std::nullopt;
    // The header's own size says which fields it has; the entry times end at byte 200.
    const std::uint64_t headerSize = littleEndian64(header, 88);
    const std::uint64_t entries = littleEndian64(header, 152);
    const std::uint64_t head = littleEndian64(header, 184);
    const std::uint64_t tail = littleEndian64(header, 192);
    // Equal times pass, as a single entry gives a span of no length.
    if (headerSize < 200 || entries == 0 || head == 0 || tail < head)
        return std::nullopt;
    return JournalSpan{referenceSecondsOfMicros(head), referenceSecondsOfMicros(tail)};
}

} // namespace lumora
