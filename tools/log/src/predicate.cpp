/*
 * Turns the text of a filter expression into a tree and tests log entries against it.
 * Predicate::parse() runs a Parser, which cuts the text into tokens, builds Node objects by
 * recursive descent and settles each comparison: named values become numbers, dates become
 * microseconds, regular expressions are compiled. Afterwards matches() walks the tree for one
 * entry; a comparison resolves its sides to a number, a text or both, then compares them. Errors
 * inside the parser travel as ParseFailure and leave parse() as a PredicateError with a byte
 * offset. Evaluation reuses buffers and a regex matcher kept in the nodes, so one Predicate must
 * not be evaluated by two threads at once.
 */
#include "logstore/predicate.h"

#include "logstore/time_text.h"

#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <vector>

namespace lumora::logstore {

namespace {

using Wide = __int128;

// Several keys may share one value, as machTimestamp and machContinuousTimestamp do. A new value
// needs a key in kFieldNames and a case in resolve(). It also needs a case in natureOf() unless it
// compares as text, because that switch sends whatever it does not list to Nature::Text without a
// warning.
enum class Field : std::uint8_t {
    Timestamp,
    MachTimestamp,
    MessageType,
    Category,
    Subsystem,
    ProcessUniqueID,
    ThreadID,
    TraceID,
    SenderProgramCounter,
    ProcessID,
    EventMessage,
    ProcessImagePath,
    ProcessImageUUID,
    SenderImagePath,
    SenderImageUUID,
    TimezoneName,
    EventType,
    ActivityIdentifier,
    ParentActivityIdentifier,
    CreatorActivityID,
    SignpostID,
    SignpostName,
    SignpostType,
    SignpostScope,
    FormatString,
    Source,
    Process,
    Sender,
    Date,
    BootUUID,
    TimeToLive,
    TransitionActivity,
};

// How a key compares: as text, as a number, as a date, or by its named values.
enum class Nature { Text, Number, MessageType, EventType, SignpostType, SignpostScope, Date };

// A key of the language and the field it reads.
struct FieldName {
    std::string_view name;
    Field field;
};

// The JSON keys, and the keys of the real command's predicate key list.
constexpr std::array<FieldName, 44> kFieldNames{{
    {"timestamp", Field::Timestamp},
    {"date", Field::Date},
    {"machTimestamp", Field::MachTimestamp},
    {"machContinuousTimestamp", Field::MachTimestamp},
    {"continuousNanosecondsSinceBoot", Field::MachTimestamp},
    {"messageType", Field::MessageType},
    {"logType", Field::MessageType},
    {"category", Field::Category},
    {"subsystem", Field::Subsystem},
    {"processUniqueID", Field::ProcessUniqueID},
    {"creatorProcessUniqueIdentifier", Field::ProcessUniqueID},
    {"threadID", Field::ThreadID},
    {"threadIdentifier", Field::ThreadID},
    {"traceID", Field::TraceID},
    {"traceIdentifier", Field::TraceID},
    {"senderProgramCounter", Field::SenderProgramCounter},
    {"senderImageOffset", Field::SenderProgramCounter},
    {"processID", Field::ProcessID},
    {"processIdentifier", Field::ProcessID},
    {"eventMessage", Field::EventMessage},
    {"composedMessage", Field::EventMessage},
    {"processImagePath", Field::ProcessImagePath},
    {"processImageUUID", Field::ProcessImageUUID},
    {"senderImagePath", Field::SenderImagePath},
    {"senderImageUUID", Field::SenderImageUUID},
    {"timezoneName", Field::TimezoneName},
    {"eventType", Field::EventType},
    {"type", Field::EventType},
    {"activityIdentifier", Field::ActivityIdentifier},
    {"parentActivityIdentifier", Field::ParentActivityIdentifier},
    {"creatorActivityID", Field::CreatorActivityID},
    {"creatorActivityIdentifier", Field::CreatorActivityID},
    {"transitionActivityIdentifier", Field::TransitionActivity},
    {"signpostID", Field::SignpostID},
    {"signpostIdentifier", Field::SignpostID},
    {"signpostName", Field::SignpostName},
    {"signpostType", Field::SignpostType},
    {"signpostScope", Field::SignpostScope},
    {"formatString", Field::FormatString},
    {"source", Field::Source},
    {"process", Field::Process},
    {"sender", Field::Sender},
    {"bootUUID", Field::BootUUID},
    {"timeToLive", Field::TimeToLive},
}};

// Exact and case-sensitive, unlike the keywords, which keywordIs() compares without case. The
// linear search costs nothing per entry, since names are looked up while parsing and the nodes
// keep the Field.
std::optional<Field> fieldNamed(std::string_view name)
{
    for (const FieldName& f : kFieldNames)
        if (f.name == name)
            return f.field;
    return std::nullopt;
}

// The nature steers both phases. While parsing it decides which bare words and dates a literal on
// the other side may be; in resolve() the Number nature adds a decimal text beside the number.
// Timestamp falls to Text here, so it compares as a written time, while Date compares as
// microseconds.
Nature natureOf(Field field)
{
    switch (field) {
    case Field::MachTimestamp:
    case Field::ProcessUniqueID:
    case Field::ThreadID:
    case Field::TraceID:
    case Field::SenderProgramCounter:
    case Field::ProcessID:
    case Field::ActivityIdentifier:
    case Field::ParentActivityIdentifier:
    case Field::CreatorActivityID:
    case Field::SignpostID:
    case Field::TimeToLive:
    case Field::TransitionActivity:
        return Nature::Number;
    case Field::MessageType:
        return Nature::MessageType;
    case Field::EventType:
        return Nature::EventType;
    case Field::SignpostType:
        return Nature::SignpostType;
    case Field::SignpostScope:
        return Nature::SignpostScope;
    case Field::Date:
        return Nature::Date;
    default:
        return Nature::Text;
    }
}

// The numbers give message types their order in <, > and BETWEEN. For example `messageType >=
// error` asks for at least 16 and so accepts error (16) and fault (17) but not debug (2).
// "default" and "release" both give 0 and cannot be told apart once settled.
std::optional<Wide> messageTypeNumber(std::string_view name)
{
    static constexpr std::pair<std::string_view, int> kNames[] = {
        {"default", 0}, {"release", 0}, {"info", 1}, {"debug", 2}, {"error", 16}, {"fault", 17}};
    for (const auto& [n, v] : kNames)
        if (n == name)
            return v;
    return std::nullopt;
}

// Finds the name by asking eventTypeName() for the values 0 up to kEventTypeCount - 1, so it
// relies on the enumerators being contiguous from zero. The number returned comes from
// eventTypeNumber(), the same function resolve() uses for the entry, which keeps both sides of a
// comparison on one scale.
std::optional<Wide> eventTypeNumberNamed(std::string_view name)
{
    for (int i = 0; i < kEventTypeCount; ++i)
        if (eventTypeName(static_cast<EventType>(i)) == name)
            return eventTypeNumber(static_cast<EventType>(i));
    return std::nullopt;
}

// Signpost types have no number here: the word stays a text and is compared with what
// signpostTypeName() gives in resolve(). A spelling added or changed in one place must follow in
// the other, or the word is accepted and never equals an entry's value. The scopes below work the
// same way with signpostScopeName().
bool isSignpostTypeName(std::string_view name)
{
    return name == "begin" || name == "end" || name == "event";
}

bool isSignpostScopeName(std::string_view name)
{
    return name == "thread" || name == "process" || name == "system";
}

// Whether a bare word names a value of a key with named values (`signpostScope ==
// process` is the scope, not the key "process").
bool namesValueOf(Nature nature, std::string_view word)
{
    switch (nature) {
    case Nature::MessageType:
        return messageTypeNumber(word).has_value();
    case Nature::EventType:
        return eventTypeNumberNamed(word).has_value();
    case Nature::SignpostType:
        return isSignpostTypeName(word);
    case Nature::SignpostScope:
        return isSignpostScopeName(word);
    default:
        return false;
    }
}

// ---- text helpers

bool isAscii(std::string_view s)
{
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Changes A to Z alone and leaves other bytes as they are, so it does not depend on the locale and
// cannot damage a UTF-8 sequence, whose bytes beyond ASCII are 0x80 or higher.
char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// The text compared under [c] and [d]: case folded, and stripped of diacritics.
std::string foldText(std::string_view s, bool caseless, bool diacriticless)
{
    // Without a modifier the text is compared byte for byte, so a composed and a decomposed accent
    // count as different.
    if (!caseless && !diacriticless)
        return std::string(s);
    // ASCII text holds no diacritics and folds one byte at a time, so the conversion to UTF-16 and
    // back can be skipped. With only [d] the text comes back unchanged.
    if (isAscii(s)) {
        std::string out(s);
        if (caseless)
            std::transform(out.begin(), out.end(), out.begin(), asciiLower);
        return out;
    }
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
    UErrorCode status = U_ZERO_ERROR;
    // Decomposition splits an accented letter into its base letter and combining marks, and the
    // marks are then dropped. With both flags "Café" becomes "Cafe" and then "cafe". Should the
    // normalizer fail, the text keeps its marks and goes on to case folding.
    if (diacriticless) {
        const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
        if (U_SUCCESS(status)) {
            icu::UnicodeString decomposed = nfd->normalize(text, status);
            if (U_SUCCESS(status)) {
                icu::UnicodeString stripped;
                for (std::int32_t i = 0; i < decomposed.length();) {
                    const UChar32 c = decomposed.char32At(i);
                    if (u_charType(c) != U_NON_SPACING_MARK)
                        stripped.append(c);
                    // A code point outside the basic plane takes two UTF-16 units, so the index
                    // moves by one or two; stepping by one would land in the middle of a surrogate
                    // pair.
                    i += U16_LENGTH(c);
                }
                text = stripped;
            }
        }
    }
    if (caseless)
        text.foldCase();
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Searches without building a folded copy of the haystack. The needle must already be lower case
// ASCII, as foldText() leaves it, because the haystack's bytes alone are lowered here. An empty
// needle is found in any text.
bool containsAsciiCaseless(std::string_view haystack, std::string_view needle)
{
    if (needle.empty())
        return true;
    if (needle.size() > haystack.size())
        return false;
    // The first character is tested in both cases before the inner loop starts, so most positions
    // are dismissed with at most two byte comparisons.
    const char first = needle[0];
    const char firstUpper = first >= 'a' && first <= 'z' ? static_cast<char>(first - 32) : first;
    // The last position where the needle still fits. The size check above must come first: with a
    // longer needle this unsigned subtraction would wrap to a huge number and the loop would read
    // past the end.
    const std::size_t last = haystack.size() - needle.size();
    for (std::size_t i = 0; i <= last; ++i) {
        if (haystack[i] != first && haystack[i] != firstUpper)
            continue;
        std::size_t j = 1;
        while (j < needle.size() && asciiLower(haystack[i + j]) == needle[j])
            ++j;
        if (j == needle.size())
            return true;
    }
    return false;
}

// Decodes one UTF-8 code point; malformed bytes count as one each.
std::size_t codePointLength(std::string_view s, std::size_t at)
{
    const auto c = static_cast<unsigned char>(s[at]);
    const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // The clamp keeps a sequence cut off at the end of the text from reaching past it. Callers
    // must pass `at` below s.size(); the result is then at least 1, so a loop that adds it moves
    // forward.
    return std::min(n, s.size() - at);
}

// `*` any run, `?` one character, `\` takes the next character literally.
bool likeMatch(std::string_view text, std::string_view pattern)
{
    // Matches the whole text without recursion by remembering the latest `*` alone. Take text
    // "abcbd" and pattern "a*bd": after 'a', the star is stored with starT = 1; 'b' fits but 'd'
    // fails against 'c', so the star swallows one character, then another, until at starT = 3 "bd"
    // fits to the end.
    std::size_t t = 0, p = 0;
    std::size_t starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starT = t;
            continue;
        }
        if (p < pattern.size() && pattern[p] == '?') {
            t += codePointLength(text, t);
            ++p;
            continue;
        }
        if (p < pattern.size()) {
            std::size_t q = p;
            // A backslash at the very end of the pattern has nothing to escape and is matched as
            // an ordinary character.
            if (pattern[q] == '\\' && q + 1 < pattern.size())
                ++q;
            const std::size_t n = codePointLength(pattern, q);
            if (text.compare(t, n, pattern.substr(q, n)) == 0) {
                t += n;
                p = q + n;
                continue;
            }
        }
        // Reached when the pattern and the text disagree here, or the pattern has run out while
        // text remains. Without an earlier star nothing can be shifted; with one, the star takes
        // one more character and the rest of the pattern is tried again from there.
        if (starP == std::string_view::npos)
            return false;
        starT += codePointLength(text, starT);
        t = starT;
        p = starP;
    }
    // The text is used up, and what remains of the pattern may only be stars, which can match an
    // empty run: "ab" fits "ab**" but not "ab*c".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Reads a field's text as a number when threeWay() has to compare it with one. The whole text must
// be the integer, so "42" and "0x2A" both give 42, while "42 ms", "4.2" and a lone "-" give
// nothing. Magnitudes beyond 64 bits give nothing either; the 128-bit result leaves room for the
// sign.
std::optional<Wide> wholeInteger(std::string_view s)
{
    if (s.empty())
        return std::nullopt;
    bool negative = false;
    std::string_view digits = s;
    if (digits.front() == '-' || digits.front() == '+') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return negative ? -static_cast<Wide>(value) : static_cast<Wide>(value);
}

// A number as the predicate syntax writes it: decimal, 0x hexadecimal, 0o octal, 0b
// binary (each optionally negative), or a decimal with a fraction or an exponent.
struct Number {
    // `integer` holds the value while isReal is false and `real` holds it when it is true. The
    // unused one stays 0, so readers must look at isReal first.
    Wide integer = 0;
    long double real = 0;
    bool isReal = false; // not a whole number within 64 bits
};

// Tries a 64-bit integer first and falls back to a real for decimal text alone. So "0x10" gives
// 16, "0b101" gives 5 and "1.5" gives a real. tokenize() calls this to check a number's text and
// parseLiteral() calls it again for the value, relying on that check.
std::optional<Number> readNumber(std::string_view s)
{
    std::string_view digits = s;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (negative)
        digits.remove_prefix(1);
    if (digits.empty())
        return std::nullopt;
    // A leading zero without a letter does not switch the base: "012" is decimal 12. The prefix
    // needs at least one character after it, so a bare "0x" stays decimal and is refused as not
    // being a number.
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0') {
        const char prefix = asciiLower(digits[1]);
        base = prefix == 'x' ? 16 : prefix == 'o' ? 8 : prefix == 'b' ? 2 : 10;
        if (base != 10)
            digits.remove_prefix(2);
    }
    Number n;
    std::uint64_t whole = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), whole, base);
    if (ec == std::errc() && end == digits.data() + digits.size()) {
        n.integer = negative ? -static_cast<Wide>(whole) : static_cast<Wide>(whole);
        return n;
    }
    // The integer read fails on overflow as well as on stray characters. A decimal that is too
    // long for 64 bits may therefore go on as a real, whereas hexadecimal, octal and binary text
    // that is too long or malformed is refused.
    if (base != 10)
        return std::nullopt;
    long double real = 0;
    const auto [realEnd, realError] =
        std::from_chars(digits.data(), digits.data() + digits.size(), real, std::chars_format::general);
    if (realError != std::errc() || realEnd != digits.data() + digits.size())
        return std::nullopt;
    real = negative ? -real : real;
    // 1e2 is the whole number 100.
    constexpr long double kLimit = 18446744073709551616.0L; // 2^64
    // The range first: converting a real beyond it to an integer is undefined.
    if (real > -kLimit && real < kLimit && real == static_cast<long double>(static_cast<Wide>(real))) {
        n.integer = static_cast<Wide>(real);
        return n;
    }
    // What arrives here has a fraction or lies outside the 64-bit range. For example
    // 18446744073709551616 equals kLimit, fails the strict comparison above and is kept as a real.
    n.real = real;
    n.isReal = true;
    return n;
}

