#pragma once

#include "core/parsed_log.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <memory>

namespace lumora {

// The error a document operation reports, in an operating-system error domain.
struct DocumentError {
    QString domain;
    int code = 0;
    QString description;
};

// The status-code domain and its code for an operation that is not implemented.
inline const QString kOSStatusErrorDomain = QStringLiteral("NSOSStatusErrorDomain");
inline constexpr int kUnimplementedStatus = -4;

// One main window's log: the entries of its last fetch, the query period, the chart
// series and the queue they are computed on. The window side subclasses it.
class Document : public QObject {
    Q_OBJECT
public:
    explicit Document(QObject* parent = nullptr);
    ~Document() override;

    // Replaced whole by each fetch; shared read-only with background work.
    std::shared_ptr<const ParsedLog> theJSONDictionaries = ParsedLog::empty();
    // Seconds since 2001-01-01 00:00:00 UTC; both the moment of creation at first.
    double startDate = 0.0;
    double endDate = 0.0;
    QList<double> logTimes;
    QStringList logSubsys;
    QSet<QString> logSSystTypes;
    QStringList popSSystTypes;
    QList<qint64> logSSystIndexes;
    QList<qint64> logBarValue;
    QStringList logBarLabel;
    QList<double> logBarDate; // seconds since 2001
    qint64 logSSystCount = 0;
    qint64 theNoBins = 50;
    // Declared last, so it is destroyed first and waits for its jobs while the
    // fields above are still alive.
    QThreadPool processingQueue;

    QString displayName() const { return displayName_; }
    void setDisplayName(const QString& name);

    // Saving happens only when the user asks for it.
    static constexpr bool autosavesInPlace() { return false; }

    // Documents are never read back: this always fails with the unimplemented status.
    bool readFromData(const QByteArray& data, const QString& typeName, DocumentError* error) const;

    // Window controllers belong to the document (as children) and close with it,
    // in the order they were added; the first is the main window's.
    void addWindowController(QObject* controller);
    QList<QObject*> windowControllers() const;

    // Hooks for the window side: create the main window; open one more chart window.
    virtual void makeWindowControllers() {}
    virtual void openGraphView() {}

Q_SIGNALS:
    void displayNameChanged(const QString& name);

private:
    QString displayName_;
    QList<QObject*> windowControllers_;
};

// Seconds since 2001-01-01 00:00:00 UTC of this moment, to the microsecond.
double currentReferenceDate();

} // namespace lumora
