#pragma once

#include "archive/archive_output.h"

#include "platform/dates.h"
#include "platform/file_system.h"

#include <QHash>

#include <QString>
#include <QStringList>

#include <optional>

namespace lumora {

// "yyyy-MM-dd HH:mm:ss ZZZ" under "en_US_POSIX", in the user's time zone.
inline const QString kCatalogueDatePattern = QStringLiteral("yyyy-MM-dd HH:mm:ss ZZZ");

// The listing's dates: formatted with kCatalogueDatePattern, each whole second once (the
// pattern shows no fraction, and files copied or written together share their seconds).
class CatalogueDates {
public:
    CatalogueDates() : formatter_(kCatalogueDatePattern) {}
    QString format(double secondsSinceReference);

private:
    platform::DateFormatter formatter_;
    QHash<qint64, QString> formatted_;
};

// Lists the tracev3 files at the top level of a logarchive and in its Persist, Special and
// Signpost folders, one line per file: "label/name\tcreated  modified  N bytes, period P min".
// The heading replaces the output; listing errors follow as they arise, then the sorted
// lines. `theFileArray` ends holding the sorted lines.
// A journal bundle (isJournalBundle) lists its journal.export and journal files instead,
// those in a machine's folder labelled with the folder's name, in the same form; their two
// dates are those of the oldest and the newest entry, or the file's own where no entry's
// time can be read.
void catalogueArchive(const QString& archivePath, ArchiveOutput& output, QStringList& theFileArray);

// Lists one folder of the archive into `theFileArray` (unsorted); a folder that cannot be
// listed writes its error description, with no line break.
void catalogueFolder(const QString& folderPath, const QString& label, CatalogueDates& dates,
                     ArchiveOutput& output, QStringList& theFileArray);

// The listing line of one entry of a folder, or nothing for an entry that is not listed
// (another extension, not a regular file). `now` (seconds since 2001) stands in for a date
// the file system does not give.
std::optional<QString> catalogueLine(const platform::FileAttributes& attributes, const QString& label,
                                     CatalogueDates& dates, double now);

// The period piece of a listing line: minutes from creation to modification with one
// decimal, or "unknown" when there is no such period (see the definition).
QString cataloguePeriod(std::optional<double> creationDate, std::optional<double> modificationDate);

} // namespace lumora
