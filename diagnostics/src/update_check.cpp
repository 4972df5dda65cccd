/*
 * Fetches a property list of releases over HTTPS and offers the user those that differ from the
 * running version and lie under the trusted download location. scheduleUpdateCheck decides whether
 * a check is due; UpdateCheck::checkForUpdates sends the request, and its callback passes an
 * accepted response to handleUpdateList. An address from the list must pass isTrustedDownloadUrl
 * before the user sees an offer, and a page opens only once the offer is accepted. Settings are
 * touched in scheduleUpdateCheck alone; user dialogs go through UpdateListUser.
 */
#include "diagnostics/update_check.h"

#include <platform/property_list.h>
#include <settings/reading_rules.h>
#include <settings/settings_keys.h>

#include <QStringList>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace lumora::diagnostics {

namespace {

constexpr int kHttpsPort = 443;

bool isHttpsWithHost(const QUrl& url)
{
    return url.isValid() && url.scheme() == u"https"_s && !url.host().isEmpty();
}

// RFC 3986, section 5.2.4.
QString withoutDotSegments(const QString& path)
{
    // The first kept element is the empty text before the leading slash. "/a/b/../c" splits into
    // "", a, b, .., c and comes out as "/a/c".
    QStringList kept;
    const QStringList segments = path.split(u'/');
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString& segment = segments.at(i);
        const bool last = i == segments.size() - 1;
        if (segment == u"."_s || segment == u".."_s) {
            // The size test protects that first element, so ".." can't climb above the root:
            // "/../x" becomes "/x".
            if (segment == u".."_s && kept.size() > 1)
                kept.removeLast();
            // A dot segment at the end names a folder, and the empty element keeps its slash:
            // "/a/b/.." becomes "/a/", not "/a".
            if (last)
                kept.append(QString());
            continue;
        }
        kept.append(segment);
    }
    QString result = kept.join(u'/');
    // An address without a path ends up here as empty text and becomes "/". The result is thus
    // never empty, which lets callers read an empty path as a refusal.
    if (!result.startsWith(u'/'))
        result.prepend(u'/');
    return result;
}

// The path as a server would resolve it: encoded dots count as dots. Null when it holds
// an encoded slash or backslash, or a backslash, which servers and browsers read apart.
QString normalisedPath(const QUrl& url)
{
    QString encoded = url.path(QUrl::FullyEncoded);
    const QString lower = encoded.toLower();
    if (lower.contains(u"%2f"_s) || lower.contains(u"%5c"_s) || encoded.contains(u'\\'))
        return {};
    // Must come before the dot segments are removed; otherwise "/app/%2e%2e/x" would keep its
    // encoded climb and still seem to lie under "/app/".
    encoded.replace(u"%2e"_s, u"."_s, Qt::CaseInsensitive);
    return withoutDotSegments(encoded);
}

// Matches whole segments: "/app" covers "/app" and "/app/x" but not "/apple". With a final slash,
// "/app/" does not cover "/app" itself.
bool pathLiesUnder(const QString& path, const QString& trustedPath)
{
    if (trustedPath.endsWith(u'/'))
        return path.startsWith(trustedPath);
    return path == trustedPath || path.startsWith(trustedPath + u'/');
}

QString updateOfferMessage(const QString& version)
{
    return u"An update to this app to version "_s + version + u" is available."_s;
}

QString updateOfferInformative(const QString& runningVersion)
{
    return u"You are currently running Lumora version "_s + runningVersion
           + u".\nPlease choose whether to download this update now in your default browser."_s;
}

} // namespace

// Both addresses are needed, one to ask and one to judge the answers by. An empty or malformed one
// turns the update check off.
bool UpdateAddresses::enabled() const
{
    return isHttpsWithHost(QUrl(endpoint, QUrl::StrictMode))
           && isHttpsWithHost(QUrl(trustedLocation, QUrl::StrictMode));
}

// The macros must expand to string literals, since QStringLiteral takes nothing else.
UpdateAddresses UpdateAddresses::configured()
{
    return {QStringLiteral(LUMORA_UPDATE_LIST_URL), QStringLiteral(LUMORA_UPDATE_DOWNLOAD_LOCATION)};
}

QString updateCheckOffTitle()
{
    return u"Update check off in this build"_s;
}

// Compares scheme, host, port and path after parsing, not the raw text, so a different spelling of
// the same place still matches. The query and the fragment play no part.
bool isTrustedDownloadUrl(const QString& offered, const QString& trustedLocation)
{
    const QUrl trusted(trustedLocation, QUrl::StrictMode);
    const QUrl url(offered, QUrl::StrictMode);
    if (!isHttpsWithHost(trusted) || !isHttpsWithHost(url))
        return false;
    // "https://trusted.example@evil.example/" names its host after the "@".
    if (!url.userInfo().isEmpty())
        return false;
    if (url.host() != trusted.host() || url.port(kHttpsPort) != trusted.port(kHttpsPort))
        return false;
    const QString path = normalisedPath(url);
    const QString trustedPath = normalisedPath(trusted);
    return !path.isEmpty() && !trustedPath.isEmpty() && pathLiesUnder(path, trustedPath);
}

