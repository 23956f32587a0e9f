// One graphics effect at a time: the check up the widget tree and the effects held off down it.
#include "ui/EffectNesting.h"

#include <QGraphicsEffect>
#include <QWidget>

namespace tandro {

bool drawsThroughEffect(const QWidget *widget)
{
    for (const QWidget *at = widget; at != nullptr; at = at->parentWidget()) {
        if (at->graphicsEffect() != nullptr && at->graphicsEffect()->isEnabled()) {
            return true;
        }
        if (at->isWindow()) {
            break;
        }
    }
    return false;
}

void HeldEffects::hold(QWidget *widget, bool itsOwn)
{
    QList<QWidget *> widgets = widget->findChildren<QWidget *>();
    if (itsOwn) {
        widgets.prepend(widget);
    }
    for (QWidget *inside : std::as_const(widgets)) {
        QGraphicsEffect *effect = inside->graphicsEffect();
        // A window of its own (a popover) paints apart, through its own effects.
        if (effect != nullptr && effect->isEnabled() && inside->window() == widget->window()) {
            effect->setEnabled(false);
            m_effects.append(effect);
        }
    }
}

void HeldEffects::release()
{
    for (const QPointer<QGraphicsEffect> &effect : std::as_const(m_effects)) {
        if (effect != nullptr) {
            effect->setEnabled(true);
        }
    }
    m_effects.clear();
}

QPixmap grabWithoutEffects(QWidget *widget)
{
    HeldEffects held;
    held.hold(widget, true);
    QPixmap picture = widget->grab();
    held.release();
    return picture;
}

} // namespace tandro