// Spells a 128-bit number in decimal, for which the standard library has no std::to_string
// overload. Digits come out lowest first, the sign is added last, and the reversal puts both in
// order: -120 is collected as "021-". Zero needs its own return because the loop would produce no
// digit.
std::string wideText(Wide v)
{
    if (v == 0)
        return "0";
    const bool negative = v < 0;
    unsigned __int128 m = negative ? static_cast<unsigned __int128>(-v) : static_cast<unsigned __int128>(v);
    std::string out;
    while (m > 0) {
        out.push_back(static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    }
    if (negative)
        out.push_back('-');
    std::reverse(out.begin(), out.end());
    return out;
}

// ---- tokens

enum class Tok { End, Ident, String, Number, Symbol, LParen, RParen, LBrace, RBrace, Comma, Modifier };

// One token and where it starts in the text.
struct Token {
    // A default token is the End token, which is what tokenize() appends after the last real one.
    Tok kind = Tok::End;
    std::size_t offset = 0;
    std::string text;     // identifier, decoded string, number digits, symbol, modifier letters
    bool escaped = false; // an identifier written #name: always a key
};

// Thrown inside the parser only; parse() turns it into a PredicateError.
struct ParseFailure {
    PredicateError error;
};

bool isIdentStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

// The dot belongs to a word, so com.example is read as one identifier. The number scanner uses the
// same test, and therefore takes in "1.5" and "0xFF" whole, and also "12ab", which readNumber()
// then refuses as one piece.
bool isIdentChar(char c)
{
    return isIdentStart(c) || (c >= '0' && c <= '9') || c == '.';
}

void appendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Cuts the text into tokens in one pass and ends the list with an End token placed at the text's
// length. The parser depends on that token: peek() can be called at any point, and errors about
// missing text point just behind the last character. Offsets count bytes;
// PredicateError::describe() turns them into characters.
std::vector<Token> tokenize(std::string_view s)
{
    std::vector<Token> tokens;
    std::size_t i = 0;
    const auto fail = [](std::size_t at, std::string message) {
        throw ParseFailure{PredicateError{at, std::move(message)}};
    };
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
            continue;
        }
        Token t;
        t.offset = i;
        if (c == '"' || c == '\'') {
            const char quote = c;
            ++i;
            bool closed = false;
            while (i < s.size()) {
                const char d = s[i];
                if (d == quote) {
                    closed = true;
                    ++i;
                    break;
                }
                if (d != '\\') {
                    t.text.push_back(d);
                    ++i;
                    continue;
                }
                // A backslash as the final character leaves `closed` false, so it is reported as
                // an unterminated string at the opening quote.
                if (i + 1 >= s.size())
                    break;
                const char e = s[i + 1];
                i += 2;
                switch (e) {
                case 'n':
                    t.text.push_back('\n');
                    break;
                case 't':
                    t.text.push_back('\t');
                    break;
                case 'r':
                    t.text.push_back('\r');
                    break;
                case '0':
                    t.text.push_back('\0');
                    break;
                case '\\':
                case '"':
                case '\'':
                    t.text.push_back(e);
                    break;
                case 'u': {
                    std::uint32_t cp = 0;
                    if (i + 4 > s.size()
                        || std::from_chars(s.data() + i, s.data() + i + 4, cp, 16).ptr != s.data() + i + 4)
                        fail(i - 2, "\\u needs four hexadecimal digits");
                    appendUtf8(t.text, cp);
                    i += 4;
                    break;
                }
                default:
                    fail(i - 2, std::string("unknown escape \\") + e + " in a string");
                }
            }
            if (!closed)
                fail(t.offset, "unterminated string");
            t.kind = Tok::String;
        } else if ((c >= '0' && c <= '9')
                   || (c == '-' && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9')) {
            // A minus begins a number only when a digit follows it directly, as the language has
            // no subtraction. The test on the second character keeps hexadecimal apart from
            // exponents: in 0x1e-5 the 'e' is a digit, so the number ends before the minus.
            std::size_t j = i + 1;
            // An exponent's sign belongs to the number: 9.2e-5.
            while (j < s.size()
                   && (isIdentChar(s[j])
                       || ((s[j] == '-' || s[j] == '+') && (s[j - 1] == 'e' || s[j - 1] == 'E')
                           && asciiLower(s[i + (c == '-' ? 2 : 1)]) != 'x')))
                ++j;
            t.text = std::string(s.substr(i, j - i));
            if (!readNumber(t.text))
                fail(i, "not a number: " + t.text);
            t.kind = Tok::Number;
            i = j;
        } else if (c == '#' && i + 1 < s.size() && isIdentStart(s[i + 1])) {
            // #key: a key even where the word is reserved (#IN, #type).
            std::size_t j = i + 2;
            while (j < s.size() && isIdentChar(s[j]))
                ++j;
            t.text = std::string(s.substr(i + 1, j - i - 1));
            t.kind = Tok::Ident;
            t.escaped = true;
            i = j;
        } else if (isIdentStart(c)) {
            std::size_t j = i + 1;
            while (j < s.size() && isIdentChar(s[j]))
                ++j;
            t.text = std::string(s.substr(i, j - i));
            t.kind = Tok::Ident;
            i = j;
        } else if (c == '[') {
            // The letters between the brackets are taken as they are, blanks included.
            // parseComparison() checks them, because what counts as a modifier depends on the
            // place and not on the spelling.
            const auto close = s.find(']', i);
            if (close == std::string_view::npos)
                fail(i, "unterminated modifier (missing ])");
            t.text = std::string(s.substr(i + 1, close - i - 1));
            t.kind = Tok::Modifier;
            i = close + 1;
        } else {
            static constexpr std::string_view kSymbols[] = {"==", "!=", "<>", "<=", ">=", "=<", "=>",
                                                            "&&", "||", "=",  "<",  ">",  "!"};
            bool found = false;
            // The first match wins, so the two-character symbols must stand before the
            // one-character ones. With "<" ahead of "<=", the text "<=" would split into "<" and
            // "=".
            for (const std::string_view sym : kSymbols) {
                if (s.substr(i, sym.size()) == sym) {
                    t.kind = Tok::Symbol;
                    t.text = std::string(sym);
                    i += sym.size();
                    found = true;
                    break;
                }
            }
            if (!found) {
                switch (c) {
                case '(':
                    t.kind = Tok::LParen;
                    break;
                case ')':
                    t.kind = Tok::RParen;
                    break;
                case '{':
                    t.kind = Tok::LBrace;
                    break;
                case '}':
                    t.kind = Tok::RBrace;
                    break;
                case ',':
                    t.kind = Tok::Comma;
                    break;
                default:
                    fail(i, std::string("unexpected character '") + c + "'");
                }
                t.text = std::string(1, c);
                ++i;
            }
        }
        tokens.push_back(std::move(t));
    }
    Token end;
    end.offset = s.size();
    tokens.push_back(end);
    return tokens;
}

