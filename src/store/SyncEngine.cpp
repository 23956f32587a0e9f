// The sync engine: the incremental sync of tasks and attachments, the full reads and stamp comparison, and the
// reading again of rows by id.
#include "store/SyncEngine.h"

#include "backend/BackendClient.h"
#include "model/BackendDates.h"
#include "platform/TimeContext.h"
#include "store/LinkedToken.h"
#include "store/Store.h"
#include "store/StoreAnimation.h"
#include "store/StoreTasks.h"

#include <QJsonArray>
#include <QPointer>

namespace tandro {
namespace {

// Brings the Store's tasks and attachments in line with the server. Each sync reads only the rows
// changed since a stored watermark when it has one, checks the result against the server's row
// count, and falls back to a wider read when the two disagree. Rows are fetched in pages ordered
// by id, then handed to the Store's merge or reconcile step, and only then does the watermark
// move. The Store can vanish during a wait, so the methods that write to it hold a QPointer and
// check it before touching m_store again.
constexpr int PageSize = 1000;
// Rows stamped shortly before the last read are read again: a commit can land with an earlier stamp than the
// clock of an answer that did not see it yet.
constexpr qint64 WatermarkOverlapSeconds = 120;
// Equal row counts do not prove equal rows: one task added and another removed leave the number as
// it was. After 12 hours (43,200,000 ms) the stamps are therefore compared even when the counts
// match.
constexpr qint64 VerificationIntervalMs = 12LL * 60 * 60 * 1000;

constexpr QLatin1StringView Tasks("tasks");
constexpr QLatin1StringView Attachments("task_attachments");
constexpr QLatin1StringView AllColumns("*");
// Enough to tell which tasks differ, so verifyTasks need not load whole rows to compare them.
constexpr QLatin1StringView StampColumns("id,updated_at");
constexpr QLatin1StringView UpdatedAt("updated_at");

// The row's update stamp: the record's own where it has one, else the "updated_at" of the row read beside it.
template <typename Row>
std::optional<QDateTime> rowStamp(const Row &row, const QJsonObject &json)
{
    // Chosen at compile time for each row type, so a record without an `updatedAt` member still
    // compiles and takes the other branch.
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
    // None when the answer carried no count; the syncs then treat the local rows as unproven and
    // read more.
    std::optional<qint64> count;
};

// The changed rows and the count, read side by side. A failure of the changed rows stops the count; either failure
// is thrown once both reads have ended.
template <typename Row>
QCoro::Task<Changes<Row>> readChanges(SyncEngine *engine, QString table, QDateTime since, CancelToken token)
{
    const CancelToken siblings;
    const LinkedToken linked(token, siblings);
    // QCoro tasks start running when they are created, so both requests are under way before the
    // first is awaited. This one gets the plain token, as only its own failure is seen early
    // enough to stop the other.
    QCoro::Task<StampedPage<Row>> changedRead = engine->fetchPages<Row>(table, AllColumns, since, token);
    QCoro::Task<std::optional<qint64>> countRead = engine->countRows(table, linked.token());
    std::exception_ptr failure;
    std::optional<StampedPage<Row>> changed = co_await awaitSibling(std::move(changedRead), &failure, siblings);
    std::optional<std::optional<qint64>> count = co_await awaitSibling(std::move(countRead), &failure, siblings);
    // Must come before the optionals are opened, since a failed read leaves its own empty.
    // `*count` then strips only the outer layer; the inner one may still be none.
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return Changes<Row>{std::move(*changed), *count};
}

// An upsert per row that `keep` accepts, then a removal per requested id that no fetched row has: the server no
// longer holds it. Every fetched row counts as fetched, the ones left out too.
template <typename Row, typename Keep>
QList<RowEvent<Row>> refetchEvents(const QList<Row> &fetched, const QList<QUuid> &requested, Keep keep)
{
    // With A, B and C requested, A and B fetched and B refused by `keep`, the events are an upsert
    // of A and a removal of C. B gets neither, because its id was noted before `keep` was asked.
    QList<RowEvent<Row>> events;
    QSet<QUuid> fetchedIds;
    fetchedIds.reserve(fetched.size());
    for (const Row &row : fetched) {
        fetchedIds.insert(row.id);
        if (keep(row)) {
            events.append(RowEvent<Row>::upsert(row));
        }
    }
    for (const QUuid &id : requested) {
        if (!fetchedIds.contains(id)) {
            events.append(RowEvent<Row>::remove(id));
        }
    }
    return events;
}

} // namespace

SyncEngine::SyncEngine(Store &store)
    : m_store(store)
{}

template <typename Row>
QCoro::Task<StampedPage<Row>> SyncEngine::fetchPages(QString table, QString columns, std::optional<QDateTime> since,
                                                     CancelToken token)
{
    // Turns null when the Store is destroyed, which the reference m_store cannot show. The engine
    // belongs to the Store, so `this` would be gone too.
    const QPointer<Store> self(&m_store);
    BackendClient *backend = &m_store.client();
    StampedPage<Row> result;
    std::optional<QUuid> lastId;
    std::optional<qint64> total;
    for (;;) {
        // The count is requested with the first page only: later pages filter by id and would
        // count just the rows that remain.
        RestQuery query = backend->from(table).select(columns, SelectOptions{!lastId.has_value(), false});
        if (since) {
            // A watermark of 12:00:00 asks for rows from 11:58:00 on. Rows already held arrive
            // again and are left to the merge to settle.
            query.gte(UpdatedAt, FilterValue(since->addSecs(-WatermarkOverlapSeconds)));
        }
        // Continues after the last id instead of skipping a number of rows, so rows added or
        // removed between two requests cannot shift the next page. This relies on the ascending
        // order by id below.
        if (lastId) {
            query.gt(QStringLiteral("id"), FilterValue(*lastId));
        }
        query.order(QStringLiteral("id"), SortOrder::ascending, NullsOrder::last).limit(PageSize);
        const RestResponse answer = co_await query.execute(token);
        throwIfStopped(self, token);
        // Keeps the date of the first answer that has one. A later page's date would put the
        // watermark past changes made while the pages were being read.
        if (!result.page.serverDate) {
            result.page.serverDate = answer.date;
        }
        const QJsonArray rows = answer.rows();
        // Also ends the loop when rows vanish during the read and the total is never reached, and
        // keeps constLast() below from meeting an empty list.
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
        // With a total of 2500, pages of 1000, 1000 and 500 end the loop without a further
        // request, and a server that sends smaller pages is still read to the end. Without a
        // total, a page below 1000 is the last; exactly 1000 rows cost one more, empty request.
        if (total ? result.page.rows.size() >= *total : rows.size() < PageSize) {
            break;
        }
    }
    co_return result;
}

// The template's body is in this source file, so each row type used elsewhere needs an
// instantiation here; a new type without one fails to link.
template QCoro::Task<StampedPage<TaskItem>> SyncEngine::fetchPages<TaskItem>(QString, QString, std::optional<QDateTime>,
                                                                             CancelToken);
template QCoro::Task<StampedPage<Attachment>> SyncEngine::fetchPages<Attachment>(QString, QString,
                                                                                 std::optional<QDateTime>, CancelToken);
template QCoro::Task<StampedPage<RowStamp>> SyncEngine::fetchPages<RowStamp>(QString, QString, std::optional<QDateTime>,
                                                                             CancelToken);

QCoro::Task<std::optional<qint64>> SyncEngine::countRows(QString table, CancelToken token)
{
    // Named, not a braced temporary of the co_await expression: GCC 12 can destroy such a temporary twice.
    const SelectOptions countOnly{true, true};
    const RestResponse answer =
        co_await m_store.client().from(table).select(QStringLiteral("id"), countOnly).execute(token);
    // The token is enough here: nothing after the wait touches the Store.
    token.throwIfCancelled();
    co_return answer.count;
}

QCoro::Task<> SyncEngine::syncTasks(bool force, CancelToken token)
{
    const QPointer<Store> self(&m_store);
    // Without a watermark there is nothing to ask changes from. The full read sets both the
    // watermark and verifiedAt, so no check follows it.
    if (!m_store.m_sync.tasksThrough) {
        co_await fullTaskRead(token);
        co_return;
    }

    const Changes<TaskItem> changes = co_await readChanges<TaskItem>(this, Tasks, *m_store.m_sync.tasksThrough, token);
    throwIfStopped(self, token);
    const StampedPage<TaskItem> &changed = changes.changed;
    const std::optional<qint64> &count = changes.count;

    m_store.applyTaskRows(m_store.mergeTaskEvents(upsertEvents(changed.page.rows), m_store.m_tasks));
    // Moved only after the rows are applied. An answer without a date keeps the old watermark, so
    // the next sync reads some rows twice but misses none.
    if (changed.page.serverDate) {
        m_store.m_sync.tasksThrough = changed.page.serverDate;
    }

    const QDateTime now = TimeContext::now();
    const std::optional<QDateTime> &verifiedAt = m_store.m_sync.verifiedAt;
    // Changed rows never reveal a removal, but the count does: 41 on the server against 42 here
    // starts the comparison. The last condition covers a clock set back, where the age of
    // verifiedAt would be negative and stay below the limit.
    const bool verify = force || !count || *count != m_store.m_tasks.size() || !verifiedAt ||
                        verifiedAt->msecsTo(now) > VerificationIntervalMs || now < *verifiedAt;
    if (verify) {
        co_await verifyTasks(token);
    }
}

QCoro::Task<> SyncEngine::fullTaskRead(CancelToken token)
{
    const QPointer<Store> self(&m_store);
    const StampedPage<TaskItem> all = co_await fetchPages<TaskItem>(Tasks, AllColumns, std::nullopt, token);
    throwIfStopped(self, token);
    m_store.applyTaskRows(m_store.reconcileTasks(m_store.m_tasks, all.page.rows));
    // Falls back to the newest stamp among the rows. With neither, as for an empty table and no
    // date, the watermark stays unset and the next sync is a full read again.
    m_store.m_sync.tasksThrough = all.page.serverDate ? all.page.serverDate : all.latestStamp;
    m_store.m_sync.verifiedAt = TimeContext::now();
}

QCoro::Task<> SyncEngine::verifyTasks(CancelToken token)
{
    const QPointer<Store> self(&m_store);
    const StampedPage<RowStamp> stamps = co_await fetchPages<RowStamp>(Tasks, StampColumns, std::nullopt, token);
    throwIfStopped(self, token);
    const StampDiff diff = diffTaskStamps(m_store.m_tasks, stamps.page.rows);
    QList<QUuid> wanted;
    for (const QUuid &id : diff.fetch) {
        // Tasks with a local write pending or deleted on this device are not requested, however
        // their stamps compare.
        if (!m_store.m_pendingTasks.contains(id) && !m_store.m_deletedIds.contains(id)) {
            wanted.append(id);
        }
    }
    const QList<TaskItem> rows = co_await readRowsByIds<TaskItem>(&m_store.client(), Tasks, wanted, token);
    throwIfStopped(self, token);
    QList<RowEvent<TaskItem>> events = upsertEvents(rows);
    // Removals join the upserts in one list, so the tasks are merged and applied once.
    events.append(deleteEvents<TaskItem>(diff.unstamped));
    m_store.applyTaskRows(m_store.mergeTaskEvents(events, m_store.m_tasks));
    // Reached only when both reads succeeded; after a failure the older time stands.
    m_store.m_sync.verifiedAt = TimeContext::now();
}

QCoro::Task<> SyncEngine::syncAttachments(bool force, CancelToken token)
{
    const QPointer<Store> self(&m_store);
    // Attachments have no stamp comparison like that of the tasks, so `force` goes directly to
    // reading them whole.
    bool fullRead = force || !m_attachmentsHaveStamps || !m_store.m_sync.attachmentsThrough;
    if (!fullRead) {
        std::optional<Changes<Attachment>> changes;
        std::exception_ptr failure;
        // The exception is carried out of the handler because C++ allows no co_await inside a
        // catch block, and the fallback has to await the full read.
        try {
            changes = co_await readChanges<Attachment>(this, Attachments, *m_store.m_sync.attachmentsThrough, token);
        } catch (...) {
            failure = std::current_exception();
        }
        // Comes before the failure is looked at: the fallback writes a member of this engine,
        // which may have gone with the Store.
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
                m_store.m_sync.attachmentsThrough = changes->changed.page.serverDate;
            }
            // Compared after the merge, so new attachments are already counted. 7 on the server
            // against 8 here means the changed rows did not tell the whole story.
            fullRead = !changes->count || *changes->count != m_store.m_attachments.size();
        }
    }
    if (fullRead) {
        co_await fullAttachmentRead(token);
    }
}

