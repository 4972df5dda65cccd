#pragma once

#include <QByteArray>
#include <QString>

namespace lumora::test {

// 2023-11-14 22:13:20 UTC, in microseconds since 1970.
inline constexpr qint64 kJournalBase = 1700000000000000;

// One field of the export form: NAME=value, or the binary form (the name, a line feed, the
// length as 64 bits little-endian, the value) for a value holding a line feed.
QByteArray exportField(const QByteArray& name, const QByteArray& value);
// The 64 bits of a length, little-endian.
QByteArray littleEndianLength(quint64 size);
// An entry of the export form at `micros` since 1970, with a MESSAGE, PRIORITY 5 and
// SYSLOG_IDENTIFIER "tester", ended by its blank line.
QByteArray exportEntry(qint64 micros, const QByteArray& message);

// systemd-journal-remote, or an empty text where it is missing.
QString journalRemotePath();
// Writes the journal file `path` (ending in .journal) from export text; false, with a
// warning, when it cannot.
bool makeJournalFile(const QString& path, const QByteArray& exportText);

} // namespace lumora::test
