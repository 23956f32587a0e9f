// The turning arc.
#include "onboarding/OnboardingSpinner.h"

#include "ui/ShimmerText.h"
#include "ui/Theme.h"

#include <QPainter>

#include <chrono>

namespace tandro {

// Draws a faint full ring with a stronger arc on top, turned by a looping phase. Each phase change
// asks for a repaint, and paintEvent hands the phase to the static paint, which needs no widget
// and so works with another widget's painter.
OnboardingSpinner::OnboardingSpinner(qreal size, QWidget *parent, ReduceMotion *motion)
    : QWidget(parent)
    , m_size(size)
    // The shimmer's clock is the same thing: a phase that loops while its widget shows.
    , m_turn(new ShimmerSweep(this, motion, std::chrono::milliseconds(TurnMilliseconds)))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    connect(m_turn, &ShimmerSweep::phaseChanged, this, qOverload<>(&QWidget::update));
}

void OnboardingSpinner::paint(QPainter &painter, const QRectF &area, qreal size, std::optional<double> turn,
                              const QColor &color)
{
    const qreal stroke = std::max<qreal>(1.5, size / 8);
    // The pen straddles its path, so the circle is inset by half the stroke: size 16 gives stroke
    // 2 and a circle 14 across, whose outer edge just fills the 16. Below size 12 the stroke stays
    // at 1.5.
    const QRectF circle(area.center().x() - size / 2 + stroke / 2, area.center().y() - size / 2 + stroke / 2,
                        size - stroke, size - stroke);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Theme::withOpacity(color, 0.25), stroke));
    painter.drawEllipse(circle);
    QPen arc(color, stroke);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Angles in sixteenths of a degree, counter-clockwise; the arc goes round clockwise.
    const int start = int(90 * 16 - turn.value_or(0) * 360 * 16);
    // Qt counts from three o'clock, so 90 degrees starts the arc at the top; a turn of 0.25 brings
    // the start to 0, three o'clock. The negative span runs 100 degrees clockwise.
    painter.drawArc(circle, start, -100 * 16);
    painter.restore();
}

bool OnboardingSpinner::isTurning() const
{
    return m_turn->isSweeping();
}

QSize OnboardingSpinner::sizeHint() const
{
    const int side = qCeil(m_size);
    return {side, side};
}

void OnboardingSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_size, m_turn->phase(), Theme::label(palette(), Hierarchy::secondary));
}

} // namespace tandro
