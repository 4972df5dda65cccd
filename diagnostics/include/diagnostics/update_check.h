#pragma once

#include <platform/https_get.h>
#include <platform/settings_store.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace lumora::diagnostics {

// The build's two addresses (CMake cache variables LUMORA_UPDATE_LIST_URL and
// LUMORA_UPDATE_DOWNLOAD_LOCATION). Left empty, as Linux builds leave them because
// distributions update applications through their package managers, the check is off.
struct UpdateAddresses {
    QString endpoint;        // https address of the update list
    QString trustedLocation; // https address under which an offered download must lie

    // Both are https addresses with a host.
    bool enabled() const;
    static UpdateAddresses configured();
};

// The Help item's title while the check is off in this build.
QString updateCheckOffTitle();

// An offered download address is trusted when it is https, carries no user name or
// password, has exactly the trusted host and port, and its path with its dot segments
// removed lies under the trusted path (at a "/" boundary). Percent-encoded slashes and
// backslashes are refused, since servers and browsers disagree on them.
bool isTrustedDownloadUrl(const QString& offered, const QString& trustedLocation);

// Launch step 7: reads "noUpdateCheck", "dateLastUpdateCheck" and "updateCheckInt" (an
// interval below 1 s is 12 hours), runs `checkForUpdates` when the check is on and the
// interval has passed, writing the moment (taken again) as "dateLastUpdateCheck" at once,
// then writes the switch and the interval used back. `now` gives seconds since 2001.
// True when the check was started.
bool scheduleUpdateCheck(platform::SettingsStore& store, const std::function<double()>& now,
                         const std::function<void()>& checkForUpdates);

// A response worth reading: complete, status 200 to 299, MIME type "text/xml" or "text/plain".
bool isAcceptedUpdateResponse(const platform::HttpsResponse& response);

// The update list comes from the network: it is read only up to this size.
inline constexpr qint64 kMaxUpdateListBytes = qint64(1) << 20;

// What the update list's handling asks of the application.
class UpdateListUser {
public:
    virtual ~UpdateListUser() = default;
    virtual void showErrorAlert(const QString& message) = 0;
    // The Help item "Update not checked", when there still is one, is checked and retitled
    // "Checked for update".
    virtual void markUpdateChecked() = 0;
    // The informational alert with "Ignore" and "Download"; true for "Download".
    virtual bool offerUpdate(const QString& messageText, const QString& informativeText) = 0;
    virtual void openWebPage(const QString& address) = 0;
};

// Reads the update list and talks to the user about the application's own entries.
void handleUpdateList(const QByteArray& data, const QString& runningVersion, const QString& trustedLocation,
                      UpdateListUser& user);

// The request and its completion. One object per application; its completion reaches the
// main thread by the object's own thread, and nothing arrives once it is destroyed.
class UpdateCheck : public QObject {
    Q_OBJECT
public:
    UpdateCheck(UpdateAddresses addresses, UpdateListUser& user, QObject* parent = nullptr);

    // Starts the request and returns at once; a missing version string is an alert, an
    // empty information dictionary or a check that is off in this build is silence.
    void checkForUpdates(const QVariantMap& bundleInfo);

    const UpdateAddresses& addresses() const { return addresses_; }

    // Tests serve the list with a certificate of their own and shorter time-outs.
    void setRequestOptionsForTesting(const platform::HttpsGetOptions& options) { options_ = options; }

Q_SIGNALS:
    // The request ended, whatever came of it (tests wait for it).
    void requestEnded();

private:
    UpdateAddresses addresses_;
    UpdateListUser& user_;
    platform::HttpsGetOptions options_;
};

} // namespace lumora::diagnostics
