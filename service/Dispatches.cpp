// The dispatch row of queued work.
#include "service/Dispatches.h"

#include "service/Rows.h"
#include "service/Timestamp.h"

#include "platform/Errors.h"
#include "platform/Text.h"

namespace tandro::service {
namespace {

// A Mac has a day to take queued work; after that the expiry pass ends it.
constexpr Micros DispatchLifetime = Micros(86'400) * 1'000'000;

// A text column's value, or null when it is missing or empty.
QJsonValue textOrNull(const QJsonValue &value)
{
    // Only a truly empty string counts as empty here: one made of spaces is kept unless the caller
    // trims it first. A number or an object becomes null.
    return value.isString() && !value.toString().isEmpty() ? value : QJsonValue(QJsonValue::Null);
}

// The id of the newest run of the task on the route with the runner, or null.
QJsonValue newestRun(Rows &rows, const QString &userId, const QString &taskId, const QString &routeId,
                     const QString &runner)
{
    Caller owner;
    owner.userId = userId;
    // Sorts by created_at, newest first, and takes a single row from offset 0. Status is not part
    // of the filter, so a run that is still queued or has ended counts too.
    const auto newest = rows.select(
        *Schema::table(QString(DispatchesTable)), owner,
        Rows::allOf({Rows::equals(QStringLiteral("task_id"), taskId),
                     Rows::equals(QStringLiteral("webhook_id"), routeId),
                     Rows::equals(QStringLiteral("runner"), runner)}),
        {OrderItem{.column = QStringLiteral("created_at"), .descending = true, .nullsFirst = std::nullopt}}, 1, 0);
    return newest.empty() ? QJsonValue(QJsonValue::Null) : newest.front().value(QStringLiteral("id"));
}

} // namespace

// Lays the send's cleaned params over the route's. With {"a": "1", "b": "2"} on the route and "b"
// = "3" left in the send after cleaning, the result is {"a": "1", "b": "3"}. Params on the route
// that are not an object count as none.
QJsonObject mergedParams(const QJsonObject &route, const DelegateOverrides &overrides)
{
    QJsonObject params = route.value(QStringLiteral("params")).toObject();
    const ParamMap sent = cleanParams(overrides.params);
    for (auto it = sent.constBegin(); it != sent.constEnd(); ++it) {
        params.insert(it.key(), it.value()); // the send's own value wins
    }
    return params;
}

// Checks the route, looks up the earlier run and inserts the row inside one `rows.write`, then
// returns the inserted row. Throws AppError, before anything is inserted, when the user has no
// such route or its kind is not "mac".
QJsonObject queueDispatch(Rows &rows, const QString &userId, const DispatchRequest &request)
{
    QJsonObject dispatch;
    rows.write([&] {
        // Read again here, whatever the caller holds: a dispatch only ever names a Mac route of its own user.
        const auto routes = rows.serverSelect(QStringLiteral("webhooks"), userId,
                                              Rows::equals(QStringLiteral("id"), request.routeId.toLower()));
        if (routes.empty() || routes.front().value(QStringLiteral("kind")).toString() != u"mac") {
            throw AppError(QStringLiteral("That route is gone, or it doesn't run on a Mac."));
        }
        const QJsonObject &route = routes.front();
        const QJsonValue runnerValue = route.value(QStringLiteral("runner"));
        // The fallback covers a missing or non-string runner only; an empty string is kept as it
        // is.
        const QString runner = runnerValue.isString() ? runnerValue.toString() : QStringLiteral("claude");
        const DelegateOverrides &overrides = request.overrides;
        const QString model = coding::trimBlanks(overrides.model);
        // Only the override is lowercased, so "High" is stored as "high", while an effort taken
        // from the route keeps its spelling.
        const QString effort = coding::trimBlanks(overrides.effort).toLower();
        QJsonValue followUpOf = QJsonValue::Null;
        QJsonValue followUpPrompt = QJsonValue::Null;
        if (request.taskId) {
            // Has to come before the insert below, or the newest run found would be the new
            // dispatch itself. Without a task the lookup is skipped and both follow-up fields stay
            // null.
            followUpOf = newestRun(rows, userId, *request.taskId, route.value(QStringLiteral("id")).toString(), runner);
            if (!followUpOf.isNull()) {
                // Keeps the user's message alone, beside the full text stored under "prompt"; a
                // blank message becomes null.
                followUpPrompt = textOrNull(trimWhitespace(request.message));
            }
        }
        // One clock reading serves both created_at and expires_at, so they lie exactly 86,400
        // seconds apart.
        const Micros now = nowMicros();
        // For model and effort the send's override comes first, then the route's value, then null.
        // An absent task or listener is likewise stored as null rather than as an empty string.
        dispatch = rows.serverInsert(
            DispatchesTable, userId,
            QJsonObject{
                {QStringLiteral("webhook_id"), route.value(QStringLiteral("id"))},
                {QStringLiteral("task_id"),
                 request.taskId ? QJsonValue(*request.taskId) : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("source"), request.source},
                {QStringLiteral("runner"), runner},
                {QStringLiteral("model"),
                 model.isEmpty() ? textOrNull(route.value(QStringLiteral("model"))) : QJsonValue(model)},
                {QStringLiteral("effort"),
                 effort.isEmpty() ? textOrNull(route.value(QStringLiteral("effort"))) : QJsonValue(effort)},
                {QStringLiteral("params"), mergedParams(route, overrides)},
                {QStringLiteral("prompt"), request.prompt},
                {QStringLiteral("status"), QStringLiteral("queued")},
                {QStringLiteral("target_listener_id"), textOrNull(route.value(QStringLiteral("listener_id")))},
                {QStringLiteral("created_at"), answerTimestamp(now)},
                {QStringLiteral("expires_at"), answerTimestamp(now + DispatchLifetime)},
                {QStringLiteral("follow_up_of"), followUpOf},
                {QStringLiteral("follow_up_prompt"), followUpPrompt},
            });
    });
    return dispatch;
}

} // namespace tandro::service
