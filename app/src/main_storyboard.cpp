/*
 * Builds the application's one storyboard on first use: the document window's ViewController is
 * registered here, the other windows by their own register functions.
 */
#include "app/main_storyboard.h"

#include "app/view_controller.h"

#include <archive_window/archive_window.h>
#include <chart_window/chart_window.h>
#include <field_window/field_window.h>
#include <help_window/help_window.h>
#include <logcheck_window/logcheck_window.h>
#include <prefs_window/prefs_window.h>

namespace lumora {

namespace {

Storyboard makeMainStoryboard()
{
    Storyboard storyboard;
    storyboard.registerController<ViewController>(kDocumentWindowController);
    registerHelpWindow(storyboard);
    registerFieldWindow(storyboard);
    registerPrefsWindow(storyboard);
    registerArchiveWindow(storyboard);
    registerLogCheckWindow(storyboard);
    registerChartWindow(storyboard);
    return storyboard;
}

} // namespace

Storyboard& mainStoryboard()
{
    // The function-local static is built once, on the first call, and every caller gets a
    // reference to that same object.
    static Storyboard storyboard = makeMainStoryboard();
    return storyboard;
}

} // namespace lumora
