// TaskRowDelegate: draws every row of the task list (section headers, task rows with their marks and badges, the
// create row) from the model's rows and looks, and hit-tests the task row's two controls in editorEvent: a click
// on the status control toggles the task, a press held 0.35 s (moving less than 10 px) asks for a completion note,
// and "Accept" accepts a draft. Badges explain themselves in tooltips.
#pragma once

#include "platform/Async.h"
#include "ui/RowControls.h"
#include "workspace/TaskRowLook.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <optional>

namespace tandro {

class TaskListModel;

// The fonts and heights of the rows, made once: rows use fixed pixel sizes of the system font.
struct RowMetrics
{
    QFont title;         // 14
    QFont caption;       // 10
    QFont captionStrong; // 10 semibold: the Accept button
    QFont header;        // caption 2 semibold
    QFontMetricsF titleMetrics{title};
    QFontMetricsF captionMetrics{caption};
    QFontMetricsF captionStrongMetrics{captionStrong};
    QFontMetricsF headerMetrics{header};
    qreal taskHeight = 34;
    qreal headerHeight = 0; // 12 above, 3 below the text
    qreal spacing = 1;      // between rows
    qreal bottomPadding = 10;
    qreal sidePadding = 8;

    static RowMetrics make();
};

// Where each element of a task row goes, in the view's coordinates, left to right: the chain guide, status
// control, priority, title and agent mark on the left; blocked, repeat and reminder badges, project, due day and
// Accept on the right; the title (and a long project name) cut short to make room.
struct TaskRowGeometry
{
    QRectF fill; // the row's rounded background
    std::optional<QRectF> chainGuide;
    QRectF statusControl;
    std::optional<QRectF> priority;
    QRectF title;
    QString titleText; // elided
    std::optional<QRectF> agentMark;
    std::optional<QRectF> blocked;
    std::optional<QRectF> repeat;
    std::optional<QRectF> reminder;
    std::optional<QRectF> project;
    QString projectText; // elided
    std::optional<QRectF> due;
    std::optional<QRectF> accept;

    static TaskRowGeometry of(const TaskRowLook &look, const QRectF &item, const RowMetrics &metrics);
};

// The state a row is drawn in, which the list view keeps (the Store and the controller know nothing of hover).
struct RowDrawState
{
    double selectionLayer = 0; // 0 … 0.5, animated
    double hoverLayer = 0;     // 0 … 0.5, animated
    double controlPress = 0;   // how pressed the status control or Accept looks (0 … 1)
    // A status that just changed: the old mark fades out as the new one comes in (progress 0 … 1).
    std::optional<TaskStatus> previousStatus;
    double statusProgress = 1;
};

// Main thread; owned by its list view. The view supplies each row's draw state. A screen reader finds a task row's
// status control ("Complete", or "Reopen" for a done task) and "Accept" as controls of the row (ui/RowControls).
class TaskRowDelegate final : public QStyledItemDelegate, public RowControlSource
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds LongPress{350};
    static constexpr qreal LongPressSlop = 10;

    TaskRowDelegate(std::function<RowDrawState(int row)> state, SteadyClock &clock = SteadyClock::system(),
                    QObject *parent = nullptr);

    const RowMetrics &metrics() const { return m_metrics; }
    // The task row's element rectangles for the row at `index` laid out in `item`.
    TaskRowGeometry geometry(const QModelIndex &index, const QRectF &item) const;
    // The row whose status control or Accept button is held, if any.
    std::optional<int> pressedRow() const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    QList<RowControl> rowControls(const QModelIndex &index, const QRect &item) const override;
    // Asks for what a click asks: the status control toggles, "Accept" accepts.
    void pressRowControl(const QModelIndex &index, int control) override;

signals:
    void toggleRequested(int row);
    void noteRequested(int row);
    void acceptRequested(int row);
    // A control was pressed or let go: the view animates its press.
    void pressChanged();

private:
    enum class Control { status, accept };
    struct Press
    {
        QPersistentModelIndex index;
        Control control;
        QPointF at;
        quint64 timer = 0;
        bool longPressed = false;
    };

    void paintHeader(QPainter &painter, const QRectF &item, const QModelIndex &index, const QPalette &palette) const;
    void paintTask(QPainter &painter, const QRectF &item, const QModelIndex &index, const QPalette &palette) const;
    void paintCreate(QPainter &painter, const QRectF &item, const QModelIndex &index, const QPalette &palette) const;
    void endPress();

    std::function<RowDrawState(int row)> m_state;
    SteadyClock &m_clock;
    RowMetrics m_metrics;
    std::optional<Press> m_press;
};

} // namespace tandro
