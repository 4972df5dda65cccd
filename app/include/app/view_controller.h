#pragma once

#include "app/main_window_layout.h"
#include <window/window_controller.h>

#include <core/csv.h>
#include <core/entry_selection.h>
#include <core/parsed_log.h>
#include <core/render_job.h>
#include <core/renderer.h>
#include <core/styled_text.h>
#include <document/document_saving.h>
#include <platform/cancellation.h>
#include <platform/dates.h>
#include <platform/settings_store.h>
#include <platform/work_queue.h>
#include <retrieval/collection.h>
#include <retrieval/fetch_job.h>
#include <retrieval/log_query.h>
#include <retrieval/stream_job.h>
#include <settings/window_settings.h>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumora {

class Document;
class SharedMenu;

// The controller of one main window: the query, display and fetch state of its document's
// window, the actions of its controls and menu items, and the fetch's completion.
class ViewController : public WindowController, public SaveSource {
    Q_OBJECT
public:
    explicit ViewController(QObject* parent = nullptr);
    ~ViewController() override;

    // The period, units, text size and View switches, read from the settings on load.
    MainWindowState state;
    QString theTimeSelStr = QStringLiteral("sec");
    QStringList timeUnitsList = timeUnitTitles();
    NamedSpecList specPredList;
    NamedSpecList specFiltList;
    NamedSpecList specStyleList;
    QString theStyleStr = QStringLiteral("none");
    QString thePredicateStr = QStringLiteral("none");
    QString theFilterStr = QStringLiteral("none");
    QStringList theCommandStr1{QStringLiteral("show")};
    QStringList theFullCmdStr{QString()};
    QString theSourcePath;
    bool theSourceLogarchive = false;
    bool theSourceFile = false;
    QString theNowStr;
    bool theReplaceOnImport = true;
    int osVersion = 11;
    const SharedMenu* myViewMenu = nullptr;
    // Follow: the live log's entries join the shown ones as `log stream` prints them.
    bool follow = false;

    [[nodiscard]] ActionHandler handlerFor(MenuAction action) override;

    // The window's controls; valid once the window is made.
    const MainWindowOutlets& outlets() const { return outlets_; }
    // The document this window shows: its owner.
    Document* document() const;

    // Whether the window has never asked for a log and reads the live store: a source
    // handed over from outside takes such a window rather than a new one.
    bool isUntouched() const;
    // Makes `source` the window's, as choosing it in the open panel does, and gets the log.
    // With `lastWritten` (when its files were last written) the base date moves there, so
    // that the period lies where the source holds entries rather than before now.
    void openSource(const LogSource& source, std::optional<ReferenceSeconds> lastWritten = std::nullopt);
    // Addresses dropped on the window: each logarchive or tracev3 file is opened as
    // openSource() does (here when the window is untouched, else in a window of its own);
    // one alert names what is neither.
    void openDropped(const QList<QUrl>& urls);

    void updateViewMenuStates();
    void loadCustomLists();
    void reloadListsAfterImport();
    void showActionErrorAlert(const QString& message, const QString& detail = {});

    // Saving reads the shown text, the fetch time and the command, and appends the header
    // of a rich-text save to the shown text.
    void completeSavedText() override;
    const StyledText& savedText() const override;
    QString savedFetchTime() const override { return theNowStr; }
    QStringList savedCommand() const override { return theFullCmdStr; }
    void appendToSavedText(const QString& text) override;
    RtfStyle rtfStyle() const override;

    // Sets the period and base date to the `seconds` from `start` (the smallest unit that
    // holds them) and gets the log: a chart bar's bin.
    void fetchBin(ReferenceSeconds start, double seconds);

    // A fresh rendering of the document's entries on the window's queue, the spinner
    // turning: its first lines show as soon as they are made, the whole text (and the line
    // count) when it is done. A newer rendering, or other text shown, supersedes it.
    void rerenderLog();
    // Makes the rendering in progress, if any, whole at once on the main thread: for what
    // reads all of the shown text (saving, Select All, find).
    void completeRendering();
    bool isRendering() const { return renderJob_ != nullptr; }
    // The styled text of the document's entries as the controls say; sets entryCount.
    // Nothing, after an alert, when the text cannot be held: the shown text stays.
    std::optional<StyledText> renderLogText();
    // Re-applies the font at state.fontSize to the shown text.
    void restyleFont();

    // Main thread, Follow: joins entries that arrived to the document's, renders only them
    // (with the cap on, the newest entries are rendered again instead), keeps the view at
    // the end unless the user scrolled away, and hands them to the chart series.
    // Arrivals that come together are taken at once, after the events already waiting.
    void entriesArrived(std::shared_ptr<const ParsedLog> arrived);
    // Whether `log stream` runs for this window.
    bool isStreaming() const { return runningStream_ != nullptr; }

    // Completes a fetch on the main thread (the order of its steps is the fetch's).
    void fetchFinished(FetchOutcome outcome, const platform::DateFormatter& formatter, Document* document,
                       ReferenceSeconds startDate);

    // Ends a collection on the main thread: an alert when it did not succeed.
    void collectionFinished(const platform::AdministratorRun& run);

