// The reads a run makes before its first process.
#include "listener/RunReads.h"

#include "backend/BackendClient.h"
#include "cli/DispatchInvocation.h"
#include "listener/ListenerErrors.h"
#include "listener/ListenerRecords.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"

namespace tandro {
namespace {

// Reads what a run needs before it starts: whether its route still lets this machine run it, the
// folder it works in, and its task's title. applyProjectFolder does the folder reads one after
// another and hands the results to withProjectFolder, which chooses without any request of its
// own. The folder and title reads go through firstRow, where a failure looks like a missing row.
// routeRefusal queries directly, because there a failure must stop the run. CancelledError passes
// through both ways, so a cancelled run never continues on fallback values.
constexpr QLatin1StringView CwdParam("cwd");

// "webhooks": where a route runs. Strict: a row without its kind fails the read.
struct RouteBindingRow
{
    QString kind;
    // None means the route is bound to no listener; routeRefusal then lets any machine run it.
    std::optional<QUuid> listenerId;

    static RouteBindingRow fromJson(const QJsonObject &json)
    {
        // A missing kind surfaces in routeRefusal's catch block and so ends in the "couldn't
        // check" sentence, not in notMachine.
        return RouteBindingRow{json::requiredString(json, KeyKind), json::optionalUuid(json, KeyListenerId)};
    }
};

// Trimmed of spaces and tabs; none when nothing but white space remains.
std::optional<QString> usableFolder(const std::optional<QString> &text)
{
    if (!text) {
        return std::nullopt;
    }
    // The trim comes before the test, so "  ~/work " is returned as "~/work" and a text of spaces
    // alone as none.
    const QString trimmed = trimSpacesAndTabs(*text);
    return nonBlank(trimmed) ? std::optional<QString>(trimmed) : std::nullopt;
}

// The first row of the read, or none when nothing comes back or the read fails.
template <typename Row>
QCoro::Task<std::optional<Row>> firstRow(RestQuery query, CancelToken token)
{
    try {
        // The limit is set here, so callers pass their query without one.
        const RestResponse response = co_await query.limit(1).execute(token);
        // Decoding stays inside the try: a row that does not decode counts as no row, just like a
        // failed request.
        const QList<Row> rows = response.decodeRows<Row>();
        co_return rows.isEmpty() ? std::nullopt : std::optional<Row>(rows.first());
    } catch (const CancelledError &) {
        // This handler must stay ahead of the general one; otherwise a cancellation could be taken
        // for an empty result and the caller would go on.
        throw;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// Shared by the two folder tables. The text comes back as stored; usableFolder trims it and
// rejects blanks later.
QCoro::Task<std::optional<QString>> readFolder(RestQuery query, CancelToken token)
{
    const std::optional<FolderRow> row = co_await firstRow<FolderRow>(std::move(query), token);
    co_return row ? std::optional<QString>(row->folder) : std::nullopt;
}

// The sentence of a caught failure.
QString failureSentenceOf(const std::exception_ptr &failure)
{
    // An exception_ptr can't be inspected directly, so the failure is thrown again to reach its
    // message. Anything that is no std::exception gives an empty sentence.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return failureSentence(error);
    } catch (...) {
    }
    return QString();
}

} // namespace

DelegateDispatch withProjectFolder(DelegateDispatch dispatch, const std::optional<QString> &macFolder,
                                   const std::optional<QString> &projectFolder, const std::optional<QString> &routeCwd)
{
    // This machine's folder goes first; a blank one counts as not set and lets the project's
    // folder through.
    std::optional<QString> chosen = usableFolder(macFolder);
    if (!chosen) {
        chosen = usableFolder(projectFolder);
    }
    if (!chosen) {
        return dispatch;
    }
    const auto own = dispatch.params.constFind(CwdParam);
    // A blank "cwd" in the dispatch reads as none, so the chosen folder replaces it.
    const std::optional<QString> ownCwd =
        own == dispatch.params.constEnd() ? std::nullopt : usableFolder(std::optional<QString>(*own));
    // Trimmed like the dispatch's value, so white space at the ends does not make a copied folder
    // look like one set by hand. With the chosen folder "/p" and the route's "/r", a dispatch
    // "cwd" of "/r" becomes "/p", while "/x" stays "/x".
    const std::optional<QString> route = usableFolder(routeCwd);
    // A folder set for this one send wins over the project's; one copied from the route does not.
    const QString folder = ownCwd && ownCwd != route ? *ownCwd : *chosen;
    dispatch.params.insert(CwdParam, trimSpacesAndTabs(folder));
    return dispatch;
}

// `client` is kept by reference across the awaits and must outlive the task. The dispatch is the
// coroutine's own copy, so each early return can hand it back untouched.
QCoro::Task<DelegateDispatch> applyProjectFolder(BackendClient &client, DelegateDispatch dispatch, QUuid listenerId,
                                                 CancelToken token)
{
    if (!dispatch.taskId) {
        co_return dispatch;
    }
    const std::optional<TaskRow> task = co_await firstRow<TaskRow>(client.from(QStringLiteral("tasks"))
                                                                       .select(QStringLiteral("project_id"))
                                                                       .eq(QStringLiteral("id"), *dispatch.taskId),
                                                                   token);
    const std::optional<QUuid> projectId = task ? task->projectId : std::nullopt;
    // Covers a task without a project as well as a task row that is gone or could not be read.
    if (!projectId) {
        co_return dispatch;
    }
    const std::optional<QString> macFolder =
        co_await readFolder(client.from(QStringLiteral("agent_project_device_folders"))
                                .select(QStringLiteral("folder"))
                                .eq(QStringLiteral("project_id"), *projectId)
                                .eq(QStringLiteral("listener_id"), listenerId),
                            token);
    const std::optional<QString> projectFolder =
        co_await readFolder(client.from(QStringLiteral("agent_project_folders"))
                                .select(QStringLiteral("folder"))
                                .eq(QStringLiteral("project_id"), *projectId),
                            token);
    // withProjectFolder would return the dispatch unchanged here anyway; leaving early saves the
    // request for the route.
    if (!usableFolder(macFolder) && !usableFolder(projectFolder)) {
        co_return dispatch; // no route read needed
    }
    // A route that can't be read has no "cwd".
    const std::optional<RouteRow> route = co_await firstRow<RouteRow>(client.from(QStringLiteral("webhooks"))
                                                                          .select(QStringLiteral("params"))
                                                                          .eq(QStringLiteral("id"), dispatch.webhookId),
                                                                      token);
    // While this stays none, a usable "cwd" of the dispatch differs from it, so it counts as set
    // for this one send and wins over the project's folder.
    std::optional<QString> routeCwd;
    if (route && route->params && route->params->contains(CwdParam)) {
        routeCwd = route->params->value(CwdParam);
    }
    // The dispatch is moved only now, after the route query has taken its webhookId.
    co_return withProjectFolder(std::move(dispatch), macFolder, projectFolder, routeCwd);
}

QCoro::Task<std::optional<QString>> readTaskTitle(BackendClient &client, std::optional<QUuid> taskId, CancelToken token)
{
    if (!taskId) {
        co_return std::nullopt;
    }
    const std::optional<TaskTitleRow> row = co_await firstRow<TaskTitleRow>(
        client.from(QStringLiteral("tasks")).select(QStringLiteral("title")).eq(QStringLiteral("id"), *taskId), token);
    co_return row ? std::optional<QString>(row->title) : std::nullopt;
}

// Does not use firstRow, which would merge "no row" with "read failed"; the two need different
// sentences here. The checks run from unreadable to gone, to the wrong kind, to the wrong
// listener, and the first that applies is returned.
QCoro::Task<std::optional<QString>> routeRefusal(BackendClient &client, DelegateDispatch dispatch, QUuid listenerId,
                                                 CancelToken token)
{
    QList<RouteBindingRow> rows;
    std::exception_ptr failure;
    try {
        const RestResponse response = co_await client.from(QStringLiteral("webhooks"))
                                          .select(QStringLiteral("kind, listener_id"))
                                          .eq(QStringLiteral("id"), dispatch.webhookId)
                                          .limit(1)
                                          .execute(token);
        rows = response.decodeRows<RouteBindingRow>();
    } catch (const CancelledError &) {
        // A cancellation is no verdict on the route, so it must not become a refusal text.
        throw;
    } catch (const std::exception &) {
        // Only kept here; the sentence is made after the handler, by rethrowing it in
        // failureSentenceOf.
        failure = std::current_exception();
    }
    if (failure) {
        // Unchecked work never runs: a route that can't be read refuses like one that is gone.
        co_return RouteRefusals::unreadablePrefix + failureSentenceOf(failure);
    }
    if (rows.isEmpty()) {
        co_return RouteRefusals::gone;
    }
    // An exact, case-sensitive match: any other kind is refused, including kinds this code does
    // not know.
    if (rows.first().kind != QLatin1StringView("mac")) {
        co_return RouteRefusals::notMachine;
    }
    // An unbound route passes. With a binding, only the listener it names may run the dispatch.
    if (rows.first().listenerId && *rows.first().listenerId != listenerId) {
        co_return RouteRefusals::otherMachine;
    }
    co_return std::nullopt;
}

QString fallbackFolder(const QString &defaultFolder, const QString &homeFolder)
{
    // Home stands in only when workingFolderFromText returns none; an error it throws for an
    // unusable setting goes on to the caller.
    return workingFolderFromText(defaultFolder, homeFolder).value_or(homeFolder);
}

} // namespace tandro
