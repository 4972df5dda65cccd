/*
 * Checks the mapping from one UTF-16 unit to the unit drawn for it, first from a table of single
 * units, then over a whole line, whose length must not change.
 */
#include "results_view/display_text.h"

#include <QTest>

using namespace lumora;
using namespace Qt::StringLiterals;

// The characters the results view draws in place of invisible ones.
class TestDisplayText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void substitutions_data();
    void substitutions();
    void lineKeepsItsLength();
};

void TestDisplayText::substitutions_data()
{
    // Equal values in a row mean that the unit is drawn as itself.
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("shown");
    // Control characters below the space map to 0x2400 plus their own value, so 0x1B gives 0x241B;
    // tab is the exception, and DEL has a picture of its own.
    QTest::newRow("NUL") << 0x0000 << 0x2400;
    QTest::newRow("BEL") << 0x0007 << 0x2407;
    QTest::newRow("tab stays") << 0x0009 << 0x0009;
    QTest::newRow("VT") << 0x000B << 0x240B;
    QTest::newRow("ESC") << 0x001B << 0x241B;
    QTest::newRow("US") << 0x001F << 0x241F;
    QTest::newRow("space stays") << 0x0020 << 0x0020;
    QTest::newRow("DEL") << 0x007F << 0x2421;
    QTest::newRow("ALM") << 0x061C << int(kBidiControlMark);
    QTest::newRow("LRM") << 0x200E << int(kBidiControlMark);
    QTest::newRow("RLM") << 0x200F << int(kBidiControlMark);
    QTest::newRow("LRE") << 0x202A << int(kBidiControlMark);
    QTest::newRow("RLO") << 0x202E << int(kBidiControlMark);
    // This row and 0x206A below lie one past a substituted range and pin where it ends.
    QTest::newRow("narrow no-break space stays") << 0x202F << 0x202F;
    QTest::newRow("LRI") << 0x2066 << int(kBidiControlMark);
    QTest::newRow("PDI") << 0x2069 << int(kBidiControlMark);
    QTest::newRow("after the isolates stays") << 0x206A << 0x206A;
    QTest::newRow("line separator") << 0x2028 << 0x2424;
    QTest::newRow("Hebrew letter stays") << 0x05D0 << 0x05D0;
    QTest::newRow("zero-width joiner stays") << 0x200D << 0x200D;
    QTest::newRow("high surrogate stays") << 0xD83D << 0xD83D;
}

void TestDisplayText::substitutions()
{
    QFETCH(int, unit);
    QFETCH(int, shown);
    const auto c = static_cast<char16_t>(unit);
    QCOMPARE(int(displayedUnit(c)), shown);
    // The predicate must agree with the mapping: true exactly when the drawn unit differs.
    QCOMPARE(isSubstitutedForDisplay(c), unit != shown);
}

void TestDisplayText::lineKeepsItsLength()
{
    // The emoji takes four UTF-16 units, two surrogate pairs, which must come through unbroken.
    // Equal length keeps offsets in the drawn line valid in the original.
    const QString line = u"a\u0001b\u202Ec👍🏽\td\u007F"_s;
    const QString shown = displayedText(line);
    QCOMPARE(shown.size(), line.size());
    QCOMPARE(shown, u"a\u2401b\u2B1Ac👍🏽\td\u2421"_s);
    QCOMPARE(displayedText(QStringView()), QString());
}

QTEST_MAIN(TestDisplayText)
#include "test_display_text.moc"
