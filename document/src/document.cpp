#include "document/document.h"

#include <chrono>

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
    processingQueue.setMaxThreadCount(4);
}

Document::~Document()
{
    // Jobs on the queue may still read the entries and series: let them end first.
    processingQueue.waitForDone();
}

void Document::setDisplayName(const QString& name)
{
    if (name == displayName_)
        return;
    displayName_ = name;
    Q_EMIT displayNameChanged(displayName_);
}

bool Document::readFromData(const QByteArray& /*data*/, const QString& /*typeName*/,
                            DocumentError* error) const
{
    if (error) {
        *error =
            DocumentError{kOSStatusErrorDomain, kUnimplementedStatus,
                          QStringLiteral("The operation couldn\u2019t be completed. (OSStatus error -4.)")};
    }
    return false;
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
