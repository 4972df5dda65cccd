/*
 * Passes named notifications to registered handlers, synchronously and in the order they
 * registered. Each registration has its own id and is tied to a context object; it ends by removal
 * or when that object is destroyed. Posting works on a snapshot but checks ids against the live
 * list, so handlers may add or remove registrations. There is no locking here, so calls must not
 * overlap between threads.
 */
#include "platform/notification_center.h"

#include <algorithm>

namespace lumora::platform {

NotificationCenter& NotificationCenter::instance()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::NotificationCenter() : guard_(std::make_unique<QObject>()) {}

NotificationCenter::~NotificationCenter()
{
    // The connected lambdas capture this, so they must not outlive it.
    for (const Observer& observer : observers_)
        QObject::disconnect(observer.destroyedConnection);
}

void NotificationCenter::addObserver(const QString& name, QObject* context, std::function<void()> handler)
{
    if (!context || !handler)
        return;
    Observer observer;
    observer.id = nextId_++;
    observer.name = name;
    observer.context = context;
    observer.handler = std::make_shared<const std::function<void()>>(std::move(handler));
    const quint64 id = observer.id;
    // Matched by id, since a QPointer to the context is already null when destroyed is emitted.
    observer.destroyedConnection = QObject::connect(context, &QObject::destroyed, guard_.get(), [this, id] {
        removeObserversIf([id](const Observer& o) { return o.id == id; });
    });
    observers_.push_back(std::move(observer));
}

void NotificationCenter::removeObserver(QObject* context)
{
    if (!context)
        return;
    removeObserversIf([context](const Observer& o) { return o.context.data() == context; });
}

void NotificationCenter::removeObserversIf(const std::function<bool(const Observer&)>& matches)
{
    // The partition keeps the order of delivery and leaves the removed entries intact at the end,
    // where their connections are still needed; remove_if would leave them unspecified.
    const auto removed = std::stable_partition(observers_.begin(), observers_.end(),
                                               [&](const Observer& o) { return !matches(o); });
    for (auto it = removed; it != observers_.end(); ++it)
        QObject::disconnect(it->destroyedConnection);
    observers_.erase(removed, observers_.end());
}

bool NotificationCenter::isRegistered(quint64 id) const
{
    return std::any_of(observers_.begin(), observers_.end(), [id](const Observer& o) { return o.id == id; });
}

void NotificationCenter::post(const QString& name)
{
    // Handlers may change the list; deliver from a snapshot and skip whoever left meanwhile.
    std::vector<std::pair<quint64, std::shared_ptr<const std::function<void()>>>> recipients;
    for (const Observer& observer : observers_) {
        if (observer.name == name && observer.context)
            recipients.emplace_back(observer.id, observer.handler);
    }
    for (const auto& [id, handler] : recipients) {
        // With A, B and C registered, if A removes B, B is skipped and C still runs; one that A
        // adds waits for the next post. The snapshot keeps a handler alive even while it removes
        // itself.
        if (isRegistered(id))
            (*handler)();
    }
}

int NotificationCenter::observerCount(const QString& name) const
{
    return static_cast<int>(std::count_if(observers_.begin(), observers_.end(),
                                          [&](const Observer& o) { return o.name == name && o.context; }));
}

} // namespace lumora::platform
