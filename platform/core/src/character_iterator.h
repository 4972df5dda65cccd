#pragma once

#include <unicode/brkiter.h>

#include <memory>

namespace lumora::platform::detail {

// A root-locale character break iterator, or null when ICU cannot make one.
inline std::unique_ptr<icu::BreakIterator> makeCharacterIterator()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> created(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        created.reset();
    return created;
}

} // namespace lumora::platform::detail
