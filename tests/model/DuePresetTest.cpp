// The due-day presets on each day of a week, across clock changes, and the next-weekday step under them.
#include "model/DuePreset.h"

#include "platform/TimeContext.h"
#include "support/TestSupport.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Pins the clock and zone with a ScopedTimeContext, asks for the due-day presets and compares
// their titles and UTC instants with hand-written calendar days. The presets take no arguments, so
// the context has to be set before each call. A shared helper does the comparison for a plain week
// and for weeks with a clock change, and the last test drives the next-weekday step directly with
// its own calendar.
struct Expected
{
    const char *title;
    QDate day;
};

// Each expected day becomes the first instant of that day in the zone, then UTC, which stays right
// on days that don't start at 00:00. The inner loop compares each preset with the earlier ones, so
// no two may share a date.
void expectPresets(const QList<DuePreset> &presets, const std::vector<Expected> &expected, const QTimeZone &zone)
{
    // A size mismatch leaves the helper here, before expected is indexed out of range. It returns
    // from this function only; the calling test goes on.
    ASSERT_EQ(presets.size(), qsizetype(expected.size()));
    for (qsizetype i = 0; i < presets.size(); ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(presets[i].title, QString::fromUtf8(expected[i].title));
        EXPECT_EQ(presets[i].date, expected[i].day.startOfDay(zone).toUTC());
        for (qsizetype j = 0; j < i; ++j) {
            EXPECT_NE(presets[i].date, presets[j].date);
        }
    }
}

