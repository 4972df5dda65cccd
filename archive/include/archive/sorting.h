#pragma once

#include <QStringList>

namespace lumora {

// Sorts ascending by code point after canonical normalisation (byte order for ASCII);
// texts that compare equal keep their order.
void sortNormalised(QStringList& texts);

} // namespace lumora
