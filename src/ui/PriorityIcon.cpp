// The priority bars.
#include "ui/PriorityIcon.h"

#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace tandro {

// Draws the bars through static functions that need no widget: paint() takes the rectangles from
// bars(), the number lit from litBars() and their colour from litColor(). The widget stores a
// priority and a size and hands both to paint() with its own palette. setPriority() keeps the
// spoken name in step with what is drawn.
PriorityIcon::PriorityIcon(std::optional<TaskPriority> priority, qreal size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    setPriority(priority);
}

QList<QRectF> PriorityIcon::bars(qreal size)
{
    const qreal width = 0.2 * size;
    const qreal gap = 0.14 * size;
    // For size 20: width 4, gap 2.8, the row 17.6 wide, so 1.2 stays free on each side.
    const qreal left = (size - (3 * width + 2 * gap)) / 2; // the row of bars is centred in its square
    QList<QRectF> bars;
    for (int i = 0; i < 3; ++i) {
        const qreal height = (0.45 + 0.275 * i) * size;
        // y grows downwards, so size - height stands each bar on the bottom edge: for size 20 the
        // tops are at 11, 5.5 and 0.
        bars.append(QRectF(left + i * (width + gap), size - height, width, height));
    }
    return bars;
}

int PriorityIcon::litBars(std::optional<TaskPriority> priority)
{
    if (!priority) {
        return 0;
    }
    switch (*priority) {
    case TaskPriority::low:
        return 1;
    case TaskPriority::medium:
        return 2;
    case TaskPriority::high:
        return 3;
    }
    return 0;
}

QColor PriorityIcon::litColor(std::optional<TaskPriority> priority, const QPalette &palette)
{
    if (priority == TaskPriority::medium) {
        return Theme::system(SystemColor::orange, palette);
    }
    if (priority == TaskPriority::high) {
        return Theme::system(SystemColor::red, palette);
    }
    // Low and no priority share this; with none, paint() lights no bar and the colour goes unused.
    return Theme::label(palette, Hierarchy::secondary);
}

QString PriorityIcon::accessibleLabel(std::optional<TaskPriority> priority)
{
    if (!priority) {
        return QStringLiteral("No priority");
    }
    switch (*priority) {
    case TaskPriority::low:
        return QStringLiteral("Low priority");
    case TaskPriority::medium:
        return QStringLiteral("Medium priority");
    case TaskPriority::high:
        return QStringLiteral("High priority");
    }
    return QStringLiteral("No priority");
}

void PriorityIcon::paint(QPainter &painter, const QPointF &origin, std::optional<TaskPriority> priority, qreal size,
                         const QPalette &palette)
{
    const int lit = litBars(priority);
    const QColor on = litColor(priority, palette);
    const QColor off = Theme::label(palette, Hierarchy::quaternary);
    const qreal radius = 0.1 * size;
    // The painter comes from the caller, who may go on painting with it, so its state is put back
    // at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QList<QRectF> rects = bars(size);
    for (int i = 0; i < rects.size(); ++i) {
        QPainterPath bar;
        bar.setFillRule(Qt::WindingFill);
        bar.addRoundedRect(rects[i].translated(origin), radius, radius);
        painter.fillPath(bar, i < lit ? on : off);
    }
    painter.restore();
}

void PriorityIcon::setPriority(std::optional<TaskPriority> priority)
{
    m_priority = priority;
    setAccessibleName(accessibleLabel(priority));
    update();
}

QSize PriorityIcon::sizeHint() const
{
    // Rounded up so that a fractional size is not cut off: 12.5 gives a square of 13, with the
    // bars still drawn at 12.5.
    const int side = qCeil(m_size);
    return {side, side};
}

void PriorityIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QPointF(0, 0), m_priority, m_size, palette());
}

} // namespace tandro
