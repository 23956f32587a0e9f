// The progress dots.
#include "onboarding/OnboardingProgress.h"

#include "onboarding/OnboardingAccessible.h"
#include "ui/SpringAnimation.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tandro {

// Draws one dot per step and stretches the one at the current position into a capsule. setStep
// sends the spring towards the new step's number; each value it passes asks for a repaint, and
// paintEvent has dots() turn that position into shapes and colour shares.
OnboardingProgress::OnboardingProgress(OnboardingStep step, QWidget *parent, ReduceMotion *motion)
    : QWidget(parent)
    , m_step(step)
    , m_position(new SpringAnimation(this, Spring::slow(), double(rawValue(step)), motion))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    setAccessibleRole(this, QAccessible::StaticText);
    setAccessibleName(progressLabel(step));
    connect(m_position, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

// Each dot's share falls from 1 at its own index to 0 one index away. At position 1.25 dot 1 has
// 0.75 and is 16.5 long, dot 2 has 0.25 and is 9.5 long: together 26, as 20 + 6 at rest, so the
// row keeps its width between the first and last step.
QList<OnboardingProgress::Dot> OnboardingProgress::dots(double position)
{
    QList<Dot> dots;
    qreal x = 0;
    for (int i = 0; i < OnboardingStepCount; ++i) {
        const double current = std::max(0.0, 1 - std::abs(position - i));
        const qreal length = DotSide + (WideLength - DotSide) * current;
        dots.append({QRectF(x, 0, length, DotSide), current});
        x += length + Spacing;
    }
    return dots;
}

void OnboardingProgress::setStep(OnboardingStep step)
{
    if (step == m_step) {
        return;
    }
    // The step and the spoken label change at once; position() catches up along the spring.
    m_step = step;
    setAccessibleName(progressLabel(step));
    m_position->animateTo(double(rawValue(step)));
    update();
}

double OnboardingProgress::position() const
{
    return m_position->value().toDouble();
}

QSize OnboardingProgress::sizeHint() const
{
    // One wide dot plus four small ones with their gaps: 20 + 4 * 12 = 68.
    const qreal width = WideLength + (OnboardingStepCount - 1) * (DotSide + Spacing);
    return {qCeil(width), qCeil(DotSide)};
}

void OnboardingProgress::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = Theme::label(palette(), Hierarchy::primary);
    const QColor quaternary = Theme::label(palette(), Hierarchy::quaternary);
    for (const Dot &dot : dots(position())) {
        QPainterPath capsule;
        capsule.addRoundedRect(dot.rect, DotSide / 2, DotSide / 2);
        QColor fill;
        // Alpha is blended like the colour channels, so share 0 gives exactly the quaternary label
        // and 1 the primary.
        fill.setRgbF(quaternary.redF() + (primary.redF() - quaternary.redF()) * dot.current,
                     quaternary.greenF() + (primary.greenF() - quaternary.greenF()) * dot.current,
                     quaternary.blueF() + (primary.blueF() - quaternary.blueF()) * dot.current,
                     quaternary.alphaF() + (primary.alphaF() - quaternary.alphaF()) * dot.current);
        painter.fillPath(capsule, fill);
    }
}

} // namespace tandro
