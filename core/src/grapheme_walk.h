#pragma once

#include <QtGlobal>

#include <string_view>

namespace lumora {

// The first characters of a UTF-8 text: how many bytes they take and how many there are.
struct GraphemePrefix {
    std::size_t bytes = 0;
    qsizetype characters = 0;
};

// The first `n` user-perceived characters of `utf8` (all, when it has fewer). Between two
// ASCII characters there is always a boundary (but inside "\r\n"), so only the stretches
// around other characters go to the platform's character rules, each on its own.
GraphemePrefix graphemePrefix(std::string_view utf8, qsizetype n);

// True when every byte of `utf8` is one user-perceived character: ASCII without CR
// ("\r\n" is one character), so counting and cutting can go by bytes.
inline bool eachByteIsACharacter(std::string_view utf8)
{
    unsigned char any = 0;
    bool carriageReturn = false;
    for (const char c : utf8) {
        any |= static_cast<unsigned char>(c);
        carriageReturn |= c == '\r';
    }
    return any < 0x80 && !carriageReturn;
}

// The number of user-perceived characters, walked the same way.
qsizetype graphemeTotal(std::string_view utf8);

} // namespace lumora
