// The typed-date reader's case table (its contract), the three readings over it on a Wednesday morning and evening,
// the duration pattern's refusals, numeric dates in several locales, and the edges: day boundaries, a weekday named on
// that weekday, the turn of the year, a clock change and counts that overflow.
#include "model/TypedDate.h"

#include "platform/TimeContext.h"
#include "support/TestSupport.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace tandro {
namespace {

const QByteArray Zone = "America/New_York";
const QLocale AmericanEnglish(QLocale::English, QLocale::UnitedStates);

// A Wednesday, 12 March 2025, at 10:00 and at 19:00 in New York (EDT, UTC-4).
const QDateTime WednesdayMorning = test::utc("2025-03-12T14:00:00Z");
const QDateTime WednesdayEvening = test::utc("2025-03-12T23:00:00Z");

// A moment as the wall clock in New York shows it, "none" for no moment.
std::string wall(const std::optional<QDateTime> &moment)
{
    if (!moment) {
        return "none";
    }
    return moment->toTimeZone(QTimeZone(Zone)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

std::string found(const QString &text, const QDateTime &now, const QLocale &locale = AmericanEnglish)
{
    const std::optional<DetectedDate> match = DateDetector::shared().firstMatch(text, now, locale);
    if (!match) {
        return "none";
    }
    return wall(match->moment) + (match->hasTime ? "" : " (day)") + " @" + std::to_string(match->start) + "+" +
           std::to_string(match->length);
}

class TypedDate_ : public ::testing::Test
{
protected:
    ScopedTimeContext time{Zone, AmericanEnglish, WednesdayMorning};
};

TEST_F(TypedDate_, DetectorCaseTable)
{
    struct Case
    {
        const char16_t *text;
        const char *found; // the moment (a day alone at noon, marked), where the finding starts and its length
    };
    const Case cases[] = {
        // Relative days, any case.
        {u"today", "2025-03-12 12:00:00 (day) @0+5"},
        {u"TOMORROW", "2025-03-13 12:00:00 (day) @0+8"},
        {u"Yesterday", "2025-03-11 12:00:00 (day) @0+9"},
        // Weekdays: the nearest from today on; "next" the first after today; "last" the latest before today.
        {u"friday", "2025-03-14 12:00:00 (day) @0+6"},
        {u"Fri", "2025-03-14 12:00:00 (day) @0+3"},
        {u"sunday", "2025-03-16 12:00:00 (day) @0+6"},
        {u"wednesday", "2025-03-12 12:00:00 (day) @0+9"},
        {u"this wednesday", "2025-03-12 12:00:00 (day) @0+14"},
        {u"next wednesday", "2025-03-19 12:00:00 (day) @0+14"},
        {u"next friday", "2025-03-14 12:00:00 (day) @0+11"},
        {u"last monday", "2025-03-10 12:00:00 (day) @0+11"},
        {u"last wednesday", "2025-03-05 12:00:00 (day) @0+14"},
        {u"fridays", "none"},
        {u"monitor the build", "none"},
        // Counts of days and weeks.
        {u"in 3 days", "2025-03-15 12:00:00 (day) @0+9"},
        {u"in 1 day", "2025-03-13 12:00:00 (day) @0+8"},
        {u"in 2 weeks", "2025-03-26 12:00:00 (day) @0+10"},
        {u"in 5 days", "2025-03-17 12:00:00 (day) @0+9"},
        // Month and day, either order; without a year the next such day from today on.
        {u"Oct 12", "2025-10-12 12:00:00 (day) @0+6"},
        {u"october 12th", "2025-10-12 12:00:00 (day) @0+12"},
        {u"12 Oct", "2025-10-12 12:00:00 (day) @0+6"},
        {u"the 12th of October", "2025-10-12 12:00:00 (day) @4+15"},
        {u"Oct 12, 2026", "2026-10-12 12:00:00 (day) @0+12"},
        {u"Jan 3", "2026-01-03 12:00:00 (day) @0+5"},
        {u"Mar 12", "2025-03-12 12:00:00 (day) @0+6"},
        {u"Feb 29", "2028-02-29 12:00:00 (day) @0+6"},
        {u"Feb 30", "none"},
        {u"Feb 30 or Mar 2", "2026-03-02 12:00:00 (day) @10+5"},
        {u"may", "none"},
        // ISO and the locale's numeric order (en_US: month/day/year); a day in the past when its year is named.
        {u"2025-03-14", "2025-03-14 12:00:00 (day) @0+10"},
        {u"2024-12-01", "2024-12-01 12:00:00 (day) @0+10"},
        {u"3/14", "2025-03-14 12:00:00 (day) @0+4"},
        {u"3/14/26", "2026-03-14 12:00:00 (day) @0+7"},
        {u"3/14/2027", "2027-03-14 12:00:00 (day) @0+9"},
        {u"14/3", "none"},
        {u"3.14", "none"},
        // Times alone are today's, past or not.
        {u"3pm", "2025-03-12 15:00:00 @0+3"},
        {u"3 PM", "2025-03-12 15:00:00 @0+4"},
        {u"3:30pm", "2025-03-12 15:30:00 @0+6"},
        {u"3:30 p.m.", "2025-03-12 15:30:00 @0+9"},
        {u"9am", "2025-03-12 09:00:00 @0+3"},
        {u"12am", "2025-03-12 00:00:00 @0+4"},
        {u"12pm", "2025-03-12 12:00:00 @0+4"},
        {u"15:00", "2025-03-12 15:00:00 @0+5"},
        {u"noon", "2025-03-12 12:00:00 @0+4"},
        {u"this evening", "2025-03-12 18:00:00 @0+12"},
        {u"13pm", "none"},
        {u"25:00", "none"},
        {u"3", "none"},
        // A day and a time side by side, either order.
        {u"friday 3pm", "2025-03-14 15:00:00 @0+10"},
        {u"friday at 3pm", "2025-03-14 15:00:00 @0+13"},
        {u"Friday, 3:30pm", "2025-03-14 15:30:00 @0+14"},
        {u"3pm friday", "2025-03-14 15:00:00 @0+10"},
        {u"3pm on friday", "2025-03-14 15:00:00 @0+13"},
        {u"tomorrow at noon", "2025-03-13 12:00:00 @0+16"},
        {u"noon tomorrow", "2025-03-13 12:00:00 @0+13"},
        {u"2025-03-14T15:00", "2025-03-14 15:00:00 @0+16"},
        {u"Oct 12 at 9:15am", "2025-10-12 09:15:00 @0+16"},
        {u"yesterday 3pm", "2025-03-11 15:00:00 @0+13"},
        {u"tomorrow morning", "2025-03-13 09:00:00 @0+16"},
        {u"friday afternoon", "2025-03-14 15:00:00 @0+16"},
        {u"monday in the morning", "2025-03-17 09:00:00 @0+21"},
        // The first finding in free text; what is not next to it is left.
        {u"call mom friday", "2025-03-14 12:00:00 (day) @9+6"},
        {u"dentist on friday at 3pm", "2025-03-14 15:00:00 @11+13"},
        {u"friday or monday", "2025-03-14 12:00:00 (day) @0+6"},
        {u"3pm or friday", "2025-03-12 15:00:00 @0+3"},
        // Not dates: durations are the duration pattern's, and nothing else here reads as a day or a time.
        {u"in 5", "none"},
        {u"in 5m", "none"},
        {u"in 90 minutes", "none"},
        {u"in 1.5 h", "none"},
        {u"remind me in 5m", "none"},
        {u"", "none"},
        {u"   ", "none"},
        // ASCII digits only: Arabic-Indic digits name no day, time or count.
        {u"\u0663pm", "none"},
        {u"\u0663/\u0661\u0664", "none"},
        {u"in \u0665 days", "none"},
        // Counts beyond any calendar.
        {u"in 99999999999999999999 days", "none"},
        {u"in 9999999 weeks", "none"},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(found(text, WednesdayMorning), c.found);
    }
}

TEST_F(TypedDate_, NumericDatesFollowTheLocale)
{
    struct Case
    {
        QLocale locale;
        const char16_t *text;
        const char *day;
    };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedKingdom), u"14/3", "2025-03-14 00:00:00"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), u"14/3/2026", "2026-03-14 00:00:00"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), u"3/14", "none"},
        {QLocale(QLocale::German, QLocale::Germany), u"14.3.", "2025-03-14 00:00:00"},
        {QLocale(QLocale::German, QLocale::Germany), u"14.03.26", "2026-03-14 00:00:00"},
        {QLocale(QLocale::German, QLocale::Germany), u"14/3", "none"},
        {QLocale(QLocale::Japanese, QLocale::Japan), u"2025/3/14", "2025-03-14 00:00:00"},
        {QLocale(QLocale::Japanese, QLocale::Japan), u"3/14", "2025-03-14 00:00:00"},
        // Month names stay English whatever the locale.
        {QLocale(QLocale::German, QLocale::Germany), u"Oct 12 3pm", "2025-10-12 00:00:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString() + " " + QString::fromUtf16(c.text).toStdString());
        EXPECT_EQ(wall(typedDay(QString::fromUtf16(c.text), WednesdayMorning, c.locale)), c.day);
    }
}

