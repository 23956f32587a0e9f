// Query matching: the rule tests, the selection of one status list with its dependency-chain step, and the list
// test the workspace uses to find a list that shows a task.
#include "model/QueryMatching.h"

#include "TaskListFixtures.h"
#include "model/BackendDates.h"
#include "model/TaskLists.h"
#include "platform/TimeContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tandro {
namespace {

using namespace listtest;

// Pins down which tasks a query lets through, from single rules up to whole lists. The free
// matches() functions judge one rule, TaskQuery::matches() judges a task by the query alone, and
// selectStatusList() builds the list of one status, where a lookup of all tasks lets it see the
// state of blockers. The fixture sets clock, zone and locale first, since the members after it
// read them. ChainSelectionTest adds tasks with blockers in different states, and its last tests
// hold listShowsTask() to what the lists really contain.
class QueryMatchingTest : public ::testing::Test
{
protected:
    // 23:59 on Monday 10 March 2025 in New York.
    ScopedTimeContext time{"America/New_York", QLocale(QLocale::English, QLocale::UnitedStates),
                           at("2025-03-11T03:59:00Z")};
    QDateTime now = TimeContext::now();
    // Taken once per test. The zone test below calls DayCalendar::current() again after each
    // setZone() instead of using this member.
    DayCalendar calendar = DayCalendar::current();

    // Leaves the query's other rules at their defaults, which let this task through, so the answer
    // depends on the due rule alone.
    bool dueMatches(DueRule rule, const std::optional<QString> &day)
    {
        TaskItem item = task(1);
        item.dueDate = day;
        TaskQuery query;
        query.due = rule;
        return query.matches(item, now, calendar);
    }
};

TEST_F(QueryMatchingTest, DueRulesCountWholeDaysFromToday)
{
    using enum DueRule;
    // Written out by hand: a new DueRule value is not tested until it is added here and to the
    // rows it passes.
    const std::vector<DueRule> rules{any,     today,         tomorrow,       todayOrTomorrow, todayOrOverdue,
                                     overdue, nextSevenDays, nextThirtyDays, scheduled,       unscheduled};
    struct Case
    {
        const char *day; // nullptr: no due day
        std::vector<DueRule> passes;
    };
    // Today is 10 March and counts as the first day of a span. Seven days therefore end on the
    // 16th (10 + 6) and thirty on 8 April (10 March + 29); the day after each is the first to
    // fail. Yesterday is overdue but in neither span. A due day that does not parse, such as
    // "soon", counts as unscheduled, the same as no day at all.
    const Case cases[] = {
        {"2025-03-10", {any, today, todayOrTomorrow, todayOrOverdue, nextSevenDays, nextThirtyDays, scheduled}},
        {"2025-03-11", {any, tomorrow, todayOrTomorrow, nextSevenDays, nextThirtyDays, scheduled}},
        {"2025-03-12", {any, nextSevenDays, nextThirtyDays, scheduled}},
        {"2025-03-09", {any, todayOrOverdue, overdue, scheduled}},
        {"2025-03-16", {any, nextSevenDays, nextThirtyDays, scheduled}},
        {"2025-03-17", {any, nextThirtyDays, scheduled}},
        {"2025-04-08", {any, nextThirtyDays, scheduled}},
        {"2025-04-09", {any, scheduled}},
        {"soon", {any, unscheduled}},
        {nullptr, {any, unscheduled}},
    };
    for (const Case &c : cases) {
        for (const DueRule rule : rules) {
            SCOPED_TRACE(
                QStringLiteral("%1 under %2").arg(QLatin1String(c.day ? c.day : "no day"), toWire(rule)).toStdString());
            // A rule missing from the row must reject the day, so the ten rows and ten rules give
            // a hundred checks, rejections included.
            const bool expected = std::find(c.passes.begin(), c.passes.end(), rule) != c.passes.end();
            const std::optional<QString> day =
                c.day ? std::optional<QString>(QString::fromLatin1(c.day)) : std::nullopt;
            EXPECT_EQ(dueMatches(rule, day), expected);
        }
    }
}

TEST_F(QueryMatchingTest, TodayIsTheUsersDay)
{
    // 20:00Z on 10 March is still the 10th in New York but already the 11th in Tokyo.
    const QDateTime evening = at("2025-03-10T20:00:00Z");
    time.setZone("America/New_York");
    // It is 16:00 on the 10th in New York, so the 11th is tomorrow.
    EXPECT_TRUE(
        matches(DueRule::tomorrow, parseDayString(QStringLiteral("2025-03-11")), evening, DayCalendar::current()));
    time.setZone("Asia/Tokyo");
    // The same instant is 05:00 on the 11th in Tokyo, so the same due day has become today and is
    // no longer tomorrow.
    EXPECT_TRUE(matches(DueRule::today, parseDayString(QStringLiteral("2025-03-11")), evening, DayCalendar::current()));
    EXPECT_FALSE(
        matches(DueRule::tomorrow, parseDayString(QStringLiteral("2025-03-11")), evening, DayCalendar::current()));
}

TEST_F(QueryMatchingTest, DayStepsAreCalendarDaysAcrossTheClockChange)
{
    // Saturday 8 March; daylight-saving time starts on Sunday the 9th, so that day has 23 hours.
    const QDateTime saturdayNight = at("2025-03-09T04:30:00Z"); // 23:30 EST on the 8th
    const DayCalendar newYork = DayCalendar::current();
    // Adding 24 hours to 23:30 EST on Saturday gives 00:30 EDT on Monday, because Sunday is an
    // hour short. A step counted in hours would skip Sunday the 9th and take the 10th for
    // tomorrow.
    EXPECT_TRUE(
        matches(DueRule::todayOrTomorrow, parseDayString(QStringLiteral("2025-03-09")), saturdayNight, newYork));
    EXPECT_FALSE(
        matches(DueRule::todayOrTomorrow, parseDayString(QStringLiteral("2025-03-10")), saturdayNight, newYork));
    EXPECT_TRUE(matches(DueRule::tomorrow, parseDayString(QStringLiteral("2025-03-09")), saturdayNight, newYork));
}

TEST_F(QueryMatchingTest, ProjectPriorityAndSourceRules)
{
    const QUuid home = uuid(100);
    const QUuid work = uuid(101);
    const TaskItem loose = task(1);
    const TaskItem atHome = inProject(task(2), home);
    struct ProjectCase
    {
        const char *name;
        ProjectRule rule;
        bool loose;
        bool atHome;
    };
    // only() needs the task's project to be one of those listed, so a task without a project never
    // passes it here. With an empty list it rejects both tasks, unlike any() and none().
    const ProjectCase projectCases[] = {
        {"any", ProjectRule::any(), true, true},
        {"none", ProjectRule::none(), true, false},
        {"only home", ProjectRule::only({work, home}), false, true},
        {"only work", ProjectRule::only({work}), false, false},
        {"only nothing", ProjectRule::only({}), false, false},
    };
    for (const ProjectCase &c : projectCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.rule.matches(loose), c.loose);
        EXPECT_EQ(c.rule.matches(atHome), c.atHome);
    }

