/*
 * Describes the whole menu bar as data: menuTable returns a flat list in which each entry names
 * the menu it belongs to, and separators are entries too. The order within the list is thus the
 * order within each menu. Preferences and Quit are inserted after the rest is in place, because
 * their menu depends on the platform.
 */
#include "app/menu_table.h"

using namespace Qt::StringLiterals;

namespace lumora {

namespace {

// macOS shows one global menu bar whose application menu holds Preferences and Quit;
// GNOME and KDE put them under Edit and File.
#if defined(Q_OS_MACOS)
constexpr bool kApplicationMenuHoldsPreferences = true;
#else
constexpr bool kApplicationMenuHoldsPreferences = false;
#endif

// Where the platform has no standard binding the result is Ctrl+Q alone; where its bindings
// already hold Ctrl+Q, nothing is added. Qt maps Qt::CTRL to the Command key on macOS.
QList<QKeySequence> quitKeys()
{
    // Not every desktop defines a standard quit key; a key listed twice would be ambiguous.
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (!keys.contains(QKeySequence(Qt::CTRL | Qt::Key_Q)))
        keys << QKeySequence(Qt::CTRL | Qt::Key_Q);
    return keys;
}

// The platform's own keys keep their place at the front, and the fallback goes last.
QList<QKeySequence> preferencesKeys()
{
    // Only macOS and KDE define a standard preferences key; Ctrl+, is what users expect.
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Preferences);
    if (!keys.contains(QKeySequence(Qt::CTRL | Qt::Key_Comma)))
        keys << QKeySequence(Qt::CTRL | Qt::Key_Comma);
    return keys;
}

// An entry with nothing but its menu set stands for a separator, so it finds its menu through the
// same field as a real item.
MenuItemSpec separator(const QString& menu)
{
    return MenuItemSpec{menu, {}, {}, {}};
}

} // namespace

// The texts must equal the menu names used in menuTable, and ViewController::windowDidAppear looks
// up the View menu by its exact text.
QStringList menuTitles()
{
    return {u"Lumora"_s, u"File"_s, u"Edit"_s, u"View"_s, u"Window"_s, u"Help"_s};
}

// Takes out the mnemonic marks: "Show Sign&posts" becomes "Show Signposts" and "A && B" becomes "A
// & B". A single mark at the very end has nothing to mark and is kept.
QString plainMenuTitle(const QString& title)
{
    QString plain;
    plain.reserve(title.size());
    for (qsizetype i = 0; i < title.size(); ++i) {
        // The character after a mark is appended in the same pass without being examined, which is
        // what turns "&&" into one "&". The bound check keeps at(i) in range.
        if (title.at(i) == u'&' && i + 1 < title.size())
            ++i;
        plain.append(title.at(i));
    }
    return plain;
}

