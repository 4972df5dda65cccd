#include "app/application_menus.h"

#include "app/window_controller.h"

#include <results_view/results_view.h>

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QTextEdit>

using namespace Qt::StringLiterals;

namespace lumora {

namespace {

ApplicationMenus* theMenus = nullptr;

bool isEditingSelector(const QByteArray& selector)
{
    return selector == "copy" || selector == "cut" || selector == "paste" || selector == "selectAll";
}

bool isReadOnly(const QWidget* widget)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(widget))
        return text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return plain->isReadOnly();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget))
        return spin->isReadOnly();
    return false;
}

// A document of a controller is its parent, as the document owns its window controllers.
QObject* documentOf(const WindowController* controller)
{
    return controller ? controller->parent() : nullptr;
}

QObject* responderAmong(const WindowController* controller, const QByteArray& selector)
{
    if (!controller)
        return nullptr;
    auto* self = const_cast<WindowController*>(controller);
    if (respondsTo(self, selector))
        return self;
    QObject* document = documentOf(controller);
    if (document && respondsTo(document, selector))
        return document;
    return nullptr;
}

} // namespace

QAction* SharedMenu::item(const QString& title) const
{
    for (QAction* action : items_) {
        if (!action->isSeparator() && action->text() == title)
            return action;
    }
    return nullptr;
}

bool respondsTo(const QObject* object, const QByteArray& selector)
{
    if (!object)
        return false;
    const QMetaObject* meta = object->metaObject();
    const int index = meta->indexOfMethod(selector + "()");
    if (index < 0)
        return false;
    const QMetaMethod method = meta->method(index);
    return method.access() == QMetaMethod::Public
           && (method.methodType() == QMetaMethod::Slot || method.methodType() == QMetaMethod::Method);
}

namespace {

// The results view is read-only: it selects and copies, and takes no paste or cut.
bool resultsViewTakes(const QWidget* widget, const QByteArray& selector)
{
    return qobject_cast<const ResultsView*>(widget) && (selector == "copy" || selector == "selectAll");
}

bool performOnResultsView(QObject* responder, const QByteArray& selector)
{
    auto* view = qobject_cast<ResultsView*>(responder);
    if (!view)
        return false;
    if (selector == "copy")
        view->copy();
    else
        view->selectAll();
    return true;
}

} // namespace

QWidget* focusedEditingTarget(const QByteArray& selector)
{
    QWidget* focus = QApplication::focusWidget();
    if (auto* combo = qobject_cast<QComboBox*>(focus); combo && combo->lineEdit())
        focus = combo->lineEdit();
    if (qobject_cast<ResultsView*>(focus))
        return resultsViewTakes(focus, selector) ? focus : nullptr;
    if (!focus || !respondsTo(focus, selector))
        return nullptr;
    if ((selector == "paste" || selector == "cut") && isReadOnly(focus))
        return nullptr;
    return focus;
}

ApplicationMenus::ApplicationMenus(QObject* parent) : QObject(parent)
{
    buildMenus();
    theMenus = this;
}

ApplicationMenus::~ApplicationMenus()
{
    if (theMenus == this)
        theMenus = nullptr;
}

ApplicationMenus* ApplicationMenus::instance()
{
    return theMenus;
}

const SharedMenu* ApplicationMenus::menu(const QString& title) const
{
    for (const SharedMenu& candidate : menus_) {
        if (candidate.title() == title)
            return &candidate;
    }
    return nullptr;
}

QAction* ApplicationMenus::item(const QString& menuTitle, const QString& itemTitle) const
{
    const SharedMenu* found = menu(menuTitle);
    return found ? found->item(itemTitle) : nullptr;
}

QAction* ApplicationMenus::action(const QByteArray& selector) const
{
    for (const SharedMenu& candidate : menus_) {
        for (QAction* each : candidate.items()) {
            if (each->property("selector").toByteArray() == selector)
                return each;
        }
    }
    return nullptr;
}

QAction* ApplicationMenus::addItem(SharedMenu& menu, const QString& title, const QByteArray& selector)
{
    auto* item = new QAction(title, this);
    item->setProperty("selector", selector);
    // One action serves every window, so its keys work in any window of the application,
    // a help window without a menu bar of its own included, as a global menu bar's do.
    item->setShortcutContext(Qt::ApplicationShortcut);
    connect(item, &QAction::triggered, this, [this, selector] { dispatch(selector); });
    menu.append(item);
    return item;
}

void ApplicationMenus::addSeparator(SharedMenu& menu)
{
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    menu.append(separator);
}

