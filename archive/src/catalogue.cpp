#include "archive/catalogue.h"

#include "archive/sorting.h"

#include "platform/dates.h"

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

std::optional<QString> catalogueLine(const platform::FileAttributes& attributes, const QString& label,
                                     CatalogueDates& dates, double now)
{
    if (!hasTraceExtension(attributes.name) || !attributes.isRegularFile)
        return std::nullopt;
    const QString created = dates.format(attributes.creationDate.value_or(now));
    const QString modified = dates.format(attributes.modificationDate.value_or(now));
    std::array<char, 24> size{};
    const auto sizeEnd = std::to_chars(size.data(), size.data() + size.size(), attributes.size).ptr;
    std::array<char, 64> digits{};
    const std::optional<QLatin1StringView> period =
        periodDigits(attributes.creationDate, attributes.modificationDate, digits);
    // Put together in one piece: ten thousand lines are made in a catalogue.
    QString line;
    line.reserve(label.size() + attributes.name.size() + created.size() + modified.size() + 64 + 32);
    line.append(label).append(u'/').append(attributes.name).append(u'\t').append(created);
    line.append(QLatin1StringView("  ")).append(modified).append(QLatin1StringView("  "));
    line.append(QLatin1StringView(size.data(), sizeEnd - size.data()));
    line.append(QLatin1StringView(" bytes, period "));
    if (period)
        line.append(*period).append(QLatin1StringView(" min\n"));
    else
        line.append(QLatin1StringView("unknown\n"));
    return line;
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
    catalogueFolder(archivePath, QString(), dates, output, theFileArray);
    for (const QString& folder :
         {QStringLiteral("Persist"), QStringLiteral("Special"), QStringLiteral("Signpost")})
        catalogueFolder(archivePath + u'/' + folder, folder, dates, output, theFileArray);
    sortNormalised(theFileArray);
    // Written as UTF-8 line by line and handed over in one piece, not joined first.
    OutputText lines;
    for (const QString& line : std::as_const(theFileArray))
        lines.append(line);
    output.appendOutputText(lines);
}

} // namespace lumora
