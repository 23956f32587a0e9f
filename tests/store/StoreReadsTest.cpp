// The pure reads: search, sidebar filters, blockers, the run a task shows, the Macs of routes and runs.
#include "StoreTestSupport.h"

#include "store/ManualOrder.h"
#include "store/StoreReads.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::idsOf;
using test::makeListener;
using test::makeMacRoute;
using test::makeTask;
using test::taskId;
using test::uid;
using test::UserId;
using test::utc;

// Checks functions that work out their answer from the lists they are given, without a store or a
// service; where time matters, it is passed in as `now`. Cases that differ only in their input sit
// in tables, and each row runs under its name so that a failure tells which one it was. Several
// functions return an optional, and the tests keep "nothing to change" apart from a result that is
// empty. The last test feeds each result into the next call to follow a long series of moves.
TEST(SearchTasks, TitleOrNotesUnfinishedFirst)
{
    TaskItem inNotes = makeTask(1);
    inNotes.title = QStringLiteral("Call the bank");
    inNotes.notes = QStringLiteral("ask about the INVOICE");
    inNotes.updatedAt = utc("2025-03-01T00:00:00Z");
    TaskItem doneMatch = makeTask(2, TaskStatus::done);
    doneMatch.title = QStringLiteral("Invoice March");
    doneMatch.updatedAt = utc("2025-03-09T00:00:00Z");
    TaskItem newest = makeTask(3);
    newest.title = QStringLiteral("Send invoice");
    newest.updatedAt = utc("2025-03-05T00:00:00Z");
    TaskItem other = makeTask(4);
    other.title = QStringLiteral("Unrelated");
    const QList<TaskItem> tasks{inNotes, doneMatch, newest, other};

    // The spaces and the newline around the query are dropped and case is ignored. Task 3, updated
    // on 5 March, comes before task 1 of 1 March; task 2 is the latest of all but done, so it goes
    // last.
    EXPECT_EQ(idsOf(searchTasks(tasks, QStringLiteral("  invoice\n"))),
              (QList<QUuid>{taskId(3), taskId(1), taskId(2)}));
    // A query of nothing but white space finds no task rather than all of them.
    EXPECT_TRUE(searchTasks(tasks, QStringLiteral(" \n\t ")).isEmpty());
    EXPECT_TRUE(searchTasks(tasks, QStringLiteral("voice march extra")).isEmpty())
        << "the text is not split into words";
}

CustomFilter customFilter(int n, const char *name)
{
    CustomFilter filter;
    filter.id = uid(6, n);
    filter.userId = UserId;
    filter.name = QString::fromUtf8(name);
    filter.query.sort = SortRule::title;
    return filter;
}

TEST(SidebarFilters, QueryAndTitleOfFilters)
{
    const QList<CustomFilter> filters{customFilter(1, "Work")};
    EXPECT_EQ(filterTitle(TaskFilter::active(), filters), QStringLiteral("Active"));
    EXPECT_EQ(filterTitle(TaskFilter::backlog(), filters), QStringLiteral("Backlog"));
    EXPECT_EQ(filterTitle(TaskFilter::all(), filters), QStringLiteral("All"));
    EXPECT_EQ(filterTitle(TaskFilter::custom(uid(6, 1)), filters), QStringLiteral("Work"));
    // Only filter 1 is in the list, so this id belongs to no filter. The title falls back to a
    // fixed word and the query, below, to that of Active.
    EXPECT_EQ(filterTitle(TaskFilter::custom(uid(6, 2)), filters), QStringLiteral("Filter"));

    EXPECT_EQ(filterQuery(TaskFilter::custom(uid(6, 1)), filters), filters.first().query);
    EXPECT_EQ(filterQuery(TaskFilter::custom(uid(6, 2)), filters), *TaskFilter::active().builtInQuery())
        << "a deleted custom filter shows the tasks of Active";
    EXPECT_EQ(filterQuery(TaskFilter::backlog(), filters), *TaskFilter::backlog().builtInQuery());
}

