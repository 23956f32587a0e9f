// The row background.
#include "ui/RowFill.h"

#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace tandro {

// Fills up to two rounded rectangles, hover first and selection over it; the member overload turns
// the flags into opacities and hands them to the static one, which also takes in-between values.
void RowFill::paint(QPainter &painter, const QRectF &area, const QPalette &palette) const
{
    paint(painter, area, palette, cornerRadius, hoverLayerOpacity(), selectionLayerOpacity());
}

void RowFill::paint(QPainter &painter, const QRectF &area, const QPalette &palette, qreal cornerRadius,
                    double hoverLayer, double selectionLayer)
{
    // With both layers at zero nothing is drawn, so the path and the painter's save and restore
    // are skipped too.
    if (hoverLayer <= 0 && selectionLayer <= 0) {
        return;
    }
    QPainterPath shape;
    shape.addRoundedRect(area, cornerRadius, cornerRadius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (hoverLayer > 0) {
        painter.fillPath(shape, Theme::withOpacity(Theme::label(palette, Hierarchy::quaternary), hoverLayer));
    }
    if (selectionLayer > 0) {
        painter.fillPath(shape, Theme::withOpacity(Theme::selection(palette), selectionLayer));
    }
    painter.restore();
}

} // namespace tandro
