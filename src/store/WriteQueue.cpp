// The write queue: one serial chain of row writes per row id, and the recovery after a failed write.
#include "store/WriteQueue.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <coroutine>
#include <utility>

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

bool running(const TaskHandle &handle)
{
    return handle.isRunning();
}

} // namespace

WriteQueue::WriteQueue(SteadyClock &clock, Owner owner)
    : m_clock(clock)
    , m_owner(std::move(owner))
{}

WriteQueue::~WriteQueue()
{
    close();
}

void WriteQueue::enqueue(const QUuid &id, RowWrite write, std::function<void()> onSuccess,
                         std::function<void()> onFailure, std::optional<qint64> change)
{
    if (m_closed) {
        return;
    }
    const TaskHandle previous = m_queues.value(id);
    TaskHandle next = TaskHandle::start([queue = QPointer<WriteQueue>(this), id, previous, write = std::move(write),
                                         onSuccess = std::move(onSuccess), onFailure = std::move(onFailure),
                                         change](CancelToken token) {
        return runWrite(queue, id, previous, write, onSuccess, onFailure, change, std::move(token));
    });
    // A row whose writes have all ended needs no entry: the next write of it has nothing to wait for.
    m_queues.removeIf([](const QHash<QUuid, TaskHandle>::iterator &entry) { return !entry.value().isRunning(); });
    m_queues.insert(id, std::move(next));
    if (m_owner.changed) {
        m_owner.changed();
    }
}

QCoro::Task<> WriteQueue::runWrite(QPointer<WriteQueue> queue, QUuid id, TaskHandle previous, RowWrite write,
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
    if (!queue || queue->m_closed) {
        co_return;
    }
    if (!failure) {
        if (onSuccess) {
            onSuccess();
        }
        co_return;
    }
    co_await recover(queue, id, failure, std::move(onFailure), change);
}

QCoro::Task<> WriteQueue::recover(QPointer<WriteQueue> queue, QUuid id, std::exception_ptr failure,
                                  std::function<void()> onFailure, std::optional<qint64> change)
{
    if (queue->m_owner.dropMarks) {
        queue->m_owner.dropMarks(id, change);
    }
    if (onFailure) {
        onFailure();
    }
    if (!queue || queue->m_closed) {
        co_return;
    }
    const TaskHandle recovery = queue->joinRecovery();
    try {
        std::rethrow_exception(failure);
    } catch (const CancelledError &) {
        // Never shown, and it leaves the burst's one message to a real failure.
    } catch (const std::exception &error) {
        if (!queue->m_recoveryReported) {
            queue->m_recoveryReported = true;
            if (queue->m_owner.report) {
                queue->m_owner.report(error);
            }
        }
    }
    co_await recovery.finished();
}

TaskHandle WriteQueue::joinRecovery()
{
    if (m_recoveryGathering && m_recovery.isRunning()) {
        return m_recovery;
    }
    // A refresh already under way may have read the rows before this failure dropped its marks, so this failure
    // needs a refresh of its own, after that one.
    m_recoveryGathering = true;
    m_recoveryReported = false;
    m_recovery = TaskHandle::start([queue = QPointer<WriteQueue>(this), previous = m_recovery, closing = m_lifetime](
                                       CancelToken) { return runRecoveryRefresh(queue, previous, closing); });
    return m_recovery;
}

QCoro::Task<> WriteQueue::runRecoveryRefresh(QPointer<WriteQueue> queue, TaskHandle previous, CancelToken token)
{
    co_await previous.finished();
    if (!queue || queue->m_closed) {
        co_return;
    }
    co_await sleepFor(queue->m_clock, RecoveryGatherDelay, token);
    if (!queue || queue->m_closed) {
        co_return;
    }
    queue->m_recoveryGathering = false;
    ++queue->m_recoveryRefreshes;
    if (queue->m_owner.refresh) {
        co_await queue->m_owner.refresh();
    }
}

void WriteQueue::keep(TaskHandle handle)
{
    m_background.removeIf([](const TaskHandle &kept) { return !kept.isRunning(); });
    if (handle.isRunning()) {
        m_background.append(std::move(handle));
    }
}

bool WriteQueue::isIdle() const
{
    return std::none_of(m_queues.cbegin(), m_queues.cend(), running) &&
           std::none_of(m_background.cbegin(), m_background.cend(), running) && !m_recovery.isRunning();
}

QList<TaskHandle> WriteQueue::inFlight() const
{
    QList<TaskHandle> handles = m_queues.values();
    handles.append(m_background);
    return handles;
}

void WriteQueue::close()
{
    if (m_closed) {
        return;
    }
    m_closed = true;
    m_lifetime.cancel();
    for (const TaskHandle &handle : std::as_const(m_queues)) {
        handle.cancel();
    }
}

bool WriteQueue::releaseMark(QHash<QUuid, qint64> &pending, const QUuid &id, qint64 count)
{
    const auto found = pending.constFind(id);
    if (found == pending.constEnd() || *found != count) {
        return false;
    }
    pending.erase(found);
    return true;
}

bool WriteQueue::dropOwnedMark(QHash<QUuid, qint64> &pending, const QUuid &id, std::optional<qint64> change,
                               bool &later)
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

} // namespace tandro
