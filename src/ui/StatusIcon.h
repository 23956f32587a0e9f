// StatusIcon: a task status's mark: dashed, dotted or plain circle, a half-filled circle for doing, a filled tick
// for done, in the status's colour, centred in a square of the size plus 6. A change of status cross-fades the old
// mark into the new one.
#pragma once

#include "model/TaskItem.h"

#include <QWidget>

namespace tandro {

class ReduceMotion;
class SpringAnimation;

// Main thread. The static functions serve painted rows; the widget serves everything else.
class StatusIcon final : public QWidget
{
    Q_OBJECT

public:
    StatusIcon(TaskStatus status, qreal size, QWidget *parent = nullptr, ReduceMotion *motion = nullptr);

    // "circle.dashed", "circle.dotted", "circle", "circle.lefthalf.filled", "checkmark.circle.fill".
    static QString symbolName(TaskStatus status);
    // Secondary for backlog, draft and todo; yellow for doing; the accent for done.
    static QColor color(TaskStatus status, const QPalette &palette);
    // The square the mark sits in: `size` + 6.
    static qreal frameSide(qreal size) { return size + 6; }
    // The mark centred in `frame`, at `opacity`.
    static void paint(QPainter &painter, const QRectF &frame, TaskStatus status, qreal size, const QPalette &palette,
                      qreal opacity = 1);

    TaskStatus status() const { return m_status; }
    void setStatus(TaskStatus status);
    // How far the cross-fade from the previous status has come: 1 when it is done.
    double transition() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TaskStatus m_status;
    TaskStatus m_previous;
    qreal m_size;
    SpringAnimation *m_fade; // child
};

} // namespace tandro