    struct PriorityCase
    {
        PriorityRule rule;
        bool high, medium, low, none;
    };
    // The columns run high, medium, low, then no priority. A task without a priority passes only
    // "any" and "unset"; it is not treated as low.
    const PriorityCase priorityCases[] = {
        {PriorityRule::any, true, true, true, true},
        {PriorityRule::high, true, false, false, false},
        {PriorityRule::medium, false, true, false, false},
        {PriorityRule::low, false, false, true, false},
        {PriorityRule::highOrMedium, true, true, false, false},
        {PriorityRule::unset, false, false, false, true},
    };
    for (const PriorityCase &c : priorityCases) {
        SCOPED_TRACE(toWire(c.rule).toStdString());
        TaskItem item = task(1);
        item.priority = TaskPriority::high;
        EXPECT_EQ(matches(c.rule, item), c.high);
        item.priority = TaskPriority::medium;
        EXPECT_EQ(matches(c.rule, item), c.medium);
        item.priority = TaskPriority::low;
        EXPECT_EQ(matches(c.rule, item), c.low);
        item.priority.reset();
        EXPECT_EQ(matches(c.rule, item), c.none);
    }

    struct SourceCase
    {
        const char *createdBy;
        bool user;
        bool agent;
    };
    // Only the exact word "agent" marks an agent. "Agent" and the empty word count as the user, so
    // each task here passes exactly one of the two rules.
    const SourceCase sourceCases[] = {
        {"agent", false, true}, {"Agent", true, false}, {"user", true, false}, {"", true, false}};
    for (const SourceCase &c : sourceCases) {
        SCOPED_TRACE(c.createdBy);
        TaskItem item = task(1);
        item.createdBy = QString::fromLatin1(c.createdBy);
        EXPECT_TRUE(matches(SourceRule::any, item));
        EXPECT_EQ(matches(SourceRule::user, item), c.user);
        EXPECT_EQ(matches(SourceRule::agent, item), c.agent);
    }
}

TEST_F(QueryMatchingTest, AStatusSetOnlyAdmitsItsStatuses)
{
    TaskQuery none;
    none.statuses = {};
    TaskQuery active = *TaskFilter::active().builtInQuery();
    // An empty status set admits nothing; it does not mean that statuses are unrestricted.
    EXPECT_FALSE(none.matches(task(1), now, calendar));
    EXPECT_TRUE(active.matches(withStatus(task(1), TaskStatus::draft), now, calendar));
    EXPECT_FALSE(active.matches(withStatus(task(1), TaskStatus::backlog), now, calendar));
}

