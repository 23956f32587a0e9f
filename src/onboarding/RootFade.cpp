// The cross-fade of the main panel's pages.
#include "onboarding/RootFade.h"

#include "onboarding/OnboardingFade.h"

#include <QPainter>
#include <QVariantAnimation>

namespace tandro {

// Lays a picture over the parent widget and fades it away. start() fits the widget to the parent
// and runs m_opacity from 1 to 0; each new value requests a repaint, and paintEvent reads that
// value through opacity(). The animation's end and a hide during the fade both lead to finish(),
// which drops the picture.
RootFade::RootFade(QWidget *parent)
    : QWidget(parent)
    , m_opacity(new QVariantAnimation(this))
{
    // The new page under the picture is the one in use from the first frame.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    m_opacity->setStartValue(1.0);
    m_opacity->setEndValue(0.0);
    m_opacity->setDuration(slowSpringMilliseconds());
    m_opacity->setEasingCurve(slowSpringCurve());
    connect(m_opacity, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_opacity, &QAbstractAnimation::finished, this, &RootFade::finish);
}

void RootFade::start(const QPixmap &picture)
{
    m_opacity->stop();
    if (!parentWidget()->isVisible()) {
        finish();
        return;
    }
    m_picture = picture;
    setGeometry(parentWidget()->rect());
    raise();
    show();
    m_opacity->start();
}

bool RootFade::isRunning() const
{
    return m_opacity->state() == QAbstractAnimation::Running;
}

double RootFade::opacity() const
{
    // Outside a run the animation's current value says nothing about what shows, so 0 is returned
    // instead.
    return isRunning() ? m_opacity->currentValue().toDouble() : 0.0;
}

void RootFade::finish()
{
    // Stopping comes before hide(), whose hide event would otherwise find the animation running
    // and call finish() again.
    m_opacity->stop();
    m_picture = QPixmap();
    hide();
}

void RootFade::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setOpacity(opacity());
    painter.drawPixmap(0, 0, m_picture);
}

void RootFade::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (isRunning()) {
        finish();
    }
}

} // namespace tandro
