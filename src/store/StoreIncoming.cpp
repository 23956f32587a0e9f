// Realtime changes of tasks and attachments applied in one merge per burst of the incoming buffer, and the one apply
// step of merged tasks.
#include "store/Store.h"

#include "store/IncomingChanges.h"
#include "store/StoreAnimation.h"

namespace tandro {

void Store::enqueueIncoming(RowEvent<TaskItem> event)
{
    m_incoming->add(std::move(event));
}

void Store::enqueueIncoming(RowEvent<Attachment> event)
{
    m_incoming->add(std::move(event));
}

// The fast path is tried first and gives three answers: nothing means it did not apply and the
// full merge must run, false means the event was dealt with but changed no row, true means one row
// was replaced.
void Store::flushIncoming()
{
    // An attachment of a task deleted on this device is not brought back, and not held either.
    IncomingChanges::Burst burst =
        m_incoming->take(m_pendingTasks, m_pendingAttachments,
                         [this](const Attachment &row) { return !m_deletedIds.contains(row.taskId); });

    const std::optional<bool> replaced = replaceOneTaskInPlace(burst.taskMerge);
    const bool tasksChanged = replaced ? *replaced : applyTaskRows(mergeTaskEvents(burst.taskMerge, m_tasks));
    // The cache write is scheduled once per burst: here when attachments changed, whether or not
    // tasks did, and in the next branch when tasks alone did.
    if (std::optional<QList<Attachment>> merged = mergeAttachmentEvents(burst.attachmentMerge, m_attachments)) {
        standardSpring([&] { setAttachments(std::move(*merged)); });
        scheduleCacheWrite();
    } else if (tasksChanged) {
        scheduleCacheWrite();
    }

    if (!burst.taskRefetch.isEmpty() || !burst.attachmentRefetch.isEmpty()) {
        refetchLater(std::move(burst.taskRefetch), std::move(burst.attachmentRefetch));
    }
}

bool Store::applyTaskRows(std::optional<QList<TaskItem>> tasks)
{
    if (!tasks) {
        return false;
    }
    QSet<QUuid> kept;
    kept.reserve(tasks->size());
    for (const TaskItem &task : std::as_const(*tasks)) {
        kept.insert(task.id);
    }
    QSet<QUuid> removed;
    for (const TaskItem &task : std::as_const(m_tasks)) {
        if (!kept.contains(task.id)) {
            removed.insert(task.id);
        }
    }
    // A task that was blocked by a removed one must not keep pointing at it: if A and B are held,
    // B is blocked by A and the merge drops A, B is committed with no blocker.
    if (!tasks->isEmpty() && !removed.isEmpty()) {
        for (TaskItem &task : *tasks) {
            if (task.blockedBy && removed.contains(*task.blockedBy)) {
                task.blockedBy.reset();
            }
        }
    }
    forgetSettledLoggedTasks();
    standardSpring([&] { commitTaskRows(std::move(*tasks), removed); });
    return true;
}

// Handles a burst of exactly one upsert for a task already held and not pending. Any other burst
// returns nothing, before any state is touched, so the caller can still merge it in full.
std::optional<bool> Store::replaceOneTaskInPlace(const QList<RowEvent<TaskItem>> &events)
{
    if (events.size() != 1 || events.first().kind != RowEvent<TaskItem>::Kind::upsert) {
        return std::nullopt;
    }
    const RowEvent<TaskItem> &event = events.first();
    const std::optional<qsizetype> position = m_taskIndex.position(event.id, m_tasks, m_taskRevision);
    if (!position || isTaskPending(event.id)) {
        return std::nullopt;
    }
    if (isStaleTask(event.row)) {
        return false;
    }
    // Runs before the equality check, so an event whose row equals the local one is noted as well.
    noteServerTaskStamps(events);
    if (m_tasks.at(*position) == event.row) {
        return false;
    }
    forgetSettledLoggedTasks();
    standardSpring([&] { replaceTaskInPlace(*position, event.row); });
    return true;
}

void Store::forgetSettledLoggedTasks()
{
    // Entries are dropped from a copy, which then goes through the setter. An entry stays while
    // its task is pending or debounced.
    LoggedTasks logged = m_logged;
    logged.removeIf([this](const LoggedTasks::iterator &entry) {
        return !m_pendingTasks.contains(entry.key()) && !m_debounceTasks.contains(entry.key());
    });
    setLogged(std::move(logged));
}

} // namespace tandro
