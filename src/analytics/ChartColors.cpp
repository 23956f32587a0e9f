// The chart colours, light and dark.
#include "analytics/ChartColors.h"

#include "ui/Theme.h"

#include <algorithm>
#include <array>

namespace tandro {
namespace {

// Holds the chart colours as light and dark pairs and picks one by scheme. The public functions
// choose a pair and pass it to resolve, except for the user's colour, which comes from the theme,
// and the agents' colour, which is fixed.
struct SchemeColors
{
    QRgb light;
    QRgb dark;
};

constexpr SchemeColors CardBackground{0xF2F2F7, 0x2A2A2D};
constexpr SchemeColors EmptyCell{0xE4E4EC, 0x3A3A41};
constexpr std::array<SchemeColors, 4> HeatColors{{
    {0x9EA6E6, 0x444A88},
    {0x7F89DC, 0x5761C6},
    {0x6169CE, 0x828BDF},
    {0x4750B5, 0xB4BAF0},
}};

QColor resolve(const SchemeColors &colors, ColorScheme scheme)
{
    // fromRgb ignores the alpha byte, so these six-digit values come out opaque.
    return QColor::fromRgb(scheme == ColorScheme::dark ? colors.dark : colors.light);
}

} // namespace

QColor ChartColors::cardBackground(ColorScheme scheme)
{
    return resolve(CardBackground, scheme);
}

QColor ChartColors::emptyCell(ColorScheme scheme)
{
    return resolve(EmptyCell, scheme);
}

QColor ChartColors::heat(int level, ColorScheme scheme)
{
    // The table starts at level 1, hence the minus one: level 3 reads index 2, and level 7 is
    // clamped to 4 and reads index 3.
    return resolve(HeatColors.at(std::size_t(std::clamp(level, 1, 4) - 1)), scheme);
}

QColor ChartColors::level(int level, ColorScheme scheme)
{
    return level < 1 ? emptyCell(scheme) : heat(level, scheme);
}

QColor ChartColors::you(const QPalette &palette)
{
    return Theme::accent(palette);
}

QColor ChartColors::agents()
{
    return QColor::fromRgbF(0.851f, 0.349f, 0.149f);
}

} // namespace tandro
