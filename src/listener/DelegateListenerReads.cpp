// The listener's reads: recent runs, route names and the earlier runs of follow-ups.
#include "listener/DelegateListenerController.h"

#include "backend/BackendClient.h"
#include "model/delegation/LenientList.h"

namespace tandro {

// Reads the eight newest dispatches, replaces the recent list with them, then refreshes the route
// names. A failed read leaves both as they were.
QCoro::Task<> DelegateListenerController::loadRecent()
{
    if (!m_userId) {
        co_return;
    }
    const QPointer self(this);
    // Taken before the read suspends, so a change of user during the wait shows up as a different
    // number afterwards.
    const quint64 generation = m_userGeneration;
    QList<DelegateDispatch> rows;
    try {
        const RestResponse response = co_await m_client->from(DispatchesTable)
                                          .select()
                                          .order(QStringLiteral("created_at"), SortOrder::descending, NullsOrder::last)
                                          .limit(8)
                                          .execute(m_lifetime);
        // One row this build cannot read must not freeze the list.
        rows = LenientList<DelegateDispatch>::fromJson(response.json()).items;
    } catch (const std::exception &) {
        co_return; // the last good list stays
    }
    // self is tested first: once the controller is gone, m_userGeneration can't be read either.
    if (!self || generation != m_userGeneration) {
        co_return; // read for a user who has gone since
    }
    setRecent(std::move(rows));
    // Runs after the rows are set, so a failed read of the names costs only the names.
    co_await loadRouteNames();
}

QCoro::Task<> DelegateListenerController::loadRouteNames()
{
    const QPointer self(this);
    QList<RouteNameRow> rows;
    try {
        const RestResponse response =
            co_await m_client->from(QStringLiteral("webhooks")).select(QStringLiteral("id, name")).execute(m_lifetime);
        rows = response.decodeRows<RouteNameRow>();
    } catch (const std::exception &) {
        co_return; // the names known stay
    }
    if (!self) {
        co_return;
    }
    // The first row of an id wins; a plain insert would let a later duplicate replace it.
    QMap<QUuid, QString> names;
    for (const RouteNameRow &row : rows) {
        if (!names.contains(row.id)) {
            names.insert(row.id, row.name);
        }
    }
    // Replaces the whole map, so a route that the read no longer returns loses its name here.
    setRouteNames(std::move(names));
}

// Looks only at the names already loaded. nullopt means an unknown route, which differs from a
// route whose name is empty.
std::optional<QString> DelegateListenerController::routeName(const QUuid &routeId) const
{
    const auto found = m_routeNames.constFind(routeId);
    return found == m_routeNames.constEnd() ? std::nullopt : std::optional<QString>(*found);
}

// Answers from the loaded names if it can; otherwise reads them once more and looks again. The
// result is nullopt if that read fails or doesn't bring the route.
QCoro::Task<std::optional<QString>> DelegateListenerController::routeNameForDispatch(DelegateDispatch dispatch)
{
    if (const std::optional<QString> cached = routeName(dispatch.webhookId)) {
        co_return cached;
    }
    const QPointer self(this);
    co_await loadRouteNames();
    co_return self ? routeName(dispatch.webhookId) : std::nullopt;
}

// Maps each id found to its row. An id without a row is simply absent, and a failed read gives an
// empty map, so a caller can't tell the two apart.
QCoro::Task<QMap<QUuid, followUps::Previous>> DelegateListenerController::previousRuns(QSet<QUuid> ids)
{
    QMap<QUuid, followUps::Previous> found;
    if (ids.isEmpty()) {
        co_return found;
    }
    // Held in a local because begin() and end() below must come from the same list.
    const QStringList texts = lowercasedIds(ids);
    QList<followUps::Previous> rows;
    try {
        const RestResponse response = co_await m_client->from(DispatchesTable)
                                          .select(QStringLiteral("id, runner, status, listener_id, session_id"))
                                          .in(QStringLiteral("id"), QList<FilterValue>(texts.begin(), texts.end()))
                                          .execute(m_lifetime);
        rows = response.decodeRows<followUps::Previous>();
    } catch (const std::exception &) {
        co_return found;
    }
    for (const followUps::Previous &row : rows) {
        if (!found.contains(row.id)) {
            found.insert(row.id, row);
        }
    }
    co_return found;
}

} // namespace tandro
