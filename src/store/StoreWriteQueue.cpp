// The Store's side of its write queue: what a failed write drops, the release of pending marks, and the work the
// Store keeps track of until it ends.
#include "store/Store.h"

#include "store/IncomingChanges.h"
#include "store/WriteQueue.h"

#include <algorithm>

namespace tandro {
namespace {

QCoro::Task<> refetchRows(QPointer<Store> store, QList<QUuid> taskIds, QList<QUuid> attachmentIds)
{
    if (store && !store->isClosed()) {
        co_await store->refetch(std::move(taskIds), std::move(attachmentIds));
    }
}

} // namespace

std::unique_ptr<WriteQueue> Store::makeWriteQueue()
{
    return std::make_unique<WriteQueue>(
        m_clock,
        WriteQueue::Owner{
            .dropMarks = [this](const QUuid &id, std::optional<qint64> change) { dropFailedMarks(id, change); },
            .report = [this](const std::exception &error) { reportError(error); },
            .refresh = [this] { return refresh(true); },
            .changed = [this] { emit writeQueuesChanged(); },
        });
}

void Store::enqueueWrite(const QUuid &id, RowWrite write, std::function<void()> onSuccess,
                         std::function<void()> onFailure, std::optional<qint64> change)
{
    if (m_closed) {
        return;
    }
    m_writes->enqueue(id, std::move(write), std::move(onSuccess), std::move(onFailure), change);
}

const TaskHandleMap &Store::writeQueues() const
{
    return m_writes->queues();
}

qint64 Store::recoveryRefreshes() const
{
    return m_writes->recoveryRefreshes();
}

void Store::dropFailedMarks(const QUuid &id, std::optional<qint64> change)
{
    // Every kind of mark this write owned goes, whatever kind of row the id names; the refresh decides what the row
    // holds now. A later change's mark stays, and the row is read again once that change is written.
    bool later = false;
    if (WriteQueue::dropOwnedMark(m_pendingTasks, id, change, later)) {
        emit pendingTasksChanged();
    }
    if (WriteQueue::dropOwnedMark(m_pendingProjects, id, change, later)) {
        emit pendingProjectsChanged();
    }
    if (WriteQueue::dropOwnedMark(m_pendingFilters, id, change, later)) {
        emit pendingFiltersChanged();
    }
    if (id == m_userId) {
        setPendingSettings(false);
    }
    if (WriteQueue::dropOwnedMark(m_pendingAttachments, id, change, later)) {
        emit pendingAttachmentsChanged();
    }
    if (later) {
        // Only tasks and attachments are read again by id; a project or filter comes back with the next reload.
        if (m_pendingTasks.contains(id)) {
            m_incoming->holdTask(id);
        } else if (m_pendingAttachments.contains(id)) {
            m_incoming->holdAttachment(id);
        }
    } else {
        m_incoming->releaseTask(id);
        m_incoming->releaseAttachment(id);
    }
}

void Store::releasePendingTask(const QUuid &id, qint64 count)
{
    if (!WriteQueue::releaseMark(m_pendingTasks, id, count)) {
        return;
    }
    const bool wasHeld = m_incoming->releaseTask(id);
    emit pendingTasksChanged();
    if (wasHeld) {
        refetchLater({id}, {});
    }
}

void Store::releasePendingAttachment(const QUuid &id, qint64 count)
{
    if (!WriteQueue::releaseMark(m_pendingAttachments, id, count)) {
        return;
    }
    const bool wasHeld = m_incoming->releaseAttachment(id);
    emit pendingAttachmentsChanged();
    if (wasHeld) {
        refetchLater({}, {id});
    }
}

void Store::refetchLater(QList<QUuid> taskIds, QList<QUuid> attachmentIds)
{
    if (m_closed) {
        return;
    }
    keepInBackground(TaskHandle::start([store = QPointer<Store>(this), taskIds = std::move(taskIds),
                                        attachmentIds = std::move(attachmentIds)](CancelToken) {
        return refetchRows(store, taskIds, attachmentIds);
    }));
}

void Store::keepInBackground(TaskHandle handle)
{
    m_writes->keep(std::move(handle));
}

bool Store::isIdle() const
{
    const auto running = [](const TaskHandle &handle) { return handle.isRunning(); };
    return m_writes->isIdle() && std::none_of(m_debounceTasks.cbegin(), m_debounceTasks.cend(), running);
}

} // namespace tandro
