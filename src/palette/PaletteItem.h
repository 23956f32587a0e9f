// PaletteItem: one row of a command-palette list, with the colour token of its dot and the one rule that runs a
// chosen row.
#pragma once

#include "model/Project.h"

#include <QColor>
#include <QList>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace tandro {

// The colour of a row's dot, named rather than fixed so the theme gives it for the light or dark palette.
class PaletteDot
{
public:
    enum class Tone { project, red, orange, secondary };

    static PaletteDot of(ProjectColor color) { return PaletteDot(Tone::project, color); }
    static PaletteDot red() { return PaletteDot(Tone::red); }
    static PaletteDot orange() { return PaletteDot(Tone::orange); }
    static PaletteDot secondary() { return PaletteDot(Tone::secondary); }

    Tone tone() const { return m_tone; }
    // The project colour of a project dot; gray for the other tones.
    ProjectColor projectColor() const { return m_projectColor; }
    QColor color(const QPalette &palette) const;

    bool operator==(const PaletteDot &) const = default;

private:
    explicit PaletteDot(Tone tone, ProjectColor projectColor = ProjectColor::gray)
        : m_tone(tone)
        , m_projectColor(projectColor)
    {}

    Tone m_tone;
    ProjectColor m_projectColor;
};

// A plain value made afresh each time its list is built; `run` holds the values the row showed. Titles and
// subtitles carry task titles, project and route names and typed text: they are data, drawn as plain text.
struct PaletteItem
{
    QUuid id = freshId();
    QString title;
    std::optional<QString> subtitle;
    QString systemImage; // a symbol name of the ui's registry
    std::optional<PaletteDot> dot;
    QStringList aliases; // further words the query matches
    bool isDestructive = false;
    bool closes = true; // false: the row leads on, and shows a chevron
    std::function<void()> run;

    // A new identifier for every item built, cheap enough for lists of thousands per keystroke.
    static QUuid freshId();
};

// Runs the item at `index` and then, when it closes the palette, `close`. An index outside the list does nothing;
// returns whether an item ran.
bool runPaletteItem(const QList<PaletteItem> &items, qsizetype index, const std::function<void()> &close);

} // namespace tandro