// Keywords ignore case, so `and`, `And` and `AND` are the same. An identifier written with # is
// refused here, which is how #IN can be a key although IN is an operator. Quoted text has another
// kind and is never a keyword.
bool keywordIs(const Token& t, std::string_view word)
{
    if (t.kind != Tok::Ident || t.escaped || t.text.size() != word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (asciiLower(t.text[i]) != asciiLower(word[i]))
            return false;
    return true;
}

enum class Op { Eq, Ne, Lt, Le, Gt, Ge, Contains, BeginsWith, EndsWith, Like, Matches, In, Between };

bool isStringOp(Op op)
{
    return op == Op::Contains || op == Op::BeginsWith || op == Op::EndsWith || op == Op::Like
           || op == Op::Matches;
}

// A value written in the predicate, with its form for [c] and [d] worked out once.
struct Literal {
    // `text` keeps the value as written and `folded` is its form under the comparison's modifiers,
    // so the pattern of a string operator need not be folded for every entry.
    std::string text;
    std::string folded;
    bool isNumber = false;
    bool isReal = false; // a number with a fraction: `real` holds it
    bool bare = false;   // an unquoted word
    // After settling this may be something other than what was written: the number behind a
    // message or event type name, or microseconds opposite a date.
    Wide number = 0;
    long double real = 0;
    std::size_t offset = 0;
};

// One side of a comparison: a key, a value or a list of values.
struct Operand {
    // `kind` tells which member counts: `field`, `literal` or `list`. The others keep their
    // defaults.
    enum class Kind { Field, Literal, List } kind = Kind::Literal;
    Field field = Field::EventMessage;
    Literal literal;
    std::vector<Literal> list;
    std::size_t offset = 0;
};

// A side's value for one entry.
struct Resolved {
    // A side may carry both a number and a text. A message type, for instance, has its number for
    // == and < and its name for CONTAINS.
    bool isNumber = false;
    bool isReal = false;
    Wide number = 0;
    long double real = 0;
    // Borrowed from the entry, the literal or a scratch string, so it must not outlive its owner,
    // and resolving another side into the same scratch string makes it invalid.
    std::string_view text;
};

Resolved resolvedLiteral(const Literal& lit)
{
    Resolved r;
    r.isNumber = lit.isNumber;
    r.isReal = lit.isReal;
    r.number = lit.number;
    r.real = lit.real;
    r.text = lit.text;
    return r;
}

} // namespace

