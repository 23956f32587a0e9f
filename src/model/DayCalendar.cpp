// Day arithmetic in the user's zone and the cached reading of due-day texts.
#include "model/DayCalendar.h"

#include "model/BackendDates.h"
#include "platform/TimeContext.h"

namespace tandro {

// Turns instants into calendar days in one zone, and days back into the UTC moment at which they
// start. The methods that take an instant go through dayOf first and count in QDate, so a day of
// 23 or 25 hours still counts as one. DueDayReader works apart from the calendar: it asks the
// process-wide cache under its own zone id and parses on a miss.
DayCalendar::DayCalendar(QTimeZone zone, QCalendar calendar)
    : m_zone(std::move(zone))
    , m_calendar(calendar)
{}

DayCalendar DayCalendar::current()
{
    return DayCalendar(TimeContext::timeZone(), TimeContext::calendar());
}

QDate DayCalendar::dayOf(const QDateTime &instant) const
{
    return instant.toTimeZone(m_zone).date();
}

QDateTime DayCalendar::startOfDay(QDate day) const
{
    if (!day.isValid()) {
        return QDateTime();
    }
    // For example, 1 July 2024 in Europe/Berlin (UTC+2) starts at 22:00 UTC on 30 June.
    const QDateTime start = day.startOfDay(m_zone);
    return start.isValid() ? start.toUTC() : QDateTime();
}

QDateTime DayCalendar::startOfDay(const QDateTime &instant) const
{
    return startOfDay(dayOf(instant));
}

std::optional<QDateTime> DayCalendar::startOfDayAdding(const QDateTime &instant, int days) const
{
    const QDate day = dayOf(instant);
    if (!day.isValid()) {
        return std::nullopt;
    }
    const QDateTime start = startOfDay(day.addDays(days));
    if (!start.isValid()) {
        return std::nullopt;
    }
    return start;
}

int DayCalendar::weekday(const QDateTime &instant) const
{
    // Qt numbers weekdays from Monday = 1 to Sunday = 7, which is already the numbering of our day rules.
    return m_calendar.dayOfWeek(dayOf(instant));
}

// The zone id is taken once, here, so lookups follow a later zone change only through a new
// reader.
DueDayReader::DueDayReader()
    : m_zoneId(TimeContext::timeZoneId())
{}

std::optional<QDateTime> DueDayReader::read(const std::optional<QString> &dueDate) const
{
    if (!dueDate) {
        return std::nullopt;
    }
    if (std::optional<QDateTime> cached = DayParseCache::shared().lookup(*dueDate, m_zoneId)) {
        return cached;
    }
    return parseDayString(*dueDate);
}

} // namespace tandro
