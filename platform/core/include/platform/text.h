#pragma once

#include <QString>
#include <QStringView>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora::platform {

// Where a needle or a pattern was found in a text: UTF-16 offset and length.
struct TextMatch {
    qsizetype start = 0;
    qsizetype length = 0;
    friend bool operator==(const TextMatch&, const TextMatch&) = default;
};

// Text measured in user-perceived characters (extended grapheme clusters, ICU's
// character break rules: "\r\n" is one character, so is "e" + U+0301 or a ZWJ emoji).
// Counts and positions start at 0; out-of-range arguments are clamped, never rejected.
// The UTF-8 overloads take the entries' texts as the JSON reader hands them and return
// views into their argument; ill-formed UTF-8 counts one character per bad byte run.

qsizetype graphemeCount(QStringView text);
qsizetype graphemeCount(std::string_view utf8);

// The first `n` characters (all of them when there are fewer; none when n <= 0).
QString graphemeLeft(QStringView text, qsizetype n);
std::string_view graphemeLeft(std::string_view utf8, qsizetype n);

// The text without its last `n` characters (empty when it has n or fewer).
QString graphemeDropRight(QStringView text, qsizetype n);
std::string_view graphemeDropRight(std::string_view utf8, qsizetype n);

// Characters `from` up to, not including, `to` (clamped to the text; empty when from >= to).
QString graphemeSlice(QStringView text, qsizetype from, qsizetype to);
std::string_view graphemeSlice(std::string_view utf8, qsizetype from, qsizetype to);

// Orders by code point after NFC normalisation: canonically equivalent texts compare
// equal. Returns a negative number, 0 or a positive number.
int compareNfc(QStringView a, QStringView b);

// The language of the user's current locale, as ICU and QLocale name it ("en_US", "tr_TR").
QString currentLocaleName();

// Tests whether a text contains a needle case-insensitively in a locale, canonically
// equivalent sequences equal: the needle and each character of the text are brought to
// their matching form (foldForMatching: NFC, full case folding, Turkic folding of I and
// dotted I for Turkish and Azeri). A match counts only where it begins and ends on
// character boundaries of the searched text, so "e" is not found in "e" + U+0301 nor
// "s" in "ß". An empty needle is contained in nothing; so is anything in a text of 2^31
// bytes or more. Most texts are settled on their raw bytes: the exact comparison runs
// only where the needle's ASCII run or a rare anchor character occurs.
// containedIn is const and thread-safe: each thread keeps its own ICU iterator.
class ContainmentMatcher {
public:
    explicit ContainmentMatcher(QString needle, QString localeName = currentLocaleName());

    bool containedIn(std::string_view utf8) const;
    bool containedIn(QStringView text) const;
    // Every place the needle is found, by the rules of containedIn, left to right and
    // not overlapping; empty when containedIn is false.
    std::vector<TextMatch> matchesIn(QStringView text) const;
    // True when UTF-16 text cannot hold the needle, told by the screen's quick tests
    // without converting it; a search over many lines asks this first.
    bool ruledOutIn(QStringView text) const;
    // For a search through many lines at once: the offset in `text` of the first (or the
    // last) place that keeps those quick tests from ruling out the line around it, -1 when
    // there is none. A line of `text` that holds no such place is one ruledOutIn rules
    // out, so the search may pass over it; a place that leads to no match costs a look.
    qsizetype firstPlaceToLook(QStringView text) const;
    qsizetype lastPlaceToLook(QStringView text) const;

    const QString& needle() const { return needle_; }
    bool turkic() const { return turkic_; }

    struct Screen;

private:
    qsizetype placeToLook(QStringView text, bool forward) const;
    static bool placeCounts(std::string_view utf8, std::size_t start, std::size_t end);
    bool foldedClustersContain(std::string_view utf8) const;
    bool simpleSpanContains(std::string_view utf8, std::size_t from, std::size_t to, bool& found) const;
    bool windowsContain(std::string_view utf8,
                        const std::vector<std::pair<std::size_t, std::size_t>>& hits) const;

    QString needle_;
    std::string foldedNeedle_; // UTF-8, NFC, case-folded
    bool turkic_ = false;
    bool needleAscii_ = false;
    std::shared_ptr<const Screen> screen_; // shared by copies; never changed after construction
};

// NFC, full case folding (Turkic when `turkic`), NFC again: the form containment compares.
std::string foldForMatching(std::string_view utf8, bool turkic);
// The same, appended to `out`.
void appendFoldedForMatching(std::string& out, std::string_view utf8, bool turkic);

} // namespace lumora::platform