// A node of the compiled predicate: a logical operator or one comparison.
struct Predicate::Node {
    // `kind` tells which members are in use. And and Or have both children, Not has `left` alone,
    // True and False have none, and Compare uses the operands, the operator, the modifiers and,
    // for MATCHES, the regex members.
    enum class Kind { And, Or, Not, True, False, Compare } kind = Kind::True;
    std::unique_ptr<Node> left;
    std::unique_ptr<Node> right;
    Operand lhs;
    Operand rhs;
    Op op = Op::Eq;
    bool caseless = false;
    bool diacriticless = false;
    // The matcher refers to its pattern and reads its subject in place, so both are
    // declared before it and outlive it.
    mutable icu::UnicodeString regexSubject;
    std::unique_ptr<icu::RegexPattern> pattern;
    std::unique_ptr<icu::RegexMatcher> regex;
    // Buffers for texts made up per entry, such as a number's digits or a written time. Each side
    // has its own, since both texts are alive during the comparison. They stay in the node so that
    // their storage is reused from entry to entry.
    mutable std::string scratchLeft;
    mutable std::string scratchRight;
    mutable LocalTimeFormatter clock;

    bool evaluate(const EntryView& e) const;
    bool compare(const EntryView& e) const;
    Resolved resolve(const Operand& side, const EntryView& e, std::string& scratch) const;
    bool equalTo(const Resolved& a, const Literal& b, const EntryView& e) const;
    int threeWay(const Resolved& a, const Resolved& b) const;
    bool stringOp(std::string_view subject, const Resolved& pattern, std::string_view foldedPattern) const;
};

namespace {

// ---- parser

// Recursive descent over the tokens: OR of ANDs of NOTs of comparisons or groups.
class Parser {
public:
    // Tokenizing happens here and may throw ParseFailure, so the construction has to stand inside
    // the try block of parse().
    explicit Parser(std::string_view text) : tokens_(tokenize(text)) {}

    std::unique_ptr<Predicate::Node> parseAll()
    {
        if (peek().kind == Tok::End)
            fail(0, "the predicate is empty");
        // parseOr() stops at the first token it cannot use. The check after it turns leftovers
        // such as a second ')' into an error, where they would otherwise be dropped without
        // notice.
        auto node = parseOr();
        if (peek().kind != Tok::End)
            fail(peek().offset, "unexpected '" + peek().text + "' after a complete predicate");
        return node;
    }

private:
    using Node = Predicate::Node;

    [[noreturn]] static void fail(std::size_t offset, std::string message)
    {
        throw ParseFailure{PredicateError{offset, std::move(message)}};
    }
    const Token& peek() const { return tokens_[pos_]; }
    // The End token is returned but never passed, so pos_ stays within the list. The references
    // handed out by peek() and take() remain valid because tokens_ does not change after
    // construction; several methods go on using one after taking the token.
    const Token& take() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }
    static std::string describe(const Token& t)
    {
        return t.kind == Tok::End ? "the end" : "'" + t.text + "'";
    }

