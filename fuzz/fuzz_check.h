#pragma once

#include <cstdio>
#include <cstdlib>

namespace lumora::fuzz {

// A property every input must keep; a broken one aborts, naming its line, so that
// libFuzzer keeps the input and the replay test fails. (The builtins rather than
// std::source_location, which clang 14 cannot build with this libstdc++.)
inline void require(bool condition, const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
    if (condition)
        return;
    std::fprintf(stderr, "%s:%d: requirement failed\n", file, line);
    std::abort();
}

} // namespace lumora::fuzz