TEST(SidebarFilters, HidingAndShowing)
{
    const QList<CustomFilter> filters{customFilter(1, "Work")};
    const QString work = TaskFilter::custom(uid(6, 1)).id();
    // There are four filters here, the three built-in ones and Work. With these three hidden, Work
    // is the only one left visible.
    UserSettings threeHidden = UserSettings::defaults(UserId);
    threeHidden.hiddenFilters = {QStringLiteral("active"), QStringLiteral("backlog"), QStringLiteral("all")};
    UserSettings workHidden = UserSettings::defaults(UserId);
    // The id of All is listed twice: showing All has to remove both entries, while hiding another
    // filter has to leave both in place.
    workHidden.hiddenFilters = {QStringLiteral("all"), work, QStringLiteral("all")};

    struct Case
    {
        const char *name;
        TaskFilter filter;
        bool hide;
        std::optional<UserSettings> settings;
        // This depends on the filter and the settings, not on `hide`. Backlog is visible under
        // workHidden, so it can be hidden, and the value is true even in the row that shows it.
        bool canHide;
        std::optional<QStringList> hiddenAfter; // none: nothing changes
    };
    const Case cases[] = {
        {"hiding the only visible filter is refused", TaskFilter::custom(uid(6, 1)), true, threeHidden, false,
         std::nullopt},
        {"hiding a hidden filter does nothing", TaskFilter::active(), true, threeHidden, false, std::nullopt},
        {"showing a filter that is not hidden does nothing", TaskFilter::backlog(), false, workHidden, true,
         std::nullopt},
        {"showing removes every entry of the id", TaskFilter::all(), false, workHidden, false, QStringList{work}},
        {"hiding appends the id", TaskFilter::active(), true, workHidden, true,
         QStringList{QStringLiteral("all"), work, QStringLiteral("all"), QStringLiteral("active")}},
        {"no settings row: a hide starts from the defaults", TaskFilter::backlog(), true, std::nullopt, true,
         QStringList{QStringLiteral("backlog")}},
        {"no settings row: a show does nothing", TaskFilter::backlog(), false, std::nullopt, true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canHideFilter(c.filter, filters, c.settings), c.canHide);
        const std::optional<UserSettings> after =
            settingsWithFilterHidden(c.filter, c.hide, filters, c.settings, UserId);
        // The assertion stops the test when just one side has a value, so reading *c.hiddenAfter
        // below is valid whenever `after` is set.
        ASSERT_EQ(after.has_value(), c.hiddenAfter.has_value());
        if (after) {
            EXPECT_EQ(after->hiddenFilters, *c.hiddenAfter);
            // The expected settings are built from the row's input, or from the defaults when
            // there is none, with only the hidden list replaced. Comparing whole objects then
            // catches a change to any field that their equality covers.
            UserSettings expected = c.settings.value_or(UserSettings::defaults(UserId));
            expected.hiddenFilters = *c.hiddenAfter;
            EXPECT_EQ(*after, expected) << "nothing else changes";
        }
    }
}

