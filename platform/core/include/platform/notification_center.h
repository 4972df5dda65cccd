#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace lumora::platform {

// Named notifications with no sender and no payload, delivered synchronously on the
// main thread to every observer, in registration order, inside post().
class NotificationCenter {
public:
    static NotificationCenter& instance();

    // The observation ends when `context` is destroyed, or on removeObserver(context).
    void addObserver(const QString& name, QObject* context, std::function<void()> handler);
    void removeObserver(QObject* context);
    void post(const QString& name);
};

inline const QString kCustomsChanged = QStringLiteral("Customs-Changed");

} // namespace lumora::platform
