#include "archive/sorting.h"

#include "platform/text.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace lumora {

namespace {

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

} // namespace

void sortNormalised(QStringList& texts)
{
    // ASCII texts are their own normal form and UTF-16 order is code-point order there;
    // only a list that holds anything else pays for normalising.
    const bool ascii = std::all_of(texts.cbegin(), texts.cend(), [](const QString& t) { return isAscii(t); });
    if (ascii) {
        std::stable_sort(texts.begin(), texts.end(),
                         [](const QString& a, const QString& b) { return QStringView(a).compare(b) < 0; });
        return;
    }
    std::stable_sort(texts.begin(), texts.end(),
                     [](const QString& a, const QString& b) { return platform::compareNfc(a, b) < 0; });
}

} // namespace lumora
