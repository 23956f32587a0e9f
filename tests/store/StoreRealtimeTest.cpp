// The realtime feed against the local service: two Stores of one user converging, bursts folded into one merge or
// one reload, the service going away and coming back, joins retried with backoff, and the day watcher.
#include "StoreServiceFixture.h"

#include "model/BackendDates.h"
#include "platform/Text.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::idsOf;
using test::ProxiedRequest;
using test::ServiceProxy;
using test::taskId;
using test::waitUntil;

// The tests let two clocks run side by side: a change travels through real sockets in real time,
// while the Stores' timers move only when `advance` steps the fixture's clock. So a test first
// waits until a change has arrived and then steps the clock to the moment its timer is due.
class StoreRealtime : public test::StoreServiceFixture
{
protected:
    // The writer's client runs on the system clock, so stepping the fixture's clock leaves its own
    // timers alone. The pointer stays valid because the fixture owns each client until its
    // destructor runs.
    void SetUp() override { writer = &signedInClient(SteadyClock::system()); }

    // Waits until `target` holds `count` incoming task changes that wait for their flush.
    static bool incomingReached(Store &target, qsizetype count)
    {
        // The clock is not stepped while waiting, so the flush timer cannot fire and empty the
        // queue before `count` changes are in it.
        return waitUntil([&target, count] { return target.incomingTasks().size() >= count; });
    }
    // Needs `userId`, which is set by the sign-in in `SetUp`. The id is fixed, so the updates in a
    // test can address the same row.
    QJsonObject projectRow(const QString &name) const
    {
        return QJsonObject{{"id", uuidText(test::uid(2, 1))},
                           {"user_id", uuidText(userId)},
                           {"name", name},
                           {"color", "blue"},
                           {"position", 1},
                           {"created_at", "2025-01-01T00:00:00.000Z"},
                           {"updated_at", "2025-01-01T00:00:00.000Z"}};
    }
};

TEST_F(StoreRealtime, TwoStoresOfOneUserConvergeThroughTheFeed)
{
    // The first sign-in in `SetUp` created the user; these two sign in as that same user, like two
    // more devices.
    BackendClient &clientA = signedInClient();
    BackendClient &clientB = signedInClient();
    std::unique_ptr<Store> storeA = makeServiceStore(clientA);
    std::unique_ptr<Store> storeB = makeServiceStore(clientB);
    // Each load is declared after its Store and is therefore destroyed first: its destructor
    // cancels the load and waits for it while the Store still exists.
    auto loadA = startLoad(*storeA);
    auto loadB = startLoad(*storeB);

    // What store A's device writes reaches store B.
    insertTasks(clientA, {serviceTask(1), serviceTask(2)});
    // Both inserts have to be queued before the clock moves, or the flush would merge only the
    // first and the list below would lack a task.
    ASSERT_TRUE(incomingReached(*storeB, 2));
    advance(100ms);
    EXPECT_EQ(idsOf(storeB->tasks()), (QList<QUuid>{taskId(1), taskId(2)}));

    updateRows(clientA, "tasks", taskId(1), QJsonObject{{"title", "Renamed"}});
    ASSERT_TRUE(incomingReached(*storeB, 1));
    advance(100ms);
    EXPECT_EQ(storeB->task(taskId(1))->title, "Renamed");

    deleteRow(clientA, "tasks", taskId(2));
    ASSERT_TRUE(incomingReached(*storeB, 1));
    advance(100ms);
    EXPECT_EQ(idsOf(storeB->tasks()), (QList<QUuid>{taskId(1)}));

    // Three updates inside the buffer's tenth of a second: one merge, one snapshot write.
    ASSERT_TRUE(flushWrites(*storeB));
    // The spies are made after the earlier snapshot write was flushed, so their counts cover the
    // burst alone.
    QSignalSpy tasksChanged(storeB.get(), &Store::tasksChanged);
    QSignalSpy cacheWrites(storeB.get(), &Store::cacheTaskChanged);
    QSignalSpy written(storeB.get(), &Store::snapshotWritten);
    // `updateRows` waits for each answer before the next request goes out, so the service sees
    // One, Two, Three in this order and the last title must win. The fixture's clock stands still
    // meanwhile, which keeps all three inside one buffer period however long the requests really
    // take.
    for (const char *title : {"One", "Two", "Three"}) {
        updateRows(clientA, "tasks", taskId(1), QJsonObject{{"title", title}});
    }
    ASSERT_TRUE(incomingReached(*storeB, 3));
    advance(100ms);
    EXPECT_EQ(tasksChanged.count(), 1);
    EXPECT_EQ(cacheWrites.count(), 1);
    EXPECT_EQ(storeB->task(taskId(1))->title, "Three");
    ASSERT_TRUE(flushWrites(*storeB));
    EXPECT_EQ(written.count(), 1);
    // Store A runs on the same fixture clock, so the steps above drive its flush as well.
    EXPECT_EQ(storeA->task(taskId(1))->title, "Three") << "the writer's own Store follows too";

    // `stop` cancels the load and waits for its end, so the channel can be checked right away. The
    // destructor calls it once more later.
    loadB->stop();
    EXPECT_FALSE(isFeedJoined(clientB)) << "a stopped load leaves its channel";
}

