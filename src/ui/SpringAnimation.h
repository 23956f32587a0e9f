// SpringAnimation: the app's motion. A Spring is a damped spring's step response (its response, the period of the
// undamped swing, and its damping fraction); the three shared springs are built once. A SpringAnimation moves a
// value along one, watches the widget it animates (stops at its last frame when the widget hides) and jumps
// straight to the end while the desktop asks for reduced motion. The Store's animation hook is installed here.
#pragma once

#include "store/StoreAnimation.h"

#include <QPointer>
#include <QVariantAnimation>

namespace tandro {

class ReduceMotion;

// A value; thread-safe to read.
class Spring
{
public:
    Spring(double response, double dampingFraction);

    // Response 0.2 s, damping 0.79: the list, store and screen changes.
    static const Spring &standard();
    // Response 0.14 s, damping 0.82: hover, press and small changes of one control.
    static const Spring &quick();
    // Response 0.42 s, damping 1: onboarding scenes and the switch between root screens.
    static const Spring &slow();
    static const Spring &of(StoreAnimation animation);

    double response() const { return m_response; }
    double dampingFraction() const { return m_dampingFraction; }
    // The fraction of the way travelled `seconds` after the start: 0 at 0, overshooting 1 when underdamped,
    // settling on 1.
    double value(double seconds) const;
    // When it stays within 0.1 % of the end, in whole milliseconds: the animation's duration.
    int settleMilliseconds() const { return m_settleMilliseconds; }

    // The spring whose Store change is running (inside the Store's animation hook), else null: views that react to
    // the change at once can animate it along that spring.
    static const Spring *ambient();

private:
    double m_response;
    double m_dampingFraction;
    int m_settleMilliseconds = 0;
};

// Makes the Store's animated changes run with their spring as the ambient one. Idempotent; main thread.
void installStoreAnimationHook();

// Main thread. Parented to the widget it watches unless told otherwise. The value is always the one to draw:
// paint reads value() and never starts anything.
class SpringAnimation final : public QVariantAnimation
{
    Q_OBJECT

public:
    // `motion` null: ReduceMotion::shared().
    SpringAnimation(QWidget *watched, const Spring &spring, const QVariant &initial, ReduceMotion *motion = nullptr);

    const Spring &spring() const { return m_spring; }
    // Where the value is heading (the end of the running move, else the current value).
    const QVariant &target() const { return m_target; }
    QVariant value() const { return currentValue(); }

    // Moves from the current value to `target` along the spring; at once when motion is reduced or the widget is
    // not visible. Asking for the target it already heads to changes nothing.
    void animateTo(const QVariant &target);
    // Moves from `from` to `to` whatever runs now (a replace effect starting over); `to` at once when motion is
    // reduced or the widget is not visible.
    void animate(const QVariant &from, const QVariant &to);
    // Stops where the move was heading.
    void jumpToEnd();
    // Stops at `value`.
    void jumpTo(const QVariant &value);

protected:
    QVariant interpolated(const QVariant &from, const QVariant &to, qreal progress) const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const Spring &m_spring;
    QPointer<QWidget> m_watched;
    ReduceMotion *m_motion;
    QVariant m_target;
};

} // namespace tandro
