/*
 * Checks the stream from its pure parts up to a running command. Two table-driven tests cover
 * buildStreamArguments and the cutting of raw bytes into JSON arrays. The other three start a job
 * on pool_, wait until the fake command reads its FIFO, feed it lines and watch the callbacks from
 * the event loop. Each of these uses a case name of its own, given both to streamCase and as the
 * predicate, so that runs sharing fake_ stay apart.
 */
#include "fake_log.h"

#include <retrieval/stream_job.h>

#include <QScopeGuard>
#include <QTest>
#include <QThreadPool>

using namespace Qt::StringLiterals;
using namespace lumora;

namespace {

// The messages of the entries of a log, in order.
QStringList messagesOf(const ParsedLog& log)
{
    QStringList messages;
    for (qsizetype i = 0; i < log.size(); ++i)
        messages << QString::fromUtf8(log.at(EntryIndex{i}).value("eventMessage").text);
    return messages;
}

// The message goes in unescaped, so it must hold no quote, backslash or control character. The
// closing newline matters too: it is what completes a line for the reader.
QByteArray entryLine(const QString& message)
{
    return R"({"eventType":"logEvent","eventMessage":")" + message.toUtf8() + "\"}\n";
}

} // namespace

// Follow's stream: its arguments, its lines, and arrivals and ends through a fake `log`.
class StreamJobTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void arguments_data();
    void arguments();
    void linesBecomeArrays_data();
    void linesBecomeArrays();
    void arrivalsComeInOrderThenTheEnd();
    void cancellingEndsTheCommandAndTheArrivals();
    void linesThatAreNoEntriesAreLeftOut();

private:
    // Waits until a run of the case has opened its FIFO.
    bool fedOnceRunning(const QString& name)
    {
        // The empty feed is a probe that adds no bytes to the stream, so it can be repeated until
        // it succeeds.
        return QTest::qWaitFor([&] { return fake_.feed(name, {}); }, 30000);
    }
    testing::FakeLog fake_;
    // Declared after fake_ and so destroyed before it: the pool's destructor waits for its jobs
    // while the fake command's files still exist.
    QThreadPool pool_;
};

void StreamJobTest::arguments_data()
{
    QTest::addColumn<QString>("predicate");
    QTest::addColumn<bool>("info");
    QTest::addColumn<bool>("debug");
    QTest::addColumn<bool>("signposts");
    QTest::addColumn<QStringList>("expected");
    const QStringList head{u"stream"_s, u"--style"_s, u"ndjson"_s};
    QTest::newRow("default level") << QString() << false << false << false << head;
    QTest::newRow("info") << QString() << true << false << false
                          << head + QStringList{u"--level"_s, u"info"_s};
    QTest::newRow("debug holds info")
        << QString() << false << true << false << head + QStringList{u"--level"_s, u"debug"_s};
    QTest::newRow("the stand-in's store")
        << QString() << false << false << false << head + QStringList{u"--source"_s, u"store"_s};
    // Info and debug are both on here, yet a single "--level debug" is expected. The row also
    // fixes the order: predicate, level, signposts.
    QTest::newRow("predicate and signposts") << u"processID == 0"_s << true << true << true
                                             << head
                                                    + QStringList{u"--predicate"_s, u"processID == 0"_s,
                                                                  u"--level"_s, u"debug"_s, u"--signpost"_s};
}

void StreamJobTest::arguments()
{
    QFETCH(QString, predicate);
    QFETCH(bool, info);
    QFETCH(bool, debug);
    QFETCH(bool, signposts);
    QFETCH(QStringList, expected);
    LogQuery query;
    if (expected.contains(u"store"_s))
        query.standInSource = u"store"_s;
    query.predicate = predicate;
    query.fetched.fetchInfo = info;
    query.fetched.fetchDebug = debug;
    query.fetched.fetchSignposts = signposts;
    QCOMPARE(buildStreamArguments(query), expected);
}

void StreamJobTest::linesBecomeArrays_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QStringList>("arrays"); // what each piece completes, as JSON text
    QTest::newRow("whole lines") << QList<QByteArray>{"{\"a\":1}\n{\"a\":2}\n"}
                                 << QStringList{u"[{\"a\":1},\n{\"a\":2}]"_s};
    // The first piece completes {"a":1} and leaves the four bytes {"a" pending; the second adds
    // :2} and a newline, so it yields the array with {"a":2} alone.
    QTest::newRow("a line cut in two")
        << QList<QByteArray>{"{\"a\":1}\n{\"a\"", ":2}\n"} << QStringList{u"[{\"a\":1}]"_s, u"[{\"a\":2}]"_s};
    QTest::newRow("a line in three pieces")
        << QList<QByteArray>{"{\"a\"", ":", "2}\n"} << QStringList{QString(), QString(), u"[{\"a\":2}]"_s};
    QTest::newRow("blank lines and CR LF")
        << QList<QByteArray>{"\n{\"a\":1}\r\n  \n{\"a\":2}\n"} << QStringList{u"[{\"a\":1},\n{\"a\":2}]"_s};
    // A piece that completes no entry gives empty text, not an empty array "[]".
    QTest::newRow("only blank lines") << QList<QByteArray>{"\n\n"} << QStringList{QString()};
}

