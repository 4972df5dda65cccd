#pragma once

#include <QString>

namespace lumora::platform::detail {

// The system's program that asks for administrator rights.
QString systemAdministratorLauncherPath();

} // namespace lumora::platform::detail
