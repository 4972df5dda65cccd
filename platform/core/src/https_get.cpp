/*
 * Starts one HTTPS GET and reports its outcome later, through the event loop of the context
 * object. The signal handlers of a reply share a small record: the redirect and size checks store
 * a reason there and abort, and the finish handler turns that reason, or the reply itself, into
 * the response. The reply belongs to the calling thread's client, so that thread needs a running
 * event loop.
 */
#include "platform/https_get.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace lumora::platform {

namespace {

// One client per thread that asks, as the platform's shared session is one per process:
// a QNetworkAccessManager serves only the thread it lives on.
QNetworkAccessManager& sharedClient()
{
    // The weak pointer turns null when the client is deleted, so a later call on this thread
    // builds a new one instead of using a dangling pointer.
    thread_local QPointer<QNetworkAccessManager> client;
    if (!client) {
        client = new QNetworkAccessManager;
        // Ends with the thread or the application, whichever comes first.
        QObject::connect(QThread::currentThread(), &QThread::finished, client.data(), &QObject::deleteLater);
        // A parent must live on the same thread as its child, so only a client made on the
        // application's thread gets one.
        if (QCoreApplication* application = QCoreApplication::instance();
            application && application->thread() == QThread::currentThread())
            client->setParent(application);
    }
    return *client;
}

int portOf(const QUrl& url)
{
    // A URL without a port and one with :443 both give 443, so they compare as the same origin.
    return url.port(443);
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && portOf(a) == portOf(b);
}

QString mimeTypeOf(const QNetworkReply& reply)
{
    const QString header = reply.header(QNetworkRequest::ContentTypeHeader).toString();
    // Parameters are dropped: “Text/HTML; charset=utf-8” becomes “text/html”.
    return header.section(u';', 0, 0).trimmed().toLower();
}

// What one request has learnt so far; lives as long as its reply.
struct Transfer {
    HttpsResponse::Failure failure = HttpsResponse::Failure::None;
    bool finished = false;
};

void deliverLater(QObject* context, std::function<void(const HttpsResponse&)> done, HttpsResponse response)
{
    // Queued even on the same thread, so the handler runs after the current call has returned; Qt
    // drops it if the context is destroyed first.
    QMetaObject::invokeMethod(
        context, [done = std::move(done), response = std::move(response)] { done(response); },
        Qt::QueuedConnection);
}

} // namespace

void startHttpsGet(const QUrl& url, const HttpsGetOptions& options, QObject* context,
                   std::function<void(const HttpsResponse&)> done)
{
    if (!context || !done)
        return;
    if (!url.isValid() || url.scheme() != u"https"_s || url.host().isEmpty()) {
        HttpsResponse refused;
        refused.failure = HttpsResponse::Failure::NotHttps;
        deliverLater(context, std::move(done), std::move(refused));
        return;
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(options.transferTimeout.count()));
    if (!options.extraCaCertificatesPem.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Added to the default authorities, not put in their place.
        tls.addCaCertificates(QSslCertificate::fromData(options.extraCaCertificatesPem, QSsl::Pem));
        request.setSslConfiguration(tls);
    }

    QNetworkReply* reply = sharedClient().get(request);
    auto transfer = std::make_shared<Transfer>();
    const qint64 limit = options.maxBodyBytes;

    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, transfer, url](const QUrl& target) {
        // Each hop is compared with the first URL, not the previous hop: a relative “/b” stays on
        // the host and passes, while another port on the same host is refused.
        const QUrl resolved = url.resolved(target);
        if (resolved.scheme() == u"https"_s && sameOrigin(resolved, url)) {
            Q_EMIT reply->redirectAllowed();
            return;
        }
        // Set before abort(), which can emit finished at once; the finish handler would otherwise
        // find no reason.
        transfer->failure = HttpsResponse::Failure::RedirectRefused;
        reply->abort();
    });
    const auto stopIfTooLarge = [reply, transfer, limit](qint64 received, qint64 announced) {
        if (transfer->failure != HttpsResponse::Failure::None)
            return;
        // An unknown total arrives as -1 and passes, which leaves the received count to decide. A
        // size equal to the limit is allowed.
        if (received > limit || announced > limit) {
            transfer->failure = HttpsResponse::Failure::TooLarge;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, stopIfTooLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            stopIfTooLarge(0, length.toLongLong());
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, stopIfTooLarge);

    QPointer<QObject> receiver(context);
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [reply, transfer, limit, receiver, done = std::move(done)]() mutable {
                         reply->deleteLater();
                         if (transfer->finished)
                             return;
                         transfer->finished = true;
                         HttpsResponse response;
                         response.failure = transfer->failure;
                         const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                         // A 404 has a status and an error not below ContentAccessDenied, so it
                         // passes as a response. A connection lost mid-body may have a status too,
                         // but its error lies below that bound and counts as Network.
                         if (response.failure == HttpsResponse::Failure::None) {
                             // An HTTP error status still is a response; anything else is not.
                             if (!status.isValid())
                                 response.failure = HttpsResponse::Failure::Network;
                             else if (reply->error() != QNetworkReply::NoError
                                      && reply->error() < QNetworkReply::ContentAccessDenied)
                                 response.failure = HttpsResponse::Failure::Network;
                         }
                         if (response.failure == HttpsResponse::Failure::None) {
                             response.status = status.toInt();
                             response.mimeType = mimeTypeOf(*reply);
                             // One byte over the limit is enough to tell: with a limit of 1000 and
                             // 1500 bytes waiting, 1001 are read and then discarded.
                             response.body = reply->read(limit + 1);
                             if (response.body.size() > limit) {
                                 response.failure = HttpsResponse::Failure::TooLarge;
                                 response.body.clear();
                             }
                         }
                         if (receiver)
                             deliverLater(receiver.data(), std::move(done), std::move(response));
                     });
}

} // namespace lumora::platform
