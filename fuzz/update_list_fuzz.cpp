// Fuzz target for the update list, which comes from the network: whatever it holds, at most
// one alert is shown, only the application's own entries are offered, and an offer that
// is taken opens only an address under the trusted download location. The input is also
// tried whole as an offered address.

#include "diagnostics/update_check.h"
#include "fuzz_check.h"

#include <QUrl>

#include <cstdint>

using lumora::fuzz::require;

namespace {

const QString kTrusted = QStringLiteral("https://trusted.example/downloads/");

// Takes every offer, and keeps what it was asked.
class TakingUser final : public lumora::diagnostics::UpdateListUser {
public:
    int alerts = 0;
    int offers = 0;
    QStringList opened;

    void showErrorAlert(const QString&) override { ++alerts; }
    void markUpdateChecked() override {}
    bool offerUpdate(const QString&, const QString&) override
    {
        ++offers;
        return true;
    }
    void openWebPage(const QString& address) override { opened << address; }
};

void requireTrustedLooksTrusted(const QString& address)
{
    if (!lumora::diagnostics::isTrustedDownloadUrl(address, kTrusted))
        return;
    const QUrl url(address);
    require(url.scheme() == QStringLiteral("https"));
    require(url.host().compare(QStringLiteral("trusted.example"), Qt::CaseInsensitive) == 0);
    require(url.userInfo().isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TakingUser user;
    lumora::diagnostics::handleUpdateList(bytes, QStringLiteral("1.0.0"), kTrusted, user);
    require(user.alerts <= 1);
    require(user.alerts == 0 || user.offers == 0);
    require(user.opened.size() == user.offers);
    for (const QString& address : std::as_const(user.opened)) {
        require(lumora::diagnostics::isTrustedDownloadUrl(address, kTrusted));
        requireTrustedLooksTrusted(address);
    }
    requireTrustedLooksTrusted(QString::fromUtf8(bytes));
    return 0;
}
