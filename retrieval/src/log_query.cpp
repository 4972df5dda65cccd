/*
 * Turns the values of the query controls into argument lists for the log command. A chosen path
 * becomes a source, typed or picked text becomes a predicate, and the period text becomes a
 * clamped number; these fill a query, from which the show command is built together with the exact
 * period it covers. The collect arguments are built directly from a path, a period and a unit
 * title. The functions keep no state between calls, and unreadable input gives a fixed fallback or
 * an empty result instead of an error.
 */
#include "retrieval/log_query.h"

#include <platform/dates.h>

#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace lumora {

namespace {

// The factors build on each other: index 2 gives 60 * 60 = 3600 and index 3 gives 3600 * 24 =
// 86400. An index below 1 counts as seconds, one above 3 as days.
double unitSeconds(int timeUnitIndex)
{
    double seconds = 1.0;
    if (timeUnitIndex >= 1)
        seconds *= 60.0;
    if (timeUnitIndex >= 2)
        seconds *= 60.0;
    if (timeUnitIndex >= 3)
        seconds *= 24.0;
    return seconds;
}

// A path without the trailing slashes a chosen folder may carry.
QString withoutTrailingSlashes(const QString& path)
{
    QString trimmed = path;
    // QFileInfo sees an empty name after a final slash, so "/a/b.logarchive/" would lose its
    // suffix and its title. The size test keeps a lone "/" as it is.
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed;
}

void appendSourceArguments(const LogSource& source, const QString& standInSource, QStringList& arguments)
{
    // An empty path counts as live even when a flag is set, so no option is left without its
    // value. A file source ignores standInSource.
    if (source.isLiveStore() || source.theSourcePath.isEmpty()) {
        if (!standInSource.isEmpty())
            arguments << u"--source"_s << standInSource;
        return;
    }
    arguments << (source.theSourceLogarchive ? u"--archive"_s : u"--file"_s) << source.theSourcePath;
}

} // namespace

LogSource sourceForChosenPath(const QString& path)
{
    LogSource source;
    source.theSourcePath = path;
    // Only the text after the last dot counts, and case matters: "x.LOGARCHIVE" becomes a single
    // file. The disk is not consulted, so a path that doesn't exist still gives a source.
    source.theSourceLogarchive = QFileInfo(withoutTrailingSlashes(path)).suffix() == "logarchive"_L1;
    source.theSourceFile = !source.theSourceLogarchive;
    return source;
}

QString sourceWindowTitle(const QString& path)
{
    return fileSourceMark() + u' ' + QFileInfo(withoutTrailingSlashes(path)).fileName();
}

QString fileSourceMark()
{
    return QString::fromUtf8("\xF0\x9F\x93\x95");
}

QString liveSourceDescription(const QString& standInSource)
{
    if (standInSource == "journal"_L1)
        return u"Source: systemd journal"_s;
    if (standInSource == "store"_L1)
        return u"Source: the stand-in\u2019s store"_s;
    return {};
}

QStringList timeUnitTitles()
{
    return {u"sec"_s, u"min"_s, u"hour"_s, u"day"_s};
}

QueryPeriod queryPeriod(qint64 timePeriod, int timeUnitIndex, ReferenceSeconds baseDate)
{
    // Converted to double before abs, since the most negative qint64 has no positive counterpart.
    // With a base of 1000 and minutes, 5 gives 1000 to 1300 and -5 gives 700 to 1000.
    const double span = std::abs(static_cast<double>(timePeriod)) * unitSeconds(timeUnitIndex);
    if (timePeriod > 0)
        return {baseDate, ReferenceSeconds{baseDate.value + span}};
    if (timePeriod < 0)
        return {ReferenceSeconds{baseDate.value - span}, baseDate};
    // The chosen unit plays no part for a period of 0.
    return {ReferenceSeconds{baseDate.value - 60.0}, baseDate};
}

platform::DateFormatter queryDateFormatter(const QString& timeZoneId)
{
    return platform::DateFormatter(u"yyyy-MM-dd HH:mm:ss"_s, timeZoneId);
}

