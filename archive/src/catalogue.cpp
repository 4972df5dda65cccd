#include "archive/catalogue.h"

#include "archive/journal_bundle.h"
#include "archive/sorting.h"

#include "platform/dates.h"
#include "platform/journal.h"

#include <QFile>

#include <array>
#include <charconv>
#include <cmath>

namespace lumora {

namespace {

const QString kTraceExtension = QStringLiteral("tracev3");

bool hasTraceExtension(const QString& name)
{
    // The extension is what follows the last dot; a name that is only the extension
    // (".tracev3") has none.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 && QStringView(name).mid(dot + 1) == kTraceExtension;
}

} // namespace

QString CatalogueDates::format(double secondsSinceReference)
{
    if (!std::isfinite(secondsSinceReference))
        return formatter_.format(secondsSinceReference);
    // The second as the formatter finds it: from the milliseconds it is handed, floored.
    const double milliseconds =
        std::floor(platform::unixSecondsFromReference(secondsSinceReference) * 1000.0);
    const auto second = static_cast<qint64>(std::floor(milliseconds / 1000.0));
    const auto found = formatted_.constFind(second);
    if (found != formatted_.cend())
        return *found;
    const QString text = formatter_.format(secondsSinceReference);
    formatted_.insert(second, text);
    return text;
}

namespace {

// The period's digits, or nothing where there is no period (see cataloguePeriod).
std::optional<QLatin1StringView> periodDigits(std::optional<double> creationDate,
                                              std::optional<double> modificationDate,
                                              std::array<char, 64>& digits)
{
    // A modification before the creation means the birth time is not when the log began
    // this file: the file was copied, restored or unpacked (which gives it a new birth
    // time and keeps its modification time), or its times were set. A negative span would
    // read as nonsense and a zero one as a file written in an instant, so the period is
    // unknown; the dates themselves are still shown as the file system gives them. A
    // missing date has no period either.
    if (!creationDate || !modificationDate || *modificationDate < *creationDate)
        return std::nullopt;
    const double minutes = (*modificationDate - *creationDate) / 60.0;
    // Fixed notation with one digit, whatever the user's locale says of decimal points.
    const auto [end, error] =
        std::to_chars(digits.data(), digits.data() + digits.size(), minutes, std::chars_format::fixed, 1);
    if (error != std::errc())
        return std::nullopt;
    return QLatin1StringView(digits.data(), end - digits.data());
}

} // namespace

QString cataloguePeriod(std::optional<double> creationDate, std::optional<double> modificationDate)
{
    std::array<char, 64> digits{};
    const std::optional<QLatin1StringView> period = periodDigits(creationDate, modificationDate, digits);
    return period ? *period + QStringLiteral(" min") : QStringLiteral("unknown");
}

namespace {

// One listing line: "label/name\tcreated  modified  N bytes, period P min".
QString listingLine(const QString& label, const QString& name, qint64 bytes, std::optional<double> created,
                    std::optional<double> modified, CatalogueDates& dates, double now)
{
    const QString createdText = dates.format(created.value_or(now));
    const QString modifiedText = dates.format(modified.value_or(now));
    std::array<char, 24> size{};
    const auto sizeEnd = std::to_chars(size.data(), size.data() + size.size(), bytes).ptr;
    std::array<char, 64> digits{};
    const std::optional<QLatin1StringView> period = periodDigits(created, modified, digits);
    // Put together in one piece: ten thousand lines are made in a catalogue.
    QString line;
    line.reserve(label.size() + name.size() + createdText.size() + modifiedText.size() + 64 + 32);
    line.append(label).append(u'/').append(name).append(u'\t').append(createdText);
    line.append(QLatin1StringView("  ")).append(modifiedText).append(QLatin1StringView("  "));
    line.append(QLatin1StringView(size.data(), sizeEnd - size.data()));
    line.append(QLatin1StringView(" bytes, period "));
    if (period)
        line.append(*period).append(QLatin1StringView(" min\n"));
    else
        line.append(QLatin1StringView("unknown\n"));
    return line;
}

// The span of the entries in a journal.export or a journal file; nothing where it cannot
// be read.
std::optional<JournalSpan> journalFileSpan(const QString& path, bool exportForm)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (!exportForm)
        return journalHeaderSpan(file.read(kJournalHeaderBytes));
    const qint64 size = file.size();
    if (size <= 0)
        return std::nullopt;
    const uchar* mapped = file.map(0, size);
    if (!mapped)
        return std::nullopt;
    const auto span = exportFormSpan(QByteArrayView(mapped, size));
    file.unmap(const_cast<uchar*>(mapped));
    return span;
}

// A journal folder (the bundle, or a machine's folder in it): its journal files, and at
// `depth` above 0 those of its machines' folders too.
void catalogueJournalFolder(const QString& folderPath, const QString& label, int depth, CatalogueDates& dates,
                            ArchiveOutput& output, QStringList& theFileArray)
{
    const platform::FolderListing listing = platform::listFolder(folderPath, true);
    if (!listing.ok) {
        output.appendOutputString(listing.error);
        return;
    }
    const double now = platform::currentReferenceSeconds();
    for (const platform::FolderEntry& entry : listing.entries) {
        const bool exportForm = label.isEmpty() && entry.name == kJournalExportName;
        const bool machine = depth > 0 && platform::isMachineFolderName(entry.name);
        if (!exportForm && !machine && !platform::isJournalFileName(entry.name))
            continue;
        if (!entry.attributes) {
            output.appendOutputString(entry.error);
            continue;
        }
        const platform::FileAttributes& attributes = *entry.attributes;
        const QString path = folderPath + u'/' + entry.name;
        if (machine && attributes.isFolder) {
            catalogueJournalFolder(path, entry.name, depth - 1, dates, output, theFileArray);
            continue;
        }
        if (!attributes.isRegularFile)
            continue;
        // The span its entries cover, as a store's file is dated from its first entry to its
        // last; the file's own dates where no entry's time can be read.
        const std::optional<JournalSpan> span = journalFileSpan(path, exportForm);
        theFileArray.append(listingLine(
            label, entry.name, attributes.size, span ? std::optional(span->oldest) : attributes.creationDate,
            span ? std::optional(span->newest) : attributes.modificationDate, dates, now));
    }
}

} // namespace

