// The background writer of one Store's snapshots.
#include "store/SnapshotWriter.h"

#include "platform/Errors.h"

#include <QFile>
#include <QMutexLocker>
#include <QSaveFile>
#include <QtConcurrent>

#include <QCoroFuture>

namespace tandro {

SnapshotWriter::SnapshotWriter(QString folder, SteadyClock &clock)
    : m_folder(std::move(folder))
    , m_clock(clock)
{}

TaskHandle SnapshotWriter::schedule(SnapshotSource take, QUuid userId)
{
    return TaskHandle::start([self = shared_from_this(), take = std::move(take), userId](CancelToken token) {
        return writeLater(self, take, userId, token);
    });
}

TaskHandle SnapshotWriter::writeSoon(SnapshotSource take, QUuid userId)
{
    return TaskHandle::start([self = shared_from_this(), take = std::move(take), userId](CancelToken token) {
        return write(self, take, userId, token);
    });
}

void SnapshotWriter::close()
{
    const QMutexLocker lock(&m_gate);
    m_closed = true;
}

bool SnapshotWriter::isClosed() const
{
    const QMutexLocker lock(&m_gate);
    return m_closed;
}

QCoro::Task<> SnapshotWriter::writeLater(std::shared_ptr<SnapshotWriter> self, SnapshotSource take, QUuid userId,
                                         CancelToken token)
{
    try {
        co_await sleepFor(self->m_clock, QuietPeriod, token);
    } catch (const CancelledError &) {
        co_return;
    }
    co_await write(std::move(self), std::move(take), userId, std::move(token));
}

QCoro::Task<> SnapshotWriter::write(std::shared_ptr<SnapshotWriter> self, SnapshotSource take, QUuid userId,
                                    CancelToken token)
{
    // The write before this one may still be under way; a newer schedule that cancelled this task meanwhile
    // carries newer rows, so only the task still current writes.
    while (self->m_inFlight.isRunning()) {
        co_await QFuture<bool>(self->m_inFlight);
    }
    if (token.isCancelled() || self->isClosed()) {
        co_return;
    }
    std::optional<Snapshot> snapshot = take();
    if (!snapshot) {
        co_return;
    }
    self->m_inFlight =
        QtConcurrent::run([self, snapshot = std::move(*snapshot), userId] { return self->writeNow(snapshot, userId); });
    const bool written = co_await QFuture<bool>(self->m_inFlight);
    if (written && self->m_onWritten) {
        self->m_onWritten();
    }
}

bool SnapshotWriter::writeNow(const Snapshot &snapshot, const QUuid &userId)
{
    if (isClosed()) {
        return false;
    }
    QList<QByteArray> pieces;
    try {
        pieces = m_encoder.encodePieces(snapshot);
    } catch (const AppError &) {
        return false;
    }
    QSaveFile file(cacheFilePath(m_folder, userId));
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // The rows are the user's own: a file others could read is not written at all.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
    // The file is written unbuffered and a row is one small piece: the pieces go out in blocks, one write each.
    constexpr qsizetype BlockSize = 256 * 1024;
    QByteArray block;
    block.reserve(BlockSize);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        block += pieces.at(i);
        if (block.size() < BlockSize && i + 1 < pieces.size()) {
            continue;
        }
        if (file.write(block) != block.size()) {
            file.cancelWriting();
            break;
        }
        block.resize(0);
    }
    const QMutexLocker lock(&m_gate);
    if (m_closed) {
        file.cancelWriting();
    }
    return file.commit();
}

} // namespace tandro
