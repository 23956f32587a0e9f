// The Store's load and refresh against the local service: the first load, coalesced and forced refreshes, the
// retry and the load-failed state, cancellation during the retry's wait, metadata with pending and deleted rows,
// and the delayed refresh.
#include "StoreServiceFixture.h"

#include "platform/Text.h"
#include "store/StoreTestSeam.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <thread>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::idsOf;
using test::Pending;
using test::ServiceProxy;
using test::taskId;
using test::waitUntil;

// Drives a Store against a local service through a proxy and compares the requests the proxy saw,
// the state the store publishes and the waits pending on the test clock. The helpers either refuse
// reads at once or hold them until a whole attempt has arrived, so that the reads of a failed
// attempt can be counted exactly. The retry tests need a fixed order: start the refresh as a
// Pending, let the first attempt fail, see its pause on the clock, and only then advance the
// clock. The metadata tests at the end use a plain store fixture and hand rows and errors to the
// store directly.
class StoreLoading : public test::StoreServiceFixture
{
protected:
    // The requests one refresh sends to the three metadata tables and the two synced ones.
    // A Store on a client whose own timers run on the system clock: the test clock then counts only the Store's
    // waits, so a pending count of one is the retry's pause.
    std::unique_ptr<Store> makeStoreWithSystemClient()
    {
        return makeServiceStore(signedInClient(SteadyClock::system()));
    }
    bool waitForRetryPause() const
    {
        // The pause must be on the clock before a test advances it: a wait that began after the
        // advance would count from the later time and stay pending. The count has to be exactly
        // one, so a snapshot write still waiting on the same clock would make this time out.
        return waitUntil([this] { return clock.pendingCount() == 1; });
    }
    void failEveryRead()
    {
        // The rule looks at the table alone and not at the method, so a write to a table would be
        // refused too. Requests that name no table go through.
        proxy->setRule([](const test::ProxiedRequest &request) {
            return request.table().isEmpty()
                       ? ServiceProxy::Action::forward()
                       : ServiceProxy::Action::answer(test::restRefusal(503, QString(), "The database is restarting."));
        });
    }

    // The first refusal cancels the rest of its attempt, and a cancelled request may or may not have reached the
    // service by then: held reads, refused once all of an attempt's are in, make every attempt count the same.
    static constexpr int ReadsPerAttempt = 5;
    void holdEveryRead()
    {
        // A held request gets no answer until refuseHeldReads() sends one, and the rule stays in
        // force for the second attempt.
        proxy->setRule([](const test::ProxiedRequest &request) {
            return request.table().isEmpty() ? ServiceProxy::Action::forward() : ServiceProxy::Action::hold();
        });
    }
    // Waits until `total` reads have come since the last clearRequests(), then refuses the held ones.
    bool refuseHeldReads(int total)
    {
        // The total is cumulative: with 5 reads per attempt, the second attempt is awaited with
        // 10. A count that has already gone past the total never matches, so surplus reads end in
        // false and the held ones stay unanswered.
        if (!waitUntil([&] { return refreshRequests() == total; })) {
            return false;
        }
        proxy->answerHeld(test::restRefusal(503, QString(), "The database is restarting."));
        return true;
    }

    int refreshRequests() const
    {
        // Only GETs to the five tables that a refresh reads are counted, so writes and the
        // loaders' own tables don't disturb the totals.
        return proxy->count("GET", "projects") + proxy->count("GET", "custom_filters") +
               proxy->count("GET", "user_settings") + proxy->count("GET", "tasks") +
               proxy->count("GET", "task_attachments");
    }
};

