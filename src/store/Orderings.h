// The orderings of the Store's derived lists, the grouping of attachments by task and the batching of ids, so every
// operation that hands out one of these lists hands it out in the same order. Every ordering is a strict
// "comes before" test applied with a stable sort: elements neither of which comes first keep their input order.
#pragma once

#include "model/Attachment.h"
#include "model/TaskItem.h"
#include "model/delegation/DelegationRunEvent.h"
#include "model/delegation/ScheduledDelegation.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <algorithm>

namespace tandro {

// Search results: unfinished before done, then the latest change first.
bool openFirstThenRecentOrder(const TaskItem &a, const TaskItem &b);
// When a done task was finished: `completedAt`, else `updatedAt`.
inline const QDateTime &completionTime(const TaskItem &task)
{
    return task.completedAt ? *task.completedAt : task.updatedAt;
}
// The done list: the latest completion first.
bool latestCompletionOrder(const TaskItem &a, const TaskItem &b);
// Tasks blocked by a task: manual order (the smaller position first).
bool positionOrder(const TaskItem &a, const TaskItem &b);
// Attachments of a task: the oldest first.
bool attachmentOrder(const Attachment &a, const Attachment &b);
// Scheduled sends: the earliest send time first.
bool scheduledSendOrder(const ScheduledDelegation &a, const ScheduledDelegation &b);
// Run events: the oldest first.
bool runEventOrder(const DelegationRunEvent &a, const DelegationRunEvent &b);

// The blocker picker's order: the task's current blocker first, then ranked candidates by their place in
// `ranking` (task id -> place), then unranked ones by position.
bool blockerCandidateOrder(const TaskItem &a, const TaskItem &b, const TaskItem &task,
                           const QHash<QUuid, qsizetype> &ranking);

template <typename T, typename Before>
QList<T> stableSorted(QList<T> list, Before before)
{
    std::stable_sort(list.begin(), list.end(), before);
    return list;
}

// Each task's attachments in attachment order; a task without attachments has no entry.
QHash<QUuid, QList<Attachment>> groupAttachmentsByTask(const QList<Attachment> &attachments);

// `ids` cut into consecutive slices of `size`, the last one shorter; no slices for no ids. A size below 1 is taken
// as 1.
QList<QList<QUuid>> chunkIds(qsizetype size, const QList<QUuid> &ids);

} // namespace tandro
