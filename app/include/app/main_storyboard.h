#pragma once

#include <window/storyboard.h>

namespace lumora {

// The application's storyboard "Main", with every window library registered
// (app/src/main_storyboard.cpp, one line per window).
Storyboard& mainStoryboard();

} // namespace lumora
