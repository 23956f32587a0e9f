// Realtime changes of tasks and attachments: buffered for 0.1 s from the first of a burst, then applied in one
// merge, with remote copies of rows that have a write in flight held back; and the one apply step of merged tasks.
#include "store/Store.h"

#include "store/StoreAnimation.h"

#include <QPointer>

namespace tandro {
namespace {

using namespace std::chrono_literals;

constexpr Nanoseconds IncomingPause = 100ms;

QCoro::Task<> flushAfterPause(QPointer<Store> store, SteadyClock *clock, CancelToken token)
{
    try {
        co_await sleepFor(*clock, IncomingPause, token);
    } catch (const CancelledError &) {
        // Cut short: what waits is applied now.
    }
    if (store && !store->isClosed()) {
        store->flushIncoming();
    }
}

// Sorts a burst of one table's events: refetches apart, the rest to the merge, except that a remote change of a row
// with a write in flight is held, and the row read again once the write is confirmed. A delete is held as well as
// merged: the merge leaves the row alone, and without the hold the row would outlive its deletion. `keep` drops
// upserts that must not come back.
template <typename Row, typename Keep>
void sortIncoming(QList<RowEvent<Row>> &events, const PendingChanges &pending, IdSet &held, Keep keep,
                  QList<RowEvent<Row>> &merge, QList<QUuid> &refetch)
{
    for (RowEvent<Row> &event : events) {
        switch (event.kind) {
        case RowEvent<Row>::Kind::upsert:
            if (pending.contains(event.id)) {
                held.insert(event.id);
            } else if (keep(event.row)) {
                merge.append(std::move(event));
            }
            break;
        case RowEvent<Row>::Kind::remove:
            if (pending.contains(event.id)) {
                held.insert(event.id);
            }
            merge.append(std::move(event));
            break;
        case RowEvent<Row>::Kind::refetch:
            refetch.append(event.id);
            break;
        }
    }
    events.clear();
}

} // namespace

void Store::enqueueIncoming(RowEvent<TaskItem> event)
{
    if (m_closed) {
        return;
    }
    m_incomingTasks.append(std::move(event));
    startIncomingFlush();
}

void Store::enqueueIncoming(RowEvent<Attachment> event)
{
    if (m_closed) {
        return;
    }
    m_incomingAttachments.append(std::move(event));
    startIncomingFlush();
}

void Store::startIncomingFlush()
{
    if (m_incomingFlush.id() != 0) {
        return; // the waiting flush takes the new event too
    }
    const QPointer<Store> self(this);
    SteadyClock *clock = &m_clock;
    m_incomingFlush =
        TaskHandle::start([self, clock](CancelToken token) { return flushAfterPause(self, clock, token); });
}

void Store::flushIncoming()
{
    m_incomingFlush = TaskHandle();

    QList<RowEvent<TaskItem>> taskMerge;
    QList<QUuid> taskRefetch;
    sortIncoming(
        m_incomingTasks, m_pendingTasks, m_heldTaskChanges, [](const TaskItem &) { return true; }, taskMerge,
        taskRefetch);
    QList<RowEvent<Attachment>> attachmentMerge;
    QList<QUuid> attachmentRefetch;
    // An attachment of a task deleted on this device is not brought back, and not held either.
    const auto ofKeptTask = [this](const Attachment &row) { return !m_deletedIds.contains(row.taskId); };
    sortIncoming(m_incomingAttachments, m_pendingAttachments, m_heldAttachmentChanges, ofKeptTask, attachmentMerge,
                 attachmentRefetch);

    const std::optional<bool> replaced = replaceOneTaskInPlace(taskMerge);
    const bool tasksChanged = replaced ? *replaced : applyTaskRows(mergeTaskEvents(taskMerge, m_tasks));
    if (std::optional<QList<Attachment>> merged = mergeAttachmentEvents(attachmentMerge, m_attachments)) {
        standardSpring([&] { setAttachments(std::move(*merged)); });
        scheduleCacheWrite();
    } else if (tasksChanged) {
        scheduleCacheWrite();
    }

    if (!taskRefetch.isEmpty() || !attachmentRefetch.isEmpty()) {
        refetchLater(std::move(taskRefetch), std::move(attachmentRefetch));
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
    LoggedTasks logged = m_logged;
    logged.removeIf([this](const LoggedTasks::iterator &entry) {
        return !m_pendingTasks.contains(entry.key()) && !m_debounceTasks.contains(entry.key());
    });
    setLogged(std::move(logged));
}

} // namespace tandro
