#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QWidget;

namespace lumora::platform {

struct AlertSpec {
    enum class Style { Critical, Warning, Informational };
    Style style = Style::Critical;
    QString messageText;
    QString informativeText;
    QStringList buttons{QStringLiteral("OK")};
    // Shown behind the alert's "Show Details…" button; none when empty.
    QString detailedText;
    friend bool operator==(const AlertSpec&, const AlertSpec&) = default;
};

struct OpenPanelSpec {
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool showsHiddenFiles = false;
    bool treatsPackagesAsDirectories = false;
    QStringList allowedFileTypes; // extensions without the dot; empty: any
    QString title;
    friend bool operator==(const OpenPanelSpec&, const OpenPanelSpec&) = default;
};

struct SavePanelSpec {
    bool canCreateDirectories = true;
    QStringList allowedFileTypes;
    QString suggestedName;
    QString title;
    friend bool operator==(const SavePanelSpec&, const SavePanelSpec&) = default;
};

// Alerts and open/save panels. The application's implementation shows real dialogs;
// tests install one that answers at once and records what was asked.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Modal; returns the index of the button pressed. Closing the alert without a button
    // answers as its "Cancel" button, or as its last button when it has no "Cancel".
    virtual int runAlert(QWidget* parent, const AlertSpec& alert) = 0;
    // The chosen path, or nothing when cancelled.
    virtual std::optional<QString> runOpenPanel(QWidget* parent, const OpenPanelSpec& panel) = 0;
    virtual std::optional<QString> runSavePanel(QWidget* parent, const SavePanelSpec& panel) = 0;
};

Dialogs& dialogs();
void setDialogs(std::unique_ptr<Dialogs> replacement); // null restores the real dialogs

} // namespace lumora::platform