TEST_F(StoreLoading, FirstLoadFillsTheStoreAndWritesItsSnapshot)
{
    // The rows reach the service through a client and not through the store, so what the store
    // shows afterwards has to come from its refresh.
    BackendClient &writer = signedInClient();
    insertTasks(writer, {serviceTask(1), serviceTask(2), serviceTask(3)});
    QJsonObject project{{"id", uuidText(test::uid(2, 1))},
                        {"user_id", uuidText(userId)},
                        {"name", "Home"},
                        {"color", "blue"},
                        {"position", 1},
                        {"created_at", "2025-01-01T00:00:00.000Z"},
                        {"updated_at", "2025-01-01T00:00:00.000Z"}};
    insertRows(writer, "projects", QJsonArray{project});
    insertRows(writer, "task_attachments", QJsonArray{serviceAttachment(1, 2).toJson()});

    std::unique_ptr<Store> store = makeServiceStore(signedInClient());
    test::run(store->refresh(true));

    EXPECT_TRUE(store->hasLoaded());
    EXPECT_EQ(store->loadError(), std::nullopt);
    EXPECT_EQ(idsOf(store->tasks()), (QList<QUuid>{taskId(1), taskId(2), taskId(3)}));
    ASSERT_EQ(store->projects().size(), 1);
    EXPECT_EQ(store->projects().first().name, "Home");
    EXPECT_EQ(store->attachments().size(), 1);
    EXPECT_TRUE(store->sync().tasksThrough.has_value());
    EXPECT_TRUE(store->sync().attachmentsThrough.has_value());
    EXPECT_TRUE(store->sync().verifiedAt.has_value());
    EXPECT_TRUE(flushWrites(*store)) << "a successful refresh schedules the snapshot write";
}

TEST_F(StoreLoading, UnforcedCallersJoinTheRunningRefreshAndAForcedOneSendsItsOwn)
{
    std::unique_ptr<Store> store = makeServiceStore(signedInClient());
    // The first load stays out of the counts: both measurements below are of a store that has
    // already loaded.
    test::run(store->refresh(true));
    proxy->clearRequests();
    test::run(store->refresh(true));
    const int forcedAlone = refreshRequests();
    proxy->clearRequests();
    test::run(store->refresh(false));
    const int unforcedAlone = refreshRequests();
    // If an unforced refresh sent nothing, equal counts further down would prove nothing about
    // joining.
    ASSERT_GT(unforcedAlone, 0);
    proxy->clearRequests();

    // Store and list come in as parameters because a coroutine copies its parameters into its
    // frame, while captures would stay in the lambda object. The number is noted after the
    // co_await, so the list records the order of resumption and not the order of the calls.
    const auto refreshThenNote = [](Store *target, QList<int> *order, int n) -> QCoro::Task<> {
        co_await target->refresh(false);
        order->append(n);
    };
    // A QCoro task runs at once up to its first suspension, so this refresh is under way before
    // the first joiner calls.
    Pending<void> running(store->refresh(false));
    QList<int> resumed;
    std::vector<std::unique_ptr<Pending<void>>> joiners;
    for (int i = 0; i < 3; ++i) {
        joiners.push_back(std::make_unique<Pending<void>>(refreshThenNote(store.get(), &resumed, i)));
    }
    EXPECT_TRUE(resumed.isEmpty()) << "nobody returns before the running refresh ends";
    running.get();
    for (const auto &joiner : joiners) {
        joiner->get();
    }
    EXPECT_EQ(refreshRequests(), unforcedAlone) << "the joiners sent nothing of their own";
    EXPECT_EQ(resumed, (QList<int>{0, 1, 2})) << "waiters resume in the order they came";

    proxy->clearRequests();
    // The forced refresh begins while the unforced one is running. The sum of both measured counts
    // shows that it neither joined the running one nor made it drop requests.
    Pending<void> first(store->refresh(false));
    Pending<void> forced(store->refresh(true));
    first.get();
    forced.get();
    EXPECT_EQ(refreshRequests(), unforcedAlone + forcedAlone) << "a forced refresh sends a complete set of its own";
}