QCoro::Task<> SyncEngine::fullAttachmentRead(CancelToken token)
{
    const QPointer<Store> self(&m_store);
    const StampedPage<Attachment> all = co_await fetchPages<Attachment>(Attachments, AllColumns, std::nullopt, token);
    throwIfStopped(self, token);
    assignAttachments(all.page.rows, true);
    // With neither a date nor a stamp, the watermark keeps its earlier value.
    if (all.page.serverDate) {
        m_store.m_sync.attachmentsThrough = all.page.serverDate;
    } else if (all.latestStamp) {
        m_store.m_sync.attachmentsThrough = all.latestStamp;
    }
}

void SyncEngine::assignAttachments(const QList<Attachment> &fetched, bool reconcile)
{
    QList<Attachment> kept = fetched;
    // An attachment of a task deleted on this device is not brought back.
    kept.removeIf([this](const Attachment &attachment) { return m_store.m_deletedIds.contains(attachment.taskId); });
    // A full read is reconciled, as it holds the complete list; changed rows are merged as
    // upserts, since a row missing from them says nothing about its removal. Without a merged
    // list, neither the setter nor the animation runs.
    std::optional<QList<Attachment>> merged =
        reconcile ? m_store.reconcileAttachments(m_store.m_attachments, kept)
                  : m_store.mergeAttachmentEvents(upsertEvents(kept), m_store.m_attachments);
    if (merged) {
        standardSpring([&] { m_store.setAttachments(std::move(*merged)); });
    }
}

