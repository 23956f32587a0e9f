// The Store's write queue: one serial chain of row writes per row id, the release of pending marks, and the
// recovery after a failed write.
#include "store/Store.h"

#include "store/IncomingChanges.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// Failures of one burst (a dropped connection fails every write in flight) arrive one reply at a time; the
// recovery waits this long for the rest of the burst, so they share one refresh and one message.
constexpr Nanoseconds RecoveryGatherDelay = 100ms;

// Resumes the awaiting coroutine from the main thread's event loop, so work started inside an operation runs only
// after that operation has returned.
struct NextTurn
{
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

QCoro::Task<> refetchRows(QPointer<Store> store, QList<QUuid> taskIds, QList<QUuid> attachmentIds)
{
    if (store && !store->isClosed()) {
        co_await store->refetch(std::move(taskIds), std::move(attachmentIds));
    }
}

// Removes the row's mark when it still holds change number `count`; then whether a remote change of the row was
// held meanwhile (and is no longer). Nothing when a later change still waits for its write.
std::optional<bool> releaseMark(PendingChanges &pending, const std::function<bool()> &releaseHeld, const QUuid &id,
                                qint64 count)
{
    const auto found = pending.constFind(id);
    if (found == pending.constEnd() || *found != count) {
        return std::nullopt;
    }
    pending.erase(found);
    return releaseHeld();
}

// Drops the row's mark unless a later change than `change` holds it; whether it dropped one. `later` is set when a
// later change kept it.
bool dropOwnedMark(PendingChanges &pending, const QUuid &id, std::optional<qint64> change, bool &later)
{
    const auto found = pending.find(id);
    if (found == pending.end()) {
        return false;
    }
    if (change && *found > *change) {
        later = true;
        return false;
    }
    pending.erase(found);
    return true;
}

} // namespace

void Store::enqueueWrite(const QUuid &id, RowWrite write, std::function<void()> onSuccess,
                         std::function<void()> onFailure, std::optional<qint64> change)
{
    if (m_closed) {
        return;
    }
    const TaskHandle previous = m_writeQueues.value(id);
    TaskHandle next = TaskHandle::start([store = QPointer<Store>(this), id, previous, write = std::move(write),
                                         onSuccess = std::move(onSuccess), onFailure = std::move(onFailure),
                                         change](CancelToken token) {
        return runQueuedWrite(store, id, previous, write, onSuccess, onFailure, change, std::move(token));
    });
    // A row whose writes have all ended needs no entry: the next write of it has nothing to wait for.
    m_writeQueues.removeIf([](const TaskHandleMap::iterator &entry) { return !entry.value().isRunning(); });
    m_writeQueues.insert(id, std::move(next));
    emit writeQueuesChanged();
}

QCoro::Task<> Store::runQueuedWrite(QPointer<Store> store, QUuid id, TaskHandle previous, RowWrite write,
                                    std::function<void()> onSuccess, std::function<void()> onFailure,
                                    std::optional<qint64> change, CancelToken token)
{
    // The chain's order: a write starts only when the one queued before it for the same row has ended, its
    // recovery included. The first write of a row still waits for the caller to return.
    co_await NextTurn();
    co_await previous.finished();
    if (token.isCancelled()) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await write(token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (onSuccess && store && !store->isClosed()) {
            onSuccess();
        }
        co_return;
    }
    if (!store || store->isClosed()) {
        co_return;
    }
    co_await recoverFromFailedWrite(store, id, failure, std::move(onFailure), change);
}

