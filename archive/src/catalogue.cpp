#include "archive/catalogue.h"

#include "archive/sorting.h"

#include "platform/dates.h"

#include <array>
#include <charconv>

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

QString cataloguePeriod(std::optional<double> creationDate, std::optional<double> modificationDate)
{
    // A modification before the creation means the birth time is not when the log began
    // this file: the file was copied, restored or unpacked (which gives it a new birth
    // time and keeps its modification time), or its times were set. A negative span would
    // read as nonsense and a zero one as a file written in an instant, so the period is
    // unknown; the dates themselves are still shown as the file system gives them. A
    // missing date has no period either.
    if (!creationDate || !modificationDate || *modificationDate < *creationDate)
        return QStringLiteral("unknown");
    const double minutes = (*modificationDate - *creationDate) / 60.0;
    // Fixed notation with one digit, whatever the user's locale says of decimal points.
    std::array<char, 64> digits{};
    const auto [end, error] =
        std::to_chars(digits.data(), digits.data() + digits.size(), minutes, std::chars_format::fixed, 1);
    if (error != std::errc())
        return QStringLiteral("unknown");
    return QString::fromLatin1(digits.data(), end - digits.data()) + QStringLiteral(" min");
}

std::optional<QString> catalogueLine(const platform::FileAttributes& attributes, const QString& label,
                                     const platform::DateFormatter& formatter, double now)
{
    if (!hasTraceExtension(attributes.name) || !attributes.isRegularFile)
        return std::nullopt;
    const QString created = formatter.format(attributes.creationDate.value_or(now));
    const QString modified = formatter.format(attributes.modificationDate.value_or(now));
    return label + u'/' + attributes.name + u'\t' + created + QStringLiteral("  ") + modified
           + QStringLiteral("  ") + QString::number(attributes.size) + QStringLiteral(" bytes, period ")
           + cataloguePeriod(attributes.creationDate, attributes.modificationDate) + u'\n';
}

void catalogueFolder(const QString& folderPath, const QString& label,
                     const platform::DateFormatter& formatter, ArchiveOutput& output,
                     QStringList& theFileArray)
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
        if (std::optional<QString> line = catalogueLine(*entry.attributes, label, formatter, now))
            theFileArray.append(std::move(*line));
    }
}

void catalogueArchive(const QString& archivePath, ArchiveOutput& output, QStringList& theFileArray)
{
    output.setOutputString(QStringLiteral("Catalogue listing of ") + archivePath + QStringLiteral(" :\n"));
    theFileArray.clear();
    // One formatter for the whole run: making one costs far more than formatting a date.
    const platform::DateFormatter formatter(kCatalogueDatePattern);
    catalogueFolder(archivePath, QString(), formatter, output, theFileArray);
    for (const QString& folder :
         {QStringLiteral("Persist"), QStringLiteral("Special"), QStringLiteral("Signpost")})
        catalogueFolder(archivePath + u'/' + folder, folder, formatter, output, theFileArray);
    sortNormalised(theFileArray);
    output.appendOutputString(theFileArray.join(QString()));
}

} // namespace lumora
