#pragma once

#include <QString>
#include <QStringList>

// Every key of the settings store; no other key is read or written.
namespace lumora::keys {

inline const QString kTimePeriod = QStringLiteral("timePeriod");
inline const QString kPopupTimeUnits = QStringLiteral("popupTimeUnits");
inline const QString kPopupPredicate = QStringLiteral("popupPredicate");
inline const QString kPopupFilter = QStringLiteral("popupFilter");
inline const QString kPopupStyle = QStringLiteral("popupStyle");
inline const QString kLimitEntries = QStringLiteral("limitEntries");
inline const QString kShowLogEntries = QStringLiteral("showLogEntries");
inline const QString kShowSignposts = QStringLiteral("showSignposts");
inline const QString kFetchInfo = QStringLiteral("fetchInfo");
inline const QString kFetchSignposts = QStringLiteral("fetchSignposts");
inline const QString kFetchDebug = QStringLiteral("fetchDebug");
inline const QString kLogLimit = QStringLiteral("logLimit");
inline const QString kFontSize = QStringLiteral("fontSize");
inline const QString kSpecPredList = QStringLiteral("specPredList");
inline const QString kSpecFiltList = QStringLiteral("specFiltList");
inline const QString kSpecStyleList = QStringLiteral("specStyleList");
inline const QString kReplaceOnImportButton = QStringLiteral("replaceOnImportbutton");
inline const QString kDontShowGraphView = QStringLiteral("dontShowGraphView");
inline const QString kNoUpdateCheck = QStringLiteral("noUpdateCheck");
inline const QString kDateLastUpdateCheck = QStringLiteral("dateLastUpdateCheck");
inline const QString kUpdateCheckInt = QStringLiteral("updateCheckInt");
inline const QString kArchFontSize = QStringLiteral("archFontSize");
inline const QString kFontSizeLogCheck = QStringLiteral("fontSizeLogCheck");

// Lumora's own, beside the table: where the last main window closed, in device-independent
// pixels, so the next one opens there (fitted to its screen).
inline const QString kMainWindowX = QStringLiteral("mainWindowX");
inline const QString kMainWindowY = QStringLiteral("mainWindowY");
inline const QString kMainWindowWidth = QStringLiteral("mainWindowWidth");
inline const QString kMainWindowHeight = QStringLiteral("mainWindowHeight");
// The stand-in's live source: 0 automatic, 1 the journal, 2 the store (LogSourceChoice).
inline const QString kLogSource = QStringLiteral("logSource");

// All of the table's keys, in its order.
inline QStringList allKeys()
{
    return {kTimePeriod,
            kPopupTimeUnits,
            kPopupPredicate,
            kPopupFilter,
            kPopupStyle,
            kLimitEntries,
            kShowLogEntries,
            kShowSignposts,
            kFetchInfo,
            kFetchSignposts,
            kFetchDebug,
            kLogLimit,
            kFontSize,
            kSpecPredList,
            kSpecFiltList,
            kSpecStyleList,
            kReplaceOnImportButton,
            kDontShowGraphView,
            kNoUpdateCheck,
            kDateLastUpdateCheck,
            kUpdateCheckInt,
            kArchFontSize,
            kFontSizeLogCheck};
}

} // namespace lumora::keys
