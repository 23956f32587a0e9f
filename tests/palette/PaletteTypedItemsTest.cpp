// The typed rows of the reschedule, date, reminder and send-time lists as the app reads queries: the shared date
// detector through typedReadings(), against the fixture's Monday 10 March 2025, 11:00 in New York.
#include "palette/PaletteFixture.h"
#include "palette/TypedReadings.h"

#include "model/Reminder.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace test;
using Kind = PaletteMode::Kind;

class PaletteTypedItems : public PaletteFixture
{
protected:
    QStringList rows(const PaletteMode &mode, const QString &query)
    {
        return describe(lists(typedReadings()).items(mode, query));
    }
    // Runs the first visible row and answers the one call it made.
    QString chooseFirst(const PaletteMode &mode, const QString &query)
    {
        const QList<PaletteItem> items = lists(typedReadings()).items(mode, query);
        EXPECT_FALSE(items.isEmpty());
        actions.calls.clear();
        runPaletteItem(items, 0, {});
        EXPECT_EQ(actions.calls.size(), 1);
        return actions.calls.value(0);
    }
    static QString timeRow(const char *iso, const QString &trail = QString())
    {
        return relativeDateTimeLabel(utc(iso), TimeContext::now()) + QStringLiteral(" | - | calendar.badge.clock") +
               trail;
    }

    const PaletteMode reschedule = PaletteMode::of(Kind::reschedule);
    const PaletteMode remind = PaletteMode::of(Kind::remind);
};

TEST_F(PaletteTypedItems, TypedDaysInRescheduleAndPickDate)
{
    attachFixture();
    select(1);
    struct Case
    {
        const char16_t *query;
        QStringList rows;
    };
    const Case cases[] = {
        // The Friday the detector reads, at the start of the day, its distance from today beside it.
        {u"friday 3pm", {"Friday, March 14, 2025 | In 4 days | calendar"}},
        // A preset shown for the same day stands for it; one the query hides does not.
        {u"today", {"Today | Mon, Mar 10 | sun.max"}},
        {u"tomorrow", {"Tomorrow | Tue, Mar 11 | sunrise"}},
        {u"in 2 weeks", {"Monday, March 24, 2025 | In 14 days | calendar"}},
        {u"mon", {"Monday, March 10, 2025 | Today | calendar"}},
        // Days in the past are offered, counted back.
        {u"yesterday", {"Sunday, March 9, 2025 | Yesterday | calendar"}},
        {u"last monday", {"Monday, March 3, 2025 | 7 days ago | calendar"}},
        {u"Mar 8", {"Sunday, March 8, 2026 | In 363 days | calendar"}},
        {u"2025-03-08", {"Saturday, March 8, 2025 | 2 days ago | calendar"}},
        // Not days: the filtered list alone.
        {u"weekend", {"This weekend | Sat, Mar 15 | beach.umbrella"}},
        {u"in 90 min", {}},
        {u"qqq", {}},
    };
    for (const Case &c : cases) {
        const QString query = QString::fromUtf16(c.query);
        SCOPED_TRACE(query.toStdString());
        EXPECT_EQ(rows(reschedule, query), c.rows);
    }
    EXPECT_EQ(chooseFirst(reschedule, QStringLiteral("friday 3pm")), "setDueDate at 2025-03-14T04:00:00Z");
    EXPECT_EQ(chooseFirst(reschedule, QStringLiteral("last monday")), "setDueDate at 2025-03-03T05:00:00Z");

    const PaletteMode pickDate = PaletteMode::of(Kind::pickDate);
    EXPECT_EQ(rows(pickDate, QStringLiteral("next friday")),
              QStringList{"Friday, March 14, 2025 | In 4 days | calendar"});
    EXPECT_EQ(rows(pickDate, QStringLiteral("today")), QStringList{"Monday, March 10, 2025 | Today | calendar"})
        << "the picker's list has no presets to stand for the day";
    EXPECT_EQ(chooseFirst(pickDate, QStringLiteral("next friday")), "setDueDate at 2025-03-14T04:00:00Z");

    // The title in the user's locale, numeric dates in its order.
    TimeContext::setLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(rows(reschedule, QStringLiteral("14.3.")),
              QStringList{"Freitag, 14. M\u00E4rz 2025 | In 4 days | calendar"});
}

TEST_F(PaletteTypedItems, TypedTimesInRemind)
{
    attachFixture();
    select(1);
    struct Case
    {
        const char16_t *query;
        QStringList rows;
    };
    const Case cases[] = {
        {u"in 90 min", {timeRow("2025-03-10T16:30:00Z")}},
        {u"friday 3pm", {timeRow("2025-03-14T19:00:00Z")}},
        // "In an hour" does not contain this query, so the typed hour stands alone.
        {u"in 1 hour", {timeRow("2025-03-10T16:00:00Z")}},
        // Tomorrow at noon is hours from "Tomorrow morning", which stays listed after it.
        {u"tomorrow",
         {timeRow("2025-03-11T16:00:00Z"),
          "Tomorrow morning | " + relativeDateTimeLabel(utc("2025-03-11T13:00:00Z"), TimeContext::now()) + " | bell"}},
        // A typed time within a minute of a preset that the query keeps listed is that preset's row alone.
        {u"tomorrow morning",
         {"Tomorrow morning | " + relativeDateTimeLabel(utc("2025-03-11T13:00:00Z"), TimeContext::now()) + " | bell"}},
        {u"this evening",
         {"This evening | " + relativeDateTimeLabel(utc("2025-03-10T22:00:00Z"), TimeContext::now()) + " | bell"}},
        // Past times are never offered.
        {u"yesterday 3pm", {}},
        {u"10am", {}},
        {u"in 0 minutes", {}},
        {u"remind me in 5m", {}},
        {u"in 1.5 h", {}},
    };
    for (const Case &c : cases) {
        const QString query = QString::fromUtf16(c.query);
        SCOPED_TRACE(query.toStdString());
        EXPECT_EQ(rows(remind, query), c.rows);
    }
    EXPECT_EQ(chooseFirst(remind, QStringLiteral("in 90 min")), "setReminder at 2025-03-10T16:30:00Z");

    // The send-time list reads the same way, and its typed row leads on to the routes.
    const PaletteMode schedule = PaletteMode::of(Kind::scheduleDelegate);
    EXPECT_EQ(rows(schedule, QStringLiteral("friday 3pm")), QStringList{timeRow("2025-03-14T19:00:00Z", " >")});
    EXPECT_EQ(chooseFirst(schedule, QStringLiteral("friday 3pm")), "showMode delegate at 2025-03-14T19:00:00Z");
    EXPECT_TRUE(rows(schedule, QStringLiteral("yesterday 3pm")).isEmpty());
}

} // namespace
} // namespace tandro
