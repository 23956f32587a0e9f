// Steps of a recurrence and the bounded walk of a series past today.
#include "model/Recurrence.h"

#include "model/BackendDates.h"

#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <array>

namespace tandro {
namespace {

constexpr qint64 SecondsPerDay = 86400;

// The locale's weekend as a table by ISO weekday (1 = Monday). A locale that names no working day at all would make
// `weekdays` skip forever, so it falls back to Saturday and Sunday.
class Weekend
{
public:
    explicit Weekend(const QLocale &locale)
    {
        const QList<Qt::DayOfWeek> workdays = locale.weekdays();
        if (workdays.isEmpty()) {
            m_isWeekend[Qt::Saturday] = true;
            m_isWeekend[Qt::Sunday] = true;
            return;
        }
        m_isWeekend.fill(true);
        for (const Qt::DayOfWeek day : workdays) {
            m_isWeekend[day] = false;
        }
    }

    bool contains(int dayOfWeek) const { return dayOfWeek >= 1 && dayOfWeek <= 7 && m_isWeekend[dayOfWeek]; }

private:
    std::array<bool, 8> m_isWeekend{};
};

QDate stepDay(Recurrence recurrence, QDate day, const QCalendar &calendar, const Weekend &weekend)
{
    switch (recurrence) {
    case Recurrence::daily:
        return day.addDays(1);
    case Recurrence::weekdays: {
        QDate next = day.addDays(1);
        // At most six weekend days in a row: the weekend table always keeps one working day.
        while (next.isValid() && weekend.contains(next.dayOfWeek(calendar))) {
            next = next.addDays(1);
        }
        return next;
    }
    case Recurrence::weekly:
        return day.addDays(7);
    case Recurrence::monthly:
        return day.addMonths(1, calendar);
    case Recurrence::yearly:
        return day.addYears(1, calendar);
    }
    return QDate();
}

// From a "regular" day, k single steps equal one arithmetic jump, so whole strides can be skipped. Months and years
// are regular from a day every month has (no calendar Qt offers has a month shorter than 28 days): from the 31st the
// walk drops to a shorter day at the first short month and stays there, which a jump would miss.
bool isRegular(Recurrence recurrence, QDate day, const QCalendar &calendar)
{
    switch (recurrence) {
    case Recurrence::daily:
    case Recurrence::weekly:
    case Recurrence::weekdays: // every step lands on a working day
        return true;
    case Recurrence::monthly:
    case Recurrence::yearly:
        return day.day(calendar) <= 28;
    }
    return false;
}

// A day reached from `day` by whole strides that stays on or before `today` and lies on the series: daily one day,
// weekly and weekdays one week (a week of working days returns to the same weekday), monthly one month, yearly one
// year. Conservative by one stride for months and years; the ordinary walk finishes the last few steps.
QDate jumpTowards(Recurrence recurrence, QDate day, QDate today, const QCalendar &calendar)
{
    const qint64 days = day.daysTo(today);
    switch (recurrence) {
    case Recurrence::daily:
        return day.addDays(days);
    case Recurrence::weekly:
    case Recurrence::weekdays:
        return day.addDays(days / 7 * 7);
    case Recurrence::monthly: {
        const int monthsPerYear = calendar.maximumMonthsInYear();
        if (monthsPerYear != calendar.monthsInYear(day.year(calendar)) ||
            monthsPerYear != calendar.monthsInYear(today.year(calendar))) {
            return day; // a calendar with leap months: leave it to the walk
        }
        const qint64 months = qint64(today.year(calendar) - day.year(calendar)) * monthsPerYear +
                              (today.month(calendar) - day.month(calendar));
        return months > 1 ? day.addMonths(int(months - 1), calendar) : day;
    }
    case Recurrence::yearly: {
        const qint64 years = qint64(today.year(calendar)) - day.year(calendar);
        return years > 1 ? day.addYears(int(years - 1), calendar) : day;
    }
    }
    return day;
}

bool advances(QDate from, QDate to)
{
    return to.isValid() && to > from;
}

} // namespace

QDate nextDay(Recurrence recurrence, QDate day, QCalendar calendar)
{
    if (!day.isValid()) {
        return QDate();
    }
    return stepDay(recurrence, day, calendar, Weekend(TimeContext::locale()));
}

QDateTime nextDate(Recurrence recurrence, const QDateTime &date, QCalendar calendar)
{
    if (!date.isValid()) {
        return date;
    }
    const QTimeZone zone = TimeContext::timeZone();
    const QDateTime local = date.toTimeZone(zone);
    const QDate day = nextDay(recurrence, local.date(), calendar);
    if (!day.isValid()) {
        return date;
    }
    const QDateTime moved = localMoment(day, local.time(), zone);
    return moved.isValid() ? moved : date;
}

std::optional<RecurrenceWalk> walkRecurrence(Recurrence recurrence, QDate start, QDate today, QCalendar calendar)
{
    if (!start.isValid() || !today.isValid()) {
        return std::nullopt;
    }
    const Weekend weekend(TimeContext::locale());
    QDate completed = start;
    QDate next = stepDay(recurrence, start, calendar, weekend);
    if (!advances(completed, next)) {
        return std::nullopt;
    }
    // A month series from the 29th to the 31st settles on a shorter day within two years; until then, step.
    while (next <= today && !isRegular(recurrence, next, calendar)) {
        completed = next;
        next = stepDay(recurrence, next, calendar, weekend);
        if (!advances(completed, next)) {
            return std::nullopt;
        }
    }
    if (next <= today) {
        next = jumpTowards(recurrence, next, today, calendar);
    }
    while (next <= today) {
        completed = next;
        next = stepDay(recurrence, next, calendar, weekend);
        if (!advances(completed, next)) {
            return std::nullopt;
        }
    }
    return RecurrenceWalk{completed, next};
}

std::optional<TaskItem> nextOccurrence(const TaskItem &task, const QDateTime &now)
{
    if (!task.recurrence) {
        return std::nullopt;
    }
    const QDate today = TimeContext::toLocal(now).date();
    QDate start = today;
    if (task.dueDate) {
        if (const std::optional<QDateTime> due = parseDayString(*task.dueDate)) {
            start = TimeContext::toLocal(*due).date();
        }
    }
    const std::optional<RecurrenceWalk> walk = walkRecurrence(*task.recurrence, start, today);
    if (!walk) {
        return std::nullopt;
    }
    TaskItem moved = task;
    moved.dueDate = formatDay(walk->next);
    if (moved.status == TaskStatus::backlog || moved.status == TaskStatus::draft) {
        moved.status = TaskStatus::todo;
    }
    return moved;
}

QDateTime localMoment(QDate day, QTime time, const QTimeZone &zone)
{
    if (!day.isValid() || !time.isValid()) {
        return QDateTime();
    }
    const qint64 wall = QDateTime(day, time, Qt::UTC).toSecsSinceEpoch();
    const qint64 windowStart = wall - 2 * SecondsPerDay;
    const qint64 windowEnd = wall + 2 * SecondsPerDay;
    const auto instant = [](qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC); };

    // Every offset in force near that wall time; each that maps the wall time back onto itself is a real moment.
    struct Change
    {
        qint64 at;
        int before;
        int after;
    };
    QList<Change> changes;
    int offset = zone.offsetFromUtc(instant(windowStart));
    QList<int> offsets{offset};
    if (zone.hasTransitions()) {
        for (const QTimeZone::OffsetData &transition : zone.transitions(instant(windowStart), instant(windowEnd))) {
            changes.append({transition.atUtc.toSecsSinceEpoch(), offset, transition.offsetFromUtc});
            offset = transition.offsetFromUtc;
            offsets.append(offset);
        }
    }
    std::optional<qint64> earliest;
    for (const int candidate : offsets) {
        const qint64 utc = wall - candidate;
        if (zone.offsetFromUtc(instant(utc)) == candidate && (!earliest || utc < *earliest)) {
            earliest = utc;
        }
    }
    if (earliest) {
        return instant(*earliest);
    }
    // The wall time falls in a gap: the clock jumped from `at + before` to `at + after`.
    for (const Change &change : changes) {
        if (change.at + change.before <= wall && wall < change.at + change.after) {
            return instant(change.at);
        }
    }
    return QDateTime(day, time, zone);
}

} // namespace tandro
