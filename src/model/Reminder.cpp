// Pending reminders, alarms, reminder presets and the relative moment label.
#include "model/Reminder.h"

#include "model/BackendDates.h"
#include "model/Recurrence.h"
#include "platform/DateFormat.h"
#include "platform/TimeContext.h"

#include <QTime>

namespace tandro {

std::optional<Reminder> pendingReminder(const TaskItem &task, const QDateTime &moment)
{
    if (task.status == TaskStatus::done || !task.remindAt) {
        return std::nullopt;
    }
    if (*task.remindAt <= moment) {
        return std::nullopt;
    }
    // The reminder time is in the future here, as a time equal to the moment was already turned
    // away above.
    return Reminder{*task.remindAt, task.reminderKind.value_or(ReminderKind::notify)};
}

bool hasAlarm(const TaskItem &task)
{
    // An unset kind compares unequal to alarm, in line with pendingReminder, which treats it as a
    // notification.
    return task.remindAt.has_value() && task.reminderKind == ReminderKind::alarm;
}

QList<ReminderPreset> reminderPresets(const QDateTime &now)
{
    const QTimeZone zone = TimeContext::timeZone();
    const QDate today = now.toTimeZone(zone).date();
    QList<ReminderPreset> presets;
    // A preset whose moment cannot be computed is left out, so callers must not rely on a fixed
    // number or position of entries.
    const auto add = [&presets](const char *title, const QDateTime &date) {
        if (date.isValid()) {
            presets.append({QString::fromUtf8(title), date});
        }
    };
    add("In an hour", now.addSecs(3600));
    const QDateTime evening = localMoment(today, QTime(18, 0), zone);
    if (evening.isValid() && evening > now) {
        add("This evening", evening);
    }
    // Steps by calendar day and then sets the clock time, so it stays 09:00 across a clock change,
    // where adding 24 hours would drift.
    add("Tomorrow morning", localMoment(today.addDays(1), QTime(9, 0), zone));
    add("Next week", localMoment(today.addDays(7), QTime(9, 0), zone));
    return presets;
}

QString relativeDateTimeLabel(const QDateTime &date, const QDateTime &reference)
{
    const QDateTime local = TimeContext::toLocal(date);
    // Rebuilt from hour and minute alone, which drops the seconds before formatting.
    const QString time = formatLocalizedTime(QTime(local.time().hour(), local.time().minute()));
    if (local.date() == TimeContext::today()) {
        return time;
    }
    return relativeDayLabel(date, reference) + u' ' + time;
}

} // namespace tandro
