// Loaders of the collections that are read whole whenever they may have changed: agent keys, routes, listeners,
// runs with their events, scheduled sends, notification rules with their defaults, notifications, the history and
// the completion log.
#include "store/Store.h"

#include "backend/BackendClient.h"
#include "model/delegation/LenientList.h"
#include "platform/Text.h"
#include "store/LinkedToken.h"
#include "store/Orderings.h"
#include "store/StoreAnimation.h"
#include "store/StoreReads.h"
#include "store/StoreTasks.h"

#include <QJsonArray>
#include <QPointer>
#include <QStringList>

namespace tandro {
namespace {

constexpr int NewestRuns = 200;
constexpr int NewestNotifications = 300;
constexpr int NewestHistory = 500;
constexpr int CompletionLogRows = 4000;
// A full load of 200 runs therefore asks for its events in two groups of ids.
constexpr qsizetype RunIdsPerRequest = 100;
// Also the end-of-list test in fetchRunEvents: a page of any other size is taken as the last one.
constexpr int EventsPerPage = 1000;

// The runs of a backend whose dispatches lack newer columns: without "waiting_on" and "outcome", then also
// without the cancel and summary columns.
const QString &shortestRunColumns()
{
    static const QString columns = QStringLiteral(
        "id, webhook_id, task_id, source, runner, model, effort, status, stage, listener_id, run_model, cli_version, "
        "error, result, exit_code, created_at, claimed_at, started_at, finished_at, expires_at");
    return columns;
}

// The rows of `query`, or nothing when the read failed or the Store went away meanwhile. A failure other than a
// cancellation goes to the Store's error message when `report` says so.
template <typename Row>
QCoro::Task<std::optional<QList<Row>>> loadRows(QPointer<Store> store, RestQuery query, bool report, CancelToken token)
{
    std::optional<QList<Row>> rows;
    try {
        rows = co_await readRows<Row>(query, token);
    } catch (const CancelledError &) {
        co_return std::nullopt;
    } catch (const std::exception &error) {
        // The Store may have been destroyed or closed while the read was suspended, so the pointer
        // is checked again before the error is handed over.
        if (report && store && !store->isClosed()) {
            store->reportError(error);
        }
        co_return std::nullopt;
    }
    // Rows that arrive for a closed Store are dropped, so a caller that gets a value knows the
    // Store was still there and open when the read ended.
    if (!store || store->isClosed()) {
        co_return std::nullopt;
    }
    co_return rows;
}

} // namespace

QCoro::Task<> Store::loadAgentKeys(CancelToken callerToken)
{
    // The linked token stops the read when either the caller cancels or the Store's lifetime ends.
    const LinkedToken linked(callerToken, m_lifetime);
    const RestQuery query = client()
                                .from(QStringLiteral("agent_keys"))
                                .select()
                                .order(QStringLiteral("created_at"), SortOrder::ascending, NullsOrder::last);
    // Members are touched after the co_await only when there is a value. On nothing, the Store may
    // already be gone and the keys held before stay as they were.
    if (std::optional<QList<AgentKey>> keys = co_await loadRows<AgentKey>(this, query, true, linked.token())) {
        setAgentKeys(std::move(*keys));
    }
}

QCoro::Task<> Store::loadWebhooks(CancelToken callerToken)
{
    const LinkedToken linked(callerToken, m_lifetime);
    const RestQuery query = client()
                                .from(QStringLiteral("webhooks"))
                                .select()
                                .order(QStringLiteral("position"), SortOrder::ascending, NullsOrder::last);
    if (std::optional<QList<Webhook>> routes = co_await loadRows<Webhook>(this, query, true, linked.token())) {
        setWebhooks(std::move(*routes));
    }
}

QCoro::Task<> Store::loadListeners(CancelToken callerToken)
{
    const LinkedToken linked(callerToken, m_lifetime);
    const RestQuery query = client()
                                .from(QStringLiteral("delegate_listeners"))
                                .select()
                                .order(QStringLiteral("last_seen_at"), SortOrder::descending, NullsOrder::last);
    // Failures are not reported here: the list already held simply stays.
    if (std::optional<QList<DelegateListener>> listeners =
            co_await loadRows<DelegateListener>(this, query, false, linked.token())) {
        setListeners(std::move(*listeners));
    }
}

// Reads the runs first, with ever shorter column lists as needed, then their events, and applies
// both together. If either read fails, the runs and events already held stay in place.
QCoro::Task<> Store::loadRuns(CancelToken callerToken)
{
    const QPointer<Store> self(this);
    const LinkedToken linked(callerToken, m_lifetime);
    const CancelToken token = linked.token();
    std::optional<QList<DelegationRun>> runs;
    // Shorter column lists serve an older schema only; any other failure (a time-out) is not hidden behind them.
    const QStringList columnLists{delegationRunColumns(), delegationRunBaseColumns(), shortestRunColumns()};
    for (const QString &columns : columnLists) {
        try {
            runs = co_await fetchRuns(columns, token);
        } catch (const CancelledError &) {
            co_return;
        } catch (const std::exception &error) {
            // Only an unknown column moves on to the next list. When all three lists fail that
            // way, the loop ends with no runs and the load returns below without a message.
            if (isUnknownColumn(std::current_exception())) {
                continue;
            }
            // reportError is a member, so it may be called only if the Store outlived the read.
            if (self) {
                reportError(error);
            }
            co_return;
        }
        break;
    }
    if (!runs || !self || m_closed) {
        co_return;
    }
    QList<QUuid> ids;
    ids.reserve(runs->size());
    for (const DelegationRun &run : std::as_const(*runs)) {
        ids.append(run.id);
    }
    RunEventMap events;
    try {
        events = co_await fetchRunEvents(ids, token);
    } catch (const std::exception &) {
        // Runs without their events are not shown: both stay as they were.
        co_return;
    }
    if (self && !m_closed) {
        applyRuns(std::move(*runs), std::move(events));
    }
}

// Touches no member after its co_await, which is why it needs no check that the Store still
// exists; its callers make that check.
QCoro::Task<QList<DelegationRun>> Store::fetchRuns(QString columns, CancelToken token)
{
    // Dispatches without a task are filtered out by the server, before the limit, so they do not
    // use up any of the 200 places.
    const RestResponse answer = co_await client()
                                    .from(QStringLiteral("delegate_dispatches"))
                                    .select(columns)
                                    .isNotNull(QStringLiteral("task_id"))
                                    .order(QStringLiteral("created_at"), SortOrder::descending, NullsOrder::last)
                                    .limit(NewestRuns)
                                    .execute(token);
    // Turns a cancellation that came in while the answer was on its way into an exception, so
    // loadRuns ends quietly instead of going on with the rows.
    token.throwIfCancelled();
    QList<DelegationRun> runs;
    for (const QJsonValue value : answer.rows()) {
        try {
            runs.append(DelegationRun::fromJson(value.toObject()));
        } catch (const DecodeError &) {
            // One malformed dispatch does not hide the others.
        }
    }
    co_return runs;
}

// Pages through the events of each group of runs by id. For 2300 events of one group the pages
// hold 1000, 1000 and 300 rows, and the third ends the loop; with exactly 2000, a third request
// returns an empty page and ends it.
QCoro::Task<RunEventMap> Store::fetchRunEvents(QList<QUuid> runIds, CancelToken token)
{
    // Taken once before the first suspension, so the loop does not go through the Store
    // afterwards.
    BackendClient *backend = &client();
    QList<DelegationRunEvent> gathered;
    for (const QList<QUuid> &chunk : chunkIds(RunIdsPerRequest, runIds)) {
        std::optional<QUuid> cursor;
        for (;;) {
            RestQuery query = backend->from(QStringLiteral("delegate_run_events"))
                                  .select(delegationRunEventColumns())
                                  .in(QStringLiteral("dispatch_id"), idValues(chunk));
            if (cursor) {
                // Continues strictly after the last id seen. This relies on the ascending order by
                // id set below; with another order, rows would be skipped or read twice.
                query.gt(QStringLiteral("id"), FilterValue(*cursor));
            }
            query.order(QStringLiteral("id"), SortOrder::ascending).limit(EventsPerPage);
            const RestResponse answer = co_await query.execute(token);
            token.throwIfCancelled();
            // One event that does not decode costs only itself; the page still counts whole for paging.
            const QJsonArray page = answer.rows();
            gathered.append(LenientList<DelegationRunEvent>::fromJson(page).items);
            // The size of the raw page is compared, not the number of decoded events. Otherwise
            // one undecodable event in a full page would look like the end and cut off the pages
            // after it.
            if (page.size() != EventsPerPage) {
                break;
            }
            cursor = parseUuid(page.last().toObject().value(QLatin1StringView("id")).toString());
            // Without a readable id there is no place to continue from, and a query with no cursor
            // would fetch the first page again and again. The events gathered so far are kept.
            if (!cursor) {
                break;
            }
        }
    }
    RunEventMap events = groupEventsByDispatch(gathered);
    // Paging went by id, so each run's list is put into its own event order here. The sort is
    // stable: events that compare equal keep their relative order.
    for (QList<DelegationRunEvent> &list : events) {
        list = stableSorted(std::move(list), runEventOrder);
    }
    co_return events;
}

void Store::applyRuns(QList<DelegationRun> runs, RunEventMap events)
{
    // Both setters run inside one animated block, so runs and events change together.
    standardSpring([&] {
        setRuns(std::move(runs));
        setRunEvents(std::move(events));
    });
}

QCoro::Task<> Store::loadScheduledDelegations(CancelToken callerToken)
{
    const LinkedToken linked(callerToken, m_lifetime);
    const RestQuery query = client()
                                .from(QStringLiteral("scheduled_delegations"))
                                .select()
                                .order(QStringLiteral("send_at"), SortOrder::ascending, NullsOrder::last);
    const QPointer<Store> self(this);
    if (std::optional<QList<ScheduledDelegation>> sends =
            co_await loadRows<ScheduledDelegation>(this, query, false, linked.token())) {
        standardSpring([&] { setScheduledDelegations(std::move(*sends)); });
    }
    // A failed read does not end the method: the steps below then work with the sends already
    // held. Only a destroyed or closed Store or a cancellation stops here, the last of which
    // loadRows reports as nothing, just like a failure.
    if (!self || m_closed || linked.token().isCancelled()) {
        co_return;
    }
    recordSentDelegations();
    co_await runOverdueSends();
}

// Decodes the rows one at a time instead of using loadRows, so that a malformed rule costs only
// itself.
QCoro::Task<> Store::loadNotificationRules(CancelToken callerToken)
{
    const QPointer<Store> self(this);
    const LinkedToken linked(callerToken, m_lifetime);
    const CancelToken token = linked.token();
    QJsonArray rows;
    try {
        const RestResponse answer =
            co_await client().from(QStringLiteral("notification_rules")).select().execute(token);
        rows = answer.rows();
    } catch (const CancelledError &) {
        co_return;
    } catch (const std::exception &error) {
        // A failure is reported only until the first successful load; after that the rules already
        // held stay in use without a message.
        if (self && !m_hasLoadedNotificationRules) {
            reportError(error);
        }
        co_return;
    }
    if (!self || m_closed) {
        co_return;
    }
    QList<NotificationRule> rules;
    for (const QJsonValue value : std::as_const(rows)) {
        try {
            rules.append(NotificationRule::fromJson(value.toObject()));
        } catch (const DecodeError &) {
            // A rule this version cannot read is left out; the others still apply.
        }
    }
    standardSpring([&] { setNotificationRules(std::move(rules)); });
    setHasLoadedNotificationRules(true);
    // With no rules read, this call writes the defaults and then calls loadNotificationRules
    // again. The second round cannot write once more, because m_defaultRulesWritten is set by
    // then, so the two methods call each other at most once per successful write.
    co_await saveDefaultNotificationRules(token);
}

QCoro::Task<> Store::saveDefaultNotificationRules(CancelToken callerToken)
{
    // Once per Store: a server that takes the rules but reads none back would otherwise be written to forever.
    if (!m_notificationRules.isEmpty() || m_defaultRulesWritten || m_closed) {
        co_return;
    }
    // Set before the first suspension, so a second load that gets here during the write does not
    // start another one.
    m_defaultRulesWritten = true;
    const QPointer<Store> self(this);
    const LinkedToken linked(callerToken, m_lifetime);
    QJsonArray rules;
    for (const NotificationEvent event : DefaultOnNotificationEvents) {
        rules.append(NotificationRule::defaultRule(event, m_userId).toJson());
    }
    bool saved = false;
    // Named, not a braced temporary of the co_await expression: GCC 12 can destroy such a temporary twice.
    const UpsertOptions keepExisting{QStringLiteral("user_id,event"), true};
    try {
        co_await client()
            .from(QStringLiteral("notification_rules"))
            .upsert(rules, keepExisting)
            .execute(linked.token());
        saved = true;
    } catch (const std::exception &) {
        // Not written: a later load may try again.
    }
    if (!self || m_closed) {
        co_return;
    }
    if (!saved) {
        m_defaultRulesWritten = false;
        co_return;
    }
    // The defaults are shown only as read back from the server; the rows built above are not put
    // into the Store directly.
    co_await loadNotificationRules(linked.token());
}

QCoro::Task<> Store::loadNotifications(CancelToken callerToken)
{
    const LinkedToken linked(callerToken, m_lifetime);
    const RestQuery query = client()
                                .from(QStringLiteral("notifications"))
                                .select()
                                .order(QStringLiteral("created_at"), SortOrder::descending, NullsOrder::last)
                                .limit(NewestNotifications);
    // Whether to report is decided when the read starts: errors are shown until one load has
    // succeeded, and later ones stay silent.
    std::optional<QList<AppNotification>> notifications =
        co_await loadRows<AppNotification>(this, query, !m_hasLoadedNotifications, linked.token());
    if (!notifications) {
        co_return;
    }
    // A notification read on this device stays read until the server has recorded it.
    for (AppNotification &notification : *notifications) {
        if (m_localReads.isEmpty()) {
            break;
        }
        const auto localRead = m_localReads.constFind(notification.id);
        if (localRead == m_localReads.constEnd()) {
            continue;
        }
        // If the server has no read time yet, the local one is filled in and its entry stays for
        // the next load. Once the server sends a read time, that one is shown and the local entry
        // is dropped.
        if (!notification.readAt) {
            notification.readAt = *localRead;
        } else {
            // Changed as a copy and stored through the setter. This can invalidate localRead,
            // which is not used again in this round; the next one looks up afresh.
            LocalReads reads = m_localReads;
            reads.remove(notification.id);
            setLocalReads(std::move(reads));
        }
    }
    standardSpring([&] { setNotifications(std::move(*notifications)); });
    setHasLoadedNotifications(true);
}

QCoro::Task<> Store::loadHistory(CancelToken callerToken)
{
    const LinkedToken linked(callerToken, m_lifetime);
    const RestQuery query = client()
                                .from(QStringLiteral("activity"))
                                .select()
                                .order(QStringLiteral("created_at"), SortOrder::descending, NullsOrder::last)
                                .limit(NewestHistory);
    if (std::optional<QList<Activity>> history =
            co_await loadRows<Activity>(this, query, !m_hasLoadedHistory, linked.token())) {
        standardSpring([&] { setHistory(std::move(*history)); });
        // Set only after a successful read, so failures go on being reported until there is a
        // history to show.
        setHasLoadedHistory(true);
    }
}

// The server filters for changes to "done" before it applies the limit, so the 4000 rows are all
// completions, and the log reaches further back than the mixed history of 500 rows can.
QCoro::Task<> Store::loadCompletionLog(CancelToken callerToken)
{
    const LinkedToken linked(callerToken, m_lifetime);
    const RestQuery query = client()
                                .from(QStringLiteral("activity"))
                                .select()
                                .eq(QStringLiteral("field"), QStringLiteral("status"))
                                .eq(QStringLiteral("new_value"), QStringLiteral("done"))
                                .order(QStringLiteral("created_at"), SortOrder::descending, NullsOrder::last)
                                .limit(CompletionLogRows);
    // Failures stay silent: the statistics keep the previous log, and a later call tries again.
    if (std::optional<QList<Activity>> log = co_await loadRows<Activity>(this, query, false, linked.token())) {
        standardSpring([&] { setCompletionLog(std::move(*log)); });
        setHasLoadedCompletionLog(true);
    }
}

} // namespace tandro