TEST_F(StoreRealtime, FiftyProjectChangesGiveOneMetadataReloadAThirdOfASecondAfterTheLast)
{
    // The project exists before the load starts, so it comes in with the first refresh and not as
    // a change that the spy would count.
    insertRows(*writer, "projects", QJsonArray{projectRow("Start")});
    std::unique_ptr<Store> reader = makeServiceStore(signedInClient());
    auto load = startLoad(*reader);
    // The signal is used as a counter of arrived changes: each one replaces the waiting reload
    // with a new one.
    QSignalSpy restarts(reader.get(), &Store::metadataRefreshTaskChanged);
    for (int n = 1; n <= 50; ++n) {
        updateRows(*writer, "projects", test::uid(2, 1), QJsonObject{{"name", QString::number(n)}});
    }
    // Once all 50 restarts are seen, no later change can push the reload back again. The clock has
    // not moved since, so the delay still has its full 300 ms to go.
    ASSERT_TRUE(waitUntil([&restarts] { return restarts.count() == 50; }));
    proxy->clearRequests();

    // 299 ms is one short of the delay and must bring no request; the next millisecond makes it
    // 300 and the reload goes out.
    advance(299ms);
    EXPECT_EQ(proxy->count("GET", "projects"), 0);
    advance(1ms);
    // `value(0)` gives a default project for an empty list, so the condition can be asked at any
    // time during the reload.
    ASSERT_TRUE(waitUntil([&reader] { return reader->projects().value(0).name == "50"; }));
    EXPECT_EQ(proxy->count("GET", "projects"), 1);
    EXPECT_EQ(proxy->count("GET", "tasks"), 0) << "a metadata reload, not a refresh";
}

TEST_F(StoreRealtime, ActivityReloadsTheHistoryOnlyOnceItWasLoaded)
{
    std::unique_ptr<Store> reader = makeServiceStore(signedInClient());
    auto load = startLoad(*reader);
    QSignalSpy restarts(reader.get(), &Store::historyRefreshTaskChanged);
    // The number goes into the row's id, so two calls make two different rows of history.
    const auto insertActivity = [this](int n) {
        Activity row;
        row.id = test::uid(7, n);
        row.userId = userId;
        row.entityId = taskId(1);
        row.title = "Task 1";
        row.createdAt = TimeContext::now();
        insertRows(*writer, "activity", QJsonArray{row.toJson()});
    };
    insertActivity(1);
    // The echo of the insert reached the channel: a task change made after it arrives after it.
    insertTasks(*writer, {serviceTask(1)});
    ASSERT_TRUE(incomingReached(*reader, 1));
    // The activity row was inserted before the task, so with the task's change queued, the absence
    // of a restart is an answer and not just an early look.
    EXPECT_EQ(restarts.count(), 0) << "nobody shows the history: the change is dropped";

    // This load brings in the first row and marks the history as one to keep up to date; from here
    // on an activity change does start a reload.
    test::run(reader->loadHistory());
    ASSERT_EQ(reader->history().size(), 1);
    proxy->clearRequests();
    insertActivity(2);
    ASSERT_TRUE(waitUntil([&restarts] { return restarts.count() == 1; }));
    // The same check of the edge as for metadata, with a delay of 500 ms: nothing at 499, one
    // request at 500.
    advance(499ms);
    EXPECT_EQ(proxy->count("GET", "activity"), 0);
    advance(1ms);
    ASSERT_TRUE(waitUntil([&reader] { return reader->history().size() == 2; }));
    EXPECT_EQ(proxy->count("GET", "activity"), 1) << "one reload 0.5 s later; the completion log was never loaded";
}

