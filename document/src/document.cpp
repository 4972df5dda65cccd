#include "document/document.h"

#include "platform/dates.h"
#include "platform/file_system.h"
#include "platform/text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QSaveFile>

#include <algorithm>
#include <chrono>
#include <utility>

namespace lumora {

ReferenceSeconds currentReferenceDate()
{
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return ReferenceSeconds::fromUnix(static_cast<double>(micros) / 1e6);
}

Document::Document(QObject* parent) : QObject(parent)
{
    startDate = currentReferenceDate();
    endDate = startDate;
}

Document::~Document()
{
    // A build still running stops at its next check; the queue's jobs hold their own
    // share of the entries, so none reads what this document frees.
    stopSeriesBuild();
}

void Document::stopSeriesBuild()
{
    if (seriesCancel_)
        seriesCancel_->store(true, std::memory_order_relaxed);
    seriesCancel_.reset();
}

void Document::buildEntrySeries()
{
    if (!theJSONDictionaries || theJSONDictionaries->size() == 0)
        return;
    stopSeriesBuild();
    // The build reads the log as it is now, arrivals so far included.
    arrivedDuringBuild_.clear();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    seriesCancel_ = cancel;
    const quint64 generation = ++seriesGeneration_;
    buildingSeries_ = true;
    // The guard is made and read on the document's thread only; the worker carries it and
    // posts through the application, which outlives every document.
    auto document = std::make_shared<QPointer<Document>>(this);
    processingQueue.start(
        [document, log = theJSONDictionaries, start = startDate, end = endDate, cancel, generation] {
            std::optional<EntrySeries> series = buildEntrySeriesOf(*log, start, end, cancel.get());
            QCoreApplication* const application = QCoreApplication::instance();
            if (!series || !application)
                return;
            auto built = std::make_shared<EntrySeries>(std::move(*series));
            QMetaObject::invokeMethod(
                application,
                [document, generation, built] {
                    Document* const owner = document->data();
                    if (owner && generation == owner->seriesGeneration_)
                        owner->finishEntrySeries(std::move(*built));
                },
                Qt::QueuedConnection);
        });
}

void Document::finishEntrySeries(EntrySeries series)
{
    buildingSeries_ = false;
    seriesCancel_.reset();
    SubsystemIndex index = indexSubsystems(series);
    hasSeries_ = true;
    seriesStart_ = series.startDate;
    seriesEnd_ = series.endDate;
    logTimes = std::move(series.logTimes);
    ascendingTimes_ = series.timesAscend ? logTimes.constData() : nullptr;
    ascendingCount_ = logTimes.size();
    logSubsys = std::move(series.logSubsys);
    logSSystTypes = std::move(series.logSSystTypes);
    popSSystTypes = std::move(index.popSSystTypes);
    logSSystIndexes = std::move(index.logSSystIndexes);
    for (const auto& arrived : std::exchange(arrivedDuringBuild_, {}))
        addToSeries(*arrived);
    computeBars(0);
    entrySeriesDidFinish();
}

void Document::entriesArrived(const std::shared_ptr<const ParsedLog>& arrived)
{
    if (!arrived || arrived->size() == 0)
        return;
    if (buildingSeries_) {
        arrivedDuringBuild_.push_back(arrived);
        return;
    }
    if (!hasSeries_) {
        buildEntrySeries();
        return;
    }
    addToSeries(*arrived);
    Q_EMIT seriesGrew();
}

void Document::addToSeries(const ParsedLog& arrived)
{
    std::optional<EntrySeries> more = buildEntrySeriesOf(arrived, seriesStart_, seriesEnd_);
    if (!more)
        return;
    double newest = 0;
    for (const double time : more->logTimes)
        newest = std::max(newest, time);
    seriesEnd_ = std::max(seriesEnd_, ReferenceSeconds{seriesStart_.value + newest});
    // A name not seen before takes its place in the sorted list, and the entries after it
    // move up one; a rare event, the rest is a look-up.
    const QStringList& names = more->logSubsys.names();
    for (const QString& name : names) {
        if (logSSystTypes.contains(name))
            continue;
        const auto at = std::upper_bound(
            popSSystTypes.cbegin(), popSSystTypes.cend(), name,
            [](const QString& a, const QString& b) { return platform::compareNfc(a, b) < 0; });
        const qint64 position = at - popSSystTypes.cbegin();
        popSSystTypes.insert(position, name);
        for (qint64& index : logSSystIndexes)
            if (index >= position)
                ++index;
        logSSystTypes.insert(name);
    }
    std::vector<qint64> positions;
    positions.reserve(static_cast<std::size_t>(names.size()));
    for (const QString& name : names)
        positions.push_back(popSSystTypes.indexOf(name));
    // Times that go on ascending keep the bars' quick way of finding their entries.
    const bool stillAscending =
        ascendingTimes_ && ascendingTimes_ == logTimes.constData() && ascendingCount_ == logTimes.size()
        && more->timesAscend
        && (logTimes.isEmpty() || more->logTimes.isEmpty() || more->logTimes.front() >= logTimes.back());
    logTimes.append(more->logTimes);
    ascendingTimes_ = stillAscending ? logTimes.constData() : nullptr;
    ascendingCount_ = logTimes.size();
    logSubsys.append(more->logSubsys);
    logSSystIndexes.reserve(logSSystIndexes.size() + more->logTimes.size());
    for (const qint32 number : more->logSubsys.numbers())
        logSSystIndexes.append(positions[static_cast<std::size_t>(number)]);
}

void Document::computeBars(qint64 selection)
{
    // The order the stage found holds for the times it made, not for others put in their place.
    const bool ascending =
        ascendingTimes_ && ascendingTimes_ == logTimes.constData() && ascendingCount_ == logTimes.size();
    Bars bars = computeBarsOf(logTimes, logSSystIndexes, selection, theNoBins, seriesStartDate(),
                              seriesEndDate(), barDateLines_, ascending);
    logBarValue = std::move(bars.logBarValue);
    logBarLabel = std::move(bars.logBarLabel);
    logBarDate = std::move(bars.logBarDate);
    logSSystCount = bars.logSSystCount;
}

void Document::setDisplayName(const QString& name)
{
    if (name == displayName_)
        return;
    displayName_ = name;
    Q_EMIT displayNameChanged(displayName_);
}

namespace {

DocumentError unimplementedError()
{
    return DocumentError{kOSStatusErrorDomain, kUnimplementedStatus,
                         QStringLiteral("The operation couldn\u2019t be completed. (OSStatus error -4.)")};
}

DocumentError fileError(const QString& path, QFileDevice::FileError code, const QString& reason)
{
    return DocumentError{kFileErrorDomain, static_cast<int>(code),
                         QStringLiteral("The file \u201c%1\u201d couldn\u2019t be saved: %2.")
                             .arg(QDir::toNativeSeparators(path), reason)};
}

} // namespace

bool Document::readFromData(const QByteArray& /*data*/, const QString& /*typeName*/,
                            DocumentError* error) const
{
    if (error)
        *error = unimplementedError();
    return false;
}

std::optional<DocumentError> Document::saveToFile(const QString& path, const QString& typeName)
{
    SaveSource* const source = saveSource();
    if (!source)
        return unimplementedError();
    // QSaveFile would report a folder in the way only as a failed rename.
    if (QFileInfo(path).isDir())
        return fileError(path, QFileDevice::OpenError, QStringLiteral("a folder of that name is in the way"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fileError(path, file.error(), file.errorString());
    // A log's text can be hundreds of megabytes: its disk writing starts as it is made,
    // not at the commit's sync.
    platform::WriteBehindDevice out(file);
    if (!writeSavedText(*source, typeName, out)) {
        const DocumentError error = fileError(path, file.error(), file.errorString());
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return fileError(path, file.error(), file.errorString());
    fileName_ = path;
    fileType_ = typeName;
    setDisplayName(QFileInfo(path).fileName());
    return std::nullopt;
}

void Document::addWindowController(QObject* controller)
{
    if (!controller || windowControllers_.contains(controller))
        return;
    controller->setParent(this);
    windowControllers_.append(controller);
    connect(controller, &QObject::destroyed, this,
            [this](QObject* gone) { windowControllers_.removeAll(gone); });
}

QList<QObject*> Document::windowControllers() const
{
    return windowControllers_;
}

} // namespace lumora
