#include "platform/pasteboard.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace lumora::platform {

namespace {

// Without a GUI application there is no clipboard; every call then does nothing.
QClipboard* clipboard()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return nullptr;
    return QGuiApplication::clipboard();
}

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1StringView("https") || scheme == QLatin1StringView("http"));
}

} // namespace

std::optional<QString> pasteboardText()
{
    QClipboard* board = clipboard();
    if (board == nullptr)
        return std::nullopt;
    const QMimeData* data = board->mimeData(QClipboard::Clipboard);
    if (data == nullptr || !data->hasText())
        return std::nullopt;
    return data->text();
}

void clearPasteboard()
{
    if (QClipboard* board = clipboard())
        board->clear(QClipboard::Clipboard);
}

void setPasteboardText(const QString& text)
{
    if (QClipboard* board = clipboard())
        board->setText(text, QClipboard::Clipboard);
}

// Only web addresses are opened: the address may come from a server's answer, and any
// other scheme could start an arbitrary handler on the user's machine.
bool openInBrowser(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!isWebAddress(url))
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace lumora::platform
