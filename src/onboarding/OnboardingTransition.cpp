// The step change of the flow's copy and illustration.
#include "onboarding/OnboardingTransition.h"

#include "onboarding/OnboardingFade.h"
#include "ui/EffectNesting.h"
#include "ui/ReduceMotion.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tandro {

// Swaps one content widget for another with a slide and a cross-fade. setContent() takes a picture
// of the old widget, adopts the new one and starts an animation from 0 to 1. Each tick runs
// place(), which moves and fades the live child, and a repaint in which paintEvent() draws the old
// picture beneath it. Both read currentFrame(), so the two halves stay in step, and finish() drops
// the picture and the effect. For example, a quarter of the way forward the new content stands at
// +27 px with opacity 0.25 and the old at -9 px with 0.75.
OnboardingTransition::Frame OnboardingTransition::frame(double t, bool forward, bool reduceMotion)
{
    const double progress = std::clamp(t, 0.0, 1.0);
    Frame frame;
    frame.incomingOpacity = progress;
    frame.outgoingOpacity = 1 - progress;
    if (!reduceMotion) {
        const qreal direction = forward ? 1 : -1;
        frame.incomingOffset = direction * SlideDistance * (1 - progress);
        frame.outgoingOffset = -direction * SlideDistance * progress;
    }
    return frame;
}

OnboardingTransition::OnboardingTransition(QWidget *parent, ReduceMotion *motion)
    : QWidget(parent)
    , m_motion(motion != nullptr ? motion : &ReduceMotion::shared())
    , m_animation(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(slowSpringMilliseconds());
    m_animation->setEasingCurve(slowSpringCurve());
    // The incoming content is a child and has to be moved, while the outgoing picture is painted
    // by this widget, so a tick needs both calls.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this] {
        place();
        update();
    });
    // Qt emits finished() when the animation reaches its end, not when stop() cuts it short, so
    // setContent() clears up after an interrupted change itself.
    connect(m_animation, &QVariantAnimation::finished, this, &OnboardingTransition::finish);
}

void OnboardingTransition::setContent(QWidget *content, bool forward, bool animated)
{
    m_animation->stop();
    // Visibility is read before anything is replaced: in a hidden window there is nothing to
    // watch, and the change is made at once.
    const bool shows = window() != nullptr && window()->isVisible() && isVisible();
    if (m_content != nullptr) {
        // A picture of the old content as it stands, mid-change included, so it can leave while the new comes.
        if (animated && shows) {
            // Must come before the old content is hidden and deleted. Only one picture is kept: if
            // C replaces B while A is still leaving, B's picture overwrites A's, and A vanishes.
            m_outgoing = grabWithoutEffects(m_content);
        }
        // The scaled copy is matched by its ratio alone, so one made from the previous picture
        // would otherwise be drawn for the new.
        m_outgoingScaled = QPixmap();
        m_content->hide();
        // Deletion waits for the event loop, so a handler of the old content that led to this call
        // can still return.
        m_content->deleteLater();
    }
    m_content = content;
    m_forward = forward;
    // Sampled once for each change, so switching reduced motion midway does not make the content
    // jump.
    m_reduced = m_motion->isOn();
    // Changing the parent hides a widget in Qt, which is why both paths below call show().
    content->setParent(this);
    if (m_effect != nullptr) {
        m_effect = nullptr; // went with the old content
    }
    m_held.release();
    if (!animated || !shows) {
        m_outgoing = QPixmap();
        m_outgoingScaled = QPixmap();
        place();
        content->show();
        updateGeometry();
        update();
        return;
    }
    m_effect = new KeptOpacityEffect(content);
    m_effect->setOpacity(0);
    // The widget takes ownership of the effect; m_effect only points at it and must be cleared
    // whenever the effect goes.
    content->setGraphicsEffect(m_effect);
    m_held.hold(content);
    place();
    content->show();
    updateGeometry();
    m_animation->start();
}

bool OnboardingTransition::isRunning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

OnboardingTransition::Frame OnboardingTransition::currentFrame() const
{
    // At rest the frame is the end of the change: no offset, the content opaque and the old one
    // gone. The animation's last value is not used, since a stopped change may have left it
    // halfway.
    if (!isRunning()) {
        return frame(1, m_forward, m_reduced);
    }
    return frame(m_animation->currentValue().toDouble(), m_forward, m_reduced);
}

QSize OnboardingTransition::sizeHint() const
{
    return m_content != nullptr ? m_content->sizeHint() : QSize();
}

