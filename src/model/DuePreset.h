// The quick due-day choices offered wherever a due date is set (the palette's reschedule list, the detail's Due
// menu): "Today", "Tomorrow", "This weekend", "Next week", "In two weeks", each the start of a day.
#pragma once

#include "model/DayCalendar.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tandro {

struct DuePreset
{
    QString title;
    QString systemImage; // the symbol's name, resolved by the ui's symbol registry
    QDateTime date;      // the start of the day, in UTC

    bool operator==(const DuePreset &) const = default;

    // The presets for the day `now` falls on in the calendar's zone, in the order above; a preset whose date an
    // earlier one already offers is left out (so Friday to Monday give four, the other days five).
    static QList<DuePreset> presets(const QDateTime &now, const DayCalendar &calendar);
    // For the current moment in the user's calendar and zone (TimeContext).
    static QList<DuePreset> presets();
};

// Weekdays as nextWeekday counts them, 1 = Sunday … 7 = Saturday (the day rules elsewhere count from Monday).
struct SundayFirst
{
    static constexpr int Sunday = 1;
    static constexpr int Monday = 2;
    static constexpr int Saturday = 7;
};

// `date` itself when its day already is `weekday` (1 = Sunday … 7 = Saturday); else the start of the next day that
// is. Nothing for a weekday outside 1…7 or a day the calendar cannot place.
std::optional<QDateTime> nextWeekday(int weekday, const QDateTime &date, const DayCalendar &calendar);

} // namespace tandro
