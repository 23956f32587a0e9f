// PanelGeometry: where the quick panel goes and how it snaps while it is moved: its home slot, the saved origin
// read back over the screens there are now, one move step with its snapping and haptic tick, and which snap guides
// light up. Pure functions over rectangles in Qt's screen coordinates (logical pixels, y growing downwards).
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringView>

#include <optional>
#include <span>

namespace tandro {

// The panel's fixed size.
inline constexpr QSizeF QuickPanelSize{720, 480};
// How close, in logical pixels, a moving panel must come to a guide to snap to it.
inline constexpr double SnapDistance = 26;

// What the moving panel is snapped to: the visible frame's horizontal centre, and the y of the horizontal guide the
// panel's vertical middle sits on (none when it is not snapped vertically).
struct SnapState
{
    bool centredX = false;
    std::optional<double> lineY;

    bool operator==(const SnapState &) const = default;
};

// A screen as the panel sees it: its whole frame and the part panels may use (without panels and docks).
struct ScreenFrames
{
    QRectF frame;
    QRectF visible;

    bool operator==(const ScreenFrames &) const = default;
};

// The top-left of the panel's home on a visible frame: centred across, raised above the middle by 8 % of the
// visible height.
QPointF homePanelOrigin(const QRectF &visible);
// The home slot: the home origin with the panel's size.
QRectF homeSlot(const QRectF &visible);

// The stored form of an origin under "quickPanelOrigin": "{x, y}".
QString panelOriginText(QPointF origin);
// Reads that form; text it cannot read gives (0, 0), which is then placed like any other origin.
QPointF panelOriginFromText(QStringView text);

// Where a saved origin puts the panel now: on the visible frame that shows the largest part of it (an earlier
// frame wins a tie), pulled inside that frame. None when no frame shows any of it.
std::optional<QPointF> placedPanelOrigin(QPointF saved, std::span<const QRectF> visibleFrames,
                                         QSizeF size = QuickPanelSize);

// One step of a hold-to-move: the origin the panel takes for a proposed origin, what it snaps to, and whether the
// step earns a haptic tick (it has just become centred, or else it has just met a line it was not on).
struct MoveStep
{
    QPointF origin;
    SnapState snap;
    bool tick = false;

    bool operator==(const MoveStep &) const = default;
};
MoveStep moveStep(QPointF proposed, const QRectF &visible, QSizeF size, const SnapState &previous);

// Which guides are drawn highlighted for a snap state on one screen.
struct GuideHighlights
{
    bool centreColumn = false;
    bool homeLine = false;
    bool centreLine = false;
    bool homeSlot = false;

    bool operator==(const GuideHighlights &) const = default;
};
GuideHighlights guideHighlights(const ScreenFrames &screen, const QRectF &homeSlot, const SnapState &state);

} // namespace tandro
