// SceneKit: what the onboarding's illustrations are made of. A scene is described as a list of SceneItems (cards,
// mock task rows' texts and marks, tiles, the fork that joins the product's mark to its agents, bars), each placed
// in the scene's frame with its opacity and scale; paintScene draws such a list. SceneMoment says how far a scene
// has come: its stage and the time since that stage was reached, along which every change eases.
#pragma once

#include "model/TaskItem.h"
#include "model/delegation/AgentKey.h"
#include "ui/Theme.h"

#include <QFont>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <limits>
#include <optional>

class QPainter;

namespace tandro {

// The colours a scene paints with, resolved against the palette it is drawn in.
enum class SceneInk {
    plain,   // the text colour itself, for washes at a low opacity
    primary, // the label levels
    secondary,
    tertiary,
    accent,     // the palette's tint
    background, // text on a tint-filled capsule
};

struct SceneColor
{
    SceneInk ink = SceneInk::primary;
    double opacity = 1;

    bool operator==(const SceneColor &) const = default;
};

QColor resolve(const SceneColor &color, const QPalette &palette);

// One thing a scene draws, in the coordinates of the scene's frame. `owner` names the mock row, tile or card the
// item belongs to (a row's title, say), so a description can be read back.
struct SceneItem
{
    enum class Kind {
        surface,     // rounded rectangle filled at 4.5 % and edged at 6 % of the text colour
        fill,        // rounded rectangle filled with `color`
        text,        // `text` in `font` and `color`, elided on one line unless it wraps
        statusIcon,  // the task status mark of `status`, `size`
        agentMark,   // the mark of `agent`, `size`
        agentLogo,   // the neutral monogram tile of `brand`, `size`
        productMark, // the product's mark, `size`, in `color`
        symbol,      // the registry's `symbol`, `size`, in `color`
        fork,        // the connector of the agents scene in `rect`, drawn along its path up to `trim`
        delegated,   // the delegated line of `agent`, icon `size`, in `font`
    };

    Kind kind = Kind::fill;
    QString owner;
    QRectF rect;
    double opacity = 1;
    double scale = 1; // about the centre of `rect`

    SceneColor color;
    double radius = 0;
    QString text;
    QFont font;
    bool struck = false;
    bool wraps = false;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    TaskStatus status = TaskStatus::todo;
    double size = 0;
    std::optional<QString> agent;
    AgentBrand brand = AgentBrand::claude;
    QString symbol;
    double trim = 1;

    bool isVisible() const { return opacity > 0 && scale > 0 && (kind != Kind::fork || trim > 0); }
};

using SceneDescription = QList<SceneItem>;

// How far a scene has come: its stage, and the seconds since it was reached (infinite once settled: a scene shown
// at its end, or under reduced motion).
struct SceneMoment
{
    int stage = 0;
    double elapsed = std::numeric_limits<double>::infinity();

    // The slow spring's progress `delay` seconds later than the stage change: 0 … 1, exactly 1 once settled.
    double progress(double delay = 0) const;
};

// The fork's strokes in `rect`: the stem down from the top to the middle, the left leg up into the crossbar and
// down the right leg, and the centre leg; the legs stand over the centres of three equal columns.
QPainterPath forkPath(const QRectF &rect);
// The first `fraction` of `path`'s length, in the path's order, as open polylines.
QPainterPath trimmedPath(const QPainterPath &path, double fraction);

// Draws the items in order; `shimmerPhase` is where the band of a delegated line stands (none: no band).
void paintScene(QPainter &painter, const SceneDescription &items, const QPalette &palette,
                std::optional<double> shimmerPhase = std::nullopt);

} // namespace tandro
