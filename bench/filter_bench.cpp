// Text filter speed: the containment matcher against a case-sensitive find, the pattern
// filter against ICU's own matcher, and the entry selection's walk over a parsed log.

#include "bench_support.h"
#include "core/entry_selection.h"
#include "platform/regex.h"
#include "platform/text.h"

#include <QByteArray>
#include <QString>

#include <unicode/uregex.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace Qt::StringLiterals;
using namespace lumora;

namespace {

// Passed with each single search, not shared by a whole run. An outcome other than Match counts as
// no hit.
constexpr std::chrono::milliseconds kPerMatchLimit{50};

// Messages of 20 to 300 characters, from a fixed seed: the same on every run.
class Messages {
public:
    // All messages are written one after another into a single string while their offsets are
    // noted, and the views are made at the end. With nonAscii set, about one word in five comes
    // from the second list.
    Messages(std::size_t count, bool nonAscii)
    {
        static const std::vector<std::string_view> asciiWords{"kernel",     "Timeout",
                                                              "connection", "failed",
                                                              "retrying",   "com.apple.xpc",
                                                              "launchd",    "error",
                                                              "0x7f3a",     "session",
                                                              "started",    "for",
                                                              "user",       "501",
                                                              "the",        "with",
                                                              "code",       "=",
                                                              "{",          "}",
                                                              "network",    "interface",
                                                              "en0",        "changed",
                                                              "state",      "to",
                                                              "active",     "request",
                                                              "completed",  "in",
                                                              "12ms",       "/System/Library/Frameworks",
                                                              "WARNING",    "sandbox",
                                                              "deny",       "file-read-data"};
        static const std::vector<std::string_view> otherWords{
            "caf\xC3\xA9",
            "\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0",
            "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
            "na\xC3\xAFve",
            "Gr\xC3\xB6\xC3\x9F"
            "e",
            "\xF0\x9F\x98\x80",
            "M\xC3\xBCnchen",
            "\xC3\xA9t\xC3\xA9"};
        std::mt19937 random(20260418);
        std::uniform_int_distribution<int> length(20, 300);
        std::uniform_int_distribution<std::size_t> pickAscii(0, asciiWords.size() - 1);
        std::uniform_int_distribution<std::size_t> pickOther(0, otherWords.size() - 1);
        std::uniform_int_distribution<int> percent(0, 99);
        std::vector<std::size_t> ends;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t start = text_.size();
            const int target = length(random);
            int characters = 0;
            while (characters < target) {
                // The percentage is drawn just when nonAscii is set, so the two kinds of message
                // set use up the generator differently and do not share their ASCII words position
                // by position.
                const bool other = nonAscii && percent(random) < 20;
                const std::string_view word =
                    other ? otherWords[pickOther(random)] : asciiWords[pickAscii(random)];
                text_ += word;
                text_ += ' ';
                // Adds UTF-8 bytes and the space, so for non-ASCII words the total runs ahead of
                // the visible characters: a word of three 3-byte characters adds 10. The last word
                // may overshoot the target.
                characters += static_cast<int>(word.size()) + 1;
            }
            ends.push_back(text_.size());
            starts_.push_back(start);
        }
        // Must wait until text_ has stopped growing. An append can move the string to new memory
        // and would leave earlier views dangling.
        for (std::size_t i = 0; i < count; ++i)
            views_.emplace_back(text_.data() + starts_[i], ends[i] - starts_[i]);
    }

    const std::vector<std::string_view>& views() const { return views_; }

    // The same messages as a `log` JSON array.
    QByteArray json() const
    {
        // Words are inserted without escaping, which works because neither list holds a quote, a
        // backslash or a control character. A new word containing one would have to be escaped
        // here.
        QByteArray out("[");
        for (std::size_t i = 0; i < views_.size(); ++i) {
            out += i == 0 ? "" : ",";
            out += R"({"eventType":"logEvent","eventMessage":")";
            out += QByteArray(views_[i].data(), static_cast<qsizetype>(views_[i].size()));
            out += "\"}";
        }
        out += "]";
        return out;
    }

private:
    std::string text_;
    std::vector<std::size_t> starts_;
    // These point into this object's text_, so the text must not change after construction, and
    // the views in a copy would still refer to the original object.
    std::vector<std::string_view> views_;
};

// A write to a volatile must really happen, so the compiler cannot discard the loops that produce
// the value.
volatile std::size_t sink = 0;

