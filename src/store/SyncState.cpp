// Sync watermarks, row stamps and the comparison of local rows with server stamps.
#include "store/SyncState.h"

#include "backend/Http.h"
#include "model/BackendDates.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"

#include <QHash>

#include <cstdlib>

namespace tandro {
namespace {

// Turns sync watermarks and row stamps into typed values and back, and works out which tasks need
// fetching by comparing local rows with server stamps. Reading and writing share these three keys,
// so renaming one makes a watermark already stored under the old key read as absent. The
// comparison changes nothing itself; it only returns ids.
constexpr QLatin1StringView KeyTasksThrough("tasksThrough");
constexpr QLatin1StringView KeyAttachmentsThrough("attachmentsThrough");
constexpr QLatin1StringView KeyVerifiedAt("verifiedAt");

} // namespace

SyncState SyncState::fromJson(const QJsonObject &json)
{
    SyncState state;
    state.tasksThrough = optionalTimestamp(json, KeyTasksThrough);
    state.attachmentsThrough = optionalTimestamp(json, KeyAttachmentsThrough);
    state.verifiedAt = optionalTimestamp(json, KeyVerifiedAt);
    return state;
}

QJsonObject SyncState::toJson() const
{
    QJsonObject json;
    insertTimestampIfPresent(json, KeyTasksThrough, tasksThrough);
    insertTimestampIfPresent(json, KeyAttachmentsThrough, attachmentsThrough);
    insertTimestampIfPresent(json, KeyVerifiedAt, verifiedAt);
    return json;
}

RowStamp RowStamp::fromJson(const QJsonObject &json)
{
    return RowStamp{json::requiredUuid(json, KeyId), requiredTimestamp(json, KeyUpdatedAt)};
}

std::optional<QDateTime> serverDateOf(const HttpResponse &response)
{
    return response.date();
}

StampDiff diffTaskStamps(const QList<TaskItem> &tasks, const QList<RowStamp> &stamps)
{
    QHash<QUuid, QDateTime> stampById;
    stampById.reserve(stamps.size());
    for (const RowStamp &stamp : stamps) {
        // The first stamp of a repeated id wins; a plain insert would let a later one replace it.
        if (!stampById.contains(stamp.id)) {
            stampById.insert(stamp.id, stamp.updatedAt);
        }
    }
    StampDiff diff;
    QSet<QUuid> localIds;
    localIds.reserve(tasks.size());
    for (const TaskItem &task : tasks) {
        localIds.insert(task.id);
        const auto found = stampById.constFind(task.id);
        if (found == stampById.constEnd()) {
            diff.unstamped.insert(task.id);
        } else if (std::abs(task.updatedAt.msecsTo(*found)) >= 1) {
            // The gap is signed, so its absolute value makes a local row 5 ms ahead of its stamp
            // as stale as one 5 ms behind.
            diff.fetch.append(task.id);
        }
    }
    // This walks the stamp list, not the hash, whose order is unspecified, so missing rows are
    // fetched in the server's order.
    QSet<QUuid> listed;
    for (const RowStamp &stamp : stamps) {
        if (!localIds.contains(stamp.id) && !listed.contains(stamp.id)) {
            listed.insert(stamp.id);
            diff.fetch.append(stamp.id);
        }
    }
    return diff;
}

} // namespace tandro