ShowCommand buildShowCommand(const LogQuery& query, const platform::DateFormatter& formatter)
{
    ShowCommand command;
    QStringList& arguments = command.arguments;
    // The head comes first because it carries the subcommand, "show" by default; the options
    // follow it.
    arguments = query.commandHead;
    appendSourceArguments(query.source, query.standInSource, arguments);
    if (!query.predicate.isEmpty())
        arguments << u"--predicate"_s << query.predicate;
    arguments << u"--style"_s << u"json"_s;
    if (query.fetched.fetchInfo)
        arguments << u"--info"_s;
    // Signposts are asked for only from version 13 on, whatever the switch says.
    if (query.osVersion >= 13 && query.fetched.fetchSignposts)
        arguments << u"--signpost"_s;
    if (query.fetched.fetchDebug)
        arguments << u"--debug"_s;
    // Kept in the command as well, because the formatted text may hold less than the exact values.
    command.period = queryPeriod(query.timePeriod, query.timeUnitIndex, query.baseDate);
    arguments << u"--start"_s << formatter.format(command.period.start.value) << u"--end"_s
              << formatter.format(command.period.end.value);
    return command;
}

QString chosenPredicate(int selectedIndex, qsizetype itemCount, const QString& comboText,
                        const NamedSpecList& list)
{
    // Typed text is returned untouched, so a typed "none" stays a predicate; only a list entry's
    // "none" means empty.
    if (selectedIndex < 0)
        return comboText;
    // Both sizes are tested, as the control and the list may differ in length; an index outside
    // either gives no predicate.
    if (selectedIndex >= itemCount || selectedIndex >= list.size())
        return {};
    const QString& value = list.at(selectedIndex).value;
    return value == "none"_L1 ? QString() : value;
}

PeriodReading readPeriodText(const QString& text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    double number = 0.0;
    // Only plain decimal notation: QLocale would also take "inf", "nan" and exponents.
    static const QString allowed = u"+-.0123456789"_s;
    const bool plain = !trimmed.isEmpty() && std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) {
        return allowed.contains(c);
    });
    // The character test alone lets "1-2" through; the conversion then turns it down.
    if (plain)
        number = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(number))
        return {-10, false};
    // The fraction is cut before the limits are tested: "1000.7" gives 1000 and leaves the field
    // alone, while "1001" gives 1000 and rewrites it. Clamping before the cast keeps a huge number
    // from overflowing qint64.
    const double whole = std::trunc(number);
    if (whole < static_cast<double>(kMinTimePeriod))
        return {kMinTimePeriod, true};
    if (whole > static_cast<double>(kMaxTimePeriod))
        return {kMaxTimePeriod, true};
    return {static_cast<qint64>(whole), false};
}

std::optional<ReferenceSeconds> pastedBaseDate(const std::optional<QString>& pasteboardText)
{
    if (!pasteboardText || pasteboardText->isEmpty())
        return std::nullopt;
    const std::optional<double> seconds = platform::PasteboardDateText::read(*pasteboardText);
    if (!seconds)
        return std::nullopt;
    return ReferenceSeconds{*seconds};
}

QStringList collectArguments(const QString& outputPath, qint64 timePeriod, const QString& unitTitle)
{
    // The negative of the smallest qint64 would overflow, so the largest value stands in for it.
    const qint64 magnitude = timePeriod == std::numeric_limits<qint64>::min()
                                 ? std::numeric_limits<qint64>::max()
                                 : std::abs(timePeriod);
    // The sign is dropped and a period of 0 becomes 1, so at least one unit is asked for: -5 with
    // "min" gives "5m", and 0 with "sec" gives "1s".
    const qint64 count = std::max<qint64>(1, magnitude);
    const QChar unitLetter = unitTitle.isEmpty() ? u's' : unitTitle.front();
    return {u"collect"_s, u"--output"_s, outputPath, u"--last"_s, QString::number(count) + unitLetter};
}

} // namespace lumora
