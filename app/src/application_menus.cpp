/*
 * Builds one set of actions from the menu table, shares it among the menu bars it fills and sends
 * each triggered action to an object that can perform it. A trigger goes to dispatch, and resolve
 * then searches a fixed chain: the focused editor, the active window's controller and its
 * document, the main controller and its document, and last the application responder. The first
 * handler found wins, so the target follows the focus at the moment of the trigger.
 * validateEditingItems runs the same search to switch the editing items on or off.
 */
#include "app/application_menus.h"

#include "app/menu_table.h"

#include <results_view/results_view.h>
#include <window/window_controller.h>

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>

using namespace Qt::StringLiterals;

namespace lumora {

namespace {

ApplicationMenus* theMenus = nullptr;

// Only these four may go to a focused widget. textEditingHandler relies on that, as it takes
// whatever is not copy, cut or paste for Select All.
bool isEditingAction(MenuAction action)
{
    return action == actions::copy || action == actions::cut || action == actions::paste
           || action == actions::selectAll;
}

// The four editing actions of a text widget that has copy(), cut(), paste() and selectAll().
template<class Text>
ActionHandler textEditingHandler(Text* text, MenuAction action)
{
    const bool changes = action == actions::paste || action == actions::cut;
    // An empty handler here lets resolve() go on to the window and the document, and if they
    // decline too, the item is switched off.
    if (changes && text->isReadOnly())
        return {};
    if (action == actions::copy)
        return [text] { text->copy(); };
    if (action == actions::cut)
        return [text] { text->cut(); };
    if (action == actions::paste)
        return [text] { text->paste(); };
    return [text] { text->selectAll(); };
}

ActionHandler editingHandlerOf(QWidget* widget, MenuAction action)
{
    // A responder's answer is final even when it is empty. A class that is both a responder and a
    // Qt editor therefore decides on all four actions itself, and the tests below are not reached.
    if (auto* responder = dynamic_cast<ActionResponder*>(widget))
        return responder->handlerFor(action);
    if (auto* view = qobject_cast<ResultsView*>(widget)) {
        // The results view is read-only: it selects and copies, and takes no paste or cut.
        if (action == actions::copy)
            return [view] { view->copy(); };
        if (action == actions::selectAll)
            return [view] { view->selectAll(); };
        return {};
    }
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        return textEditingHandler(line, action);
    if (auto* text = qobject_cast<QTextEdit*>(widget))
        return textEditingHandler(text, action);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        return textEditingHandler(plain, action);
    // Of the four actions, QAbstractSpinBox offers only selectAll() as a public call, so the
    // others end in the empty handler.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget); spin && action == actions::selectAll)
        return [spin] { spin->selectAll(); };
    return {};
}

// A controller's document is its parent, as the document owns its window controllers.
ActionHandler handlerAmong(WindowController* controller, MenuAction action, QObject** performer)
{
    if (!controller)
        return {};
    // The controller is asked before its document, so a window's own version of an action wins.
    // performer is written only together with a handler and means nothing after an empty return.
    if (ActionHandler handler = controller->handlerFor(action)) {
        *performer = controller;
        return handler;
    }
    QObject* document = controller->parent();
    if (auto* responder = dynamic_cast<ActionResponder*>(document)) {
        if (ActionHandler handler = responder->handlerFor(action)) {
            *performer = document;
            return handler;
        }
    }
    return {};
}

} // namespace

QAction* SharedMenu::item(const QString& title) const
{
    // Titles are compared as they read now, so an item whose text was changed is found only under
    // the new one. If two items match, the first wins.
    for (QAction* action : items_) {
        if (!action->isSeparator() && plainMenuTitle(action->text()) == title)
            return action;
    }
    return nullptr;
}

ActionHandler focusedEditingHandler(MenuAction action, QWidget** target)
{
    QWidget* focus = QApplication::focusWidget();
    // An editable combo box can hold the focus while its text lives in an inner line edit, which
    // is what has to be cut or copied. A box that is not editable has no line edit and is used as
    // it is.
    if (auto* combo = qobject_cast<QComboBox*>(focus); combo && combo->lineEdit())
        focus = combo->lineEdit();
    if (!focus || !isEditingAction(action))
        return {};
    ActionHandler handler = editingHandlerOf(focus, action);
    // target may be null, and it is left alone when no handler is found.
    if (handler && target)
        *target = focus;
    return handler;
}

ApplicationMenus::ApplicationMenus(QObject* parent) : QObject(parent)
{
    buildMenus();
    theMenus = this;
    // focusChanged belongs to QApplication. Under a plain QCoreApplication the cast gives null and
    // focus changes are not followed.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        connect(application, &QApplication::focusChanged, this, &ApplicationMenus::validateEditingItems);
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

QAction* ApplicationMenus::action(MenuAction action) const
{
    for (const auto& [item, sent] : actions_) {
        if (sent == action)
            return item;
    }
    return nullptr;
}

// Separators are not entered in actions_, so they give a default MenuAction, just as an unknown or
// null item does.
MenuAction ApplicationMenus::actionOf(const QAction* item) const
{
    for (const auto& [each, sent] : actions_) {
        if (each == item)
            return sent;
    }
    return {};
}

void ApplicationMenus::buildMenus()
{
    // The menus are made first because the rows below look for them by title. The order of
    // menuTitles() is also their order in the bar.
    for (const QString& title : menuTitles())
        menus_.append(SharedMenu(title));
    for (const MenuItemSpec& spec : menuTable()) {
        auto found = std::find_if(menus_.begin(), menus_.end(),
                                  [&spec](const SharedMenu& menu) { return menu.title() == spec.menu; });
        // With asserts on, an unknown menu name stops the program here; with asserts off, the row
        // is skipped.
        Q_ASSERT_X(found != menus_.end(), "buildMenus", "a menu table row names a menu of menuTitles()");
        if (found == menus_.end())
            continue;
        auto* item = new QAction(this);
        if (spec.isSeparator()) {
            item->setSeparator(true);
        } else {
            item->setText(spec.title);
            // The bytes are copied by length, so the selector need not end in a null character.
            item->setProperty("selector", QByteArray(spec.action.selector.data(),
                                                     static_cast<qsizetype>(spec.action.selector.size())));
            item->setShortcuts(spec.shortcuts);
            item->setCheckable(spec.checkable);
            item->setMenuRole(spec.role);
            // One action serves every window, so its keys work in any window of the
            // application, a help window without a menu bar of its own included, as a
            // global menu bar's do.
            item->setShortcutContext(Qt::ApplicationShortcut);
            const MenuAction sent = spec.action;
            // The lambda holds its own copy of the action, so a click does not depend on the table
            // row still existing.
            connect(item, &QAction::triggered, this, [this, sent] { dispatch(sent); });
            actions_.append({item, sent});
        }
        found->append(item);
    }
    // Ticked only until AppDelegate::syncChartItem sets it from the stored preference.
    if (QAction* chart = item(u"Lumora"_s, u"Enable Chart View"_s))
        chart->setChecked(true);
    if (QAction* update = action(actions::checkForUpdate))
        update->setEnabled(false);
}

void ApplicationMenus::populate(QMenuBar* bar) const
{
    for (const SharedMenu& shared : menus_) {
        QMenu* menu = bar->addMenu(u"&"_s + shared.title());
        // Every bar gets the same QAction objects, so a changed text, tick or state shows in each
        // window at once. Their parent is ApplicationMenus, not the menu, so they outlive a window
        // that closes.
        menu->addActions(shared.items());
        // What an editor allows can change without a change of focus, for instance when it becomes
        // read-only, so the items are checked again as a menu opens.
        connect(menu, &QMenu::aboutToShow, this, &ApplicationMenus::validateEditingItems);
    }
}

void ApplicationMenus::validateEditingItems()
{
    for (const MenuAction editing : {actions::cut, actions::copy, actions::paste, actions::selectAll}) {
        // Disabling an item also turns off its shortcut, which leaves the key press to the focused
        // widget.
        if (QAction* item = action(editing))
            item->setEnabled(static_cast<bool>(resolve(editing).handler));
    }
}

void ApplicationMenus::setMainWindowController(WindowController* controller)
{
    mainController_ = controller;
}

ApplicationMenus::Responder ApplicationMenus::resolve(MenuAction action) const
{
    Responder found;
    QWidget* editor = nullptr;
    if (ActionHandler handler = focusedEditingHandler(action, &editor))
        return {editor, std::move(handler)};
    WindowController* key = WindowController::controllerOf(QApplication::activeWindow());
    if (ActionHandler handler = handlerAmong(key, action, &found.object))
        return {found.object, std::move(handler)};
    // Serves the case of a tool window in front: if that window does not handle Save, the main
    // controller's document still can. When the main window is itself active, this asks the same
    // pair again and changes nothing.
    if (ActionHandler handler = handlerAmong(mainController_.data(), action, &found.object))
        return {found.object, std::move(handler)};
    if (auto* last = dynamic_cast<ActionResponder*>(applicationResponder_.data())) {
        if (ActionHandler handler = last->handlerFor(action))
            return {applicationResponder_.data(), std::move(handler)};
    }
    return {};
}

QObject* ApplicationMenus::responderFor(MenuAction action) const
{
    return resolve(action).object;
}

bool ApplicationMenus::dispatch(MenuAction action)
{
    // The search is made anew for each trigger. The editing handlers hold plain widget pointers,
    // so a handler has to be called at once and not stored.
    const Responder responder = resolve(action);
    if (!responder.handler)
        return false;
    responder.handler();
    return true;
}

} // namespace lumora
