/*
 * Runs the update check over real TLS connections to a local HTTPS server and compares what the
 * user would see with the expected events. The setup slot makes a key and a self-signed
 * certificate, starts the shared server, then registers one canned route per situation. The
 * table-driven test sends a fresh check to one path per row and waits on the event loop until the
 * request ends. The certificate doubles as the extra CA the client is given, so it has to be
 * loaded before a check can succeed. The request log is shared between tests and must be cleared
 * before it is examined.
 */
#include <diagnostics/update_check.h>
#include <platform/property_list.h>

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lumora::diagnostics {

namespace {

const QString kTrusted = u"https://trusted.example/downloads/"_s;
const QString kDownload = u"https://trusted.example/downloads/Lumora-1.1.0.dmg"_s;

// Flattens the callbacks into one list of prefixed strings, so a single comparison covers which
// calls came, their text and their order.
class RecordingUser final : public UpdateListUser {
public:
    QStringList events;
    void showErrorAlert(const QString& message) override { events << u"error: "_s + message; }
    void markUpdateChecked() override { events << u"checked"_s; }
    bool offerUpdate(const QString& messageText, const QString&) override
    {
        // Returning true accepts the offer, which is why an expected offer is followed by an
        // "open: " event.
        events << u"offer: "_s + messageText;
        return true;
    }
    void openWebPage(const QString& address) override { events << u"open: "_s + address; }
};

// An array with one entry for version 1.1.0, newer than the 1.0.0 the checks report as installed.
// A failed write yields an empty body.
QByteArray updateList(const QString& url)
{
    const platform::PropertyListArray entries{
        platform::PropertyListDict{{u"AppName"_s, u"Lumora"_s}, {u"Version"_s, u"1.1.0"_s}, {u"URL"_s, url}}};
    return platform::writePropertyListXml(platform::PropertyListValue(entries)).value_or(QByteArray());
}

struct Route {
    QByteArray head; // status line and headers, without the blank line
    QByteArray body;
    // False leaves the request unanswered and the connection open.
    bool answers = true;
    // False omits Content-Length, so the client learns where the body ends only from the
    // connection closing.
    bool announcesLength = true;
};

// An HTTPS server on 127.0.0.1 with a certificate made for this run, answering each path
// with its route; a path without a route gets 404.
class TestServer : public QObject {
public:
    bool start(const QByteArray& certificatePem, const QByteArray& keyPem)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(certificatePem, QSsl::Pem));
        // The key type must match the "ec" key that openssl is asked for in initTestCase.
        tls.setPrivateKey(QSslKey(keyPem, QSsl::Ec, QSsl::Pem));
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(tls);
        // This signal comes after the TLS handshake, so a client that rejects the certificate
        // never gets as far as read().
        connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] { acceptAll(); });
        // Port 0 lets the system pick a free one; port() and url() are meaningful only once this
        // has succeeded.
        return server_.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return server_.serverPort(); }
    QString url(const QString& path) const
    {
        return u"https://127.0.0.1:"_s + QString::number(port()) + path;
    }
    void setRoute(const QByteArray& path, Route route) { routes_.insert(path, std::move(route)); }
    QByteArrayList requested;

