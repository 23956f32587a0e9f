// The loading spinner.
#include "ui/Spinner.h"

#include "ui/Theme.h"

#include <QPainter>
#include <QVariantAnimation>

namespace tandro {

// Draws a faint ring with a brighter arc over it, whose angle comes from an endlessly looping
// animation. The show and hide events start and stop that animation, and each new angle requests a
// repaint.
Spinner::Spinner(qreal side, QWidget *parent)
    : QWidget(parent)
    , m_side(side)
    , m_turn(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    setAccessibleName(QStringLiteral("Loading"));
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(900);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

bool Spinner::isSpinning() const
{
    return m_turn->state() == QAbstractAnimation::Running;
}

QSize Spinner::sizeHint() const
{
    const int side = qCeil(m_side);
    return {side, side};
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A side of 16 gives a stroke of 2; a side of 8 would give 1 and is raised to 1.5.
    const qreal stroke = std::max(1.5, m_side / 8);
    const QRectF ring = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    painter.setPen(QPen(Theme::label(palette(), Hierarchy::quaternary), stroke));
    painter.drawEllipse(ring);
    QPen arc(Theme::label(palette(), Hierarchy::secondary), stroke);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus sign makes
    // it turn clockwise: 90 degrees becomes -1440.
    const int start = int(-m_turn->currentValue().toDouble() * 16);
    painter.drawArc(ring, start, 100 * 16);
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_turn->start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    m_turn->stop();
    QWidget::hideEvent(event);
}

} // namespace tandro
