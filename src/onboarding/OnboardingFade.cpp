// Fades along the slow spring.
#include "onboarding/OnboardingFade.h"

#include "ui/EffectNesting.h"
#include "ui/SpringAnimation.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>

namespace tandro {
namespace {

// Turns the slow spring into an easing curve and fades widgets with it. OnboardingFade installs an
// opacity effect only for the length of a fade: setShown() starts or reverses it, the animation
// feeds the effect, and finish() removes it and settles the visibility. KeptOpacityEffect stands
// apart: its opacity is set from outside, and it reuses one picture between draws.
qreal slowSpringEase(qreal progress)
{
    if (progress >= 1) {
        return 1;
    }
    return Spring::slow().value(progress * Spring::slow().settleMilliseconds() / 1000.0);
}

} // namespace

QEasingCurve slowSpringCurve()
{
    QEasingCurve curve;
    curve.setCustomType(slowSpringEase);
    return curve;
}

int slowSpringMilliseconds()
{
    // Must be the same time that slowSpringEase() scales by: if the spring settles in 600 ms,
    // progress 0.5 reads its value at 0.3 s.
    return Spring::slow().settleMilliseconds();
}

OnboardingFade::OnboardingFade(QWidget *widget)
    : QObject(widget)
    , m_widget(widget)
    , m_animation(new QVariantAnimation(this))
    , m_shown(!widget->isHidden())
{
    m_animation->setDuration(slowSpringMilliseconds());
    m_animation->setEasingCurve(slowSpringCurve());
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (m_effect != nullptr) {
            m_effect->setOpacity(value.toDouble());
        }
    });
    connect(m_animation, &QVariantAnimation::finished, this, &OnboardingFade::finish);
}

void OnboardingFade::setShown(bool shown, bool animated)
{
    if (shown == m_shown || m_widget == nullptr) {
        return;
    }
    m_shown = shown;
    // Read before stop(), as opacity() answers with an end value once nothing runs. A fade-in
    // turned back at 0.4 goes from 0.4 to 0 without a jump.
    const double from = isFading() ? opacity() : (shown ? 0.0 : 1.0);
    m_animation->stop();
    const QWidget *window = m_widget->window();
    // Inside a widget already fading (the step's content coming in) it goes at once: one effect at a time.
    if (!animated || window == nullptr || !window->isVisible() || drawsThroughEffect(m_widget->parentWidget())) {
        // stop() does not emit finished(), so the end state is applied by hand.
        finish();
        return;
    }
    // A reversed fade still has its effect and goes on with it.
    if (m_effect == nullptr) {
        m_effect = new QGraphicsOpacityEffect(m_widget);
        m_widget->setGraphicsEffect(m_effect);
    }
    // Set before the widget becomes visible, so a fade-in does not flash at full strength. A
    // fade-out also keeps the widget visible until finish() hides it.
    m_effect->setOpacity(from);
    m_widget->setVisible(true);
    m_animation->setStartValue(from);
    m_animation->setEndValue(shown ? 1.0 : 0.0);
    m_animation->start();
}

bool OnboardingFade::isFading() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

double OnboardingFade::opacity() const
{
    if (isFading()) {
        return m_animation->currentValue().toDouble();
    }
    return m_shown ? 1 : 0;
}

void OnboardingFade::finish()
{
    if (m_widget == nullptr) {
        return;
    }
    if (m_effect != nullptr) {
        m_widget->setGraphicsEffect(nullptr); // deletes the effect
        m_effect = nullptr;
    }
    m_widget->setVisible(m_shown);
}

KeptOpacityEffect::KeptOpacityEffect(QWidget *widget)
    : QGraphicsEffect(widget)
    , m_widget(widget)
{}

void KeptOpacityEffect::setOpacity(double opacity)
{
    opacity = std::clamp(opacity, 0.0, 1.0);
    // An unchanged value costs no repaint.
    if (qFuzzyCompare(m_opacity, opacity)) {
        return;
    }
    m_opacity = opacity;
    update();
}

void KeptOpacityEffect::draw(QPainter *painter)
{
    // QGraphicsOpacityEffect's steps: nothing when transparent, the widget itself when opaque, else its picture in
    // device coordinates drawn without the painter's transform.
    if (qFuzzyIsNull(m_opacity)) {
        return;
    }
    if (qFuzzyIsNull(m_opacity - 1)) {
        drawSource(painter);
        return;
    }
    const QTransform world = painter->worldTransform();
    // Rounded outwards to whole units. A widget of 100 by 40 moved to (10, 20) gives that place
    // and size; at a ratio of 2 the picture has 200 by 80 pixels.
    const QRect area = world.mapRect(QRectF(m_widget->rect())).toAlignedRect();
    const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatio() : 1.0;
    const QSize pixels = area.size() * ratio;
    if (pixels.isEmpty()) {
        return;
    }
    // The picture is allocated anew only when its size or ratio changes, so the steps of a fade
    // share one.
    if (m_picture.size() != pixels || m_picture.devicePixelRatio() != ratio) {
        m_picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_picture.setDevicePixelRatio(ratio);
    }
    // A new image holds undefined pixels and a reused one the last draw, which would show wherever
    // the widget paints nothing.
    m_picture.fill(Qt::transparent);
    // Leaving out DrawWindowBackground keeps unpainted places transparent.
    m_widget->render(&m_picture, world.map(QPoint()) - area.topLeft(), QRegion(), QWidget::DrawChildren);
    painter->save();
    painter->setOpacity(m_opacity);
    // `area` is already mapped; with the transform still set, the picture for (10, 20) would land
    // at (20, 40).
    painter->setWorldTransform(QTransform());
    painter->drawImage(area.topLeft(), m_picture);
    painter->restore();
}

} // namespace tandro
