// The task list view: rows from the controller, clicks, menus, the rows' controls and the empty state.
#include "workspace/TaskListView.h"

#include "store/Store.h"
#include "ui/Spinner.h"
#include "ui/SpringAnimation.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "workspace/ListCover.h"
#include "workspace/WorkspaceController.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tandro {
namespace {

// Connects the controller's row snapshots to a model and a delegate, and sends clicks and menu
// choices back to the controller or the Store. A new snapshot reaches the model through
// refreshRows, after which the selection and the empty state are read again; while painting, the
// delegate asks drawState for a row's fills. Presses go to the delegate first, so one on a row's
// control does not also open the task. Cursor, hover and status swaps are remembered by row key or
// task id, not by row number, so they stay with their rows when rows move.
constexpr double SelectionOpacity = 0.5;
constexpr double HoverOpacity = 0.5;

QLabel *emptyLabel(const QFont &font, QWidget *parent)
{
    auto *label = new TextLabel(font, Hierarchy::tertiary, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The order of the checks decides: rows win over everything, so a load error stays hidden while
// there are rows, and the spinner wins over an error until hasLoaded is true.
TaskListView::EmptyState TaskListView::emptyState(bool hasRows, bool hasLoaded, const std::optional<QString> &loadError,
                                                  bool filterIsActive)
{
    if (hasRows) {
        return {};
    }
    if (!hasLoaded) {
        return {EmptyState::Kind::loading, {}, {}};
    }
    if (loadError) {
        // A list that could not be loaded is not an empty one: say why instead of "All clear".
        return {EmptyState::Kind::message, *loadError, {}};
    }
    return {EmptyState::Kind::message, filterIsActive ? QStringLiteral("All clear") : QStringLiteral("Nothing here"),
            QStringLiteral("Just type to add a task")};
}

// The initialisers run in the order the header declares the members, which puts m_emptyView before
// the spinner and labels that take it as their parent. The delegate gets a callback into drawState
// instead of a copy of the selection, so each paint sees the current state.
TaskListView::TaskListView(WorkspaceController &controller, QWidget *parent, SteadyClock &clock, ReduceMotion *motion)
    : QListView(parent)
    , m_controller(controller)
    , m_model(new TaskListModel(this))
    , m_delegate(new TaskRowDelegate([this](int row) { return drawState(row); }, clock, this))
    , m_selectionFade(new SpringAnimation(this, Spring::quick(), 1.0, motion))
    , m_hoverFade(new SpringAnimation(this, Spring::quick(), 1.0, motion))
    , m_press(new SpringAnimation(this, Spring::quick(), 0.0, motion))
    , m_motion(motion)
    , m_emptyView(new QWidget(viewport()))
    , m_spinner(new Spinner(16, m_emptyView))
    , m_emptyTitle(emptyLabel(Theme::font(TextStyle::callout, QFont::Medium), m_emptyView))
    , m_emptyDetail(emptyLabel(Theme::font(TextStyle::caption), m_emptyView))
{
    setModel(m_model);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Qt must not select on its own: the controller owns the selection, and selectionChanged
    // copies it into the selection model from code, which this mode does not prevent.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    viewport()->setMouseTracking(true); // hover follows the pointer without a button held
    // Headers and task rows differ in height, and the last row is taller by the bottom padding, so
    // one measured row cannot stand for the others.
    setUniformItemSizes(false);
    setLayoutMode(QListView::SinglePass);
    setAccessibleName(QStringLiteral("Tasks"));
    exposeRowControls(this, m_delegate);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);

    // One small stack in the middle of the list.
    auto *stack = new QVBoxLayout(m_emptyView);
    stack->setSpacing(5);
    stack->setContentsMargins(16, 0, 16, 0);
    // With the stretch after the labels this centres the stack vertically, whichever of its
    // widgets are visible.
    stack->addStretch();
    stack->addWidget(m_spinner, 0, Qt::AlignHCenter);
    stack->addWidget(m_emptyTitle);
    stack->addWidget(m_emptyDetail);
    stack->addStretch();
    // The empty view covers the whole viewport, so without this it would take the clicks and
    // context menus meant for the list.
    m_emptyView->setAttribute(Qt::WA_TransparentForMouseEvents);

    // These animations only hold a number that drawState reads, so a new value does nothing until
    // the viewport repaints.
    for (SpringAnimation *animation : {m_selectionFade, m_hoverFade, m_press}) {
        connect(animation, &QVariantAnimation::valueChanged, viewport(), qOverload<>(&QWidget::update));
    }
    connect(m_model, &TaskListModel::statusChanged, this, &TaskListView::swapStatus);
    // Runs to 1 while a control is held and back to 0 once pressedRow is empty, from wherever the
    // press animation stands.
    connect(m_delegate, &TaskRowDelegate::pressChanged, this,
            [this] { m_press->animateTo(m_delegate->pressedRow() ? 1.0 : 0.0); });
    connect(m_delegate, &TaskRowDelegate::toggleRequested, this, [this](int row) {
        const std::optional<TaskItem> task = taskAt(row);
        if (task && m_store != nullptr && !isListCovered(m_controller)) {
            m_store->setStatus(task->status == TaskStatus::done ? TaskStatus::todo : TaskStatus::done, *task);
        }
    });
    connect(m_delegate, &TaskRowDelegate::noteRequested, this, [this](int row) {
        const std::optional<TaskItem> task = taskAt(row);
        // A long press asks for a note only on an open task that does not repeat.
        if (task && task->status != TaskStatus::done && !task->recurrence) {
            openNoteCard(*task);
        }
    });
    connect(m_delegate, &TaskRowDelegate::acceptRequested, this, [this](int row) {
        const std::optional<TaskItem> task = taskAt(row);
        if (task && m_controller.store() != nullptr) {
            m_controller.store()->setStatus(TaskStatus::todo, *task);
        }
    });

    connect(&m_controller, &WorkspaceController::storeChanged, this, &TaskListView::attachStore);
    connect(&m_controller, &WorkspaceController::searchTextChanged, this, &TaskListView::refreshRows);
    connect(&m_controller, &WorkspaceController::filterChanged, this, &TaskListView::refreshRows);
    connect(&m_controller, &WorkspaceController::sidebarChanged, this, [this] {
        // Project names are shown on the rows only when the sidebar is on all. The look source is
        // set before the rows are refreshed, so looks made for the new rows already follow the new
        // setting.
        m_model->setLookSource(m_store, m_controller.sidebar().isAll());
        refreshRows();
    });
    connect(&m_controller, &WorkspaceController::selectedIndexChanged, this, &TaskListView::cursorMoved);
    connect(&m_controller, &WorkspaceController::selectionAnchorChanged, this, &TaskListView::selectionChanged);
    // Does the first fill too; storeChanged only covers later changes.
    attachStore();
}

TaskListView::~TaskListView() = default;

// Moves the list over to the controller's current Store, which may be null. The model is reset
// instead of updated by difference, because rows of another Store have nothing to do with the old
// ones.
void TaskListView::attachStore()
{
    // The old Store can outlive the switch, and its signals would go on refreshing a list that no
    // longer shows it.
    for (const QMetaObject::Connection &connection : std::as_const(m_storeConnections)) {
        disconnect(connection);
    }
    m_storeConnections.clear();
    m_store = m_controller.store();
    m_model->setLookSource(m_store, m_controller.sidebar().isAll());
    // Remembered as applied, so that a refreshRows that finds this same snapshot returns at once.
    m_applied = m_controller.currentSnapshot();
    m_model->reset(m_applied != nullptr ? m_applied->rows : QList<WorkRow>());
    if (m_store != nullptr) {
        // A look also depends on other tasks, such as blockers, so a task change makes all looks
        // stale, even where the row itself is equal. The explicit update is needed because
        // refreshRows returns early when the snapshot is unchanged.
        const auto rowsAndLooks = [this] {
            m_model->invalidateLooks();
            refreshRows();
            viewport()->update();
        };
        // Projects and agent keys change how rows look but not which rows there are, so the
        // snapshot is left alone.
        const auto looks = [this] {
            m_model->invalidateLooks();
            viewport()->update();
        };
        m_storeConnections = {
            connect(m_store, &Store::tasksChanged, this, rowsAndLooks),
            connect(m_store, &Store::settingsChanged, this, &TaskListView::refreshRows),
            connect(m_store, &Store::customFiltersChanged, this, &TaskListView::refreshRows),
            connect(m_store, &Store::projectsChanged, this, looks),
            connect(m_store, &Store::agentKeysChanged, this, looks),
            connect(m_store, &Store::hasLoadedChanged, this, &TaskListView::updateEmptyState),
            connect(m_store, &Store::loadErrorChanged, this, &TaskListView::updateEmptyState),
        };
    }
    selectionChanged();
    updateEmptyState();
}

// Snapshots are compared by pointer, not by content. That makes repeated calls cheap, but it means
// changed rows must arrive as a new snapshot object.
void TaskListView::refreshRows()
{
    std::shared_ptr<const RowSnapshot> snapshot = m_controller.currentSnapshot();
    if (snapshot == m_applied) {
        return;
    }
    // Holding the snapshot here keeps its rows alive while the model reads them.
    m_applied = std::move(snapshot);
    m_model->apply(m_applied != nullptr ? m_applied->rows : QList<WorkRow>());
    // Has to follow apply: the cursor is looked up by key among the model's rows, and the empty
    // state depends on their count.
    selectionChanged();
    updateEmptyState();
}

// Reads the controller's selection again and is fine to call when nothing moved: the fade restarts
// only when the cursor's key differs, so a refresh of the same row does not flash.
void TaskListView::selectionChanged()
{
    const std::optional<WorkRow> cursor = m_controller.selectedRow();
    const std::optional<RowKey> key = cursor ? std::optional(TaskListModel::keyOf(*cursor)) : std::nullopt;
    if (key != m_cursor) {
        // The row left behind fades out as the new one fades in. Only one is remembered: on quick
        // moves from A to B to C, B fades out and A loses its fill at once.
        m_previousCursor = m_cursor;
        m_cursor = key;
        m_selectionFade->animate(0.0, 1.0);
    }
    m_selectedIds = m_controller.selectedRows();

    // The selection model mirrors the controller's selection, so screen readers hear which rows are selected.
    QItemSelectionModel *selection = selectionModel();
    const int current = cursorRow();
    QItemSelection rows;
    if (current >= 0) {
        rows.select(m_model->index(current), m_model->index(current));
    }
    // A single id needs no walk over the rows, as the cursor row was added above.
    if (m_selectedIds.size() > 1) {
        for (int row = 0; row < m_model->rowCount(); ++row) {
            if (row != current && isRowSelected(row)) {
                rows.select(m_model->index(row), m_model->index(row));
            }
        }
    }
    selection->select(rows, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current index without touching the selection just set; an invalid index
    // clears it when the cursor has no row.
    selection->setCurrentIndex(current >= 0 ? m_model->index(current) : QModelIndex(), QItemSelectionModel::NoUpdate);
    viewport()->update();
}

void TaskListView::cursorMoved()
{
    // The cursor may stand on a row that only the newest snapshot has, so the rows come first.
    // selectionChanged is still called afterwards, because refreshRows skips it when the snapshot
    // is unchanged.
    refreshRows();
    selectionChanged();
    if (const int row = cursorRow(); row >= 0) {
        scrollTo(m_model->index(row), QAbstractItemView::PositionAtCenter);
    }
}

int TaskListView::cursorRow() const
{
    // A search through the keys, giving -1 both without a cursor and when the cursor's row is not
    // in the model.
    return m_cursor ? m_model->indexOfKey(*m_cursor) : -1;
}

bool TaskListView::isRowSelected(int row) const
{
    const RowKey key = m_model->keyAt(row);
    if (key.kind == WorkRow::Kind::header) {
        return false;
    }
    if (key.kind == WorkRow::Kind::task && m_selectedIds.contains(key.taskId)) {
        return true;
    }
    // Covers the create row, which has no task id, and a cursor task that is missing from the
    // selected ids. Without a cursor the comparison is false.
    return key == m_cursor;
}

// Turns the animations' progress into the layers of one row. At a selection progress of 0.25 the
// new cursor row gets 0.5 × 0.25 = 0.125 and the previous one 0.5 × 0.75 = 0.375; at 1 the
// previous row's layer is 0, so m_previousCursor need not be cleared.
RowDrawState TaskListView::drawState(int row) const
{
    RowDrawState state;
    const RowKey key = m_model->keyAt(row);
    // A spring can overshoot its target, and a value above 1 would make the previous row's opacity
    // negative.
    const double selectionProgress = std::clamp(m_selectionFade->value().toDouble(), 0.0, 1.0);
    const bool selected = isRowSelected(row);
    if (selected) {
        // The cursor's fill fades in where it arrives; the rest of a range is filled already.
        state.selectionLayer = key == m_cursor ? SelectionOpacity * selectionProgress : SelectionOpacity;
    } else if (key == m_previousCursor) {
        state.selectionLayer = SelectionOpacity * (1 - selectionProgress);
    }
    const double hoverProgress = std::clamp(m_hoverFade->value().toDouble(), 0.0, 1.0);
    // A selected row shows its selection fill alone; the two layers are not added up.
    if (!selected) {
        if (key == m_hover) {
            state.hoverLayer = HoverOpacity * hoverProgress;
        } else if (key == m_previousHover) {
            state.hoverLayer = HoverOpacity * (1 - hoverProgress);
        }
    }
    state.controlPress = m_press->value().toDouble();
    if (key.kind == WorkRow::Kind::task && m_statusFade != nullptr) {
        const auto swapped = m_statusSwaps.constFind(key.taskId);
        if (swapped != m_statusSwaps.cend()) {
            state.previousStatus = *swapped;
            // Passed on unclamped; the delegate limits it to 0 … 1 when it draws the two marks.
            state.statusProgress = m_statusFade->value().toDouble();
        }
    }
    return state;
}

// Starts the cross-fade from the previous status mark to the new one. The swaps share one
// animation, so a further change while it runs starts the progress again for the swaps still in
// the table.
void TaskListView::swapStatus(int row, TaskStatus previous)
{
    // Along the spring of the Store's change when there is one (a toggle here), else the quick one.
    const Spring &spring = Spring::ambient() != nullptr ? *Spring::ambient() : Spring::quick();
    // Springs are compared by address. An animation made for another spring is replaced, and the
    // QPointer becomes null by itself when the old one is deleted.
    if (m_statusFade == nullptr || &m_statusFade->spring() != &spring) {
        delete m_statusFade;
        m_statusFade = new SpringAnimation(this, spring, 1.0, m_motion);
        connect(m_statusFade, &QVariantAnimation::valueChanged, viewport(), qOverload<>(&QWidget::update));
        connect(m_statusFade, &QAbstractAnimation::finished, this, [this] { m_statusSwaps.clear(); });
    }
    // Entered before the animation starts, so that the first repaint finds the previous status.
    m_statusSwaps.insert(m_model->keyAt(row).taskId, previous);
    m_statusFade->animate(0.0, 1.0);
    if (m_statusFade->state() != QAbstractAnimation::Running) {
        m_statusSwaps.clear(); // motion reduced, or the list is not showing: the new mark at once
    }
}

// Returns a copy, so callers can change the Store, and with it the rows, while still using the
// task. Gives nothing for a row out of range, a header or the create row.
std::optional<TaskItem> TaskListView::taskAt(int row) const
{
    if (row < 0 || row >= m_model->rowCount() || !m_model->row(row).isTask()) {
        return std::nullopt;
    }
    return m_model->row(row).taskItem();
}

void TaskListView::updateEmptyState()
{
    const Store *store = m_controller.store();
    // Without a Store hasLoaded counts as false, so the list shows the spinner and not a message.
    m_empty =
        emptyState(m_model->rowCount() > 0, store != nullptr && store->hasLoaded(),
                   store != nullptr ? store->loadError() : std::nullopt, m_controller.filter() == TaskFilter::active());
    m_emptyView->setVisible(m_empty.kind != EmptyState::Kind::none);
    m_spinner->setVisible(m_empty.kind == EmptyState::Kind::loading);
    m_emptyTitle->setVisible(m_empty.kind == EmptyState::Kind::message);
    m_emptyTitle->setText(m_empty.title);
    // A load error has no subtitle, so the invitation to type is hidden with it.
    m_emptyDetail->setVisible(!m_empty.subtitle.isEmpty());
    m_emptyDetail->setText(m_empty.subtitle);
    m_emptyView->setGeometry(viewport()->rect());
}

void TaskListView::setHovered(const std::optional<RowKey> &row)
{
    // The pointer moves many times within one row; without this check each move would restart the
    // fade from 0.
    if (row == m_hover) {
        return;
    }
    m_previousHover = m_hover;
    m_hover = row;
    m_hoverFade->animate(0.0, 1.0);
}

QStyleOptionViewItem TaskListView::optionFor(const QModelIndex &index) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // In viewport coordinates, like the mouse positions, so the delegate tests a click against the
    // same place it paints.
    option.rect = visualRect(index);
    return option;
}

// Notes the row and whether a control took the press; the click itself is decided on release. The
// base class is not called, so Qt's own press handling does not run.
void TaskListView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Kept as a persistent index, so it still names the pressed row if rows are inserted or
    // removed before the release.
    m_clicked = index;
    m_clickWentToControl = index.isValid() && m_delegate->editorEvent(event, m_model, optionFor(index), index);
    event->accept();
}

void TaskListView::mouseMoveEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Headers and the create row do not take the hover; moving onto one fades out the last hovered
    // task.
    setHovered(index.isValid() && m_model->row(index.row()).isTask() ? std::optional(m_model->keyAt(index.row()))
                                                                     : std::nullopt);
    // The pressed row is passed even when the pointer is over another one, as the delegate
    // measures the distance from where the press began.
    if (m_clickWentToControl && m_clicked.isValid()) {
        m_delegate->editorEvent(event, m_model, optionFor(m_clicked), m_clicked);
    }
    event->accept();
}

