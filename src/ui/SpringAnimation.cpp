// Damped springs, the shared three, the animation that runs along one and the Store's hook.
#include "ui/SpringAnimation.h"

#include "ui/ReduceMotion.h"

#include <QEvent>
#include <QWidget>

#include <cmath>
#include <numbers>

namespace tandro {
namespace {

// Moves a value along a damped spring by bending the progress of an ordinary Qt animation. A
// spring works out beforehand how long it takes to settle, and that time becomes the animation's
// duration. Moves start in animateTo or animate and end early, at their target, when motion is
// reduced or the watched widget is not visible. The hook at the store's side publishes the spring
// of the running change through a shared pointer.
constexpr double SettleTolerance = 0.001;
constexpr int LongestSettleMilliseconds = 5000;

const Spring *&ambientSpring()
{
    static const Spring *spring = nullptr;
    return spring;
}

} // namespace

Spring::Spring(double response, double dampingFraction)
    : m_response(response)
    , m_dampingFraction(dampingFraction)
{
    // The last millisecond at which the motion is still more than the tolerance away from its end.
    int lastAway = 0;
    // The whole range is scanned because an underdamped spring crosses 1 and swings away again;
    // stopping at the first close value would cut off the overshoot.
    for (int ms = 1; ms <= LongestSettleMilliseconds; ++ms) {
        if (std::abs(1 - value(ms / 1000.0)) > SettleTolerance) {
            lastAway = ms;
        }
    }
    m_settleMilliseconds = lastAway + 1;
}

const Spring &Spring::standard()
{
    static const Spring spring(0.2, 0.79);
    return spring;
}

const Spring &Spring::quick()
{
    static const Spring spring(0.14, 0.82);
    return spring;
}

const Spring &Spring::slow()
{
    static const Spring spring(0.42, 1.0);
    return spring;
}

const Spring &Spring::of(StoreAnimation animation)
{
    switch (animation) {
    case StoreAnimation::standardSpring:
        return standard();
    case StoreAnimation::quickSpring:
        return quick();
    }
    return standard();
}

double Spring::value(double seconds) const
{
    if (seconds <= 0) {
        return 0;
    }
    const double omega = 2 * std::numbers::pi / m_response;
    const double zeta = m_dampingFraction;
    // With response 0.42 and damping 1, omega * seconds is 2 pi after 0.42 s, and the value is
    // about 0.986. The formula further down would divide by zero at damping 1.
    if (zeta >= 1) {
        // Critically damped (an overdamped spring is treated as critical: the springs here never exceed 1).
        return 1 - std::exp(-omega * seconds) * (1 + omega * seconds);
    }
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    const double decay = std::exp(-zeta * omega * seconds);
    return 1 - decay * (std::cos(damped * seconds) + zeta * omega / damped * std::sin(damped * seconds));
}

const Spring *Spring::ambient()
{
    return ambientSpring();
}

void installStoreAnimationHook()
{
    setAnimationHook([](StoreAnimation animation, const std::function<void()> &body) {
        // Saved and put back so that a change nested inside another returns to the outer one's
        // spring.
        const Spring *outer = ambientSpring();
        ambientSpring() = &Spring::of(animation);
        body();
        ambientSpring() = outer;
    });
}

SpringAnimation::SpringAnimation(QWidget *watched, const Spring &spring, const QVariant &initial, ReduceMotion *motion)
    : QVariantAnimation(watched)
    , m_spring(spring)
    , m_watched(watched)
    , m_motion(motion != nullptr ? motion : &ReduceMotion::shared())
    , m_target(initial)
{
    setDuration(spring.settleMilliseconds());
    setStartValue(initial);
    setEndValue(initial);
    // Placed at its end without having run, so that currentValue() gives the initial value from
    // the start.
    setCurrentTime(duration());
    if (watched != nullptr) {
        watched->installEventFilter(this);
    }
}

void SpringAnimation::animateTo(const QVariant &target)
{
    // Compared with the target, not the current value, so repeating a request in mid-move does not
    // restart the spring.
    if (target != m_target) {
        animate(currentValue(), target);
    }
}

void SpringAnimation::animate(const QVariant &from, const QVariant &to)
{
    // Set first, since jumpToEnd reads it.
    m_target = to;
    const bool shows = m_watched != nullptr && m_watched->isVisible();
    if (m_motion->isOn() || !shows) {
        jumpToEnd();
        return;
    }
    // Needed because start() does nothing on an animation that is already running.
    stop();
    setStartValue(from);
    setEndValue(to);
    start();
}

void SpringAnimation::jumpToEnd()
{
    stop();
    // With both ends at the target, no trace of the old move is left to interpolate from.
    setStartValue(m_target);
    setEndValue(m_target);
    setCurrentTime(duration());
}

void SpringAnimation::jumpTo(const QVariant &value)
{
    m_target = value;
    jumpToEnd();
}

QVariant SpringAnimation::interpolated(const QVariant &from, const QVariant &to, qreal progress) const
{
    // The curve ends within 0.001 of 1 but not exactly on it, so the target itself is returned for
    // the last frame.
    if (progress >= 1) {
        return to;
    }
    // Progress is turned back into elapsed seconds for the spring. Its value may exceed 1, which
    // carries the result past the target for a moment.
    return QVariantAnimation::interpolated(from, to, m_spring.value(progress * duration() / 1000.0));
}

bool SpringAnimation::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed; it still goes on to the widget.
    if (watched == m_watched && event->type() == QEvent::Hide && state() == Running) {
        jumpToEnd();
    }
    return QVariantAnimation::eventFilter(watched, event);
}

} // namespace tandro
