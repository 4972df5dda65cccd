#pragma once

#include "platform/property_list.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace lumora::platform::detail {

// The readers and writers behind the public entry points; `error` is never null here.
std::optional<PropertyListValue> readXmlPropertyList(const QByteArray& bytes, QString& error,
                                                     const PropertyListLimits& limits);
std::optional<PropertyListValue> readBinaryPropertyList(const QByteArray& bytes, QString& error,
                                                        const PropertyListLimits& limits);

inline void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace lumora::platform::detail
