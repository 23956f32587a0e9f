// Writes one Store's snapshots in the background: each scheduled write waits out a quiet period on the steady
// clock (a newer schedule cancels it), then takes its own copy of the rows and encodes it and replaces the file on
// a worker thread, never more than one write at a time. Once closed, nothing more reaches the disk: a write that
// has not replaced the file yet is dropped.
//
// Shared between the Store and its write tasks, which keep it alive until they end; the tasks reach the Store only
// through the source of rows they were given. Main thread, except the file work itself.
#pragma once

#include "platform/Async.h"
#include "store/Snapshot.h"

#include <QFuture>
#include <QMutex>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tandro {

class SnapshotWriter : public std::enable_shared_from_this<SnapshotWriter>
{
public:
    static constexpr std::chrono::milliseconds QuietPeriod{400};

    SnapshotWriter(QString folder, SteadyClock &clock);

    const QString &folder() const { return m_folder; }

    // Starts the delayed write of the rows `take` gives when the quiet period is over (nothing: no write); the
    // caller keeps the handle and cancels the previous one. The rows are taken late so that until then nothing
    // shares the caller's arrays, and an edit in place does not copy them.
    using SnapshotSource = std::function<std::optional<Snapshot>()>;
    TaskHandle schedule(SnapshotSource take, QUuid userId);
    // The same write without the quiet period: it starts once the write under way has ended.
    TaskHandle writeSoon(SnapshotSource take, QUuid userId);

    // Called on the main thread after each completed write.
    void setOnWritten(std::function<void()> onWritten) { m_onWritten = std::move(onWritten); }

    // After this returns no write replaces the file any more. Safe while a write is under way on a worker thread.
    void close();
    bool isClosed() const;

private:
    static QCoro::Task<> writeLater(std::shared_ptr<SnapshotWriter> self, SnapshotSource take, QUuid userId,
                                    CancelToken token);
    static QCoro::Task<> write(std::shared_ptr<SnapshotWriter> self, SnapshotSource take, QUuid userId,
                               CancelToken token);
    // Worker thread: encode and replace the file, unless closed first. Whether the file was replaced.
    bool writeNow(const Snapshot &snapshot, const QUuid &userId);

    const QString m_folder;
    SteadyClock &m_clock;
    std::function<void()> m_onWritten;
    SnapshotEncoder m_encoder; // used by the one write in flight only
    QFuture<bool> m_inFlight;  // main thread only
    mutable QMutex m_gate;     // held while a write replaces the file, and while closing
    bool m_closed = false;
};

} // namespace tandro
