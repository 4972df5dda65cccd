/*
 * Builds the lists of named entries a store starts with: predicates, filters and styles, plus the
 * one-entry list an editor holds before it loads. Each list opens with "none", so the index 0 that
 * writeDefaults stores for the three list pop-ups selects it; that entry has to stay first.
 */
#include "settings/default_lists.h"

using namespace Qt::StringLiterals;

namespace lumora {

NamedSpecList defaultPredicateList()
{
    return {
        {u"none"_s, QString()},
        {u"TimeMachineBasic"_s, uR"(subsystem == "com.apple.TimeMachine")"_s},
        {u"TimeMachineFull"_s,
         uR"(subsystem == "com.apple.TimeMachine" || eventMessage CONTAINS[c] "backup" || eventMessage CONTAINS[c] "Time Machine" || eventMessage CONTAINS[c] "TimeMachine")"_s},
        {u"error"_s, uR"(eventMessage CONTAINS[c] "error")"_s},
        {u"==="_s, uR"(eventMessage CONTAINS[c] "===")"_s},
        {u"kernel"_s, u"processID = 0"_s},
        {kCompanionToolName, u"subsystem == \""_s + kCompanionSubsystem + u'"'},
    };
}

NamedSpecList defaultFilterList()
{
    // Each text serves as both name and value, so "error" becomes the pair error, error.
    NamedSpecList list{{u"none"_s, QString()}};
    for (const QString& text : {u"error"_s, u"apple"_s, u"kernel"_s, u"sandbox"_s, u"start"_s, u"fail"_s,
                                u"==="_s, u"boot:"_s, u"shutdown"_s})
        list.append({text, text});
    return list;
}

NamedSpecList defaultStyleList(int osVersion)
{
    // Only "starters" depends on the system version: it ends in 16 where signpostSettingsExist
    // holds, else in 15.
    const QString starters = signpostSettingsExist(osVersion)
                                 ? u"0hr 1 2 3 4b 5 6 7 8 9 10g 11 12 13 14 15 16"_s
                                 : u"0hr 1 2 3 4b 5 6 7 8 9 10g 11 12 13 14 15"_s;
    return {
        {u"none"_s, u"0h 4 10"_s},          {u"basic"_s, u"0h 5r 10"_s},
        {u"basic+"_s, u"0h 4r 6g 9b 10"_s}, {u"regular"_s, u"0hr 2g 6b 9b 4r 10"_s},
        {u"starters"_s, starters},          {u"starters+"_s, u"0 2g 6 9 4b 3 11fr 13fg 10"_s},
    };
}

NamedSpecList initialCustomList()
{
    return {{u"none"_s, QString()}};
}

} // namespace lumora
