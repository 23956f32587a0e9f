// IncomingChanges: the incoming-change buffer of one Store. Realtime changes of tasks and attachments wait here from
// the first of a burst for 0.1 s and are then handed to the Store's flush in one piece; a remote change of a row with
// a write in flight is held back (its id kept) until the write is confirmed and the row can be read again.
//
// Owned by its Store; main thread only. It calls `flush` once per burst, after the pause on the Store's clock, unless
// close() came first; it reads and writes no rows itself: the Store merges what take() gives.
#pragma once

#include "model/Attachment.h"
#include "model/TaskItem.h"
#include "platform/Async.h"
#include "store/RowEvents.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <functional>

namespace tandro {

class IncomingChanges
{
public:
    IncomingChanges(SteadyClock &clock, std::function<void()> flush);

    // Adds an event of the burst, starting the pause when it is the first. Nothing once closed.
    void add(RowEvent<TaskItem> event);
    void add(RowEvent<Attachment> event);
    // The task events waiting for the flush.
    const QList<RowEvent<TaskItem>> &tasks() const { return m_tasks; }

    // What one flush applies, per table: the events to merge and the rows to read again by id.
    struct Burst
    {
        QList<RowEvent<TaskItem>> taskMerge;
        QList<QUuid> taskRefetch;
        QList<RowEvent<Attachment>> attachmentMerge;
        QList<QUuid> attachmentRefetch;
    };
    // Takes every waiting event and ends the pause. An upsert of a row with a mark in `pendingTasks` or
    // `pendingAttachments` is held instead of merged; a delete of one is held and merged too (the merge leaves the
    // row alone, and without the hold it would outlive its deletion); an attachment upsert that `keepAttachment`
    // refuses is dropped and not held.
    Burst take(const QHash<QUuid, qint64> &pendingTasks, const QHash<QUuid, qint64> &pendingAttachments,
               const std::function<bool(const Attachment &row)> &keepAttachment);

    // The rows whose remote changes are held.
    const QSet<QUuid> &heldTasks() const { return m_heldTasks; }
    const QSet<QUuid> &heldAttachments() const { return m_heldAttachments; }
    void holdTask(const QUuid &id) { m_heldTasks.insert(id); }
    void holdAttachment(const QUuid &id) { m_heldAttachments.insert(id); }
    // Forgets a held change of the row; whether one was held.
    bool releaseTask(const QUuid &id) { return m_heldTasks.remove(id); }
    bool releaseAttachment(const QUuid &id) { return m_heldAttachments.remove(id); }

    // Cancels the pause under way; no flush follows, and later events are ignored.
    void close();

private:
    void startPause();

    SteadyClock &m_clock;
    std::function<void()> m_flush;
    bool m_closed = false;
    QList<RowEvent<TaskItem>> m_tasks;
    QList<RowEvent<Attachment>> m_attachments;
    TaskHandle m_pause;
    QSet<QUuid> m_heldTasks;
    QSet<QUuid> m_heldAttachments;
};

} // namespace tandro
