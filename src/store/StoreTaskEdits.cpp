// Task edits: the one way an edited task enters the Store, its debounced row patch, manual moves, status changes and
// the completion of repeating tasks.
#include "store/Store.h"

#include "backend/BackendClient.h"
#include "model/BackendDates.h"
#include "model/Recurrence.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"
#include "store/ManualOrder.h"
#include "store/RowWrites.h"
#include "store/StoreAnimation.h"
#include "store/UndoNames.h"

#include <memory>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// A burst of edits of one task (typing, a stepper) ends in one row write this long after its last edit.
constexpr Nanoseconds PatchDelay = 350ms;

// An edit that changed no column still takes its place in the row's queue, so its mark is released in order.
QCoro::Task<> updateTaskRow(BackendClient *client, QUuid id, QJsonObject patch, CancelToken token)
{
    if (!patch.isEmpty()) {
        co_await updateRow(client, QStringLiteral("tasks"), id, std::move(patch), std::move(token));
    }
}

} // namespace

void Store::updateTask(const TaskItem &edited)
{
    const QUuid id = edited.id;
    const std::optional<qsizetype> position = m_taskIndex.position(id, m_tasks, m_taskRevision);
    if (!position) {
        return;
    }
    const TaskItem before = m_tasks.at(*position);
    if (edited.status == TaskStatus::done && before.status != TaskStatus::done && edited.recurrence) {
        TaskItem completing = edited;
        completing.status = before.status;
        completing.position = before.position;
        completing.completionNote.reset();
        completeTask(completing);
        return;
    }

    const QDateTime now = TimeContext::now();
    TaskItem stored = edited;
    stored.updatedAt = now;
    if (!stored.remindAt) {
        stored.reminderKind.reset();
    }
    if (stored.status != TaskStatus::done) {
        stored.completedAt.reset();
    } else if (before.status != TaskStatus::done) {
        stored.completedAt = now;
    }
    stored.completionNote = stored.status == TaskStatus::done ? nonBlank(stored.completionNote) : std::nullopt;
    if (stored.completionNote != before.completionNote && !m_unsavedCompletionNotes.contains(id)) {
        m_unsavedCompletionNotes.insert(id);
        emit unsavedCompletionNotesChanged();
    }

    replaceTaskInPlace(*position, stored);
    if (!m_logged.contains(id)) {
        m_logged.insert(id, before);
        emit loggedChanged();
    }
    recordTaskEdit(id, before, stored);
    m_unsentTaskFields[id] |= changedTaskFields(before, stored);
    const qint64 change = m_pendingTasks.value(id) + 1;
    m_pendingTasks.insert(id, change);
    emit pendingTasksChanged();
    scheduleCacheWrite();

    if (const auto waiting = m_debounceTasks.constFind(id); waiting != m_debounceTasks.constEnd()) {
        waiting->cancel();
    }
    m_debounceTasks.insert(id,
                           TaskHandle::start([store = QPointer<Store>(this), id, stored, change](CancelToken token) {
                               return debouncedTaskPatch(store, id, stored, change, std::move(token));
                           }));
    emit debounceTasksChanged();
}

void Store::replaceTaskInPlace(qsizetype position, TaskItem task)
{
    const TaskItem before = m_tasks.at(position);
    m_tasks[position] = std::move(task);
    taskRowReplaced(position, before);
}

void Store::taskRowReplaced(qsizetype position, const TaskItem &before)
{
    const qint64 previous = m_taskRevision++;
    // The rows kept their places, so the position index stays good, and the cached lists take in the one change.
    if (m_taskIndex.revision == previous) {
        m_taskIndex.revision = m_taskRevision;
    }
    const QDateTime now = TimeContext::now();
    m_listCache.taskReplaced(m_tasks, m_taskRevision, position, before, taskLookup(), now, currentDay(now).calendar);
    emit tasksChanged();
}

void Store::taskRowAppended()
{
    const qint64 previous = m_taskRevision++;
    const qsizetype position = m_tasks.size() - 1;
    if (m_taskIndex.revision == previous) {
        m_taskIndex.positions.insert(m_tasks.at(position).id, position);
        m_taskIndex.revision = m_taskRevision;
    }
    const QDateTime now = TimeContext::now();
    m_listCache.taskAppended(m_tasks, m_taskRevision, position, taskLookup(), now, currentDay(now).calendar);
    emit tasksChanged();
}

QCoro::Task<> Store::debouncedTaskPatch(QPointer<Store> store, QUuid id, TaskItem task, qint64 count, CancelToken token)
{
    if (!store) {
        co_return;
    }
    try {
        co_await sleepFor(store->m_clock, PatchDelay, token);
    } catch (const CancelledError &) {
    }
    // Cancelled: a newer edit has its own patch waiting, or the task was deleted.
    if (token.isCancelled() || !store || store->isClosed()) {
        co_return;
    }
    store->sendTaskPatch(id, task, count);
}

void Store::sendWaitingPatch(const QUuid &id)
{
    const auto waiting = m_debounceTasks.constFind(id);
    if (waiting == m_debounceTasks.constEnd()) {
        return;
    }
    waiting->cancel();
    // A waiting task has a mark, so no merge has touched it: the row here is the one the pause would have sent.
    if (const std::optional<TaskItem> current = task(id)) {
        sendTaskPatch(id, *current, m_pendingTasks.value(id));
    } else if (m_debounceTasks.remove(id)) {
        emit debounceTasksChanged();
    }
}

