#include "platform/text_style.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lumora::platform {

namespace {

// Shades after the platform's accessible system colours: the light set is dark enough
// for a white base, the dark set light enough for a black one.
struct Shades {
    QColor red;
    QColor green;
    QColor blue;
};

const Shades& lightShades()
{
    static const Shades shades{QColor(0xD7, 0x00, 0x15), QColor(0x1A, 0x7A, 0x30), QColor(0x00, 0x40, 0xDD)};
    return shades;
}

const Shades& darkShades()
{
    static const Shades shades{QColor(0xFF, 0x69, 0x61), QColor(0x32, 0xD7, 0x4B), QColor(0x40, 0x9C, 0xFF)};
    return shades;
}

double usablePoints(double points)
{
    if (!std::isfinite(points) || points <= 0.0)
        return kDefaultFontPoints;
    return std::min(points, kMaxFontPoints);
}

} // namespace

bool isDarkPalette(const QPalette& palette)
{
    return palette.color(QPalette::Base).lightnessF() < 0.5;
}

QColor textColor(TextColor color, const QPalette& palette)
{
    const Shades& shades = isDarkPalette(palette) ? darkShades() : lightShades();
    switch (color) {
    case TextColor::Red:
        return shades.red;
    case TextColor::Green:
        return shades.green;
    case TextColor::Blue:
        return shades.blue;
    case TextColor::Standard:
        break;
    }
    return palette.color(QPalette::Text);
}

QColor textColor(TextColor color)
{
    return textColor(color, QGuiApplication::palette());
}

QFont monospacedFont(double points)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A platform without a theme may name a proportional face as its fixed font.
    if (!QFontInfo(font).fixedPitch()) {
        font.setFamilies({u"monospace"_s});
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
    }
    font.setPointSizeF(usablePoints(points));
    return font;
}

QFont fontForRole(FontRole role, double points)
{
    if (role == FontRole::Monospaced)
        return monospacedFont(points);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(usablePoints(points));
    return font;
}

} // namespace lumora::platform
