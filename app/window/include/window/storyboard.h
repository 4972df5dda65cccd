#pragma once

#include "window/window_controller.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <concepts>
#include <functional>
#include <memory>

namespace lumora {

// A storyboard makes each window controller from its identifier. The shell's "Main"
// storyboard (app/main_storyboard.h) is filled by one registration line per window
// library; identifiers whose window is not built yet make nothing, and their menu items
// stay off.
class Storyboard {
public:
    using Factory = std::function<std::unique_ptr<WindowController>()>;

    // Every identifier the application uses, made or not.
    static QStringList identifiers();

    bool canInstantiate(const QString& identifier) const;
    // A new controller; null for an identifier that makes nothing.
    std::unique_ptr<WindowController> instantiateController(const QString& identifier) const;
    // Tests replace a window by their own; an empty factory makes the identifier make nothing.
    void setFactory(const QString& identifier, Factory factory);

    // Registers `Controller`, made with no argument, under `identifier`.
    template<std::derived_from<WindowController> Controller>
    void registerController(const QString& identifier)
    {
        setFactory(identifier, [] { return std::make_unique<Controller>(); });
    }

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