TEST_F(StoreRealtime, AfterTheServiceWasStoppedAndStartedTheFeedRejoinsAndOneRefreshCatchesUp)
{
    insertTasks(*writer, {serviceTask(1), serviceTask(2), serviceTask(3)});
    BackendClient &client = signedInClient();
    std::unique_ptr<Store> reader = makeServiceStore(client);
    auto load = startLoad(*reader);
    ASSERT_EQ(reader->tasks().size(), 3);

    service->stop();
    // The proxy closes the client's side when the service's side ends, which is how the client
    // learns of the stop. Writing before this point could still reach the old channel.
    ASSERT_TRUE(waitUntil([&client] { return !isFeedJoined(client); }));
    service->start();
    // The client keeps talking to the proxy's unchanged port; only the proxy needs to know where
    // the restarted service listens.
    proxy->setUpstream(service->url());
    // Changes made while the feed was away reach nobody's channel.
    insertTasks(*writer, {serviceTask(4)});
    deleteRow(*writer, "tasks", taskId(2));
    proxy->clearRequests();

    advance(7s);
    ASSERT_TRUE(waitUntil([&client] { return isFeedJoined(client); })) << "the client reconnects 7 s later";
    // The refresh first waits 300 ms on the fixture's clock. Stepping before that wait has begun
    // would lose the step, and the refresh would never start.
    ASSERT_TRUE(waitUntil([&reader] { return reader->refreshTask().isRunning(); }));
    advance(300ms);
    ASSERT_TRUE(waitUntil([&reader] { return !reader->refreshTask().isRunning(); }));
    // A refresh reads the projects, so the number of project requests stands for the number of
    // refreshes.
    EXPECT_EQ(proxy->count("GET", "projects"), 1) << "one refresh follows the reconnection";
    // Tasks 1, 2 and 3 were loaded, 2 was deleted and 4 was added during the outage, which leaves
    // 1, 3 and 4.
    EXPECT_EQ(idsOf(reader->tasks()), (QList<QUuid>{taskId(1), taskId(3), taskId(4)})) << "nothing lost or doubled";

    // And the feed works again.
    updateRows(*writer, "tasks", taskId(1), QJsonObject{{"title", "After"}});
    ASSERT_TRUE(incomingReached(*reader, 1));
    advance(100ms);
    EXPECT_EQ(reader->task(taskId(1))->title, "After");
}

