// The list's rows, their memo, and the keyboard selection over them.
#include "workspace/WorkspaceController.h"

#include "model/DayCalendar.h"
#include "model/TaskSorting.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"

#include <algorithm>

namespace tandro {
namespace {

// Turns the store's tasks, the search text, the scope and the query into list rows, and keeps the
// keyboard selection over them. Readers go through currentSnapshot(), which compares a key of the
// inputs with the kept snapshot's and runs buildRows() on a mismatch. m_selectedIndex counts
// places among the selectable rows, headers left out, while the anchor is a row id, looked up
// again in whichever snapshot is current. The moving methods work out a place against that
// snapshot's count and hand it to setSelectedIndex().
constexpr Nanoseconds CalendarRereadInterval = std::chrono::seconds(1);

} // namespace

// --- Rows

bool WorkspaceController::showsChains() const
{
    // Without a settings row the user's chains count as shown.
    return !m_store || !m_store->settings() || m_store->settings()->showChains;
}

// Answers from m_day while now lies between start and nextStart. The result is part of the row
// key, so a new day makes the kept snapshot stale.
QDateTime WorkspaceController::startOfToday() const
{
    const QDateTime now = TimeContext::now();
    const Nanoseconds at = SteadyClock::system().now();
    // Replacing the whole reading also empties both day bounds, so the block below works them out
    // again with the new calendar.
    if (!m_day.calendar || at - m_day.readAt >= CalendarRereadInterval) {
        m_day = DayReading{at, DayCalendar::current(), QDateTime(), QDateTime()};
    }
    // Half-open: a time equal to nextStart belongs to the next day. A clock set back before start
    // counts as another day too. If nextStart came out invalid it sorts before now, and the bounds
    // are worked out on the next call again.
    if (!m_day.start.isValid() || now < m_day.start || !(now < m_day.nextStart)) {
        m_day.start = m_day.calendar->startOfDay(now);
        m_day.nextStart = m_day.calendar->startOfDayAdding(now, 1).value_or(QDateTime());
    }
    return m_day.start;
}

// Whatever buildRows() comes to depend on must join this key, or currentSnapshot() goes on handing
// out old rows. The text goes in trimmed, so a change the trim removes rebuilds nothing.
RowSnapshot::Key WorkspaceController::rowKey(const Store &store) const
{
    return RowSnapshot::Key{m_attachments,       trimTabsAndSpaceSeparators(m_searchText),
                            m_sidebar.scope(),   query(),
                            showsChains(),       startOfToday(),
                            store.taskRevision()};
}

// Null without a store. Callers hold the shared pointer, so rows they refer to stay alive even if
// a later call replaces m_rowSnapshot.
std::shared_ptr<const RowSnapshot> WorkspaceController::currentSnapshot() const
{
    if (!m_store) {
        return nullptr;
    }
    RowSnapshot::Key key = rowKey(*m_store);
    if (m_rowSnapshot && m_rowSnapshot->key == key) {
        return m_rowSnapshot;
    }
    auto snapshot = std::make_shared<RowSnapshot>();
    // Must come before the key is moved away below, as key.typed is still read here.
    snapshot->rows = buildRows(*m_store, key.typed);
    snapshot->key = std::move(key);
    snapshot->selectable.reserve(snapshot->rows.size());
    // Maps selection places to row places: header, A, B, header, C gives 1, 2, 4, so selected
    // index 2 is C.
    for (qsizetype i = 0; i < snapshot->rows.size(); ++i) {
        if (!snapshot->rows.at(i).isHeader()) {
            snapshot->selectable.append(i);
        }
    }
    m_rowSnapshot = std::move(snapshot);
    return m_rowSnapshot;
}

QList<WorkRow> WorkspaceController::buildRows(const Store &store, const QString &typed) const
{
    QList<WorkRow> rows;
    if (!typed.isEmpty()) {
        // The hits share one array of the Store's tasks, so no task is copied for a keystroke.
        const TaskSearchHits hits = store.searchHits(typed);
        // A hit titled exactly as typed, case aside, holds back the create row: "milk" offers none
        // when a task "Milk" is among the hits.
        bool titled = false;
        for (qsizetype i = 0; i < hits.size() && !titled; ++i) {
            titled = hits.at(i).title.compare(typed, Qt::CaseInsensitive) == 0;
        }
        rows.reserve(hits.size() + 1);
        if (!titled) {
            rows.append(WorkRow::create(typed));
        }
        for (const qsizetype place : hits.places) {
            // Depth 0 and no guides: hits are drawn flat, even when chains are shown.
            rows.append(WorkRow::task(hits.ordered, taskChain::Place{place, 0, true, {}}));
        }
        return rows;
    }
    const TaskQuery current = query();
    const TaskScope scope = m_sidebar.scope();
    const QList<TaskStatus> statuses = orderedStatuses(current.statuses);
    QList<QList<TaskItem>> lists;
    qsizetype count = 0;
    for (const TaskStatus status : statuses) {
        lists.append(store.tasksForList(scope, status, current));
        // The extra one is for a header. Lists of 3, 0 and 2 tasks reserve 8 rows, though grouping
        // fills 7, since an empty list gets no header.
        count += lists.last().size() + 1;
    }
    rows.reserve(count);
    if (current.grouped) {
        // One index serves both lists because the loop above appended a list for each status,
        // empty ones included.
        for (qsizetype i = 0; i < lists.size(); ++i) {
            if (lists.at(i).isEmpty()) {
                continue;
            }
            rows.append(WorkRow::header(statuses.at(i), lists.at(i).size()));
            appendTaskRows(rows, lists.at(i));
        }
        return rows;
    }
    QList<TaskItem> all;
    all.reserve(count);
    for (const QList<TaskItem> &list : std::as_const(lists)) {
        all.append(list);
    }
    // The lists were joined status by status, so the whole is sorted again to mix the statuses.
    appendTaskRows(rows, sortTasks(std::move(all), current.sort));
    return rows;
}

// Callers must read a task through place.index instead of counting along, since chain places need
// not follow the order of `tasks`.
QList<taskChain::Place> WorkspaceController::chainPlaces(const QList<TaskItem> &tasks) const
{
    if (showsChains()) {
        return m_chainPlaces.places(tasks);
    }
    QList<taskChain::Place> places;
    places.reserve(tasks.size());
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        places.append(taskChain::Place{i, 0, true, {}});
    }
    return places;
}

