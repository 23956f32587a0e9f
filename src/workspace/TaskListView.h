// TaskListView: the scrolling middle of the workspace. It shows the controller's rows through TaskListModel and
// TaskRowDelegate, keeps the cursor row in view (centred whenever the cursor moves), turns clicks into selection
// and opening, offers each task row's menu, wires the rows' controls to the Store, and says what an empty list
// means: still loading, all clear, nothing here, or why the tasks could not be loaded.
#pragma once

#include "platform/Async.h"
#include "workspace/RowMenu.h"
#include "workspace/TaskListModel.h"
#include "workspace/TaskRowDelegate.h"

#include <QHash>
#include <QListView>
#include <QPointer>
#include <QSet>

#include <memory>
#include <optional>

class QLabel;

namespace tandro {

class WorkspaceController;
class ReduceMotion;
struct RowSnapshot;
class SpringAnimation;
class Spinner;
class Store;

// Main thread. The list never takes the keyboard itself: the panel's keys reach the controller, and the search
// field keeps the focus.
class TaskListView final : public QListView
{
    Q_OBJECT

public:
    using RowKey = TaskListModel::Key;

    // What shows over an empty list.
    struct EmptyState
    {
        enum class Kind { none, loading, message };
        Kind kind = Kind::none;
        QString title;
        QString subtitle;

        bool operator==(const EmptyState &) const = default;
    };
    // Nothing while there are rows; a spinner until the first load ended; then why the tasks could not be loaded
    // when that failed, else "All clear" (the active filter) or "Nothing here", over "Just type to add a task".
    static EmptyState emptyState(bool hasRows, bool hasLoaded, const std::optional<QString> &loadError,
                                 bool filterIsActive);

    // `motion` null: ReduceMotion::shared(); `clock` times the long press.
    TaskListView(WorkspaceController &controller, QWidget *parent = nullptr, SteadyClock &clock = SteadyClock::system(),
                 ReduceMotion *motion = nullptr);
    ~TaskListView() override;

    TaskListModel &listModel() const { return *m_model; }
    TaskRowDelegate &rowDelegate() const { return *m_delegate; }
    const EmptyState &currentEmptyState() const { return m_empty; }
    // The empty state's spinner and texts, for tests and screen readers.
    Spinner *spinner() const { return m_spinner; }
    QLabel *emptyTitle() const { return m_emptyTitle; }
    // Whether the row is drawn selected: the cursor row, or a task of the range.
    bool isRowSelected(int row) const;
    // The row's rectangle in the viewport.
    QRect rowRect(int row) const { return visualRect(m_model->index(row)); }
    // Opens the row menu of the cursor row, under it (the menu key); false when the cursor is on no task row.
    bool openMenuForCursorRow();
    // The menu of the task row at `row` as it would open now.
    RowMenu menuFor(int row) const;
    // How the row is drawn now: its fills, a held control, a status mark being swapped.
    RowDrawState drawState(int row) const;

    // Brings the rows in step with the controller (cheap when nothing changed).
    void refreshRows();

signals:
    // A row menu is about to show (tests close it).
    void rowMenuShown(QMenu *menu);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void attachStore();
    void selectionChanged();
    void cursorMoved();
    void updateEmptyState();
    void setHovered(const std::optional<RowKey> &row);
    void swapStatus(int row, TaskStatus previous);
    int cursorRow() const;
    void showMenu(int row, const QPoint &globalPosition);
    void openNoteCard(const TaskItem &task);
    std::optional<TaskItem> taskAt(int row) const;
    // The delegate's options for the row, as the view would paint it.
    QStyleOptionViewItem optionFor(const QModelIndex &index) const;

    WorkspaceController &m_controller;
    TaskListModel *m_model;      // child
    TaskRowDelegate *m_delegate; // child
    QPointer<Store> m_store;
    QList<QMetaObject::Connection> m_storeConnections;
    std::shared_ptr<const RowSnapshot> m_applied;

    // Selection as drawn: the cursor row and the range's task ids, read once per change.
    std::optional<RowKey> m_cursor;
    QSet<QUuid> m_selectedIds;
    std::optional<RowKey> m_previousCursor;
    SpringAnimation *m_selectionFade; // child; 0 … 1 as the cursor's fill moves over
    std::optional<RowKey> m_hover;
    std::optional<RowKey> m_previousHover;
    SpringAnimation *m_hoverFade; // child
    SpringAnimation *m_press;     // child; the held control's press
    // Rows whose status mark is being swapped, with the status they had, and the swap's progress.
    QHash<QUuid, TaskStatus> m_statusSwaps;
    QPointer<SpringAnimation> m_statusFade;
    ReduceMotion *m_motion;
    QPersistentModelIndex m_clicked;
    bool m_clickWentToControl = false;

    EmptyState m_empty;
    QWidget *m_emptyView;  // child of the viewport
    Spinner *m_spinner;    // child of m_emptyView
    QLabel *m_emptyTitle;  // child of m_emptyView
    QLabel *m_emptyDetail; // child of m_emptyView
};

} // namespace tandro
