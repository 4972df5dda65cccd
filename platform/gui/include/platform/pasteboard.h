#pragma once

#include <QString>

#include <optional>

namespace lumora::platform {

// The general pasteboard's plain text.
std::optional<QString> pasteboardText();
void clearPasteboard();
void setPasteboardText(const QString& text);

// Opens an address in the default browser.
bool openInBrowser(const QString& address);

} // namespace lumora::platform
