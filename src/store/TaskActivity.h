// The history rows this device writes about tasks: one for an insert, a restore or a delete, and one per changed
// field for an edit, always by the user, on the Mac, from the app.
#pragma once

#include "model/Activity.h"
#include "model/TaskItem.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace tandro {

// A name for an optional id (a project's name, a blocker's title), or none when there is no id or nothing by it.
using NameLookup = std::function<std::optional<QString>(const std::optional<QUuid> &id)>;

// A history row about a task or project, by the user on this Mac from the app, with a new id.
Activity localActivity(const QUuid &userId, Activity::Entity entity, const QUuid &entityId, const QString &title,
                       Activity::Action action, const QDateTime &at);
Activity taskActivity(const QUuid &userId, const TaskItem &task, Activity::Action action, const QDateTime &at);
// `row` as the record of one changed field, with the field's values before and after.
Activity withFieldChange(Activity row, Activity::Field field, std::optional<QString> oldValue,
                         std::optional<QString> newValue);

// One "updated" row per field that differs, in this order: title, status, project, due day, priority, repeat,
// reminder, blocker, notes. Projects and blockers are named by their name or title when known; notes carry no
// values. Position, completion time and completion note are not logged.
QList<Activity> taskChangeActivities(const QUuid &userId, const TaskItem &before, const TaskItem &after,
                                     const NameLookup &projectName, const NameLookup &taskTitle, const QDateTime &at);

// A reminder as the history records it: the time's relative label as of `now` ("9:00 AM", "Tomorrow 9:00 AM",
// "Mar 12 9:00 AM"), with " · urgent" for an alarm; none without a reminder time. The phone app reads this form
// from the rows, so it stays, although a relative label written today reads wrong on a later day.
std::optional<QString> reminderText(const TaskItem &task, const QDateTime &now);

} // namespace tandro
