/*
 * Tests a notification center that keeps handlers by name and context object and calls them when
 * that name is posted. Handlers run inside post, so each test gathers the calls in a local list or
 * counter and compares it right after. An observation ends through removeObserver or when its
 * context is destroyed. The harder cases change the observers, or post again, from within a
 * running handler. Apart from the last test, each uses its own center, so no observers carry over.
 */
#include "platform/notification_center.h"

#include <vocabulary/notifications.h>

#include <QTest>

#include <memory>

using namespace lumora::platform;
using lumora::kCustomsChanged;
using namespace Qt::StringLiterals;

class TestNotificationCenter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void deliversToObserversOfTheNameInOrder();
    void endsObservationWhenTheContextIsDestroyed();
    void removeObserverEndsEveryObservationOfTheContext();
    void changesDuringDeliveryAreSafe_data();
    void changesDuringDeliveryAreSafe();
    void postingFromAHandlerDeliversNested();
    void ignoresObserversWithoutContextOrHandler();
    void sharesOneApplicationCenter();
};

void TestNotificationCenter::deliversToObserversOfTheNameInOrder()
{
    NotificationCenter center;
    QObject first;
    QObject second;
    QStringList calls;
    center.addObserver(kCustomsChanged, &first, [&] { calls << u"first"_s; });
    center.addObserver(u"Other"_s, &first, [&] { calls << u"other"_s; });
    center.addObserver(kCustomsChanged, &second, [&] { calls << u"second"_s; });
    center.addObserver(kCustomsChanged, &first, [&] { calls << u"first again"_s; });
    center.post(kCustomsChanged);
    // Order follows registration across contexts: "first again" comes last although it shares its
    // context with "first". The outer parentheses keep the commas in the braces from splitting the
    // macro's arguments.
    QCOMPARE(calls, (QStringList{u"first"_s, u"second"_s, u"first again"_s}));
    calls.clear();
    center.post(u"Nobody listens"_s);
    QVERIFY(calls.isEmpty());
}

void TestNotificationCenter::endsObservationWhenTheContextIsDestroyed()
{
    NotificationCenter center;
    int calls = 0;
    auto context = std::make_unique<QObject>();
    center.addObserver(kCustomsChanged, context.get(), [&] { ++calls; });
    center.post(kCustomsChanged);
    QCOMPARE(calls, 1);
    context.reset();
    // Checked before the next post, so the observation must no longer count once its context is
    // destroyed, without waiting for a post to drop it.
    QCOMPARE(center.observerCount(kCustomsChanged), 0);
    center.post(kCustomsChanged);
    QCOMPARE(calls, 1);
}

void TestNotificationCenter::removeObserverEndsEveryObservationOfTheContext()
{
    NotificationCenter center;
    QObject leaving;
    QObject staying;
    QStringList calls;
    center.addObserver(kCustomsChanged, &leaving, [&] { calls << u"leaving"_s; });
    center.addObserver(u"Other"_s, &leaving, [&] { calls << u"leaving other"_s; });
    center.addObserver(kCustomsChanged, &staying, [&] { calls << u"staying"_s; });
    // No name is given: both observations of leaving end, while staying keeps its own for the same
    // name.
    center.removeObserver(&leaving);
    center.post(kCustomsChanged);
    center.post(u"Other"_s);
    QCOMPARE(calls, QStringList{u"staying"_s});
}

// What the first of three observers does to the list while it is being delivered.
enum class Change { RemoveItself, RemoveTheNext, DeleteItsContext, AddAnObserver };

void TestNotificationCenter::changesDuringDeliveryAreSafe_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QStringList>("firstPost");
    QTest::addColumn<QStringList>("secondPost");
    QTest::newRow("removes itself") << Change::RemoveItself << QStringList{u"a"_s, u"b"_s, u"c"_s}
                                    << QStringList{u"b"_s, u"c"_s};
    // b is removed before its turn, so it is skipped in the very post that is running.
    QTest::newRow("removes the next one")
        << Change::RemoveTheNext << QStringList{u"a"_s, u"c"_s} << QStringList{u"a"_s, u"c"_s};
    QTest::newRow("deletes its own context")
        << Change::DeleteItsContext << QStringList{u"a"_s, u"b"_s, u"c"_s} << QStringList{u"b"_s, u"c"_s};
    // An observer added during a post waits for the next one, where it comes last.
    QTest::newRow("adds an observer") << Change::AddAnObserver << QStringList{u"a"_s, u"b"_s, u"c"_s}
                                      << QStringList{u"a"_s, u"b"_s, u"c"_s, u"added"_s};
}