QList<taskChain::Row> WorkspaceController::chainRows(const QList<TaskItem> &tasks) const
{
    QList<taskChain::Row> rows;
    rows.reserve(tasks.size());
    for (const taskChain::Place &place : chainPlaces(tasks)) {
        rows.append(taskChain::Row{tasks.at(place.index), place.depth, place.isLast, place.guides});
    }
    return rows;
}

// A place's index points into `tasks`, not `rows`, which may already hold a header and earlier
// groups.
void WorkspaceController::appendTaskRows(QList<WorkRow> &rows, const QList<TaskItem> &tasks) const
{
    // Read, not taken: the places may be the memo's, and taking them would copy the whole list first.
    for (const taskChain::Place &place : chainPlaces(tasks)) {
        rows.append(WorkRow::task(tasks, place));
    }
}

// Trims as rowKey() does, so text that trims to nothing shows the ordinary list and doesn't count
// as a search.
bool WorkspaceController::isSearching() const
{
    return !trimTabsAndSpaceSeparators(m_searchText).isEmpty();
}

// --- Selection

qsizetype WorkspaceController::selectableIndexOf(const QString &rowId) const
{
    const std::shared_ptr<const RowSnapshot> snapshot = currentSnapshot();
    if (!snapshot) {
        return -1;
    }
    const WorkRowId wanted(rowId);
    // The result is a place among the selectable rows, as setSelectedIndex() takes it, or -1 when
    // the id isn't in the list now.
    for (qsizetype i = 0; i < snapshot->selectableCount(); ++i) {
        if (wanted.matches(snapshot->selectableRow(i))) {
            return i;
        }
    }
    return -1;
}

std::optional<WorkRow> WorkspaceController::selectedRow() const
{
    const std::shared_ptr<const RowSnapshot> snapshot = currentSnapshot();
    // The index may have been set for a longer list, so it is checked against the current count.
    if (!snapshot || m_selectedIndex < 0 || m_selectedIndex >= snapshot->selectableCount()) {
        return std::nullopt;
    }
    return snapshot->selectableRow(m_selectedIndex);
}

std::optional<TaskItem> WorkspaceController::selectedTask() const
{
    const std::shared_ptr<const RowSnapshot> snapshot = currentSnapshot();
    if (!snapshot || m_selectedIndex < 0 || m_selectedIndex >= snapshot->selectableCount()) {
        return std::nullopt;
    }
    const WorkRow &row = snapshot->selectableRow(m_selectedIndex);
    // The create row can be selected as well, and gives no task.
    return row.isTask() ? std::optional(row.taskItem()) : std::nullopt;
}

