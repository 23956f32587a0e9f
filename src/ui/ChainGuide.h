// ChainGuide: the tree lines in front of a task nested under the task that blocks it: one column per outer level,
// a line down the columns whose ancestor has later siblings, and the row's own connector in the last column.
#pragma once

#include <QColor>
#include <QLineF>
#include <QList>

class QPainter;
class QPointF;

namespace tandro {

// A plain value; painting happens on the main thread.
struct ChainGuide
{
    QList<bool> guides; // one per column; the last column's entry is not looked at
    bool isLast = false;
    qreal columnWidth = 14;

    // Columns × column width; 0 without columns.
    qreal width() const { return guides.size() * columnWidth; }
    // The lines for a row `height` high, in the guide's own coordinates: the full-height lines of the columns
    // whose entry is true, then the last column's vertical (to mid-height when `isLast`) and its connector to the
    // right edge.
    QList<QLineF> lines(qreal height) const;
    // Strokes the lines at `origin` in `color` at opacity 0.35, 1.5 wide with round caps.
    void paint(QPainter &painter, const QPointF &origin, qreal height, const QColor &color) const;
};

} // namespace tandro
