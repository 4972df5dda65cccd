/*
 * Decides whether a path from outside names something that can be opened, by its kind on disk and
 * its suffix together. The refusals are tested in order, from a missing item through an unreadable
 * one to a wrong type, so that the sentence gives the most basic reason.
 */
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
    return {std::nullopt, std::move(refusal)};
}

} // namespace

OutsideSource sourceFromOutside(const QString& path)
{
    const platform::ReadableItem item = platform::readableItem(path);
    if (item.kind == platform::ItemKind::Missing)
        return refused(u"There is no file or folder at %1."_s.arg(quoted(path)));
    // A name's suffix, as the open panel reads it; a folder handed over may end in "/".
    QString name = path;
    // A final slash would leave QFileInfo an empty name and so no suffix.
    while (name.size() > 1 && name.endsWith(u'/'))
        name.chop(1);
    const QString suffix = QFileInfo(name).suffix();
    // Kind and suffix must agree: a folder named "a.tracev3" and a plain file named "a.logarchive"
    // are both refused.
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
    // The path is kept as it was given, slashes included. Exactly one of the two flags is true
    // here, so the source is never taken for the live store.
    source.theSourcePath = path;
    source.theSourceLogarchive = logarchive;
    source.theSourceFile = tracev3;
    return {source, {}};
}

} // namespace lumora
