// The due-day presets and the next-weekday step they are built from.
#include "model/DuePreset.h"

#include "platform/TimeContext.h"

#include <algorithm>

namespace tandro {
namespace {

// From Sunday-first numbering (1 = Sunday) to the calendar's own (1 = Monday … 7 = Sunday).
int mondayFirst(int sundayFirst)
{
    // Saturday 7 becomes 6 and Monday 2 becomes 1; Sunday needs its own case, since 1 - 1 would
    // give 0, which is no weekday.
    return sundayFirst == SundayFirst::Sunday ? 7 : sundayFirst - 1;
}

} // namespace

std::optional<QDateTime> nextWeekday(int weekday, const QDateTime &date, const DayCalendar &calendar)
{
    // The range has to be checked before mondayFirst, which would turn 8 into 7 and so pass it off
    // as Sunday.
    if (weekday < 1 || weekday > 7 || !date.isValid()) {
        return std::nullopt;
    }
    const int wanted = mondayFirst(weekday);
    const int current = calendar.weekday(date);
    // The instant comes back as given, time of day included; presets passes the start of a day, so
    // its dates remain starts of days.
    if (current == wanted) {
        return date;
    }
    // Adding 7 keeps the remainder from going negative: from Friday (5) to Monday (1) it is (1 - 5
    // + 7) % 7 = 3 days.
    const int ahead = (wanted - current + 7) % 7;
    return calendar.startOfDayAdding(date, ahead);
}

QList<DuePreset> DuePreset::presets(const QDateTime &now, const DayCalendar &calendar)
{
    const QDateTime today = calendar.startOfDay(now);
    if (!today.isValid()) {
        return {};
    }
    QList<DuePreset> all;
    all.append({QStringLiteral("Today"), QStringLiteral("sun.max"), today});
    // If tomorrow cannot be computed, today stands in for it and the loop below drops the entry as
    // a repeat.
    all.append(
        {QStringLiteral("Tomorrow"), QStringLiteral("sunrise"), calendar.startOfDayAdding(today, 1).value_or(today)});
    if (std::optional<QDateTime> weekend = nextWeekday(SundayFirst::Saturday, today, calendar)) {
        all.append({QStringLiteral("This weekend"), QStringLiteral("beach.umbrella"), *weekend});
    }
    if (std::optional<QDateTime> nextWeek = nextWeekday(SundayFirst::Monday, today, calendar)) {
        all.append({QStringLiteral("Next week"), QStringLiteral("calendar"), *nextWeek});
    }
    if (std::optional<QDateTime> twoWeeks = calendar.startOfDayAdding(today, 14)) {
        all.append({QStringLiteral("In two weeks"), QStringLiteral("calendar.badge.clock"), *twoWeeks});
    }

    // Walking in order lets the earlier title win: on a Friday, Saturday stays "Tomorrow" and
    // "This weekend" goes; on a Monday, "Next week" falls on today and goes.
    QList<DuePreset> kept;
    for (const DuePreset &preset : all) {
        const bool repeated = std::any_of(kept.cbegin(), kept.cend(),
                                          [&](const DuePreset &earlier) { return earlier.date == preset.date; });
        if (!repeated) {
            kept.append(preset);
        }
    }
    return kept;
}

QList<DuePreset> DuePreset::presets()
{
    return presets(TimeContext::now(), DayCalendar::current());
}

} // namespace tandro