TEST(DuePreset, EachDayOfOneWeek)
{
    ScopedTimeContext context; // New York
    const QTimeZone zone("America/New_York");
    const QDate mon(2025, 3, 10), tue(2025, 3, 11), wed(2025, 3, 12), thu(2025, 3, 13), fri(2025, 3, 14),
        sat(2025, 3, 15), sun(2025, 3, 16), nextMon(2025, 3, 17);
    struct Case
    {
        QDate today;
        std::vector<Expected> presets;
    };
    // A preset that would repeat an earlier date is absent. "This weekend" is missing on Friday,
    // when Saturday is tomorrow, and on Saturday itself. "Next week" is missing on Monday, which
    // is today, and on Sunday, when Monday is tomorrow. On Sunday the weekend meant is the coming
    // one, 22 March.
    const Case cases[] = {
        {mon, {{"Today", mon}, {"Tomorrow", tue}, {"This weekend", sat}, {"In two weeks", mon.addDays(14)}}},
        {tue,
         {{"Today", tue},
          {"Tomorrow", wed},
          {"This weekend", sat},
          {"Next week", nextMon},
          {"In two weeks", tue.addDays(14)}}},
        {wed,
         {{"Today", wed},
          {"Tomorrow", thu},
          {"This weekend", sat},
          {"Next week", nextMon},
          {"In two weeks", wed.addDays(14)}}},
        {thu,
         {{"Today", thu},
          {"Tomorrow", fri},
          {"This weekend", sat},
          {"Next week", nextMon},
          {"In two weeks", thu.addDays(14)}}},
        {fri, {{"Today", fri}, {"Tomorrow", sat}, {"Next week", nextMon}, {"In two weeks", fri.addDays(14)}}},
        {sat, {{"Today", sat}, {"Tomorrow", sun}, {"Next week", nextMon}, {"In two weeks", sat.addDays(14)}}},
        {sun,
         {{"Today", sun}, {"Tomorrow", nextMon}, {"This weekend", sat.addDays(7)}, {"In two weeks", sun.addDays(14)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.today.toString(Qt::ISODate).toStdString());
        // Late in the evening, so the day is the zone's and not UTC's (which has already moved on).
        context.setNow(QDateTime(c.today, QTime(23, 30), zone));
        const QList<DuePreset> presets = DuePreset::presets();
        expectPresets(presets, c.presets, zone);
        // Holds because no day from 10 to 30 March 2025 skips midnight in New York; the São Paulo
        // case below shows a day that does.
        for (const DuePreset &preset : presets) {
            EXPECT_EQ(preset.date.toTimeZone(zone).time(), QTime(0, 0)) << qPrintable(preset.title);
        }
    }
    // Tuesday yields all five presets, so one call covers every symbol in order.
    context.setNow(QDateTime(tue, QTime(9, 0), zone));
    const QList<DuePreset> symbols = DuePreset::presets();
    QStringList names;
    for (const DuePreset &preset : symbols) {
        names.append(preset.systemImage);
    }
    EXPECT_EQ(names, (QStringList{"sun.max", "sunrise", "beach.umbrella", "calendar", "calendar.badge.clock"}));
}

TEST(DuePreset, AcrossClockChanges)
{
    {
        // New York springs forward on Sunday 9 March 2025: Monday starts 47 hours after Saturday, not 48.
        ScopedTimeContext context("America/New_York");
        const QTimeZone zone("America/New_York");
        context.setNow(QDateTime(QDate(2025, 3, 8), QTime(12, 0), zone));
        const QList<DuePreset> presets = DuePreset::presets();
        expectPresets(presets,
                      {{"Today", QDate(2025, 3, 8)},
                       {"Tomorrow", QDate(2025, 3, 9)},
                       {"Next week", QDate(2025, 3, 10)},
                       {"In two weeks", QDate(2025, 3, 22)}},
                      zone);
        EXPECT_EQ(presets[2].date, test::utc("2025-03-10T04:00:00Z"));
        // Saturday starts at 05:00 UTC under winter time and Monday at 04:00 UTC under summer
        // time, which gives 47 hours. Adding fixed 24-hour days would land an hour late.
        EXPECT_EQ(presets[0].date.secsTo(presets[2].date), 47 * 3600);
    }
    {
        // São Paulo skipped the midnight of Sunday 4 November 2018: that day started at 01:00.
        ScopedTimeContext context("America/Sao_Paulo");
        const QTimeZone zone("America/Sao_Paulo");
        context.setNow(QDateTime(QDate(2018, 11, 3), QTime(20, 0), zone));
        const QList<DuePreset> presets = DuePreset::presets();
        expectPresets(presets,
                      {{"Today", QDate(2018, 11, 3)},
                       {"Tomorrow", QDate(2018, 11, 4)},
                       {"Next week", QDate(2018, 11, 5)},
                       {"In two weeks", QDate(2018, 11, 17)}},
                      zone);
        // 01:00 at two hours behind UTC is 03:00 UTC.
        EXPECT_EQ(presets[1].date, test::utc("2018-11-04T03:00:00Z"));
        EXPECT_EQ(presets[1].date.toTimeZone(zone).time(), QTime(1, 0));
    }
    {
        // The zone is read when the presets are made: the same instant is Monday in Tokyo and Sunday in New York.
        ScopedTimeContext context("Asia/Tokyo");
        // This is 05:00 on Monday 17 March in Tokyo and 16:00 on Sunday 16 March in New York.
        const QDateTime instant = test::utc("2025-03-16T20:00:00Z");
        context.setNow(instant);
        EXPECT_EQ(DuePreset::presets().size(), 4); // Monday: "Next week" is today
        EXPECT_EQ(DuePreset::presets().front().date, test::utc("2025-03-16T15:00:00Z"));
        // Only the zone changes; the instant set above stays, so "Today" moves back from 17 to 16
        // March.
        context.setZone("America/New_York");
        EXPECT_EQ(DuePreset::presets().front().date, test::utc("2025-03-16T04:00:00Z"));
    }
}

// Weekdays run from 1 for Sunday to 7 for Saturday, unlike QDate::dayOfWeek, where 1 is Monday.
// Numbers outside that range give no result.
TEST(DuePreset, NextWeekdayCountsFromSunday)
{
    const QTimeZone zone("Europe/Berlin");
    const DayCalendar calendar(zone);
    const QDateTime wednesdayNoon = QDateTime(QDate(2025, 3, 12), QTime(12, 0), zone).toUTC();
    struct Case
    {
        int weekday;
        std::optional<QDate> day; // nothing: no result
        bool sameInstant;
    };
    const Case cases[] = {
        {1, QDate(2025, 3, 16), false},                                 // Sunday
        {2, QDate(2025, 3, 17), false},                                 // Monday
        {3, QDate(2025, 3, 18), false},                                 // Tuesday: a week on, not yesterday
        {4, QDate(2025, 3, 12), true},                                  // Wednesday: the date itself, time kept
        {5, QDate(2025, 3, 13), false}, {7, QDate(2025, 3, 15), false}, // Saturday
        {0, std::nullopt, false},       {8, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.weekday);
        const std::optional<QDateTime> next = nextWeekday(c.weekday, wednesdayNoon, calendar);
        // Stops the test if only one side has a value. When both are empty the loop moves on, so
        // neither optional is dereferenced without a value.
        ASSERT_EQ(next.has_value(), c.day.has_value());
        if (!next) {
            continue;
        }
        // A later day comes back as its start in Berlin: Sunday 16 March is 23:00 UTC on the 15th.
        // Only the matching weekday keeps the noon time it was given.
        EXPECT_EQ(*next, c.sameInstant ? wednesdayNoon : c.day->startOfDay(zone).toUTC());
    }
    // An invalid date gives no result even though the weekday is valid.
    EXPECT_EQ(nextWeekday(1, QDateTime(), calendar), std::nullopt);
}

} // namespace
} // namespace tandro