void Store::sendTaskPatch(const QUuid &id, const TaskItem &task, qint64 count)
{
    if (m_debounceTasks.remove(id)) {
        emit debounceTasksChanged();
    }
    logTaskChanges(task);
    const bool includesCompletionNote = m_unsavedCompletionNotes.remove(id);
    if (includesCompletionNote) {
        emit unsavedCompletionNotesChanged();
    }
    // Only what this device changed goes out: a column another device edited meanwhile keeps its edit.
    TaskFields fields = m_unsentTaskFields.take(id);
    fields.setFlag(TaskField::completionNote, includesCompletionNote);
    enqueueWrite(
        id,
        [client = &client(), id, patch = taskPatchJson(task, fields)](CancelToken token) {
            return updateTaskRow(client, id, patch, std::move(token));
        },
        [store = QPointer<Store>(this), id, count] { store->releasePendingTask(id, count); }, {}, count);
}

void Store::moveTask(const TaskItem &task, TaskStatus status, const QList<TaskItem> &list)
{
    const std::optional<QList<PositionChange>> changes = positionsAfterMove(task.id, list);
    if (!changes) {
        return;
    }
    QList<TaskItem> edited;
    for (const PositionChange &change : *changes) {
        std::optional<TaskItem> changed;
        if (change.id == task.id) {
            changed = task;
            changed->status = status;
        } else {
            changed = this->task(change.id);
        }
        if (changed) {
            changed->position = change.position;
            edited.append(*changed);
        }
    }
    if (edited.size() == 1) {
        standardSpring([&] { updateTask(edited.first()); });
        return;
    }
    // A renumbered list is one step, named after what the move did to the moved task.
    TaskItem moved = task;
    moved.status = status;
    undoGroup(undoActionName(UndoEntry::taskEdit(task.id, task, moved)), edited);
}

void Store::setStatus(TaskStatus status, const TaskItem &task, const std::optional<QString> &note)
{
    if (task.status == status) {
        return;
    }
    if (status == TaskStatus::done && task.recurrence) {
        completeTask(task);
        return;
    }
    TaskItem changed = task;
    changed.status = status;
    if (status == TaskStatus::done) {
        changed.completionNote = note;
    }
    standardSpring([&] { updateTask(changed); });
}

qsizetype Store::setStatusOfTasks(TaskStatus status, const IdSet &ids)
{
    QList<TaskItem> selected;
    for (const TaskItem &task : std::as_const(m_tasks)) {
        if (ids.contains(task.id) && task.status != status) {
            selected.append(task);
        }
    }
    if (selected.isEmpty()) {
        return 0;
    }
    const QString name =
        status == TaskStatus::done ? QStringLiteral("Complete") : QStringLiteral("Move to ") + statusTitle(status);
    undoGroupSetStatus(name, selected, status);
    return selected.size();
}

std::optional<QUuid> Store::completeTask(const TaskItem &task)
{
    const QDateTime now = TimeContext::now();
    if (!task.recurrence) {
        return std::nullopt;
    }
    const std::optional<TaskItem> next = nextOccurrence(task, now);
    if (!next) {
        return std::nullopt;
    }
    TaskItem done = task;
    done.id = QUuid::createUuid();
    done.status = TaskStatus::done;
    done.dueDate.reset();
    if (task.dueDate) {
        // The occurrence this completion closes, from the same bounded walk that dated the next one.
        const QDate today = TimeContext::toLocal(now).date();
        QDate start = today;
        if (const std::optional<QDateTime> due = parseDayString(*task.dueDate)) {
            start = TimeContext::toLocal(*due).date();
        }
        if (const std::optional<RecurrenceWalk> walk = walkRecurrence(*task.recurrence, start, today)) {
            done.dueDate = formatDay(walk->completed);
        }
    }
    done.recurrence.reset();
    done.blockedBy.reset();
    done.remindAt.reset();
    done.reminderKind.reset();
    done.completedAt = now;
    done.completionNote.reset();
    done.createdAt = now;
    done.updatedAt = now;

    standardSpring([&] {
        updateTask(*next);
        insertTask(done, {}, Activity::Action::created);
    });

    const QPointer<Store> store(this);
    const QUuid taskId = task.id;
    const std::optional<QString> dueDate = task.dueDate;
    const TaskStatus status = task.status;
    // Each redo makes a copy with a new id; the undo after it must remove that copy, not the first one.
    const auto doneId = std::make_shared<QUuid>(done.id);
    recordUndo(UndoEntry::action(
        QStringLiteral("Complete"),
        [store, taskId, doneId, dueDate, status] {
            if (!store) {
                return;
            }
            store->deleteTaskById(*doneId);
            if (std::optional<TaskItem> current = store->task(taskId)) {
                current->dueDate = dueDate;
                current->status = status;
                store->updateTask(*current);
            }
        },
        [store, taskId, doneId] {
            if (!store) {
                return;
            }
            const std::optional<TaskItem> current = store->task(taskId);
            if (!current) {
                return;
            }
            if (current->recurrence && current->status != TaskStatus::done) {
                if (const std::optional<QUuid> copy = store->completeTask(*current)) {
                    *doneId = *copy;
                }
            } else {
                store->setStatus(TaskStatus::done, *current);
            }
        }));
    return done.id;
}

} // namespace tandro
