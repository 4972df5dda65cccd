/*
 * Runs the pasteboard functions against the application's clipboard and checks which addresses
 * openInBrowser passes on. No browser starts: initTestCase routes the listed schemes to a recorder
 * object, and cleanupTestCase takes the routes away again. The recorder's list is shared by the
 * address rows, so it is emptied before each of them.
 */
#include "platform/pasteboard.h"

#include <QDesktopServices>
#include <QTest>
#include <QUrl>

using namespace lumora::platform;
using namespace Qt::StringLiterals;

// Stands in for the browser: records what the desktop would have opened.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

// The pasteboard's plain text and the browser hand-off.
class TestPasteboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void textRoundTrips_data();
    void textRoundTrips();
    void clearedPasteboardHasNoText();
    void onlyWebAddressesOpen_data();
    void onlyWebAddressesOpen();

private:
    UrlRecorder recorder_;
};

// The schemes that must be refused are registered as well, so an address that slipped through
// would be recorded here instead of starting a program. openUrl() calls the slot by its name,
// "open".
void TestPasteboard::initTestCase()
{
    for (const QString& scheme :
         {u"https"_s, u"http"_s, u"file"_s, u"mailto"_s, u"javascript"_s, u"x-lumora"_s})
        QDesktopServices::setUrlHandler(scheme, &recorder_, "open");
}

// The handlers point at a member of this object, so they are removed before it is destroyed. The
// list must match the one in initTestCase.
void TestPasteboard::cleanupTestCase()
{
    for (const QString& scheme :
         {u"https"_s, u"http"_s, u"file"_s, u"mailto"_s, u"javascript"_s, u"x-lumora"_s})
        QDesktopServices::unsetUrlHandler(scheme);
}

void TestPasteboard::textRoundTrips_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("date text") << u"631152000.5"_s;
    // The accent is a separate combining character. The comparison is by code units, so composing
    // it with the "e" would fail.
    QTest::newRow("emoji and CJK") << u"📕 日本語 e\u0301"_s;
    // Line ends, control characters and the direction override must come back unchanged; turning
    // "\r\n" into "\n" would fail.
    QTest::newRow("lines and controls") << u"a\tb\r\nc\u0001\u202Ed\n"_s;
}

void TestPasteboard::textRoundTrips()
{
    QFETCH(QString, text);
    setPasteboardText(text);
    QCOMPARE(pasteboardText(), std::optional<QString>(text));
}

void TestPasteboard::clearedPasteboardHasNoText()
{
    setPasteboardText(u"something"_s);
    clearPasteboard();
    const std::optional<QString> text = pasteboardText();
    // After clearing, a clipboard may report no text or an empty one, and either is accepted.
    QVERIFY(!text || text->isEmpty());
}

void TestPasteboard::onlyWebAddressesOpen_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opens");
    QTest::newRow("https") << u"https://example.com/download?v=2"_s << true;
    QTest::newRow("http") << u"http://example.com"_s << true;
    QTest::newRow("surrounding space") << u"  https://example.com/  "_s << true;
    QTest::newRow("file") << u"file:///etc/passwd"_s << false;
    QTest::newRow("mailto") << u"mailto:a@example.com"_s << false;
    QTest::newRow("script") << u"javascript:alert(1)"_s << false;
    QTest::newRow("custom scheme") << u"x-lumora://run"_s << false;
    // The scheme alone is not enough: an address without a host is refused too.
    QTest::newRow("no host") << u"https://"_s << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("not an address") << u"just words"_s << false;
}

void TestPasteboard::onlyWebAddressesOpen()
{
    QFETCH(QString, address);
    QFETCH(bool, opens);
    recorder_.opened.clear();
    QCOMPARE(openInBrowser(address), opens);
    // The return value and the hand-off are checked apart, so a refusal that still opened
    // something would fail.
    QCOMPARE(recorder_.opened.size(), opens ? 1 : 0);
    if (opens)
        QCOMPARE(recorder_.opened.constFirst(), QUrl(address.trimmed()));
}

QTEST_MAIN(TestPasteboard)
#include "test_pasteboard.moc"