    std::unique_ptr<Node> join(Node::Kind kind, std::unique_ptr<Node> a, std::unique_ptr<Node> b)
    {
        auto node = std::make_unique<Node>();
        node->kind = kind;
        node->left = std::move(a);
        node->right = std::move(b);
        return node;
    }

    // The three levels set the precedence: OR binds loosest, then AND, then NOT. `a OR b AND c`
    // becomes a OR (b AND c), and `NOT a AND b` becomes (NOT a) AND b. Equal operators group to
    // the left, so the tree for `a OR b OR c` holds `a OR b` as its left child and evaluates in
    // written order.
    std::unique_ptr<Node> parseOr()
    {
        auto node = parseAnd();
        while (keywordIs(peek(), "OR") || (peek().kind == Tok::Symbol && peek().text == "||")) {
            take();
            node = join(Node::Kind::Or, std::move(node), parseAnd());
        }
        return node;
    }

    std::unique_ptr<Node> parseAnd()
    {
        auto node = parseNot();
        while (keywordIs(peek(), "AND") || (peek().kind == Tok::Symbol && peek().text == "&&")) {
            take();
            node = join(Node::Kind::And, std::move(node), parseNot());
        }
        return node;
    }

    std::unique_ptr<Node> parseNot()
    {
        if (keywordIs(peek(), "NOT") || (peek().kind == Tok::Symbol && peek().text == "!")) {
            // Recursing into itself lets `NOT NOT a` work, and each NOT counts as a level like an
            // open parenthesis. An error leaves depth_ raised, which does not matter because the
            // exception ends the whole parse.
            enter(take().offset);
            auto node = join(Node::Kind::Not, parseNot(), nullptr);
            --depth_;
            return node;
        }
        return parsePrimary();
    }

    std::unique_ptr<Node> parsePrimary()
    {
        const Token& t = peek();
        if (t.kind == Tok::LParen) {
            // Kept so that a missing ')' can name the parenthesis it belongs to, which may stand
            // far before the place where the error shows.
            const std::size_t open = t.offset;
            enter(take().offset);
            auto node = parseOr();
            --depth_;
            if (peek().kind != Tok::RParen)
                fail(peek().offset, "expected ')' to close the '(' at character " + std::to_string(open + 1)
                                        + ", found " + describe(peek()));
            take();
            return node;
        }
        if (keywordIs(t, "TRUEPREDICATE") || keywordIs(t, "FALSEPREDICATE")) {
            auto node = std::make_unique<Node>();
            node->kind = keywordIs(t, "TRUEPREDICATE") ? Node::Kind::True : Node::Kind::False;
            take();
            return node;
        }
        return parseComparison();
    }

    // Makes a value of a token without judging its meaning. An unquoted word is only marked
    // `bare`; whether it names anything depends on the other side, which may not have been read
    // yet, so settleLiteral() decides. A word written as #name can only be a key, and one that
    // reaches this point is refused.
    Literal parseLiteral(const Token& t)
    {
        Literal lit;
        lit.offset = t.offset;
        lit.text = t.text;
        if (t.kind == Tok::Number) {
            // The dereference relies on tokenize() having refused number tokens that readNumber()
            // cannot read.
            const Number n = *readNumber(t.text);
            lit.isNumber = true;
            lit.number = n.integer;
            lit.isReal = n.isReal;
            lit.real = n.real;
        } else if (t.kind == Tok::Ident && t.escaped) {
            fail(t.offset, "no such field: " + t.text);
        } else if (t.kind == Tok::Ident) {
            lit.bare = true;
        } else if (t.kind != Tok::String) {
            fail(t.offset, "expected a value, found " + describe(t));
        }
        return lit;
    }

    // `valuesOf`: the nature of the key on the other side, whose named values a bare word
    // may be.
    Operand parseOperand(Nature valuesOf = Nature::Text)
    {
        const Token& t = peek();
        Operand side;
        side.offset = t.offset;
        if (t.kind == Tok::LBrace) {
            take();
            side.kind = Operand::Kind::List;
            // An empty list {} is accepted, and IN with it matches no entry. A trailing comma is
            // not: in {1,} the '}' is taken as the next value and refused.
            if (peek().kind != Tok::RBrace) {
                for (;;) {
                    side.list.push_back(parseLiteral(take()));
                    if (peek().kind == Tok::Comma) {
                        take();
                        continue;
                    }
                    break;
                }
            }
            if (peek().kind != Tok::RBrace)
                fail(peek().offset, "expected ',' or '}' in a list, found " + describe(peek()));
            take();
            return side;
        }
        // A word that names a value of the other side's key is left for the literal path even if a
        // key has the same name. In `signpostScope == process` the word is the scope, while
        // `signpostScope == #process` compares with the process name. A word that is neither falls
        // through and becomes a bare literal.
        if (t.kind == Tok::Ident && (t.escaped || !namesValueOf(valuesOf, t.text))) {
            if (const auto field = fieldNamed(t.text)) {
                side.kind = Operand::Kind::Field;
                side.field = *field;
                take();
                return side;
            }
        }
        if (t.kind == Tok::End)
            fail(t.offset, "expected a value, found the end");
        side.kind = Operand::Kind::Literal;
        side.literal = parseLiteral(take());
        return side;
    }

    // Returns nothing, and takes nothing, when the token is not an operator. The caller then
    // reports that same token, which the `&&` and `!` symbols also lead to.
    std::optional<Op> parseOperator()
    {
        const Token& t = peek();
        if (t.kind == Tok::Symbol) {
            static constexpr std::pair<std::string_view, Op> kSymbols[] = {
                {"==", Op::Eq}, {"=", Op::Eq},  {"!=", Op::Ne}, {"<>", Op::Ne}, {"<", Op::Lt},
                {"<=", Op::Le}, {"=<", Op::Le}, {">", Op::Gt},  {">=", Op::Ge}, {"=>", Op::Ge}};
            for (const auto& [text, op] : kSymbols)
                if (t.text == text) {
                    take();
                    return op;
                }
            return std::nullopt;
        }
        static constexpr std::pair<std::string_view, Op> kWords[] = {
            {"CONTAINS", Op::Contains}, {"BEGINSWITH", Op::BeginsWith}, {"ENDSWITH", Op::EndsWith},
            {"LIKE", Op::Like},         {"MATCHES", Op::Matches},       {"IN", Op::In},
            {"BETWEEN", Op::Between}};
        for (const auto& [word, op] : kWords)
            if (keywordIs(t, word)) {
                take();
                return op;
            }
        return std::nullopt;
    }

