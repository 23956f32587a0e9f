// TransitionBox: the place in a layout where one piece of the detail comes and goes with a transition: it fades,
// moving in from an edge or not, and the room it takes can grow and shrink with it so that what lies below moves
// along. The composer card, its options panel and the property pickers' choices come and go in one.
#pragma once

#include "ui/EffectNesting.h"

#include <QPointer>
#include <QWidget>

namespace tandro {

class FadeShiftEffect;
class ReduceMotion;
class Spring;
class SpringValue;

// Main thread. Owns its content. Hidden, taking no room, while the content is away; while it leaves the content
// takes no clicks and gives up the keyboard focus. Motion follows SpringValue's rules (at once under reduced motion
// or while not on screen); once still, nothing is drawn through an effect. One effect at a time: inside something
// already drawn through one it moves without its own, and while it draws through its own the effects inside are off.
class TransitionBox final : public QWidget
{
    Q_OBJECT

public:
    // Where the content moves in from and out to.
    enum class Edge { none, top, bottom };

    TransitionBox(Edge edge, bool followsHeight, ReduceMotion *motion, QWidget *parent = nullptr);

    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    // Brings the content in or takes it away along `spring`; `spring` null: at once.
    void setPresent(bool present, const Spring *spring);
    // Where it is heading.
    bool isPresent() const { return m_present; }
    // How far in it is now: 0 away … 1 in.
    double progress() const;
    // Coming or going.
    bool isMoving() const;
    // How the content is drawn now: its opacity, how far up (negative) or down it is shifted from its place, and
    // whether that goes through an effect (only while it moves).
    double drawnOpacity() const;
    int drawnShift() const;
    bool drawsThroughEffect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

signals:
    // The content finished leaving: the box is hidden.
    void gone();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int contentHeight(int width) const;
    void apply();
    void giveUpFocus();

    Edge m_edge;
    bool m_followsHeight;
    SpringValue *m_progress; // child
    QPointer<QWidget> m_content;
    FadeShiftEffect *m_fade = nullptr; // while it moves: on the content when the box grows with it, else on the box
    HeldEffects m_held;                // the effects inside, off while this draws through its own
    bool m_present = false;
};

} // namespace tandro
