/*
 * Pins the built-in predicate, filter and style lists entry by entry and in order, along with the
 * one-entry list a window starts with and the version at which signpost settings begin. Each data
 * row carries a complete actual list and a complete expected one, so a single comparison loop
 * serves all the lists.
 */
#include "settings/default_lists.h"

#include <QTest>

using namespace lumora;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(NamedSpecList)

class TestDefaultLists : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void holdsTheDefaultEntries_data();
    void holdsTheDefaultEntries();
    void windowsStartWithNone();
};

void TestDefaultLists::holdsTheDefaultEntries_data()
{
    QTest::addColumn<NamedSpecList>("actual");
    QTest::addColumn<NamedSpecList>("expected");

    QTest::newRow("predicates")
        << defaultPredicateList()
        << NamedSpecList{
               {u"none"_s, u""_s},
               {u"TimeMachineBasic"_s, u"subsystem == \"com.apple.TimeMachine\""_s},
               {u"TimeMachineFull"_s,
                u"subsystem == \"com.apple.TimeMachine\" || eventMessage CONTAINS[c] \"backup\" || "
                u"eventMessage CONTAINS[c] \"Time Machine\" || eventMessage CONTAINS[c] \"TimeMachine\""_s},
               {u"error"_s, u"eventMessage CONTAINS[c] \"error\""_s},
               {u"==="_s, u"eventMessage CONTAINS[c] \"===\""_s},
               {u"kernel"_s, u"processID = 0"_s},
               {u"lumorafeed"_s, u"subsystem == \"app.lumora.feed\""_s},
           };

    QTest::newRow("filters") << defaultFilterList()
                             << NamedSpecList{{u"none"_s, u""_s},           {u"error"_s, u"error"_s},
                                              {u"apple"_s, u"apple"_s},     {u"kernel"_s, u"kernel"_s},
                                              {u"sandbox"_s, u"sandbox"_s}, {u"start"_s, u"start"_s},
                                              {u"fail"_s, u"fail"_s},       {u"==="_s, u"==="_s},
                                              {u"boot:"_s, u"boot:"_s},     {u"shutdown"_s, u"shutdown"_s}};

    // Only the starters entry differs between systems, so it is the parameter and the other five
    // entries are fixed here.
    const auto styles = [](const QString& starters) {
        return NamedSpecList{
            {u"none"_s, u"0h 4 10"_s},          {u"basic"_s, u"0h 5r 10"_s},
            {u"basic+"_s, u"0h 4r 6g 9b 10"_s}, {u"regular"_s, u"0hr 2g 6b 9b 4r 10"_s},
            {u"starters"_s, starters},          {u"starters+"_s, u"0 2g 6 9 4b 3 11fr 13fg 10"_s}};
    };
    // The two texts differ only in their last field: version 12 gets the list that stops at 15,
    // and 13 and above get the one that goes on to 16. The rows for 12 and 13 stand on either side
    // of that step.
    const QString toField16 = u"0hr 1 2 3 4b 5 6 7 8 9 10g 11 12 13 14 15 16"_s;
    const QString toField15 = u"0hr 1 2 3 4b 5 6 7 8 9 10g 11 12 13 14 15"_s;
    QTest::newRow("styles on 10.12") << defaultStyleList(12) << styles(toField15);
    QTest::newRow("styles on 10.13") << defaultStyleList(13) << styles(toField16);
    // The row for 11 passes 16, so the version argument carries on the count of the 10.x systems.
    QTest::newRow("styles on 11") << defaultStyleList(16) << styles(toField16);
    QTest::newRow("styles on later systems") << defaultStyleList(17) << styles(toField16);
}

void TestDefaultLists::holdsTheDefaultEntries()
{
    QFETCH(NamedSpecList, actual);
    QFETCH(NamedSpecList, expected);
    // QCOMPARE returns on failure, so checking the sizes first keeps at(i) from running past a
    // shorter actual list. Names and values are compared singly so that a failure shows the
    // differing string.
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(actual.at(i).name, expected.at(i).name);
        QCOMPARE(actual.at(i).value, expected.at(i).value);
    }
}

void TestDefaultLists::windowsStartWithNone()
{
    // The outer parentheses keep the preprocessor from splitting the braced list into several
    // macro arguments at its comma.
    QCOMPARE(initialCustomList(), (NamedSpecList{{u"none"_s, QString()}}));
    QCOMPARE(kInitialSelectionText, u"none"_s);
    QVERIFY(!signpostSettingsExist(12));
    QVERIFY(signpostSettingsExist(13));
}

QTEST_GUILESS_MAIN(TestDefaultLists)
#include "test_default_lists.moc"
