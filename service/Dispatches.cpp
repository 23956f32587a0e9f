// The dispatch row of queued work.
#include "service/Dispatches.h"

#include "service/Rows.h"
#include "service/Timestamp.h"

namespace tandro::service {
namespace {

// A Mac has a day to take queued work; after that the expiry pass ends it.
constexpr Micros DispatchLifetime = Micros(86'400) * 1'000'000;

// A text column's value, or null when it is missing or empty.
QJsonValue textOrNull(const QJsonValue &value)
{
    return value.isString() && !value.toString().isEmpty() ? value : QJsonValue(QJsonValue::Null);
}

} // namespace

QJsonObject queueDispatch(Rows &rows, const QString &userId, const DispatchRequest &request)
{
    const QJsonObject &route = request.route;
    const QJsonValue runner = route.value(QStringLiteral("runner"));
    return rows.serverInsert(
        QStringLiteral("delegate_dispatches"), userId,
        QJsonObject{
            {QStringLiteral("webhook_id"), route.value(QStringLiteral("id"))},
            {QStringLiteral("task_id"), request.taskId ? QJsonValue(*request.taskId) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("source"), request.source},
            {QStringLiteral("runner"), runner.isString() ? runner : QJsonValue(QStringLiteral("claude"))},
            {QStringLiteral("model"), textOrNull(route.value(QStringLiteral("model")))},
            {QStringLiteral("effort"), textOrNull(route.value(QStringLiteral("effort")))},
            {QStringLiteral("params"), route.value(QStringLiteral("params")).toObject()},
            {QStringLiteral("prompt"), request.prompt},
            {QStringLiteral("status"), QStringLiteral("queued")},
            {QStringLiteral("target_listener_id"), textOrNull(route.value(QStringLiteral("listener_id")))},
            {QStringLiteral("expires_at"), answerTimestamp(nowMicros() + DispatchLifetime)},
        });
}

} // namespace tandro::service