TEST_F(TypedDate_, ReadingsOnAWednesdayMorningAndEvening)
{
    struct Case
    {
        const char16_t *query;
        const char *day;         // typedDay at either time: the start of the day
        const char *timeMorning; // typedTime at 10:00
        const char *timeEvening; // typedTime at 19:00
    };
    const Case cases[] = {
        {u"friday 3pm", "2025-03-14 00:00:00", "2025-03-14 15:00:00", "2025-03-14 15:00:00"},
        {u"  Friday 3pm\n", "2025-03-14 00:00:00", "2025-03-14 15:00:00", "2025-03-14 15:00:00"},
        {u"last monday", "2025-03-10 00:00:00", "none", "none"},
        {u"yesterday", "2025-03-11 00:00:00", "none", "none"},
        {u"yesterday 3pm", "2025-03-11 00:00:00", "none", "none"},
        {u"today", "2025-03-12 00:00:00", "2025-03-12 12:00:00", "none"},
        {u"tomorrow", "2025-03-13 00:00:00", "2025-03-13 12:00:00", "2025-03-13 12:00:00"},
        {u"3pm", "2025-03-12 00:00:00", "2025-03-12 15:00:00", "none"},
        {u"9pm", "2025-03-12 00:00:00", "2025-03-12 21:00:00", "2025-03-12 21:00:00"},
        {u"10am", "2025-03-12 00:00:00", "none", "none"}, // exactly now is not ahead
        {u"in 5 days", "2025-03-17 00:00:00", "2025-03-17 12:00:00", "2025-03-17 12:00:00"},
        // Durations: no day, a moment from now.
        {u"in 90 min", "none", "2025-03-12 11:30:00", "2025-03-12 20:30:00"},
        {u"in 5m", "none", "2025-03-12 10:05:00", "2025-03-12 19:05:00"},
        {u"IN 2 Hours", "none", "2025-03-12 12:00:00", "2025-03-12 21:00:00"},
        {u"in 0 minutes", "none", "none", "none"},
        // Nothing at all.
        {u"", "none", "none", "none"},
        {u" \t\n ", "none", "none", "none"},
        {u"in 5", "none", "none", "none"},
        {u"remind me in 5m", "none", "none", "none"},
        {u"in 1.5 h", "none", "none", "none"},
        {u"groceries", "none", "none", "none"},
    };
    for (const Case &c : cases) {
        const QString query = QString::fromUtf16(c.query);
        SCOPED_TRACE(query.toStdString());
        EXPECT_EQ(wall(typedDay(query, WednesdayMorning, AmericanEnglish)), c.day);
        EXPECT_EQ(wall(typedDay(query, WednesdayEvening, AmericanEnglish)), c.day);
        EXPECT_EQ(wall(typedTime(query, WednesdayMorning, AmericanEnglish)), c.timeMorning);
        EXPECT_EQ(wall(typedTime(query, WednesdayEvening, AmericanEnglish)), c.timeEvening);
    }
}