private:
    void acceptAll()
    {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QIODevice::readyRead, socket, [this, socket] { read(socket); });
        }
    }
    void read(QTcpSocket* socket)
    {
        // A request may arrive in several pieces, so bytes are gathered per socket until the blank
        // line that ends the headers.
        QByteArray& received = pending_[socket];
        received += socket->readAll();
        const qsizetype end = received.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // The second word of the request line: "GET /list.plist HTTP/1.1" gives "/list.plist". A
        // line without one gives an empty path.
        const QByteArray path = received.left(end).split(' ').value(1);
        received.clear();
        // Logged before the route lookup, so unanswered and 404 requests count as well.
        requested << path;
        const auto found = routes_.constFind(path);
        const Route route =
            found != routes_.cend()
                ? *found
                : Route{"HTTP/1.1 404 Not Found\r\nContent-Type: text/xml", "none", true, true};
        if (!route.answers)
            return;
        QByteArray answer = route.head;
        if (route.announcesLength)
            answer += "\r\nContent-Length: " + QByteArray::number(route.body.size());
        // The first line break ends the last header and the second makes the blank line before the
        // body.
        answer += "\r\nConnection: close\r\n\r\n" + route.body;
        socket->write(answer);
        // Closes once the write buffer is empty; for a route without a length this close is what
        // completes the body.
        connect(socket, &QIODevice::bytesWritten, socket, [socket] {
            if (socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        });
    }

    QSslServer server_;
    QHash<QByteArray, Route> routes_;
    QHash<QTcpSocket*, QByteArray> pending_;
};

} // namespace

class TestUpdateServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void answers_data();
    void answers();
    void untrustedCertificateIsSilence();
    void serverThatNeverAnswers();
    void versionStringRules();

private:
    // Runs one check against the server and returns what the user was shown.
    QStringList checkAt(const QString& endpoint, bool trustServer = true, int timeoutMs = 5000);

    QTemporaryDir folder_;
    QByteArray certificate_;
    QByteArray key_;
    TestServer server_;
};

