/*
 * Turns one Analytics value into the strings, picked-day rows and bar fractions that the cards
 * place, and keeps no state between calls. Dates, the weekday name and the agents' percentage go
 * through the platform formatters or the locale, while the counts use QString::number and the
 * wording is fixed English. Missing input does not fail: an absent day, pick or busiest day falls
 * back to a fixed text, and an empty or all-zero list is handled before any division.
 */
#include "analytics/AnalyticsTexts.h"

#include "platform/DateFormat.h"
#include "platform/Formatters.h"
#include "platform/TimeContext.h"

#include <algorithm>

namespace tandro {

QString analyticsHeroCaption(qint64 total, const std::optional<QDate> &since)
{
    // Only exactly one is singular, so a total of 0 reads "tasks done".
    QString caption = total == 1 ? QStringLiteral("task done") : QStringLiteral("tasks done");
    // An invalid date counts as no date, which keeps " since " from standing without a month
    // behind it.
    if (since && since->isValid()) {
        caption += QStringLiteral(" since ") + formatLocalizedDate(*since, DateFields::fullMonthYear);
    }
    return caption;
}

QString streakCaption(qint64 days)
{
    return days == 1 ? QStringLiteral("day") : QStringLiteral("days in a row");
}

QList<AnalyticsTileText> analyticsTiles(const Analytics &analytics)
{
    // Empty when there is no busiest day; the tile then shows "0" over a dash instead of a date.
    const std::optional<Analytics::Day> &busiest = analytics.busiest;
    return {
        {QStringLiteral("This week"), QString::number(analytics.thisWeek), QStringLiteral("so far")},
        {QStringLiteral("Current streak"), QString::number(analytics.currentStreak),
         streakCaption(analytics.currentStreak)},
        {QStringLiteral("Longest streak"), QString::number(analytics.longestStreak),
         streakCaption(analytics.longestStreak)},
        {QStringLiteral("Busiest day"), busiest ? QString::number(busiest->count) : QStringLiteral("0"),
         busiest ? formatLocalizedDate(busiest->date, DateFields::monthDay) : QStringLiteral("\u2014")},
    };
}

PickedDayText pickedDayText(const Analytics &analytics, QDate day)
{
    // value() gives an empty list for a day that has no entry, so such a day and one with an empty
    // entry both come out as "Nothing" and a day off.
    const QList<Analytics::Completion> completions = analytics.byDay.value(day);
    PickedDayText text;
    text.title = formatLocalizedDate(day, DateFields::fullWeekdayFullMonthDay);
    const qsizetype count = completions.size();
    text.count = count > 0 ? QString::number(count) + QStringLiteral(" done") : QStringLiteral("Nothing");
    text.isDayOff = count == 0;
    text.rows = completions.mid(0, pickedDayRowLimit);
    // With 12 completions the rows stop at 8 and this reads "and 4 more"; with exactly 8 it stays
    // unset, so no overflow text exists.
    if (count > pickedDayRowLimit) {
        text.overflow = QStringLiteral("and ") + QString::number(count - pickedDayRowLimit) + QStringLiteral(" more");
    }
    return text;
}

QString fortnightSubtitle(const QList<Analytics::DayBar> &bars, const std::optional<QDate> &picked)
{
    // The end iterator stands both for no pick and for a pick whose date is not among the bars. A
    // picked day that has left the fortnight therefore gets the general sentence and the iterator
    // is never dereferenced.
    const auto bar = picked ? std::find_if(bars.begin(), bars.end(),
                                           [&](const Analytics::DayBar &each) { return each.date == *picked; })
                            : bars.end();
    if (bar == bars.end()) {
        return QStringLiteral("Two weeks of finished work, a column a day.");
    }
    const QString date = formatLocalizedDate(bar->date, DateFields::weekdayMonthDay);
    // A bar's total is the sum of its two parts: 3 by you and 2 by agents read "5 done · 3 by you,
    // 2 by agents".
    const qint64 done = bar->you + bar->agents;
    if (done < 1) {
        return date + QStringLiteral(" \u00b7 nothing finished");
    }
    return date + QStringLiteral(" \u00b7 ") + QString::number(done) + QStringLiteral(" done \u00b7 ") +
           QString::number(bar->you) + QStringLiteral(" by you, ") + QString::number(bar->agents) +
           QStringLiteral(" by agents");
}

std::pair<qint64, qint64> fortnightSums(const QList<Analytics::DayBar> &bars)
{
    std::pair<qint64, qint64> sums{0, 0};
    for (const Analytics::DayBar &bar : bars) {
        sums.first += bar.you;
        sums.second += bar.agents;
    }
    return sums;
}

QString rhythmSubtitle(const QList<Analytics::WeekdayShare> &weekdays)
{
    const QString fallback = QStringLiteral("Which day of the week your work lands on.");
    if (weekdays.isEmpty()) {
        return fallback;
    }
    const Analytics::WeekdayShare *best = &weekdays.first();
    for (const Analytics::WeekdayShare &share : weekdays) {
        // The strict comparison keeps the earlier entry on a tie: counts 2, 5, 5 pick the second
        // entry. Using >= would pick the third.
        if (share.count > best->count) {
            best = &share;
        }
    }
    // The largest count is 0 here when nothing was finished on any weekday, and then no day may be
    // named.
    if (best->count < 1) {
        return fallback;
    }
    // QLocale numbers the days from Monday as 1 to Sunday as 7, so the weekday is converted before
    // the lookup.
    const QString name =
        TimeContext::locale().standaloneDayName(mondayBasedWeekday(best->weekday), QLocale::LongFormat);
    return name + QStringLiteral(" is your day.");
}

QString contributorsSubtitle(const Analytics &analytics)
{
    if (analytics.agentTotal < 1) {
        return QStringLiteral("Every one of them yours, so far.");
    }
    // The share is a fraction, so 3 of 12 gives 0.25; the floor of 1 on the divisor rules out a
    // division by zero.
    const double share =
        static_cast<double>(analytics.agentTotal) / static_cast<double>(std::max<qint64>(analytics.total, 1));
    return formatPercent(share) + QStringLiteral(" of everything finished was an agent's.");
}

QList<double> shareFractions(const QList<qint64> &counts)
{
    // Starting at 1 rather than 0 keeps the divisor positive, so a list of zeros yields zeros.
    // Counts 4, 2, 0 give 1.0, 0.5 and 0.0.
    qint64 largest = 1;
    for (const qint64 count : counts) {
        largest = std::max(largest, count);
    }
    QList<double> fractions;
    fractions.reserve(counts.size());
    for (const qint64 count : counts) {
        fractions.append(static_cast<double>(count) / static_cast<double>(largest));
    }
    return fractions;
}

} // namespace tandro
