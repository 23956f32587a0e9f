// SpringValue: one number a view draws with, moved along the spring that came with each change: the pointer's hover
// along the quick spring, a choice made inside a standard spring along that one, a change from elsewhere at once.
#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace tandro {

class ReduceMotion;
class Spring;
class SpringAnimation;

// Main thread. Child of the widget it watches: the move stops at its end when the widget hides and is skipped while
// the desktop asks for reduced motion (SpringAnimation's rules). Makes no animation until the first move that needs
// one, so a view full of them costs nothing at rest.
class SpringValue final : public QObject
{
    Q_OBJECT

public:
    // `motion` null: ReduceMotion::shared().
    SpringValue(QWidget *watched, double initial, ReduceMotion *motion = nullptr);

    // What to draw now: a spring may overshoot the target a little.
    double value() const { return m_value; }
    // Where it is heading.
    double target() const { return m_target; }
    bool isMoving() const;

    // Heads for `target` along `spring` from where it is now; `spring` null: there at once.
    void moveTo(double target, const Spring *spring);

signals:
    void valueChanged();
    // It came to rest at its target: at the end of a move, cut short when the widget hid, or at once. May come
    // more than once for one rest.
    void settled();

private:
    void set(double value);

    QWidget *m_watched;
    ReduceMotion *m_motion;
    QPointer<SpringAnimation> m_animation; // child, along the spring of the last move
    double m_value;
    double m_target;
    bool m_starting = false;
};

} // namespace tandro
