// The listener's realtime channel and request poll against the local service: inserts wake the drain, updates that
// ask this machine wake the poll, another account's changes never arrive, a dropped socket and a channel given up
// come back while the poll keeps answering, the poll's 20 newest rows, and one summary for a requester whose clock
// runs ahead.
#include "ListenerServiceFixture.h"

#include "backend/RealtimeChannel.h"
#include "listener/RunFiles.h"
#include "model/BackendDates.h"

#include <QDir>
#include <QFile>
#include <QThread>

namespace tandro::test {
namespace {

using namespace std::chrono_literals;

const QString FakeSummary = QStringLiteral(TANDRO_CLI_FIXTURES "/fake-summary");

class ListenerRequestsServiceTest : public ListenerServiceFixture
{
protected:
    static ListenerSeams counting(int &drains, int *polls = nullptr)
    {
        ListenerSeams seams;
        seams.drain = [&drains]() -> QCoro::Task<> {
            ++drains;
            co_return;
        };
        if (polls) {
            seams.handleRequests = [polls]() -> QCoro::Task<> {
                ++*polls;
                co_return;
            };
        }
        return seams;
    }

    void update(BackendClient &client, const QUuid &dispatch, const QJsonObject &patch)
    {
        run(client.from(QStringLiteral("delegate_dispatches"))
                .update(patch)
                .eq(QStringLiteral("id"), dispatch)
                .execute(CancelToken()));
    }

    static QJsonObject requestNow(const char *column)
    {
        return QJsonObject{{QLatin1StringView(column), formatBackendTimestamp(QDateTime::currentDateTimeUtc())}};
    }