void StreamJobTest::linesBecomeArrays()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QStringList, arrays);
    StreamLines lines;
    for (qsizetype i = 0; i < pieces.size(); ++i)
        QCOMPARE(QString::fromUtf8(lines.take(pieces[i])), arrays[i]);
    // Each row's last piece ends in a newline, so nothing may be left waiting.
    QCOMPARE(lines.pendingBytes(), 0);
}

void StreamJobTest::arrivalsComeInOrderThenTheEnd()
{
    const QString name = testing::FakeLog::streamCase(u"inorder"_s);
    fake_.makeFeed(name);
    QStringList arrived;
    std::optional<StreamEnd> ended;
    QObject context;
    auto running = startStream(
        pool_, {u"stream"_s, u"--predicate"_s, u"inorder"_s}, &context,
        [&](std::shared_ptr<const ParsedLog> log) { arrived += messagesOf(*log); },
        [&](StreamEnd end) { ended = std::move(end); });
    // The callbacks hold references to locals of this function. A failing check returns early, and
    // the guard then cancels the job before those locals go.
    const auto stop = qScopeGuard([&] { running->cancel(); });
    QVERIFY(fedOnceRunning(name));
    QVERIFY(fake_.feed(name, entryLine(u"one"_s) + entryLine(u"two"_s)));
    // The two entries may come in one arrival or in two, so the collected messages are compared
    // and not the number of calls.
    QTRY_COMPARE_WITH_TIMEOUT(arrived, (QStringList{u"one"_s, u"two"_s}), 30000);
    QVERIFY(fake_.feed(name, entryLine(u"three"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 3, 30000);
    QVERIFY(!ended);
    fake_.endFeed(name);
    QTRY_VERIFY_WITH_TIMEOUT(ended.has_value(), 30000);
    QVERIFY(ended->started);
    QCOMPARE(ended->status, 0);
    QCOMPARE(ended->unreadableLines, 0);
    QCOMPARE(arrived, (QStringList{u"one"_s, u"two"_s, u"three"_s}));
    QVERIFY(!streamEndText(*ended, fake_.program()).isEmpty());
}

void StreamJobTest::cancellingEndsTheCommandAndTheArrivals()
{
    const QString name = testing::FakeLog::streamCase(u"cancelled"_s);
    fake_.makeFeed(name);
    int arrivals = 0;
    bool ended = false;
    QObject context;
    auto running = startStream(
        pool_, {u"stream"_s, u"--predicate"_s, u"cancelled"_s}, &context,
        [&](std::shared_ptr<const ParsedLog>) { ++arrivals; }, [&](StreamEnd) { ended = true; });
    QVERIFY(fedOnceRunning(name));
    QVERIFY(fake_.feed(name, entryLine(u"one"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(arrivals, 1, 30000);
    running->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(!fake_.isRunning(name), 30000);
    // The order makes the counts below meaningful: once the command is gone and the pool idle, no
    // job can post more, and processEvents then delivers whatever was still queued. A late arrival
    // or end would show up.
    QVERIFY(pool_.waitForDone(30000));
    QCoreApplication::processEvents();
    QCOMPARE(arrivals, 1);
    QVERIFY(!ended);
    fake_.endFeed(name);
}

void StreamJobTest::linesThatAreNoEntriesAreLeftOut()
{
    const QString name = testing::FakeLog::streamCase(u"damaged"_s);
    fake_.makeFeed(name);
    QStringList arrived;
    std::optional<StreamEnd> ended;
    QObject context;
    auto running = startStream(
        pool_, {u"stream"_s, u"--predicate"_s, u"damaged"_s}, &context,
        [&](std::shared_ptr<const ParsedLog> log) { arrived += messagesOf(*log); },
        [&](StreamEnd end) { ended = std::move(end); });
    const auto stop = qScopeGuard([&] { running->cancel(); });
    QVERIFY(fedOnceRunning(name));
    // The two broken lines sit between good ones in a single feed, so they can reach the parser
    // together. They must cost only themselves: two messages arrive and unreadableLines is 2.
    QVERIFY(
        fake_.feed(name, entryLine(u"before"_s) + "not json\n{\"eventMessage\":\n" + entryLine(u"after"_s)));
    // The feed ends without waiting for the messages. Comparing them right after the end therefore
    // also checks that arrivals are delivered before it.
    fake_.endFeed(name);
    QTRY_VERIFY_WITH_TIMEOUT(ended.has_value(), 30000);
    QCOMPARE(arrived, (QStringList{u"before"_s, u"after"_s}));
    QCOMPARE(ended->unreadableLines, 2);
}

QTEST_MAIN(StreamJobTest)
#include "test_stream_job.moc"
