// Pending reminders, alarms, the quick reminder presets around 18:00 and across a clock change, moments in clock
// gaps, and the relative moment label.
#include "model/Reminder.h"

#include "model/Recurrence.h"
#include "platform/TimeContext.h"
#include "support/TestSupport.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Feeds the reminder functions fixed instants and compares what they return with values worked out
// by hand. The preset and label tests first build a ScopedTimeContext, which has to stay alive
// while they run because the expected days and times are those of its zone. The pending and
// clock-gap tests need none, since the reference moment or the zone is passed in. Most checks are
// rows of a table run through one loop, where SCOPED_TRACE adds the row's name to a failure.
TaskItem taskWithReminder(std::optional<QDateTime> remindAt, std::optional<ReminderKind> kind,
                          TaskStatus status = TaskStatus::todo)
{
    TaskItem task;
    task.id = QUuid::fromString(u"11111111-2222-3333-4444-555555555555");
    task.title = QStringLiteral("Call the bank");
    task.status = status;
    task.remindAt = std::move(remindAt);
    task.reminderKind = kind;
    return task;
}

TEST(Reminder, PendingReminderAndAlarm)
{
    // The two moments are one second apart, so the cases sit tightly on both sides of the boundary
    // between pending and past.
    const QDateTime moment = test::utc("2025-03-12T15:00:00Z");
    const QDateTime later = test::utc("2025-03-12T15:00:01Z");
    struct Case
    {
        const char *name;
        TaskItem task;
        std::optional<Reminder> pending;
        bool alarm;
    };
    // The two answers are independent. A reminder is pending only while its time is strictly ahead
    // and the task is not done, and a missing kind counts as notify. hasAlarm looks at neither the
    // clock nor the status: it stays true for a past time or a done task, but needs both a time
    // and the alarm kind.
    const Case cases[] = {
        {"ahead, no kind: a notification", taskWithReminder(later, std::nullopt), Reminder{later, ReminderKind::notify},
         false},
        {"ahead, alarm", taskWithReminder(later, ReminderKind::alarm), Reminder{later, ReminderKind::alarm}, true},
        {"exactly now is no longer pending", taskWithReminder(moment, ReminderKind::notify), std::nullopt, false},
        {"in the past, alarm", taskWithReminder(test::utc("2025-03-11T15:00:00Z"), ReminderKind::alarm), std::nullopt,
         true},
        {"done task with a future alarm", taskWithReminder(later, ReminderKind::alarm, TaskStatus::done), std::nullopt,
         true},
        {"kind without a time", taskWithReminder(std::nullopt, ReminderKind::alarm), std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pendingReminder(c.task, moment), c.pending);
        EXPECT_EQ(hasAlarm(c.task), c.alarm);
    }
}

// Keeps the order of the presets, so comparing the result checks which ones are offered and also
// their sequence.
QStringList titlesOf(const QList<ReminderPreset> &presets)
{
    QStringList titles;
    for (const ReminderPreset &preset : presets) {
        titles.append(preset.title);
    }
    return titles;
}

TEST(Reminder, PresetsBeforeAndAfterSixInTheEvening)
{
    ScopedTimeContext context; // New York, EDT in March after the 9th
    const QDateTime at1759 = test::utc("2025-03-12T17:59:00-04:00");
    const QList<ReminderPreset> before = reminderPresets(at1759);
    // ASSERT ends the test on a wrong count, before the indexes below could run past the end of
    // the list.
    ASSERT_EQ(before.size(), 4);
    EXPECT_EQ(titlesOf(before), (QStringList{QStringLiteral("In an hour"), QStringLiteral("This evening"),
                                             QStringLiteral("Tomorrow morning"), QStringLiteral("Next week")}));
    // An hour is added to the exact minute, 17:59 to 18:59, which is later than the 18:00 of the
    // next preset. The list is therefore not sorted by date.
    EXPECT_EQ(before[0].date, test::utc("2025-03-12T18:59:00-04:00"));
    EXPECT_EQ(before[1].date, test::utc("2025-03-12T18:00:00-04:00"));
    EXPECT_EQ(before[2].date, test::utc("2025-03-13T09:00:00-04:00"));
    // Next week means the same weekday seven days on at nine o'clock: Wednesday the 12th gives
    // Wednesday the 19th.
    EXPECT_EQ(before[3].date, test::utc("2025-03-19T09:00:00-04:00"));

    // At exactly 18:00 the evening preset is gone, because its moment must still lie ahead.
    const QList<ReminderPreset> after = reminderPresets(test::utc("2025-03-12T18:00:00-04:00"));
    EXPECT_EQ(titlesOf(after), (QStringList{QStringLiteral("In an hour"), QStringLiteral("Tomorrow morning"),
                                            QStringLiteral("Next week")}));
}