    std::unique_ptr<Node> parseComparison()
    {
        if (++comparisons_ > kMaxComparisons)
            fail(peek().offset,
                 "the predicate holds more than " + std::to_string(kMaxComparisons) + " comparisons");
        auto node = std::make_unique<Node>();
        node->kind = Node::Kind::Compare;
        // The left side is read before the operator and the right side are known, so it gets no
        // hint about named values. In `error == messageType` the word is no key, stays a bare
        // literal and is settled once the right side is there.
        node->lhs = parseOperand();
        const Token& opToken = peek();
        const auto op = parseOperator();
        if (!op)
            fail(opToken.offset, "expected an operator such as == or CONTAINS, found " + describe(opToken));
        node->op = *op;
        if (peek().kind == Tok::Modifier) {
            const Token& m = take();
            if (m.text.empty())
                fail(m.offset, "empty modifier []");
            for (const char c : m.text) {
                if (c == 'c')
                    node->caseless = true;
                else if (c == 'd')
                    node->diacriticless = true;
                else
                    fail(m.offset, "unknown modifier [" + m.text + "] (use [c], [d] or [cd])");
            }
        }
        if (peek().kind == Tok::End)
            fail(peek().offset, "expected a value after the operator, found the end");
        // The hint is withheld from string operators, since these compare texts and not named
        // values. After `signpostScope CONTAINS`, an unquoted `process` is therefore read as the
        // key.
        node->rhs = parseOperand(node->lhs.kind == Operand::Kind::Field && !isStringOp(node->op)
                                     ? natureOf(node->lhs.field)
                                     : Nature::Text);
        // Must wait until both sides and the modifiers are read: the meaning of a literal depends
        // on the side opposite, and its folded form on [c] and [d].
        settle(*node);
        return node;
    }

    // Names of message and event types on the side opposite such a field become numbers,
    // signpost types and scopes their texts; a quoted name that is none of them is an
    // ordinary text (it matches nothing). A date text opposite `date` becomes its time.
    // Any other bare word is a key the language does not know.
    void settleLiteral(Literal& lit, const Operand& other, Op op, const Node& node)
    {
        const Nature nature = other.kind == Operand::Kind::Field ? natureOf(other.field) : Nature::Text;
        const bool named = nature == Nature::MessageType || nature == Nature::EventType
                           || nature == Nature::SignpostType || nature == Nature::SignpostScope;
        // String operators skip this step, so with them a type name has to be quoted: `messageType
        // CONTAINS "err"` works on the name's text. Numbers skip it too, which lets `messageType
        // == 16` stand for error.
        if (named && !isStringOp(op) && !lit.isNumber) {
            if (lit.bare && !namesValueOf(nature, lit.text))
                fail(lit.offset, unknownNameMessage(nature, lit.text));
            if (nature == Nature::MessageType || nature == Nature::EventType) {
                const auto number = nature == Nature::MessageType ? messageTypeNumber(lit.text)
                                                                  : eventTypeNumberNamed(lit.text);
                if (number) {
                    lit.isNumber = true;
                    lit.number = *number;
                }
            }
            // The word has been recognized. Clearing the mark keeps the checks below from refusing
            // it as an unknown key.
            lit.bare = false;
        } else if (nature == Nature::Date && !isStringOp(op)) {
            settleDate(lit);
        }
        if (lit.bare
            && (keywordIs(Token{Tok::Ident, 0, lit.text}, "nil")
                || keywordIs(Token{Tok::Ident, 0, lit.text}, "NULL"))) {
            // Every key is present in an entry; nil stands for an empty value.
            lit.bare = false;
            lit.text.clear();
        } else if (lit.bare) {
            fail(lit.offset, "no such field: " + lit.text);
        }
        // Comes last because the steps above may still turn the literal into a number or empty its
        // text.
        if (!lit.isNumber)
            lit.folded = foldText(lit.text, node.caseless, node.diacriticless);
    }

    static std::string unknownNameMessage(Nature nature, const std::string& word)
    {
        switch (nature) {
        case Nature::MessageType:
            return "unknown message type '" + word + "' (use default, release, info, debug, error or fault)";
        case Nature::EventType:
            return "unknown event type '" + word + "'";
        case Nature::SignpostType:
            return "unknown signpost type '" + word + "' (use begin, end or event)";
        default:
            return "unknown signpost scope '" + word + "' (use thread, process or system)";
        }
    }

    // A date as --start takes it, or a number of seconds since 1970, becomes microseconds.
    static void settleDate(Literal& lit)
    {
        if (lit.isNumber) {
            const long double seconds = lit.isReal ? lit.real : static_cast<long double>(lit.number);
            const long double micros = seconds * 1e6L;
            // The bounds lie just inside the signed 64-bit range, whose limit is about 9.22e18,
            // and make the conversion well defined. As an example, 1.5 seconds becomes 1500000;
            // anything finer than a microsecond is cut off.
            if (micros > -9.2e18L && micros < 9.2e18L) {
                lit.number = static_cast<Wide>(micros);
                lit.isReal = false;
            }
            return;
        }
        if (lit.bare)
            return;
        std::string ignored;
        // A text that is no date is not an error. It stays a text, and threeWay() compares it with
        // the entry's written time. The message parseDateArgument() may give goes unused.
        if (const auto micros = parseDateArgument(lit.text, ignored)) {
            lit.isNumber = true;
            lit.number = *micros;
        }
    }

    // Checks the shape of the comparison, then settles the values, then compiles the pattern.
    // compare() relies on the checks and reads list[0] and list[1] of a BETWEEN without looking at
    // the size. The regular expression comes last because under [d] it uses the folded text that
    // settleLiteral() fills in.
    void settle(Node& node)
    {
        if (node.lhs.kind == Operand::Kind::List)
            fail(node.lhs.offset, "a list can only stand on the right of IN or BETWEEN");
        if (node.rhs.kind == Operand::Kind::List && node.op != Op::In && node.op != Op::Between)
            fail(node.rhs.offset, "a list can only stand on the right of IN or BETWEEN");
        if (node.op == Op::Between && (node.rhs.kind != Operand::Kind::List || node.rhs.list.size() != 2))
            fail(node.rhs.offset, "BETWEEN needs a list of two values, such as {1, 5}");
        if (node.lhs.kind == Operand::Kind::Literal)
            settleLiteral(node.lhs.literal, node.rhs, node.op, node);
        if (node.rhs.kind == Operand::Kind::Literal)
            settleLiteral(node.rhs.literal, node.lhs, node.op, node);
        for (Literal& lit : node.rhs.list)
            settleLiteral(lit, node.lhs, node.op, node);
        if (node.op == Op::Matches)
            compileRegex(node);
    }

