#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

class QObject;

namespace lumora::platform {

struct HttpsGetOptions {
    // A body beyond this ends the request as a failure, and so does a header that
    // announces one.
    qint64 maxBodyBytes = qint64(1) << 20;
    // A server that accepts the connection but never answers ends the request after this.
    std::chrono::milliseconds transferTimeout{30000};
    // Certificates (PEM) trusted beside the system's own: tests serve with one of theirs.
    QByteArray extraCaCertificatesPem;
};

struct HttpsResponse {
    enum class Failure {
        None,            // a complete HTTP response arrived (any status)
        Network,         // no connection, TLS failure, time-out, broken transfer
        RedirectRefused, // a redirect to another host, port or scheme
        TooLarge,        // the body was, or was announced to be, beyond the limit
        NotHttps,        // the address itself is not an https address
    };
    Failure failure = Failure::None;
    int status = 0;   // the HTTP status code (0 without a response)
    QString mimeType; // the Content-Type without its parameters, in lower case; empty when absent
    QByteArray body;
};

// Starts an HTTP GET of an https address through the application's shared network client
// and returns at once. Redirects are followed only to https on the same host and port.
// `done` runs once, on the thread of `context` (which must have an event loop), unless
// `context` is destroyed first.
void startHttpsGet(const QUrl& url, const HttpsGetOptions& options, QObject* context,
                   std::function<void(const HttpsResponse&)> done);

} // namespace lumora::platform
