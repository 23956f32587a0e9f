// WriteQueue: the row writes of one Store. Writes of one row run one after another in the order queued, writes of
// different rows side by side; a failed write drops the pending marks it owned and joins one recovery refresh with
// the failures that come with it. It also keeps the background work nobody awaits (history inserts, refetches,
// uploads), so the Store can tell when it is idle and flush can wait for it.
//
// Owned by its Store; main thread only. A queued write starts once the caller has given up the main thread and the
// write queued before it for the same row has ended, its recovery included. Each row's entry holds the last write
// queued for it; entries of rows whose writes have all ended are pruned when the next write is queued, so the map
// holds the rows written lately, not every row ever written. After close() nothing runs and nothing more is sent.
//
// Pending marks: a row with a local change not yet written carries a mark, the number of its latest change
// (`change`). The marks live in the Store, where the views observe them; the queue only says when they go. A write
// that succeeds releases its mark only while it still holds that number (releaseMark); a failed write drops the
// marks it owned and no later change's (dropOwnedMark), so an edit queued behind it stays on screen through the
// refresh and its row is read again once it is written.
#pragma once

#include "platform/Async.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

namespace tandro {

class WriteQueue final : public QObject
{
public:
    // One row write. It carries the client and the values it sends (a copy of the row, a patch, an id), needs no
    // Store, and throws the backend's error; `token` is cancelled on close().
    using RowWrite = std::function<QCoro::Task<>(CancelToken token)>;

    // What a failure asks of the owner. Each is called on the main thread while the queue is open.
    struct Owner
    {
        // Drops the marks of `id` that the failed write owned: every kind of mark the id has, except one that a
        // later change than `change` holds (none: every mark goes).
        std::function<void(const QUuid &id, std::optional<qint64> change)> dropMarks;
        // Shows the failure: once for the failures that share a recovery, never for a cancellation.
        std::function<void(const std::exception &error)> report;
        // The forced refresh that brings the rows back in line with the server after failures.
        std::function<QCoro::Task<>()> refresh;
        // The set of per-row entries changed.
        std::function<void()> changed;
    };

    WriteQueue(SteadyClock &clock, Owner owner);
    ~WriteQueue() override;

    // Queues `write` behind the writes already queued for `id` and returns at once. `onSuccess` runs right after the
    // write succeeded. When it fails: the marks it owned go (`change` is the number of the mark it settles), then
    // `onFailure` runs, the error is shown and the recovery refresh runs; the failures of one burst (those within
    // 0.1 s of the first) share one refresh and one message, and a failure after a recovery has started gathers a
    // refresh of its own after it. The write's chain ends only with its recovery, so the next write of the row
    // waits for that refresh.
    void enqueue(const QUuid &id, RowWrite write, std::function<void()> onSuccess = {},
                 std::function<void()> onFailure = {}, std::optional<qint64> change = std::nullopt);
    // The last write queued per row, for the rows written lately.
    const QHash<QUuid, TaskHandle> &queues() const { return m_queues; }
    // The last write queued for the row, empty when none runs.
    TaskHandle queueOf(const QUuid &id) const { return m_queues.value(id); }

    // Keeps the handle of work nobody waits for, so isIdle() and inFlight() see it until it ends.
    void keep(TaskHandle handle);

    // How many recovery refreshes failed writes have started.
    qint64 recoveryRefreshes() const { return m_recoveryRefreshes; }
    // No row write, background work or recovery is under way.
    bool isIdle() const;
    // The writes and background work under way, for the owner to await before it closes.
    QList<TaskHandle> inFlight() const;

    // Cancels every queued write and the recovery; the background work is its starters' to cancel.
    void close();
    bool isClosed() const { return m_closed; }

    // Removes the row's mark from `pending` when it still holds change number `count`: whether it did.
    static bool releaseMark(QHash<QUuid, qint64> &pending, const QUuid &id, qint64 count);
    // Drops the row's mark from `pending` unless a later change than `change` holds it; whether it dropped one.
    // `later` is set when a later change kept it.
    static bool dropOwnedMark(QHash<QUuid, qint64> &pending, const QUuid &id, std::optional<qint64> change,
                              bool &later);

private:
    static QCoro::Task<> runWrite(QPointer<WriteQueue> queue, QUuid id, TaskHandle previous, RowWrite write,
                                  std::function<void()> onSuccess, std::function<void()> onFailure,
                                  std::optional<qint64> change, CancelToken token);
    static QCoro::Task<> recover(QPointer<WriteQueue> queue, QUuid id, std::exception_ptr failure,
                                 std::function<void()> onFailure, std::optional<qint64> change);
    static QCoro::Task<> runRecoveryRefresh(QPointer<WriteQueue> queue, TaskHandle previous, CancelToken token);
    // The recovery refresh a failure now waits for: the one still gathering its burst, else a new one that starts
    // after the running one.
    TaskHandle joinRecovery();

    SteadyClock &m_clock;
    Owner m_owner;
    bool m_closed = false;
    CancelToken m_lifetime; // cancelled by close()
    QHash<QUuid, TaskHandle> m_queues;
    QList<TaskHandle> m_background;
    TaskHandle m_recovery;
    bool m_recoveryGathering = false;
    bool m_recoveryReported = false; // the gathering burst has shown its one message
    qint64 m_recoveryRefreshes = 0;
};

} // namespace tandro