TEST_F(StoreLoading, TwoFailedAttemptsEightTenthsOfASecondApartEndInTheLoadFailedState)
{
    std::unique_ptr<Store> store = makeStoreWithSystemClient();
    holdEveryRead();
    Pending<void> refreshing(store->refresh(true));
    ASSERT_TRUE(refuseHeldReads(ReadsPerAttempt));
    ASSERT_TRUE(waitForRetryPause());
    EXPECT_FALSE(refreshing.isDone());

    advance(799ms);
    // Draining gives a second attempt that started too early the chance to send its reads; without
    // it the count could match merely because they were still on their way.
    test::drainEvents();
    EXPECT_EQ(refreshRequests(), ReadsPerAttempt) << "no second attempt before 0.8 s";
    EXPECT_FALSE(store->hasLoaded());
    advance(1ms);
    // The clock now stands at 800 ms after the pause began. The holding rule still applies, so the
    // total to wait for is 5 + 5 = 10.
    ASSERT_TRUE(refuseHeldReads(2 * ReadsPerAttempt)) << "the second attempt repeats every request";
    refreshing.get();
    test::drainEvents();
    EXPECT_EQ(refreshRequests(), 2 * ReadsPerAttempt) << "no third attempt follows";
    // The flag turns true although nothing was read: it says that the first load has ended, and
    // loadError() says whether it failed. Code that checks the flag alone would take this for an
    // account without tasks.
    EXPECT_TRUE(store->hasLoaded());
    ASSERT_TRUE(store->loadError().has_value()) << "a failed first load is no empty account";
    EXPECT_TRUE(store->loadError()->startsWith("Couldn't reach Tandro: ")) << store->loadError()->toStdString();
    EXPECT_TRUE(store->loadError()->contains("The database is restarting.")) << store->loadError()->toStdString();
    EXPECT_EQ(store->errorMessage(), std::nullopt) << "a refresh shows no alert";
    settleWrites();
    EXPECT_EQ(clock.pendingCount(), 0) << "no snapshot write after a failed refresh";
}

TEST_F(StoreLoading, TheLoadFailedStateSaysTheServiceWasUnreachableAndGoesWithTheFirstSuccess)
{
    std::unique_ptr<Store> store = makeStoreWithSystemClient();
    QSignalSpy loadErrorChanged(store.get(), &Store::loadErrorChanged);
    proxy->refuse();
    Pending<void> refreshing(store->refresh(true));
    // No reads are counted in this test, so they need no holding and the pause can be awaited
    // directly.
    ASSERT_TRUE(waitForRetryPause());
    advance(800ms);
    refreshing.get();
    ASSERT_TRUE(store->loadError().has_value());
    EXPECT_TRUE(store->loadError()->startsWith("Couldn't reach Tandro: ")) << store->loadError()->toStdString();
    // The prefix may appear only once, also when the connection itself fails.
    EXPECT_FALSE(store->loadError()->startsWith("Couldn't reach Tandro: Couldn't reach Tandro"));
    // Two attempts failed but the signal came once: the first failure is not published while a
    // retry is still due.
    EXPECT_EQ(loadErrorChanged.count(), 1);

    proxy->accept();
    test::run(store->refresh(true));
    EXPECT_EQ(store->loadError(), std::nullopt);
    // One change set the error and one cleared it.
    EXPECT_EQ(loadErrorChanged.count(), 2);

    // Once the account has loaded, a later failure leaves the rows on show without the load-failed state.
    ASSERT_TRUE(flushWrites(*store));
    // The snapshot write scheduled by the success has been flushed by now. Its wait would
    // otherwise add to the pending count, which waitForRetryPause() needs to be one.
    proxy->refuse();
    Pending<void> again(store->refresh(true));
    ASSERT_TRUE(waitForRetryPause());
    advance(800ms);
    again.get();
    EXPECT_EQ(store->loadError(), std::nullopt);
}

TEST_F(StoreLoading, CancellingDuringTheRetryPauseStopsTheSecondAttempt)
{
    std::unique_ptr<Store> store = makeStoreWithSystemClient();
    holdEveryRead();
    const CancelToken token;
    Pending<void> refreshing(store->refresh(true, token));
    ASSERT_TRUE(refuseHeldReads(ReadsPerAttempt));
    ASSERT_TRUE(waitForRetryPause());
    // This caller joins while the owner sits in its pause and passes no token of its own.
    // Cancelling the owner must end its wait as well, or it would hang on a refresh that no longer
    // runs.
    Pending<void> waiter(store->refresh(false));

    token.cancel();
    ASSERT_TRUE(refreshing.waitDone());
    ASSERT_TRUE(waiter.waitDone()) << "the owner's waiters are let go";
    // One second is longer than the 0.8 s pause, so a second attempt that was still due would show
    // in the count.
    advance(1s);
    test::drainEvents();
    EXPECT_EQ(refreshRequests(), ReadsPerAttempt) << "no second attempt";
    // A failed first load sets this flag, a cancelled one does not: the account still counts as
    // not loaded.
    EXPECT_FALSE(store->hasLoaded());
    EXPECT_EQ(store->loadError(), std::nullopt) << "a cancelled refresh is no failure";
}