QCoro::Task<> Store::recoverFromFailedWrite(QPointer<Store> store, QUuid id, std::exception_ptr failure,
                                            std::function<void()> onFailure, std::optional<qint64> change)
{
    // Every kind of mark this write owned goes, whatever kind of row the id names; the refresh decides what the row
    // holds now. A later change's mark stays, and the row is read again once that change is written.
    bool later = false;
    if (dropOwnedMark(store->m_pendingTasks, id, change, later)) {
        emit store->pendingTasksChanged();
    }
    if (dropOwnedMark(store->m_pendingProjects, id, change, later)) {
        emit store->pendingProjectsChanged();
    }
    if (dropOwnedMark(store->m_pendingFilters, id, change, later)) {
        emit store->pendingFiltersChanged();
    }
    if (id == store->m_userId) {
        store->setPendingSettings(false);
    }
    if (dropOwnedMark(store->m_pendingAttachments, id, change, later)) {
        emit store->pendingAttachmentsChanged();
    }
    if (later) {
        // Only tasks and attachments are read again by id; a project or filter comes back with the next reload.
        if (store->m_pendingTasks.contains(id)) {
            store->m_incoming->holdTask(id);
        } else if (store->m_pendingAttachments.contains(id)) {
            store->m_incoming->holdAttachment(id);
        }
    } else {
        store->m_incoming->releaseTask(id);
        store->m_incoming->releaseAttachment(id);
    }
    if (onFailure) {
        onFailure();
    }
    const TaskHandle recovery = store->joinRecoveryRefresh();
    try {
        std::rethrow_exception(failure);
    } catch (const CancelledError &) {
        // Never shown, and it leaves the burst's one message to a real failure.
    } catch (const std::exception &error) {
        if (!store->m_recoveryReported) {
            store->m_recoveryReported = true;
            store->reportError(error);
        }
    }
    co_await recovery.finished();
}

TaskHandle Store::joinRecoveryRefresh()
{
    if (m_recoveryGathering && m_recovery.isRunning()) {
        return m_recovery;
    }
    // A refresh already under way may have read the rows before this failure dropped its marks, so this failure
    // needs a refresh of its own, after that one.
    m_recoveryGathering = true;
    m_recoveryReported = false;
    m_recovery = TaskHandle::start([store = QPointer<Store>(this), previous = m_recovery, closing = m_lifetime](
                                       CancelToken) { return runRecoveryRefresh(store, previous, closing); });
    return m_recovery;
}

QCoro::Task<> Store::runRecoveryRefresh(QPointer<Store> store, TaskHandle previous, CancelToken token)
{
    co_await previous.finished();
    if (!store || store->isClosed()) {
        co_return;
    }
    co_await sleepFor(store->m_clock, RecoveryGatherDelay, token);
    if (!store || store->isClosed()) {
        co_return;
    }
    store->m_recoveryGathering = false;
    ++store->m_recoveryRefreshes;
    co_await store->refresh(true);
}

void Store::releasePendingTask(const QUuid &id, qint64 count)
{
    if (const std::optional<bool> wasHeld = releaseMark(
            m_pendingTasks, [&] { return m_incoming->releaseTask(id); }, id, count)) {
        emit pendingTasksChanged();
        if (*wasHeld) {
            refetchLater({id}, {});
        }
    }
}

void Store::releasePendingAttachment(const QUuid &id, qint64 count)
{
    if (const std::optional<bool> wasHeld = releaseMark(
            m_pendingAttachments, [&] { return m_incoming->releaseAttachment(id); }, id, count)) {
        emit pendingAttachmentsChanged();
        if (*wasHeld) {
            refetchLater({}, {id});
        }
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
    m_background.removeIf([](const TaskHandle &kept) { return !kept.isRunning(); });
    if (handle.isRunning()) {
        m_background.append(std::move(handle));
    }
}

bool Store::isIdle() const
{
    const auto running = [](const TaskHandle &handle) { return handle.isRunning(); };
    return std::none_of(m_writeQueues.cbegin(), m_writeQueues.cend(), running) &&
           std::none_of(m_debounceTasks.cbegin(), m_debounceTasks.cend(), running) &&
           std::none_of(m_background.cbegin(), m_background.cend(), running) && !m_recovery.isRunning();
}

} // namespace tandro
