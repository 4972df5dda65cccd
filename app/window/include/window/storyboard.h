#pragma once

#include "app/window_controller.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace lumora {

// The storyboard "Main": makes each window controller from its identifier. Identifiers
// whose window is not built yet are known but make nothing, so their menu items stay off.
class Storyboard {
public:
    using Factory = std::function<std::unique_ptr<WindowController>()>;

    // The application's storyboard with every window built so far.
    static Storyboard& main();

    // Every identifier the application uses, made or not.
    static QStringList identifiers();

    bool canInstantiate(const QString& identifier) const;
    // A new controller; null for an identifier that makes nothing.
    std::unique_ptr<WindowController> instantiateController(const QString& identifier) const;
    // Tests replace a window by their own.
    void setFactory(const QString& identifier, Factory factory);

private:
    QHash<QString, Factory> factories_;
};

inline const QString kDocumentWindowController = QStringLiteral("Document Window Controller");
inline const QString kGraphWindowController = QStringLiteral("GraphWindowController");
inline const QString kPrefsWindowController = QStringLiteral("Prefs Window Controller");
inline const QString kHelpWindowController = QStringLiteral("Help Window Controller");
inline const QString kFieldWindowController = QStringLiteral("Field Window Controller");
inline const QString kCheckLogWindow = QStringLiteral("CheckLogWindow");
inline const QString kArchWindow = QStringLiteral("ArchWindow");

} // namespace lumora