QSize OnboardingTransition::minimumSizeHint() const
{
    return m_content != nullptr ? m_content->minimumSizeHint() : QSize();
}

bool OnboardingTransition::hasHeightForWidth() const
{
    return m_content != nullptr && m_content->hasHeightForWidth();
}

int OnboardingTransition::heightForWidth(int width) const
{
    return m_content != nullptr ? m_content->heightForWidth(width) : -1;
}

void OnboardingTransition::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void OnboardingTransition::paintEvent(QPaintEvent *)
{
    if (!isRunning() || m_outgoing.isNull()) {
        return;
    }
    // The parent paints before its children, so the picture lies under the incoming content.
    const Frame now = currentFrame();
    QPainter painter(this);
    // The picture is drawn pixel for pixel: at the pixel ratio of what is painted on (made once per change when the
    // window's differs) and moved by whole device pixels, so each frame is a plain blend, not a resampling.
    // What is painted on may be another device than the window (rendered into an image): its scale tells.
    const QTransform device = painter.deviceTransform();
    const qreal ratio =
        device.type() <= QTransform::TxScale && device.m11() > 0 ? device.m11() : painter.device()->devicePixelRatio();
    const QPixmap &picture = outgoingAt(ratio);
    painter.setOpacity(now.outgoingOpacity);
    // Rounding happens in device pixels and is then turned back: at ratio 1.5 an offset of -10.5
    // is -15.75 device pixels, becomes -16 and is drawn at about -10.67.
    painter.drawPixmap(QPointF(std::round(now.outgoingOffset * ratio) / ratio, 0), picture);
}

QPixmap OnboardingTransition::atPixelRatio(const QPixmap &picture, qreal ratio)
{
    const qreal factor = ratio / picture.devicePixelRatio();
    QPixmap scaled;
    // The fast path copies pixels as 32-bit words, so it needs that depth as well as a whole
    // factor. From ratio 1 to 2, 100 × 50 pixels become 200 × 100; from 1 to 1.5, or from 2 down
    // to 1, the general scale below is used.
    if (factor == std::round(factor) && factor >= 1 && picture.depth() == 32) {
        // Each pixel repeated across and down: what the nearest-pixel scale gives for a whole factor, without the
        // general transform it runs.
        const int whole = int(factor);
        const QImage from = picture.toImage();
        QImage to(from.size() * whole, from.format());
        for (int y = 0; y < from.height(); ++y) {
            const auto *in = reinterpret_cast<const quint32 *>(from.constScanLine(y));
            auto *out = reinterpret_cast<quint32 *>(to.scanLine(y * whole));
            for (int x = 0; x < from.width(); ++x) {
                std::fill_n(out + qsizetype(x) * whole, whole, in[x]);
            }
            // The first row of each block is complete by now, so the rows under it are plain
            // copies of it.
            for (int copy = 1; copy < whole; ++copy) {
                std::memcpy(to.scanLine(y * whole + copy), out, std::size_t(to.bytesPerLine()));
            }
        }
        scaled = QPixmap::fromImage(std::move(to));
    } else {
        scaled = picture.scaled((picture.deviceIndependentSize() * ratio).toSize(), Qt::IgnoreAspectRatio,
                                Qt::FastTransformation);
    }
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

const QPixmap &OnboardingTransition::outgoingAt(qreal ratio)
{
    // The comparisons are exact: atPixelRatio() stamps its result with the very ratio asked for,
    // so later frames at that ratio find the copy again. The reference holds until the next change
    // or finish().
    if (m_outgoing.devicePixelRatio() == ratio) {
        return m_outgoing;
    }
    if (m_outgoingScaled.isNull() || m_outgoingScaled.devicePixelRatio() != ratio) {
        m_outgoingScaled = atPixelRatio(m_outgoing, ratio);
    }
    return m_outgoingScaled;
}

void OnboardingTransition::place()
{
    if (m_content == nullptr) {
        return;
    }
    const Frame now = currentFrame();
    m_content->setGeometry(rect().translated(qRound(now.incomingOffset), 0));
    if (m_effect != nullptr) {
        m_effect->setOpacity(now.incomingOpacity);
    }
}

void OnboardingTransition::finish()
{
    m_outgoing = QPixmap();
    m_outgoingScaled = QPixmap();
    if (m_content != nullptr && m_effect != nullptr) {
        // Removing the effect deletes it, so m_effect is cleared before place() runs below and
        // would set its opacity.
        m_content->setGraphicsEffect(nullptr);
    }
    m_effect = nullptr;
    m_held.release();
    place();
    update();
}

} // namespace tandro
