// The incremental sync of tasks and attachments: rows changed since the watermark, row counts, the comparison of
// task stamps, full reads, and the fallback for a server whose attachments carry no update stamp.
#include "store/Store.h"

#include "backend/BackendClient.h"
#include "model/BackendDates.h"
#include "platform/TimeContext.h"
#include "store/LinkedToken.h"
#include "store/StoreAnimation.h"
#include "store/StoreTasks.h"

#include <QJsonArray>
#include <QPointer>

namespace tandro {
namespace {

// Reads task and attachment rows from the server in pages and merges them into the lists the Store
// holds. Each kind keeps a watermark in m_sync; a sync asks for rows stamped since then and,
// beside them, for the server's row count. Deleted rows cannot show up in such a read, so a count
// that differs from the local list leads to a wider check: a comparison of stamps for tasks, a
// full read for attachments. After a wait, the sync methods call throwIfStopped before they touch
// the Store's members again.
constexpr int PageSize = 1000;
// Rows stamped shortly before the last read are read again: a commit can land with an earlier stamp than the
// clock of an answer that did not see it yet.
constexpr qint64 WatermarkOverlapSeconds = 120;
// A task sync compares all stamps again once the last comparison is older than this, even if the
// counts agree. Equal counts can hide a difference, such as a task deleted elsewhere while a new
// one here is still unsent.
constexpr qint64 VerificationIntervalMs = 12LL * 60 * 60 * 1000;

constexpr QLatin1StringView Tasks("tasks");
constexpr QLatin1StringView Attachments("task_attachments");
constexpr QLatin1StringView AllColumns("*");
// Enough to find rows that differ without reading every column of every task.
constexpr QLatin1StringView StampColumns("id,updated_at");
constexpr QLatin1StringView UpdatedAt("updated_at");

// The row's update stamp: the record's own where it has one, else the "updated_at" of the row read beside it.
template <typename Row>
std::optional<QDateTime> rowStamp(const Row &row, const QJsonObject &json)
{
    // Chosen at compile time, so a row type without an updatedAt member still compiles and takes
    // its stamp from the JSON.
    if constexpr (requires { row.updatedAt; }) {
        Q_UNUSED(json);
        return row.updatedAt;
    } else {
        Q_UNUSED(row);
        return lenientTimestamp(json, QLatin1StringView("updated_at"));
    }
}

// What an incremental read learnt: the rows changed since the watermark, and the server's row count.
template <typename Row>
struct Changes
{
    StampedPage<Row> changed;
    // Empty when the answer carried no count; both syncs then do their wider check.
    std::optional<qint64> count;
};

// The changed rows and the count, read side by side. A failure of the changed rows stops the count; either failure
// is thrown once both reads have ended.
template <typename Row>
QCoro::Task<Changes<Row>> readChanges(Store *store, QString table, QDateTime since, CancelToken token)
{
    const CancelToken siblings;
    const LinkedToken linked(token, siblings);
    // A QCoro task starts running when it is called, so both requests are under way before the
    // first co_await. Only the count listens to the linked token: a failed count does not stop the
    // read of the changed rows.
    QCoro::Task<StampedPage<Row>> changedRead = store->fetchPages<Row>(table, AllColumns, since, token);
    QCoro::Task<std::optional<qint64>> countRead = store->countRows(table, linked.token());
    std::exception_ptr failure;
    std::optional<StampedPage<Row>> changed = co_await awaitSibling(std::move(changedRead), &failure, siblings);
    std::optional<std::optional<qint64>> count = co_await awaitSibling(std::move(countRead), &failure, siblings);
    if (failure) {
        std::rethrow_exception(failure);
    }
    // Both outer optionals are filled here, since a failure of either read was thrown above. The
    // inner count may still be empty.
    co_return Changes<Row>{std::move(*changed), *count};
}

} // namespace

// Pages by id, not by offset: each request asks for ids above the last one received, so rows added
// or removed during the read do not shift later pages. Rows come back in id order, with the server
// date and the latest stamp seen.
template <typename Row>
QCoro::Task<StampedPage<Row>> Store::fetchPages(QString table, QString columns, std::optional<QDateTime> since,
                                                CancelToken token)
{
    const QPointer<Store> self(this);
    BackendClient *backend = &client();
    StampedPage<Row> result;
    std::optional<QUuid> lastId;
    std::optional<qint64> total;
    for (;;) {
        // The count is requested with the first page only, before an id bound narrows the query.
        RestQuery query = backend->from(table).select(columns, SelectOptions{!lastId.has_value(), false});
        if (since) {
            // With a watermark of 12:00:00 this asks for rows stamped 11:58:00 or later. Rows
            // already merged come again, so the merge must accept repeats.
            query.gte(UpdatedAt, FilterValue(since->addSecs(-WatermarkOverlapSeconds)));
        }
        if (lastId) {
            query.gt(QStringLiteral("id"), FilterValue(*lastId));
        }
        query.order(QStringLiteral("id"), SortOrder::ascending, NullsOrder::last).limit(PageSize);
        const RestResponse answer = co_await query.execute(token);
        throwIfStopped(self, token);
        // The date of the first answer is kept, not the last: a row changed while later pages load
        // is then still inside the next incremental read.
        if (!result.page.serverDate) {
            result.page.serverDate = answer.date;
        }
        const QJsonArray rows = answer.rows();
        // Ends the read when rows vanish midway and the total can no longer be reached. It also
        // keeps constLast below from running on an empty list.
        if (rows.isEmpty()) {
            break;
        }
        result.page.rows.reserve(result.page.rows.size() + rows.size());
        for (const QJsonValue value : rows) {
            if (!value.isObject()) {
                throw DecodeError(QStringLiteral("The server sent a row that isn't an object."));
            }
            const QJsonObject json = value.toObject();
            Row row = Row::fromJson(json);
            if (const std::optional<QDateTime> stamp = rowStamp(row, json);
                stamp && (!result.latestStamp || *result.latestStamp < *stamp)) {
                result.latestStamp = stamp;
            }
            result.page.rows.append(std::move(row));
        }
        lastId = result.page.rows.constLast().id;
        if (!total) {
            total = answer.count;
        }
        // With a total of 2500, pages of 1000, 1000 and 500 end the read at 2500. Without a total
        // a short page ends it, so exactly 2000 rows cost a third, empty request. Where the total
        // is known, a page shorter than asked for does not end the read early.
        if (total ? result.page.rows.size() >= *total : rows.size() < PageSize) {
            break;
        }
    }
    co_return result;
}

// The template's body is in this source file, so each row type that other files may use has to be
// instantiated here.
template QCoro::Task<StampedPage<TaskItem>> Store::fetchPages<TaskItem>(QString, QString, std::optional<QDateTime>,
                                                                        CancelToken);
template QCoro::Task<StampedPage<Attachment>> Store::fetchPages<Attachment>(QString, QString, std::optional<QDateTime>,
                                                                            CancelToken);
template QCoro::Task<StampedPage<RowStamp>> Store::fetchPages<RowStamp>(QString, QString, std::optional<QDateTime>,
                                                                        CancelToken);

QCoro::Task<std::optional<qint64>> Store::countRows(QString table, CancelToken token)
{
    // Named, not a braced temporary of the co_await expression: GCC 12 can destroy such a temporary twice.
    const SelectOptions countOnly{true, true};
    // Nothing of the Store is used after this wait, so only the token is checked.
    const RestResponse answer = co_await client().from(table).select(QStringLiteral("id"), countOnly).execute(token);
    token.throwIfCancelled();
    co_return answer.count;
}

QCoro::Task<> Store::syncTasks(bool force, CancelToken token)
{
    const QPointer<Store> self(this);
    if (!m_sync.tasksThrough) {
        co_await fullTaskRead(token);
        co_return;
    }

    const Changes<TaskItem> changes = co_await readChanges<TaskItem>(this, Tasks, *m_sync.tasksThrough, token);
    throwIfStopped(self, token);
    const StampedPage<TaskItem> &changed = changes.changed;
    const std::optional<qint64> &count = changes.count;

    // Merged before the counts are compared below, so tasks added elsewhere are already part of
    // m_tasks.
    applyTaskRows(mergeTaskEvents(upsertEvents(changed.page.rows), m_tasks));
    // Without a server date the old watermark stays, and the next sync reads the same span again.
    if (changed.page.serverDate) {
        m_sync.tasksThrough = changed.page.serverDate;
    }

    const QDateTime now = TimeContext::now();
    const std::optional<QDateTime> &verifiedAt = m_sync.verifiedAt;
    // If the server counts 41 tasks and 42 are here, one was probably deleted elsewhere. The last
    // test covers a clock set back: the elapsed time is then negative and would not pass the
    // interval.
    const bool verify = force || !count || *count != m_tasks.size() || !verifiedAt ||
                        verifiedAt->msecsTo(now) > VerificationIntervalMs || now < *verifiedAt;
    if (verify) {
        co_await verifyTasks(token);
    }
}

QCoro::Task<> Store::fullTaskRead(CancelToken token)
{
    const QPointer<Store> self(this);
    const StampedPage<TaskItem> all = co_await fetchPages<TaskItem>(Tasks, AllColumns, std::nullopt, token);
    throwIfStopped(self, token);
    applyTaskRows(reconcileTasks(m_tasks, all.page.rows));
    // If the answer has neither a date nor a stamp, the watermark stays empty and the next sync is
    // a full read again.
    m_sync.tasksThrough = all.page.serverDate ? all.page.serverDate : all.latestStamp;
    m_sync.verifiedAt = TimeContext::now();
}

QCoro::Task<> Store::verifyTasks(CancelToken token)
{
    const QPointer<Store> self(this);
    const StampedPage<RowStamp> stamps = co_await fetchPages<RowStamp>(Tasks, StampColumns, std::nullopt, token);
    throwIfStopped(self, token);
    const StampDiff diff = diffTaskStamps(m_tasks, stamps.page.rows);
    QList<QUuid> wanted;
    // Tasks with an unfinished local write and tasks deleted here are not fetched: the server's
    // row would be older than what this device did.
    for (const QUuid &id : diff.fetch) {
        if (!m_pendingTasks.contains(id) && !m_deletedIds.contains(id)) {
            wanted.append(id);
        }
    }
    const QList<TaskItem> rows = co_await readRowsByIds<TaskItem>(&client(), Tasks, wanted, token);
    throwIfStopped(self, token);
    QList<RowEvent<TaskItem>> events = upsertEvents(rows);
    events.append(deleteEvents<TaskItem>(diff.unstamped));
    applyTaskRows(mergeTaskEvents(events, m_tasks));
    // Set only at the end, so a failed read leaves the old time and a check that was due by age
    // stays due.
    m_sync.verifiedAt = TimeContext::now();
}

QCoro::Task<> Store::syncAttachments(bool force, CancelToken token)
{
    const QPointer<Store> self(this);
    bool fullRead = force || !m_attachmentsHaveStamps || !m_sync.attachmentsThrough;
    if (!fullRead) {
        std::optional<Changes<Attachment>> changes;
        std::exception_ptr failure;
        try {
            changes = co_await readChanges<Attachment>(this, Attachments, *m_sync.attachmentsThrough, token);
        } catch (...) {
            // Kept rather than handled here, because a stop must be ruled out first and co_await
            // is not allowed inside a catch block.
            failure = std::current_exception();
        }
        throwIfStopped(self, token);
        if (failure) {
            if (!isUnknownColumn(failure)) {
                std::rethrow_exception(failure);
            }
            // This server's attachments have no "updated_at": read them whole, now and for the rest of this Store.
            m_attachmentsHaveStamps = false;
            fullRead = true;
        } else {
            assignAttachments(changes->changed.page.rows, false);
            if (changes->changed.page.serverDate) {
                m_sync.attachmentsThrough = changes->changed.page.serverDate;
            }
            // Attachments have no stamp comparison, so a missing or different count leads straight
            // to a full read. Attachments of a task deleted here are left out of the local list,
            // so they too make the counts differ while the server still holds them.
            fullRead = !changes->count || *changes->count != m_attachments.size();
        }
    }
    if (fullRead) {
        co_await fullAttachmentRead(token);
    }
}

QCoro::Task<> Store::fullAttachmentRead(CancelToken token)
{
    const QPointer<Store> self(this);
    const StampedPage<Attachment> all = co_await fetchPages<Attachment>(Attachments, AllColumns, std::nullopt, token);
    throwIfStopped(self, token);
    assignAttachments(all.page.rows, true);
    // Unlike the full task read, this keeps an earlier watermark when the answer has neither a
    // date nor a stamp.
    if (all.page.serverDate) {
        m_sync.attachmentsThrough = all.page.serverDate;
    } else if (all.latestStamp) {
        m_sync.attachmentsThrough = all.latestStamp;
    }
}

// Pass true for reconcile only with the whole table; a list of changed rows goes in as upserts,
// which say nothing about the rows it lacks.
void Store::assignAttachments(const QList<Attachment> &fetched, bool reconcile)
{
    QList<Attachment> kept = fetched;
    // An attachment of a task deleted on this device is not brought back.
    kept.removeIf([this](const Attachment &attachment) { return m_deletedIds.contains(attachment.taskId); });
    std::optional<QList<Attachment>> merged = reconcile ? reconcileAttachments(m_attachments, kept)
                                                        : mergeAttachmentEvents(upsertEvents(kept), m_attachments);
    // An empty result leaves the list alone and starts no animation.
    if (merged) {
        standardSpring([&] { setAttachments(std::move(*merged)); });
    }
}

} // namespace tandro
