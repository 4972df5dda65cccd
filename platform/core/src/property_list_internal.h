#pragma once

#include "platform/property_list.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace lumora::platform::detail {

// The readers behind the public entry points; `error` receives the reason of a refusal.
std::optional<PropertyListValue> readXmlPropertyList(const QByteArray& bytes, QString& error,
                                                     const PropertyListLimits& limits);
std::optional<PropertyListValue> readBinaryPropertyList(const QByteArray& bytes, QString& error,
                                                        const PropertyListLimits& limits);

// At most `length` characters of text from the document, for an error message.
inline QString excerpt(QStringView text, qsizetype length = 40)
{
    if (text.size() <= length)
        return text.toString();
    return text.left(length).toString() + QChar(0x2026);
}

inline void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace lumora::platform::detail