QSet<QUuid> WorkspaceController::selectedIds(const RowSnapshot *snapshot) const
{
    if (snapshot == nullptr) {
        return {};
    }
    const qsizetype count = snapshot->selectableCount();
    const bool onRow = m_selectedIndex >= 0 && m_selectedIndex < count;
    if (m_selectionAnchor && onRow) {
        const WorkRowId anchor(*m_selectionAnchor);
        for (qsizetype i = 0; i < count; ++i) {
            if (!anchor.matches(snapshot->selectableRow(i))) {
                continue;
            }
            QSet<QUuid> ids;
            // Runs from the anchor to the cursor, both included, whichever comes first: anchor 4
            // and cursor 2 take in 2, 3 and 4. The create row adds no id.
            for (qsizetype j = std::min<qsizetype>(i, m_selectedIndex); j <= std::max<qsizetype>(i, m_selectedIndex);
                 ++j) {
                if (const WorkRow &row = snapshot->selectableRow(j); row.isTask()) {
                    ids.insert(row.taskItem().id);
                }
            }
            return ids;
        }
    }
    // Without an anchor, or once its row has left the list, the selection shrinks to the cursor's
    // row.
    if (onRow) {
        if (const WorkRow &row = snapshot->selectableRow(m_selectedIndex); row.isTask()) {
            return {row.taskItem().id};
        }
    }
    return {};
}

QSet<QUuid> WorkspaceController::selectedRows() const
{
    return selectedIds(currentSnapshot().get());
}

QList<TaskItem> WorkspaceController::selectedTasks() const
{
    const std::shared_ptr<const RowSnapshot> snapshot = currentSnapshot();
    const QSet<QUuid> ids = selectedIds(snapshot.get());
    QList<TaskItem> tasks;
    // Also covers a null snapshot, for which selectedIds() returns an empty set, so the loop may
    // dereference it.
    if (ids.isEmpty()) {
        return tasks;
    }
    // Walks the rows instead of the set, which has no order, so the tasks come out as the list
    // shows them.
    for (qsizetype i = 0; i < snapshot->selectableCount(); ++i) {
        const WorkRow &row = snapshot->selectableRow(i);
        if (row.isTask() && ids.contains(row.taskItem().id)) {
            tasks.append(row.taskItem());
        }
    }
    return tasks;
}

void WorkspaceController::clampSelection()
{
    const std::shared_ptr<const RowSnapshot> snapshot = currentSnapshot();
    const qsizetype count = snapshot ? snapshot->selectableCount() : 0;
    // With 3 rows, index 7 becomes 2 and -1 becomes 0. An empty list gives 0 too, so index 0
    // doesn't prove there is a row.
    setSelectedIndex(count == 0 ? 0 : int(std::min<qsizetype>(std::max(m_selectedIndex, 0), count - 1)));
}

void WorkspaceController::selectRow(const QString &rowId)
{
    if (const qsizetype index = selectableIndexOf(rowId); index >= 0) {
        setSelectedIndex(int(index));
    }
}

void WorkspaceController::stepSelection(int step)
{
    const std::shared_ptr<const RowSnapshot> snapshot = currentSnapshot();
    if (!snapshot || snapshot->selectableCount() == 0) {
        return;
    }
    // Stops at the ends without wrapping: index 3 of 5 rows, stepped by 4, lands on 4. Widening
    // before the addition keeps a large step from overflowing int.
    setSelectedIndex(int(std::clamp<qsizetype>(qsizetype(m_selectedIndex) + step, 0, snapshot->selectableCount() - 1)));
}

void WorkspaceController::extendSelectionBy(int step)
{
    const std::shared_ptr<const RowSnapshot> snapshot = currentSnapshot();
    if (!snapshot || snapshot->selectableCount() == 0) {
        return;
    }
    const qsizetype count = snapshot->selectableCount();
    // Settled before the cursor moves, so the first extension anchors at the row it starts from
    // and later ones keep that anchor. It is set after the move, so it stands whatever
    // setSelectedIndex() did to the old one.
    std::optional<QString> anchor = m_selectionAnchor;
    if (!anchor && m_selectedIndex >= 0 && m_selectedIndex < count) {
        anchor = snapshot->selectableRow(m_selectedIndex).id();
    }
    setSelectedIndex(int(std::clamp<qsizetype>(qsizetype(m_selectedIndex) + step, 0, count - 1)));
    setSelectionAnchor(anchor);
}

void WorkspaceController::extendSelectionTo(const QString &rowId)
{
    if (const qsizetype index = selectableIndexOf(rowId); index >= 0) {
        // The distance serves as the step: from cursor 2 to row 5 it is 3. An id not in the list
        // changes nothing.
        extendSelectionBy(int(index - m_selectedIndex));
    }
}

void WorkspaceController::clearSelectionAnchor()
{
    setSelectionAnchor(std::nullopt);
}

} // namespace tandro
