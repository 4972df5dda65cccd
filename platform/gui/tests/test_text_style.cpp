/*
 * Measures the shades and fonts of the text style instead of comparing them with fixed values.
 * Each base colour goes into a palette, textColor picks the shades for it, and the helpers compute
 * their contrast with that base from relative luminance. The font tests feed sizes, unusable ones
 * included, and read back the size and the face that result.
 */
#include "platform/text_style.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QTest>

#include <cmath>
#include <limits>

using namespace lumora;
using namespace lumora::platform;
using namespace Qt::StringLiterals;

namespace {

// Turns an sRGB channel from 0 to 1 into linear light: a straight line near black, a power curve
// above it. 0 stays 0 and 1 stays 1.
double channel(double c)
{
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white gives 1. Green counts most because the eye
// is most sensitive to it.
double luminance(const QColor& color)
{
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF())
           + 0.0722 * channel(color.blueF());
}

// The contrast ratio of two colours as accessibility guidelines define it.
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. White and
    // black give 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Base decides whether the palette counts as dark, and Text is what the Standard colour returns.
QPalette paletteWith(const QColor& base, const QColor& text)
{
    QPalette palette;
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Window, base);
    palette.setColor(QPalette::Text, text);
    return palette;
}

} // namespace

// Shades and fonts of the platform's text style.
class TestTextStyle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void coloursAreReadableOnTheBase_data();
    void coloursAreReadableOnTheBase();
    void standardIsThePaletteText();
    void monospacedFontSizes_data();
    void monospacedFontSizes();
    void defaultRoleIsTheGeneralFont();
};

// The greys are the harder cases: 0xF0 is darker than white and 0x2B lighter than black, so each
// leaves its set of shades less contrast. 0x2B has a lightness of about 0.17, well under the limit
// of 0.5.
void TestTextStyle::coloursAreReadableOnTheBase_data()
{
    QTest::addColumn<QColor>("base");
    QTest::addColumn<bool>("dark");
    QTest::newRow("white") << QColor(Qt::white) << false;
    QTest::newRow("light grey") << QColor(0xF0, 0xF0, 0xF0) << false;
    QTest::newRow("black") << QColor(Qt::black) << true;
    QTest::newRow("dark grey") << QColor(0x1E, 0x1E, 0x1E) << true;
    QTest::newRow("charcoal") << QColor(0x2B, 0x2B, 0x2B) << true;
}

void TestTextStyle::coloursAreReadableOnTheBase()
{
    QFETCH(QColor, base);
    QFETCH(bool, dark);
    const QPalette palette = paletteWith(base, dark ? Qt::white : Qt::black);
    QCOMPARE(isDarkPalette(palette), dark);

    const QColor red = textColor(TextColor::Red, palette);
    const QColor green = textColor(TextColor::Green, palette);
    const QColor blue = textColor(TextColor::Blue, palette);
    for (const QColor& color : {red, green, blue})
        QVERIFY2(contrast(color, base) >= 4.5, qPrintable(color.name() + u" on "_s + base.name()));

    // Each shade must still read as its colour.
    const auto hueNear = [](const QColor& color, int hue, int tolerance) {
        // Hue is an angle, so the shorter way round the circle counts. The light red has a hue of
        // about 354; its distance to 0 is min(354, 6) = 6, within the tolerance of 20.
        const int h = color.hslHue();
        const int distance = std::min(std::abs(h - hue), 360 - std::abs(h - hue));
        return distance <= tolerance;
    };
    QVERIFY2(hueNear(red, 0, 20), qPrintable(red.name()));
    QVERIFY2(hueNear(green, 130, 30), qPrintable(green.name()));
    QVERIFY2(hueNear(blue, 215, 25), qPrintable(blue.name()));
}

void TestTextStyle::standardIsThePaletteText()
{
    // The text colour equals none of the fixed shades, so it can only have come from the palette.
    const QPalette palette = paletteWith(QColor(0x10, 0x20, 0x30), QColor(0xAB, 0xCD, 0xEF));
    QCOMPARE(textColor(TextColor::Standard, palette), QColor(0xAB, 0xCD, 0xEF));
}

void TestTextStyle::monospacedFontSizes_data()
{
    QTest::addColumn<double>("points");
    QTest::addColumn<double>("expected");
    QTest::newRow("default size") << 12.0 << 12.0;
    QTest::newRow("smallest of the size actions") << 4.0 << 4.0;
    QTest::newRow("fractional") << 13.5 << 13.5;
    // Zero, negative, NaN and infinite sizes all fall back to the default. Infinity is not capped
    // like the last row's 1e9, because the check for finite values comes first.
    QTest::newRow("zero") << 0.0 << kDefaultFontPoints;
    QTest::newRow("negative") << -3.0 << kDefaultFontPoints;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << kDefaultFontPoints;
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << kDefaultFontPoints;
    QTest::newRow("absurdly large") << 1e9 << kMaxFontPoints;
}

void TestTextStyle::monospacedFontSizes()
{
    QFETCH(double, points);
    QFETCH(double, expected);
    const QFont font = monospacedFont(points);
    QCOMPARE(font.pointSizeF(), expected);
    // QFontInfo describes the face that was really matched, not the one requested, so this fails
    // if a proportional font was substituted.
    QVERIFY(QFontInfo(font).fixedPitch());
    QCOMPARE(fontForRole(FontRole::Monospaced, points), font);
}

void TestTextStyle::defaultRoleIsTheGeneralFont()
{
    // 15 differs from the default of 12, so the check shows that the size was passed on.
    const QFont font = fontForRole(FontRole::Default, 15.0);
    QCOMPARE(font.pointSizeF(), 15.0);
    QCOMPARE(font.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
}

QTEST_MAIN(TestTextStyle)
#include "test_text_style.moc"
