// OnboardingTransition: the place where one step's copy or illustration gives way to the next: moving forward the
// new content comes in from 36 px on the right while fading in and the old leaves 36 px to the left fading out;
// moving back the reverse; under reduced motion a plain cross-fade. It eases along the slow spring.
#pragma once

#include "ui/EffectNesting.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace tandro {

class KeptOpacityEffect;
class ReduceMotion;

// Main thread. Holds one content widget, which fills it; the old content leaves as a picture taken when it was
// replaced (and is deleted at once). Content outside the bounds is clipped.
class OnboardingTransition final : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal SlideDistance = 36;

    // Where the incoming and outgoing content stand `t` (0 … 1) into the change.
    struct Frame
    {
        qreal incomingOffset = 0;
        double incomingOpacity = 1;
        qreal outgoingOffset = 0;
        double outgoingOpacity = 0;

        bool operator==(const Frame &) const = default;
    };
    static Frame frame(double t, bool forward, bool reduceMotion);
    // `picture` at another pixel ratio, each pixel scaled to the nearest (repeated, for a whole multiple of its own
    // ratio): how the old content's picture is drawn on a device of another ratio than its window's.
    static QPixmap atPixelRatio(const QPixmap &picture, qreal ratio);

    // `motion` null: ReduceMotion::shared().
    explicit OnboardingTransition(QWidget *parent = nullptr, ReduceMotion *motion = nullptr);

    QWidget *content() const { return m_content; }
    // Puts `content` (taken over as a child) in place of the current content, with the step change when
    // `animated` and the transition's window shows.
    void setContent(QWidget *content, bool forward, bool animated = true);
    bool isRunning() const;
    Frame currentFrame() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place();
    void finish();
    // The outgoing picture at `ratio`.
    const QPixmap &outgoingAt(qreal ratio);

    ReduceMotion *m_motion;
    QPointer<QWidget> m_content;
    QPixmap m_outgoing;
    QPixmap m_outgoingScaled; // m_outgoing at another pixel ratio than the window's
    bool m_forward = true;
    bool m_reduced = false;
    QVariantAnimation *m_animation;        // child; 0 … 1
    KeptOpacityEffect *m_effect = nullptr; // the content's, while it comes in
    HeldEffects m_held;                    // the effects inside the incoming content, off while it fades in
};

} // namespace tandro