TEST_F(StoreLoading, AJoinerCancelledFromAnotherThreadStopsWaitingWhileTheRefreshGoesOn)
{
    std::unique_ptr<Store> store = makeStoreWithSystemClient();
    failEveryRead();
    Pending<void> refreshing(store->refresh(true));
    ASSERT_TRUE(waitForRetryPause());
    const CancelToken joinerToken;
    Pending<void> joiner(store->refresh(false, joinerToken));
    Pending<void> other(store->refresh(false));

    // The lambda holds a copy of the token, and cancelling the copy reaches the joiner, so copies
    // share one state. The join() ensures that cancel() has returned before the checks begin.
    std::thread([joinerToken] { joinerToken.cancel(); }).join();
    ASSERT_TRUE(joiner.waitDone()) << "a cancelled joiner does not wait for the refresh it joined";
    // Cancellation works in one direction: the owner's token lets its waiters go, but a joiner's
    // token ends neither the refresh nor the wait of another joiner.
    EXPECT_FALSE(refreshing.isDone());
    EXPECT_FALSE(other.isDone());

    advance(800ms);
    refreshing.get();
    other.get();
    EXPECT_TRUE(store->loadError().has_value()) << "the refresh ran its second attempt";
}

TEST_F(StoreLoading, AStoreOfAnotherUserReadsNoTable)
{
    BackendClient &client = signedInClient(SteadyClock::system());
    // The random user id does not match the user the client is signed in as.
    Store stranger(QUuid::createUuid(), StoreOptions{dataFolder.path(), &clock, &client});
    proxy->clearRequests();
    Pending<void> refreshing(stranger.refresh(true));
    // The attempt ends before it sends a read, yet it goes through the same pause and second
    // attempt as a failed one.
    ASSERT_TRUE(waitUntil([this] { return clock.pendingCount() == 1; }));
    advance(800ms);
    refreshing.get();
    EXPECT_EQ(refreshRequests(), 0);
    EXPECT_TRUE(stranger.hasLoaded());
    EXPECT_EQ(stranger.loadError(), std::nullopt) << "being signed out is not a failure to reach the service";
}

TEST_F(StoreLoading, ScheduledRefreshesFoldIntoOneAfterTheLast)
{
    std::unique_ptr<Store> store = makeStoreWithSystemClient();
    test::run(store->refresh(true));
    proxy->clearRequests();
    // The calls come at 0, 100, 200, 300 and 400 ms, and the last advance leaves the clock at 500
    // ms. Counted from the fifth call, the refresh is due at 400 + 300 = 700 ms, so 199 ms more
    // stops one short of it.
    for (int i = 0; i < 5; ++i) {
        store->scheduleRefresh();
        advance(100ms);
    }
    EXPECT_EQ(proxy->count("GET", "projects"), 0);
    advance(199ms);
    EXPECT_EQ(proxy->count("GET", "projects"), 0) << "0.3 s after the fifth call, not before";
    advance(1ms);
    ASSERT_TRUE(waitUntil([&store] { return !store->refreshTask().isRunning(); }));
    EXPECT_EQ(proxy->count("GET", "projects"), 1);
}