// Blocker states: A is open, D is done, and "gone" names a task the store does not hold.
class ChainSelectionTest : public QueryMatchingTest
{
protected:
    TaskItem openBlocker = task(1, QStringLiteral("open blocker"));
    TaskItem doneBlocker = withStatus(task(2, QStringLiteral("done blocker")), TaskStatus::done);
    TaskItem byOpen = blockedBy(task(3), openBlocker.id);
    TaskItem byDone = blockedBy(task(4), doneBlocker.id);
    TaskItem byGone = blockedBy(task(5), uuid(404));
    TaskItem free = task(6);
    // Comes after the tasks it gathers, since members are initialised in the order they are
    // declared. The order here is also the order the expected lists below follow.
    QList<TaskItem> tasks{openBlocker, doneBlocker, byOpen, byDone, byGone, free};
    // Reflects the tasks at the moment it is built, so a test that assigns new tasks has to build
    // it again before asking for a list.
    TaskLookup lookup = makeTaskLookup(tasks);

    QList<QUuid> listIds(const TaskQuery &query, TaskStatus status = TaskStatus::todo,
                         const TaskScope &scope = TaskScope::all())
    {
        QList<QUuid> ids;
        for (const TaskItem &item : selectStatusList(tasks, status, scope, query, lookup, now, calendar)) {
            ids.append(item.id);
        }
        return ids;
    }
};

TEST_F(ChainSelectionTest, BlockingDependsOnTheChainFlag)
{
    TaskQuery blocked;
    blocked.blocking = BlockingRule::blocked;
    TaskQuery unblocked;
    unblocked.blocking = BlockingRule::unblocked;

    // Without chain hiding any blocker blocks, done or gone.
    EXPECT_EQ(listIds(blocked), (QList<QUuid>{byOpen.id, byDone.id, byGone.id}));
    EXPECT_EQ(listIds(unblocked), (QList<QUuid>{openBlocker.id, free.id}));
    EXPECT_TRUE(blocked.matches(byDone, now, calendar));

    // With it, only an open blocker the store holds blocks; such tasks are then held back as well.
    unblocked.hideDependencyChains = true;
    // The done and the missing blocker no longer count, so byDone and byGone join the two tasks
    // that never had one. Only byOpen stays out.
    EXPECT_EQ(listIds(unblocked), (QList<QUuid>{openBlocker.id, byDone.id, byGone.id, free.id}));
    blocked.hideDependencyChains = true;
    // The two settings cancel out: byOpen is the one task still blocked, and hiding chains holds
    // back exactly that one.
    EXPECT_TRUE(listIds(blocked).isEmpty());
    // The plain query test has no lookup, so there a done blocker still blocks.
    EXPECT_TRUE(blocked.matches(byDone, now, calendar));
    EXPECT_FALSE(unblocked.matches(byDone, now, calendar));
}

TEST_F(ChainSelectionTest, HidingChainsShowsOnlyTheNextActionableTask)
{
    TaskQuery hiding;
    hiding.hideDependencyChains = true;

    TaskItem a = task(10);
    TaskItem b = blockedBy(task(11), a.id);
    TaskItem c = blockedBy(task(12), b.id);
    // The chain is stored backwards, last task first, so a result of a alone cannot come from its
    // place in the list. Both b and c wait for a task that is still open.
    tasks = {c, b, a};
    lookup = makeTaskLookup(tasks);
    EXPECT_EQ(listIds(hiding), (QList<QUuid>{a.id}));

    // The done copy keeps a's id, so b still points at it and is now free. c stays hidden because
    // b is open.
    tasks = {c, b, withStatus(a, TaskStatus::done)};
    lookup = makeTaskLookup(tasks);
    EXPECT_EQ(listIds(hiding), (QList<QUuid>{b.id}));
    // Hiding chains also empties the done list, although a is done and has no blocker. The query
    // below, which shows chains, does list it.
    EXPECT_TRUE(listIds(hiding, TaskStatus::done).isEmpty());

    TaskQuery showing;
    EXPECT_EQ(listIds(showing, TaskStatus::done), (QList<QUuid>{a.id}));
}

