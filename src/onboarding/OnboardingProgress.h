// OnboardingProgress: the row of five dots under the flow's copy; the current step's dot is a wide capsule that
// slides along the slow spring to the next. Screen readers hear one line, "Step N of 5".
#pragma once

#include "onboarding/OnboardingStep.h"

#include <QList>
#include <QRectF>
#include <QWidget>

namespace tandro {

class ReduceMotion;
class SpringAnimation;

// Main thread.
class OnboardingProgress final : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal DotSide = 6;
    static constexpr qreal WideLength = 20;
    static constexpr qreal Spacing = 6;

    OnboardingProgress(OnboardingStep step, QWidget *parent = nullptr, ReduceMotion *motion = nullptr);

    // The five capsules with the wide one at `position` (a step's number, or between two while it slides), and how
    // much each is the current one (0 … 1).
    struct Dot
    {
        QRectF rect;
        double current = 0;
    };
    static QList<Dot> dots(double position);

    OnboardingStep step() const { return m_step; }
    void setStep(OnboardingStep step);
    double position() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    OnboardingStep m_step;
    SpringAnimation *m_position; // child
};

} // namespace tandro
