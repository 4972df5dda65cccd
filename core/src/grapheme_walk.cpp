/*
 * Counts and cuts UTF-8 text by user-perceived characters, one stretch at a time. Each stretch
 * grows until certainBoundary() accepts its end, so no character is split between two steps, and
 * graphemeTotal() is the same walk with a limit no text reaches.
 */
#include "grapheme_walk.h"

#include "platform/text.h"

#include <limits>

namespace lumora {

namespace {

bool isAsciiByte(char c)
{
    return static_cast<unsigned char>(c) < 0x80;
}

// A position that is a character boundary whatever surrounds the text there.
bool certainBoundary(std::string_view utf8, std::size_t at)
{
    if (at == 0 || at >= utf8.size())
        return true;
    const char before = utf8[at - 1];
    const char after = utf8[at];
    return isAsciiByte(before) && isAsciiByte(after) && !(before == '\r' && after == '\n');
}

} // namespace

GraphemePrefix graphemePrefix(std::string_view utf8, qsizetype n)
{
    GraphemePrefix prefix;
    std::size_t pos = 0;
    while (pos < utf8.size() && prefix.characters < n) {
        std::size_t next = pos + 1;
        bool ascii = isAsciiByte(utf8[pos]);
        // In "aébc" the first stretch is "aéb": the ASCII neighbours stay with é, and the first
        // certain boundary lies between b and c.
        while (!certainBoundary(utf8, next)) {
            ascii = ascii && isAsciiByte(utf8[next]);
            ++next;
        }
        // A stretch of ASCII between certain boundaries is one character ("\r\n" or one byte).
        if (ascii) {
            ++prefix.characters;
            pos = next;
            continue;
        }
        const std::string_view stretch = utf8.substr(pos, next - pos);
        const qsizetype inStretch = platform::graphemeCount(stretch);
        if (prefix.characters + inStretch <= n) {
            prefix.characters += inStretch;
            pos = next;
            continue;
        }
        // The limit falls inside this stretch: for "aéb" with 2 characters wanted, the cut comes
        // after "aé", 3 bytes past `pos`.
        const qsizetype wanted = n - prefix.characters;
        prefix.bytes = pos + platform::graphemeLeft(stretch, wanted).size();
        prefix.characters = n;
        return prefix;
    }
    prefix.bytes = pos;
    return prefix;
}

qsizetype graphemeTotal(std::string_view utf8)
{
    return graphemePrefix(utf8, std::numeric_limits<qsizetype>::max()).characters;
}

} // namespace lumora
