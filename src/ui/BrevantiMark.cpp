// The product's mark.
#include "ui/BrevantiMark.h"

#include <QPainter>
#include <QPainterPath>

namespace tandro {

// Draws two upright capsules at a fixed widget size, or through the static paint() into any
// painter. Both ways take their geometry from bars(). The widget looks up its colour at each
// paint, so it follows a palette change.
BrevantiMark::BrevantiMark(qreal size, Hierarchy style, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
    , m_style(style)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    setAccessibleName(QStringLiteral("Tandro"));
}

QList<QRectF> BrevantiMark::bars(qreal size)
{
    // At size 100 the bars span 0 to 24 and 44 to 68, which ends exactly at width().
    const qreal width = 0.24 * size;
    return {QRectF(0, 0, width, size), QRectF(width + 0.2 * size, 0, width, size)};
}

void BrevantiMark::paint(QPainter &painter, const QPointF &origin, qreal size, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const QRectF &bar : bars(size)) {
        QPainterPath capsule;
        // A radius of half the width makes the ends full semicircles.
        const qreal radius = bar.width() / 2;
        capsule.addRoundedRect(bar.translated(origin), radius, radius);
        painter.fillPath(capsule, color);
    }
    painter.restore();
}

QSize BrevantiMark::sizeHint() const
{
    // Rounded up so no edge is cut: size 20 gives 13.6, so 14 wide.
    return {qCeil(width(m_size)), qCeil(m_size)};
}

void BrevantiMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QPointF(0, 0), m_size, Theme::label(palette(), m_style));
}

} // namespace tandro
