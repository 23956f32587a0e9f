// The delegation reads and rules behind the Store: to whom a task was handed, the start of a delegated task, the Macs
// named and listed, and the scheduled sends' lists, texts and nudges.
#include "StoreTestSupport.h"

#include "model/BackendDates.h"
#include "model/Reminder.h"
#include "store/StoreReads.h"

#include <gtest/gtest.h>

namespace tandro::test {
namespace {

// The fixed moment handed to the rules as the current time, so no result depends on when the tests
// run. Summer time had begun the day before, hence four hours between UTC and New York.
const QDateTime Now = utc("2025-03-10T15:00:00Z"); // 11:00 in New York

// The number sets the run's id and its webhook's alike, so run 1 belongs to the route made by
// makeMacRoute(1), and a run with another number has no route unless the test adds one. Without a
// task the run's task id stays unset.
DelegationRun runOf(int n, std::optional<int> task, const QDateTime &createdAt, AIRunner runner = AIRunner::claude)
{
    DelegationRun run;
    run.id = uid(7, n);
    run.webhookId = uid(5, n);
    if (task) {
        run.taskId = taskId(*task);
    }
    run.runner = runner;
    run.status = DelegationRun::Status::running;
    run.createdAt = createdAt;
    return run;
}

// Sends share one webhook and belong to task 1 unless told otherwise, so tests vary just the
// state, the time and sometimes the task.
ScheduledDelegation sendOf(int n, ScheduledDelegation::State status, const QDateTime &sendAt, int task = 1)
{
    ScheduledDelegation send;
    send.id = uid(8, n);
    send.userId = UserId;
    send.taskId = taskId(task);
    send.webhookId = uid(5, 1);
    send.sendAt = sendAt;
    send.status = status;
    return send;
}

class DelegationReadsTest : public StoreFixture
{};

// A remembered delegation gives way to a run of the same task when the run is later by more than a
// small margin. The cases at 4 s and 6 s lie on either side of it, so a run logged moments after
// its own hand-over does not displace what is remembered.
TEST_F(DelegationReadsTest, DelegationOfATaskPrefersAClearlyNewerRun)
{
    const QDateTime ten = utc("2025-03-10T10:00:00Z");
    // Its webhook is not among the routes, so the name "Remembered" can come from nowhere but this
    // entry.
    const Delegation remembered{taskId(1), uid(5, 9), QStringLiteral("Remembered"), ten};
    const DelegationMap delegations{{taskId(1), remembered}};
    const QList<Webhook> routes{makeMacRoute(1)};
    struct Case
    {
        const char *name;
        TaskStatus status;
        DelegationMap delegations;
        QList<DelegationRun> runs;
        std::optional<QString> agent; // none: no delegation at all
    };
    // Runs 2 and 3 have no matching route, so the name falls back to the runner's. In the last
    // case both runs are a full minute newer and would win if the task were not compared.
    const Case cases[] = {
        {"a done task has none", TaskStatus::done, delegations, {runOf(1, 1, ten.addSecs(60))}, std::nullopt},
        {"a run 4 s later keeps the remembered one",
         TaskStatus::doing,
         delegations,
         {runOf(1, 1, ten.addSecs(4))},
         QStringLiteral("Remembered")},
        {"a run 6 s later wins",
         TaskStatus::doing,
         delegations,
         {runOf(1, 1, ten.addSecs(6))},
         QStringLiteral("Route 1")},
        {"a run of a deleted Codex route",
         TaskStatus::doing,
         {},
         {runOf(2, 1, ten, AIRunner::codex)},
         QStringLiteral("Codex")},
        {"a run of a deleted Claude route", TaskStatus::doing, {}, {runOf(3, 1, ten)}, QStringLiteral("Claude Code")},
        {"nothing remembered, no run", TaskStatus::todo, {}, {}, std::nullopt},
        {"runs of other tasks and without a task never count",
         TaskStatus::todo,
         delegations,
         {runOf(1, 2, ten.addSecs(60)), runOf(1, std::nullopt, ten.addSecs(60))},
         QStringLiteral("Remembered")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Delegation> found = delegationOfTask(makeTask(1, c.status), c.delegations, c.runs, routes);
        // Has to be an ASSERT: it stops the test before the expected agent is read from a case
        // that has none.
        ASSERT_EQ(found.has_value(), c.agent.has_value());
        if (found) {
            EXPECT_EQ(found->agent, *c.agent);
            EXPECT_EQ(found->taskId, taskId(1));
        }
    }
    // A delegation derived from a run takes over the run's webhook and its creation time, not
    // those of the remembered entry.
    const std::optional<Delegation> derived =
        delegationOfTask(makeTask(1, TaskStatus::doing), delegations, {runOf(1, 1, ten.addSecs(6))}, routes);
    ASSERT_TRUE(derived);
    EXPECT_EQ(derived->webhookId, uid(5, 1));
    EXPECT_EQ(derived->delegatedAt, ten.addSecs(6));
}

// startedTask returns the changed task, or nothing when it is already in progress and due today,
// which spares the caller a needless write.
TEST_F(DelegationReadsTest, StartedTaskIsDoingAndDueTodayWritingNothingWhenBothHold)
{
    const QString today = formatDay(Now);
    struct Case
    {
        const char *name;
        TaskStatus status;
        std::optional<QString> due;
        bool changes;
    };
    // An earlier and a later due day are both moved to today. Text that is not a day counts as not
    // today and is replaced as well.
    const Case cases[] = {
        {"doing and due today: nothing to write", TaskStatus::doing, today, false},
        {"todo and due today", TaskStatus::todo, today, true},
        {"doing and due yesterday", TaskStatus::doing, QStringLiteral("2025-03-09"), true},
        {"doing and due tomorrow", TaskStatus::doing, QStringLiteral("2025-03-11"), true},
        {"a due day that does not parse", TaskStatus::doing, QStringLiteral("someday"), true},
        {"no due day", TaskStatus::backlog, std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TaskItem task = makeTask(1, c.status);
        task.dueDate = c.due;
        const std::optional<TaskItem> started = startedTask(task, Now);
        ASSERT_EQ(started.has_value(), c.changes);
        if (started) {
            EXPECT_EQ(started->status, TaskStatus::doing);
            EXPECT_EQ(started->dueDate, today);
            EXPECT_EQ(started->title, task.title) << "nothing else changes";
        }
    }
}

TEST_F(DelegationReadsTest, OnlineListenerNamesNoMacWhenNoneIsOnline)
{
    struct Case
    {
        const char *name;
        QList<DelegateListener> listeners;
        std::optional<int> expected;
    };
    // A Mac is online if it is enabled and was seen less than 180 s ago, so 180 s exactly is
    // already too long. A time ahead of ours, as from a clock that runs fast, gives a negative age
    // and counts as online.
    const Case cases[] = {
        {"a disabled Mac seen now and one seen 200 s ago: none",
         {makeListener(1, false, Now), makeListener(2, true, Now.addSecs(-200))},
         std::nullopt},
        {"181 s ago is offline, 10 s ago online",
         {makeListener(1, true, Now.addSecs(-181)), makeListener(2, true, Now.addSecs(-10))},
         2},
        {"exactly 180 s ago is offline", {makeListener(1, true, Now.addSecs(-180))}, std::nullopt},
        {"seen in the future counts as online", {makeListener(1, true, Now.addSecs(30))}, 1},
        {"no listeners", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<DelegateListener> online = onlineListener(c.listeners, Now);
        // Compares ids as optionals, so a case that expects no Mac needs no access to a missing
        // result.
        EXPECT_EQ(online ? std::optional<QUuid>(online->id) : std::nullopt,
                  c.expected ? std::optional<QUuid>(uid(10, *c.expected)) : std::nullopt);
    }

    const QList<DelegateListener> offline{makeListener(1, true, Now.addSecs(-600))};
    // The route points to Mac 77, which is not in the list.
    EXPECT_EQ(listenerForRoute(makeMacRoute(1, uid(10, 77)), offline, Now), std::nullopt)
        << "a route whose Mac is gone names no offline Mac instead";
    EXPECT_EQ(listenerForRoute(makeMacRoute(1, uid(10, 1)), offline, Now)->id, uid(10, 1))
        << "the route's own Mac is named even while offline";
    // Without a route there is no Mac of its own to prefer, so the one that is online is named.
    EXPECT_EQ(
        listenerForRoute(std::nullopt, {makeListener(1, true, Now.addSecs(-600)), makeListener(2, true, Now)}, Now)->id,
        uid(10, 2));
}

TEST_F(DelegationReadsTest, VisibleAndUsageListenersAndRouteMacNames)
{
    // Disabled, but it reports usage. Mac 2 is disabled too and reports none, which is the
    // difference the usage list is tested on below.
    DelegateListener withUsage = makeListener(3, false, Now.addDays(-1));
    CLIHealth health;
    health.usage = CLIUsage{};
    withUsage.health.claude = health;
    const QList<DelegateListener> listeners{makeListener(1, true, Now.addDays(-40)),
                                            makeListener(2, false, Now.addDays(-2)), withUsage,
                                            makeListener(4, true, Now.addSecs(-5))};

    // The most recently seen comes first: Mac 4 five seconds ago, Mac 3 a day, Mac 2 two days. Mac
    // 1, last seen 40 days ago, is left out here and returns in the next check because a route
    // points to it.
    EXPECT_EQ(idsOf(visibleListeners(listeners, {makeMacRoute(1)}, Now)),
              (QList<QUuid>{uid(10, 4), uid(10, 3), uid(10, 2)}))
        << "an old Mac is hidden while no route points to it";
    EXPECT_EQ(idsOf(visibleListeners(listeners, {makeMacRoute(1, uid(10, 1))}, Now)),
              (QList<QUuid>{uid(10, 4), uid(10, 3), uid(10, 2), uid(10, 1)}));
    EXPECT_EQ(idsOf(usageListeners(listeners, Now)), (QList<QUuid>{uid(10, 4), uid(10, 3)}))
        << "enabled or reporting usage, seen in the last 30 days";

    // No Mac on the route gives no name, a known one gives its own, and an id missing from the
    // list gives a general text instead of nothing.
    EXPECT_EQ(routeMacName(makeMacRoute(1), listeners), std::nullopt);
    EXPECT_EQ(routeMacName(makeMacRoute(1, uid(10, 2)), listeners), QStringLiteral("Mac 2"));
    EXPECT_EQ(routeMacName(makeMacRoute(1, uid(10, 99)), listeners), QStringLiteral("another Mac"));
}

TEST_F(DelegationReadsTest, EventsGroupByDispatchInInputOrder)
{
    // All events get the same time, so the order within a group can come from the input alone.
    const auto event = [](int n, int dispatch) {
        DelegationRunEvent e;
        e.id = uid(6, n);
        e.dispatchId = uid(7, dispatch);
        e.createdAt = Now;
        return e;
    };
    const auto groups = groupEventsByDispatch({event(1, 1), event(2, 2), event(3, 1)});
    EXPECT_EQ(groups.size(), 2);
    EXPECT_EQ(idsOf(groups.value(uid(7, 1))), (QList<QUuid>{uid(6, 1), uid(6, 3)}));
    // Runs 2 and 4 belong to the task; the run without a task and the one of task 2 are left out.
    EXPECT_EQ(runsOfTask({runOf(1, std::nullopt, Now), runOf(2, 1, Now), runOf(3, 2, Now), runOf(4, 1, Now)}, taskId(1))
                  .size(),
              2);
}

TEST_F(DelegationReadsTest, OpenSendsAndTheirSummary)
{
    using S = ScheduledDelegation::State;
    const QDateTime tomorrowNine = utc("2025-03-11T13:00:00Z"); // 09:00 in New York
    // Given out of time order on purpose, so that the sorting shows. Send 4 belongs to another
    // task.
    const QList<ScheduledDelegation> sends{sendOf(1, S::pending, tomorrowNine.addDays(2)), sendOf(2, S::sent, Now),
                                           sendOf(3, S::failed, Now.addDays(-1)),
                                           sendOf(4, S::pending, tomorrowNine, 2), sendOf(5, S::canceled, Now)};

    // Sent and cancelled ones drop out, the rest are sorted by time: the failed one from
    // yesterday, tomorrow's, then the one two days after that.
    EXPECT_EQ(idsOf(openSends(sends)), (QList<QUuid>{uid(8, 3), uid(8, 4), uid(8, 1)}));
    EXPECT_EQ(idsOf(openSends(sends, taskId(1))), (QList<QUuid>{uid(8, 3), uid(8, 1)}));

    // The failed send is the earliest, yet it neither counts as waiting nor supplies the next
    // time; it is told apart at the end.
    EXPECT_EQ(sendsSummary(openSends(sends), Now), QStringLiteral("2 sends waiting · next ") +
                                                       relativeDateTimeLabel(tomorrowNine, Now) +
                                                       QStringLiteral(" · 1 failed"));
    EXPECT_EQ(sendsSummary({sendOf(3, S::failed, Now)}, Now), QStringLiteral("1 failed"));
    // A send on its way still counts as waiting, and one alone is written in the singular.
    EXPECT_EQ(sendsSummary({sendOf(1, S::sending, Now)}, Now),
              QStringLiteral("1 send waiting · next ") + relativeDateTimeLabel(Now, Now));
    EXPECT_EQ(sendsSummary({}, Now), QStringLiteral("Nothing scheduled."));
}

TEST_F(DelegationReadsTest, SendTimingNamesTheBlockerItWaitsFor)
{
    // Due at 14:00 UTC, an hour before Now, so the checks below can stand on either side of that
    // time.
    ScheduledDelegation send = sendOf(1, ScheduledDelegation::State::pending, utc("2025-03-10T14:00:00Z"));
    send.waitForBlocker = true;
    const TaskItem blocker = makeTask(2);
    const QString label = relativeDateTimeLabel(send.sendAt, Now);

    // Two hours before Now the send is still ahead, so time and blocker are both named. Once the
    // time has passed, the blocker is all it waits for and the time is dropped. Both moments fall
    // on the same New York day, so one label serves.
    EXPECT_EQ(sendTiming(send, blocker, Now.addSecs(-7200)), label + QStringLiteral(", after “Task 2”"));
    EXPECT_EQ(sendTiming(send, blocker, Now), QStringLiteral("after “Task 2”"));
    EXPECT_EQ(sendTiming(send, std::nullopt, Now), label) << "an unknown blocker: the time alone";
    send.waitForBlocker = false;
    EXPECT_EQ(sendTiming(send, blocker, Now), label);
}

TEST_F(DelegationReadsTest, ReschedulingRulesAndTheOverdueSend)
{
    using S = ScheduledDelegation::State;
    // A send can be moved while it is pending or after it has failed; once it is on its way, sent
    // or cancelled it cannot.
    for (const S state : {S::pending, S::sending, S::sent, S::failed, S::canceled}) {
        SCOPED_TRACE(toWire(state).toStdString());
        EXPECT_EQ(canReschedule(sendOf(1, state, Now)), state == S::pending || state == S::failed);
    }

    // Trimming comes before the cut to 4000 characters. The other way round, the two leading
    // spaces would take up two places and leave 3998.
    const QString long5000 = QStringLiteral("  ") + QString(5000, u'x') + QStringLiteral("\n");
    EXPECT_EQ(storedInstructions(long5000), QString(4000, u'x'));

    ScheduledDelegation waiting = sendOf(1, S::pending, Now.addSecs(-600));
    waiting.waitForBlocker = true;
    const QList<ScheduledDelegation> sends{waiting, sendOf(2, S::failed, Now.addSecs(-600)),
                                           sendOf(3, S::pending, Now.addSecs(-60)),
                                           sendOf(4, S::pending, Now.addSecs(-61))};
    // Send 4 is 61 s late and the first to pass the one-minute grace. Send 1 is ten minutes late,
    // but it waits for its blocker and so is not overdue.
    EXPECT_EQ(firstOverdueSend(sends, Now)->id, uid(8, 4))
        << "a waiting send, a failed one and one exactly 60 s late are passed over";
    // The same list without send 4, which shows that none of the others is taken in its place.
    EXPECT_EQ(firstOverdueSend(sends.mid(0, 3), Now), std::nullopt);
}

} // namespace
} // namespace tandro::test
