// A drawn number that moves along the spring of each change.
#include "detail/SpringValue.h"

#include "ui/SpringAnimation.h"

#include <QWidget>

namespace tandro {

SpringValue::SpringValue(QWidget *watched, double initial, ReduceMotion *motion)
    : QObject(watched)
    , m_watched(watched)
    , m_motion(motion)
    , m_value(initial)
    , m_target(initial)
{}

bool SpringValue::isMoving() const
{
    return m_animation != nullptr && m_animation->state() == QAbstractAnimation::Running;
}

void SpringValue::moveTo(double target, const Spring *spring)
{
    if (target == m_target && (isMoving() || m_value == target)) {
        return; // on its way there already, or there
    }
    m_target = target;
    if (spring == nullptr || m_value == target) {
        if (m_animation != nullptr) {
            m_animation->jumpTo(target);
        }
        set(target);
        emit settled();
        return;
    }
    if (m_animation == nullptr || &m_animation->spring() != spring) {
        // A move along another spring starts where the last one has got to.
        delete m_animation;
        m_animation = new SpringAnimation(m_watched, *spring, m_value, m_motion);
        m_animation->setParent(this);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            if (!m_starting) {
                set(value.toDouble());
            }
        });
        connect(m_animation, &QAbstractAnimation::finished, this, &SpringValue::settled);
        // A move cut short (the widget hid) stops at its end without `finished`; the check waits for the jump to
        // land, and for a restart that stops only to start again.
        connect(m_animation, &QAbstractAnimation::stateChanged, this, [this](QAbstractAnimation::State state) {
            if (state == QAbstractAnimation::Stopped) {
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (!isMoving()) {
                            emit settled();
                        }
                    },
                    Qt::QueuedConnection);
            }
        });
    }
    // Setting up the move passes through values that are not the spring's: they are not drawn.
    m_starting = true;
    m_animation->animate(m_value, target);
    m_starting = false;
    set(m_animation->value().toDouble());
    if (!isMoving()) {
        emit settled(); // nothing to watch: hidden, or motion reduced
    }
}

void SpringValue::set(double value)
{
    if (value != m_value) {
        m_value = value;
        emit valueChanged();
    }
}

} // namespace tandro
