// PriorityIcon: three bars rising left to right, as many lit as the priority is high (secondary, orange, red), the
// rest in the quaternary style, in a square of the size, aligned to its bottom.
#pragma once

#include "model/TaskItem.h"

#include <QList>
#include <QRectF>
#include <QWidget>

#include <optional>

namespace tandro {

// Main thread. The static functions serve painted rows; the widget names itself for screen readers.
class PriorityIcon final : public QWidget
{
    Q_OBJECT

public:
    PriorityIcon(std::optional<TaskPriority> priority, qreal size, QWidget *parent = nullptr);

    // Bars 0.2 × size wide, 0.14 × size apart, 0.45, 0.725 and 1 × size high, in a square of `size` at (0, 0).
    static QList<QRectF> bars(qreal size);
    // None 0, low 1, medium 2, high 3.
    static int litBars(std::optional<TaskPriority> priority);
    static QColor litColor(std::optional<TaskPriority> priority, const QPalette &palette);
    // "No priority", or "Low priority", "Medium priority", "High priority".
    static QString accessibleLabel(std::optional<TaskPriority> priority);
    // The bars in the square of `size` whose top left corner is `origin`.
    static void paint(QPainter &painter, const QPointF &origin, std::optional<TaskPriority> priority, qreal size,
                      const QPalette &palette);

    void setPriority(std::optional<TaskPriority> priority);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<TaskPriority> m_priority;
    qreal m_size;
};

} // namespace tandro
