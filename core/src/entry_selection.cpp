/*
 * Decides, entry by entry, which log entries a rendering shows. prepare() turns the settings into
 * a kind test and at most one message filter, a compiled pattern or a containment search; admits()
 * then applies the kind test, the count and the filter in that order. The passed count, the
 * pattern time left and the status carry over between calls, so results can depend on the order in
 * which entries are offered. capReached() and limitReached() only report on that state: admits()
 * does not consult the cap itself.
 */
#include "core/entry_selection.h"

#include "core/catalogue_field.h"

#include <algorithm>

namespace lumora {
namespace {

using Clock = platform::RegexPattern::Clock;

// `text` is what containment searches for, also when compiling `patternText` is refused; a typed
// star stays part of it.
struct FilterChoice {
    bool active = false;
    QString text;
    bool tryPattern = false;
    QString patternText;
};

FilterChoice chooseFilter(const SelectionSettings& settings)
{
    const int index = settings.filterIndex;
    // Index -1 takes the typed text; any other index below 1 or past the list's end means no
    // filter.
    if (index == -1) {
        const QString& typed = settings.filterComboText;
        // The star marks a pattern; the pattern is what follows it.
        const bool starred = typed.startsWith(u'*');
        // Typing "*ab" gives the pattern "ab" and the text "*ab". A lone "*" leaves nothing to
        // compile, so tryPattern stays false and prepare() reports the refusal.
        return {true, typed, starred && typed.size() > 1, starred ? typed.sliced(1) : QString()};
    }
    if (index <= 0 || index >= settings.specFiltList.size())
        return {};
    const NamedSpec& named = settings.specFiltList.at(index);
    // Here the star sits in the spec's name, so the value serves whole as pattern and as fallback
    // text.
    return {true, named.value, named.name.startsWith(u'*'), named.value};
}

// A negative limit allows no time at all; a day is more than any rendering may take and keeps
// deadlines far from overflowing.
std::chrono::nanoseconds clampedLimit(std::chrono::milliseconds limit)
{
    return std::clamp<std::chrono::milliseconds>(limit, std::chrono::milliseconds::zero(),
                                                 std::chrono::hours(24));
}

bool eventTypeIs(const FieldValue& value, std::string_view expected)
{
    return value.type == FieldValue::Type::Text && value.text == expected;
}

} // namespace

bool passesKindTest(const LogEntry& entry, const ShownEntries& shown)
{
    const FieldValue type = entry.value(CatalogueField::eventType);
    if (eventTypeIs(type, "logEvent"))
        return shown.showLogEntries;
    if (eventTypeIs(type, "signpostEvent"))
        return shown.showSignposts;
    if (eventTypeIs(type, "activityCreateEvent"))
        return shown.showActivities;
    // An entry with another event type, or with none, cannot be hidden by the three switches.
    return true;
}

EntrySelection EntrySelection::prepare(const SelectionSettings& settings)
{
    EntrySelection selection;
    selection.shown_ = settings.shown;
    selection.perMatchLimit_ = clampedLimit(settings.perMatchLimit);
    selection.budgetLeft_ = clampedLimit(settings.patternBudget);

    const FilterChoice choice = chooseFilter(settings);
    if (!choice.active)
        return selection;
    selection.filterActive_ = true;
    if (choice.tryPattern) {
        QString error;
        selection.pattern_ = platform::RegexPattern::compile(choice.patternText, &error);
        if (selection.pattern_) {
            selection.mode_ = FilterMode::Pattern;
            selection.filterText_ = choice.patternText;
            return selection;
        }
        // A refused pattern does not end the preparation: the filter falls back to containment and
        // the status keeps the reason.
        selection.status_.patternRefused = true;
        selection.status_.patternError = error;
    } else if (settings.filterIndex == -1 && choice.text == u"*") {
        selection.status_.patternRefused = true;
    }
    selection.mode_ = FilterMode::Containment;
    selection.filterText_ = choice.text;
    if (selection.status_.patternRefused)
        selection.status_.containedText = choice.text;
    selection.containment_.emplace(choice.text, settings.localeName.isEmpty() ? platform::currentLocaleName()
                                                                              : settings.localeName);
    return selection;
}

bool EntrySelection::limitReached() const
{
    return capReached() || status_.budgetExhausted;
}

bool EntrySelection::capReached() const
{
    // One entry more than the cap must have passed: with a cap of 100, the 100th leaves this false
    // and the 101st makes it true.
    return shown_.limitEntries && shown_.logCap < passed_;
}

bool EntrySelection::admits(const LogEntry& entry)
{
    if (!passesKindTest(entry, shown_))
        return false;
    // Counted before the message filter, so the cap applies to entries of the shown kinds,
    // matching or not.
    ++passed_;
    if (!filterActive_)
        return true;
    // A message of another JSON type is not produced by `log`; it is treated as absent.
    const FieldValue message = entry.value(CatalogueField::eventMessage);
    if (message.type != FieldValue::Type::Text)
        return false;
    if (mode_ == FilterMode::Pattern)
        return messageMatchesPattern(message.text);
    return containment_->containedIn(message.text);
}

bool EntrySelection::messageMatchesPattern(std::string_view message)
{
    if (status_.budgetExhausted)
        return false;
    if (budgetLeft_ <= std::chrono::nanoseconds::zero()) {
        status_.budgetExhausted = true;
        return false;
    }
    // A tie goes to the budget: with 50 ms per match and 50 ms left, a timeout marks the budget as
    // exhausted instead of counting a timed-out entry.
    const bool budgetBinds = budgetLeft_ <= perMatchLimit_;
    const auto allowed = std::min(perMatchLimit_, budgetLeft_);
    const Clock::time_point start = Clock::now();
    const platform::MatchOutcome outcome = pattern_->findIn(message, start + allowed);
    // Each attempt is charged whatever its outcome, so many quick matches can use up the budget
    // too.
    budgetLeft_ -= Clock::now() - start;
    if (outcome == platform::MatchOutcome::TimedOut) {
        // Cut short by the rendering's budget rather than its own limit: not tested.
        if (budgetBinds || budgetLeft_ <= std::chrono::nanoseconds::zero())
            status_.budgetExhausted = true;
        else
            ++status_.timedOutEntries;
        return false;
    }
    // A search that finished keeps its result even when it spent the last of the budget; the
    // entries after it are turned away.
    if (budgetLeft_ <= std::chrono::nanoseconds::zero())
        status_.budgetExhausted = true;
    return outcome == platform::MatchOutcome::Match;
}

} // namespace lumora
