/*
 * Pins down how a Document behaves before anything is loaded or saved, and what becomes of the
 * controllers and jobs handed to it once it is destroyed. Each case builds its own document, so no
 * state passes between them. The ownership and queue cases use an inner scope to run the
 * destructor and then look at what is left.
 */
#include "document/document.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>

using namespace lumora;

// A new document's fields, its display name and its refusal to read files.
class TestDocument : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsEmpty();
    void datesAreTheMomentOfCreation();
    void readingAlwaysFailsWithUnimplementedStatus_data();
    void readingAlwaysFailsWithUnimplementedStatus();
    void displayNameSignalsOnlyChanges();
    void ownsItsWindowControllersInOrder();
    void closingNeverWaitsForItsQueue();
};

void TestDocument::startsEmpty()
{
    const Document document;
    QVERIFY(document.theJSONDictionaries);
    QCOMPARE(document.theJSONDictionaries->size(), 0);
    QVERIFY(document.logTimes.isEmpty());
    QVERIFY(document.logSubsys.isEmpty());
    QVERIFY(document.logSSystTypes.isEmpty());
    QVERIFY(document.popSSystTypes.isEmpty());
    QVERIFY(document.logSSystIndexes.isEmpty());
    QVERIFY(document.logBarValue.isEmpty());
    QVERIFY(document.logBarLabel.isEmpty());
    QVERIFY(document.logBarDate.isEmpty());
    QCOMPARE(document.logSSystCount, 0);
    QCOMPARE(document.theNoBins, 50);
    QCOMPARE(document.processingQueue.maxThreadCount(), 4);
    QVERIFY(!Document::autosavesInPlace());
    QVERIFY(document.displayName().isEmpty());
}

void TestDocument::datesAreTheMomentOfCreation()
{
    // The document counts seconds from an origin 978307200 seconds after the Unix epoch, so both
    // clock readings are shifted by that much before they bracket its creation.
    const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0 - 978307200.0;
    const Document document;
    const double after = QDateTime::currentMSecsSinceEpoch() / 1000.0 - 978307200.0;
    // The readings are whole milliseconds, so a finer start date can lie just past the later one:
    // created at 10.0006 s, read back as 10.000 s. One millisecond of slack covers that.
    QVERIFY(document.startDate.value >= before - 0.001);
    QVERIFY(document.startDate.value <= after + 0.001);
    QCOMPARE(document.endDate, document.startDate);
}

void TestDocument::readingAlwaysFailsWithUnimplementedStatus_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("type");
    QTest::newRow("nothing") << QByteArray() << QString();
    QTest::newRow("saved text") << QByteArray("18:22:06 hello\n") << QStringLiteral("public.plain-text");
    QTest::newRow("json") << QByteArray("[{}]") << QStringLiteral("public.json");
}

void TestDocument::readingAlwaysFailsWithUnimplementedStatus()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, type);
    const Document document;
    DocumentError error;
    QVERIFY(!document.readFromData(data, type, &error));
    QCOMPARE(error.domain, QStringLiteral("NSOSStatusErrorDomain"));
    QCOMPARE(error.code, -4);
    QVERIFY(!document.readFromData(data, type, nullptr));
    QCOMPARE(document.theJSONDictionaries->size(), 0);
}

void TestDocument::displayNameSignalsOnlyChanges()
{
    Document document;
    QSignalSpy spy(&document, &Document::displayNameChanged);
    document.setDisplayName(QStringLiteral("Lumora_2021-04-07 18:02:06"));
    document.setDisplayName(QStringLiteral("Lumora_2021-04-07 18:02:06"));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("Lumora_2021-04-07 18:02:06"));
    QCOMPARE(document.displayName(), QStringLiteral("Lumora_2021-04-07 18:02:06"));
}

void TestDocument::ownsItsWindowControllersInOrder()
{
    // QPointer turns null when its object is destroyed, which is how the last checks see that the
    // document deleted its controllers.
    QPointer<QObject> main;
    QPointer<QObject> chart;
    {
        Document document;
        main = new QObject;
        chart = new QObject;
        document.addWindowController(main);
        document.addWindowController(chart);
        // Adding main again must neither list it twice nor move it behind chart.
        document.addWindowController(main);
        QCOMPARE(document.windowControllers(), (QList<QObject*>{main, chart}));
        // A controller deleted elsewhere has to drop out of the list, or the document would be
        // left with a dangling pointer.
        delete chart;
        QCOMPARE(document.windowControllers(), (QList<QObject*>{main}));
        chart = new QObject;
        document.addWindowController(chart);
        document.addWindowController(nullptr);
        QCOMPARE(document.windowControllers().size(), 2);
    }
    QVERIFY(!main);
    QVERIFY(!chart);
}

void TestDocument::closingNeverWaitsForItsQueue()
{
    // Each job holds its own share of the counter, because the jobs outlast the document and could
    // outlast this function if a check fails.
    auto finished = std::make_shared<std::atomic<int>>(0);
    {
        Document document;
        // Eight jobs of 50 ms on four threads need two rounds, about 100 ms, so a destructor that
        // waited would leave the counter at 8.
        for (int i = 0; i < 8; ++i) {
            document.processingQueue.start([finished] {
                QThread::msleep(50);
                ++*finished;
            });
        }
    }
    // Gone before its jobs ended; they still run to their end, on the application's watch.
    QVERIFY(finished->load() < 8);
    QTRY_COMPARE(finished->load(), 8);
}

QTEST_GUILESS_MAIN(TestDocument)
#include "test_document.moc"