void TaskListView::mouseReleaseEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (m_clickWentToControl) {
        // Cleared before the delegate runs, so the press is over whatever its signals lead to. The
        // return below keeps the release from opening the task, even when it fell outside the
        // control.
        m_clickWentToControl = false;
        m_delegate->editorEvent(event, m_model, optionFor(index.isValid() ? index : QModelIndex(m_clicked)),
                                index.isValid() ? index : QModelIndex(m_clicked));
        return;
    }
    // A click needs the left button and a release on the row where the press began.
    if (event->button() != Qt::LeftButton || !index.isValid() || index != m_clicked) {
        return;
    }
    // A copy, not a reference: selecting or editing can bring new rows into the model, and the id
    // is still read after selectRow.
    const WorkRow row = m_model->row(index.row());
    switch (row.kind()) {
    case WorkRow::Kind::header:
        return;
    case WorkRow::Kind::create:
        // The click means this row: it becomes the selected row and then acts, even when the cursor was on a
        // search result (Return alone acts on the cursor row).
        m_controller.selectRow(row.id());
        m_controller.activateSelectedRow();
        return;
    case WorkRow::Kind::task:
        // Modifiers as they are at the click, not as the event recorded them when it was queued.
        if (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) {
            m_controller.extendSelectionTo(row.id());
            return;
        }
        m_controller.selectRow(row.id());
        m_controller.setEditingTask(row.taskItem().id);
        return;
    }
}

