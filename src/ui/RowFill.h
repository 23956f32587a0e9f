// RowFill: the background of a row: a hover layer in the quaternary style and a selection layer in the selection
// colour at 0.5, both rounded rectangles always present, only their opacities changing. A selected row shows no
// hover.
#pragma once

#include <QPalette>
#include <QRectF>

class QPainter;

namespace tandro {

// A plain value; painting happens on the main thread.
struct RowFill
{
    bool isSelected = false;
    bool isHovered = false;
    qreal cornerRadius = 10;
    double hoverOpacity = 0.5;

    // The two layers' opacities for the flags.
    double hoverLayerOpacity() const { return isHovered && !isSelected ? hoverOpacity : 0; }
    double selectionLayerOpacity() const { return isSelected ? 0.5 : 0; }

    // Paints both layers at the flags' opacities.
    void paint(QPainter &painter, const QRectF &area, const QPalette &palette) const;
    // Paints both layers at the given opacities (an animation between two sets of flags).
    static void paint(QPainter &painter, const QRectF &area, const QPalette &palette, qreal cornerRadius,
                      double hoverLayer, double selectionLayer);
};

} // namespace tandro
