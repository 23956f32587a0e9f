// The incoming-change buffer: a burst gathered for 0.1 s, sorted into merges, holds and reads by id.
#include "store/IncomingChanges.h"

#include <utility>

namespace tandro {
namespace {

using namespace std::chrono_literals;

constexpr Nanoseconds IncomingPause = 100ms;

// Sorts a burst of one table's events: refetches apart, the rest to the merge, except that a remote change of a row
// with a write in flight is held. `keep` drops upserts that must not come back.
template <typename Row, typename Keep>
void sortIncoming(QList<RowEvent<Row>> &events, const QHash<QUuid, qint64> &pending, QSet<QUuid> &held, Keep keep,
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

// The pause of a burst, then the flush. Only close() cancels a pause, and the buffer may be gone by the time the
// cancellation arrives, so a cancelled pause touches nothing.
QCoro::Task<> flushAfterPause(SteadyClock *clock, std::function<void()> flush, CancelToken token)
{
    try {
        co_await sleepFor(*clock, IncomingPause, token);
    } catch (const CancelledError &) {
        co_return;
    }
    if (!token.isCancelled()) {
        flush();
    }
}

} // namespace

IncomingChanges::IncomingChanges(SteadyClock &clock, std::function<void()> flush)
    : m_clock(clock)
    , m_flush(std::move(flush))
{}

void IncomingChanges::add(RowEvent<TaskItem> event)
{
    if (m_closed) {
        return;
    }
    m_tasks.append(std::move(event));
    startPause();
}

void IncomingChanges::add(RowEvent<Attachment> event)
{
    if (m_closed) {
        return;
    }
    m_attachments.append(std::move(event));
    startPause();
}

void IncomingChanges::startPause()
{
    if (m_pause.id() != 0) {
        return; // the waiting flush takes the new event too
    }
    m_pause = TaskHandle::start(
        [clock = &m_clock, flush = m_flush](CancelToken token) { return flushAfterPause(clock, flush, token); });
}

IncomingChanges::Burst IncomingChanges::take(const QHash<QUuid, qint64> &pendingTasks,
                                             const QHash<QUuid, qint64> &pendingAttachments,
                                             const std::function<bool(const Attachment &row)> &keepAttachment)
{
    m_pause = TaskHandle();
    Burst burst;
    sortIncoming(
        m_tasks, pendingTasks, m_heldTasks, [](const TaskItem &) { return true; }, burst.taskMerge, burst.taskRefetch);
    sortIncoming(m_attachments, pendingAttachments, m_heldAttachments, keepAttachment, burst.attachmentMerge,
                 burst.attachmentRefetch);
    return burst;
}

void IncomingChanges::close()
{
    m_closed = true;
    m_pause.cancel();
}

} // namespace tandro
