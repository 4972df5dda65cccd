#pragma once

#include "core/parsed_log.h"

#include <vocabulary/reference_seconds.h>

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
    // Both the moment of creation at first.
    ReferenceSeconds startDate;
    ReferenceSeconds endDate;
    QList<ReferenceSeconds> logTimes;
    QStringList logSubsys;
    QSet<QString> logSSystTypes;
    QStringList popSSystTypes;
    QList<qint64> logSSystIndexes;
    QList<qint64> logBarValue;
    QStringList logBarLabel;
    QList<ReferenceSeconds> logBarDate;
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

// This moment, to the microsecond.
ReferenceSeconds currentReferenceDate();

} // namespace lumora
