// Edits of a selection of tasks as one undo step, the status change behind them, and blockers.
#include "store/Store.h"

#include "store/StoreAnimation.h"

#include <algorithm>
#include <vector>

namespace tandro {

qsizetype Store::editSelection(const QString &name, const IdSet &ids, const std::function<void(TaskItem &task)> &edit)
{
    // The selected tasks are found through the index, so a selection costs its own size rather than the account's,
    // and are edited in array order, as a walk over the array would meet them.
    std::vector<qsizetype> positions;
    positions.reserve(size_t(ids.size()));
    for (const QUuid &id : ids) {
        if (const std::optional<qsizetype> position = m_taskIndex.position(id, m_tasks, m_taskRevision)) {
            positions.push_back(*position);
        }
    }
    std::sort(positions.begin(), positions.end());
    QList<TaskItem> changed;
    for (const qsizetype position : positions) {
        const TaskItem &task = m_tasks.at(position);
        TaskItem copy = task;
        edit(copy);
        if (!(copy == task)) {
            changed.append(std::move(copy));
        }
    }
    if (changed.isEmpty()) {
        return 0;
    }
    undoGroup(name, changed);
    return changed.size();
}

qsizetype Store::clearProjectOfTasks(const QString &name, const IdSet &ids)
{
    return editSelection(name, ids, [](TaskItem &task) { task.projectId.reset(); });
}

qsizetype Store::setPriorityOfTasks(const QString &name, const IdSet &ids, TaskPriority priority)
{
    return editSelection(name, ids, [priority](TaskItem &task) { task.priority = priority; });
}

qsizetype Store::clearPriorityOfTasks(const QString &name, const IdSet &ids)
{
    return editSelection(name, ids, [](TaskItem &task) { task.priority.reset(); });
}

qsizetype Store::setRecurrenceOfTasks(const QString &name, const IdSet &ids, Recurrence recurrence)
{
    return editSelection(name, ids, [recurrence](TaskItem &task) { task.recurrence = recurrence; });
}

qsizetype Store::clearRecurrenceOfTasks(const QString &name, const IdSet &ids)
{
    return editSelection(name, ids, [](TaskItem &task) { task.recurrence.reset(); });
}

qsizetype Store::setReminderKindOfTasks(const QString &name, const IdSet &ids, bool ordinary)
{
    return editSelection(name, ids, [ordinary](TaskItem &task) {
        if (task.remindAt) {
            task.reminderKind = ordinary ? ReminderKind::notify : ReminderKind::alarm;
        }
    });
}

qsizetype Store::clearReminderOfTasks(const QString &name, const IdSet &ids)
{
    return editSelection(name, ids, [](TaskItem &task) {
        task.remindAt.reset();
        task.reminderKind.reset();
    });
}

qsizetype Store::clearDueDateOfTasks(const QString &name, const IdSet &ids)
{
    return editSelection(name, ids, [](TaskItem &task) { task.dueDate.reset(); });
}

qsizetype Store::editTasks(const QString &name, const IdSet &ids, const std::function<void(TaskItem &task)> &edit)
{
    return editSelection(name, ids, edit);
}

void Store::applyStatusToTasks(const QList<TaskItem> &tasks, TaskStatus status)
{
    // Each the way a single change goes: a repeating task completes, a plain one set to done loses its note.
    for (const TaskItem &task : tasks) {
        setStatus(status, task);
    }
}

void Store::setBlockedBy(const std::optional<QUuid> &blockerId, const TaskItem &task)
{
    if (task.blockedBy == blockerId) {
        return;
    }
    if (blockerId) {
        const QList<TaskItem> eligible = eligibleBlockers(task.id);
        if (std::none_of(eligible.cbegin(), eligible.cend(),
                         [&blockerId](const TaskItem &candidate) { return candidate.id == *blockerId; })) {
            return;
        }
    }
    TaskItem changed = task;
    changed.blockedBy = blockerId;
    standardSpring([&] { updateTask(changed); });
}

} // namespace tandro
