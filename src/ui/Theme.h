// Theme: the text styles, label colours, accent and named colours every view draws with, in the light and dark
// palettes of Appearance. Sizes are logical pixels; colours follow the palette a widget draws with.
#pragma once

#include "model/Project.h"
#include "ui/Appearance.h"

#include <QColor>
#include <QFont>
#include <QPalette>

#include <optional>

namespace tandro {

enum class TextStyle { body, callout, subheadline, footnote, caption, caption2, headline, title3, title2, title };

// How far a text or shape steps back: the text colour at falling alpha.
enum class Hierarchy { primary, secondary, tertiary, quaternary };

enum class SystemColor { red, orange, yellow, green, teal, blue, indigo, purple, pink, gray, cyan };

// Stateless; safe on the main thread (fonts) and any thread (colours).
class Theme
{
public:
    Theme() = delete;

    // Body 13, callout 12, subheadline 11, footnote, caption and caption 2 10, headline 13, title 3 15, title 2 17,
    // title 22.
    static int pixelSize(TextStyle style);
    // The system font at the style's size; the headline is semibold unless `weight` says otherwise.
    static QFont font(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt);
    // The system font at `pixels`.
    static QFont systemFont(qreal pixels, QFont::Weight weight = QFont::Normal);

    // The alpha of a hierarchy level over the text colour: 0.85, 0.5, 0.26, 0.18.
    static double labelAlpha(Hierarchy level);
    // The palette's text colour at the level's alpha.
    static QColor label(const QPalette &palette, Hierarchy level);
    // `color` at `opacity` times its own alpha.
    static QColor withOpacity(QColor color, double opacity);
    // Hairline dividers: the text colour at 0.16, drawn at the opacity each divider asks for.
    static QColor separator(const QPalette &palette);
    // The accent: the palette's highlight.
    static QColor accent(const QPalette &palette);
    // The colour a selected row or chosen control is filled with: the highlight too.
    static QColor selection(const QPalette &palette);

    static QColor system(SystemColor color, ColorScheme scheme);
    static QColor system(SystemColor color, const QPalette &palette);
    static QColor project(ProjectColor color, ColorScheme scheme);
    static QColor project(ProjectColor color, const QPalette &palette);
};

} // namespace tandro