void TestUpdateServer::initTestCase()
{
    // A skip here, in the setup slot, skips the remaining tests too.
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    QVERIFY(folder_.isValid());
    const QString key = folder_.filePath(u"key.pem"_s);
    const QString certificate = folder_.filePath(u"certificate.pem"_s);
    QProcess openssl;
    openssl.start(u"openssl"_s,
                  {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
                   u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s, u"-days"_s, u"1"_s, u"-subj"_s,
                   u"/CN=127.0.0.1"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.1,DNS:localhost"_s,
                   u"-keyout"_s, key, u"-out"_s, certificate});
    QVERIFY2(openssl.waitForFinished(30000) && openssl.exitCode() == 0,
             openssl.readAllStandardError().constData());
    QFile certificateFile(certificate);
    QFile keyFile(key);
    QVERIFY(certificateFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    certificate_ = certificateFile.readAll();
    key_ = keyFile.readAll();
    QVERIFY(server_.start(certificate_, key_));

    const QByteArray list = updateList(kDownload);
    // Known only after start(); the absolute redirect targets below need it.
    const QByteArray port = QByteArray::number(server_.port());
    server_.setRoute("/list.plist", {"HTTP/1.1 200 OK\r\nContent-Type: text/xml", list});
    server_.setRoute("/plain.plist", {"HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8", list});
    server_.setRoute("/appxml.plist", {"HTTP/1.1 200 OK\r\nContent-Type: application/xml", list});
    server_.setRoute("/nomime.plist", {"HTTP/1.1 200 OK", list});
    // This route and the next carry a valid list, so the silence expected of them must come from
    // the status code.
    server_.setRoute("/gone.plist", {"HTTP/1.1 410 Gone\r\nContent-Type: text/xml", list});
    server_.setRoute("/error.plist", {"HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/xml", list});
    // Uses the type that /plain.plist is accepted with, so the failure comes from parsing and is
    // shown as an error.
    server_.setRoute("/html.plist", {"HTTP/1.1 200 OK\r\nContent-Type: text/plain", "<html>oops</html>"});
    server_.setRoute("/empty.plist", {"HTTP/1.1 200 OK\r\nContent-Type: text/xml",
                                      platform::writePropertyListXml(platform::PropertyListArray{}).value()});
    // In a URL the text before "@" is user information, so the host here is evil.example although
    // the address starts like the trusted one.
    server_.setRoute("/untrusted.plist",
                     {"HTTP/1.1 200 OK\r\nContent-Type: text/xml",
                      updateList(u"https://trusted.example@evil.example/downloads/Lumora-1.1.0.dmg"_s)});
    QByteArray big = list;
    // Adds 2,097,152 spaces between XML elements, where white space is harmless: the list stays
    // valid and differs only in size.
    big.insert(big.indexOf("<array>"), QByteArray(2 * 1024 * 1024, ' '));
    server_.setRoute("/big.plist", {"HTTP/1.1 200 OK\r\nContent-Type: text/xml", big});
    // The same body without a length, so the limit has to act on the bytes received instead of on
    // a header.
    server_.setRoute("/big-unannounced.plist",
                     {"HTTP/1.1 200 OK\r\nContent-Type: text/xml", big, true, false});
    server_.setRoute("/redirect-same.plist",
                     {"HTTP/1.1 302 Found\r\nContent-Type: text/xml\r\nLocation: https://127.0.0.1:" + port
                          + "/list.plist",
                      ""});
    server_.setRoute(
        "/redirect-relative.plist",
        {"HTTP/1.1 301 Moved Permanently\r\nContent-Type: text/xml\r\nLocation: /list.plist", ""});
    // Same server, port and path as the accepted redirect; only the host name differs.
    server_.setRoute("/redirect-host.plist",
                     {"HTTP/1.1 302 Found\r\nContent-Type: text/xml\r\nLocation: https://localhost:" + port
                          + "/list.plist",
                      ""});
    // Only the scheme differs from the accepted redirect.
    server_.setRoute(
        "/redirect-http.plist",
        {"HTTP/1.1 302 Found\r\nContent-Type: text/xml\r\nLocation: http://127.0.0.1:" + port + "/list.plist",
         ""});
    server_.setRoute("/silent.plist", {"", "", false});
}

QStringList TestUpdateServer::checkAt(const QString& endpoint, bool trustServer, int timeoutMs)
{
    RecordingUser user;
    UpdateCheck check(UpdateAddresses{endpoint, kTrusted}, user);
    platform::HttpsGetOptions options;
    options.maxBodyBytes = kMaxUpdateListBytes;
    options.transferTimeout = std::chrono::milliseconds(timeoutMs);
    if (trustServer)
        options.extraCaCertificatesPem = certificate_;
    // Options and the signal connection must be in place before the check starts.
    check.setRequestOptionsForTesting(options);
    bool ended = false;
    connect(&check, &UpdateCheck::requestEnded, this, [&] { ended = true; });
    check.checkForUpdates({{u"CFBundleShortVersionString"_s, u"1.0.0"_s}});
    // On failure the macro executes a plain return, which would not compile in a function
    // returning a list, hence the lambda. A timeout is still recorded as a test failure, but the
    // events so far are returned. By default the wait is 5000 + 10000 = 15000 ms, longer than the
    // transfer timeout.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(ended, timeoutMs + 10000); }();
    return user.events;
}

void TestUpdateServer::answers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("events");

    // The order matters: the check is marked first, then the offer is made, then the accepted
    // download is opened.
    const QStringList offered{u"checked"_s, u"offer: An update to this app to version 1.1.0 is available."_s,
                              u"open: "_s + kDownload};
    QTest::newRow("text/xml list") << u"/list.plist"_s << offered;
    QTest::newRow("text/plain with parameters") << u"/plain.plist"_s << offered;
    QTest::newRow("application/xml: silence") << u"/appxml.plist"_s << QStringList{};
    QTest::newRow("no MIME type: silence") << u"/nomime.plist"_s << QStringList{};
    // No route has this path, so the server's built-in 404 answers.
    QTest::newRow("404: silence") << u"/missing.plist"_s << QStringList{};
    QTest::newRow("410: silence") << u"/gone.plist"_s << QStringList{};
    QTest::newRow("500: silence") << u"/error.plist"_s << QStringList{};
    QTest::newRow("not a property list")
        << u"/html.plist"_s << QStringList{u"error: Error in update Property List."_s};
    QTest::newRow("empty list") << u"/empty.plist"_s
                                << QStringList{u"error: Update Property List has no entries."_s};
    QTest::newRow("untrusted download: checked only") << u"/untrusted.plist"_s << QStringList{u"checked"_s};
    QTest::newRow("2 MB body, announced: silence") << u"/big.plist"_s << QStringList{};
    QTest::newRow("2 MB body, unannounced: silence") << u"/big-unannounced.plist"_s << QStringList{};
    QTest::newRow("redirect on the same host followed") << u"/redirect-same.plist"_s << offered;
    QTest::newRow("relative redirect followed") << u"/redirect-relative.plist"_s << offered;
    QTest::newRow("redirect to another host refused") << u"/redirect-host.plist"_s << QStringList{};
    QTest::newRow("redirect to http refused") << u"/redirect-http.plist"_s << QStringList{};
}