// Returns whether a check was started. The interval must be exceeded, not just reached: with a
// last check at 1000 and an interval of 86400, 87400 is too early and 87401 is due.
bool scheduleUpdateCheck(platform::SettingsStore& store, const std::function<double()>& now,
                         const std::function<void()>& checkForUpdates)
{
    const bool noUpdateCheck = store.readBool(keys::kNoUpdateCheck);
    const double lastCheck = store.readReal(keys::kDateLastUpdateCheck);
    const double interval = readUpdateCheckInterval(store);
    bool started = false;
    if (!noUpdateCheck && now() - lastCheck > interval) {
        checkForUpdates();
        // The time is taken again after the call and stored whatever the check brought, so a
        // failed check also waits a full interval.
        store.writeReal(keys::kDateLastUpdateCheck, now());
        started = true;
    }
    // Written on each call, started or not, so the store holds the values this decision was based
    // on.
    store.writeBool(keys::kNoUpdateCheck, noUpdateCheck);
    store.writeReal(keys::kUpdateCheckInt, interval);
    return started;
}

// The type is compared as a whole and case counts, so a web page sent with status 200 is turned
// down.
bool isAcceptedUpdateResponse(const platform::HttpsResponse& response)
{
    if (response.failure != platform::HttpsResponse::Failure::None)
        return false;
    if (response.status < 200 || response.status > 299 || response.mimeType.isEmpty())
        return false;
    return response.mimeType == u"text/xml"_s || response.mimeType == u"text/plain"_s;
}

// Goes through the whole list without stopping at the first match, so several entries can each
// lead to an offer.
void handleUpdateList(const QByteArray& data, const QString& runningVersion, const QString& trustedLocation,
                      UpdateListUser& user)
{
    platform::PropertyListLimits limits;
    limits.maxInputBytes = kMaxUpdateListBytes;
    const std::optional<platform::PropertyListValue> list = platform::readPropertyList(data, nullptr, limits);
    // A root that is no array is no update list either.
    if (!list || !list->isArray()) {
        user.showErrorAlert(u"Error in update Property List."_s);
        return;
    }
    if (list->size() == 0) {
        user.showErrorAlert(u"Update Property List has no entries."_s);
        return;
    }
    for (const platform::PropertyListValue& entry : list->toArray()) {
        // Elements that are no dictionary, and values that are no text, name no release.
        if (entry.value(u"AppName"_s).toString() != u"Lumora"_s)
            continue;
        user.markUpdateChecked();
        const QString version = entry.value(u"Version"_s).toString();
        const QString address = entry.value(u"URL"_s).toString();
        // Versions are compared as text for equality, with no notion of newer or older: "1.2" and
        // "1.2.0" count as different.
        if (version == runningVersion)
            continue;
        if (!isTrustedDownloadUrl(address, trustedLocation))
            continue;
        if (user.offerUpdate(updateOfferMessage(version), updateOfferInformative(runningVersion)))
            user.openWebPage(address);
    }
}

// Holds the user object by reference, so that object must outlive this one. The download gets the
// same size limit as the parser in handleUpdateList.
UpdateCheck::UpdateCheck(UpdateAddresses addresses, UpdateListUser& user, QObject* parent)
    : QObject(parent),
      addresses_(std::move(addresses)),
      user_(user)
{
    options_.maxBodyBytes = kMaxUpdateListBytes;
}

// The early returns send no request and emit no requestEnded, so a caller must not wait for the
// signal after them.
void UpdateCheck::checkForUpdates(const QVariantMap& bundleInfo)
{
    if (!addresses_.enabled() || bundleInfo.isEmpty())
        return;
    const QVariant version = bundleInfo.value(u"CFBundleShortVersionString"_s);
    if (!version.isValid()) {
        user_.showErrorAlert(u"Can't check for updates:\nNo app version string found."_s);
        return;
    }
    const QString runningVersion = version.toString();
    const QString trusted = addresses_.trustedLocation;
    // The version and the trusted location are captured by value, because this function has
    // returned by the time a later response arrives.
    platform::startHttpsGet(QUrl(addresses_.endpoint, QUrl::StrictMode), options_, this,
                            [this, runningVersion, trusted](const platform::HttpsResponse& response) {
                                if (isAcceptedUpdateResponse(response))
                                    handleUpdateList(response.body, runningVersion, trusted, user_);
                                // Emitted for refused responses as well, which are otherwise
                                // dropped without an alert.
                                Q_EMIT requestEnded();
                            });
}

} // namespace lumora::diagnostics