    // The pattern must be a literal, so that it can be compiled once while parsing and its errors
    // reach the user before any entry is read. A key on the right of MATCHES is refused for that
    // reason.
    void compileRegex(Node& node)
    {
        if (node.rhs.kind != Operand::Kind::Literal || node.rhs.literal.isNumber)
            fail(node.rhs.offset, "MATCHES needs a regular expression in quotes on its right");
        const std::string& pattern = node.diacriticless ? node.rhs.literal.folded : node.rhs.literal.text;
        UErrorCode status = U_ZERO_ERROR;
        UParseError where{};
        const std::uint32_t flags = node.caseless ? UREGEX_CASE_INSENSITIVE : 0;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), flags, where, status));
        if (U_FAILURE(status) || !compiled)
            fail(node.rhs.offset, std::string("the regular expression does not compile (")
                                      + u_errorName(status) + " at character "
                                      + std::to_string(where.offset + 1) + " of the pattern)");
        status = U_ZERO_ERROR;
        node.regex.reset(compiled->matcher(status));
        if (U_FAILURE(status) || !node.regex)
            fail(node.rhs.offset, "the regular expression cannot be used");
        // A pattern that backtracks without end gives up on that entry (no match)
        // instead of holding the whole listing.
        node.regex->setTimeLimit(kRegexStepsPerEntry, status);
        // Moving the pointer leaves the pattern object at its address, so the matcher made from it
        // above still refers to a living pattern.
        node.pattern = std::move(compiled);
    }

    // Bounds that keep hostile input from exhausting the stack.
    static constexpr int kMaxDepth = 100;
    static constexpr int kMaxComparisons = 4096;
    static constexpr std::int32_t kRegexStepsPerEntry = 200;

    // Counts open parentheses and NOTs, each of which costs several nested calls here and more
    // when the tree is walked. The level after kMaxDepth is refused. Callers lower depth_ again
    // when their part is complete, so the limit is on nesting and not on the total.
    void enter(std::size_t offset)
    {
        if (++depth_ > kMaxDepth)
            fail(offset, "the predicate nests deeper than " + std::to_string(kMaxDepth) + " levels");
    }

    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    int comparisons_ = 0;
};

} // namespace

// Gives one side's value for the entry. Texts are borrowed where possible; those that have to be
// made are written to `scratch`, so the caller must keep it untouched while it uses the result. A
// list has no single value and must not be passed: compare() handles lists before it resolves the
// right side.
Resolved Predicate::Node::resolve(const Operand& side, const EntryView& e, std::string& scratch) const
{
    if (side.kind == Operand::Kind::Literal)
        return resolvedLiteral(side.literal);
    Resolved r;
    const auto number = [&](Wide v) {
        r.isNumber = true;
        r.number = v;
    };
    switch (side.field) {
    case Field::Timestamp:
        // writeFull() writes into the buffer it is given, so the string needs its full length
        // first. After the first entry the storage is normally there already.
        scratch.resize(LocalTimeFormatter::kFullLength);
        clock.writeFull(e.timeMicros, scratch.data());
        r.text = scratch;
        break;
    case Field::MachTimestamp:
        number(e.machTimestamp);
        break;
    case Field::MessageType:
        // The number serves ==, < and BETWEEN against a settled type name, the text serves
        // CONTAINS and the other string operators.
        number(static_cast<int>(e.messageType));
        r.text = messageTypePredicateName(e.messageType);
        break;
    case Field::Category:
        r.text = e.category;
        break;
    case Field::Subsystem:
        r.text = e.subsystem;
        break;
    case Field::ProcessUniqueID:
        number(e.processUniqueID);
        break;
    case Field::ThreadID:
        number(e.threadID);
        break;
    case Field::TraceID:
        number(e.traceID);
        break;
    case Field::SenderProgramCounter:
        number(e.senderProgramCounter);
        break;
    case Field::ProcessID:
        number(e.processID);
        break;
    case Field::EventMessage:
        r.text = e.eventMessage;
        break;
    case Field::ProcessImagePath:
        r.text = e.processImagePath;
        break;
    case Field::ProcessImageUUID:
        r.text = e.processImageUUID;
        break;
    case Field::SenderImagePath:
        r.text = e.senderImagePath;
        break;
    case Field::SenderImageUUID:
        r.text = e.senderImageUUID;
        break;
    case Field::TimezoneName:
        r.text = e.timezoneName;
        break;
    case Field::EventType:
        number(eventTypeNumber(e.eventType));
        r.text = eventTypeName(e.eventType);
        break;
    case Field::ActivityIdentifier:
        number(e.activityIdentifier);
        break;
    case Field::ParentActivityIdentifier:
        number(e.parentActivityIdentifier);
        break;
    case Field::CreatorActivityID:
        number(e.creatorActivityID);
        break;
    case Field::SignpostID:
        number(e.signpostID);
        break;
    case Field::SignpostName:
        r.text = e.signpostName;
        break;
    case Field::SignpostType:
        r.text = signpostTypeName(e.signpostType);
        break;
    case Field::SignpostScope:
        r.text = signpostScopeName(e.signpostScope);
        break;
    case Field::FormatString:
        r.text = e.formatString;
        break;
    case Field::Source:
        r.text = {};
        break;
    case Field::Process:
        r.text = lastPathComponent(e.processImagePath);
        break;
    case Field::Sender:
        r.text = lastPathComponent(e.senderImagePath);
        break;
    case Field::Date:
        // The number is in microseconds, the unit settleDate() gives a literal, so == and <
        // compare points in time. The text lets string operators search the written time.
        number(e.timeMicros);
        scratch.resize(LocalTimeFormatter::kFullLength);
        clock.writeFull(e.timeMicros, scratch.data());
        r.text = scratch;
        return r;
    case Field::BootUUID:
        r.text = e.bootUUID;
        break;
    case Field::TimeToLive:
        number(e.ttlDays);
        break;
    case Field::TransitionActivity:
        // The key has a value for activity transitions alone; entries of other types give 0, so
        // `transitionActivityIdentifier != 0` selects the transitions that carry an identifier.
        number(e.eventType == EventType::ActivityTransition ? e.activityIdentifier : 0);
        break;
    }
    // Plain numbers get their decimal text so that string operators work on them: `processID
    // BEGINSWITH "12"` accepts 12 and 1234. Message and event types are left out by their nature
    // and keep the name set above.
    if (r.isNumber && natureOf(side.field) == Nature::Number) {
        scratch = wideText(r.number);
        r.text = scratch;
    }
    return r;
}

// Returns a negative, zero or positive result for a before, equal to or after b. Two numbers
// compare by value. A number and a text compare by value if the text is a whole integer, so a
// category "42" equals 42. Otherwise the texts decide, in byte order, after folding if the
// comparison has modifiers.
int Predicate::Node::threeWay(const Resolved& a, const Resolved& b) const
{
    const auto order = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    // long double holds every 64-bit integer exactly, so mixed comparisons lose nothing.
    const auto real = [](const Resolved& r) {
        return r.isReal ? r.real : static_cast<long double>(r.number);
    };
    if (a.isNumber && b.isNumber)
        return a.isReal || b.isReal ? order(real(a), real(b)) : order(a.number, b.number);
    if (a.isNumber || b.isNumber) {
        const Resolved& textSide = a.isNumber ? b : a;
        const Resolved& numberSide = a.isNumber ? a : b;
        if (const auto n = wholeInteger(textSide.text)) {
            const int sign = numberSide.isReal ? order(real(numberSide), static_cast<long double>(*n))
                                               : order(numberSide.number, *n);
            // `sign` is the order of the number against the text. When the text is on the left it
            // has to be turned around: for "5" and 7 the number side gives 1, and -1 says that the
            // left side is smaller.
            return a.isNumber ? sign : -sign;
        }
    }
    if (!caseless && !diacriticless)
        return order(a.text, b.text);
    return order(foldText(a.text, caseless, diacriticless), foldText(b.text, caseless, diacriticless));
}

