// Text styles and colours.
#include "ui/Theme.h"

#include <QFontDatabase>

#include <array>

namespace tandro {
namespace {

// Turns the app's named styles, levels and colours into concrete fonts and QColors. Project
// colours are mapped to system colours and then looked up in one table with a light and a dark
// value each, so both kinds share the same shades. The overloads that take a palette find the
// scheme from it first and pass it on. Label and separator colours are not in the table: they are
// the palette's text colour with its alpha reduced.
struct SchemeColors
{
    QRgb light;
    QRgb dark;
};

// Index by SystemColor.
constexpr std::array<SchemeColors, 11> SystemColors{{
    {0xff3b30, 0xff453a}, // red
    {0xff9500, 0xff9f0a}, // orange
    {0xf5b800, 0xffd60a}, // yellow, a touch deeper in light so it reads on the pale panel
    {0x34c759, 0x30d158}, // green
    {0x30b0c7, 0x40c8e0}, // teal
    {0x007aff, 0x0a84ff}, // blue
    {0x5856d6, 0x5e5ce6}, // indigo
    {0xaf52de, 0xbf5af2}, // purple
    {0xff2d55, 0xff375f}, // pink
    {0x8e8e93, 0x98989d}, // gray
    {0x32ade6, 0x64d2ff}, // cyan
}};

// Each project colour has a namesake in the system table; cyan is the one system colour no project
// maps to. A value outside the enum falls back to gray.
SystemColor systemColorOf(ProjectColor color)
{
    switch (color) {
    case ProjectColor::gray:
        return SystemColor::gray;
    case ProjectColor::red:
        return SystemColor::red;
    case ProjectColor::orange:
        return SystemColor::orange;
    case ProjectColor::yellow:
        return SystemColor::yellow;
    case ProjectColor::green:
        return SystemColor::green;
    case ProjectColor::teal:
        return SystemColor::teal;
    case ProjectColor::blue:
        return SystemColor::blue;
    case ProjectColor::indigo:
        return SystemColor::indigo;
    case ProjectColor::purple:
        return SystemColor::purple;
    case ProjectColor::pink:
        return SystemColor::pink;
    }
    return SystemColor::gray;
}

} // namespace

int Theme::pixelSize(TextStyle style)
{
    switch (style) {
    case TextStyle::body:
    case TextStyle::headline:
        return 13;
    case TextStyle::callout:
        return 12;
    case TextStyle::subheadline:
        return 11;
    case TextStyle::footnote:
    case TextStyle::caption:
    case TextStyle::caption2:
        return 10;
    case TextStyle::title3:
        return 15;
    case TextStyle::title2:
        return 17;
    case TextStyle::title:
        return 22;
    }
    // Reached just for a value outside the enum, which is given the body size.
    return 13;
}

QFont Theme::font(TextStyle style, std::optional<QFont::Weight> weight)
{
    const QFont::Weight fallback = style == TextStyle::headline ? QFont::DemiBold : QFont::Normal;
    return systemFont(pixelSize(style), weight.value_or(fallback));
}

QFont Theme::systemFont(qreal pixels, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // A pixel size replaces the point size the system font may carry, so the text does not scale
    // with the screen's DPI setting. Fractions are rounded, 12.5 to 13; Qt refuses a pixel size of
    // 0, so `pixels` should be at least 0.5.
    font.setPixelSize(qRound(pixels));
    font.setWeight(weight);
    return font;
}

double Theme::labelAlpha(Hierarchy level)
{
    switch (level) {
    case Hierarchy::primary:
        return 0.85;
    case Hierarchy::secondary:
        return 0.5;
    case Hierarchy::tertiary:
        return 0.26;
    case Hierarchy::quaternary:
        return 0.18;
    }
    return 1;
}

QColor Theme::label(const QPalette &palette, Hierarchy level)
{
    // The lookup names no colour group, so it uses the palette's current one, unlike accent and
    // selection.
    return withOpacity(palette.color(QPalette::Text), labelAlpha(level));
}

QColor Theme::withOpacity(QColor color, double opacity)
{
    // Scales the existing alpha instead of replacing it, so calls can be stacked: a colour at 0.5
    // with opacity 0.16 ends at 0.08. The colour is a copy, and the caller's own is untouched.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QColor Theme::separator(const QPalette &palette)
{
    return withOpacity(palette.color(QPalette::Text), 0.16);
}

QColor Theme::accent(const QPalette &palette)
{
    // Asks for the active group by name, so the accent does not change when the palette's current
    // group is the inactive or disabled one.
    return palette.color(QPalette::Active, QPalette::Highlight);
}

QColor Theme::selection(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Highlight);
}

QColor Theme::system(SystemColor color, ColorScheme scheme)
{
    // The enum value is the index, so the table's rows must keep the enum's order: yellow is 2 and
    // finds the third row. A value past the end makes at() throw instead of reading beyond the
    // table.
    const SchemeColors &colors = SystemColors.at(std::size_t(color));
    // The table's values carry no alpha byte; this overload of fromRgb ignores alpha and gives an
    // opaque colour, where fromRgba would give a fully transparent one.
    return QColor::fromRgb(scheme == ColorScheme::dark ? colors.dark : colors.light);
}

QColor Theme::system(SystemColor color, const QPalette &palette)
{
    return system(color, colorSchemeOf(palette));
}

QColor Theme::project(ProjectColor color, ColorScheme scheme)
{
    return system(systemColorOf(color), scheme);
}

QColor Theme::project(ProjectColor color, const QPalette &palette)
{
    return project(color, colorSchemeOf(palette));
}

} // namespace tandro
