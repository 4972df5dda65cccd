#pragma once

#include <app/app_delegate.h>
#include <app/application_menus.h>
#include <app/document_controller.h>
#include <app/view_controller.h>

#include <fake_log.h>
#include <platform/memory_settings_store.h>
#include <platform/scripted_dialogs.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace lumora::testing {

// The application as main() builds it, on a settings store in memory, scripted dialogs
// and the fake `log`. Windows are made headless.
class ShellFixture {
public:
    ShellFixture();
    ~ShellFixture();

    platform::MemorySettingsStore& store() { return *store_; }
    platform::ScriptedDialogs& dialogs() { return *dialogs_; }
    FakeLog& fakeLog() { return fake_; }
    ApplicationMenus& menus() { return *menus_; }
    AppDelegate& delegate() { return *delegate_; }
    DocumentController& documents() { return *documents_; }

    // A new document with its main window shown; its controller.
    ViewController& openWindow();
    // Makes `controller`'s window the active one and waits until it is.
    static bool activate(ViewController& controller);
    // Presses Get Log and waits until the window's spinner stops.
    static bool getLogAndWait(ViewController& controller);

private:
    platform::MemorySettingsStore* store_; // owned by the platform's store slot
    platform::ScopedScriptedDialogs dialogs_;
    FakeLog fake_;
    std::unique_ptr<ApplicationMenus> menus_;
    std::unique_ptr<DocumentController> documents_;
    std::unique_ptr<AppDelegate> delegate_;
};

// A JSON array of `count` log entries; entry i's message is "message i" and its
// eventType `kind` (or none when empty).
QByteArray entriesJson(int count, const QString& kind = QStringLiteral("logEvent"),
                       const QString& messagePrefix = QStringLiteral("message"));
// One entry with the given fields, as JSON text.
QByteArray entryJson(const QString& timestamp, const QString& kind, const QString& message);

} // namespace lumora::testing
