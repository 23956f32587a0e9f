// History and notifications against the local service: the newest 500 history rows, one reload per burst of
// activity, and the notification the service writes for an edit made by one Store, which the other Store sees when
// the user's rule lets it through.
#include "StoreServiceFixture.h"

#include "platform/TimeContext.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::taskId;
using test::uid;
using test::waitUntil;

class StoreHistoryService : public test::StoreServiceFixture
{
protected:
    // The id is built from `n`, so a test can tell from an id alone which row it got back.
    // Everything else but the time is the same in each row.
    Activity activityRow(int n, const QDateTime &at)
    {
        Activity row;
        row.id = uid(7, n);
        row.userId = userId;
        row.entityId = taskId(1);
        row.title = QStringLiteral("Task 1");
        row.field = Activity::Field::title;
        row.createdAt = at;
        return row;
    }
    bool settle(Store &target)
    {
        // Each poll moves the test clock on by 100 ms, so waits timed on that clock can fall due
        // while real answers from the service come in.
        return waitUntil([&] {
            advance(100ms);
            return target.isIdle();
        });
    }
};

TEST_F(StoreHistoryService, TheHistoryHoldsTheNewest500RowsNewestFirst)
{
    openStoreAndWriter();
    const QDateTime start = test::utc("2025-03-01T00:00:00Z");
    QJsonArray rows;
    // The rows are one second apart, so a higher number is a newer row. Of 800 rows the newest 500
    // are 301 to 800, which gives the first and last ids checked below.
    for (int n = 1; n <= 800; ++n) {
        rows.append(activityRow(n, start.addSecs(n)).toJson());
    }
    insertRows(*writer, QStringLiteral("activity"), rows);

    test::run(store->loadHistory());
    ASSERT_EQ(store->history().size(), 500);
    EXPECT_TRUE(store->hasLoadedHistory());
    EXPECT_EQ(store->history().constFirst().id, uid(7, 800));
    EXPECT_EQ(store->history().constLast().id, uid(7, 301));
}

TEST_F(StoreHistoryService, ABurstOfActivityGivesOneHistoryReloadHalfASecondAfterItsLastRow)
{
    // The writer runs on the system clock, so its requests don't depend on how far the test has
    // moved its own clock.
    writer = &signedInClient(SteadyClock::system());
    store = makeServiceStore(signedInClient());
    auto load = startLoad(*store);
    // Both lists are loaded before the burst and both read the `activity` table, which is why the
    // reload at the end counts two GETs.
    test::run(store->loadHistory());
    test::run(store->loadCompletionLog());
    QSignalSpy restarts(store.get(), &Store::historyRefreshTaskChanged);
    // Forgets the reads of the first loads, so that the counts below cover the reload alone.
    proxy->clearRequests();

    // Five rows within 0.3 s, each restarting the wait.
    for (int n = 1; n <= 5; ++n) {
        insertRows(*writer, QStringLiteral("activity"), QJsonArray{activityRow(n, TimeContext::now()).toJson()});
        // The nth signal shows that row n has arrived and restarted the wait. Moving the clock
        // sooner could count time from before the row was seen.
        ASSERT_TRUE(waitUntil([&] { return restarts.count() == n; }));
        advance(60ms);
    }
    EXPECT_EQ(proxy->count("GET", "activity"), 0);
    // The last row is already 60 ms old after the loop, so this makes 499 ms, and the next step of
    // 1 ms reaches 500 ms.
    advance(439ms);
    EXPECT_EQ(proxy->count("GET", "activity"), 0);
    advance(1ms);
    ASSERT_TRUE(waitUntil([this] { return store->history().size() == 5; }));
    // A full history proves only one of the two reads, so the other is waited for separately.
    ASSERT_TRUE(waitUntil([this] { return proxy->count("GET", "activity") == 2; }));
    // A further second gives a surplus reload time to show up in the count.
    advance(1s);
    EXPECT_EQ(proxy->count("GET", "activity"), 2) << "one history load and one completion-log load, no more";
}

TEST_F(StoreHistoryService, AnEditNotifiesTheOtherStoreOnlyWhenItsRuleLetsItThrough)
{
    writer = &signedInClient(SteadyClock::system());
    insertTasks(*writer, {serviceTask(1), serviceTask(2), serviceTask(3), serviceTask(4)});
    std::unique_ptr<Store> storeA = makeServiceStore(signedInClient());
    std::unique_ptr<Store> storeB = makeServiceStore(signedInClient());
    auto loadA = startLoad(*storeA);
    auto loadB = startLoad(*storeB);
    // The rules must exist before the cases run, because each case updates a stored rule and
    // inserts none.
    ASSERT_EQ(storeB->notificationRules().size(), 3);
    ASSERT_TRUE(storeB->notifications().isEmpty());

    struct Case
    {
        const char *name;
        bool enabled;
        const char *actor;
        // The edit is always made by the user, so a rule for agents must stay silent, while "any"
        // and "user" let it through.
        bool notifies;
    };
    const Case cases[] = {
        {"the default rule, for agents' changes only", true, "agent", false},
        {"on for anyone", true, "any", true},
        {"off", false, "any", false},
        {"on for the user's own changes", true, "user", true},
    };
    int task = 0;
    qsizetype expected = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rule is changed on the server and the call has finished before the edit, so the edit
        // meets the new rule.
        test::run(writer->from("notification_rules")
                      .update(QJsonObject{{"enabled", c.enabled}, {"actor", c.actor}})
                      .eq("event", "task.status_changed")
                      .execute(CancelToken()));
        // Each case takes the next task, 1 to 4, since one that is already `doing` would not
        // change status again.
        storeA->setStatus(TaskStatus::doing, *storeA->task(taskId(++task)));
        ASSERT_TRUE(settle(*storeA));
        // The history is newest first, so the edit's own row is at the front. The two checks below
        // make sure it is that row.
        const Activity change = storeA->history().constFirst();
        ASSERT_EQ(change.field, Activity::Field::status);
        ASSERT_EQ(change.entityId, taskId(task));
        // The service writes the notification with the activity row it follows.
        expected += c.notifies ? 1 : 0;
        // `expected` adds up over the cases as 0, 1, 1, 2. Reading the server's table shows that
        // no notification was written, which an empty list in the other Store could not tell from
        // one still on its way.
        const QJsonArray server = serverRows(*writer, "notifications");
        ASSERT_EQ(server.size(), expected);
        if (!c.notifies) {
            continue;
        }
        ASSERT_TRUE(waitUntil([&] {
            advance(100ms);
            return storeB->notifications().size() == expected;
        }));
        // The newest notification comes first, so this is the one from the current case and not
        // from an earlier one.
        const AppNotification &shown = storeB->notifications().constFirst();
        EXPECT_EQ(shown.event, QStringLiteral("task.status_changed"));
        EXPECT_EQ(shown.body, activitySentence(change));
        EXPECT_EQ(shown.title, QStringLiteral("Mac"));
        EXPECT_EQ(shown.activityId, change.id);
        EXPECT_EQ(shown.taskId, taskId(task));
        EXPECT_EQ(shown.actor, Activity::Actor::user);
        EXPECT_EQ(shown.device, DeviceKind::mac);
    }
}

} // namespace
} // namespace tandro