std::optional<QString> catalogueLine(const platform::FileAttributes& attributes, const QString& label,
                                     CatalogueDates& dates, double now)
{
    if (!hasTraceExtension(attributes.name) || !attributes.isRegularFile)
        return std::nullopt;
    return listingLine(label, attributes.name, attributes.size, attributes.creationDate,
                       attributes.modificationDate, dates, now);
}

void catalogueFolder(const QString& folderPath, const QString& label, CatalogueDates& dates,
                     ArchiveOutput& output, QStringList& theFileArray)
{
    const platform::FolderListing listing = platform::listFolder(folderPath, true);
    if (!listing.ok) {
        output.appendOutputString(listing.error);
        return;
    }
    const double now = platform::currentReferenceSeconds();
    for (const platform::FolderEntry& entry : listing.entries) {
        // Names are settled first, so an unlisted entry whose attributes failed says nothing.
        if (!hasTraceExtension(entry.name))
            continue;
        if (!entry.attributes) {
            output.appendOutputString(entry.error);
            continue;
        }
        if (std::optional<QString> line = catalogueLine(*entry.attributes, label, dates, now))
            theFileArray.append(std::move(*line));
    }
}

void catalogueArchive(const QString& archivePath, ArchiveOutput& output, QStringList& theFileArray)
{
    output.setOutputString(QStringLiteral("Catalogue listing of ") + archivePath + QStringLiteral(" :\n"));
    theFileArray.clear();
    // One formatter for the whole run: making one costs far more than formatting a date.
    CatalogueDates dates;
    if (isJournalBundle(archivePath)) {
        catalogueJournalFolder(archivePath, QString(), 1, dates, output, theFileArray);
    } else {
        catalogueFolder(archivePath, QString(), dates, output, theFileArray);
        for (const QString& folder :
             {QStringLiteral("Persist"), QStringLiteral("Special"), QStringLiteral("Signpost")})
            catalogueFolder(archivePath + u'/' + folder, folder, dates, output, theFileArray);
    }
    sortNormalised(theFileArray);
    // Written as UTF-8 line by line and handed over in one piece, not joined first.
    OutputText lines;
    for (const QString& line : std::as_const(theFileArray))
        lines.append(line);
    output.appendOutputText(lines);
}

} // namespace lumora
