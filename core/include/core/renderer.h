#pragma once

#include "core/entry_selection.h"
#include "core/parsed_log.h"
#include "core/style_spec.h"
#include "core/styled_text.h"
#include "platform/settings_store.h"

#include <QString>

#include <atomic>
#include <functional>

namespace lumora {

// The most UTF-16 units a rendering holds (2 GiB of text). Beyond it the text is no use
// to anyone, and on a system that overcommits memory its growth would not fail but
// exhaust the machine; the rendering is refused instead.
inline constexpr qsizetype kMaxRenderedUnits = qsizetype(1) << 30;

// What one rendering reads from the main window.
struct RenderSettings {
    int osVersion = 17;
    int styleIndex = 0;     // comboStyle's selected index; -1: typed
    int styleItemCount = 0; // comboStyle's number of items
    QString styleComboText; // comboStyle's text
    NamedSpecList specStyleList;
    double fontSize = kDefaultTextSize;
    SelectionSettings selection;
    qsizetype maxTextUnits = kMaxRenderedUnits;
};

struct [[nodiscard]] RenderResult {
    StyledText text;
    // The text would exceed maxTextUnits, or memory ran out: `text` is empty and the
    // window keeps what it shows (renderTooLargeText says why).
    bool tooLarge = false;
    QString entryCountText;
    // False when there was no document: the window's entry count keeps its text.
    bool entryCountChanged = false;
    SelectionStatus selectionStatus;
    // The watch's stop flag ended the rendering: `text` is whatever was done, of no use.
    bool stopped = false;
    qsizetype shownEntries = 0;
    // The cap ended the walk with entries left: `passedEntries` had passed the kind test
    // (the cap plus one) and `unreadEntries` were never looked at.
    bool capStopped = false;
    qint64 passedEntries = 0;
    qsizetype unreadEntries = 0;
    // The UTF-16 offset in `text` where the entries from the watch's markEntry on begin
    // (the text's size when none of them is shown); -1 when none was asked for.
    qsizetype markedOffset = -1;
};

// How a rendering on a worker is watched: it may be stopped between two entries, and it
// hands its first lines over early, so that a window can show them at once.
struct RenderWatch {
    const std::atomic<bool>* stop = nullptr;
    // Once this many entries are rendered, `firstLines` gets a copy of the text so far (the
    // whole text starts with it) and the counts as the whole will have them. Not called
    // when the rendering ends first.
    qsizetype firstEntries = 0;
    std::function<void(RenderResult)> firstLines;
    // Where in the text the entries from this one on begin goes to markedOffset, so that
    // a window that shows the cap's newest entries knows how many lines arrived without
    // rendering them again (-1: none asked for).
    qsizetype markEntry = -1;
};

// The style string the settings choose: the typed text when no item is selected, the
// selected named style's value, or the empty style for an index beyond the items.
QString chosenStyleString(const RenderSettings& settings);

// Renders the entries the selection admits, one line per entry: each column's piece is
// the field's text cut by its letters plus one space, coloured by its letters; every
// line ends in a line feed; the monospaced font covers everything. `log` null: no
// document, so the text stays empty and the entry count is left alone.
RenderResult renderLogText(const ParsedLog* log, const RenderSettings& settings,
                           const RenderWatch& watch = {});

// renderLogText of the entries from `first` on alone, as they would follow the earlier
// ones: what Follow appends when entries arrive. The cap counts from `first`.
RenderResult renderLogTextFrom(const ParsedLog* log, const RenderSettings& settings, EntryIndex first,
                               const RenderWatch& watch = {});

// Where a capped rendering that keeps the newest entries starts: the first of the last
// entries that pass the kind test, as many as a capped rendering shows (0 with the cap off).
EntryIndex firstOfNewestEntries(const ParsedLog& log, const SelectionSettings& settings);

// The alert of a rendering that could not be held.
QString renderTooLargeText();

// "(2345)" while the cap is on, "2345" otherwise.
QString entryCountText(qsizetype entries, bool limitEntries);

// A field's text cut as a column's letters say, counted in user-perceived characters.
std::string_view cutFieldText(std::string_view utf8, TextCut cut);

} // namespace lumora
