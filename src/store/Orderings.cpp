// Orderings of the Store's derived lists, attachment grouping and id batches.
#include "store/Orderings.h"

namespace tandro {

// Supplies the comparators for the Store's lists and two helpers that group attachments and batch
// ids. Each comparator answers false for a tie, which a stable sort needs to keep the input order.
// Grouping collects attachments in input order first and then sorts each group with
// attachmentOrder.
bool openFirstThenRecentOrder(const TaskItem &a, const TaskItem &b)
{
    const bool aDone = a.status == TaskStatus::done;
    const bool bDone = b.status == TaskStatus::done;
    if (aDone != bDone) {
        return bDone;
    }
    return a.updatedAt > b.updatedAt;
}

bool latestCompletionOrder(const TaskItem &a, const TaskItem &b)
{
    return completionTime(a) > completionTime(b);
}

bool positionOrder(const TaskItem &a, const TaskItem &b)
{
    return a.position < b.position;
}

bool attachmentOrder(const Attachment &a, const Attachment &b)
{
    return a.createdAt < b.createdAt;
}

bool scheduledSendOrder(const ScheduledDelegation &a, const ScheduledDelegation &b)
{
    return a.sendAt < b.sendAt;
}

bool runEventOrder(const DelegationRunEvent &a, const DelegationRunEvent &b)
{
    return a.createdAt < b.createdAt;
}

bool blockerCandidateOrder(const TaskItem &a, const TaskItem &b, const TaskItem &task,
                           const QHash<QUuid, qsizetype> &ranking)
{
    const bool aIsBlocker = task.blockedBy == a.id;
    const bool bIsBlocker = task.blockedBy == b.id;
    // When neither candidate is the current blocker both flags are false, and the ranking decides.
    if (aIsBlocker != bIsBlocker) {
        return aIsBlocker;
    }
    const auto aPlace = ranking.constFind(a.id);
    const auto bPlace = ranking.constFind(b.id);
    const bool aRanked = aPlace != ranking.constEnd();
    const bool bRanked = bPlace != ranking.constEnd();
    if (aRanked && bRanked) {
        // Only the order of places matters, so gaps in the ranking do no harm: places 0 and 3 sort
        // like 0 and 1.
        return *aPlace < *bPlace;
    }
    if (aRanked != bRanked) {
        return aRanked;
    }
    return a.position < b.position;
}

QHash<QUuid, QList<Attachment>> groupAttachmentsByTask(const QList<Attachment> &attachments)
{
    QHash<QUuid, QList<Attachment>> groups;
    for (const Attachment &attachment : attachments) {
        groups[attachment.taskId].append(attachment);
    }
    for (QList<Attachment> &group : groups) {
        std::stable_sort(group.begin(), group.end(), attachmentOrder);
    }
    return groups;
}

QList<QList<QUuid>> chunkIds(qsizetype size, const QList<QUuid> &ids)
{
    // A size of 0 would divide by zero below and keep the loop from advancing.
    size = std::max<qsizetype>(size, 1);
    QList<QList<QUuid>> slices;
    // Rounds up: 7 ids in slices of 3 reserve (7 + 2) / 3 = 3 places, for slices of 3, 3 and 1.
    slices.reserve((ids.size() + size - 1) / size);
    for (qsizetype start = 0; start < ids.size(); start += size) {
        slices.append(ids.mid(start, size));
    }
    return slices;
}

} // namespace tandro