QList<MenuItemSpec> menuTable()
{
    using namespace actions;
    const QString app = u"Lumora"_s;
    const QString file = u"File"_s;
    const QString edit = u"Edit"_s;
    const QString view = u"View"_s;
    const QString window = u"Window"_s;
    const QString help = u"Help"_s;
    const QString prefsMenu = kApplicationMenuHoldsPreferences ? app : edit;
    const QString quitMenu = kApplicationMenuHoldsPreferences ? app : file;
    // With the role set, Qt itself recognises the item as Preferences when it builds the macOS
    // application menu.
    const MenuItemSpec prefs{
        prefsMenu, kApplicationMenuHoldsPreferences ? u"Settings…"_s : u"Pr&eferences…"_s,
        openPrefs, preferencesKeys(),
        false,     QAction::PreferencesRole};
    const MenuItemSpec quit{quitMenu, u"&Quit Lumora"_s, terminate, quitKeys(), false, QAction::QuitRole};

    // ViewController::updateViewMenuStates finds the View items by these titles without their
    // marks, "Get &info messages" as "Get info messages", so a title changed here must be changed
    // there as well. The fifth field is true for items that carry a check mark.
    QList<MenuItemSpec> table{
        {app, u"Enable Chart View"_s, enableGraphView, {}, true},

        {file, u"&New"_s, newDocument, {QKeySequence::New}},
        {file, u"&Open…"_s, openDocument, {}},
        {file, u"Choose Log &Source…"_s, setLogarchiveSource, {QKeySequence::Open}},
        separator(file),
        {file, u"&Close"_s, performClose, {QKeySequence::Close}},
        {file, u"&Save…"_s, saveDocument, {QKeySequence::Save}},
        {file, u"Save &As…"_s, saveDocumentAs, {QKeySequence::SaveAs}},
        separator(file),
        {file, u"Collect Log &Archive…"_s, cmdMakeLog, {}},
        separator(file),
        {file, u"Save Settings as &Defaults"_s, doSaveDefaults, {}},
        {file, u"&Export Lists…"_s, exportPrefs, {}},
        {file, u"&Import Lists…"_s, importPrefs, {}},

        {edit, u"Cu&t"_s, cut, {QKeySequence::Cut}},
        {edit, u"&Copy"_s, copy, {QKeySequence::Copy}},
        {edit, u"&Paste"_s, paste, {QKeySequence::Paste}},
        {edit, u"Select &All"_s, selectAll, {QKeySequence::SelectAll}},
        separator(edit),
        {edit, u"&Find…"_s, showFind, {QKeySequence::Find}},
        {edit, u"Find &Next"_s, findNext, {QKeySequence(Qt::Key_F3)}},
        {edit, u"Find Pre&vious"_s, findPrevious, {QKeySequence(Qt::SHIFT | Qt::Key_F3)}},

        {view, u"&Get Log"_s, getLogButton, {QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::Key_F5)}},
        {view, u"&Follow"_s, setFollow, {}, true},
        {view, u"Convert to CS&V"_s, doConversion, {}},
        separator(view),
        {view, u"&Limit entries shown"_s, setLimit, {}, true},
        {view, u"Show log &entries"_s, setShowLogEntries, {}, true},
        {view, u"Show Sign&posts"_s, setShowSignposts, {}, true},
        {view, u"Show Ac&tivities"_s, setShowActivities, {}, true},
        separator(view),
        {view, u"Get &info messages"_s, setFetchInfo, {}, true},
        {view, u"Get Sig&nposts"_s, setFetchSignposts, {}, true},
        {view, u"Get &Debug"_s, setFetchDebug, {}, true},
        separator(view),
        {view, u"&Bigger"_s, incFontSize, {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)}},
        {view, u"S&maller"_s, decFontSize, {QKeySequence::ZoomOut}},

        {window, u"&Minimize"_s, performMiniaturize, {QKeySequence(Qt::CTRL | Qt::Key_M)}},
        separator(window),
        {window, u"Open &Chart"_s, openGraphView, {}},
        {window, u"Logarchive &Tool"_s, openArchWindow, {}},
        {window, u"Log C&heck"_s, openCheckLog, {}},
        {window, u"Log &Fields"_s, openField, {}},

        {help, u"Lumora &Help"_s, openHelp, {QKeySequence::HelpContents}},
        {help, u"&Support Page"_s, openSupport, {}},
        {help, u"&Updates Page"_s, openUpdates, {}},
        separator(help),
        {help, u"Update not checked"_s, checkForUpdate, {}},
        separator(help),
        {help, u"&About Lumora"_s, orderFrontAboutPanel, {}, false, QAction::AboutRole},
        {help, u"About &Qt"_s, aboutQt, {}, false, QAction::AboutQtRole},
    };
    // Preferences after the chart switch on macOS, after Select All elsewhere; Quit last
    // in its menu either way.
    const auto insertAfterLast = [&table](const QString& menu, const MenuItemSpec& item, bool withSeparator) {
        // Ends up one past the last entry of the menu, even when entries of other menus follow it,
        // or at 0 when the menu has no entry yet.
        qsizetype at = 0;
        for (qsizetype i = 0; i < table.size(); ++i) {
            if (table.at(i).menu == menu)
                at = i + 1;
        }
        // A separator that already ends the menu is used instead of adding a second one. The
        // increment puts the item behind the new separator.
        if (withSeparator && !(at > 0 && table.at(at - 1).isSeparator()))
            table.insert(at++, separator(menu));
        table.insert(at, item);
    };
    // Preferences must go in before Quit: on macOS both land in the application menu, which then
    // reads Enable Chart View, separator, Settings, separator, Quit.
    insertAfterLast(prefs.menu, prefs, true);
    insertAfterLast(quit.menu, quit, true);
    return table;
}

} // namespace lumora
