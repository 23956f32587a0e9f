// The cross-fade of the main panel's pages.
#include "onboarding/RootFade.h"

#include "ui/SpringAnimation.h"

#include <QPainter>

namespace tandro {

RootFade::RootFade(QWidget *parent, ReduceMotion *motion)
    : QWidget(parent)
    , m_opacity(new SpringAnimation(this, Spring::slow(), 0.0, motion))
{
    // The new page under the picture is the one in use from the first frame.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(m_opacity, &QVariantAnimation::valueChanged, this, &RootFade::stepped);
}

void RootFade::start(const QPixmap &picture)
{
    m_picture = picture;
    setGeometry(parentWidget()->rect());
    raise();
    show();
    m_opacity->jumpTo(1.0);
    m_opacity->animateTo(0.0);
    stepped();
}

bool RootFade::isRunning() const
{
    return isVisible() && m_opacity->state() == QAbstractAnimation::Running;
}

double RootFade::opacity() const
{
    return m_picture.isNull() ? 0.0 : m_opacity->value().toDouble();
}

void RootFade::stepped()
{
    if (m_opacity->value().toDouble() <= 0.0) {
        m_picture = QPixmap();
        hide();
        return;
    }
    update();
}

void RootFade::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setOpacity(m_opacity->value().toDouble());
    painter.drawPixmap(0, 0, m_picture);
}

} // namespace tandro
