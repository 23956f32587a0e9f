// ChartColors: the fixed colour set of the analytics charts and cards: the card fill, the five heat colours, the
// user's colour and the agents' colour. The appearance-dependent ones resolve against the palette they are drawn
// with, so a chart repaints in the other appearance on its next palette change.
#pragma once

#include "ui/Appearance.h"

#include <QColor>
#include <QPalette>

namespace tandro {

// Stateless; any thread.
class ChartColors
{
public:
    ChartColors() = delete;

    static QColor cardBackground(ColorScheme scheme);
    static QColor emptyCell(ColorScheme scheme);
    // The heat colour of level 1 to 4 (below 1 reads as 1, above 4 as 4): lighter to darker in the light scheme,
    // darker to lighter in the dark one.
    static QColor heat(int level, ColorScheme scheme);
    // The cell colour of any heat level: the empty cell below 1, the level-4 colour above 4.
    static QColor level(int level, ColorScheme scheme);

    static QColor cardBackground(const QPalette &palette) { return cardBackground(colorSchemeOf(palette)); }
    static QColor emptyCell(const QPalette &palette) { return emptyCell(colorSchemeOf(palette)); }
    static QColor level(int level, const QPalette &palette)
    {
        return ChartColors::level(level, colorSchemeOf(palette));
    }

    // The user's colour: the palette's accent.
    static QColor you(const QPalette &palette);
    // The agents' colour, the same in both schemes.
    static QColor agents();
};

} // namespace tandro
