// Rollover rules: their sentences, their JSON form and the moves of overdue tasks.
#include "model/RolloverRule.h"

#include "TaskListFixtures.h"
#include "platform/Errors.h"
#include "platform/TimeContext.h"
#include "support/TestSupport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace listtest;

// Checks rollover rules in three respects: the sentences that describe them, their JSON form, and
// the day to which they move overdue tasks. Most rules come from this helper, which gives them one
// fixed id, and a test then sets further fields on its own copy. The move tests share a fixture
// that holds New York as the current zone and passes the tasks, the rules and a fixed moment to
// rolloverMoves. Days are numbered from 1 for Monday to 7 for Sunday.
RolloverRule skipping(WeekdaySet days)
{
    RolloverRule rule;
    rule.id = uuid(500);
    rule.skipDays = std::move(days);
    return rule;
}

TEST(RolloverRuleText, SummaryAndExplanation)
{
    struct Case
    {
        const char *name;
        WeekdaySet days;
        bool staysOverdue;
        const char *summary;
        const char *explanation;
    };
    // Both an empty set and a full one give this sentence, so those cases carry a null explanation
    // instead of repeating it.
    const QString everyDay = QStringLiteral("Left undone, a task moves to the next day \u2014 every day.");
    // The explanation tells one run of skipped days: the open day before it and the open day after
    // it. With {3, 5} the run is Wednesday alone, so Tuesday leads to Thursday and Friday goes
    // unmentioned. With {7, 1} the run wraps over the end of the week, from Saturday to Tuesday,
    // while the summary still lists the days in ascending order as Mon, Sun.
    const Case cases[] = {
        {"stays overdue wins over days",
         {6, 7},
         true,
         "Stays overdue",
         "These tasks keep their day and turn red, as they would with roll over off."},
        {"weekend", {6, 7}, false, "Skips the weekend", "Left undone on Friday, a task moves straight to Monday."},
        {"weekdays",
         {1, 2, 3, 4, 5},
         false,
         "Skips weekdays",
         "Left undone on Sunday, a task moves straight to Saturday."},
        {"one day", {2}, false, "Skips Tue", "Left undone on Monday, a task moves straight to Wednesday."},
        {"only the first run is told",
         {3, 5},
         false,
         "Skips Wed, Fri",
         "Left undone on Tuesday, a task moves straight to Thursday."},
        {"run starting on Monday",
         {1, 3, 5},
         false,
         "Skips Mon, Wed, Fri",
         "Left undone on Sunday, a task moves straight to Tuesday."},
        {"run wrapping past Sunday",
         {7, 1},
         false,
         "Skips Mon, Sun",
         "Left undone on Saturday, a task moves straight to Tuesday."},
        {"six days",
         {1, 2, 3, 4, 5, 6},
         false,
         "Skips Mon, Tue, Wed, Thu, Fri, Sat",
         "Left undone on Sunday, a task moves straight to Sunday."},
        {"no days", {}, false, "Moves to the next day", nullptr},
        {"all seven days", {1, 2, 3, 4, 5, 6, 7}, false, "Moves to the next day", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RolloverRule rule = skipping(c.days);
        // Set after the days so that the first case holds both, which shows that the flag hides
        // the skipped days in either text.
        rule.staysOverdue = c.staysOverdue;
        EXPECT_EQ(rule.summary(), QString::fromUtf8(c.summary));
        EXPECT_EQ(rule.explanation(), c.explanation ? QString::fromUtf8(c.explanation) : everyDay);
    }
}

TEST(RolloverRuleJson, MissingAndNullKeysTakeDefaults)
{
    // The first text leaves out every key but the id; the second spells them as null, adds an
    // unknown key and writes the id in capitals. Both must decode to the same rule.
    for (const char *json : {R"({"id":"0000000a-0000-4000-8000-00000000000b"})",
                             R"({"id":"0000000A-0000-4000-8000-00000000000B","project_ids":null,"no_project":null,
                                 "skip_days":null,"stays_overdue":null,"extra":1})"}) {
        SCOPED_TRACE(json);
        const RolloverRule rule = RolloverRule::fromJson(test::object(json));
        EXPECT_EQ(rule.id, QUuid(QStringLiteral("0000000a-0000-4000-8000-00000000000b")));
        EXPECT_TRUE(rule.projectIds.isEmpty());
        EXPECT_FALSE(rule.noProject);
        EXPECT_TRUE(rule.skipDays.empty());
        EXPECT_FALSE(rule.staysOverdue);
        // A rule with no project ids and without the no-project flag is aimed at nothing in
        // particular, and so applies to every task.
        EXPECT_TRUE(rule.isForEveryTask());
    }
}

