// The delete cascades of the REST tables.
#include "service/DeleteEffects.h"

#include "service/RouteCredentials.h"
#include "service/Rows.h"

namespace tandro::service {
namespace {

// Takes one column from each row, in row order and without dropping duplicates. A value that is
// missing or not a string becomes an empty string, so the list is as long as `rows`.
QStringList idsOf(const std::vector<QJsonObject> &rows, const QString &key = QStringLiteral("id"))
{
    QStringList ids;
    for (const QJsonObject &row : rows) {
        ids.append(row.value(key).toString());
    }
    return ids;
}

// The statuses a scheduled send may be removed in. "sending" is not among them, so a send already
// under way keeps its row when its task or route is deleted.
const QStringList &unsentStatuses()
{
    static const QStringList statuses{QStringLiteral("pending"), QStringLiteral("failed")};
    return statuses;
}

} // namespace

void installDeleteEffects(Rows &rows, RouteCredentials *credentials)
{
    rows.setDeleteEffect(
        QStringLiteral("tasks"), [](Rows &r, const QString &userId, const std::vector<QJsonObject> &deleted) {
            const QStringList ids = idsOf(deleted);
            r.serverUpdate(QStringLiteral("tasks"), userId, Rows::in(QStringLiteral("blocked_by"), ids),
                           QJsonObject{{QStringLiteral("blocked_by"), QJsonValue::Null}});
            r.serverRemove(QStringLiteral("task_attachments"), userId, Rows::in(QStringLiteral("task_id"), ids));
            // Both conditions must hold: of a deleted task's sends, a "pending" or "failed" one
            // goes and a "sending" one stays.
            r.serverRemove(QStringLiteral("scheduled_delegations"), userId,
                           Rows::allOf({Rows::in(QStringLiteral("task_id"), ids),
                                        Rows::in(QStringLiteral("status"), unsentStatuses())}));
        });
    rows.setDeleteEffect(
        QStringLiteral("projects"), [](Rows &r, const QString &userId, const std::vector<QJsonObject> &deleted) {
            r.serverUpdate(QStringLiteral("tasks"), userId, Rows::in(QStringLiteral("project_id"), idsOf(deleted)),
                           QJsonObject{{QStringLiteral("project_id"), QJsonValue::Null}});
        });
    // The lambda keeps the bare `credentials` pointer, so the object must outlive the use of this
    // effect by `rows`; null skips the credential step.
    rows.setDeleteEffect(QStringLiteral("webhooks"), [credentials](Rows &r, const QString &userId,
                                                                   const std::vector<QJsonObject> &deleted) {
        const QStringList routeIds = idsOf(deleted);
        if (credentials) { // "its secret stops working" with the route
            credentials->remove(userId, routeIds);
        }
        // Read before anything is removed, because the events are found by dispatch id and not by
        // route id.
        const auto queued =
            r.serverSelect(QStringLiteral("delegate_dispatches"), userId,
                           Rows::allOf({Rows::in(QStringLiteral("webhook_id"), routeIds),
                                        Rows::equals(QStringLiteral("status"), QStringLiteral("queued"))}));
        if (!queued.empty()) {
            const QStringList dispatchIds = idsOf(queued);
            // Events go first, then the dispatches they point to.
            r.serverRemove(QStringLiteral("delegate_run_events"), userId,
                           Rows::in(QStringLiteral("dispatch_id"), dispatchIds));
            r.serverRemove(QStringLiteral("delegate_dispatches"), userId, Rows::in(QStringLiteral("id"), dispatchIds));
        }
        // Stands outside the check above, so the route's unsent sends go even when it had no
        // queued work.
        r.serverRemove(QStringLiteral("scheduled_delegations"), userId,
                       Rows::allOf({Rows::in(QStringLiteral("webhook_id"), routeIds),
                                    Rows::in(QStringLiteral("status"), unsentStatuses())}));
    });
}

} // namespace tandro::service
