// In-app notifications from activity: every history row, whoever writes it, is mapped to its notification event,
// and when the user's rule for that event lets it through, one "notifications" row is written beside it.
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tandro::service {

class Rows;

// The event word of an activity row: "task.drafted", "task.created", "task.status_changed", "task.completed",
// "task.updated", "task.attached", "task.delegated", "task.deleted", "project.created", "project.updated" or
// "project.deleted". `taskStatus` is the status of the row's task as stored now, when known.
QString notificationEvent(const QJsonObject &activity, const std::optional<QString> &taskStatus);

// Writes the notification of each activity insert inside the insert's transaction.
void installNotificationEffects(Rows &rows);

} // namespace tandro::service