    // Listening as the account, the channel joined and the first round of the loops made (its orphan pass fails
    // what this listener held before it started: rows are marked running here only after it).
    void listen(DelegateListenerController &listener, const Account &account)
    {
        listener.setEnabled(true);
        listener.setUser(account.id);
        ASSERT_TRUE(waitUntil([&listener] { return listener.isConnected() && listener.lastHeartbeat(); }));
    }
};

TEST_F(ListenerRequestsServiceTest, AnInsertWakesADrainAndAnotherAccountsInsertsNeverArrive)
{
    const Account ada = signUp(QStringLiteral("ada@example.com"));
    const Account bob = signUp(QStringLiteral("bob@example.com"));
    const QUuid adaRoute = macRoute(ada, QStringLiteral("Mac"));
    const QUuid bobRoute = macRoute(bob, QStringLiteral("Mac"));
    int drains = 0;
    DelegateListenerController &listener = makeListener(*ada.client, counting(drains));
    listen(listener, ada);
    // The poll loop's own, and one once the channel has joined: a row queued after the poll read the queue but
    // before the join reaches no insert reader, and would wait for the next poll.
    ASSERT_TRUE(waitUntil([&drains] { return drains == 2; })) << drains;

    // Bob's rows go first: had they reached this channel, their drains would come before Ada's.
    queue(bob, bobRoute, 2);
    queue(ada, adaRoute, 1);
    ASSERT_TRUE(waitUntil([&drains] { return drains >= 3; }));
    EXPECT_FALSE(waitUntil([&drains] { return drains > 3; }, 300ms)) << drains;
    queue(ada, adaRoute, 1);
    EXPECT_TRUE(waitUntil([&drains] { return drains == 4; }));
}

TEST_F(ListenerRequestsServiceTest, ListeningAgainAtOnceKeepsTheNewChannel)
{
    const Account ada = signUp(QStringLiteral("ada@example.com"));
    const QUuid route = macRoute(ada, QStringLiteral("Mac"));
    int drains = 0;
    DelegateListenerController &listener = makeListener(*ada.client, counting(drains));
    listen(listener, ada);
    // The channel of the cancelled loops and the new one carry one name: the old one's leave must not end the new.
    listener.setEnabled(false);
    listener.setEnabled(true);
    ASSERT_TRUE(waitUntil([&listener] { return listener.isConnected(); }));
    drainEvents();
    for (int i = 1; i <= 2; ++i) {
        const int before = drains;
        queue(ada, route, 1);
        EXPECT_TRUE(waitUntil([&] { return drains > before; })) << "insert " << i;
    }
}

TEST_F(ListenerRequestsServiceTest, OnlyAnUpdateThatAsksThisListenerWakesThePoll)
{
    const Account ada = signUp(QStringLiteral("ada@example.com"));
    BackendClient &phone = signIn(ada);
    const QList<QUuid> ids = queue(ada, macRoute(ada, QStringLiteral("Mac")), 4);
    int drains = 0;
    int polls = 0;
    DelegateListenerController &listener = makeListener(*ada.client, counting(drains, &polls));
    const QUuid otherMachine = QUuid::createUuid();
    const QUuid mine = ids[0];
    const QUuid marker = ids[3];
    markRunning(phone, ids[1], otherMachine);
    update(phone, ids[2], QJsonObject{{QStringLiteral("status"), QStringLiteral("running")}}); // no listener
    markRunning(phone, marker, listener.listenerId());
    listen(listener, ada);
    ASSERT_TRUE(waitUntil([&polls] { return polls == 1; })) << "the poll loop's own";

    const struct
    {
        const char *name;
        std::function<void()> write;
        int wakes;
    } steps[] = {
        {"claimed here, no request", [&] { markRunning(phone, mine, listener.listenerId()); }, 0},
        {"a stage write here",
         [&] {
             update(phone, mine, {{QStringLiteral("stage"), QStringLiteral("working")}});
         },
         0},
        {"another machine's cancel", [&] { update(phone, ids[1], requestNow("cancel_requested_at")); }, 0},
        {"a cancel of a row nobody claimed", [&] { update(phone, ids[2], requestNow("cancel_requested_at")); }, 0},
        {"a cancel here", [&] { update(phone, mine, requestNow("cancel_requested_at")); }, 1},
    };
    int expected = 1;
    for (const auto &step : steps) {
        step.write();
        // A summary request here always wakes it: once its poll is counted, the step's update has been read too.
        update(phone, marker, requestNow("summary_requested_at"));
        expected += step.wakes + 1;
        ASSERT_TRUE(waitUntil([&polls, expected] { return polls >= expected; })) << step.name;
        drainEvents();
        EXPECT_EQ(polls, expected) << step.name;
    }
}

TEST_F(ListenerRequestsServiceTest, ADroppedSocketDisconnectsAndThePollAnswersUntilTheChannelIsBack)
{
    const Account ada = signUp(QStringLiteral("ada@example.com"));
    BackendClient &phone = signIn(ada);
    const QUuid route = macRoute(ada, QStringLiteral("Mac"));
    const QUuid dispatch = queue(ada, route, 1).first();
    int drains = 0;
    DelegateListenerController &listener = makeListener(*ada.client, counting(drains));
    listen(listener, ada);
    markRunning(phone, dispatch, listener.listenerId());

    advance(15s);
    backend->dropRealtimeConnections();
    ASSERT_TRUE(waitUntil([&listener] { return !listener.isConnected(); }));
    update(phone, dispatch, requestNow("cancel_requested_at"));
    advance(5s); // the poll's second round, 20 s after its first; the client rejoins 7 s after the drop
    ASSERT_TRUE(waitUntil([&] { return dispatchRow(phone, dispatch).status == DelegateDispatch::Status::canceled; }));
    EXPECT_EQ(dispatchRow(phone, dispatch).error, DelegateListenerController::CanceledReason);
    EXPECT_FALSE(listener.isConnected());

    advance(2s);
    ASSERT_TRUE(waitUntil([&listener] { return listener.isConnected(); }));
    const int before = drains;
    queue(ada, route, 1);
    EXPECT_TRUE(waitUntil([&] { return drains > before; })) << "the channel delivers again";
}

TEST_F(ListenerRequestsServiceTest, AChannelGivenUpIsMadeAgainTenSecondsLater)
{
    const Account ada = signUp(QStringLiteral("ada@example.com"));
    int drains = 0;
    DelegateListenerController &listener = makeListener(*ada.client, counting(drains));
    listen(listener, ada);
    RealtimeClient &realtime = ada.client->realtime();

    const quint16 port = backend->port();
    backend->stop();
    ASSERT_TRUE(waitUntil([&listener] { return !listener.isConnected(); }));
    // The client retries the lost connection a few times, then ends the channel for good.
    for (int second = 0; second < 120 && !realtime.channels().empty(); ++second) {
        advance(1s);
        waitUntil([&realtime] { return realtime.channels().empty(); }, 50ms);
    }
    ASSERT_TRUE(realtime.channels().empty());

    backend.reset();
    service::ServiceOptions options;
    options.port = port;
    backend = startLocalService(serviceFolder.path(), options);
    ASSERT_TRUE(backend->isRunning());
    advance(9s);
    EXPECT_TRUE(realtime.channels().empty()) << "not before 10 s";
    advance(1s);
    ASSERT_TRUE(waitUntil([&listener] { return listener.isConnected(); }, 10s));
    const int before = drains;
    queue(ada, macRoute(ada, QStringLiteral("Mac")), 1);
    EXPECT_TRUE(waitUntil([&] { return drains > before; }));
}

TEST_F(ListenerRequestsServiceTest, APollLooksAtTheTwentyMostRecentlyUpdatedRequests)
{
    const Account ada = signUp(QStringLiteral("ada@example.com"));
    BackendClient &phone = signIn(ada);
    const QList<QUuid> ids = queue(ada, macRoute(ada, QStringLiteral("Mac")), 25);
    DelegateListenerController &listener = makeListener(*ada.client);
    for (const QUuid &id : ids) {
        markRunning(phone, id, listener.listenerId());
    }
    for (const QUuid &id : ids) {
        update(phone, id, requestNow("cancel_requested_at"));
        QThread::msleep(3); // each a later "updated_at"
    }
    listener.setUser(ada.id); // listening off: only this poll runs
    run(listener.handleRequests(), 10s);

    for (int i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(dispatchRow(phone, ids[i]).status,
                  i < 5 ? DelegateDispatch::Status::running : DelegateDispatch::Status::canceled)
            << "row " << i;
    }
}

TEST_F(ListenerRequestsServiceTest, ARequesterWhoseClockIsAheadGetsExactlyOneSummary)
{
    QTemporaryDir state;
    QTemporaryDir cache;
    QTemporaryDir empty;
    const QString record = state.filePath(QStringLiteral("record.txt"));
    const ScopedVariable stateHome("XDG_STATE_HOME", state.path().toUtf8());
    const ScopedVariable cacheHome("XDG_CACHE_HOME", cache.path().toUtf8());
    const ScopedVariable recording("FAKE_SUMMARY_RECORD", record.toUtf8());
    const auto summaries = [&record] {
        QFile file(record);
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    };

    const Account ada = signUp(QStringLiteral("ada@example.com"));
    BackendClient &phone = signIn(ada);
    const QUuid dispatch = queue(ada, macRoute(ada, QStringLiteral("Mac")), 1).first();
    int drains = 0;
    DelegateListenerController &listener = makeListener(*ada.client, counting(drains));
    listener.setClaudePath(FakeSummary);
    listener.setSearchPath(empty.path());
    QDir().mkpath(RunFiles().folder());
    QFile log(RunFiles().logFile(dispatch));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("{\"type\":\"assistant\"}\n");
    log.close();
    listen(listener, ada);
    markRunning(phone, dispatch, listener.listenerId());

    const QDateTime ahead = QDateTime::currentDateTimeUtc().addSecs(300);
    update(phone, dispatch, {{QStringLiteral("summary_requested_at"), formatBackendTimestamp(ahead)}});
    ASSERT_TRUE(waitUntil([&] { return dispatchRow(phone, dispatch).summarizedAt.has_value(); }, 10s));
    const DelegateDispatch answered = dispatchRow(phone, dispatch);
    EXPECT_EQ(answered.summarizedAt, answered.summaryRequestedAt);
    EXPECT_EQ(rows(phone, QStringLiteral("delegate_dispatches"))
                  .value(dispatch)
                  .value(QStringLiteral("progress_summary"))
                  .toString(),
              u"The agent has read the code and is writing the fix.");

    // Its own write and the next polls all find the request answered.
    for (int round = 0; round < 3; ++round) {
        advance(20s);
        drainEvents();
        ASSERT_TRUE(waitUntil([&listener] { return listener.summarizing().isEmpty(); }, 10s));
    }
    EXPECT_FALSE(waitUntil([&] { return summaries() > 1; }, 500ms));
    EXPECT_EQ(summaries(), 1);
    EXPECT_EQ(listener.lastError(), std::nullopt);
}

} // namespace
} // namespace tandro::test