TEST_F(ChainSelectionTest, ListsKeepTaskOrderAndAskOnlyForTheirStatusAndScope)
{
    const QUuid home = uuid(100);
    tasks = {withStatus(task(1), TaskStatus::doing), inProject(task(2), home), task(3),
             inProject(withStatus(task(4), TaskStatus::doing), home)};
    lookup = makeTaskLookup(tasks);
    TaskQuery todoOnly;
    todoOnly.statuses = {TaskStatus::todo};

    // Tasks 2 and 3 keep their order from the task list; nothing is sorted at this step.
    EXPECT_EQ(listIds(todoOnly, TaskStatus::todo), (QList<QUuid>{uuid(2), uuid(3)}));
    // The caller picks the statuses; the list does not consult the query's set.
    EXPECT_EQ(listIds(todoOnly, TaskStatus::doing), (QList<QUuid>{uuid(1), uuid(4)}));
    // A project scope leaves out task 3, which has no project, as well as tasks of other projects.
    EXPECT_EQ(listIds(todoOnly, TaskStatus::todo, TaskScope::project(home)), (QList<QUuid>{uuid(2)}));
    EXPECT_TRUE(listIds(todoOnly, TaskStatus::todo, TaskScope::project(uuid(101))).isEmpty());
}

TEST_F(ChainSelectionTest, ListShowsTaskAgreesWithTheStatusLists)
{
    // Every query shape that touches the chain step, against tasks in every blocker state and status.
    QList<TaskItem> all = tasks;
    // Each of the three statuses gets one task behind the open blocker and one without a blocker.
    // The bases 20 and 30 keep the ids distinct as long as the enum values stay below ten.
    for (const TaskStatus status : {TaskStatus::doing, TaskStatus::done, TaskStatus::backlog}) {
        all.append(withStatus(blockedBy(task(20 + int(status)), openBlocker.id), status));
        all.append(withStatus(task(30 + int(status)), status));
    }
    // The shortest possible cycle: the task is open and in the lookup, so it is its own open
    // blocker. Both ways of judging it have to finish and agree.
    all.append(blockedBy(task(40), uuid(40))); // names itself
    tasks = all;
    lookup = makeTaskLookup(tasks);

    QList<TaskQuery> queries;
    for (const bool hide : {false, true}) {
        for (const BlockingRule blocking : BlockingRuleWords.all()) {
            // The narrow set makes a task fail by its status alone, the full set leaves the
            // decision to blocking and chains.
            for (const TaskStatusSet &statuses : {TaskStatusSet::all(), TaskStatusSet{TaskStatus::todo}}) {
                TaskQuery query;
                query.hideDependencyChains = hide;
                query.blocking = blocking;
                query.statuses = statuses;
                queries.append(query);
            }
        }
    }
    for (const TaskQuery &query : queries) {
        for (const TaskItem &item : tasks) {
            SCOPED_TRACE(QStringLiteral("%1, hide %2, blocking %3")
                             .arg(item.title)
                             .arg(query.hideDependencyChains)
                             .arg(toWire(query.blocking))
                             .toStdString());
            const bool inItsList =
                query.statuses.contains(item.status) && listIds(query, item.status).contains(item.id);
            EXPECT_EQ(listShowsTask(query, item, TaskScope::all(), lookup, now, calendar), inItsList);
        }
    }
}

TEST_F(ChainSelectionTest, FilterPickedForATaskIsOneWhoseListShowsIt)
{
    // The workspace walks the sidebar's filters and takes the first whose list shows the task. A query that hides
    // chains accepts the held-back task by its rules alone, but its list leaves it out.
    TaskQuery nextUp;
    nextUp.hideDependencyChains = true;
    // Order matters, since the first filter to show the task wins. "next up" comes first, so it is
    // passed over only when its list leaves the task out.
    const QList<std::pair<QString, TaskQuery>> sidebar{{QStringLiteral("next up"), nextUp},
                                                       {QStringLiteral("all"), *TaskFilter::all().builtInQuery()}};
    const auto pick = [&](const TaskItem &item) {
        for (const auto &[name, query] : sidebar) {
            if (listShowsTask(query, item, TaskScope::all(), lookup, now, calendar)) {
                return name;
            }
        }
        return QStringLiteral("all");
    };

    // The blocking rule is at its default, so the open blocker does not matter to the query alone.
    // Choosing a filter by this test would open a list without the task.
    EXPECT_TRUE(nextUp.matches(byOpen, now, calendar));
    EXPECT_EQ(pick(byOpen), QStringLiteral("all"));
    EXPECT_TRUE(nextUp.matches(doneBlocker, now, calendar));
    // The same trap for a done task: it passes the rules, but a list that hides chains leaves done
    // tasks out.
    EXPECT_EQ(pick(doneBlocker), QStringLiteral("all"));
    // Its blocker is done, so nothing holds the task back and the first filter already shows it.
    EXPECT_EQ(pick(byDone), QStringLiteral("next up"));
    EXPECT_EQ(pick(openBlocker), QStringLiteral("next up"));
}

} // namespace
} // namespace tandro
