// The chain's tree lines.
#include "ui/ChainGuide.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointF>

namespace tandro {

// Works out the tree lines of one row, which paint() then strokes as a single path. With columns
// 14 wide, height 30, three entries starting true, false, and isLast set, the result is a full
// line at x = 7, nothing in the second column, a vertical at x = 35 from 0 to 15, and a connector
// from 35 to 42 at y = 15.
QList<QLineF> ChainGuide::lines(qreal height) const
{
    QList<QLineF> lines;
    const qreal middle = height / 2;
    for (qsizetype column = 0; column < guides.size(); ++column) {
        const qreal x = column * columnWidth + columnWidth / 2;
        if (column + 1 < guides.size()) {
            if (guides[column]) {
                lines.append(QLineF(x, 0, x, height));
            }
            continue;
        }
        lines.append(QLineF(x, 0, x, isLast ? middle : height));
        lines.append(QLineF(x, middle, (column + 1) * columnWidth, middle));
    }
    return lines;
}

void ChainGuide::paint(QPainter &painter, const QPointF &origin, qreal height, const QColor &color) const
{
    const QList<QLineF> drawn = lines(height);
    if (drawn.isEmpty()) {
        return;
    }
    QColor stroke = color;
    // Scales the colour's own alpha instead of replacing it: a half-transparent colour ends at
    // 0.175.
    stroke.setAlphaF(stroke.alphaF() * 0.35f);
    QPen pen(stroke, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // One path, so where the connector meets its vertical the translucent stroke is not laid twice.
    QPainterPath path;
    for (const QLineF &line : drawn) {
        path.moveTo(line.p1() + origin);
        path.lineTo(line.p2() + origin);
    }
    painter.strokePath(path, pen);
    painter.restore();
}

} // namespace tandro