QCoro::Task<> SyncEngine::refetch(QList<QUuid> taskIds, QList<QUuid> attachmentIds, CancelToken callerToken)
{
    if (m_store.m_closed) {
        co_return;
    }
    const QPointer<Store> self(&m_store);
    // Cancelled by the caller or by the end of the Store's lifetime, whichever comes first.
    const LinkedToken linked(callerToken, m_store.m_lifetime);
    const CancelToken token = linked.token();
    BackendClient *backend = &m_store.client();
    bool tasksChanged = false;
    bool attachmentsChanged = false;
    try {
        if (!taskIds.isEmpty()) {
            const QList<TaskItem> rows = co_await readRowsByIds<TaskItem>(backend, Tasks, taskIds, token);
            throwIfStopped(self, token);
            const auto always = [](const TaskItem &) { return true; };
            tasksChanged =
                m_store.applyTaskRows(m_store.mergeTaskEvents(refetchEvents(rows, taskIds, always), m_store.m_tasks));
        }
        if (!attachmentIds.isEmpty()) {
            const QList<Attachment> rows =
                co_await readRowsByIds<Attachment>(backend, Attachments, attachmentIds, token);
            throwIfStopped(self, token);
            // An attachment of a task deleted on this device is neither brought back nor removed here.
            const auto ofKeptTask = [this](const Attachment &row) {
                return !m_store.m_deletedIds.contains(row.taskId);
            };
            if (std::optional<QList<Attachment>> merged = m_store.mergeAttachmentEvents(
                    refetchEvents(rows, attachmentIds, ofKeptTask), m_store.m_attachments)) {
                standardSpring([&] { m_store.setAttachments(std::move(*merged)); });
                attachmentsChanged = true;
            }
        }
    } catch (const std::exception &) {
        // Nobody waits for a refetch to report to; a full refresh brings the rows in line instead.
        if (self && !m_store.m_closed) {
            m_store.scheduleRefresh();
        }
        co_return;
    }
    // The cache is written once for both kinds of rows, and not at all when the merges changed
    // nothing.
    if (tasksChanged || attachmentsChanged) {
        m_store.scheduleCacheWrite();
    }
}

} // namespace tandro
