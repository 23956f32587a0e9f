// OnboardingFade: how the onboarding's views fade things in and out and ease between two steps: along the slow
// spring, as a curve over its settle time. Fades run under reduced motion too, which asks only for less movement.
// OnboardingFade shows or hides one widget with such a fade.
#pragma once

#include <QEasingCurve>
#include <QGraphicsEffect>
#include <QImage>
#include <QObject>
#include <QPointer>

class QGraphicsOpacityEffect;
class QVariantAnimation;
class QWidget;

namespace tandro {

// The slow spring's motion as an easing curve, and the time it takes.
QEasingCurve slowSpringCurve();
int slowSpringMilliseconds();

// Main thread; a child of the widget it fades. Hidden, the widget leaves the layout and the focus chain; while it
// fades it draws through an opacity effect, which goes again once the fade is over.
class OnboardingFade final : public QObject
{
    Q_OBJECT

public:
    explicit OnboardingFade(QWidget *widget);

    // Fades the widget in (showing it first) or out (hiding it at the end); at once when `animated` is false or
    // the widget's window is not on screen.
    void setShown(bool shown, bool animated = true);
    bool isShown() const { return m_shown; }
    bool isFading() const;
    double opacity() const;

private:
    void finish();

    QPointer<QWidget> m_widget;
    QVariantAnimation *m_animation; // child
    QGraphicsOpacityEffect *m_effect = nullptr;
    bool m_shown = true;
};

// A widget drawn at an opacity exactly as QGraphicsOpacityEffect draws it (the widget and its children painted into
// a picture in the device's coordinates, then that picture at the opacity), through a picture it keeps from one frame
// to the next: the opacity effect makes, clears and gives back a new picture the size of the widget on every frame,
// which for a HiDPI window's scene is megabytes a frame. Main thread; owned by the widget it is set on.
class KeptOpacityEffect final : public QGraphicsEffect
{
public:
    explicit KeptOpacityEffect(QWidget *widget);

    double opacity() const { return m_opacity; }
    // 0 … 1; a change within rounding of the current opacity changes nothing.
    void setOpacity(double opacity);

protected:
    void draw(QPainter *painter) override;

private:
    QWidget *m_widget;
    double m_opacity = 1;
    QImage m_picture;
};

} // namespace tandro
