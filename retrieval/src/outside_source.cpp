#include "retrieval/outside_source.h"

#include <platform/file_system.h>

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace lumora {

namespace {

QString quoted(const QString& path)
{
    return u'\u201C' + path + u'\u201D';
}

OutsideSource refused(QString refusal)
{
    return {std::nullopt, std::move(refusal), std::nullopt};
}

bool isTraceFile(const platform::FolderEntry& entry)
{
    return entry.attributes && entry.attributes->isRegularFile && entry.name.endsWith(".tracev3"_L1);
}

void takeNewer(std::optional<double>& newest, const std::optional<double>& date)
{
    if (date && (!newest || *date > *newest))
        newest = date;
}

// A logarchive keeps its tracev3 files at its top and one folder down (Persist, Special,
// Signpost, HighVolume); links are items of their own and never followed out of it.
std::optional<double> newestTraceWrite(const QString& bundle)
{
    std::optional<double> newest;
    const platform::FolderListing top = platform::listFolder(bundle, true);
    for (const platform::FolderEntry& entry : top.entries) {
        if (isTraceFile(entry)) {
            takeNewer(newest, entry.attributes->modificationDate);
        } else if (entry.attributes && entry.attributes->isFolder) {
            const platform::FolderListing inner = platform::listFolder(bundle + u'/' + entry.name, true);
            for (const platform::FolderEntry& file : inner.entries) {
                if (isTraceFile(file))
                    takeNewer(newest, file.attributes->modificationDate);
            }
        }
    }
    return newest;
}

std::optional<ReferenceSeconds> lastWrittenOf(const QString& path, bool logarchive)
{
    // The user's path may be a link to the source, which is followed as they meant it.
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return std::nullopt;
    std::optional<double> newest;
    if (logarchive) {
        newest = newestTraceWrite(target);
    } else if (const std::optional<platform::FileAttributes> file = platform::fileAttributes(target)) {
        newest = file->modificationDate;
    }
    if (!newest)
        return std::nullopt;
    return ReferenceSeconds{*newest};
}

} // namespace

OutsideSource sourceFromOutside(const QString& path)
{
    const platform::ReadableItem item = platform::readableItem(path);
    if (item.kind == platform::ItemKind::Missing)
        return refused(u"There is no file or folder at %1."_s.arg(quoted(path)));
    // A name's suffix, as the open panel reads it; a folder handed over may end in "/".
    QString name = path;
    while (name.size() > 1 && name.endsWith(u'/'))
        name.chop(1);
    const QString suffix = QFileInfo(name).suffix();
    const bool logarchive = item.kind == platform::ItemKind::Folder && suffix == "logarchive"_L1;
    const bool tracev3 = item.kind == platform::ItemKind::File && suffix == "tracev3"_L1;
    // Something that cannot even be looked at is unreadable before it is anything else.
    if (!item.unreadable.isEmpty() && (logarchive || tracev3 || item.kind == platform::ItemKind::Other))
        return refused(u"%1 couldn\u2019t be read: %2."_s.arg(quoted(path), item.unreadable));
    if (item.kind == platform::ItemKind::Folder && !logarchive)
        return refused(u"%1 is a folder but not a logarchive: Lumora opens folders whose name ends "
                       u"in \u201C.logarchive\u201D."_s.arg(quoted(path)));
    if (!logarchive && !tracev3)
        return refused(u"%1 is neither a logarchive nor a tracev3 file."_s.arg(quoted(path)));
    LogSource source;
    source.theSourcePath = path;
    source.theSourceLogarchive = logarchive;
    source.theSourceFile = tracev3;
    return {source, {}, lastWrittenOf(path, logarchive)};
}

} // namespace lumora