void TestNotificationCenter::changesDuringDeliveryAreSafe()
{
    QFETCH(Change, change);
    QFETCH(QStringList, firstPost);
    QFETCH(QStringList, secondPost);
    NotificationCenter center;
    auto contextA = std::make_unique<QObject>();
    QObject contextB;
    QObject contextC;
    QStringList calls;
    bool changed = false;
    QString seenAfterChange;
    // The handler's captures live in the handler itself: deleting the context must not
    // free them while it runs (ASan would tell).
    auto label = std::make_shared<QString>(u"a"_s);
    center.addObserver(kCustomsChanged, contextA.get(), [&, label] {
        calls << *label;
        // Without this the second post would make the change again, for example add another
        // observer.
        if (changed)
            return;
        changed = true;
        switch (change) {
        case Change::RemoveItself:
            center.removeObserver(contextA.get());
            break;
        case Change::RemoveTheNext:
            center.removeObserver(&contextB);
            break;
        case Change::DeleteItsContext:
            contextA.reset();
            break;
        case Change::AddAnObserver:
            center.addObserver(kCustomsChanged, &contextC, [&] { calls << u"added"_s; });
            break;
        }
        seenAfterChange = *label;
    });
    // Drops the test's own reference so that the string lives through the handler's capture. If it
    // were kept, the string would survive even a handler destroyed while running, and reading it
    // after the change would prove nothing.
    label.reset();
    center.addObserver(kCustomsChanged, &contextB, [&] { calls << u"b"_s; });
    center.addObserver(kCustomsChanged, &contextC, [&] { calls << u"c"_s; });
    center.post(kCustomsChanged);
    QCOMPARE(calls, firstPost);
    QCOMPARE(seenAfterChange, u"a"_s);
    calls.clear();
    center.post(kCustomsChanged);
    QCOMPARE(calls, secondPost);
}

void TestNotificationCenter::postingFromAHandlerDeliversNested()
{
    NotificationCenter center;
    QObject contextA;
    QObject contextB;
    QStringList calls;
    int depth = 0;
    center.addObserver(kCustomsChanged, &contextA, [&] {
        calls << u"a"_s;
        // Only the first call posts again, which stops the recursion. The inner post runs in full
        // before the outer one goes on: a from outside, a and b from inside, then b from outside.
        if (depth++ == 0)
            center.post(kCustomsChanged);
    });
    center.addObserver(kCustomsChanged, &contextB, [&] { calls << u"b"_s; });
    center.post(kCustomsChanged);
    QCOMPARE(calls, (QStringList{u"a"_s, u"a"_s, u"b"_s, u"b"_s}));
}

void TestNotificationCenter::ignoresObserversWithoutContextOrHandler()
{
    NotificationCenter center;
    QObject context;
    center.addObserver(kCustomsChanged, nullptr, [] {});
    // An empty handler. Neither call registers anything, so the count stays 0 and the post has
    // nothing to call.
    center.addObserver(kCustomsChanged, &context, {});
    QCOMPARE(center.observerCount(kCustomsChanged), 0);
    center.post(kCustomsChanged);
    center.removeObserver(nullptr);
}

void TestNotificationCenter::sharesOneApplicationCenter()
{
    QCOMPARE(&NotificationCenter::instance(), &NotificationCenter::instance());
    QObject context;
    int calls = 0;
    // This center outlives the test. Destroying the local context ends the observation, so a later
    // post cannot reach the handler and its dangling reference to calls.
    NotificationCenter::instance().addObserver(kCustomsChanged, &context, [&] { ++calls; });
    NotificationCenter::instance().post(kCustomsChanged);
    QCOMPARE(calls, 1);
    QCOMPARE(kCustomsChanged, u"Customs-Changed"_s);
}

QTEST_GUILESS_MAIN(TestNotificationCenter)
#include "test_notification_center.moc"
