// The bookkeeping of the incremental sync: the watermarks kept with the snapshot, the server's row stamps, a fetched
// page with the server's clock, and the comparison of local rows with server stamps.
#pragma once

#include "model/TaskItem.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QUuid>

#include <optional>

namespace tandro {

struct HttpResponse;

// How far the sync has taken in changes, by server time, and when the local ids were last verified in full.
// JSON keys are the field names; a field without a value is left out, a missing or null key reads as no value,
// other keys are ignored, and a date that does not parse fails the decoding (DecodeError).
struct SyncState
{
    std::optional<QDateTime> tasksThrough;
    std::optional<QDateTime> attachmentsThrough;
    std::optional<QDateTime> verifiedAt;

    bool operator==(const SyncState &) const = default;

    static SyncState fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

// The stamp of one server row: "id" and "updated_at", both required (DecodeError otherwise); other keys ignored.
struct RowStamp
{
    QUuid id;
    QDateTime updatedAt;

    bool operator==(const RowStamp &) const = default;

    static RowStamp fromJson(const QJsonObject &json);
};

// One fetched list and the server's clock when it answered (from the "Date" header; nothing when it is missing or
// not an HTTP date).
template <typename Row>
struct Page
{
    QList<Row> rows;
    std::optional<QDateTime> serverDate;

    bool operator==(const Page &) const = default;
};

std::optional<QDateTime> serverDateOf(const HttpResponse &response);

template <typename Row>
Page<Row> pageOf(QList<Row> rows, const HttpResponse &response)
{
    return Page<Row>{std::move(rows), serverDateOf(response)};
}

struct StampDiff
{
    QList<QUuid> fetch;    // local rows whose stamp differs, in local order, then server rows missing locally
    QSet<QUuid> unstamped; // local rows the server has no stamp for

    bool operator==(const StampDiff &) const = default;
};

// Local tasks against the server's stamps. Timestamps are held to the millisecond, so a local `updatedAt` counts
// as current only when it is the stamp's instant: any difference is at least the 0.001 s that makes a row stale.
// A stamp id listed twice is fetched once.
StampDiff diffTaskStamps(const QList<TaskItem> &tasks, const QList<RowStamp> &stamps);

} // namespace tandro
