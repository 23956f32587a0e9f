// The user's calendar and time zone as the day rules (due windows, rollover) see them: where a day starts, whole
// calendar-day steps and weekdays. A plain value, safe to copy and to use from any thread.
#pragma once

#include <QByteArray>
#include <QCalendar>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace tandro {

class DayCalendar
{
public:
    explicit DayCalendar(QTimeZone zone, QCalendar calendar = QCalendar(QCalendar::System::Gregorian));

    // The user's current calendar and zone, read from TimeContext at the moment of the call.
    static DayCalendar current();

    const QTimeZone &timeZone() const { return m_zone; }
    const QCalendar &calendar() const { return m_calendar; }

    // The calendar day an instant falls on in this zone.
    QDate dayOf(const QDateTime &instant) const;
    // The first moment of a day in this zone (the first valid moment when midnight falls in a DST gap), in UTC;
    // invalid when the day cannot be placed.
    QDateTime startOfDay(QDate day) const;
    QDateTime startOfDay(const QDateTime &instant) const;
    // The start of the day `days` whole calendar days after the day of `instant` (not multiples of 24 hours);
    // nothing when the calendar cannot compute it.
    std::optional<QDateTime> startOfDayAdding(const QDateTime &instant, int days) const;
    // 1 = Monday … 7 = Sunday.
    int weekday(const QDateTime &instant) const;

private:
    QTimeZone m_zone;
    QCalendar m_calendar;
};

// Reads due-day texts through the process-wide day cache for many tasks in a row: the zone is read once, and a
// text the cache does not hold goes through parseDayString, which parses and stores it.
class DueDayReader
{
public:
    DueDayReader();

    // The start of the due day a task's text names, or nothing for no text or a text that is not a day.
    std::optional<QDateTime> read(const std::optional<QString> &dueDate) const;

private:
    QByteArray m_zoneId;
};

} // namespace tandro
