// A task's reminder as the views see it: the one still ahead, whether it is an alarm, the quick reminder times
// offered to the user, and the short date-and-time label used wherever a moment is shown.
//
// Pure functions of their arguments and of the user's time zone and locale (TimeContext); safe on any thread.
#pragma once

#include "model/TaskItem.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tandro {

struct Reminder
{
    QDateTime date;
    ReminderKind kind = ReminderKind::notify;

    bool operator==(const Reminder &) const = default;
};

// The task's reminder when it lies strictly after `moment` and the task is not done; a task without a kind
// reminds with a notification.
std::optional<Reminder> pendingReminder(const TaskItem &task, const QDateTime &moment);

// Whether the task has a reminder time of kind alarm, whatever its status.
bool hasAlarm(const TaskItem &task);

struct ReminderPreset
{
    QString title;
    QDateTime date;

    bool operator==(const ReminderPreset &) const = default;
};

// "In an hour", "This evening" (18:00 today, only while that is still ahead), "Tomorrow morning" (09:00) and
// "Next week" (09:00 seven days on), in that order.
QList<ReminderPreset> reminderPresets(const QDateTime &now);

// The time alone for a moment today, "Tomorrow " or "Yesterday " and the time, else the abbreviated month and day
// (with the year when `date` lies in another year than `reference`) and the time. Today is judged against the
// current moment (TimeContext::now()), the year against `reference`.
QString relativeDateTimeLabel(const QDateTime &date, const QDateTime &reference);

} // namespace tandro
