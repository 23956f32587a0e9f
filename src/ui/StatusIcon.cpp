// The status mark and its cross-fade.
#include "ui/StatusIcon.h"

#include "ui/SpringAnimation.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QPainter>

#include <algorithm>

namespace tandro {

// Shows a task status as a mark and cross-fades when the status changes. setStatus keeps the
// outgoing status and runs m_fade from 0 to 1; its value signal schedules repaints, and paintEvent
// reads the progress through transition to mix the two marks. The static functions hold the
// drawing itself, so a caller with its own painter gets the same mark without a widget. Both
// statuses start out equal, so a new icon has no older mark to fade from.
StatusIcon::StatusIcon(TaskStatus status, qreal size, QWidget *parent, ReduceMotion *motion)
    : QWidget(parent)
    , m_status(status)
    , m_previous(status)
    , m_size(size)
    , m_fade(new SpringAnimation(this, Spring::quick(), 1.0, motion))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    connect(m_fade, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

QString StatusIcon::symbolName(TaskStatus status)
{
    switch (status) {
    case TaskStatus::backlog:
        return QStringLiteral("circle.dashed");
    case TaskStatus::draft:
        return QStringLiteral("circle.dotted");
    case TaskStatus::todo:
        return QStringLiteral("circle");
    case TaskStatus::doing:
        return QStringLiteral("circle.lefthalf.filled");
    case TaskStatus::done:
        return QStringLiteral("checkmark.circle.fill");
    }
    return QStringLiteral("circle");
}

QColor StatusIcon::color(TaskStatus status, const QPalette &palette)
{
    switch (status) {
    case TaskStatus::doing:
        return Theme::system(SystemColor::yellow, palette);
    case TaskStatus::done:
        return Theme::accent(palette);
    case TaskStatus::backlog:
    case TaskStatus::draft:
    case TaskStatus::todo:
        break;
    }
    return Theme::label(palette, Hierarchy::secondary);
}

void StatusIcon::paint(QPainter &painter, const QRectF &frame, TaskStatus status, qreal size, const QPalette &palette,
                       qreal opacity)
{
    if (opacity <= 0) {
        return;
    }
    const qreal before = painter.opacity();
    // Multiplies into the painter's opacity, so a row already drawn at 0.5 with a mark at 0.4
    // gives 0.2.
    painter.setOpacity(before * std::min<qreal>(opacity, 1));
    Symbols::paint(painter, symbolName(status), frame, size, color(status, palette));
    painter.setOpacity(before);
}

void StatusIcon::setStatus(TaskStatus status)
{
    if (status == m_status) {
        return;
    }
    // Must come before m_status is overwritten, or the fade would run from the new mark to itself.
    m_previous = m_status;
    m_status = status;
    // The replace effect: the old mark fades out as the new one fades in.
    m_fade->animate(0.0, 1.0);
    update();
}

double StatusIcon::transition() const
{
    return std::clamp(m_fade->value().toDouble(), 0.0, 1.0);
}

QSize StatusIcon::sizeHint() const
{
    // Rounded up so a fractional frame is not cut off: size 13.5 gives a frame of 19.5 and a
    // widget 20 wide.
    const int side = qCeil(frameSide(m_size));
    return {side, side};
}

void StatusIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double progress = transition();
    const QRectF frame(QPointF(0, 0), QSizeF(frameSide(m_size), frameSide(m_size)));
    if (progress < 1) {
        paint(painter, frame, m_previous, m_size, palette(), 1 - progress);
    }
    paint(painter, frame, m_status, m_size, palette(), progress);
}

} // namespace tandro