TEST(Blocking, BlockerBlockedTasksAndEligibleBlockers)
{
    // 2 waits on 1, 3 waits on 2 (a chain), 4 waits on a done task, 5 on a deleted one, 6 is done and waits on 1.
    QList<TaskItem> tasks{makeTask(1, TaskStatus::todo, 5),
                          makeTask(2, TaskStatus::todo, 2),
                          makeTask(3),
                          makeTask(4),
                          makeTask(5),
                          makeTask(6, TaskStatus::done),
                          makeTask(7, TaskStatus::done),
                          makeTask(8, TaskStatus::todo, 1)};
    tasks[1].blockedBy = taskId(1);
    tasks[2].blockedBy = taskId(2);
    tasks[3].blockedBy = taskId(7);
    tasks[4].blockedBy = taskId(42);
    tasks[5].blockedBy = taskId(1);
    tasks[7].blockedBy = taskId(1);
    const TaskLookup lookup = makeTaskLookup(tasks);

    EXPECT_EQ(blockerOf(tasks[1], lookup), tasks[0]);
    EXPECT_EQ(blockerOf(tasks[3], lookup), std::nullopt) << "a done blocker does not block";
    EXPECT_EQ(blockerOf(tasks[4], lookup), std::nullopt) << "a deleted blocker does not block";
    EXPECT_EQ(blockerOf(tasks[0], lookup), std::nullopt);

    // Tasks 2, 6 and 8 wait on task 1. Task 6 is done and drops out, and task 8 at position 1
    // comes before task 2 at position 2.
    EXPECT_EQ(idsOf(blockedTasks(tasks, taskId(1))), (QList<QUuid>{taskId(8), taskId(2)}))
        << "unfinished dependants in manual order";

    // Tasks 2 and 8 wait on task 1 directly and task 3 does so through task 2; 6 and 7 are done.
    // That leaves 4 and 5. If task 3 were allowed, 1 would wait on 3, 3 on 2 and 2 on 1, and none
    // could ever start.
    EXPECT_EQ(idsOf(eligibleBlockers(tasks, taskId(1))), (QList<QUuid>{taskId(4), taskId(5)}))
        << "never itself, a task waiting on it directly or through a chain, or a done task";
    // Nothing waits on task 3, so only the task itself and the done ones drop out, and its present
    // blocker 2 stays eligible. The result keeps the order of the list: task 8 is last in spite of
    // its position 1.
    EXPECT_EQ(idsOf(eligibleBlockers(tasks, taskId(3))),
              (QList<QUuid>{taskId(1), taskId(2), taskId(4), taskId(5), taskId(8)}));
}

TEST(Blocking, OrderBlockerCandidatesUsesTheFirstPlaceOfARepeatedId)
{
    TaskItem task = makeTask(9);
    const QList<TaskItem> candidates{makeTask(1), makeTask(2), makeTask(3)};
    // Task 2 is named at places 0 and 2 and task 1 at place 1. The first place counts, so 2 goes
    // before 1; with the last place it would be the other way round. Task 3 is not named and
    // follows the named ones.
    EXPECT_EQ(idsOf(orderBlockerCandidates(candidates, task, {taskId(2), taskId(1), taskId(2)})),
              (QList<QUuid>{taskId(2), taskId(1), taskId(3)}));
}

TEST(AgentName, LabelThenKeyName)
{
    AgentKey key;
    key.id = uid(7, 1);
    key.name = QStringLiteral("Build bot");
    TaskItem task = makeTask(1);
    task.agentLabel = QString();
    task.agentKeyId = key.id;
    EXPECT_EQ(agentName(task, {key}), QStringLiteral("Build bot")) << "an empty label falls back to the key";
    task.agentLabel = QStringLiteral("Claude");
    EXPECT_EQ(agentName(task, {key}), QStringLiteral("Claude"));
    // A task with neither a label nor a key id has no agent name, even though a key is in the
    // list.
    EXPECT_EQ(agentName(makeTask(2), {key}), std::nullopt);
}

// The runs built here share one id, task 1 and route uid(5, 1). The delegation cases depend on
// that route and on the default creation time of 12:00.
DelegationRun run(DelegationRun::Status status, const char *createdAt = "2025-03-10T12:00:00Z")
{
    DelegationRun r;
    r.id = uid(8, 1);
    r.webhookId = uid(5, 1);
    r.taskId = taskId(1);
    r.status = status;
    r.createdAt = utc(createdAt);
    return r;
}

