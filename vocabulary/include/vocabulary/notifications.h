#pragma once

#include <QString>

namespace lumora {

// Posted without sender or payload when the custom lists or the log limit changed: by
// the preferences window's close and reset and by the installation of defaults.
inline const QString kCustomsChanged = QStringLiteral("Customs-Changed");

} // namespace lumora