TEST(RolloverRuleJson, PresentValuesMustDecode)
{
    struct Case
    {
        const char *name;
        const char *json;
    };
    // Only a missing or null key falls back to a default. A value of the wrong type is refused
    // rather than converted, so "6", 6.5 and a 1 for a flag all throw. From the third case on the
    // id is valid, which leaves the other key as the one reason for the failure.
    const Case cases[] = {
        {"no id", R"({"skip_days":[6]})"},
        {"id is no UUID", R"({"id":"rule-1"})"},
        {"project id is no UUID", R"({"id":"00000000-0000-4000-8000-000000000001","project_ids":["home"]})"},
        {"project ids not an array", R"({"id":"00000000-0000-4000-8000-000000000001","project_ids":"x"})"},
        {"day as text", R"({"id":"00000000-0000-4000-8000-000000000001","skip_days":["6"]})"},
        {"fractional day", R"({"id":"00000000-0000-4000-8000-000000000001","skip_days":[6.5]})"},
        {"flag as text", R"({"id":"00000000-0000-4000-8000-000000000001","no_project":"yes"})"},
        {"stays overdue as number", R"({"id":"00000000-0000-4000-8000-000000000001","stays_overdue":1})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(RolloverRule::fromJson(test::object(c.json)), DecodeError);
    }
}

TEST(RolloverRuleJson, EncodesProjectIdsInLowerCaseAndDaysAscending)
{
    RolloverRule rule;
    rule.id = QUuid(QStringLiteral("abcdef00-0000-4000-8000-0000000000aa"));
    // QUuid holds a value, not its spelling, so the capitals here are lost at once. The case seen
    // in the output is chosen by toJson: capitals for the rule's own id, small letters for project
    // ids.
    rule.projectIds = {QUuid(QStringLiteral("ABCDEF00-0000-4000-8000-0000000000BB")), uuid(2)};
    rule.noProject = true;
    rule.skipDays = {7, 1, 6};

    const QJsonObject json = rule.toJson();
    EXPECT_EQ(json.value(QLatin1String("id")).toString(), QStringLiteral("ABCDEF00-0000-4000-8000-0000000000AA"));
    // Project ids keep the order of the list, the one ending in bb before the 2, whereas the days
    // below come out sorted.
    EXPECT_EQ(json.value(QLatin1String("project_ids")).toArray(),
              (QJsonArray{QStringLiteral("abcdef00-0000-4000-8000-0000000000bb"),
                          QStringLiteral("00000000-0000-4000-8000-000000000002")}));
    EXPECT_EQ(json.value(QLatin1String("skip_days")).toArray(), (QJsonArray{1, 6, 7}));
    EXPECT_TRUE(json.value(QLatin1String("no_project")).toBool());
    // Compared as a whole value, because toBool() would also give false if the key were missing.
    EXPECT_EQ(json.value(QLatin1String("stays_overdue")), QJsonValue(false));
    EXPECT_EQ(RolloverRule::fromJson(json), rule);
}

TEST(RolloverRuleJson, RepeatedDaysCollapseAndDayOrderDoesNotMatter)
{
    const RolloverRule a =
        RolloverRule::fromJson(test::object(R"({"id":"00000000-0000-4000-8000-000000000001","skip_days":[7,6,6]})"));
    const RolloverRule b =
        RolloverRule::fromJson(test::object(R"({"id":"00000000-0000-4000-8000-000000000001","skip_days":[6,7]})"));
    // The repeated 6 disappears and the order 7, 6 is forgotten, leaving the set {6, 7}.
    EXPECT_EQ(a.skipDays, weekendDays());
    EXPECT_EQ(a, b);
    // Equal rules must hash alike, or lookups in a QHash or QSet would miss them.
    EXPECT_EQ(qHash(a), qHash(b));

    // Project ids are compared as a list, so the same two ids in another order make a different
    // rule, unlike the days.
    RolloverRule swapped = a;
    swapped.projectIds = {uuid(2), uuid(1)};
    RolloverRule ordered = a;
    ordered.projectIds = {uuid(1), uuid(2)};
    EXPECT_NE(swapped, ordered);
}

// New York: 2025-03-09 is the first day of daylight-saving time, so a day there starts at 05:00Z before it and
// at 04:00Z from it on.
class RolloverMovesTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so the zone is in place before the body runs
    // and is released afterwards.
    ScopedTimeContext time{"America/New_York"};

    // Takes the calendar at the moment of the call. The instant is given in UTC, but the
    // calendar's zone decides which day it falls on.
    QList<RolloverMove> movesAt(const char *nowUtc, const QList<TaskItem> &tasks, const QList<RolloverRule> &rules)
    {
        return rolloverMoves(tasks, rules, at(nowUtc), DayCalendar::current());
    }
};

