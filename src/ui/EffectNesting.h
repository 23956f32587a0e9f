// EffectNesting: the views draw through one graphics effect at a time. Qt draws an effect inside another's paint
// badly: where the outer one paints its content straight through, the inner one opens a second painter on the same
// device, which fails with warnings and leaves that part unpainted. So a widget that starts drawing through an effect
// holds the effects inside it off until it stops, and a motion that would start an effect inside one that is already
// running goes without.
#pragma once

#include <QList>
#include <QPixmap>
#include <QPointer>

class QGraphicsEffect;
class QWidget;

namespace tandro {

// Whether `widget` or a widget it sits in (up to its window) draws through an enabled effect now.
bool drawsThroughEffect(const QWidget *widget);

// The effects inside a widget held off while it draws through an effect of its own. Main thread.
class HeldEffects
{
public:
    // Turns off every enabled effect inside `widget`, and its own too when `itsOwn`.
    void hold(QWidget *widget, bool itsOwn = false);
    // Turns them on again; those deleted meanwhile are skipped.
    void release();

private:
    QList<QPointer<QGraphicsEffect>> m_effects;
};

// A picture of `widget` as it stands, taken with its effects and those inside it off (and on again after): an effect
// drawn within a grab would be drawn inside another paint.
QPixmap grabWithoutEffects(QWidget *widget);

} // namespace tandro
