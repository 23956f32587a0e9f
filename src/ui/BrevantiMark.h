// BrevantiMark: the product's mark: two upright capsules side by side, each 0.24 × the size wide and the size high,
// 0.2 × the size apart.
#pragma once

#include "ui/Theme.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QWidget>

namespace tandro {

// Main thread.
class BrevantiMark final : public QWidget
{
    Q_OBJECT

public:
    BrevantiMark(qreal size, Hierarchy style = Hierarchy::primary, QWidget *parent = nullptr);

    // The two capsules in a box whose top left corner is (0, 0); the box is 0.68 × size wide.
    static QList<QRectF> bars(qreal size);
    static qreal width(qreal size) { return 0.68 * size; }
    static void paint(QPainter &painter, const QPointF &origin, qreal size, const QColor &color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_size;
    Hierarchy m_style;
};

} // namespace tandro