void ApplicationMenus::buildMenus()
{
    SharedMenu application(u"Lumora"_s);
    QAction* chart = addItem(application, u"Enable Chart View"_s, "enableGraphView");
    chart->setCheckable(true);
    chart->setChecked(true);
    chart->setMenuRole(QAction::NoRole);
    addSeparator(application);
    QAction* prefs = addItem(application, u"Settings…"_s, "openPrefs");
    prefs->setMenuRole(QAction::PreferencesRole);
    prefs->setShortcut(QKeySequence::Preferences);
    addSeparator(application);
    QAction* quit = addItem(application, u"Quit Lumora"_s, "terminate");
    // Not every desktop defines a standard quit key; a key listed twice would be ambiguous.
    QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (!quitKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Q)))
        quitKeys << QKeySequence(Qt::CTRL | Qt::Key_Q);
    quit->setShortcuts(quitKeys);
    quit->setMenuRole(QAction::QuitRole);

    SharedMenu file(u"File"_s);
    addItem(file, u"New"_s, "newDocument")->setShortcut(QKeySequence::New);
    addItem(file, u"Choose Log Source…"_s, "setLogarchiveSource")->setShortcut(QKeySequence::Open);
    addSeparator(file);
    addItem(file, u"Close"_s, "performClose")->setShortcut(QKeySequence::Close);
    addItem(file, u"Save…"_s, "saveDocument")->setShortcut(QKeySequence::Save);
    addSeparator(file);
    addItem(file, u"Collect Log Archive…"_s, "cmdMakeLog");
    addSeparator(file);
    addItem(file, u"Save Settings as Defaults"_s, "doSaveDefaults");
    addItem(file, u"Export Lists…"_s, "exportPrefs");
    addItem(file, u"Import Lists…"_s, "importPrefs");

    SharedMenu edit(u"Edit"_s);
    addItem(edit, u"Cut"_s, "cut")->setShortcut(QKeySequence::Cut);
    addItem(edit, u"Copy"_s, "copy")->setShortcut(QKeySequence::Copy);
    addItem(edit, u"Paste"_s, "paste")->setShortcut(QKeySequence::Paste);
    addItem(edit, u"Select All"_s, "selectAll")->setShortcut(QKeySequence::SelectAll);

    SharedMenu view(u"View"_s);
    addItem(view, u"Get Log"_s, "getLogButton")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    addItem(view, u"Convert to CSV"_s, "doConversion");
    addSeparator(view);
    const std::pair<QString, QByteArray> displayToggles[] = {{u"Limit entries shown"_s, "setLimit"},
                                                             {u"Show log entries"_s, "setShowLogEntries"},
                                                             {u"Show Signposts"_s, "setShowSignposts"},
                                                             {u"Show Activities"_s, "setShowActivities"}};
    for (const auto& [title, selector] : displayToggles)
        addItem(view, title, selector)->setCheckable(true);
    addSeparator(view);
    addItem(view, u"Get info messages"_s, "setFetchInfo")->setCheckable(true);
    addItem(view, u"Get Signposts"_s, "setFetchSignposts")->setCheckable(true);
    addItem(view, u"Get Debug"_s, "setFetchDebug")->setCheckable(true);
    addSeparator(view);
    QAction* bigger = addItem(view, u"Bigger"_s, "incFontSize");
    bigger->setShortcuts({QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    addItem(view, u"Smaller"_s, "decFontSize")->setShortcut(QKeySequence::ZoomOut);

    SharedMenu window(u"Window"_s);
    addItem(window, u"Minimize"_s, "performMiniaturize")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    addSeparator(window);
    addItem(window, u"Open Chart"_s, "openGraphView");
    addItem(window, u"Logarchive Tool"_s, "openArchWindow");
    addItem(window, u"Log Check"_s, "openCheckLog");
    addItem(window, u"Log Fields"_s, "openField");

    SharedMenu help(u"Help"_s);
    addItem(help, u"Lumora Help"_s, "openHelp")->setShortcut(QKeySequence::HelpContents);
    addItem(help, u"Support Page"_s, "openSupport");
    addItem(help, u"Updates Page"_s, "openUpdates");
    addSeparator(help);
    addItem(help, u"Update not checked"_s, "checkForUpdate")->setEnabled(false);

    menus_ = {application, file, edit, view, window, help};
}

void ApplicationMenus::populate(QMenuBar* bar) const
{
    for (const SharedMenu& shared : menus_) {
        QMenu* menu = bar->addMenu(shared.title());
        menu->addActions(shared.items());
    }
}

void ApplicationMenus::setMainWindowController(WindowController* controller)
{
    mainController_ = controller;
}

QObject* ApplicationMenus::responderFor(const QByteArray& selector) const
{
    if (isEditingSelector(selector)) {
        if (QWidget* target = focusedEditingTarget(selector))
            return target;
    }
    const WindowController* key = WindowController::controllerOf(QApplication::activeWindow());
    if (QObject* responder = responderAmong(key, selector))
        return responder;
    if (QObject* responder = responderAmong(mainController_.data(), selector))
        return responder;
    if (respondsTo(applicationResponder_.data(), selector))
        return applicationResponder_.data();
    return nullptr;
}

bool ApplicationMenus::dispatch(const QByteArray& selector)
{
    QObject* responder = responderFor(selector);
    if (!responder)
        return false;
    if (performOnResultsView(responder, selector))
        return true;
    return QMetaObject::invokeMethod(responder, selector.constData(), Qt::DirectConnection);
}

} // namespace lumora