// Applies a string operator to a subject. `foldedPattern` must have been folded with this node's
// modifiers; without modifiers it is replaced by the plain pattern text. MATCHES ignores both
// arguments and uses the matcher built by compileRegex().
bool Predicate::Node::stringOp(std::string_view subject, const Resolved& pattern,
                               std::string_view foldedPattern) const
{
    if (op == Op::Matches) {
        // Only diacritics are removed from the subject, since the compiled pattern already carries
        // the case-insensitive flag.
        const std::string folded = diacriticless ? foldText(subject, false, true) : std::string();
        const std::string_view text = diacriticless ? std::string_view(folded) : subject;
        // Stored in the node because the matcher keeps referring to the text given to reset(); a
        // local string would have to outlive that use.
        regexSubject = icu::UnicodeString::fromUTF8(
            icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
        regex->reset(regexSubject);
        UErrorCode status = U_ZERO_ERROR;
        // The expression must match the whole text, not a part of it: "err" does not match
        // "error", while "err.*" does. If the matcher gives up, as it does at its time limit, the
        // status reports a failure and the entry counts as not matching.
        const bool matched = regex->matches(status);
        return U_SUCCESS(status) && matched;
    }
    const bool folding = caseless || diacriticless;
    // A short cut for a common filter: when both texts are ASCII, lowering single bytes gives the
    // same answer as full case folding, without a new string per entry. [d] is excluded here and
    // takes the general path.
    if (op == Op::Contains && caseless && !diacriticless && isAscii(foldedPattern) && isAscii(subject))
        return containsAsciiCaseless(subject, foldedPattern);
    std::string foldedSubject;
    if (folding) {
        foldedSubject = foldText(subject, caseless, diacriticless);
        // The view moves to the folded copy, which is declared outside the block so that it lives
        // until the operator has run.
        subject = foldedSubject;
    } else {
        foldedPattern = pattern.text;
    }
    switch (op) {
    case Op::Contains:
        return subject.find(foldedPattern) != std::string_view::npos;
    case Op::BeginsWith:
        return subject.substr(0, foldedPattern.size()) == foldedPattern;
    case Op::EndsWith:
        // The size test has to come first, because the subtraction after it would wrap around for
        // a subject shorter than the pattern.
        return subject.size() >= foldedPattern.size()
               && subject.substr(subject.size() - foldedPattern.size()) == foldedPattern;
    case Op::Like:
        return likeMatch(subject, foldedPattern);
    default:
        return false;
    }
}

bool Predicate::Node::equalTo(const Resolved& a, const Literal& b, const EntryView&) const
{
    return threeWay(a, resolvedLiteral(b)) == 0;
}

// The left side is resolved once and then reused for a list or a range. IN with a list is true at
// the first equal value, and BETWEEN includes both ends: {1, 5} accepts 1 and 5. Equality folds
// like the string operators do, so ==[c] ignores case.
bool Predicate::Node::compare(const EntryView& e) const
{
    const Resolved a = resolve(lhs, e, scratchLeft);
    if (op == Op::In && rhs.kind == Operand::Kind::List) {
        for (const Literal& lit : rhs.list)
            if (equalTo(a, lit, e))
                return true;
        return false;
    }
    if (op == Op::Between) {
        return threeWay(a, resolvedLiteral(rhs.list[0])) >= 0
               && threeWay(a, resolvedLiteral(rhs.list[1])) <= 0;
    }
    const Resolved b = resolve(rhs, e, scratchRight);
    switch (op) {
    case Op::Eq:
        return threeWay(a, b) == 0;
    case Op::Ne:
        return threeWay(a, b) != 0;
    case Op::Lt:
        return threeWay(a, b) < 0;
    case Op::Le:
        return threeWay(a, b) <= 0;
    case Op::Gt:
        return threeWay(a, b) > 0;
    case Op::Ge:
        return threeWay(a, b) >= 0;
    case Op::In: {
        // "text" IN field: the field's text contains the left side.
        std::string folded;
        // The needle may point into `folded`, which is declared before the branches to keep the
        // text alive until the search. A literal on the left already has its folded form and needs
        // no work here.
        std::string_view needle = a.text;
        if (lhs.kind == Operand::Kind::Literal)
            needle = caseless || diacriticless ? std::string_view(lhs.literal.folded) : a.text;
        else if (caseless || diacriticless)
            needle = folded = foldText(a.text, caseless, diacriticless);
        const std::string hay =
            caseless || diacriticless ? foldText(b.text, caseless, diacriticless) : std::string(b.text);
        return hay.find(needle) != std::string::npos;
    }
    default: {
        std::string foldedPattern;
        std::string_view patternText;
        // A literal was folded while parsing, but a key on the right has a new value with each
        // entry and must be folded each time.
        if (rhs.kind == Operand::Kind::Literal) {
            patternText = rhs.literal.folded;
        } else {
            foldedPattern = foldText(b.text, caseless, diacriticless);
            patternText = foldedPattern;
        }
        return stringOp(a.text, b, patternText);
    }
    }
}

// And and Or stop as soon as the left child settles the result, so putting a cheap test before a
// MATCHES spares the regular expression for many entries.
bool Predicate::Node::evaluate(const EntryView& e) const
{
    switch (kind) {
    case Kind::And:
        return left->evaluate(e) && right->evaluate(e);
    case Kind::Or:
        return left->evaluate(e) || right->evaluate(e);
    case Kind::Not:
        return !left->evaluate(e);
    case Kind::True:
        return true;
    case Kind::False:
        return false;
    case Kind::Compare:
        return compare(e);
    }
    return false;
}

// Builds a message, the predicate and a caret line below it. Bytes of the form 10xxxxxx continue a
// UTF-8 character and are not counted, so the caret lines up under text beyond ASCII. If "é "
// comes before the error, the offset is 3 but two characters are counted: the message says
// character 3 and the caret follows two blanks.
std::string PredicateError::describe(std::string_view predicate) const
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < std::min(offset, predicate.size()); ++i)
        if ((static_cast<unsigned char>(predicate[i]) & 0xC0) != 0x80)
            ++characters;
    return "cannot parse the predicate at character " + std::to_string(characters + 1) + ": " + message
           + "\n    " + std::string(predicate) + "\n    " + std::string(characters, ' ') + "^";
}

// The constructor, the moves and the destructor are defined here because Node is complete only in
// this source; destroying the root needs its full definition.
Predicate::Predicate(std::unique_ptr<Node> root) : root_(std::move(root)) {}
Predicate::Predicate(Predicate&&) noexcept = default;
Predicate& Predicate::operator=(Predicate&&) noexcept = default;
Predicate::~Predicate() = default;

// Returns either a ready predicate or the first error found. ParseFailure is the one exception
// caught, so others, such as a failed allocation, pass on to the caller.
std::variant<Predicate, PredicateError> Predicate::parse(std::string_view text)
{
    try {
        Parser parser(text);
        auto root = parser.parseAll();
        return Predicate(std::move(root));
    } catch (const ParseFailure& failure) {
        return failure.error;
    }
}

// Looks const but writes to the scratch strings and the matcher inside the nodes, so threads that
// filter in parallel need a Predicate each. The root is used without a check: do not call this on
// an object that has been moved from.
bool Predicate::matches(const EntryView& entry) const
{
    return root_->evaluate(entry);
}

} // namespace lumora::logstore