TEST(DelegationStatus, CaseTable)
{
    using S = DelegationRun::Status;
    DelegationRun blocked = run(S::done);
    blocked.outcome = DelegationRun::Outcome::blocked;
    // The delegation is dated the given number of seconds after the default creation time of
    // run(), so 6 means six seconds after the run was made.
    const auto delegation = [](int secondsAfter, std::optional<QUuid> route) {
        return DelegationMap{{taskId(1), Delegation{taskId(1), route, QStringLiteral("Claude"),
                                                    utc("2025-03-10T12:00:00Z").addSecs(secondsAfter)}}};
    };
    struct Case
    {
        const char *name;
        TaskStatus taskStatus;
        QList<DelegationRun> runs;
        DelegationMap delegations;
        bool shows;
    };
    const Case cases[] = {
        {"no run", TaskStatus::todo, {}, {}, false},
        {"a running run shows on a backlog task", TaskStatus::backlog, {run(S::running)}, {}, true},
        {"a queued run shows", TaskStatus::draft, {run(S::queued)}, {}, true},
        {"any run disappears once the task is done", TaskStatus::done, {run(S::running)}, {}, false},
        {"a finished run shows while the task is doing", TaskStatus::doing, {run(S::done)}, {}, true},
        {"a failed run shows on a todo task", TaskStatus::todo, {run(S::failed)}, {}, true},
        {"a failed run does not show on a backlog task", TaskStatus::backlog, {run(S::failed)}, {}, false},
        {"an expired run shows on a todo task", TaskStatus::todo, {run(S::expired)}, {}, true},
        {"a done run does not show on a todo task", TaskStatus::todo, {run(S::done)}, {}, false},
        {"a done run that ended blocked shows on a todo task", TaskStatus::todo, {blocked}, {}, true},
        {"a blocked run does not show on a draft task", TaskStatus::draft, {blocked}, {}, false},
        {"a delegation 6 s later to another route hides the run",
         TaskStatus::todo,
         {run(S::running)},
         delegation(6, uid(5, 2)),
         false},
        {"a delegation 6 s later without a route hides the run",
         TaskStatus::todo,
         {run(S::running)},
         delegation(6, std::nullopt),
         false},
        {"a delegation 6 s later to the same route keeps it",
         TaskStatus::todo,
         {run(S::running)},
         delegation(6, uid(5, 1)),
         true},
        {"a delegation 4 s later to another route keeps it",
         TaskStatus::todo,
         {run(S::running)},
         delegation(4, uid(5, 2)),
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TaskItem task = makeTask(1, c.taskStatus);
        EXPECT_EQ(delegationStatus(task, c.runs, c.delegations).has_value(), c.shows);
    }

    // The newest run decides (runs are kept newest first).
    DelegationRun newer = run(S::done, "2025-03-10T13:00:00Z");
    EXPECT_EQ(delegationStatus(makeTask(1, TaskStatus::todo), {newer, run(S::running)}, {}), std::nullopt);
}

TEST(IsListenerOnline, CaseTable)
{
    const QDateTime now = utc("2025-03-10T15:00:00Z");
    // Route n has the id uid(5, n). Route 1 is bound to Mac 1, route 2 to none, and route 3 to a
    // Mac that none of the listener lists contains.
    const QList<Webhook> routes{makeMacRoute(1, uid(10, 1)), makeMacRoute(2, std::nullopt),
                                makeMacRoute(3, uid(10, 99))};
    struct Case
    {
        const char *name;
        std::optional<QUuid> routeId;
        QList<DelegateListener> listeners;
        bool online;
    };
    // The limit is exclusive: 179 s ago is online, 180 s ago is not, and a time ahead of `now`
    // counts as online. A route bound to a Mac is judged by that Mac alone, even if another is
    // online. When there is no route id, the route is unknown or it has no Mac, one enabled Mac
    // seen recently enough will do.
    const Case cases[] = {
        {"bound Mac seen 179 s ago", uid(5, 1), {makeListener(1, true, now.addSecs(-179))}, true},
        {"bound Mac seen 180 s ago", uid(5, 1), {makeListener(1, true, now.addSecs(-180))}, false},
        {"bound Mac seen in the future", uid(5, 1), {makeListener(1, true, now.addSecs(60))}, true},
        {"bound Mac disabled, another online: no fallback",
         uid(5, 1),
         {makeListener(1, false, now), makeListener(2, true, now)},
         false},
        {"bound Mac not loaded", uid(5, 3), {makeListener(2, true, now)}, false},
        {"route without a Mac: any enabled Mac within 180 s",
         uid(5, 2),
         {makeListener(1, false, now), makeListener(2, true, now.addSecs(-179))},
         true},
        {"route without a Mac: none online", uid(5, 2), {makeListener(1, true, now.addSecs(-180))}, false},
        {"no route id: any Mac online", std::nullopt, {makeListener(2, true, now.addSecs(-10))}, true},
        {"unknown route: any Mac online", uid(5, 42), {makeListener(2, true, now.addSecs(-10))}, true},
        {"no listeners", std::nullopt, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isListenerOnline(c.routeId, routes, c.listeners, now), c.online);
    }
}

TEST(RunListenerName, OwnMacThenTheRouteMacThenAnyOnline)
{
    const QDateTime now = utc("2025-03-10T15:00:00Z");
    const QList<DelegateListener> listeners{makeListener(1, false, now.addSecs(-600)),
                                            makeListener(2, true, now.addSecs(-5)), makeListener(3, true, now)};
    const QList<Webhook> routes{makeMacRoute(1, uid(10, 3)), makeMacRoute(2, std::nullopt)};
    DelegationRun r = run(DelegationRun::Status::running);
    // Mac 1 is disabled and was last seen 600 s ago, yet its name is returned: the Mac that
    // claimed the run need not be online.
    r.listenerId = uid(10, 1);
    EXPECT_EQ(runListenerName(r, listeners, routes, now), QStringLiteral("Mac 1")) << "the Mac that claimed it";
    // Without a Mac of its own, the run goes by its route uid(5, 1), which is bound to Mac 3.
    r.listenerId = std::nullopt;
    EXPECT_EQ(runListenerName(r, listeners, routes, now), QStringLiteral("Mac 3")) << "the route's Mac";
    // Route 2 has no Mac, so the listeners are searched in list order. Mac 2, seen 5 s ago, wins
    // over Mac 3, which was seen later but stands behind it.
    r.webhookId = uid(5, 2);
    EXPECT_EQ(runListenerName(r, listeners, routes, now), QStringLiteral("Mac 2")) << "the first online Mac";
    r.listenerId = uid(10, 77);
    // The id matches no listener, route 2 has no Mac and the list is empty, so every step fails
    // and there is no name.
    EXPECT_EQ(runListenerName(r, {}, routes, now), std::nullopt);
}

TEST(PrunedDelegations, KeepsOnlyOpenTasks)
{
    const QList<TaskItem> tasks{makeTask(1), makeTask(2, TaskStatus::done)};
    const TaskLookup lookup = makeTaskLookup(tasks);
    const auto note = [](int n) { return Delegation{taskId(n), std::nullopt, QStringLiteral("Claude"), QDateTime()}; };
    // Task 1 is open, task 2 is done and task 3 is not in the lookup, so only the first note can
    // survive pruning.
    const DelegationMap all{{taskId(1), note(1)}, {taskId(2), note(2)}, {taskId(3), note(3)}};

    // Both flags are false here, which is what holds pruning back. One true flag is enough to
    // prune, as the calls with false, true and with true, false show. Without this hold, an empty
    // task list at the start would throw away every delegation.
    EXPECT_EQ(prunedDelegations(all, makeTaskLookup({}), false, false), std::nullopt)
        << "before the first load, with no tasks, everything is kept";
    EXPECT_EQ(prunedDelegations(all, lookup, false, true), (DelegationMap{{taskId(1), note(1)}}));
    // When there is nothing to remove the result is no value rather than an equal map. A caller
    // can so tell "no change" from "now empty", which is an empty map as in the last check.
    EXPECT_EQ(prunedDelegations(DelegationMap{{taskId(1), note(1)}}, lookup, true, true), std::nullopt);
    EXPECT_EQ(prunedDelegations(all, makeTaskLookup({}), true, false), DelegationMap{}) << "loaded and empty";
}

TEST(ManualOrder, MidpointsThenRenumberingWhenTheGapWearsThin)
{
    const QList<TaskItem> list{makeTask(1, TaskStatus::todo, 1), makeTask(9, TaskStatus::todo, 7),
                               makeTask(2, TaskStatus::todo, 2)};
    // The list is in the order after the drop, while the moved task still has its old position 7.
    // Its neighbours stand at 1 and 2, so it gets (1 + 2) / 2 = 1.5, and only its own change is
    // returned.
    EXPECT_EQ(positionsAfterMove(taskId(9), list), (QList<PositionChange>{{taskId(9), 1.5}}));
    // The next task is at 2, so the result is 2 - 1 = 1. Task 1 has that position already, and the
    // change is returned all the same.
    EXPECT_EQ(positionsAfterMove(taskId(1), QList<TaskItem>{list[0], list[2]}), (QList<PositionChange>{{taskId(1), 1}}))
        << "first: one before the next";
    EXPECT_EQ(positionsAfterMove(taskId(2), QList<TaskItem>{list[0], list[2]}), (QList<PositionChange>{{taskId(2), 2}}))
        << "last: one after the previous";
    // Without neighbours there is nothing to compute from, and the task keeps its 7.
    EXPECT_EQ(positionsAfterMove(taskId(9), QList<TaskItem>{list[1]}), (QList<PositionChange>{{taskId(9), 7}}));
    // A task that is not in the list has no place to compute, so there is no result.
    EXPECT_EQ(positionsAfterMove(taskId(5), list), std::nullopt);

    // Drag task after task into the gap after the first task: each move halves the gap, and without renumbering
    // neighbours would share a position after about fifty moves.
    TaskItem first = makeTask(1, TaskStatus::todo, 1);
    TaskItem next = makeTask(2, TaskStatus::todo, 2);
    bool renumbered = false;
    // The bound of 200 only ends the loop if renumbering never happens; the check after the loop
    // then fails.
    for (int move = 0; move < 200 && !renumbered; ++move) {
        // Each round needs a new id because changes are matched by id below. The starting position
        // 50 lies outside the gap, so the task is in order only if the change is applied.
        TaskItem moved = makeTask(100 + move, TaskStatus::todo, 50);
        const auto changes = positionsAfterMove(moved.id, QList<TaskItem>{first, moved, next});
        ASSERT_TRUE(changes);
        // A renumbering also names neighbours, so each change has to reach the task with its id
        // and not just the moved one.
        for (const PositionChange &change : *changes) {
            for (TaskItem *task : {&first, &moved, &next}) {
                if (task->id == change.id) {
                    task->position = change.position;
                }
            }
        }
        // The order must hold strictly after each move, as two tasks with equal positions would
        // have no order of their own.
        ASSERT_LT(first.position, moved.position) << "move " << move;
        ASSERT_LT(moved.position, next.position) << "move " << move;
        ASSERT_GE(moved.position - first.position, MinimumPositionGap) << "move " << move;
        // A midpoint changes the moved task alone, so more than one change means that the
        // neighbours were renumbered too.
        renumbered = changes->size() > 1;
        if (renumbered) {
            // Counting goes on in whole steps from the first task: 1 stays, the moved task gets 2
            // and the next one 3. The first task is missing from the changes because its position
            // is the same.
            EXPECT_EQ(*changes, (QList<PositionChange>{{moved.id, 2}, {next.id, 3}})) << "the first task keeps 1";
            // Move 0 leaves a gap of 1/2 and move 1 one of 1/4. Moves 0 to 20 must all take the
            // midpoint, so a gap as small as 1/2^21 has to be accepted still.
            EXPECT_GT(move, 20) << "an ordinary move takes the midpoint";
        }
        // The task just moved becomes the upper neighbour of the next one, so the positions run
        // 1.5, 1.25, 1.125 and so on towards 1.
        next = moved;
    }
    EXPECT_TRUE(renumbered) << "after enough halvings the list is renumbered";
}

} // namespace
} // namespace tandro