TEST_F(TypedDate_, DurationPattern)
{
    struct Case
    {
        const char16_t *query;
        const char *moment;
    };
    const Case cases[] = {
        {u"in 5m", "2025-03-12 10:05:00"},
        {u"in 5 min", "2025-03-12 10:05:00"},
        {u"in 5 mins", "2025-03-12 10:05:00"},
        {u"in 1 minute", "2025-03-12 10:01:00"},
        {u"in 90 minutes", "2025-03-12 11:30:00"},
        {u"IN 2 Hours", "2025-03-12 12:00:00"},
        {u"in 2hrs", "2025-03-12 12:00:00"},
        {u"in 1 hr", "2025-03-12 11:00:00"},
        {u"in 3h", "2025-03-12 13:00:00"},
        {u"in   007   minutes", "2025-03-12 10:07:00"},
        {u"  in 5m \n", "2025-03-12 10:05:00"},
        {u"in 0 minutes", "2025-03-12 10:00:00"},
        // The whole text, ASCII digits, whole counts, minutes and hours only.
        {u"remind me in 5m", "none"},
        {u"in 5m please", "none"},
        {u"in 5", "none"},
        {u"in5m", "none"},
        {u"in 1.5 h", "none"},
        {u"in 5 days", "none"},
        {u"in 5 seconds", "none"},
        {u"in -5 minutes", "none"},
        {u"in \u0665 minutes", "none"},
        {u"in \uFF15 minutes", "none"},
        // Counts that overflow, or reach past the year 9999.
        {u"in 99999999999999999999 minutes", "none"},
        {u"in 9223372036854775807 minutes", "none"},
        {u"in 153722867280912930 minutes", "none"},
        {u"in 100000000 hours", "none"},
        {u"in 60000000 hours", "8869-12-17 09:00:00"},
    };
    for (const Case &c : cases) {
        const QString query = QString::fromUtf16(c.query);
        SCOPED_TRACE(query.toStdString());
        EXPECT_EQ(wall(typedDuration(query, WednesdayMorning)), c.moment);
    }
}

