#pragma once

#include <QtGlobal>

#include <functional>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora {

// A menu item's action, named by the method that performs it ("getLogButton"). The
// names are the constants below, so a misspelt action does not compile.
struct MenuAction {
    std::string_view selector;
    friend constexpr bool operator==(MenuAction, MenuAction) = default;
};

// What performs an action now; empty when nobody does.
using ActionHandler = std::function<void()>;

// Anything a menu action can reach (a window controller, a document, the application's
// delegate, a widget of ours): it says whether, and by what, it performs an action.
class ActionResponder {
public:
    virtual ~ActionResponder() = default;
    // The handler of `action` on this object now; empty when it does not perform it (or
    // cannot at the moment, as a read-only field takes no paste).
    [[nodiscard]] virtual ActionHandler handlerFor(MenuAction action) = 0;
};

// A class's actions, each bound to a member function taking no argument, so a renamed or
// removed method breaks the build rather than an item. Kept as a static table per class:
//     static const ActionMap<ViewController> map{{actions::getLogButton, &ViewController::getLogButton}};
//     return map.bind(this, action);
template<class Owner>
class ActionMap {
public:
    using Method = void (Owner::*)();

    ActionMap(std::initializer_list<std::pair<MenuAction, Method>> entries) : entries_(entries) {}

    [[nodiscard]] ActionHandler bind(Owner* owner, MenuAction action) const
    {
        Q_ASSERT(owner);
        for (const auto& [each, method] : entries_) {
            if (each == action)
                return [owner, method = method] { (owner->*method)(); };
        }
        return {};
    }

    [[nodiscard]] bool contains(MenuAction action) const
    {
        for (const auto& entry : entries_) {
            if (entry.first == action)
                return true;
        }
        return false;
    }

private:
    std::vector<std::pair<MenuAction, Method>> entries_;
};

// Every action of the menu bar. A new window's items add their action here, an item in
// the shell's menu table (app/src/menu_table.cpp) and a line in its controller's map.
namespace actions {
// Application menu
inline constexpr MenuAction enableGraphView{"enableGraphView"};
inline constexpr MenuAction openPrefs{"openPrefs"};
inline constexpr MenuAction terminate{"terminate"};
// File
inline constexpr MenuAction newDocument{"newDocument"};
inline constexpr MenuAction openDocument{"openDocument"};
inline constexpr MenuAction setLogarchiveSource{"setLogarchiveSource"};
inline constexpr MenuAction performClose{"performClose"};
inline constexpr MenuAction saveDocument{"saveDocument"};
inline constexpr MenuAction saveDocumentAs{"saveDocumentAs"};
inline constexpr MenuAction cmdMakeLog{"cmdMakeLog"};
inline constexpr MenuAction doSaveDefaults{"doSaveDefaults"};
inline constexpr MenuAction exportPrefs{"exportPrefs"};
inline constexpr MenuAction importPrefs{"importPrefs"};
// Edit (the focused widget first)
inline constexpr MenuAction cut{"cut"};
inline constexpr MenuAction copy{"copy"};
inline constexpr MenuAction paste{"paste"};
inline constexpr MenuAction selectAll{"selectAll"};
inline constexpr MenuAction showFind{"showFind"};
inline constexpr MenuAction findNext{"findNext"};
inline constexpr MenuAction findPrevious{"findPrevious"};
// View
inline constexpr MenuAction getLogButton{"getLogButton"};
inline constexpr MenuAction setFollow{"setFollow"};
inline constexpr MenuAction doConversion{"doConversion"};
inline constexpr MenuAction setLimit{"setLimit"};
inline constexpr MenuAction setShowLogEntries{"setShowLogEntries"};
inline constexpr MenuAction setShowSignposts{"setShowSignposts"};
inline constexpr MenuAction setShowActivities{"setShowActivities"};
inline constexpr MenuAction setFetchInfo{"setFetchInfo"};
inline constexpr MenuAction setFetchSignposts{"setFetchSignposts"};
inline constexpr MenuAction setFetchDebug{"setFetchDebug"};
inline constexpr MenuAction incFontSize{"incFontSize"};
inline constexpr MenuAction decFontSize{"decFontSize"};
// Window
inline constexpr MenuAction performMiniaturize{"performMiniaturize"};
inline constexpr MenuAction openGraphView{"openGraphView"};
inline constexpr MenuAction openArchWindow{"openArchWindow"};
inline constexpr MenuAction openCheckLog{"openCheckLog"};
inline constexpr MenuAction openField{"openField"};
// Help
inline constexpr MenuAction openHelp{"openHelp"};
inline constexpr MenuAction openSupport{"openSupport"};
inline constexpr MenuAction openUpdates{"openUpdates"};
inline constexpr MenuAction checkForUpdate{"checkForUpdate"};
inline constexpr MenuAction orderFrontAboutPanel{"orderFrontAboutPanel"};
inline constexpr MenuAction aboutQt{"aboutQt"};
} // namespace actions

} // namespace lumora