// Qt sends this event in place of the second press, so without it the following release would have
// no fresh m_clicked to compare with.
void TaskListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A second click is one more click, as the row's one action is taken on a single click.
    mousePressEvent(event);
}

void TaskListView::leaveEvent(QEvent *event)
{
    // With no row hovered, the last one becomes m_previousHover and fades out.
    setHovered(std::nullopt);
    QListView::leaveEvent(event);
}

void TaskListView::contextMenuEvent(QContextMenuEvent *event)
{
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // A menu opened from the keyboard belongs to the cursor row, wherever the pointer happens
        // to be.
        openMenuForCursorRow();
        return;
    }
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid() && m_model->row(index.row()).isTask()) {
        showMenu(index.row(), event->globalPos());
    }
}

bool TaskListView::openMenuForCursorRow()
{
    const int row = cursorRow();
    if (row < 0 || !m_model->row(row).isTask()) {
        return false;
    }
    // Scrolled first, since the rectangle read next depends on the scroll position. The menu then
    // opens 40 pixels in from the row's left edge, at its middle height.
    scrollTo(m_model->index(row));
    const QRect place = visualRect(m_model->index(row));
    showMenu(row, viewport()->mapToGlobal(QPoint(place.left() + 40, place.center().y())));
    return true;
}

// The row must be a task row; both callers of showMenu check that first.
RowMenu TaskListView::menuFor(int row) const
{
    return RowMenu::of(m_model->row(row).taskItem(), m_selectedIds);
}