TEST_F(StoreLoading, TheLoadRefreshesThenRunsTheLoadersInOrderThenJoinsTheFeed)
{
    BackendClient &client = signedInClient();
    std::unique_ptr<Store> store = makeServiceStore(client);
    auto load = startLoad(*store);
    EXPECT_TRUE(isFeedJoined(client));
    EXPECT_TRUE(store->hasLoaded());
    EXPECT_TRUE(store->hasLoadedNotificationRules());
    EXPECT_TRUE(store->hasLoadedNotifications());

    // Each table is noted at its first GET only, so one that is read again later keeps its first
    // place.
    QStringList order;
    for (const test::ProxiedRequest &request : proxy->requests()) {
        const QString table = request.table();
        if (request.method == "GET" && !table.isEmpty() && !order.contains(table)) {
            order.append(table);
        }
    }
    // The order of this list is the order being checked, so a change in the sequence of loaders
    // has to be made here too.
    const QStringList loaders{
        "agent_keys",         "webhooks",     "delegate_listeners", "delegate_dispatches", "scheduled_delegations",
        "notification_rules", "notifications"};
    ASSERT_TRUE(order.indexOf("projects") >= 0);
    qsizetype last = order.indexOf("task_attachments");
    for (const QString &table : loaders) {
        SCOPED_TRACE(table.toStdString());
        // A table that was never read has index -1, which is never greater than `last`, so a
        // skipped loader fails here as well.
        EXPECT_GT(order.indexOf(table), last) << "after the refresh and the loader before it";
        last = order.indexOf(table);
    }
}

using StoreMetadata = test::StoreFixture;

TEST_F(StoreMetadata, FetchedMetadataKeepsPendingAndDeletedRowsAsThisDeviceHasThem)
{
    const auto project = [](int n, const char *name) {
        Project row;
        row.id = test::uid(2, n);
        row.userId = test::UserId;
        row.name = QString::fromLatin1(name);
        row.color = QStringLiteral("blue");
        row.position = n;
        row.createdAt = test::utc("2025-01-01T00:00:00Z");
        row.updatedAt = row.createdAt;
        return row;
    };
    Store &store = openStore();
    UserSettings local;
    local.userId = test::UserId;
    local.rollover = true;
    StoreTestSeam(store).setProjects({project(1, "Renamed here"), project(2, "Made here")});
    StoreTestSeam(store).setSettings(local);
    StoreTestSeam(store).setPendingProjects({{test::uid(2, 1), 1}, {test::uid(2, 2), 1}});
    StoreTestSeam(store).setDeletedIds({test::uid(2, 3)});
    StoreTestSeam(store).setPendingSettings(true);

    Store::Metadata fetched;
    // Row 1 is pending and keeps its local name, row 3 was deleted here and is dropped, and row 4
    // is new and gets added. Row 2 is missing from the fetched rows but pending, so it survives.
    fetched.projects = {project(1, "Old name"), project(3, "Deleted here"), project(4, "From elsewhere")};
    store.applyMetadata(fetched);
    QStringList names;
    for (const Project &row : store.projects()) {
        names.append(row.name);
    }
    // Row 2 comes last although its position is lower than that of row 4: the fetched rows keep
    // their order and the pending rows they lack follow.
    EXPECT_EQ(names, (QStringList{"Renamed here", "From elsewhere", "Made here"}));
    EXPECT_EQ(store.settings(), local) << "pending settings are not overwritten";

    StoreTestSeam(store).setPendingSettings(false);
    // The fetched metadata has carried no settings from the start; only the pending flag kept the
    // local ones the first time.
    store.applyMetadata(fetched);
    EXPECT_EQ(store.settings(), std::nullopt) << "no settings row on the server clears the local one";

    // The spies start after the second call, so they see only the third, which brings the same
    // metadata again.
    QSignalSpy projectsChanged(&store, &Store::projectsChanged);
    QSignalSpy settingsChanged(&store, &Store::settingsChanged);
    store.applyMetadata(fetched);
    EXPECT_EQ(projectsChanged.count(), 0) << "equal metadata publishes nothing";
    EXPECT_EQ(settingsChanged.count(), 0);
}

TEST_F(StoreMetadata, ReportedErrorsShowTheirSentenceButNeverACancellation)
{
    Store &store = openStore();
    // The cancellation is reported first, while there is no message yet, so any sentence it
    // produced would show.
    store.reportError(CancelledError());
    EXPECT_EQ(store.errorMessage(), std::nullopt);
    store.reportError(AppError("The server couldn't complete the request. Try again."));
    EXPECT_EQ(store.errorMessage(), QString("The server couldn't complete the request. Try again."));
}

} // namespace
} // namespace tandro