TEST_F(RolloverMovesTest, LandingDayFollowsTheSkipDays)
{
    struct Case
    {
        const char *name;
        const char *now;
        WeekdaySet days;
        const char *landing;
    };
    // The landing day is today if today is not skipped, otherwise the next day that is not. It is
    // given as the instant at which that day starts locally: from Saturday the 15th, skipping 6
    // and 7, Monday the 17th at 04:00Z. With all seven days skipped no day would qualify, so the
    // task lands on today.
    const Case cases[] = {
        {"Saturday under the weekend rule lands on Monday", "2025-03-15T15:00:00Z", {6, 7}, "2025-03-17T04:00:00Z"},
        {"Wednesday under the weekend rule lands today", "2025-03-12T15:00:00Z", {6, 7}, "2025-03-12T04:00:00Z"},
        {"Monday skipping Monday to Saturday lands on Sunday",
         "2025-03-10T15:00:00Z",
         {1, 2, 3, 4, 5, 6},
         "2025-03-16T04:00:00Z"},
        {"Sunday skipping Monday to Saturday lands today",
         "2025-03-16T15:00:00Z",
         {1, 2, 3, 4, 5, 6},
         "2025-03-16T04:00:00Z"},
        {"all seven days skipped lands today", "2025-03-15T15:00:00Z", {1, 2, 3, 4, 5, 6, 7}, "2025-03-15T04:00:00Z"},
        // Two calendar days after Saturday 8 March is Monday 10 March, which starts an hour earlier in UTC.
        {"steps are calendar days across the clock change", "2025-03-08T15:00:00Z", {6, 7}, "2025-03-10T04:00:00Z"},
        // 03:00Z on the 15th is still Friday evening in New York: today is Friday, not skipped.
        {"the day is the user's, not UTC's", "2025-03-15T03:00:00Z", {6, 7}, "2025-03-14T04:00:00Z"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Due before every moment in the table, so the task is overdue in each case. The landing
        // day is counted from now and not from this date.
        const TaskItem overdue = dueOn(task(1), QStringLiteral("2025-03-01"));
        const QList<RolloverMove> moves = movesAt(c.now, {overdue}, {skipping(c.days)});
        // Stops here on a wrong count, since the next lines read the first element.
        ASSERT_EQ(moves.size(), 1);
        EXPECT_EQ(moves[0].taskId, overdue.id);
        EXPECT_EQ(moves[0].date, at(c.landing));
    }
}

TEST_F(RolloverMovesTest, OnlyOverdueUnfinishedTasksWithADayMove)
{
    // Only the last two qualify: an unfinished status, backlog included, and a due day before
    // today. A text that is not a day is passed over without an exception, and so is a missing
    // one.
    const QList<TaskItem> tasks = {
        dueOn(task(1), QStringLiteral("2025-03-12")),                               // due today
        withStatus(dueOn(task(2), QStringLiteral("2025-03-01")), TaskStatus::done), // done
        task(3),                                                                    // no due day
        dueOn(task(4), QStringLiteral("soon")),                                     // not a day
        dueOn(task(5), QStringLiteral("2025-03-20")),                               // later
        withStatus(dueOn(task(6), QStringLiteral("2025-03-11")), TaskStatus::backlog),
        dueOn(task(7), QStringLiteral("2025-02-28")),
    };
    // Just after midnight in New York on Wednesday 12 March.
    const QList<RolloverMove> moves = movesAt("2025-03-12T04:30:00Z", tasks, {});
    // Midnight in New York, half an hour before the moment used. Task 6, due the day before, is
    // thus already overdue. With no rules at all a task lands on today, and the moves keep the
    // order of the tasks.
    const QDateTime today = at("2025-03-12T04:00:00Z");
    EXPECT_EQ(moves, (QList<RolloverMove>{{uuid(6), today}, {uuid(7), today}}));
}

TEST_F(RolloverMovesTest, AimedRulesWinOverRulesForEveryTask)
{
    const QUuid projectP = uuid(100);
    const QUuid projectQ = uuid(101);
    // The due day is long past, so every task built here is overdue and only the rules decide what
    // happens to it.
    const auto overdue = [](int n) { return dueOn(task(n), QStringLiteral("2025-03-01")); };
    const char *saturday = "2025-03-15T15:00:00Z";
    const QDateTime saturdayStart = at("2025-03-15T04:00:00Z");
    const QDateTime monday = at("2025-03-17T04:00:00Z");
    const QDateTime tuesday = at("2025-03-18T04:00:00Z");

    {
        SCOPED_TRACE("every task skips the weekend; project P stays overdue");
        // Without project ids or the no-project flag, this rule covers all tasks.
        RolloverRule everyTask = skipping({6, 7});
        RolloverRule forP;
        forP.id = uuid(501);
        forP.projectIds = {projectP};
        forP.staysOverdue = true;
        const QList<RolloverMove> moves =
            movesAt(saturday, {inProject(overdue(1), projectP), inProject(overdue(2), projectQ), overdue(3)},
                    {everyTask, forP});
        // Task 1 has no move at all, because the rule for its project says it stays overdue. That
        // rule is second in the list, so being aimed counts for more than coming first. Tasks 2
        // and 3 fall back to the general rule and go from Saturday to Monday.
        EXPECT_EQ(moves, (QList<RolloverMove>{{uuid(2), monday}, {uuid(3), monday}}));
    }
    {
        SCOPED_TRACE("tasks without a project skip Monday; every task stays overdue");
        RolloverRule noProject;
        noProject.id = uuid(502);
        // This aims the rule at tasks that have no project, so it outranks a general rule just as
        // one with project ids does.
        noProject.noProject = true;
        noProject.skipDays = {1};
        RolloverRule everyTask;
        everyTask.id = uuid(503);
        everyTask.staysOverdue = true;
        // Hides the outer variable of the same name: here it is the current moment, 11:00 on
        // Monday in New York, not the start of that day.
        const char *monday = "2025-03-17T15:00:00Z";
        const QList<RolloverMove> moves =
            movesAt(monday, {overdue(1), inProject(overdue(2), projectP)}, {noProject, everyTask});
        // Task 1 has no project, so the aimed rule skips Monday and moves it to Tuesday. Task 2
        // has one, so only the general rule applies and it stays where it is.
        EXPECT_EQ(moves, (QList<RolloverMove>{{uuid(1), tuesday}}));
    }
    {
        SCOPED_TRACE("the first matching rule of a kind wins");
        // The names do not give the order: the list passed below starts with second. Both rules
        // include project P, so position alone decides between them.
        RolloverRule first = skipping({6});
        first.projectIds = {projectQ, projectP};
        RolloverRule second = skipping({});
        second.id = uuid(504);
        second.projectIds = {projectP};
        const QList<RolloverMove> moves = movesAt(saturday, {inProject(overdue(1), projectP)}, {second, first});
        // The rule at the front skips no days, so the task lands on Saturday itself. Had the other
        // one won, Saturday would be skipped and the task would land on Sunday.
        EXPECT_EQ(moves, (QList<RolloverMove>{{uuid(1), saturdayStart}}));
    }
}

} // namespace
} // namespace tandro
