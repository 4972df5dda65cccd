#pragma once

#include <QList>

namespace lumora::platform::detail {

// The administrators' group of every platform.
bool isAdministratorByGroupId(const QList<qint64>& groupIds);

} // namespace lumora::platform::detail
