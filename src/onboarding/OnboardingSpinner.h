// OnboardingSpinner: the small busy indicator of the onboarding: an arc that turns while it shows. The static paint
// serves buttons that draw one in their label.
#pragma once

#include <QWidget>

#include <optional>

namespace tandro {

class ReduceMotion;
class ShimmerSweep;

// Main thread. It turns only while it shows and motion is not reduced (then it holds still).
class OnboardingSpinner final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int TurnMilliseconds = 900;

    OnboardingSpinner(qreal size, QWidget *parent = nullptr, ReduceMotion *motion = nullptr);

    // The arc in a square of `size` centred in `area`, turned by `turn` (0 … 1); none: at rest.
    static void paint(QPainter &painter, const QRectF &area, qreal size, std::optional<double> turn,
                      const QColor &color);

    bool isTurning() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_size;
    ShimmerSweep *m_turn; // child
};

} // namespace tandro