void TestUpdateServer::answers()
{
    QFETCH(QString, path);
    QFETCH(QStringList, events);
    // The server is shared by the rows, so requests of an earlier row must not be counted.
    server_.requested.clear();
    QCOMPARE(checkAt(server_.url(path)), events);
    // Shows that silence did not come from a request that was never sent; value(0) is empty if
    // none arrived.
    QCOMPARE(server_.requested.value(0), path.toUtf8());
    // A refused redirect is never followed to its target.
    if (path.startsWith(u"/redirect-h"_s))
        QCOMPARE(server_.requested.size(), 1);
}

void TestUpdateServer::untrustedCertificateIsSilence()
{
    // A server of its own: a TLS session with the trusted one could be resumed unchecked.
    TestServer other;
    QVERIFY(other.start(certificate_, key_));
    other.setRoute("/list.plist", {"HTTP/1.1 200 OK\r\nContent-Type: text/xml", updateList(kDownload)});
    // Without the extra CA the self-signed certificate fails verification.
    QCOMPARE(checkAt(other.url(u"/list.plist"_s), false), QStringList{});
    // The client gave up during the handshake, so no HTTP request was ever sent.
    QCOMPARE(other.requested, QByteArrayList{});
}

void TestUpdateServer::serverThatNeverAnswers()
{
    RecordingUser user;
    UpdateCheck check(UpdateAddresses{server_.url(u"/silent.plist"_s), kTrusted}, user);
    platform::HttpsGetOptions options;
    options.extraCaCertificatesPem = certificate_;
    // Well below the 15 seconds waited further down, so it is the transfer timeout that ends the
    // request.
    options.transferTimeout = std::chrono::milliseconds(1500);
    check.setRequestOptionsForTesting(options);
    bool ended = false;
    connect(&check, &UpdateCheck::requestEnded, this, [&] { ended = true; });

    QElapsedTimer timer;
    timer.start();
    check.checkForUpdates({{u"CFBundleShortVersionString"_s, u"1.0.0"_s}});
    // The call returns at once; the answer, if any, comes through the event loop.
    QVERIFY(timer.elapsed() < 1000);
    QVERIFY(!ended);
    QTRY_VERIFY_WITH_TIMEOUT(ended, 15000);
    QVERIFY(user.events.isEmpty());
}

void TestUpdateServer::versionStringRules()
{
    server_.requested.clear();
    RecordingUser user;
    UpdateCheck check(UpdateAddresses{server_.url(u"/list.plist"_s), kTrusted}, user);
    check.checkForUpdates({});
    check.checkForUpdates({{u"CFBundleName"_s, u"Lumora"_s}});
    // Neither call supplies a version string, and the two together must produce exactly one alert.
    QCOMPARE(user.events, QStringList{u"error: Can't check for updates:\nNo app version string found."_s});
    QTest::qWait(200);
    QVERIFY(server_.requested.isEmpty());
}

} // namespace lumora::diagnostics

// Runs with a core application object, so the test needs no display.
QTEST_GUILESS_MAIN(lumora::diagnostics::TestUpdateServer)
#include "test_update_server.moc"
