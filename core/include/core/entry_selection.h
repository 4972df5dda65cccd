#pragma once

#include "core/parsed_log.h"
#include "platform/regex.h"
#include "platform/settings_store.h"
#include "platform/text.h"
#include <vocabulary/view_switches.h>

#include <QString>

#include <chrono>
#include <optional>

namespace lumora {

// What one rendering reads from the main window to choose its entries.
struct SelectionSettings {
    int filterIndex = 0;     // comboFilter's selected index; -1: the user typed a text
    QString filterComboText; // comboFilter's text
    NamedSpecList specFiltList;
    ShownEntries shown;
    // Monotonic time one message may take a pattern; beyond it the message counts as
    // not matching and is counted in SelectionStatus::timedOutEntries.
    std::chrono::milliseconds perMatchLimit{50};
    // Monotonic time all pattern matching of one rendering may take together.
    std::chrono::milliseconds patternBudget{3000};
    // The locale of containment; empty: the user's current locale.
    QString localeName;
};

// What the window tells the user after a rendering with a pattern filter.
struct SelectionStatus {
    qsizetype timedOutEntries = 0; // entries whose match ran out of time (not shown)
    bool budgetExhausted = false;  // matching stopped; later entries were not looked at
    // A starred filter whose pattern is empty or does not compile: ICU's reason (empty for
    // an empty pattern), and the text the filter looks for instead.
    bool patternRefused = false;
    QString patternError;
    QString containedText;
};

enum class FilterMode { None, Containment, Pattern };

// The kind test alone (also used by the CSV conversion): an entry whose "eventType" is
// "logEvent", "signpostEvent" or "activityCreateEvent" passes only while its switch is
// on; any other value, or none, always passes.
bool passesKindTest(const LogEntry& entry, const ShownEntries& shown);

// The entry selection of one rendering: kind switches, the cap and the text filter.
// The renderer asks limitReached() before each entry and admits() for each entry reached.
class EntrySelection {
public:
    // A typed filter starting with "*" is the pattern after the star; when that rest is
    // empty or does not compile, the whole typed text (star included) is a containment
    // filter. A named filter whose name starts with "*" compiles its value unchanged,
    // falling back to containment of the value. Any other filter is containment. A
    // selected index outside the list (other than -1) is taken as "none".
    static EntrySelection prepare(const SelectionSettings& settings);

    // True once more than shown.logCap entries have passed the kind test (cap on), or once
    // the pattern budget is spent: the walk ends there.
    bool limitReached() const;
    // The cap's part of limitReached().
    bool capReached() const;
    // Whether the entry is shown. Raises the passed count when the kind test passes. An
    // entry whose pattern match the budget cut short is not shown.
    bool admits(const LogEntry& entry);

    FilterMode mode() const { return mode_; }
    const QString& filterText() const { return filterText_; }
    SelectionStatus status() const { return status_; }
    // Entries that passed the kind test so far.
    qint64 passedCount() const { return passed_; }

private:
    EntrySelection() = default;
    bool messageMatchesPattern(std::string_view message);

    FilterMode mode_ = FilterMode::None;
    QString filterText_;
    bool filterActive_ = false;
    std::optional<platform::ContainmentMatcher> containment_;
    std::optional<platform::RegexPattern> pattern_;
    qint64 passed_ = 0;
    ShownEntries shown_;
    std::chrono::nanoseconds perMatchLimit_{};
    std::chrono::nanoseconds budgetLeft_{};
    SelectionStatus status_;
};

} // namespace lumora