// Both sides of a comparison go through the same std::function call, so that overhead is equal for
// them. It weighs more in the ratio the faster the tests are.
double timeCount(int runs, const std::vector<std::string_view>& messages,
                 const std::function<bool(std::string_view)>& test)
{
    return bench::medianSeconds(runs, [&] {
        std::size_t hits = 0;
        for (const std::string_view message : messages)
            hits += test(message) ? 1 : 0;
        sink = hits;
    });
}

// ICU's matcher as a caller would use it on its own: convert, set the text, find.
class IcuBaseline {
public:
    explicit IcuBaseline(const QString& pattern)
    {
        UErrorCode status = U_ZERO_ERROR;
        regex_ = uregex_open(reinterpret_cast<const UChar*>(pattern.utf16()),
                             static_cast<int32_t>(pattern.size()), 0, nullptr, &status);
    }
    // The object owns the ICU handle. Copying is deleted below because two owners would close the
    // same handle twice.
    ~IcuBaseline() { uregex_close(regex_); }
    IcuBaseline(const IcuBaseline&) = delete;
    IcuBaseline& operator=(const IcuBaseline&) = delete;

    bool findConverted(std::string_view utf8)
    {
        // UTF-16 never needs more units than UTF-8 needs bytes, so this size always suffices, with
        // one unit for the terminator. "café" gets 6 units and uses 4. The vector keeps its
        // capacity between calls, so memory is allocated just when a longer message arrives.
        buffer_.resize(utf8.size() + 1);
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = 0;
        u_strFromUTF8WithSub(buffer_.data(), static_cast<int32_t>(buffer_.size()), &length, utf8.data(),
                             static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
        // ICU keeps a pointer to this text instead of copying it, so the buffer must stay
        // unchanged until the search is done. ICU functions return at once when status already
        // holds an error, so a failed step ends as no match.
        uregex_setText(regex_, buffer_.data(), length, &status);
        return uregex_find(regex_, 0, &status) != 0;
    }

    bool findUtf8Text(std::string_view utf8)
    {
        UErrorCode status = U_ZERO_ERROR;
        UText text = UTEXT_INITIALIZER;
        // Wraps the UTF-8 bytes in place, without converting them. The UText must be closed after
        // use, which is why the search result is stored first and returned last.
        utext_openUTF8(&text, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
        uregex_setUText(regex_, &text, &status);
        const bool found = uregex_find(regex_, 0, &status) != 0;
        utext_close(&text);
        return found;
    }

private:
    URegularExpression* regex_ = nullptr;
    std::vector<UChar> buffer_;
};

void benchContainment(const QString& label, const Messages& messages, const QString& needle, double limit,
                      int runs)
{
    const QByteArray needleUtf8 = needle.toUtf8();
    // A view into needleUtf8, which therefore has to live until the timed loops are finished.
    const std::string_view literal(needleUtf8.constData(), static_cast<std::size_t>(needleUtf8.size()));
    // Built once before the timing, so the cost of preparing the needle is not part of the result.
    const platform::ContainmentMatcher matcher(needle, u"en_US"_s);
    // Compares bytes and respects case, so it may count fewer hits than the matcher. The two
    // counts are not compared; the search serves as a measure of speed.
    const double baseline = timeCount(runs, messages.views(), [literal](std::string_view m) {
        return m.find(literal) != std::string_view::npos;
    });
    const double ours =
        timeCount(runs, messages.views(), [&matcher](std::string_view m) { return matcher.containedIn(m); });
    bench::printRow(label, ours, baseline, limit);
}

void benchPattern(const QString& label, const Messages& messages, const QString& pattern, int runs)
{
    IcuBaseline icu(pattern);
    // Compiled once and checked before any timing. A pattern that fails is reported by name and
    // its rows are left out, while the other measures continue.
    const std::optional<platform::RegexPattern> ours = platform::RegexPattern::compile(pattern);
    if (!ours) {
        std::printf("pattern %s does not compile\n", pattern.toUtf8().constData());
        return;
    }
    const double baseline =
        timeCount(runs, messages.views(), [&icu](std::string_view m) { return icu.findConverted(m); });
    const double filtered = timeCount(runs, messages.views(), [&ours](std::string_view m) {
        return ours->findIn(m, kPerMatchLimit) == platform::MatchOutcome::Match;
    });
    // Uses the same compiled ICU expression as the baseline, so the two differ just in how the
    // text reaches ICU.
    const double overUtf8 =
        timeCount(runs, messages.views(), [&icu](std::string_view m) { return icu.findUtf8Text(m); });
    bench::printRow(label, filtered, baseline, 1.5);
    // Information only: ICU searching a UTF-8 UText instead of a converted copy.
    bench::printRow(label + u" (ICU on UTF-8 UText)"_s, overUtf8, baseline, 1000.0);
}

void benchSelectionWalk(const QString& label, const Messages& messages, int runs)
{
    const auto log = ParsedLog::parse(messages.json());
    if (!log) {
        std::printf("the generated log does not parse\n");
        return;
    }
    // Visits all entries and searches the message field directly, so the selection is compared
    // with the least work that still reads each message.
    const double baseline = bench::medianSeconds(runs, [&log] {
        std::size_t shown = 0;
        for (qsizetype i = 0; i < log->size(); ++i) {
            const FieldValue message = log->at(EntryIndex{i}).value(CatalogueField::eventMessage);
            shown += message.text.find("Timeout") != std::string_view::npos ? 1 : 0;
        }
        sink = shown;
    });
    const double ours = bench::medianSeconds(runs, [&log] {
        // Settings and selection are made anew inside the timed part, so preparation counts and no
        // run inherits what an earlier one left in the selection.
        SelectionSettings settings;
        settings.filterIndex = -1;
        settings.filterComboText = u"Timeout"_s;
        // Without the entry limit the walk should cover the whole log, as the baseline does.
        settings.shown.limitEntries = false;
        settings.localeName = u"en_US"_s;
        EntrySelection selection = EntrySelection::prepare(settings);
        std::size_t shown = 0;
        // The limit is asked before each entry, so once it is reached no further entry is fetched
        // or tested.
        for (qsizetype i = 0; i < log->size() && !selection.limitReached(); ++i)
            shown += selection.admits(log->at(EntryIndex{i})) ? 1 : 0;
        sink = shown;
    });
    bench::printRow(label, ours, baseline, 3.0);
}

} // namespace

// For each size, an ASCII and a mixed message set are built once and shared by the measures below.
// The selection walk also turns the ASCII set into JSON and parses it before its timing starts.
int main(int argc, char** argv)
{
    const bool small = bench::smallRun(argc, argv);
    const std::vector<std::size_t> sizes =
        small ? std::vector<std::size_t>{100000} : std::vector<std::size_t>{100000, 1000000};
    // Both counts are odd, so there is a single middle run.
    const int runs = small ? 3 : 5;
    bench::printHeader();
    for (const std::size_t size : sizes) {
        // Used for the row labels: 100000 becomes "100k", and a million or more becomes "1M".
        const QString count = size >= 1000000 ? u"1M"_s : u"%1k"_s.arg(size / 1000);
        const Messages ascii(size, false);
        const Messages mixed(size, true);
        benchContainment(u"contains \"Timeout\", ASCII, %1"_s.arg(count), ascii, u"Timeout"_s, 2.0, runs);
        benchContainment(u"contains \"Timeout\", non-ASCII, %1"_s.arg(count), mixed, u"Timeout"_s, 10.0,
                         runs);
        // The mixed word list contains this needle in the same case, so both searches find hits
        // and can stop early in those messages.
        benchContainment(u"contains \"caf\u00E9\", non-ASCII, %1"_s.arg(count), mixed, u"caf\u00E9"_s, 10.0,
                         runs);
        // The needle is in capitals while the word list has the same word in small letters. The
        // byte search therefore never matches and reads each message to its end, whereas a match
        // that ignores case can stop early.
        benchContainment(u"contains \"\u041E\u0428\u0418\u0411\u041A\u0410\", non-ASCII, %1"_s.arg(count),
                         mixed, u"\u041E\u0428\u0418\u0411\u041A\u0410"_s, 10.0, runs);
        // Needs a word character right after the space: "Timeout kernel" matches, but "Timeout ="
        // does not, nor does "Timeout" as the last word. The second alternative occurs in neither
        // word list, so it is tried without ever leading to a match.
        benchPattern(u"pattern, ASCII, %1"_s.arg(count), ascii, u"Time(out|d) \\w+"_s, runs);
        benchPattern(u"pattern, non-ASCII, %1"_s.arg(count), mixed, u"Time(out|d) \\w+"_s, runs);
        benchSelectionWalk(u"selection walk, ASCII, %1"_s.arg(count), ascii, runs);
    }
    return 0;
}