void TaskListView::showMenu(int row, const QPoint &globalPosition)
{
    // Copied into each action's handler, because the row may move or vanish while the menu is
    // open.
    const TaskItem task = m_model->row(row).taskItem();
    const RowMenu decided = menuFor(row);
    auto *menu = new QMenu(this);
    // popup returns while the menu is still open, so the menu has to delete itself once closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(QStringLiteral("Task actions"));
    for (const RowMenu::Entry &entry : decided.entries) {
        if (entry.isDivider) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(entry.title);
        action->setEnabled(entry.isEnabled);
        if (entry.isDestructive) {
            action->setProperty("destructive", true);
        }
        connect(action, &QAction::triggered, this, [this, entry, task, onSelection = decided.actsOnSelection] {
            // Asked for when the action is chosen, as the controller may have changed its Store
            // since the menu opened.
            Store *store = m_controller.store();
            switch (entry.action) {
            case RowMenu::Action::setStatus:
                if (onSelection) {
                    m_controller.moveSelection(entry.status);
                } else if (store != nullptr) {
                    store->setStatus(entry.status, task);
                }
                return;
            case RowMenu::Action::completeWithNote:
                openNoteCard(task);
                return;
            case RowMenu::Action::deleteTask:
                if (store != nullptr) {
                    store->deleteTask(task);
                }
                return;
            case RowMenu::Action::deleteSelection:
                m_controller.deleteSelection();
                return;
            }
        });
    }
    // Sent before popup, so a listener has the menu before it appears.
    emit rowMenuShown(menu);
    menu->popup(globalPosition);
}

void TaskListView::openNoteCard(const TaskItem &task)
{
    // With notes off the controller offers to turn them on, then opens the card through the row's note action.
    if (m_controller.ensureCompletionNotes(m_controller.noteCompletion(task))) {
        m_controller.setNotingCompletion(task.id);
    }
}

void TaskListView::resizeEvent(QResizeEvent *event)
{
    // The base class goes first, so the viewport has its new size. The empty view is in no layout
    // and must be fitted by hand.
    QListView::resizeEvent(event);
    m_emptyView->setGeometry(viewport()->rect());
}

bool TaskListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Leave) {
        // The viewport gets its own Leave event apart from the list's. If both arrive, the second
        // changes nothing, as setHovered ignores an equal value.
        setHovered(std::nullopt);
    }
    return QListView::viewportEvent(event);
}

} // namespace tandro
