// The task actions on the selection, and adding or opening from the typed text.
#include "workspace/WorkspaceController.h"

#include "model/BackendDates.h"
#include "model/DayCalendar.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

namespace tandro {
namespace {

constexpr QLatin1StringView CreatedByUser("user");

// The day a task typed into a list with this due rule is due on, or none.
std::optional<QDateTime> dueDayForNewTask(DueRule rule, const QDateTime &now)
{
    // Each rule is turned into one concrete day, given as the start of that day in the current
    // calendar. Rules that leave the day open settle on today, so a task typed into a seven-day
    // list and one typed into a thirty-day list get the same date.
    const DayCalendar calendar = DayCalendar::current();
    const QDateTime today = calendar.startOfDay(now);
    switch (rule) {
    case DueRule::any:
    case DueRule::today:
    case DueRule::todayOrTomorrow:
    case DueRule::todayOrOverdue:
    case DueRule::nextSevenDays:
    case DueRule::nextThirtyDays:
    case DueRule::scheduled:
        return today;
    case DueRule::tomorrow:
        // Today stands in when the calendar gives no next day.
        return calendar.startOfDayAdding(now, 1).value_or(today);
    case DueRule::overdue:
    case DueRule::unscheduled:
        // An overdue list gives no date either, so a task typed there isn't created already late.
        return std::nullopt;
    }
    // The switch returns for each rule it lists, so only a value outside them gets here.
    return std::nullopt;
}

} // namespace

std::optional<TaskItem> WorkspaceController::openTask() const
{
    // Only the id of the open task is kept. Looking it up on each call gives callers the Store's
    // present copy, so they must be ready for none even while an id is set.
    if (!m_store || !m_editingTask) {
        return std::nullopt;
    }
    return m_store->task(*m_editingTask);
}

void WorkspaceController::toggleDone()
{
    if (!m_store) {
        return;
    }
    // An open task hides the list: the keys and menu items act on what the user sees, not on a selection behind it
    // whose cursor moved on when the first press took its row away.
    if (const std::optional<TaskItem> open = openTask()) {
        m_store->setStatus(open->status == TaskStatus::done ? TaskStatus::todo : TaskStatus::done, *open);
        return;
    }
    const QSet<QUuid> ids = selectedRows();
    if (ids.size() < 2) {
        if (const std::optional<TaskItem> task = selectedTask()) {
            m_store->setStatus(task->status == TaskStatus::done ? TaskStatus::todo : TaskStatus::done, *task);
        }
        return;
    }
    const QList<TaskItem> &tasks = m_store->tasks();
    const bool allDone = std::all_of(tasks.cbegin(), tasks.cend(), [&ids](const TaskItem &task) {
        return !ids.contains(task.id) || task.status == TaskStatus::done;
    });
    m_store->setStatusOfTasks(allDone ? TaskStatus::todo : TaskStatus::done, ids);
    clearSelectionAnchor();
}

void WorkspaceController::moveSelection(TaskStatus status)
{
    if (!m_store) {
        return;
    }
    // The target is looked for in the same order as in toggleDone: the open task, then a selection
    // of two or more, then the single selected task.
    if (const std::optional<TaskItem> open = openTask()) {
        m_store->setStatus(status, *open);
        return;
    }
    const QSet<QUuid> ids = selectedRows();
    if (ids.size() >= 2) {
        m_store->setStatusOfTasks(status, ids);
        clearSelectionAnchor();
        return;
    }
    if (const std::optional<TaskItem> task = selectedTask()) {
        m_store->setStatus(status, *task);
    }
}

void WorkspaceController::completeWithNote()
{
    std::optional<TaskItem> task = openTask();
    const bool onOpenTask = task.has_value();
    if (!onOpenTask) {
        task = selectedTask();
    }
    // The open task covers the list, which puts undo with its text; that keeps Shift+Return in a text field from
    // completing the list's task, but must not refuse the open task the detail and the palette complete.
    if (!task || task->recurrence || (!onOpenTask && textHandlesUndo()) || !m_store) {
        return;
    }
    if (!onOpenTask && selectedRows().size() >= 2) {
        setNotice(Notice{QUuid::createUuid(),
                         QStringLiteral("Select One Task"),
                         QStringLiteral("Complete with Note works on one task at a time."),
                         std::nullopt,
                         {}});
        return;
    }
    // When notes are off this returns false after putting up a notice, and its button runs the
    // whole method again. Every check above is then repeated against the task that is open or
    // selected at that time.
    if (!ensureCompletionNotes([self = QPointer(this)] {
            if (self) {
                self->completeWithNote();
            }
        })) {
        return;
    }
    // A task already done keeps its status untouched and just gets the note card.
    if (task->status != TaskStatus::done) {
        m_store->setStatus(TaskStatus::done, *task);
    }
    setNotingCompletion(task->id);
}

bool WorkspaceController::ensureCompletionNotes(std::function<void()> action)
{
    // True tells the caller to go on at once. False means it must stop: either there is no Store
    // and the action is dropped, or the action waits in the notice's button.
    if (!m_store) {
        return false;
    }
    // Without a settings row yet, notes count as on.
    if (!m_store->settings() || m_store->settings()->completionNotes) {
        return true;
    }
    setNotice(Notice{QUuid::createUuid(), QStringLiteral("Completion Notes Are Off"),
                     QStringLiteral("Turn them on to complete a task with a note. They live in Settings → Workflow."),
                     QStringLiteral("Turn On"), [store = QPointer(m_store), action = std::move(action)] {
                         // The setting is turned on before the action runs, because
                         // completeWithNote asks this method again and would otherwise still find
                         // notes off.
                         if (store) {
                             store->setCompletionNotes(true);
                         }
                         if (action) {
                             action();
                         }
                     }});
    return false;
}

std::function<void()> WorkspaceController::noteCompletion(const TaskItem &task)
{
    // The callback keeps the id and a guarded pointer, so it can run late and does nothing once
    // the controller is gone. It opens the note card without changing the status.
    return [self = QPointer(this), id = task.id] {
        if (self) {
            self->setNotingCompletion(id);
        }
    };
}

QString WorkspaceController::promptText(const QList<TaskItem> &tasks)
{
    QStringList prompts;
    prompts.reserve(tasks.size());
    for (const TaskItem &task : tasks) {
        prompts.append(QStringLiteral("Work on my Tandro task ") + uuidTextLower(task.id) +
                       QStringLiteral(".\nLook it up with the Tandro MCP server (get_task) — it holds the brief and "
                                      "its attachments."));
    }
    return prompts.join(QLatin1Char('\n'));
}

void WorkspaceController::copyToPrompt()
{
    const QList<TaskItem> tasks = selectedTasks();
    // Returning here leaves what the clipboard already holds in place.
    if (tasks.isEmpty()) {
        return;
    }
    QGuiApplication::clipboard()->setText(promptText(tasks));
}

bool WorkspaceController::canMoveSelectedTask() const
{
    if (textHandlesUndo() || isSearching() || selectedRows().size() >= 2) {
        return false;
    }
    // A hand-made order counts only where the list is sorted manually and grouped, as a move
    // rearranges tasks within one status.
    const TaskQuery current = query();
    if (current.sort != SortRule::manual || !current.grouped) {
        return false;
    }
    const std::optional<TaskItem> task = selectedTask();
    return task && task->status != TaskStatus::done;
}

QList<TaskItem> WorkspaceController::siblingsForMove(const TaskItem &task, const QList<TaskItem> &list) const
{
    // With chains shown, a task moves only among those with the same blocker in the list. If B and
    // D are blocked by A, and C is free, B's siblings are B and D, while A's are A and C.
    if (!showsChains()) {
        return list;
    }
    QSet<QUuid> listed;
    listed.reserve(list.size());
    for (const TaskItem &item : list) {
        listed.insert(item.id);
    }
    const auto blockerInList = [&listed](const TaskItem &item) -> std::optional<QUuid> {
        // A blocker outside the list, or a task that names itself, counts as no blocker, which
        // puts the task at the top level.
        if (item.blockedBy && *item.blockedBy != item.id && listed.contains(*item.blockedBy)) {
            return item.blockedBy;
        }
        return std::nullopt;
    };
    const std::optional<QUuid> level = blockerInList(task);
    QList<TaskItem> siblings;
    for (const TaskItem &item : list) {
        // Two empty levels compare equal, so this also gathers the top-level tasks.
        if (blockerInList(item) == level) {
            siblings.append(item);
        }
    }
    return siblings;
}

void WorkspaceController::moveSelectedTask(int offset)
{
    if (!canMoveSelectedTask() || !m_store) {
        return;
    }
    const std::optional<TaskItem> task = selectedTask();
    if (!task) {
        return;
    }
    const QList<TaskItem> list = m_store->tasksForList(m_sidebar.scope(), task->status, query());
    const QList<TaskItem> siblings = siblingsForMove(*task, list);
    const auto byId = [](const QUuid &id) { return [id](const TaskItem &item) { return item.id == id; }; };
    const qsizetype at = std::find_if(siblings.cbegin(), siblings.cend(), byId(task->id)) - siblings.cbegin();
    const qsizetype target = at + offset;
    // A task missing from the siblings gives an index equal to their count. A move past either end
    // stops here and doesn't wrap round.
    if (at == siblings.size() || target < 0 || target >= siblings.size()) {
        return;
    }
    QList<TaskItem> reordered = list;
    reordered.removeIf(byId(task->id));
    const qsizetype neighbour =
        std::find_if(reordered.cbegin(), reordered.cend(), byId(siblings.at(target).id)) - reordered.cbegin();
    // The neighbour's index was taken after the task's removal. In A, B, C, moving A down finds B
    // at 0 and inserts at 1, giving B, A, C; moving C up finds B at 1 and inserts there, giving A,
    // C, B.
    reordered.insert(offset < 0 ? neighbour : neighbour + 1, *task);
    m_store->moveTask(*task, task->status, reordered);
    selectRow(uuidText(task->id));
}

void WorkspaceController::deleteSelection()
{
    if (!m_store) {
        return;
    }
    // The snapshot is held for the whole method because the selected ids and the row positions
    // below must come from the same rows.
    const std::shared_ptr<const RowSnapshot> snapshot = currentSnapshot();
    const QSet<QUuid> ids = selectedIds(snapshot.get());
    if (ids.size() < 2) {
        if (const std::optional<TaskItem> task = selectedTask()) {
            m_store->deleteTask(*task);
            clampSelection();
        }
        return;
    }
    // The cursor goes to the topmost deleted row's index, where the next remaining row moves up.
    // With rows 2 to 4 deleted, it lands on 2.
    int cursor = m_selectedIndex;
    for (qsizetype i = 0; i < snapshot->selectableCount(); ++i) {
        if (const WorkRow &row = snapshot->selectableRow(i); row.isTask() && ids.contains(row.taskItem().id)) {
            cursor = int(i);
            break;
        }
    }
    m_store->deleteTasks(ids);
    setSelectedIndex(cursor);
    // Deleting the last rows can leave that index past the end, so it is clamped after the
    // deletion.
    clampSelection();
}

void WorkspaceController::stepCategory(int step)
{
    const QList<WorkCategory> all = categories();
    if (all.isEmpty()) {
        return;
    }
    const qsizetype count = all.size();
    // A current category missing from the list counts as the first.
    const qsizetype at = std::max<qsizetype>(all.indexOf(currentCategory()), 0);
    // The remainder keeps the sign of step, so count is added before the second one. With four
    // categories, stepping -1 from 0 gives (0 - 1 + 4) % 4 = 3.
    applySelection(all.at((at + step % count + count) % count).selection());
}

QCoro::Task<> WorkspaceController::refresh()
{
    if (!m_store) {
        co_return;
    }
    const QPointer<Store> store = m_store;
    co_await store->refresh(true);
}

// --- Adding or opening from typed text

QString WorkspaceController::returnKeyTitle() const
{
    // These titles name what activateSelectedRow does with the same row, so the two must change
    // together.
    const std::optional<WorkRow> row = selectedRow();
    if (row && row->isCreate()) {
        return QStringLiteral("Add");
    }
    if (row && row->isTask() && row->taskItem().status == TaskStatus::draft) {
        return QStringLiteral("Accept");
    }
    return QStringLiteral("Open");
}

void WorkspaceController::activateSelectedRow()
{
    // Return acts on the cursor's row alone, even when several rows were selected.
    clearSelectionAnchor();
    const std::optional<WorkRow> row = selectedRow();
    if (!row) {
        return;
    }
    switch (row->kind()) {
    case WorkRow::Kind::header:
        return;
    case WorkRow::Kind::task:
        if (row->taskItem().status == TaskStatus::draft) {
            if (m_store) {
                m_store->setStatus(TaskStatus::todo, row->taskItem());
            }
        } else {
            setEditingTask(row->taskItem().id);
        }
        return;
    case WorkRow::Kind::create:
        addTask(row->text());
        // The search is cleared even if addTask found only blanks and added nothing.
        setSearchText(QString());
        setSelectedIndex(0);
        focusSearch();
        return;
    }
}

void WorkspaceController::addTask(const QString &text)
{
    if (!m_store) {
        return;
    }
    const QString title = trimWhitespace(text);
    if (title.isEmpty()) {
        return;
    }
    const TaskQuery current = query();
    const QDateTime now = TimeContext::now();

    TaskItem task;
    task.id = QUuid::createUuid();
    task.userId = m_store->userId();
    task.title = title;
    task.status = defaultStatusForNewTask(current);
    // The sidebar's project wins. Otherwise the query's rule gives one only when it names exactly
    // one project; with two there is no telling which, so none is set.
    if (m_sidebar.projectId()) {
        task.projectId = m_sidebar.projectId();
    } else if (current.projects.kind() == ProjectRule::Kind::only && current.projects.projectIds().size() == 1) {
        task.projectId = current.projects.projectIds().first();
    }
    // A backlog task gets no due date, whatever the list's due rule.
    if (task.status != TaskStatus::backlog) {
        if (const std::optional<QDateTime> due = dueDayForNewTask(current.due, now)) {
            task.dueDate = formatDay(*due);
        }
    }
    // Seconds since the epoch with milliseconds as the fraction: 1500 ms would give 1.5. Later
    // tasks thus get higher positions.
    task.position = double(now.toMSecsSinceEpoch()) / 1000.0;
    task.createdBy = CreatedByUser;
    task.createdAt = now;
    task.updatedAt = now;

    m_store->insertTask(task, {}, Activity::Action::created);
    const QPointer<Store> store = m_store;
    // Undo deletes by id, while redo restores the full copy with its id, position and creation
    // time, so a further undo finds the same task.
    m_store->recordUndo(UndoEntry::action(
        QStringLiteral("Add Task"),
        [store, id = task.id] {
            if (store) {
                store->deleteTaskById(id);
            }
        },
        [store, task] {
            if (store) {
                store->restoreTask(task);
            }
        }));
}

} // namespace tandro
