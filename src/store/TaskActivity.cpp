// History rows about tasks.
#include "store/TaskActivity.h"

#include "model/Reminder.h"

namespace tandro {
namespace {

// Builds history rows in layers: a base row with the common columns, the task's id and title on
// top, then one field's old and new values. An edit is logged by comparing the task before and
// after and running that chain once per differing field, so equal versions give an empty list.
// Values are kept as text: wire words, looked-up names or a reminder label. Rows are only returned
// here, not stored.
template <typename Value>
std::optional<QString> wireWord(const std::optional<Value> &value)
{
    if (!value) {
        return std::nullopt;
    }
    return toWire(*value);
}

} // namespace

Activity localActivity(const QUuid &userId, Activity::Entity entity, const QUuid &entityId, const QString &title,
                       Activity::Action action, const QDateTime &at)
{
    Activity row;
    row.id = QUuid::createUuid();
    row.userId = userId;
    row.entity = entity;
    row.entityId = entityId;
    row.title = title;
    row.action = action;
    row.actor = Activity::Actor::user;
    row.device = DeviceKind::mac;
    row.source = Activity::Source::app;
    row.createdAt = at;
    return row;
}

Activity taskActivity(const QUuid &userId, const TaskItem &task, Activity::Action action, const QDateTime &at)
{
    return localActivity(userId, Activity::Entity::task, task.id, task.title, action, at);
}

// The row is taken by value, so the caller's copy stays as it was and only these three columns
// change.
Activity withFieldChange(Activity row, Activity::Field field, std::optional<QString> oldValue,
                         std::optional<QString> newValue)
{
    row.field = field;
    row.oldValue = std::move(oldValue);
    row.newValue = std::move(newValue);
    return row;
}

QList<Activity> taskChangeActivities(const QUuid &userId, const TaskItem &before, const TaskItem &after,
                                     const NameLookup &projectName, const NameLookup &taskTitle, const QDateTime &at)
{
    QList<Activity> rows;
    // Rows are built from `after` and share one `at`: renaming A to B while moving the due day
    // gives two rows, both titled B with the same time, but each with its own id.
    const auto add = [&](Activity::Field field, std::optional<QString> oldValue, std::optional<QString> newValue) {
        rows.append(withFieldChange(taskActivity(userId, after, Activity::Action::updated, at), field,
                                    std::move(oldValue), std::move(newValue)));
    };
    if (before.title != after.title) {
        add(Activity::Field::title, before.title, after.title);
    }
    if (before.status != after.status) {
        add(Activity::Field::status, toWire(before.status), toWire(after.status));
    }
    if (before.projectId != after.projectId) {
        // The ids decide whether a row is written, not the names: two different projects the
        // lookup can't name still give a row, with both values empty.
        add(Activity::Field::project, projectName(before.projectId), projectName(after.projectId));
    }
    if (before.dueDate != after.dueDate) {
        add(Activity::Field::due, before.dueDate, after.dueDate);
    }
    if (before.priority != after.priority) {
        add(Activity::Field::priority, wireWord(before.priority), wireWord(after.priority));
    }
    if (before.recurrence != after.recurrence) {
        add(Activity::Field::recurrence, wireWord(before.recurrence), wireWord(after.recurrence));
    }
    // Either half counts: the same time switched to an alarm gives a row whose two texts differ
    // only in the suffix.
    if (before.remindAt != after.remindAt || before.reminderKind != after.reminderKind) {
        add(Activity::Field::reminder, reminderText(before, at), reminderText(after, at));
    }
    if (before.blockedBy != after.blockedBy) {
        add(Activity::Field::blocked, taskTitle(before.blockedBy), taskTitle(after.blockedBy));
    }
    if (before.notes != after.notes) {
        add(Activity::Field::notes, std::nullopt, std::nullopt);
    }
    return rows;
}

std::optional<QString> reminderText(const TaskItem &task, const QDateTime &now)
{
    if (!task.remindAt) {
        return std::nullopt;
    }
    QString text = relativeDateTimeLabel(*task.remindAt, now);
    if (task.reminderKind == ReminderKind::alarm) {
        text += QStringLiteral(" \u00B7 urgent");
    }
    return text;
}

} // namespace tandro
