// Notifications that follow activity inserts.
#include "service/Notifications.h"

#include "service/Rows.h"

#include "model/Activity.h"
#include "platform/Errors.h"

namespace tandro::service {
namespace {

constexpr QLatin1StringView ActivityTable("activity");
constexpr QLatin1StringView TasksTable("tasks");
constexpr QLatin1StringView ProjectsTable("projects");
constexpr QLatin1StringView RulesTable("notification_rules");
constexpr QLatin1StringView NotificationsTable("notifications");

// Gives the first match, or nothing when the id isn't a string or no row answers to it. notify
// uses it for the task and for the task's project, so a missing row is an ordinary case and not an
// error.
std::optional<QJsonObject> rowById(Rows &rows, const QString &table, const QString &userId, const QJsonValue &id)
{
    // A null or missing id ends here without a query; notify relies on this when it has no task to
    // take a project id from.
    if (!id.isString()) {
        return std::nullopt;
    }
    const std::vector<QJsonObject> found =
        rows.serverSelect(table, userId, Rows::equals(QStringLiteral("id"), id.toString()));
    if (found.empty()) {
        return std::nullopt;
    }
    return found.front();
}

// The user's rule for `event` when it lets a change by `actor` through to the app.
std::optional<QJsonObject> allowingRule(Rows &rows, const QString &userId, const QString &event, const QString &actor)
{
    const std::vector<QJsonObject> rules =
        rows.serverSelect(RulesTable, userId, Rows::equals(QStringLiteral("event"), event));
    // An event without a rule row counts as turned off.
    if (rules.empty()) {
        return std::nullopt;
    }
    const QJsonObject &rule = rules.front();
    const QString ruleActor = rule.value(QStringLiteral("actor")).toString();
    // A missing "enabled" or "in_app" reads as false and so blocks the event. The rule's actor
    // must be "any" or exactly the word toWire gives for the activity's actor.
    if (!rule.value(QStringLiteral("enabled")).toBool() || !rule.value(QStringLiteral("in_app")).toBool() ||
        (ruleActor != QStringLiteral("any") && ruleActor != actor)) {
        return std::nullopt;
    }
    return rule;
}

// Turns one activity row into at most one notification: decode the row, read its task, name the
// event, ask the user's rule, and only then build and insert.
void notify(Rows &rows, const ChangeEvent &change)
{
    const QJsonObject &record = change.record;
    Activity activity;
    try {
        activity = Activity::fromJson(record);
    } catch (const DecodeError &) {
        // Not a row the app could show either; the history keeps it, without a notification.
        return;
    }
    const bool isTask = activity.entity == Activity::Entity::task;
    const QJsonValue entityId = record.value(QStringLiteral("entity_id"));
    const std::optional<QJsonObject> task = isTask ? rowById(rows, TasksTable, change.userId, entityId) : std::nullopt;
    // This is the task's status as stored now, not one taken from the activity row. It stays empty
    // when the task can't be found, and notificationEvent then treats the task as no draft.
    const std::optional<QString> status =
        task ? std::optional<QString>(task->value(QStringLiteral("status")).toString()) : std::nullopt;
    const QString event = notificationEvent(record, status);
    const QString actor = toWire(activity.actor);
    const std::optional<QJsonObject> rule = allowingRule(rows, change.userId, event, actor);
    if (!rule) {
        return;
    }

    // A key the activity row lacks gives an undefined value, which QJsonObject doesn't store, so
    // the notification lacks it too. "push" is copied from the rule as a plain flag, false when
    // the rule doesn't set it.
    QJsonObject notification{
        {QStringLiteral("activity_id"), record.value(QStringLiteral("id"))},
        {QStringLiteral("event"), event},
        {QStringLiteral("title"), activityActorLabel(activity)},
        {QStringLiteral("body"), activitySentence(activity)},
        {QStringLiteral("entity"), record.value(QStringLiteral("entity"))},
        {QStringLiteral("entity_id"), entityId},
        {QStringLiteral("actor"), actor},
        {QStringLiteral("device"), record.value(QStringLiteral("device"))},
        {QStringLiteral("source"), record.value(QStringLiteral("source"))},
        {QStringLiteral("agent_label"), record.value(QStringLiteral("agent_label"))},
        {QStringLiteral("agent_key_id"), record.value(QStringLiteral("agent_key_id"))},
        {QStringLiteral("push"), rule->value(QStringLiteral("push")).toBool()},
    };
    if (isTask) {
        notification.insert(QStringLiteral("task_id"), entityId);
        // Without a task the id is a JSON null, which rowById turns away. The project's id and
        // name are written together or not at all, so a task whose project row is gone gets
        // neither.
        const QJsonValue projectId = task ? task->value(QStringLiteral("project_id")) : QJsonValue();
        if (const std::optional<QJsonObject> project = rowById(rows, ProjectsTable, change.userId, projectId)) {
            notification.insert(QStringLiteral("project_id"), projectId);
            notification.insert(QStringLiteral("project_name"), project->value(QStringLiteral("name")));
        }
    }
    rows.serverInsert(NotificationsTable, change.userId, notification);
}

} // namespace

// Narrows down by entity, then action, then field, and the first match wins. Whatever isn't
// "project" is handled as a task.
QString notificationEvent(const QJsonObject &activity, const std::optional<QString> &taskStatus)
{
    const QString entity = activity.value(QStringLiteral("entity")).toString();
    const QString action = activity.value(QStringLiteral("action")).toString();
    if (entity == QStringLiteral("project")) {
        if (action == QStringLiteral("deleted")) {
            return QStringLiteral("project.deleted");
        }
        if (action == QStringLiteral("updated")) {
            return QStringLiteral("project.updated");
        }
        // Any other project action, "restored" for example, is reported as created.
        return QStringLiteral("project.created");
    }
    if (action == QStringLiteral("created")) {
        // An empty optional never equals "draft", so an unknown status gives "task.created".
        return taskStatus == QStringLiteral("draft") ? QStringLiteral("task.drafted") : QStringLiteral("task.created");
    }
    // The status isn't consulted here: a restored draft is "task.created", not "task.drafted".
    if (action == QStringLiteral("restored")) {
        return QStringLiteral("task.created");
    }
    if (action == QStringLiteral("deleted")) {
        return QStringLiteral("task.deleted");
    }
    // Rows that get this far are told apart by the field they changed.
    const QString field = activity.value(QStringLiteral("field")).toString();
    const QJsonValue newValue = activity.value(QStringLiteral("new_value"));
    if (field == QStringLiteral("status")) {
        return newValue.toString() == QStringLiteral("done") ? QStringLiteral("task.completed")
                                                             : QStringLiteral("task.status_changed");
    }
    // A link or file row whose new value isn't a string, such as null, falls through to
    // "task.updated".
    if ((field == QStringLiteral("link") || field == QStringLiteral("file")) && newValue.isString()) {
        return QStringLiteral("task.attached");
    }
    if (field == QStringLiteral("delegate")) {
        return QStringLiteral("task.delegated");
    }
    return QStringLiteral("task.updated");
}

void installNotificationEffects(Rows &rows)
{
    rows.setChangeEffect(ActivityTable, [](Rows &r, const ChangeEvent &change) {
        // Updates and deletions of history rows notify nobody, and a row without a user has no one
        // whose rules could be asked. The row notify inserts goes to another table, so it doesn't
        // set off this effect again.
        if (change.type == ChangeEvent::Type::insert && !change.userId.isEmpty()) {
            notify(r, change);
        }
    });
}

} // namespace tandro::service
