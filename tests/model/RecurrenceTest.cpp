// Recurrence steps and the walk to a task's next due day: the table of common series, the bounded walk against a
// plain day-by-day walk, and the fields a completion carries over.
#include "model/Recurrence.h"

#include "model/BackendDates.h"
#include "platform/TimeContext.h"
#include "support/TestSupport.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

namespace tandro {
namespace {

// Checks repetition in three layers: nextDay() and nextDate() take a single step, walkRecurrence()
// goes from a due day to the first one past today, and nextOccurrence() applies that walk to a
// task. The walk is then compared with plainWalk(), which repeats nextDay(), so the table of
// single steps is what both rest on. Every test holds a ScopedTimeContext, because the local day
// and the weekend depend on zone and locale. The helpers build a task with fixed ids and times and
// a moment in the middle of a given day.
TaskItem repeatingTask(std::optional<Recurrence> recurrence, std::optional<QString> dueDate,
                       TaskStatus status = TaskStatus::todo)
{
    TaskItem task;
    task.id = QUuid::fromString(u"11111111-2222-3333-4444-555555555555");
    task.userId = QUuid::fromString(u"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
    task.title = QStringLiteral("Water the plants");
    task.status = status;
    task.recurrence = recurrence;
    task.dueDate = std::move(dueDate);
    task.createdBy = QStringLiteral("user");
    task.createdAt = test::utc("2025-01-01T12:00:00Z");
    task.updatedAt = test::utc("2025-01-01T12:00:00Z");
    return task;
}

// Noon in New York on a day, far from any midnight so the local day is unambiguous.
QDateTime noonOn(const char *day)
{
    // Noon in New York is 16:00 or 17:00 UTC, so the date is the same in both zones.
    return QDateTime(QDate::fromString(QString::fromLatin1(day), Qt::ISODate), QTime(12, 0),
                     QTimeZone("America/New_York"))
        .toUTC();
}

// The walk as the rule reads, one step at a time; the reference for the arithmetic jumps.
std::optional<RecurrenceWalk> plainWalk(Recurrence recurrence, QDate start, QDate today)
{
    QDate completed = start;
    // One step is taken before today is looked at, so a task done early still moves on: daily, due
    // on the 13th and done on the 12th, gives the 14th.
    QDate next = nextDay(recurrence, start);
    // An invalid QDate sorts before every valid one, so without the validity check the loop would
    // carry on from a date that does not exist.
    while (next.isValid() && next <= today) {
        completed = next;
        next = nextDay(recurrence, next);
    }
    if (!next.isValid()) {
        return std::nullopt;
    }
    // The first day is the last one reached by today, or the start if no step fits. Daily from 9
    // March with today the 12th gives the 12th and the 13th; weekly from the 10th gives the 10th
    // and the 17th.
    return RecurrenceWalk{completed, next};
}

TEST(Recurrence, StepsOneDayAtATime)
{
    ScopedTimeContext context;
    struct Case
    {
        Recurrence recurrence;
        const char *from;
        const char *expected;
    };
    // A month or year too short for the day gives its last day: 31 January leads to 28 February,
    // or the 29th in a leap year. The step sees only the date it starts from, so 28 February leads
    // to 28 March and the 31st is forgotten.
    const Case cases[] = {
        {Recurrence::daily, "2025-12-31", "2026-01-01"},    {Recurrence::weekly, "2025-02-25", "2025-03-04"},
        {Recurrence::weekdays, "2025-03-05", "2025-03-06"}, // Wednesday to Thursday
        {Recurrence::weekdays, "2025-03-07", "2025-03-10"}, // Friday to Monday
        {Recurrence::weekdays, "2025-03-08", "2025-03-10"}, // Saturday to Monday
        {Recurrence::weekdays, "2025-03-09", "2025-03-10"}, // Sunday to Monday
        {Recurrence::monthly, "2025-01-31", "2025-02-28"},  {Recurrence::monthly, "2024-01-31", "2024-02-29"},
        {Recurrence::monthly, "2025-02-28", "2025-03-28"}, // stays on the shortened day
        {Recurrence::monthly, "2025-12-15", "2026-01-15"},  {Recurrence::yearly, "2024-02-29", "2025-02-28"},
        {Recurrence::yearly, "2025-03-31", "2026-03-31"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + toWire(c.recurrence).toStdString());
        EXPECT_EQ(nextDay(c.recurrence, QDate::fromString(QString::fromLatin1(c.from), Qt::ISODate)),
                  QDate::fromString(QString::fromLatin1(c.expected), Qt::ISODate));
    }
}

TEST(Recurrence, NextDateKeepsTheLocalTimeAcrossAClockChange)
{
    ScopedTimeContext context; // New York moves its clocks forward on 9 March 2025
    const QDateTime before = test::utc("2025-03-08T09:30:00-05:00");
    // 09:30 EST is 14:30 UTC and 09:30 EDT the next day is 13:30 UTC, so this daily step is 23
    // hours long. Adding 24 hours would give 10:30.
    EXPECT_EQ(nextDate(Recurrence::daily, before), test::utc("2025-03-09T09:30:00-04:00"));
    EXPECT_EQ(nextDate(Recurrence::weekly, before), test::utc("2025-03-15T09:30:00-04:00"));
    // The evening of 31 January in New York is already 1 February in UTC: months count from the local day.
    EXPECT_EQ(nextDate(Recurrence::monthly, test::utc("2025-01-31T21:00:00-05:00")),
              test::utc("2025-02-28T21:00:00-05:00"));
}

TEST(Recurrence, WeekdaysFollowTheLocaleWeekend)
{
    // Saudi Arabia's weekend is Friday and Saturday.
    ScopedTimeContext context("Asia/Riyadh", QLocale(QLocale::Arabic, QLocale::SaudiArabia));
    // Confirms that Qt's locale data has the weekend this test relies on; otherwise the steps
    // below would fail for a reason outside the recurrence code.
    ASSERT_FALSE(QLocale(QLocale::Arabic, QLocale::SaudiArabia).weekdays().contains(Qt::Friday));
    EXPECT_EQ(nextDay(Recurrence::weekdays, QDate(2025, 3, 6)), QDate(2025, 3, 9)); // Thursday to Sunday
    // Sunday is a working day in this locale, so the step is a single day.
    EXPECT_EQ(nextDay(Recurrence::weekdays, QDate(2025, 3, 9)), QDate(2025, 3, 10));
}

TEST(Recurrence, NextOccurrenceWalksPastToday)
{
    ScopedTimeContext context;
    struct Case
    {
        const char *name;
        Recurrence recurrence;
        std::optional<QString> due;
        const char *today;
        const char *expected;
    };
    const auto day = [](const char *text) { return std::optional<QString>(QString::fromLatin1(text)); };
    // A due day that is missing or does not parse is replaced by today, so weekly on the 12th
    // gives the 19th. Shortened days stay short along the walk: from 31 January 2024 it goes 29
    // February, 29 March, 29 April, 29 May, and from 29 February 2020 it stays on the 28th even in
    // 2024, a leap year. The ancient days make the walk cover about two thousand years.
    const Case cases[] = {
        {"daily, three days overdue", Recurrence::daily, day("2025-03-09"), "2025-03-12", "2025-03-13"},
        {"daily, due tomorrow", Recurrence::daily, day("2025-03-13"), "2025-03-12", "2025-03-14"},
        {"daily, due today", Recurrence::daily, day("2025-03-12"), "2025-03-12", "2025-03-13"},
        {"daily, no due day", Recurrence::daily, std::nullopt, "2025-03-12", "2025-03-13"},
        {"weekly, no due day", Recurrence::weekly, std::nullopt, "2025-03-12", "2025-03-19"},
        {"daily, due day that does not parse", Recurrence::daily, day("12/03/2025"), "2025-03-12", "2025-03-13"},
        {"weekly, due last Monday, done Wednesday", Recurrence::weekly, day("2025-03-10"), "2025-03-12", "2025-03-17"},
        {"weekly, done early on the Saturday before", Recurrence::weekly, day("2025-03-17"), "2025-03-15",
         "2025-03-24"},
        {"weekdays, due Friday, done Friday", Recurrence::weekdays, day("2025-03-07"), "2025-03-07", "2025-03-10"},
        {"weekdays, due Friday, done Saturday", Recurrence::weekdays, day("2025-03-07"), "2025-03-08", "2025-03-10"},
        {"weekdays, due Saturday", Recurrence::weekdays, day("2025-03-08"), "2025-03-08", "2025-03-10"},
        {"monthly from the 31st, done on time", Recurrence::monthly, day("2024-01-31"), "2024-01-31", "2024-02-29"},
        {"monthly from the 31st, months overdue", Recurrence::monthly, day("2024-01-31"), "2024-05-10", "2024-05-29"},
        {"monthly from the 31st, years overdue", Recurrence::monthly, day("2023-01-31"), "2025-06-10", "2025-06-28"},
        {"yearly from 29 February", Recurrence::yearly, day("2020-02-29"), "2024-03-01", "2025-02-28"},
        {"yearly from an ancient day", Recurrence::yearly, day("0001-06-15"), "2025-03-12", "2025-06-15"},
        {"daily from an ancient day", Recurrence::daily, day("0001-01-01"), "2025-03-12", "2025-03-13"},
        {"weekdays from an ancient day", Recurrence::weekdays, day("0001-01-01"), "2025-03-14", "2025-03-17"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<TaskItem> next = nextOccurrence(repeatingTask(c.recurrence, c.due), noonOn(c.today));
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(next->dueDate, QString::fromLatin1(c.expected));
    }
}

TEST(Recurrence, NextOccurrenceJudgesTodayInTheUsersZone)
{
    ScopedTimeContext context;
    // 23:30 on 9 March in New York is already 10 March in UTC.
    const std::optional<TaskItem> next =
        nextOccurrence(repeatingTask(Recurrence::daily, std::nullopt), test::utc("2025-03-10T03:30:00Z"));
    ASSERT_TRUE(next.has_value());
    // Today is still the 9th for the user, so the next day is the 10th. Taking today from UTC
    // would give the 11th.
    EXPECT_EQ(next->dueDate, QStringLiteral("2025-03-10"));
}

TEST(Recurrence, TaskWithoutRecurrenceHasNoNextOccurrence)
{
    ScopedTimeContext context;
    // The due day alone is not enough: without a recurrence the result is empty, not an unchanged
    // task.
    EXPECT_FALSE(nextOccurrence(repeatingTask(std::nullopt, QStringLiteral("2025-03-01")), noonOn("2025-03-12")));
}

TEST(Recurrence, NextOccurrenceMovesOnlyTheDueDayAndAnUnacceptedStatus)
{
    ScopedTimeContext context;
    struct Case
    {
        TaskStatus before;
        TaskStatus after;
    };
    const Case cases[] = {
        {TaskStatus::backlog, TaskStatus::todo}, {TaskStatus::draft, TaskStatus::todo},
        {TaskStatus::todo, TaskStatus::todo},    {TaskStatus::doing, TaskStatus::doing},
        {TaskStatus::done, TaskStatus::done},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(toWire(c.before).toStdString());
        TaskItem task = repeatingTask(Recurrence::weekly, QStringLiteral("2025-03-10"), c.before);
        task.projectId = QUuid::fromString(u"99999999-8888-7777-6666-555555555555");
        task.priority = TaskPriority::high;
        task.remindAt = test::utc("2025-03-10T13:00:00Z"); // before the new due day, and kept anyway
        task.reminderKind = ReminderKind::alarm;
        task.completedAt = test::utc("2025-03-11T08:00:00Z");
        task.completionNote = QStringLiteral("Watered");
        task.notes = QStringLiteral("Ferns first");

        const std::optional<TaskItem> next = nextOccurrence(task, noonOn("2025-03-12"));
        ASSERT_TRUE(next.has_value());
        // Compares whole tasks, so the completion time, its note, the reminder and the project
        // must come through unchanged along with the rest.
        TaskItem expected = task;
        // Weekly from the 10th with today the 12th: the first step already lies past today.
        expected.dueDate = QStringLiteral("2025-03-17");
        expected.status = c.after;
        EXPECT_EQ(*next, expected);
    }
}

// The arithmetic jumps must land on exactly the days a one-step-at-a-time walk lands on, including month ends,
// leap days and weekends, for every start day in a span of years.
TEST(Recurrence, BoundedWalkMatchesTheStepByStepWalk)
{
    ScopedTimeContext context;
    // A leap day, the day after a February of 28 days, and the last day of a year.
    const QDate todays[] = {QDate(2024, 2, 29), QDate(2025, 3, 1), QDate(2025, 12, 31)};
    const Recurrence recurrences[] = {Recurrence::daily, Recurrence::weekdays, Recurrence::weekly, Recurrence::monthly,
                                      Recurrence::yearly};
    for (const Recurrence recurrence : recurrences) {
        for (const QDate &today : todays) {
            // Runs 40 days past today, so starts in the future are covered too, and with them the
            // rule that at least one step is taken.
            for (QDate start(2022, 12, 20); start <= today.addDays(40); start = start.addDays(1)) {
                const auto walked = walkRecurrence(recurrence, start, today);
                const auto expected = plainWalk(recurrence, start, today);
                // Over twelve thousand combinations pass through here. Only a mismatch is
                // reported, and the test ends at the first one, since a wrong jump would probably
                // fail for many start days in a row.
                if (walked != expected) {
                    ADD_FAILURE() << toWire(recurrence).toStdString() << " from "
                                  << start.toString(Qt::ISODate).toStdString() << " to "
                                  << today.toString(Qt::ISODate).toStdString();
                    return;
                }
            }
        }
    }
}

TEST(Recurrence, BoundedWalkMatchesTheStepByStepWalkFromAncientDays)
{
    ScopedTimeContext context;
    // Starts on month ends and a leap day, so the monthly and yearly walks have to shorten the day
    // early and keep it short for centuries.
    const QDate starts[] = {QDate(1, 1, 31), QDate(1600, 2, 29), QDate(1899, 12, 31), QDate(1970, 5, 30)};
    const Recurrence recurrences[] = {Recurrence::daily, Recurrence::weekdays, Recurrence::weekly, Recurrence::monthly,
                                      Recurrence::yearly};
    const QDate today(2025, 3, 12);
    for (const Recurrence recurrence : recurrences) {
        for (const QDate &start : starts) {
            SCOPED_TRACE(toWire(recurrence).toStdString() + " from " + start.toString(Qt::ISODate).toStdString());
            const auto walked = walkRecurrence(recurrence, start, today);
            // Has to stop the test here, because the next line reads the value.
            ASSERT_TRUE(walked.has_value());
            // The reference really takes each step: daily from year 1 that is roughly 739,000 of
            // them, which is why only four starts are used.
            EXPECT_EQ(*walked, plainWalk(recurrence, start, today));
        }
    }
}

TEST(Recurrence, WalkStopsWhenAStepCannotAdvance)
{
    ScopedTimeContext context;
    // The last day QDate can represent, found by bisection so the test does not assume Qt's exact limit.
    qint64 valid = QDate(2025, 3, 12).toJulianDay();
    qint64 invalid = std::numeric_limits<qint64>::max() / 2;
    ASSERT_FALSE(QDate::fromJulianDay(invalid).isValid());
    // Throughout the loop, valid is a day QDate accepts and invalid one it rejects; the assertion
    // above secures the upper end. When they are neighbours, valid is the last day.
    while (invalid - valid > 1) {
        // Lies strictly between the two, as the gap is at least 2 here, so each round narrows the
        // range and the loop ends.
        const qint64 middle = valid + (invalid - valid) / 2;
        (QDate::fromJulianDay(middle).isValid() ? valid : invalid) = middle;
    }
    const QDate edge = QDate::fromJulianDay(valid);
    ASSERT_TRUE(edge.isValid());
    ASSERT_FALSE(edge.addDays(1).isValid());
    for (const Recurrence recurrence :
         {Recurrence::daily, Recurrence::weekdays, Recurrence::weekly, Recurrence::monthly, Recurrence::yearly}) {
        SCOPED_TRACE(toWire(recurrence).toStdString());
        // The start lies far beyond today, but the walk still owes a next day. None exists after
        // the edge for any of the five recurrences, so the result is empty.
        EXPECT_FALSE(walkRecurrence(recurrence, edge, QDate(2025, 3, 12)).has_value());
        const QDateTime moment = edge.startOfDay(TimeContext::timeZone());
        // QDateTime counts milliseconds in 64 bits and does not reach as far as QDate, so the edge
        // may have no valid moment. The check below runs only if it has one.
        if (moment.isValid()) {
            // With nowhere to go, nextDate() hands back the moment it was given, where the walk
            // returns an empty result.
            EXPECT_EQ(nextDate(recurrence, moment), moment);
        }
    }
}

} // namespace
} // namespace tandro
