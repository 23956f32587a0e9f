// The completion statistics over small hand-made accounts: attribution, day buckets, the heat map's span, levels
// and labels, streaks, the ranked breakdowns, and the calendar rules across clock changes, zones and locales.
#include "analytics/Analytics.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

namespace tandro {
namespace {

// Checks how tasks, the activity log and projects become completion statistics. `buildAnalytics`
// takes the clock and the calendar as arguments, so no test depends on the machine's date, zone or
// locale. Small builders make tasks and log rows that are tied together by a number: the task with
// number n is attributed through the log row with the same n. Most rules sit in one table whose
// cases fill the inputs and then check the result, while clock changes, zones, week starts,
// weekday numbers and heat levels have tests of their own.
const QByteArray NewYork = "America/New_York";
// The dates in the expected results are reckoned from this day. Moving it would shift week starts,
// month labels and future flags along with it.
const QDate Today(2025, 3, 5); // a Wednesday; the week began on Sunday, March 2 (Monday, March 3 for en_GB)

// Builds the same id for the same number on every run. The last byte keeps tasks and projects
// apart: task 1 and project 1 share the number but differ in kind, 1 against 2.
QUuid uuid(int n, uchar kind = 1)
{
    return QUuid(uint(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, kind);
}

// Takes a wall-clock time in the zone and returns it in UTC, so the code under test must convert
// back to find the day. Noon on March 5 in New York goes in as 17:00 UTC.
QDateTime at(QDate day, int hour = 12, int minute = 0, const QByteArray &zone = NewYork)
{
    return QDateTime(day, QTime(hour, minute), QTimeZone(zone)).toUTC();
}

// Sets both things a completion needs, the done status and a time. Cases that want a task left out
// start from here and take one of the two away.
TaskItem doneTask(int n, const QDateTime &completedAt, std::optional<QUuid> projectId = std::nullopt)
{
    TaskItem task;
    task.id = uuid(n);
    task.title = QStringLiteral("Task %1").arg(n);
    task.status = TaskStatus::done;
    task.completedAt = completedAt;
    task.projectId = projectId;
    return task;
}

// A row that credits somebody with task n: it must concern a task, its status, and the exact new
// value "done". The task id comes from the same number as in `doneTask`. The row's time only ranks
// it against other rows; the completion keeps the time of the task.
Activity doneRow(int n, const QDateTime &createdAt, Activity::Actor actor = Activity::Actor::user,
                 std::optional<QString> agentLabel = std::nullopt)
{
    Activity row;
    row.id = QUuid::createUuid();
    row.entity = Activity::Entity::task;
    row.entityId = uuid(n);
    row.field = Activity::Field::status;
    row.newValue = QStringLiteral("done");
    row.actor = actor;
    row.agentLabel = std::move(agentLabel);
    row.createdAt = createdAt;
    return row;
}

// The default time is noon today, whatever time the task was completed at, as the two need not
// match for the row to apply.
Activity agentRow(int n, const QString &label, const QDateTime &createdAt = at(Today))
{
    return doneRow(n, createdAt, Activity::Actor::agent, label);
}

// The colour is passed as text, as stored, so that the cases can check how it is read.
Project project(int n, const QString &name, const QString &color = QStringLiteral("blue"))
{
    Project project;
    project.id = uuid(n, 2);
    project.name = name;
    project.color = color;
    return project;
}

// The United States locale starts its weeks on Sunday, so the expected weekday positions in the
// table count from there.
AnalyticsCalendar usCalendar(const QByteArray &zone = NewYork)
{
    return AnalyticsCalendar::make(QTimeZone(zone), QLocale(QLocale::English, QLocale::UnitedStates));
}

QStringList names(const QList<Analytics::Contributor> &rows)
{
    QStringList list;
    for (const Analytics::Contributor &row : rows) {
        list.append(row.name);
    }
    return list;
}

QList<qint64> counts(const QList<Analytics::Contributor> &rows)
{
    QList<qint64> list;
    for (const Analytics::Contributor &row : rows) {
        list.append(row.count);
    }
    return list;
}

// n agent completions today, task numbers from `firstTask` on, each attributed to `label`.
void addAgentCompletions(QList<TaskItem> &tasks, QList<Activity> &log, int firstTask, int n, const QString &label)
{
    // Calls for different labels need number ranges that don't overlap. A shared number would give
    // one task rows from two agents, and only one of them would count.
    for (int i = 0; i < n; ++i) {
        tasks.append(doneTask(firstTask + i, at(Today, 9)));
        log.append(agentRow(firstTask + i, label));
    }
}

// Searches the weeks of the heat map and returns null for a date outside their span. The pointer
// refers into the value passed in, which must outlive it.
const Analytics::Day *dayIn(const Analytics &analytics, QDate date)
{
    for (const Analytics::Week &week : analytics.weeks) {
        for (const Analytics::Day &day : week.days) {
            if (day.date == date) {
                return &day;
            }
        }
    }
    return nullptr;
}

// One row of the table below: `fill` adds to three empty lists and `check` looks at the result. A
// failed `ASSERT_` inside `check` leaves just that lambda, so the remaining cases still run.
struct Case
{
    const char *name;
    std::function<void(QList<TaskItem> &, QList<Activity> &, QList<Project> &)> fill;
    std::function<void(const Analytics &)> check;
    // The default lets a case leave the calendar out. Only the Monday-first case supplies its own.
    AnalyticsCalendar calendar = usCalendar();
};

TEST(Analytics, EdgeCases)
{
    const QDateTime now = at(Today, 15);
    const Case cases[] = {
        {"no completions", [](auto &, auto &, auto &) {},
         [](const Analytics &a) {
             EXPECT_TRUE(a.completions.isEmpty());
             EXPECT_TRUE(a.byDay.isEmpty());
             EXPECT_EQ(a.total, 0);
             EXPECT_EQ(a.youTotal, 0);
             EXPECT_EQ(a.agentTotal, 0);
             EXPECT_EQ(a.thisWeek, 0);
             EXPECT_EQ(a.currentStreak, 0);
             EXPECT_EQ(a.longestStreak, 0);
             EXPECT_FALSE(a.busiest);
             EXPECT_FALSE(a.since);
             // The heat map has at least 14 weeks even for an empty account, so the grid doesn't
             // collapse. The last one is the current week.
             ASSERT_EQ(a.weeks.size(), 14);
             EXPECT_EQ(a.weeks.last().start, QDate(2025, 3, 2));
             for (const Analytics::Week &week : a.weeks) {
                 ASSERT_EQ(week.days.size(), 7);
                 for (const Analytics::Day &day : week.days) {
                     EXPECT_EQ(day.count, 0);
                     EXPECT_EQ(day.level, 0);
                     // The current week is filled up to Saturday, so March 6 to 8 are present and
                     // marked as future.
                     EXPECT_EQ(day.isFuture, day.date > Today);
                 }
             }
             ASSERT_EQ(a.recent.size(), 14);
             // Fourteen bars including today reach back 13 days, from February 20 to March 5.
             EXPECT_EQ(a.recent.first().date, Today.addDays(-13));
             EXPECT_EQ(a.recent.last().date, Today);
             for (const Analytics::DayBar &bar : a.recent) {
                 EXPECT_EQ(bar.you + bar.agents, 0);
             }
             EXPECT_TRUE(a.contributors.isEmpty());
             EXPECT_TRUE(a.projects.isEmpty());
             ASSERT_EQ(a.weekdays.size(), 7);
             for (const Analytics::WeekdayShare &share : a.weekdays) {
                 EXPECT_EQ(share.count, 0);
             }
         }},
        {"one today by the user, no log row",
         [](auto &tasks, auto &, auto &) { tasks.append(doneTask(1, at(Today, 10))); },
         [](const Analytics &a) {
             EXPECT_EQ(a.total, 1);
             EXPECT_EQ(a.youTotal, 1);
             EXPECT_EQ(a.agentTotal, 0);
             EXPECT_EQ(a.byDay.keys(), QList<QDate>{Today});
             EXPECT_EQ(a.since, Today);
             EXPECT_EQ(a.weeks.size(), 14);
             ASSERT_TRUE(dayIn(a, Today));
             EXPECT_EQ(dayIn(a, Today)->level, 1);
             // The fields are date, count, level and whether the day lies in the future.
             EXPECT_EQ(a.busiest, (Analytics::Day{Today, 1, 1, false}));
             EXPECT_EQ(a.recent.last(), (Analytics::DayBar{Today, 1, 0}));
             EXPECT_EQ(a.thisWeek, 1);
             EXPECT_EQ(a.currentStreak, 1);
             EXPECT_EQ(a.longestStreak, 1);
             EXPECT_EQ(a.contributors, (QList<Analytics::Contributor>{{QStringLiteral("You"), false, 1, 1.0}}));
             ASSERT_EQ(a.projects.size(), 1);
             // Completions without a project get a row with a fixed id in place of a project's.
             EXPECT_EQ(a.projects[0], (Analytics::ProjectShare{QStringLiteral("none"), QStringLiteral("No project"),
                                                               ProjectColor::gray, 1}));
             ASSERT_EQ(a.weekdays.size(), 7);
             EXPECT_EQ(a.weekdays[3].weekday, 4); // Wednesday, Sunday first
             EXPECT_EQ(a.weekdays[3].letter, QStringLiteral("W"));
             EXPECT_EQ(a.weekdays[3].count, 1);
         }},
        {"done tasks with an empty log are the user's",
         [](auto &tasks, auto &, auto &) {
             tasks.append(doneTask(1, at(Today, 10)));
             tasks.append(doneTask(2, at(Today.addDays(-3), 10)));
         },
         [](const Analytics &a) {
             EXPECT_EQ(a.agentTotal, 0);
             for (const Analytics::Completion &completion : a.completions) {
                 EXPECT_EQ(completion.who, QStringLiteral("You"));
                 EXPECT_FALSE(completion.isAgent);
             }
             EXPECT_EQ(names(a.contributors), QStringList{QStringLiteral("You")});
         }},
        {"agents only, two sharing a label",
         [](auto &tasks, auto &log, auto &) {
             // Codex is added first but has one completion against two for Claude, so the order
             // shows ranking by count and not by arrival. The two Claude tasks merge into one row
             // because they share a label.
             addAgentCompletions(tasks, log, 1, 1, QStringLiteral("Codex"));
             addAgentCompletions(tasks, log, 10, 2, QStringLiteral("Claude"));
         },
         [](const Analytics &a) {
             EXPECT_EQ(a.youTotal, 0);
             EXPECT_EQ(a.agentTotal, 3);
             EXPECT_EQ(names(a.contributors), (QStringList{QStringLiteral("Claude"), QStringLiteral("Codex")}));
             EXPECT_EQ(counts(a.contributors), (QList<qint64>{2, 1}));
             EXPECT_DOUBLE_EQ(a.contributors[0].share, 2.0 / 3.0);
             for (const Analytics::DayBar &bar : a.recent) {
                 EXPECT_EQ(bar.you, 0);
             }
             EXPECT_EQ(a.recent.last().agents, 3);
         }},
        {"an agent with a blank or missing label is \"An agent\"",
         [](auto &tasks, auto &log, auto &) {
             tasks.append(doneTask(1, at(Today, 10)));
             // An empty label and a missing one have to end up under the same name. The single row
             // with count 2 would otherwise split in two.
             log.append(agentRow(1, QString()));
             tasks.append(doneTask(2, at(Today, 11)));
             log.append(doneRow(2, at(Today, 11), Activity::Actor::agent, std::nullopt));
         },
         [](const Analytics &a) {
             EXPECT_EQ(a.contributors, (QList<Analytics::Contributor>{{QStringLiteral("An agent"), true, 2, 1.0}}));
             EXPECT_EQ(a.completions[0].who, QStringLiteral("An agent"));
         }},
        {"equal counts in scalar-value order",
         [](auto &tasks, auto &log, auto &) {
             addAgentCompletions(tasks, log, 1, 1, QStringLiteral("beta"));
             // In UTF-16 this character begins with the surrogate 0xD83D, which is below 0xE000,
             // so comparing code units would put it before the private-use character. By scalar
             // value U+E000 comes first. "Beta" precedes "beta" because capitals have the lower
             // values.
             addAgentCompletions(tasks, log, 2, 1, QString::fromUtf8("\xF0\x9F\x98\x80 smile")); // U+1F600
             addAgentCompletions(tasks, log, 3, 1, QString::fromUtf8("\xEE\x80\x80 private"));   // U+E000
             addAgentCompletions(tasks, log, 4, 1, QStringLiteral("Beta"));
             addAgentCompletions(tasks, log, 5, 2, QStringLiteral("zed"));
         },
         [](const Analytics &a) {
             EXPECT_EQ(
                 names(a.contributors),
                 (QStringList{QStringLiteral("zed"), QStringLiteral("Beta"), QStringLiteral("beta"),
                              QString::fromUtf8("\xEE\x80\x80 private"), QString::fromUtf8("\xF0\x9F\x98\x80 smile")}));
         }},
        {"done twice counts once, at the task's time, by the newest row",
         [](auto &tasks, auto &log, auto &) {
             // Task 1 has an agent's row followed by a newer one from the user, and task 2 has the
             // reverse. Neither "an agent once touched it" nor "the oldest row wins" would satisfy
             // both.
             tasks.append(doneTask(1, at(Today, 10)));
             log.append(agentRow(1, QStringLiteral("Claude"), at(Today.addDays(-2))));
             log.append(doneRow(1, at(Today.addDays(-1)), Activity::Actor::user));
             tasks.append(doneTask(2, at(Today, 9)));
             log.append(doneRow(2, at(Today.addDays(-2)), Activity::Actor::user));
             log.append(agentRow(2, QStringLiteral("Codex"), at(Today.addDays(-1))));
             // Two rows at one time: the first met decides.
             tasks.append(doneTask(3, at(Today, 8)));
             log.append(agentRow(3, QStringLiteral("First"), at(Today.addDays(-1))));
             log.append(agentRow(3, QStringLiteral("Second"), at(Today.addDays(-1))));
         },
         [](const Analytics &a) {
             ASSERT_EQ(a.completions.size(), 3);
             EXPECT_EQ(a.completions[0].taskId, uuid(1));
             EXPECT_EQ(a.completions[0].at, at(Today, 10));
             EXPECT_EQ(a.completions[0].who, QStringLiteral("You"));
             EXPECT_EQ(a.completions[1].who, QStringLiteral("Codex"));
             EXPECT_EQ(a.completions[2].who, QStringLiteral("First"));
             // All three fall on today although their rows date from earlier days, since the day
             // comes from the task.
             EXPECT_EQ(a.byDay.value(Today).size(), 3);
         }},
        {"reopened, undated, and rows that are not a task's done status do not count",
         [](auto &tasks, auto &log, auto &) {
             TaskItem reopened = doneTask(1, at(Today, 10));
             // The completion time is still set, so only the status can keep this task out, and
             // the matching log row must not bring it back.
             reopened.status = TaskStatus::todo;
             tasks.append(reopened);
             log.append(agentRow(1, QStringLiteral("Claude")));
             TaskItem undated = doneTask(2, at(Today, 10));
             undated.completedAt.reset();
             tasks.append(undated);
             tasks.append(doneTask(3, at(Today, 10)));
             // Three near misses for task 3, each wrong in one respect: the entity, the field, or
             // the capital letter in "Done". Any one that was accepted would credit Claude, while
             // the expected completion belongs to the user.
             Activity project = agentRow(3, QStringLiteral("Claude"));
             project.entity = Activity::Entity::project;
             Activity title = agentRow(3, QStringLiteral("Claude"));
             title.field = Activity::Field::title;
             Activity doneUpper = agentRow(3, QStringLiteral("Claude"));
             doneUpper.newValue = QStringLiteral("Done");
             log.append({project, title, doneUpper});
         },
         [](const Analytics &a) {
             EXPECT_EQ(a.total, 1);
             EXPECT_EQ(a.completions[0].taskId, uuid(3));
             EXPECT_FALSE(a.completions[0].isAgent);
         }},
        {"five agents: no \"Other agents\"",
         [](auto &tasks, auto &log, auto &) {
             for (int agent = 0; agent < 5; ++agent) {
                 // Agent 0 gets five completions and agent 4 gets one. Steps of 100 in the task
                 // numbers keep the agents' ranges apart.
                 addAgentCompletions(tasks, log, 100 * (agent + 1), 5 - agent, QStringLiteral("Agent %1").arg(agent));
             }
         },
         [](const Analytics &a) {
             EXPECT_EQ(counts(a.contributors), (QList<qint64>{5, 4, 3, 2, 1}));
             EXPECT_FALSE(names(a.contributors).contains(QStringLiteral("Other agents")));
         }},
        {"six agents: five and \"Other agents\"",
         [](auto &tasks, auto &log, auto &) {
             // One task for the user plus 6 + 5 + 4 + 3 + 2 + 1 for the agents makes 22. The sixth
             // agent's single completion becomes "Other agents" with a share of 1/22. The user
             // stands first despite having fewer completions than most of the agents.
             tasks.append(doneTask(1, at(Today, 10)));
             for (int agent = 0; agent < 6; ++agent) {
                 addAgentCompletions(tasks, log, 100 * (agent + 1), 6 - agent, QStringLiteral("Agent %1").arg(agent));
             }
         },
         [](const Analytics &a) {
             EXPECT_EQ(names(a.contributors),
                       (QStringList{QStringLiteral("You"), QStringLiteral("Agent 0"), QStringLiteral("Agent 1"),
                                    QStringLiteral("Agent 2"), QStringLiteral("Agent 3"), QStringLiteral("Agent 4"),
                                    QStringLiteral("Other agents")}));
             EXPECT_EQ(a.contributors.last(),
                       (Analytics::Contributor{QStringLiteral("Other agents"), true, 1, 1.0 / 22}));
             // The prefix keeps agents' identities apart from the user's plain "you".
             EXPECT_EQ(a.contributors.last().identity(), QStringLiteral("agent:Other agents"));
             EXPECT_EQ(a.contributors.first().identity(), QStringLiteral("you"));
         }},
        {"six projects: no \"Other\"",
         [](auto &tasks, auto &, auto &projects) {
             for (int p = 0; p < 6; ++p) {
                 projects.append(project(p, QStringLiteral("P%1").arg(p)));
                 // Project p gets p + 1 tasks, so the ranking is the reverse of the order in which
                 // the projects are added.
                 for (int i = 0; i <= p; ++i) {
                     tasks.append(doneTask(100 * p + i, at(Today, 10), uuid(p, 2)));
                 }
             }
         },
         [](const Analytics &a) {
             ASSERT_EQ(a.projects.size(), 6);
             EXPECT_EQ(a.projects[0].name, QStringLiteral("P5"));
             // The row's id is the project's id in capitals and without braces, so anything that
             // looks a project up by it must use the same form.
             EXPECT_EQ(a.projects[0].id, uuid(5, 2).toString(QUuid::WithoutBraces).toUpper());
             EXPECT_EQ(a.projects[0].color, ProjectColor::blue);
             EXPECT_EQ(a.projects[5].name, QStringLiteral("P0"));
         }},
        {"seven projects: six and \"Other\"",
         [](auto &tasks, auto &, auto &projects) {
             for (int p = 0; p < 6; ++p) {
                 projects.append(project(p, QStringLiteral("P%1").arg(p)));
                 // One more task per project than in the case above, so P0 has 2 and ranks ahead
                 // of the single task without a project. That task is then the seventh row and the
                 // one folded into "Other".
                 for (int i = 0; i <= p + 1; ++i) {
                     tasks.append(doneTask(100 * p + i, at(Today, 10), uuid(p, 2)));
                 }
             }
             tasks.append(doneTask(999, at(Today, 10))); // no project: the seventh row, one completion
         },
         [](const Analytics &a) {
             ASSERT_EQ(a.projects.size(), 7);
             EXPECT_EQ(a.projects[5].name, QStringLiteral("P0"));
             EXPECT_EQ(a.projects[6], (Analytics::ProjectShare{QStringLiteral("other"), QStringLiteral("Other"),
                                                               ProjectColor::gray, 1}));
         }},
        {"deleted projects are rows of their own; colours read strictly",
         [](auto &tasks, auto &, auto &projects) {
             // Colour names are matched exactly: "Teal" is not recognised and falls back to gray,
             // while "teal" is read.
             projects.append(project(1, QStringLiteral("Home"), QStringLiteral("Teal")));
             projects.append(project(2, QStringLiteral("Work"), QStringLiteral("teal")));
             tasks.append(doneTask(1, at(Today, 10), uuid(1, 2)));
             tasks.append(doneTask(2, at(Today, 10), uuid(2, 2)));
             // Projects 7 and 8 are not in the list. Their tasks still count, and each id keeps
             // its own row even though both rows carry the same name.
             tasks.append(doneTask(3, at(Today, 10), uuid(7, 2)));
             tasks.append(doneTask(4, at(Today, 10), uuid(8, 2)));
         },
         [](const Analytics &a) {
             ASSERT_EQ(a.projects.size(), 4);
             EXPECT_EQ(a.projects[0].name, QStringLiteral("Deleted project"));
             EXPECT_EQ(a.projects[1].name, QStringLiteral("Deleted project"));
             EXPECT_NE(a.projects[0].id, a.projects[1].id);
             EXPECT_EQ(a.projects[0].color, ProjectColor::gray);
             // All four rows have one completion, so the name decides: "Deleted project" twice,
             // then "Home", then "Work".
             EXPECT_EQ(a.projects[2], (Analytics::ProjectShare{uuid(1, 2).toString(QUuid::WithoutBraces).toUpper(),
                                                               QStringLiteral("Home"), ProjectColor::gray, 1}));
             EXPECT_EQ(a.projects[3].color, ProjectColor::teal);
         }},
        {"streak: today and yesterday",
         [](auto &tasks, auto &, auto &) {
             tasks.append(doneTask(1, at(Today, 1)));
             // The two completions are 62 minutes apart and yet make two days, so a streak counts
             // calendar days and not spans of 24 hours.
             tasks.append(doneTask(2, at(Today.addDays(-1), 23, 59)));
         },
         [](const Analytics &a) { EXPECT_EQ(a.currentStreak, 2); }},
        {"streak: yesterday and the day before, none today",
         [](auto &tasks, auto &, auto &) {
             // Midnight exactly belongs to the day it begins. A streak that ends yesterday still
             // stands, because today isn't over.
             tasks.append(doneTask(1, at(Today.addDays(-1), 0, 0)));
             tasks.append(doneTask(2, at(Today.addDays(-2))));
         },
         [](const Analytics &a) { EXPECT_EQ(a.currentStreak, 2); }},
        {"streak: today and two days ago",
         [](auto &tasks, auto &, auto &) {
             tasks.append(doneTask(1, at(Today)));
             tasks.append(doneTask(2, at(Today.addDays(-2))));
         },
         [](const Analytics &a) {
             // The gap ends the current streak at today, and the two separate days don't add up
             // for the longest one either.
             EXPECT_EQ(a.currentStreak, 1);
             EXPECT_EQ(a.longestStreak, 1);
         }},
        {"streak: the last completion two days ago",
         [](auto &tasks, auto &, auto &) { tasks.append(doneTask(1, at(Today.addDays(-2)))); },
         [](const Analytics &a) { EXPECT_EQ(a.currentStreak, 0); }},
        {"longest streak: days 1, 2, 3 and 5",
         [](auto &tasks, auto &, auto &) {
             for (int day : {1, 2, 3, 5}) {
                 tasks.append(doneTask(day, at(QDate(2025, 2, day))));
                 // A second completion on each day checks that days are counted and not
                 // completions. February 1 to 3 give 3, and the 5th stands alone after the gap.
                 tasks.append(doneTask(100 + day, at(QDate(2025, 2, day), 18)));
             }
         },
         [](const Analytics &a) {
             EXPECT_EQ(a.longestStreak, 3);
             EXPECT_EQ(a.currentStreak, 0);
         }},
        {"heat map: first completion in this week gives 14 weeks",
         [](auto &tasks, auto &, auto &) { tasks.append(doneTask(1, at(QDate(2025, 3, 2)))); },
         [](const Analytics &a) { EXPECT_EQ(a.weeks.size(), 14); }},
        {"heat map: first completion 20 weeks back gives 21 weeks",
         [](auto &tasks, auto &, auto &) { tasks.append(doneTask(1, at(QDate(2025, 3, 2).addDays(-140 + 6), 23))); },
         [](const Analytics &a) {
             ASSERT_EQ(a.weeks.size(), 21);
             EXPECT_EQ(a.weeks.first().start, QDate(2025, 3, 2).addDays(-140));
             // The completion is on the Saturday evening that closes the week 20 weeks back. That
             // week and the current one both count, hence 21, and the date must land in the last
             // square of the first column.
             EXPECT_EQ(a.weeks.first().days.last().count, 1);
         }},
        {"heat map: 60 weeks back gives 53 weeks; older days count everywhere but in max",
         [](auto &tasks, auto &, auto &) {
             for (int i = 0; i < 5; ++i) {
                 tasks.append(doneTask(i, at(QDate(2025, 3, 2).addDays(-420), 10 + i)));
             }
             tasks.append(doneTask(10, at(Today)));
         },
         [](const Analytics &a) {
             // 60 weeks back would need 61 columns, but the map stops at 53: the current week and
             // the 52 before it.
             ASSERT_EQ(a.weeks.size(), 53);
             EXPECT_EQ(a.weeks.first().start, QDate(2025, 3, 2).addDays(-52 * 7));
             EXPECT_EQ(a.total, 6);
             EXPECT_EQ(a.since, QDate(2025, 3, 2).addDays(-420));
             // The busiest day is found among all days, even those outside the map. Its level is
             // still measured against the map's maximum of 1, so a count of 5 is capped at level
             // 4.
             EXPECT_EQ(a.busiest, (Analytics::Day{QDate(2025, 3, 2).addDays(-420), 5, 4, false}));
             EXPECT_EQ(dayIn(a, Today)->level, 1); // max is 1, not 5
             EXPECT_EQ(a.longestStreak, 1);
         }},
        {"busiest: of equal counts the latest wins",
         [](auto &tasks, auto &, auto &) {
             tasks.append(doneTask(1, at(Today.addDays(-9))));
             tasks.append(doneTask(2, at(Today.addDays(-9))));
             tasks.append(doneTask(3, at(Today.addDays(-4))));
             tasks.append(doneTask(4, at(Today.addDays(-4))));
             tasks.append(doneTask(5, at(Today)));
         },
         [](const Analytics &a) {
             // The days 9 and 4 days ago both have two completions. The later one is chosen, and
             // today's single completion doesn't compete.
             EXPECT_EQ(a.busiest, (Analytics::Day{Today.addDays(-4), 2, 2, false}));
         }},
        {"month labels on the first column and where the month changes", [](auto &, auto &, auto &) {},
         [](const Analytics &a) {
             QStringList labels;
             for (const Analytics::Week &week : a.weeks) {
                 labels.append(week.monthLabel.value_or(QStringLiteral("-")));
             }
             // A label follows the month of the week's first day. The columns start on December 1,
             // 8, 15, 22 and 29 and then on January 5, so the week that contains New Year's Day
             // still belongs to December and gets no label.
             EXPECT_EQ(labels.join(u' '), QStringLiteral("Dec - - - - Jan - - - Feb - - - Mar"));
         }},
        {"Monday first",
         [](auto &tasks, auto &, auto &) {
             tasks.append(doneTask(1, at(QDate(2025, 3, 2)))); // Sunday: last week for en_GB
             tasks.append(doneTask(2, at(QDate(2025, 3, 3))));
         },
         [](const Analytics &a) {
             QList<int> weekdays;
             QStringList letters;
             for (const Analytics::WeekdayShare &share : a.weekdays) {
                 weekdays.append(share.weekday);
                 letters.append(share.letter);
             }
             // The numbers keep the meaning Sunday = 1 in any locale and only their order changes,
             // so Monday's 2 leads and Sunday's 1 comes last.
             EXPECT_EQ(weekdays, (QList<int>{2, 3, 4, 5, 6, 7, 1}));
             EXPECT_EQ(letters.join(QString()), QStringLiteral("MTWTFSS"));
             EXPECT_EQ(a.weekdays.last().count, 1);
             EXPECT_EQ(a.weeks.last().start, QDate(2025, 3, 3));
             // Sunday, March 2 belongs to the week before when weeks begin on Monday, so only the
             // completion of March 3 counts.
             EXPECT_EQ(a.thisWeek, 1);
         },
         AnalyticsCalendar::make(QTimeZone(NewYork), QLocale(QLocale::English, QLocale::UnitedKingdom))},
        {"completions dated after today count this week",
         [](auto &tasks, auto &, auto &) {
             tasks.append(doneTask(1, at(Today.addDays(2))));
             tasks.append(doneTask(2, at(Today.addDays(30))));
         },
         [](const Analytics &a) {
             // The count for this week has a start but no end: March 7 and even April 4, well past
             // Saturday, are included.
             EXPECT_EQ(a.thisWeek, 2);
             EXPECT_EQ(a.since, Today.addDays(2));
             EXPECT_EQ(a.weeks.size(), 14);
             EXPECT_TRUE(dayIn(a, Today.addDays(2))->isFuture);
             EXPECT_EQ(dayIn(a, Today.addDays(2))->level, 1);
             // Future days don't start a streak; with nothing today or yesterday it is 0.
             EXPECT_EQ(a.currentStreak, 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<TaskItem> tasks;
        QList<Activity> log;
        QList<Project> projects;
        c.fill(tasks, log, projects);
        // The lists are filled anew for each case, so no tasks, rows or projects carry over from
        // one case to the next.
        const Analytics analytics = buildAnalytics(tasks, log, projects, now, c.calendar);
        c.check(analytics);
        // Pure: the same inputs give the same value.
        EXPECT_EQ(buildAnalytics(tasks, log, projects, now, c.calendar), analytics);
    }
}

TEST(Analytics, DayBucketsAndOrder)
{
    // The 23:30 completion is 04:30 UTC on March 5. Bucketing by the UTC date would move it to
    // today and make the counts 4 and 0 instead of 3 and 1.
    const QList<TaskItem> tasks{doneTask(1, at(Today, 9)), doneTask(2, at(Today, 11)), doneTask(3, at(Today, 9)),
                                doneTask(4, at(Today.addDays(-1), 23, 30))};
    const Analytics a = buildAnalytics(tasks, {}, {}, at(Today, 15), usCalendar());
    QList<QUuid> order;
    for (const Analytics::Completion &completion : a.completions) {
        order.append(completion.taskId);
    }
    // Newest first; equal times keep the task list's order.
    EXPECT_EQ(order, (QList<QUuid>{uuid(2), uuid(1), uuid(3), uuid(4)}));
    EXPECT_EQ(a.byDay.value(Today).size(), 3);
    EXPECT_EQ(a.byDay.value(Today).first().taskId, uuid(2));
    EXPECT_EQ(a.byDay.value(Today.addDays(-1)).size(), 1);
}

// Across a clock change, days are calendar days and weeks whole weeks: a 23- or 25-hour day is one day, and a week
// holding it is one week.
TEST(Analytics, ClockChangeWeeks)
{
    struct Zone
    {
        QByteArray id;
        QLocale locale;
        QDate springForward;
        QDate weekStart; // of the week of `now`
    };
    // April 2 lies in a week that starts on Monday, March 31 in Germany and on Sunday, March 30 in
    // the United States, so the expected week starts differ although `today` is the same.
    const Zone zones[] = {
        {"Europe/Berlin", QLocale(QLocale::German, QLocale::Germany), QDate(2025, 3, 30), QDate(2025, 3, 31)},
        {NewYork, QLocale(QLocale::English, QLocale::UnitedStates), QDate(2025, 3, 9), QDate(2025, 3, 30)},
    };
    for (const Zone &zone : zones) {
        SCOPED_TRACE(zone.id.constData());
        const AnalyticsCalendar calendar = AnalyticsCalendar::make(QTimeZone(zone.id), zone.locale);
        const QDate today(2025, 4, 2);
        const QDate change = zone.springForward;
        const QList<TaskItem> tasks{
            doneTask(1, at(change.addDays(-1), 23, 30, zone.id)),
            doneTask(2, at(change, 0, 30, zone.id)),
            doneTask(3, at(change, 23, 30, zone.id)),
            doneTask(4, at(change.addDays(1), 0, 15, zone.id)),
            // 20 weeks before this week's start: a span that holds the spring change, an hour short of 20 weeks.
            doneTask(5, at(zone.weekStart.addDays(-140), 0, 10, zone.id)),
        };
        const Analytics a = buildAnalytics(tasks, {}, {}, at(today, 12, 0, zone.id), calendar);
        // The map lists its keys in ascending order, so the far-off first day leads. Two
        // completions share the day of the change, which leaves four keys for five tasks.
        EXPECT_EQ(a.byDay.keys(),
                  (QList<QDate>{zone.weekStart.addDays(-140), change.addDays(-1), change, change.addDays(1)}));
        EXPECT_EQ(a.byDay.value(change).size(), 2);
        // The day before, the 23-hour day and the day after are consecutive dates. A step of 24
        // hours could skip or repeat one of them.
        EXPECT_EQ(a.longestStreak, 3);
        // Between the two week starts lie 3359 hours instead of 3360. Dividing by the 168 hours of
        // a week and rounding down would give 19 weeks and drop the first column.
        ASSERT_EQ(a.weeks.size(), 21);
        EXPECT_EQ(a.weeks.last().start, zone.weekStart);
        EXPECT_EQ(a.weeks.first().start, zone.weekStart.addDays(-140));
        EXPECT_EQ(a.weeks.first().days.first().count, 1);
        for (const Analytics::Week &week : a.weeks) {
            ASSERT_EQ(week.days.size(), 7);
            for (int d = 0; d < 7; ++d) {
                EXPECT_EQ(week.days[d].date, week.start.addDays(d));
            }
        }
    }
}

TEST(Analytics, ZoneDecidesTheDay)
{
    // 03:30 UTC on March 5 is 22:30 on March 4 in New York and 04:30 on March 5 in Berlin.
    const QList<TaskItem> tasks{doneTask(1, QDateTime(Today, QTime(3, 30), Qt::UTC))};
    // 20:00 UTC is 15:00 in New York and 21:00 in Berlin, both on March 5. Today is therefore the
    // same for both calendars, and only the completion's day differs.
    const QDateTime now(Today, QTime(20, 0), Qt::UTC);
    const Analytics newYork = buildAnalytics(tasks, {}, {}, now, usCalendar(NewYork));
    const Analytics berlin = buildAnalytics(tasks, {}, {}, now, usCalendar("Europe/Berlin"));
    EXPECT_EQ(newYork.byDay.keys(), QList<QDate>{Today.addDays(-1)});
    EXPECT_EQ(berlin.byDay.keys(), QList<QDate>{Today});
    // The New York completion belongs to the day before, so today's bar is there but empty.
    EXPECT_EQ(newYork.recent.last(), (Analytics::DayBar{Today, 0, 0}));
    EXPECT_EQ(berlin.recent.last(), (Analytics::DayBar{Today, 1, 0}));
    EXPECT_EQ(newYork.weekdays[2].count, 1); // Tuesday
    EXPECT_EQ(berlin.weekdays[3].count, 1);  // Wednesday
}

TEST(Analytics, SaturdayFirstLocale)
{
    const QLocale locale(QLocale::Arabic, QLocale::Egypt);
    // The test rests on the locale data that Qt supplies. If that data had another first day, this
    // stops here with a clear cause and not in the checks below.
    ASSERT_EQ(locale.firstDayOfWeek(), Qt::Saturday);
    const AnalyticsCalendar calendar = AnalyticsCalendar::make(QTimeZone("Africa/Cairo"), locale);
    EXPECT_EQ(calendar.firstWeekday, 7);
    const QList<TaskItem> tasks{doneTask(1, at(QDate(2025, 3, 1), 12, 0, "Africa/Cairo"))}; // a Saturday
    const Analytics a = buildAnalytics(tasks, {}, {}, at(Today, 12, 0, "Africa/Cairo"), calendar);
    QList<int> weekdays;
    for (const Analytics::WeekdayShare &share : a.weekdays) {
        weekdays.append(share.weekday);
    }
    EXPECT_EQ(weekdays, (QList<int>{7, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(a.weekdays.first().count, 1);
    // The expected letter is taken from the same locale, in its narrow standalone form, so no
    // Arabic text has to be written out here.
    EXPECT_EQ(a.weekdays.first().letter, locale.standaloneDayName(Qt::Saturday, QLocale::NarrowFormat));
    EXPECT_EQ(a.weeks.last().start, QDate(2025, 3, 1));
    // March 1 is in the current week only because the week begins on Saturday. With Sunday first
    // it would fall in the week before and this would be 0.
    EXPECT_EQ(a.thisWeek, 1);
}

TEST(Analytics, WeekdayNumberings)
{
    // Qt's Monday = 1 … Sunday = 7 against Sunday = 1 … Saturday = 7.
    const int mondayBased[] = {1, 2, 3, 4, 5, 6, 7};
    const int sundayBased[] = {2, 3, 4, 5, 6, 7, 1};
    // Both directions are checked for all seven days, so the two functions undo each other. The
    // wrap is at Sunday, which is 7 in Qt's numbering and 1 in the other.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(sundayBasedWeekday(mondayBased[i]), sundayBased[i]);
        EXPECT_EQ(mondayBasedWeekday(sundayBased[i]), mondayBased[i]);
    }
}

TEST(Analytics, HeatLevel)
{
    struct Case
    {
        qint64 max;
        QList<int> levels; // for counts 0, 1, 2, …
    };
    // The expected levels match steps of a quarter of the maximum, rounded up and at least 1. A
    // maximum of 10 gives steps of 3, so counts 1 to 3 are level 1 and 10 is level 4. A maximum of
    // 5 gives steps of 2, so even the busiest day reaches only level 3. A maximum of 0 or 4 gives
    // steps of 1, and the count is the level up to 4.
    const Case cases[] = {
        {0, {0, 1, 2, 3, 4, 4}},
        {4, {0, 1, 2, 3, 4, 4, 4}},
        {5, {0, 1, 1, 2, 2, 3}},
        {6, {0, 1, 1, 2, 2, 3, 3}},
        {10, {0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.max);
        for (int count = 0; count < c.levels.size(); ++count) {
            EXPECT_EQ(heatLevel(count, c.max), c.levels[count]) << "count " << count;
        }
    }
    // The level stays within 0 to 4 for inputs out of range: a negative count gives 0, and a count
    // far above the maximum, as for a day older than the map, gives 4.
    EXPECT_EQ(heatLevel(-1, 10), 0);
    EXPECT_EQ(heatLevel(100, 10), 4);
}

} // namespace
} // namespace tandro
