// The quick panel's placement and snapping rules.
#include "app/PanelGeometry.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace tandro {
namespace {

// A line counts as the one the state names when they are this close; snapped values are computed, not measured.
constexpr double LineTolerance = 0.5;
// A share of the visible height: on a frame 1000 high the home position lies 80 above the middle.
constexpr double HomeRaise = 0.08;

double intersectionArea(const QRectF &a, const QRectF &b)
{
    const QRectF common = a.intersected(b);
    // Rectangles that merely touch or lie apart count as zero, which placedPanelOrigin() treats as
    // no overlap.
    return common.isEmpty() ? 0 : common.width() * common.height();
}

QPointF clampedInto(QPointF origin, const QRectF &visible, QSizeF size)
{
    // max first, then min: a frame narrower than the panel keeps the panel's far edge on the frame's far edge.
    return {std::min(std::max(origin.x(), visible.left()), visible.right() - size.width()),
            std::min(std::max(origin.y(), visible.top()), visible.bottom() - size.height())};
}

} // namespace

QPointF homePanelOrigin(const QRectF &visible)
{
    // y grows downwards, so subtracting raises the panel. With a visible frame from 0 to 1000 the
    // panel's centre comes to 500 - 80 = 420.
    return {visible.center().x() - QuickPanelSize.width() / 2,
            visible.center().y() - QuickPanelSize.height() / 2 - HomeRaise * visible.height()};
}

QRectF homeSlot(const QRectF &visible)
{
    return {homePanelOrigin(visible), QuickPanelSize};
}

QString panelOriginText(QPointF origin)
{
    // QString::number() keeps six significant digits, so 1234.567 is written as 1234.57, and uses
    // a decimal point whatever the locale, which keeps the comma free as the separator.
    return u'{' + QString::number(origin.x()) + u", " + QString::number(origin.y()) + u'}';
}

// Reads what panelOriginText() writes: "{12, 34.5}" gives (12, 34.5). Unreadable text gives (0,
// 0), which a caller cannot tell from a saved origin of zero.
QPointF panelOriginFromText(QStringView text)
{
    QStringView inner = text.trimmed();
    if (!inner.startsWith(u'{') || !inner.endsWith(u'}')) {
        return {};
    }
    // Both braces have been found, so there are at least two characters to cut off.
    inner = inner.sliced(1, inner.size() - 2);
    const qsizetype comma = inner.indexOf(u',');
    if (comma < 0) {
        return {};
    }
    bool xRead = false;
    bool yRead = false;
    const double x = inner.first(comma).trimmed().toDouble(&xRead);
    const double y = inner.sliced(comma + 1).trimmed().toDouble(&yRead);
    if (!xRead || !yRead || !std::isfinite(x) || !std::isfinite(y)) {
        return {};
    }
    return {x, y};
}

std::optional<QPointF> placedPanelOrigin(QPointF saved, std::span<const QRectF> visibleFrames, QSizeF size)
{
    const QRectF panel(saved, size);
    const QRectF *best = nullptr;
    double bestArea = 0;
    for (const QRectF &visible : visibleFrames) {
        const double area = intersectionArea(visible, panel);
        // Strictly greater: of two frames with equal overlap the earlier wins, and a panel that
        // overlaps none leaves `best` null.
        if (area > bestArea) {
            bestArea = area;
            best = &visible;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    return clampedInto(saved, *best, size);
}

MoveStep moveStep(QPointF proposed, const QRectF &visible, QSizeF size, const SnapState &previous)
{
    const double centreX = visible.center().x() - size.width() / 2;
    const double homeY = homePanelOrigin(visible).y();
    const double middleY = visible.center().y() - size.height() / 2;

    MoveStep step;
    // Snapping is judged from the proposed origin, not the last snapped one, so the panel lets go
    // as soon as the proposal leaves the reach.
    step.snap.centredX = std::abs(proposed.x() - centreX) <= SnapDistance;
    double x = step.snap.centredX ? centreX : proposed.x();
    double y = proposed.y();
    // The home line wins over the centre line when both are in reach.
    if (std::abs(proposed.y() - homeY) <= SnapDistance) {
        y = homeY;
        // The line is stored as the panel's centre, not its top edge, which is what
        // guideHighlights() compares.
        step.snap.lineY = homeY + size.height() / 2;
    } else if (std::abs(proposed.y() - middleY) <= SnapDistance) {
        y = middleY;
        step.snap.lineY = middleY + size.height() / 2;
    }
    // Clamping follows snapping, so the visible frame has the last word on the origin.
    step.origin = clampedInto({x, y}, visible, size);
    // A tick marks reaching a line: entering the column, or gaining or changing the horizontal
    // line. Holding or leaving one gives none, and reaching both at once gives a single tick.
    if (step.snap.centredX && !previous.centredX) {
        step.tick = true;
    } else if (step.snap.lineY && previous.lineY != step.snap.lineY) {
        step.tick = true;
    }
    return step;
}

GuideHighlights guideHighlights(const ScreenFrames &screen, const QRectF &slot, const SnapState &state)
{
    const double top = screen.frame.top();
    // The guides are compared in coordinates local to the screen, while the state's line is
    // global: with a screen whose top is at 1080, a line at 1500 becomes 420.
    const QRectF local = screen.visible.translated(-screen.frame.topLeft());
    const double homeLineY = slot.center().y() - top;
    const auto onLine = [&](double y) { return state.lineY && std::abs((*state.lineY - top) - y) < LineTolerance; };

    GuideHighlights highlights;
    highlights.centreColumn = state.centredX;
    highlights.homeLine = onLine(homeLineY);
    highlights.centreLine = onLine(local.center().y());
    // The slot lights up only when column and home line both hold. Both values are global here, so
    // no offset is taken off.
    highlights.homeSlot = state.centredX && state.lineY && std::abs(*state.lineY - slot.center().y()) < LineTolerance;
    return highlights;
}

} // namespace tandro
