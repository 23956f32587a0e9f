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

} // namespace

void Store::enqueueIncoming(RowEvent<TaskItem> event)
{
    if (m_closed) {
        return;
    }
    m_incomingTasks.append(std::move(event));
    if (m_incomingFlush.id() == 0) {
        const QPointer<Store> self(this);
        SteadyClock *clock = &m_clock;
        m_incomingFlush =
            TaskHandle::start([self, clock](CancelToken token) { return flushAfterPause(self, clock, token); });
    }
}

void Store::enqueueIncoming(RowEvent<Attachment> event)
{
    if (m_closed) {
        return;
    }
    m_incomingAttachments.append(std::move(event));
    if (m_incomingFlush.id() == 0) {
        const QPointer<Store> self(this);
        SteadyClock *clock = &m_clock;
        m_incomingFlush =
            TaskHandle::start([self, clock](CancelToken token) { return flushAfterPause(self, clock, token); });
    }
}

void Store::flushIncoming()
{
    m_incomingFlush = TaskHandle();

    // A remote change of a row with a write in flight is held, and the row is read again once the write is
    // confirmed. A delete is held too: otherwise the row, which the merge leaves alone, would outlive its deletion.
    QList<RowEvent<TaskItem>> taskMerge;
    QList<QUuid> taskRefetch;
    for (RowEvent<TaskItem> &event : m_incomingTasks) {
        switch (event.kind) {
        case RowEvent<TaskItem>::Kind::upsert:
            if (m_pendingTasks.contains(event.id)) {
                m_heldTaskChanges.insert(event.id);
            } else {
                taskMerge.append(std::move(event));
            }
            break;
        case RowEvent<TaskItem>::Kind::remove:
            if (m_pendingTasks.contains(event.id)) {
                m_heldTaskChanges.insert(event.id);
            }
            taskMerge.append(std::move(event));
            break;
        case RowEvent<TaskItem>::Kind::refetch:
            taskRefetch.append(event.id);
            break;
        }
    }
    QList<RowEvent<Attachment>> attachmentMerge;
    QList<QUuid> attachmentRefetch;
    for (RowEvent<Attachment> &event : m_incomingAttachments) {
        switch (event.kind) {
        case RowEvent<Attachment>::Kind::upsert:
            if (m_pendingAttachments.contains(event.id)) {
                m_heldAttachmentChanges.insert(event.id);
            } else if (!m_deletedIds.contains(event.row.taskId)) {
                attachmentMerge.append(std::move(event));
            }
            break;
        case RowEvent<Attachment>::Kind::remove:
            if (m_pendingAttachments.contains(event.id)) {
                m_heldAttachmentChanges.insert(event.id);
            }
            attachmentMerge.append(std::move(event));
            break;
        case RowEvent<Attachment>::Kind::refetch:
            attachmentRefetch.append(event.id);
            break;
        }
    }
    m_incomingTasks.clear();
    m_incomingAttachments.clear();

    const bool tasksChanged = applyTaskRows(mergeTaskEvents(taskMerge, m_tasks));
    if (std::optional<QList<Attachment>> merged = mergeAttachmentEvents(attachmentMerge, m_attachments)) {
        standardSpring([&] { setAttachments(std::move(*merged)); });
        scheduleCacheWrite();
    } else if (tasksChanged) {
        scheduleCacheWrite();
    }

    if (!taskRefetch.isEmpty() || !attachmentRefetch.isEmpty()) {
        const QPointer<Store> self(this);
        TaskHandle::start([self, taskRefetch, attachmentRefetch](CancelToken token) -> QCoro::Task<> {
            return self->refetch(taskRefetch, attachmentRefetch, token);
        });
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
    LoggedTasks logged = m_logged;
    logged.removeIf([this](const LoggedTasks::iterator &entry) {
        return !m_pendingTasks.contains(entry.key()) && !m_debounceTasks.contains(entry.key());
    });
    setLogged(std::move(logged));
    standardSpring([&] { commitTaskRows(std::move(*tasks), removed); });
    return true;
}

} // namespace tandro