TEST_F(StoreRealtime, AFailedJoinIsReportedOnceAndRetriedWithBackoffUntilItJoins)
{
    bool refusing = true;
    // The rule holds `refusing` by reference, so the test can end the refusals later without a new
    // rule. `path()` leaves out the query string, so the comparison holds whatever parameters the
    // client adds.
    proxy->setRule([&refusing](const ProxiedRequest &request) {
        if (refusing && request.path() == "/realtime/v1/websocket") {
            return ServiceProxy::Action::answer(
                "HTTP/1.1 503 Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        }
        return ServiceProxy::Action::forward();
    });
    BackendClient &client = signedInClient();
    std::unique_ptr<Store> reader = makeServiceStore(client);
    QSignalSpy errors(reader.get(), &Store::errorMessageChanged);
    // Made directly and not by `startLoad`, which expects a joined feed and a finished refresh;
    // neither happens while joins are refused.
    StoreServiceFixture::RunningLoad load(*reader);
    ASSERT_TRUE(waitUntil([&client] { return !client.realtime().channels().empty(); }));

    // The join waits 10 s for an answer; then the Store waits 2 s, then 4 s, before it makes the channel again.
    const auto advanceUntil = [this](const std::function<bool()> &done) {
        // Up to 200 steps of 100 ms, 20 s of clock time, which covers the 10 s join wait and
        // either pause. Small steps matter: one large step would jump over the moment at which the
        // channel goes or returns.
        for (int step = 0; step < 200 && !done(); ++step) {
            advance(100ms);
        }
        return done();
    };
    // An empty channel list means that the Store gave the join up and let go of its channel.
    ASSERT_TRUE(advanceUntil([&client] { return client.realtime().channels().empty(); }));
    EXPECT_EQ(errors.count(), 1);
    // Read at the step in which the channel went. The new channel is seen 20 steps of 100 ms
    // later, which gives exactly 2 s, and 40 steps after the second time, which gives 4 s.
    const Nanoseconds firstGiveUp = clock.now();
    ASSERT_TRUE(advanceUntil([&client] { return !client.realtime().channels().empty(); }));
    EXPECT_EQ(clock.now() - firstGiveUp, 2s);
    ASSERT_TRUE(advanceUntil([&client] { return client.realtime().channels().empty(); }));
    const Nanoseconds secondGiveUp = clock.now();
    ASSERT_TRUE(advanceUntil([&client] { return !client.realtime().channels().empty(); }));
    EXPECT_EQ(clock.now() - secondGiveUp, 4s);
    EXPECT_EQ(errors.count(), 1) << "a row of failed joins is reported once";

    refusing = false;
    proxy->clearRequests();
    // Now the connection has to come up for real between the steps of the clock.
    bool joined = false;
    // At most 100 steps of 250 ms, 25 s of clock time, each followed by up to 30 ms of real time.
    // Stepping without the real wait would let the join time out again before the sockets had
    // answered.
    for (int step = 0; step < 100 && !joined; ++step) {
        advance(250ms);
        joined = waitUntil([&client] { return isFeedJoined(client); }, 30ms);
    }
    ASSERT_TRUE(joined);
    ASSERT_TRUE(waitUntil([&reader] { return reader->refreshTask().isRunning(); }));
    advance(300ms);
    ASSERT_TRUE(waitUntil([&reader] { return !reader->refreshTask().isRunning(); }));
    EXPECT_EQ(proxy->count("GET", "projects"), 1) << "the join is followed by one refresh";
}

TEST_F(StoreRealtime, ADayChangeRollsOverdueTasksOverWithoutARefresh)
{
    // Pago Pago is 11 hours behind UTC and Kiritimati 14 hours ahead, 25 hours apart, so their
    // calendar days differ at any time of day. 10:00 on 1 March in the first is 11:00 on 2 March
    // in the second.
    time.setZone("Pacific/Pago_Pago");
    const QString today = formatDay(TimeContext::now());
    // Upserted by `user_id`, so it works whether or not the user already has a settings row. It
    // must be there before the load, which reads the settings the rollover depends on.
    test::run(
        writer->from("user_settings")
            .upsert(QJsonObject{{"user_id", uuidText(userId)}, {"rollover", true}}, UpsertOptions{"user_id", false})
            .execute(CancelToken()));
    TaskItem due = serviceTask(1);
    due.dueDate = today;
    insertTasks(*writer, {due});
    std::unique_ptr<Store> reader = makeServiceStore(signedInClient());
    auto load = startLoad(*reader);
    ASSERT_TRUE(reader->settings() && reader->settings()->rollover);
    EXPECT_EQ(reader->task(taskId(1))->dueDate, today) << "due today: nothing to roll over yet";
    proxy->clearRequests();

    // Midnight passes here: in a zone a day ahead, the task is overdue.
    time.setZone("Pacific/Kiritimati");
    const QString tomorrow = formatDay(TimeContext::now());
    ASSERT_NE(tomorrow, today);
    // The new zone alone moves nothing; the day watcher compares the days when its time on the
    // clock comes, which this step of a minute covers.
    advance(60s);
    EXPECT_EQ(reader->task(taskId(1))->dueDate, tomorrow);
    // The local move is done first and the server is called afterwards, so the request needs a
    // wait in real time.
    ASSERT_TRUE(waitUntil([this] { return proxy->count("POST", "rpc/roll_over_my_tasks") == 1; }));
    EXPECT_EQ(proxy->count("GET", "projects"), 0) << "the day watcher rolls over and does not refresh";
}

} // namespace
} // namespace tandro