TEST(Reminder, PresetsUseLocalDaysAcrossAClockChange)
{
    ScopedTimeContext context;
    // 22:00 on Saturday 8 March in New York (03:00 UTC on the 9th); the clocks go forward that night.
    const QList<ReminderPreset> presets = reminderPresets(test::utc("2025-03-09T03:00:00Z"));
    // It is past 18:00, so there is no evening preset and index 1 is tomorrow morning, index 2
    // next week.
    ASSERT_EQ(presets.size(), 3);
    // Tomorrow is counted from the local Saturday; counting from the UTC day would give the 10th.
    // Nine o'clock is also a wall-clock time: eleven elapsed hours after 22:00 would show 10:00,
    // as one hour is skipped.
    EXPECT_EQ(presets[1].date, test::utc("2025-03-09T09:00:00-04:00"));
    EXPECT_EQ(presets[2].date, test::utc("2025-03-15T09:00:00-04:00"));
}

TEST(Reminder, LocalMomentInClockGapsAndRepeats)
{
    const QTimeZone newYork("America/New_York");
    struct Case
    {
        const char *name;
        QDate day;
        QTime time;
        const char *expected;
    };
    // On 9 March the clocks jump from 02:00 to 03:00, so 02:30 becomes 03:00 EDT, which is 07:00Z,
    // and is not pushed on to 03:30. On 2 November 01:30 happens at 05:30Z and again at 06:30Z,
    // and the first is taken.
    const Case cases[] = {
        {"ordinary", QDate(2025, 3, 12), QTime(18, 0), "2025-03-12T22:00:00Z"},
        {"skipped: the first moment after the gap", QDate(2025, 3, 9), QTime(2, 30), "2025-03-09T07:00:00Z"},
        {"repeated: the earlier of the two", QDate(2025, 11, 2), QTime(1, 30), "2025-11-02T05:30:00Z"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(localMoment(c.day, c.time, newYork), test::utc(c.expected));
    }
}

TEST(Reminder, RelativeDateTimeLabel)
{
    ScopedTimeContext context("America/New_York", QLocale(QLocale::English, QLocale::UnitedStates),
                              test::utc("2025-03-12T10:00:00-04:00"));
    const QDateTime now = TimeContext::now();
    struct Case
    {
        const char *name;
        const char *date;
        const char *expected;
    };
    // The day word follows the local calendar day: 23:30 in New York is already 03:30Z on the
    // 13th, yet it gets no "Tomorrow". Other dates show month and day, and the year only when it
    // differs from that of the reference.
    const Case cases[] = {
        {"later today", "2025-03-12T18:05:00-04:00", "6:05 PM"},
        {"late today in New York, tomorrow in UTC", "2025-03-12T23:30:00-04:00", "11:30 PM"},
        {"tomorrow morning", "2025-03-13T09:00:00-04:00", "Tomorrow 9:00 AM"},
        {"yesterday", "2025-03-11T21:15:00-04:00", "Yesterday 9:15 PM"},
        {"this year", "2025-07-04T12:00:00-04:00", "Jul 4 12:00 PM"},
        {"last year", "2024-12-31T08:00:00-05:00", "Dec 31, 2024 8:00 AM"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(relativeDateTimeLabel(test::utc(c.date), now), QString::fromUtf8(c.expected));
    }
    // The year is judged against the reference, not against today.
    EXPECT_EQ(relativeDateTimeLabel(test::utc("2025-07-04T12:00:00-04:00"), test::utc("2024-06-01T12:00:00Z")),
              QStringLiteral("Jul 4, 2025 12:00 PM"));
    // Under the C locale, whose short time has seconds, the label still shows the hour and the minute.
    TimeContext::setLocale(QLocale::c());
    EXPECT_EQ(relativeDateTimeLabel(test::utc("2025-03-12T13:53:00-04:00"), now), QStringLiteral("13:53"));
}

} // namespace
} // namespace tandro