    // The fetch's limits and command (tests use a small output limit).
    FetchOptions fetchOptions;
    // How long the filter's pattern may take per message and per rendering.
    std::chrono::milliseconds patternMatchLimit = SelectionSettings{}.perMatchLimit;
    std::chrono::milliseconds patternBudget = SelectionSettings{}.patternBudget;
    // The most text one rendering may hold (tests use a small bound).
    qsizetype maxRenderedUnits = kMaxRenderedUnits;
    // Called on a rendering's worker once its first lines are on their way (tests hold
    // the rendering there).
    std::function<void()> renderPausesAfterFirstLines;
    // Runs a command with administrator rights (tests record instead of asking).
    AdministratorRunner runAsAdministrator;

public Q_SLOTS:
    void stepSetPeriod();
    void textSetPeriod();
    void setTheNowButton();
    void setStyleCombo();
    void setFilterCombo();
    void getLogButton();
    // Turns Follow on or off (the View menu's switch and the button beside Get Log).
    void setFollow();
    // Find in the shown lines (the bar under the results view).
    void showFind();
    void findNext();
    void findPrevious();
    void doConversion();
    void setLimit();
    void setShowLogEntries();
    void setShowSignposts();
    void setShowActivities();
    void setFetchInfo();
    void setFetchSignposts();
    void setFetchDebug();
    void cmdMakeLog();
    void setLogarchiveSource();
    void paste();
    void incFontSize();
    void decFontSize();
    void doSaveDefaults();
    void exportPrefs();
    void importPrefs();
    void loadCusMenu();

protected:
    QWidget* makeWindow() override;
    void windowDidLoad() override;
    void windowDidAppear() override;

private:
    void connectControls();
    void adoptSource(const LogSource& source);
    void fillTimeUnits();
    void installDefaultsIntoWindow();
    // Why the spinner turns; it stops when no reason is left.
    enum class Busy : unsigned { Fetching = 1, Rendering = 2, Collecting = 4 };
    void setBusy(Busy reason, bool on);
    // Ends the command of the fetch in flight, if any; its outcome never arrives.
    void endRunningFetch();
    // Stop: ends the running command; the entries shown stay.
    void stopFetch();
    void showFetchProgress();
    void endFetchProgress();
    void refreshStatusLine();
    // The query controls as Get Log and Follow read them.
    LogQuery currentQuery();
    void startStream();
    // Ends the running `log stream`, if any; nothing of it arrives afterwards.
    void endStream();
    void streamEnded(StreamEnd end);
    void showFollowState();
    void takeArrivals();
    CsvSettings currentCsvSettings() const;
    // The frame the last closed main window had, fitted to the screen; kept on close.
    void restoreFrame(QWidget& window);
    void storeFrame(const QWidget& window);
    void showStyledText(StyledText text);
    RenderSettings currentRenderSettings() const;
    // Starts a rendering of the document's entries on the window's queue, superseding
    // the one in progress.
    void renderInBackground();
    // The counters and the status line of a rendering that was not refused.
    void showRenderOutcome(const RenderResult& result);
    void showFirstLines(RenderResult result);
    void finishRendering(RenderResult result);
    // Cancels the rendering in progress, the text before its first lines shown again,
    // because other text is about to be shown.
    void endRendering();
    void updateLineCount();
    void setSelectionStatus(const QString& status);
    void applyDefaults();
    void storeFontSize();

    std::shared_ptr<platform::Cancellation> runningFetch_;
    std::shared_ptr<platform::Cancellation> runningStream_;
    // What Follow says in the status line; empty while it is off.
    QString followStatus_;
    std::vector<std::shared_ptr<const ParsedLog>> pendingArrivals_;
    bool arrivalsScheduled_ = false;
    bool showingConversion_ = false; // the text shown is the CSV conversion, not the rendering
    std::shared_ptr<FetchProgress> fetchProgress_;
    QTimer* fetchProgressTimer_ = nullptr;
    std::chrono::steady_clock::time_point fetchStarted_;
    unsigned busy_ = 0;
    // What the last successful command said on standard error, shown in the status line.
    QString fetchWarning_;
    MainWindowOutlets outlets_;
    QString selectionStatusText_;
    // Collections still running: Busy::Collecting holds until the last has ended.
    int runningCollections_ = 0;
    // The rendering in progress and what it renders, to finish it here when asked.
    std::shared_ptr<RenderJob> renderJob_;
    std::shared_ptr<const ParsedLog> renderedLog_;
    RenderSettings renderSettings_;
    // The view shows the first lines of renderJob_ (not those of an earlier rendering).
    bool firstLinesOfThisJob_ = false;
    // What the view showed before the first lines of a rendering replaced it: shown again
    // when the whole text is refused as too large.
    struct ShownBefore {
        StyledText text;
        QString entryCount;
        QString lineCount;
        LineIndex top;
    };
    std::optional<ShownBefore> shownBefore_;
    void restoreShownBefore(ShownBefore before);

public:
    // The fetches' queue. Closing never waits for it: the window's command is ended and
    // the queue handed to the application until its worker has noticed.
    platform::WorkQueue processingQueue;
};

} // namespace lumora
