#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace lumora::platform {

// Named notifications with no sender and no payload, delivered synchronously on the
// main thread to every observer, in registration order, inside post().
// An observer may add or remove observers, or post, from its handler: observers added
// during a delivery are called from the next post on; removed ones are not called again.
class NotificationCenter {
public:
    static NotificationCenter& instance();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The observation ends when `context` is destroyed, or on removeObserver(context).
    void addObserver(const QString& name, QObject* context, std::function<void()> handler);
    void removeObserver(QObject* context);
    void post(const QString& name);

    // Observations of `name` still registered (for tests).
    int observerCount(const QString& name) const;

private:
    struct Observer {
        quint64 id = 0;
        QString name;
        QPointer<QObject> context;
        std::shared_ptr<const std::function<void()>> handler;
        QMetaObject::Connection destroyedConnection;
    };
    bool isRegistered(quint64 id) const;
    void removeObserversIf(const std::function<bool(const Observer&)>& matches);

    std::vector<Observer> observers_;
    quint64 nextId_ = 1;
    // Context object of the connections that end an observation on destruction.
    std::unique_ptr<QObject> guard_;
};

} // namespace lumora::platform
