#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace lumora {

// The file of a logarchive that the stand-in `log` collected from the systemd journal:
// the period's entries in the journal's export form.
inline const QString kJournalExportName = QStringLiteral("journal.export");

// What the stand-in reads as a journal when it is handed as a logarchive: a bundle with an
// Info.plist beside a regular journal.export, or a folder without an Info.plist that holds
// journal files (*.journal, *.journal~), directly or in a machine's folder (named by 32 hex
// digits, the only ones sd-journal looks into).
[[nodiscard]] bool isJournalBundle(const QString& archivePath);

// The times of a journal's oldest and newest entry, in seconds since 2001.
struct JournalSpan {
    double oldest = 0;
    double newest = 0;
    friend bool operator==(const JournalSpan&, const JournalSpan&) = default;
};

// Of text in the export form: over every entry whose __REALTIME_TIMESTAMP is a decimal
// number; nothing when no entry has one. A binary field is passed over by its length, and
// one whose length cannot be right ends its entry at the next blank line.
[[nodiscard]] std::optional<JournalSpan> exportFormSpan(QByteArrayView text);

// Of a journal file, from the head and tail entry times its header holds (its first bytes);
// nothing when they are not a journal file's header or the file holds no entry.
[[nodiscard]] std::optional<JournalSpan> journalHeaderSpan(QByteArrayView header);
// The bytes journalHeaderSpan reads.
inline constexpr qsizetype kJournalHeaderBytes = 208;

} // namespace lumora
