/*
 * Builds the application around an in-memory settings store, runs its launch, and takes it down
 * again, with helpers that drive one window. The store is installed first and removed last, so the
 * menus, documents and delegate live entirely while it is in place. The waiting helpers process
 * events until a window state is reached, and report a timeout as false. Two builders make JSON
 * text that a test can hand to the fake `log`.
 */
#include "shell_fixture.h"

#include <app/progress_spinner.h>

#include <platform/settings_store.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lumora::testing {

ShellFixture::ShellFixture()
{
    auto store = std::make_unique<platform::MemorySettingsStore>();
    // Taken before the move, which leaves `store` null.
    store_ = store.get();
    platform::setSettingsStore(std::move(store));
    menus_ = std::make_unique<ApplicationMenus>();
    documents_ = std::make_unique<DocumentController>();
    delegate_ = std::make_unique<AppDelegate>(*menus_, *documents_);
    // This machine's store and user are no test's business: the launch's own tests give
    // it checks on stores they make.
    delegate_->setStartupChecks({});
    delegate_->applicationDidFinishLaunching();
}

ShellFixture::~ShellFixture()
{
    // The documents close while delegate and menus still exist. The delegate goes next, since it
    // was built on references to the other two.
    documents_->closeAll();
    delegate_.reset();
    documents_.reset();
    menus_.reset();
    platform::setSettingsStore(nullptr);
}

ViewController& ShellFixture::openWindow()
{
    LumoraDocument* document = documents_->newDocument();
    // Stops the test program, as there would be no controller to return.
    if (!document || !document->mainWindowController())
        qFatal("no main window");
    ViewController& controller = *document->mainWindowController();
    if (!QTest::qWaitForWindowExposed(controller.window()))
        qWarning("main window not exposed");
    return controller;
}

bool ShellFixture::activate(ViewController& controller)
{
    QWidget* window = controller.window();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

bool ShellFixture::getLogAndWait(ViewController& controller)
{
    controller.outlets().getLogButton->click();
    // The click must have shown the spinner by now, or this wait would end at once.
    return QTest::qWaitFor([&] { return controller.outlets().progressSpinner->isHidden(); }, 20000);
}

QByteArray entriesJson(int count, const QString& kind, const QString& messagePrefix)
{
    QJsonArray entries;
    for (int i = 0; i < count; ++i) {
        QJsonObject entry;
        // One time for all entries; with its offset it is 17:22:06 UTC.
        entry.insert(u"timestamp"_s, u"2021-04-07 18:22:06.123456+0100"_s);
        if (!kind.isEmpty())
            entry.insert(u"eventType"_s, kind);
        entry.insert(u"subsystem"_s, u"com.example.test"_s);
        entry.insert(u"eventMessage"_s, messagePrefix + u' ' + QString::number(i));
        entries.append(entry);
    }
    return QJsonDocument(entries).toJson(QJsonDocument::Compact);
}

QByteArray entryJson(const QString& timestamp, const QString& kind, const QString& message)
{
    QJsonObject entry;
    entry.insert(u"timestamp"_s, timestamp);
    entry.insert(u"eventType"_s, kind);
    entry.insert(u"eventMessage"_s, message);
    return QJsonDocument(entry).toJson(QJsonDocument::Compact);
}

} // namespace lumora::testing
