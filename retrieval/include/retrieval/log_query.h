#pragma once

#include <platform/dates.h>
#include <platform/settings_store.h>
#include <vocabulary/named_spec.h>
#include <vocabulary/reference_seconds.h>
#include <vocabulary/view_switches.h>

#include <QString>
#include <QStringList>

#include <optional>

namespace lumora {

// Where entries are read from; both flags false is the live log store.
struct LogSource {
    QString theSourcePath;
    bool theSourceLogarchive = false;
    bool theSourceFile = false;

    bool isLiveStore() const { return !theSourceLogarchive && !theSourceFile; }
};

// The source a chosen path stands for: a logarchive when its extension is exactly
// "logarchive", otherwise a single file.
LogSource sourceForChosenPath(const QString& path);
// The window title shown once a file source is chosen: "📕 " and the last path component.
QString sourceWindowTitle(const QString& path);
// The mark beside the counts for a file source.
QString fileSourceMark();

// What the status line says of a live source: "Source: systemd journal" or "Source: the
// stand-in's store" for the stand-in's --source value; nothing for a real `log`.
QString liveSourceDescription(const QString& standInSource);

// The time units of the unit pop-up, in order.
QStringList timeUnitTitles();

// The query controls' values as Get Log reads them.
struct LogQuery {
    qint64 timePeriod = kDefaultTimePeriod;
    int timeUnitIndex = 0; // 0 sec, 1 min, 2 hour, 3 day
    ReferenceSeconds baseDate;
    QString predicate; // already chosen; empty means none
    FetchedKinds fetched;
    int osVersion = 17;
    LogSource source;
    // The stand-in's live source ("journal" or "store"), given as --source for a live query;
    // empty for a real `log`, which knows no such option.
    QString standInSource;
    QStringList commandHead{QStringLiteral("show")};
};

struct QueryPeriod {
    ReferenceSeconds start;
    ReferenceSeconds end;
};

// The period's start and end around the base date; a period of 0 is the minute before it.
QueryPeriod queryPeriod(qint64 timePeriod, int timeUnitIndex, ReferenceSeconds baseDate);

// The `log show` argument list of Get Log and the period it asks for.
struct ShowCommand {
    QStringList arguments;
    QueryPeriod period;
};
ShowCommand buildShowCommand(const LogQuery& query, const platform::DateFormatter& formatter);

// The query date formatter: "yyyy-MM-dd HH:mm:ss" under "en_US_POSIX" in the given time
// zone (empty: the system's as it is now). One is made per Get Log.
platform::DateFormatter queryDateFormatter(const QString& timeZoneId = {});

// Chooses a list entry's value the way Get Log chooses the predicate: typed text when no
// item is selected (index -1), else element 1 of the entry, "none" counting as empty.
QString chosenPredicate(int selectedIndex, qsizetype itemCount, const QString& comboText,
                        const NamedSpecList& list);

// The outcome of reading the period text field.
struct [[nodiscard]] PeriodReading {
    qint64 value = -10;
    bool rewriteField = false; // the text was clamped and must show `value`
};
inline constexpr qint64 kMinTimePeriod = -1000;
inline constexpr qint64 kMaxTimePeriod = 1000;
// A decimal number (C locale, optional sign and fraction, surrounding white space
// allowed) gives its integer part clamped to -1000..1000; any other text gives -10.
PeriodReading readPeriodText(const QString& text);

// The base date a pasteboard text sets, or nothing when the text is no date.
std::optional<ReferenceSeconds> pastedBaseDate(const std::optional<QString>& pasteboardText);

// `log collect` for a collection of the recent log into `outputPath`.
QStringList collectArguments(const QString& outputPath, qint64 timePeriod, const QString& unitTitle);

} // namespace lumora
