#pragma once

#include <QList>
#include <QString>

namespace lumora {

// One entry of a custom list: element 0 its name, element 1 its value.
struct NamedSpec {
    QString name;
    QString value;
    friend bool operator==(const NamedSpec&, const NamedSpec&) = default;
};
using NamedSpecList = QList<NamedSpec>;

} // namespace lumora
