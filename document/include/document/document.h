#pragma once

#include "core/parsed_log.h"
#include "document/chart_series.h"
#include "document/document_saving.h"

#include <platform/work_queue.h>
#include <vocabulary/reference_seconds.h>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace lumora {

// The error a document operation reports, in an operating-system error domain.
struct [[nodiscard]] DocumentError {
    QString domain;
    int code = 0;
    QString description;
};

// The status-code domain and its code for an operation that is not implemented.
inline const QString kOSStatusErrorDomain = QStringLiteral("NSOSStatusErrorDomain");
inline constexpr int kUnimplementedStatus = -4;
// A file that could not be written; the code is the QFileDevice::FileError.
inline const QString kFileErrorDomain = QStringLiteral("LumoraFileErrorDomain");

// One main window's log: the entries of its last fetch, the query period, the chart
// series and the queue they are computed on. The window side subclasses it.
class Document : public QObject {
    Q_OBJECT
public:
    explicit Document(QObject* parent = nullptr);
    ~Document() override;

    // Replaced whole by each fetch; shared read-only with background work.
    std::shared_ptr<const ParsedLog> theJSONDictionaries = ParsedLog::empty();
    // Both the moment of creation at first.
    ReferenceSeconds startDate;
    ReferenceSeconds endDate;
    QList<double> logTimes; // seconds from startDate, not dates
    EntryNames logSubsys;
    QSet<QString> logSSystTypes;
    QStringList popSSystTypes;
    QList<qint64> logSSystIndexes;
    QList<qint64> logBarValue;
    QStringList logBarLabel;
    QList<ReferenceSeconds> logBarDate;
    qint64 logSSystCount = 0;
    qint64 theNoBins = 50;
    // Closing never waits for it: its jobs hold their own share of the entries and come
    // back through a guard, and a build still running stops at its next check.
    platform::WorkQueue processingQueue;

    QString displayName() const { return displayName_; }
    void setDisplayName(const QString& name);

    // Saving happens only when the user asks for it.
    static constexpr bool autosavesInPlace() { return false; }

    // Documents are never read back: this always fails with the unimplemented status.
    bool readFromData(const QByteArray& data, const QString& typeName, DocumentError* error) const;

    // Saves the main window's text to `path` as `typeName` (plain text or RTF, each with
    // its header) through a temporary file that replaces `path` only once complete, so a
    // failed save leaves an older file as it was. Fails with the unimplemented status when
    // there is no main window controller, and otherwise names the path and the reason.
    [[nodiscard]] std::optional<DocumentError> saveToFile(const QString& path, const QString& typeName);
    // Where the document was last saved, and as which type; empty while untitled.
    QString fileName() const { return fileName_; }
    QString fileType() const { return fileType_; }

    // Window controllers belong to the document (as children) and close with it,
    // in the order they were added; the first is the main window's.
    void addWindowController(QObject* controller);
    QList<QObject*> windowControllers() const;

    // Hooks for the window side: create the main window; open one more chart window.
    virtual void makeWindowControllers() {}
    virtual void openGraphView() {}
    // The main window fetches the `seconds` from `start` (a chart bar's bin).
    virtual void fetchBin(ReferenceSeconds /*start*/, double /*seconds*/) {}

    // Queues the per-entry stage of the chart series over the current entries on
    // processingQueue; nothing for an empty log. A newer build makes an older one stop,
    // and a build that is no longer the newest never reaches the document.
    void buildEntrySeries();
    // Main thread: makes `series` the document's, sorts and indexes its names, bins all
    // entries, and tells the window side (entrySeriesDidFinish).
    void finishEntrySeries(EntrySeries series);
    // Main thread, Follow: `arrived` was joined to theJSONDictionaries. The series take its
    // entries alone (a build under way takes them when it ends; without any series yet,
    // one is built), the period's end moves to the newest of them, and seriesGrew() tells
    // the charts, which bin again for their own selection.
    void entriesArrived(const std::shared_ptr<const ParsedLog>& arrived);
    // Main thread: rebins the series for the pop-up's `selection` into theNoBins bars.
    void computeBars(qint64 selection);
    // True between buildEntrySeries() and the finishing step of the newest build.
    bool isBuildingEntrySeries() const { return buildingSeries_; }
    // The period the current series were measured in (the document's, until a series exists).
    ReferenceSeconds seriesStartDate() const { return hasSeries_ ? seriesStart_ : startDate; }
    ReferenceSeconds seriesEndDate() const { return hasSeries_ ? seriesEnd_ : endDate; }

Q_SIGNALS:
    void displayNameChanged(const QString& name);
    // Entries that arrived joined the series (entriesArrived).
    void seriesGrew();

protected:
    // The series are ready: the window side shows and enables "Open Chart".
    virtual void entrySeriesDidFinish() {}
    // The main window's side of saving; null when there is no main window controller.
    virtual SaveSource* saveSource() { return nullptr; }

private:
    void stopSeriesBuild();
    void addToSeries(const ParsedLog& arrived);

    QString displayName_;
    QString fileName_;
    QString fileType_;
    QList<QObject*> windowControllers_;
    // The period of the last finished build's series.
    bool hasSeries_ = false;
    ReferenceSeconds seriesStart_;
    ReferenceSeconds seriesEnd_;
    bool buildingSeries_ = false;
    // The bar labels' dates, made again only for another period, bar count or zone.
    BarDateLines barDateLines_;
    // The times the last series found in ascending order, if they were.
    const double* ascendingTimes_ = nullptr;
    qsizetype ascendingCount_ = 0;
    quint64 seriesGeneration_ = 0;
    std::shared_ptr<std::atomic<bool>> seriesCancel_;
    // Arrivals while a build runs over a log that did not hold them yet.
    std::vector<std::shared_ptr<const ParsedLog>> arrivedDuringBuild_;
};

// This moment, to the microsecond.
ReferenceSeconds currentReferenceDate();

} // namespace lumora
