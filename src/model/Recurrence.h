// The date rules of a repeating task: one step of each recurrence, and the walk that moves a completed task to the
// first day of its series after today.
//
// Calendar arithmetic happens in the user's current time zone (TimeContext) and the given calendar; the weekend is
// the one of the user's locale. All functions are pure apart from those readings and safe on any thread.
#pragma once

#include "model/TaskItem.h"
#include "platform/TimeContext.h"

#include <QCalendar>
#include <QDate>
#include <QDateTime>

#include <optional>

namespace tandro {

// The moment one step after `date`, at the same local time of day. Months and years keep the day of the month
// where the target month has it and otherwise take that month's last day; `weekdays` skips the locale's weekend.
// When the step cannot be computed (the calendar's range ends), `date` comes back unchanged.
QDateTime nextDate(Recurrence recurrence, const QDateTime &date, QCalendar calendar = TimeContext::calendar());

// One step on calendar days; an invalid date when the step cannot be computed.
QDate nextDay(Recurrence recurrence, QDate day, QCalendar calendar = TimeContext::calendar());

// Where the walk of a series from `start` past `today` ends: `next` is the first step strictly after today, and
// `completed` the day it was taken from (the occurrence a completion closes; `start` itself when the first step
// already lies after today).
struct RecurrenceWalk
{
    QDate completed;
    QDate next;

    bool operator==(const RecurrenceWalk &) const = default;
};

// The walk takes the same days as stepping one at a time, but jumps whole strides arithmetically, so an ancient
// start day costs a handful of steps. Nothing when a step cannot advance the date.
std::optional<RecurrenceWalk> walkRecurrence(Recurrence recurrence, QDate start, QDate today,
                                             QCalendar calendar = TimeContext::calendar());

// A repeating task moved on to its next due day (from its due day, or from today when it has none or it does not
// parse): a backlog or draft task becomes todo, every other field is kept, the reminder included. Nothing when the
// task does not repeat, or when its series cannot advance.
std::optional<TaskItem> nextOccurrence(const TaskItem &task, const QDateTime &now);

// The instant `time` on `day` in `zone`: where a zone change skips that time, the first moment after the skipped
// stretch; where it repeats, the earlier of the two.
QDateTime localMoment(QDate day, QTime time, const QTimeZone &zone);

} // namespace tandro
