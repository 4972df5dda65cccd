/*
 * Lets Qt Test print a PropertyListValue when a comparison fails and carry one in a data table
 * column.
 */
#pragma once

#include "platform/property_list.h"

#include <QTest>

namespace lumora::platform {
// Failure messages show the value as its XML form.
inline char* toString(const PropertyListValue& value)
{
    using namespace Qt::StringLiterals;
    const auto xml = writePropertyListXml(value);
    // Qt Test frees the returned array with delete[], which matches how QTest::toString allocates
    // it.
    return QTest::toString(xml ? QString::fromUtf8(*xml) : u"<unwritable value>"_s);
}
} // namespace lumora::platform

using lumora::platform::PropertyListArray;
using lumora::platform::PropertyListDate;
using lumora::platform::PropertyListDict;
using lumora::platform::PropertyListLimits;
using lumora::platform::PropertyListValue;

Q_DECLARE_METATYPE(PropertyListValue)