TEST_F(TypedDate_, DayBoundariesWeekdaysOnThemselvesAndTheTurnOfTheYear)
{
    struct Case
    {
        const char *name;
        const char *now;
        const char16_t *query;
        const char *day;
        const char *time;
    };
    const Case cases[] = {
        // A minute before midnight on the Wednesday: "today" is still Wednesday, a minute on is Thursday.
        {"last minute: today", "2025-03-13T03:59:30Z", u"today", "2025-03-12 00:00:00", "none"},
        {"last minute: in 1 minute", "2025-03-13T03:59:30Z", u"in 1 minute", "none", "2025-03-13 00:00:30"},
        {"last minute: tomorrow", "2025-03-13T03:59:30Z", u"tomorrow", "2025-03-13 00:00:00", "2025-03-13 12:00:00"},
        // Midnight itself belongs to the new day.
        {"midnight: today", "2025-03-13T04:00:00Z", u"today", "2025-03-13 00:00:00", "2025-03-13 12:00:00"},
        {"midnight: yesterday", "2025-03-13T04:00:00Z", u"yesterday", "2025-03-12 00:00:00", "none"},
        // On a Friday: "friday" is today, "next friday" a week on, "last friday" a week back.
        {"Friday: friday", "2025-03-14T14:00:00Z", u"friday", "2025-03-14 00:00:00", "2025-03-14 12:00:00"},
        {"Friday: next friday", "2025-03-14T14:00:00Z", u"next friday", "2025-03-21 00:00:00", "2025-03-21 12:00:00"},
        {"Friday: last friday", "2025-03-14T14:00:00Z", u"last friday", "2025-03-07 00:00:00", "none"},
        {"Friday: next friday 9am", "2025-03-14T14:00:00Z", u"next friday 9am", "2025-03-21 00:00:00",
         "2025-03-21 09:00:00"},
        // In December the early days of January are next year's.
        {"December: Jan 3", "2025-12-20T15:00:00Z", u"Jan 3", "2026-01-03 00:00:00", "2026-01-03 12:00:00"},
        {"December: 1/3", "2025-12-20T15:00:00Z", u"1/3", "2026-01-03 00:00:00", "2026-01-03 12:00:00"},
        {"December: Dec 25", "2025-12-20T15:00:00Z", u"Dec 25", "2025-12-25 00:00:00", "2025-12-25 12:00:00"},
        {"December: Dec 1", "2025-12-20T15:00:00Z", u"Dec 1", "2026-12-01 00:00:00", "2026-12-01 12:00:00"},
        {"December: in 2 weeks", "2025-12-20T15:00:00Z", u"in 2 weeks", "2026-01-03 00:00:00", "2026-01-03 12:00:00"},
        {"New Year's Eve: tomorrow", "2025-12-31T15:00:00Z", u"tomorrow 9am", "2026-01-01 00:00:00",
         "2026-01-01 09:00:00"},
        // The night the clocks go forward (9 March 2025, 02:00 → 03:00): the skipped time lands after the gap, a
        // count of hours is elapsed time.
        {"clock change: 2:30am", "2025-03-08T15:00:00Z", u"tomorrow 2:30am", "2025-03-09 00:00:00",
         "2025-03-09 03:30:00"},
        {"clock change: in 24 hours", "2025-03-08T15:00:00Z", u"in 24 hours", "none", "2025-03-09 11:00:00"},
        {"clock change: tomorrow 9am", "2025-03-08T15:00:00Z", u"tomorrow 9am", "2025-03-09 00:00:00",
         "2025-03-09 09:00:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime now = test::utc(c.now);
        time.setNow(now);
        const QString query = QString::fromUtf16(c.query);
        EXPECT_EQ(wall(typedDay(query, now, AmericanEnglish)), c.day);
        EXPECT_EQ(wall(typedTime(query, now, AmericanEnglish)), c.time);
    }
}

TEST_F(TypedDate_, DaysStartInTheUsersZone)
{
    // The same instant is Thursday in Tokyo: "today" is that Thursday there, at its midnight.
    time.setZone("Asia/Tokyo");
    const std::optional<QDateTime> today = typedDay(QStringLiteral("today"), WednesdayEvening, AmericanEnglish);
    ASSERT_TRUE(today.has_value());
    EXPECT_EQ(*today, test::utc("2025-03-12T15:00:00Z"));
    EXPECT_EQ(typedTime(QStringLiteral("friday 3pm"), WednesdayEvening, AmericanEnglish),
              std::optional(test::utc("2025-03-14T06:00:00Z")));
}

} // namespace
} // namespace tandro
