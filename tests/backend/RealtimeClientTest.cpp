// The realtime client against a scripted server: the join and its answers, change messages routed by binding id,
// the heartbeat, reconnection with its cap, token updates, leaving and the idle disconnect, all timed on a test
// clock.
#include "backend/RealtimeClient.h"

#include "backend/BackendErrors.h"
#include "support/FakeRealtimeServer.h"
#include "support/Pending.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::FakeRealtimeServer;
using test::Pending;

// Drives the realtime client through whole connections against a scripted server that records the
// client's frames and lets each test choose the answers. Every test gets a new clock, server and
// client from the fixture; storeChannel() registers two change streams, and join() subscribes and
// has the server accept. Changes the server sends then come out of the `tasks` and `activity`
// queues, where nullopt means that the stream has ended. Order matters throughout: a test first
// waits until the client has reacted, and only then moves the test clock, so that the time-out in
// question is already running.
constexpr QLatin1StringView Filter("user_id=eq.3f2504e0-4f89-11d3-9a0c-0305e82c3301");
// The client puts "realtime:" before the channel's name: storeChannel() passes the rest of this
// string.
constexpr QLatin1StringView Topic("realtime:store-3f2504e0-4f89-11d3-9a0c-0305e82c3301");

// The pointer comes by value, so the coroutine's frame keeps the string alive even after the
// caller has gone.
QCoro::Task<std::optional<QString>> fixedToken(std::shared_ptr<QString> token)
{
    co_return std::optional<QString>(*token);
}

// Builds a change message as the server pushes it. `ids` are the binding ids from the server's
// answer to the join, and they decide which registration gets the change.
QJsonArray change(const QJsonArray &ids, const QString &type, const QString &table, const QJsonObject &record,
                  const QJsonObject &oldRecord)
{
    QJsonObject data{{"schema", "public"},
                     {"table", table},
                     {"commit_timestamp", "2026-09-01T10:00:00.123Z"},
                     {"type", type},
                     {"columns", QJsonArray{QJsonObject{{"name", "id"}, {"type", "uuid"}}}},
                     {"errors", QJsonValue()}};
    // An empty record is left out altogether, as an insert has no old record and a delete no new
    // one.
    if (!record.isEmpty()) {
        data.insert("record", record);
    }
    if (!oldRecord.isEmpty()) {
        data.insert("old_record", oldRecord);
    }
    // The five places are join reference, message reference, topic, event and payload. A pushed
    // change answers no request, so both references are null.
    return QJsonArray{QJsonValue(), QJsonValue(), Topic, "postgres_changes", QJsonObject{{"ids", ids}, {"data", data}}};
}

class RealtimeClientTest : public ::testing::Test
{
protected:
    RealtimeClientTest()
    {
        BackendConfig config;
        config.projectURL = server.projectURL();
        config.publishableKey = QStringLiteral("anon-key");
        // The callback shares ownership of the token string instead of capturing the fixture.
        client = std::make_unique<RealtimeClient>(config, clock,
                                                  [token = accessToken](CancelToken) { return fixedToken(token); });
    }

    // Registers both streams before any subscribe, because the join frame lists them. Their order
    // matters too: acceptJoin() numbers them from 100, so `tasks` gets 100 and `activity` 101.
    std::shared_ptr<RealtimeChannel> storeChannel()
    {
        auto channel = client->channel(QStringLiteral("store-3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
        tasks = channel->onPostgresChanges({ChangeEvent::all, "public", "tasks", Filter});
        activity = channel->onPostgresChanges({ChangeEvent::insert, "public", "activity", Filter});
        return channel;
    }

    // Subscribes and lets the server accept; gives the join frame.
    QJsonArray join(const std::shared_ptr<RealtimeChannel> &channel)
    {
        // Frames of earlier joins stay recorded, so a new one shows only as a growing count.
        const int joinsBefore = server.framesOf("phx_join").size();
        // Started without waiting for it: subscribe() cannot finish until the server accepts
        // further down.
        const Pending<void> subscribing(channel->subscribe(CancelToken()));
        EXPECT_TRUE(test::waitUntil([&] { return server.framesOf("phx_join").size() > joinsBefore; }));
        const QJsonArray frame = server.framesOf("phx_join").last();
        server.acceptJoin(frame);
        subscribing.get();
        return frame;
    }

    // Waits for the next value of a queue; nothing when it ended.
    template <typename T>
    std::optional<T> next(const AsyncQueue<T> &queue)
    {
        return test::run(queue.next(CancelToken()));
    }

    // Declared before `client`, like the server: members are destroyed in reverse order, so the
    // client goes while the clock it was given still exists.
    TestClock clock;
    FakeRealtimeServer server;
    std::shared_ptr<QString> accessToken = std::make_shared<QString>(QStringLiteral("token-1"));
    std::unique_ptr<RealtimeClient> client;
    AsyncQueue<ChangeMessage> tasks;
    AsyncQueue<ChangeMessage> activity;
};

TEST_F(RealtimeClientTest, JoinsWithItsRegistrationsAndRoutesChangesByBindingId)
{
    auto channel = storeChannel();
    // Opened before the join, so that it shows the whole way from unsubscribed to subscribed.
    const AsyncQueue<ChannelStatus> statuses = channel->statusChanges();
    const QJsonArray joinFrame = join(channel);

    EXPECT_EQ(server.lastRequestURL().path(), QStringLiteral("/realtime/v1/websocket"));
    EXPECT_EQ(server.lastRequestURL().query(), QStringLiteral("apikey=anon-key&vsn=2.0.0"));
    // The raw string and the empty ""_qba form one literal, so replace() works on the whole text.
    // Comparing parsed JSON ignores the order of keys but not that of the two registrations.
    const QJsonArray expected = QJsonDocument::fromJson(R"(["1","1","TOPIC","phx_join",{
        "config":{"broadcast":{"ack":false,"self":false},"presence":{"key":"","enabled":false},
                  "postgres_changes":[{"event":"*","schema":"public","table":"tasks","filter":"FILTER"},
                                      {"event":"INSERT","schema":"public","table":"activity","filter":"FILTER"}],
                  "private":false},
        "access_token":"token-1"}])"
                                                        ""_qba.replace("TOPIC", Topic.toString().toUtf8())
                                                            .replace("FILTER", Filter.toString().toUtf8()))
                                    .array();
    EXPECT_EQ(joinFrame, expected);
    EXPECT_EQ(next(statuses), ChannelStatus::unsubscribed);
    EXPECT_EQ(next(statuses), ChannelStatus::subscribing);
    EXPECT_EQ(next(statuses), ChannelStatus::subscribed);

    // Binding 100 is "tasks", 101 is "activity" inserts.
    server.send(change({100}, "UPDATE", "tasks", QJsonObject{{"id", "t1"}, {"title", "new"}},
                       QJsonObject{{"id", "t1"}, {"title", "old"}}));
    // Addressed to the insert-only binding although it is an update, so the client has to check
    // the event as well as the id.
    server.send(change({101}, "UPDATE", "activity", QJsonObject{{"id", "a1"}}, QJsonObject{{"id", "a1"}}));
    server.send(change({101}, "INSERT", "activity", QJsonObject{{"id", "a2"}}, QJsonObject()));
    server.send(change({100}, "DELETE", "tasks", QJsonObject(), QJsonObject{{"id", "t1"}}));

    const std::optional<ChangeMessage> update = next(tasks);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->type, ChangeEvent::update);
    EXPECT_EQ(update->record.value("title").toString(), QStringLiteral("new"));
    EXPECT_EQ(update->oldRecord.value("title").toString(), QStringLiteral("old"));
    EXPECT_EQ(update->commitTimestamp, QStringLiteral("2026-09-01T10:00:00.123Z"));
    const std::optional<ChangeMessage> removal = next(tasks);
    EXPECT_EQ(removal->type, ChangeEvent::remove);
    EXPECT_TRUE(removal->record.isEmpty());
    EXPECT_EQ(removal->oldRecord.value("id").toString(), QStringLiteral("t1"));

    // The insert-only registration sees the insert and not the update.
    const std::optional<ChangeMessage> inserted = next(activity);
    EXPECT_EQ(inserted->record.value("id").toString(), QStringLiteral("a2"));
    // The delete was sent after both activity messages and has already been read, so the update
    // "a1" was dropped and is not merely late.
    EXPECT_EQ(activity.size(), 0);
}

TEST_F(RealtimeClientTest, RefusedJoinsEndTheChannel)
{
    struct Case
    {
        const char *name;
        // Gets the join frame, since a reply has to refer to the request it answers.
        std::function<void(const QJsonArray &)> answer;
        QString reason;
    };
    // The second answer says "ok" but confirms the table "projects" where "tasks" was registered.
    // The client compares the two and treats the difference as a refusal.
    const Case cases[] = {
        {"refused",
         [this](const QJsonArray &join) {
             server.reply(join, "error", QJsonObject{{"reason", "InvalidJWTToken: Token has expired 12 seconds ago"}});
         },
         "InvalidJWTToken: Token has expired 12 seconds ago"},
        {"registrations that differ",
         [this](const QJsonArray &join) {
             server.reply(join, "ok",
                          QJsonObject{{"postgres_changes", QJsonArray{QJsonObject{{"id", 1},
                                                                                  {"event", "*"},
                                                                                  {"schema", "public"},
                                                                                  {"table", "projects"},
                                                                                  {"filter", Filter}}}}});
         },
         "mismatch between server and client bindings for postgres changes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto channel = client->channel("store-x");
        const AsyncQueue<ChangeMessage> stream =
            channel->onPostgresChanges({ChangeEvent::all, "public", "tasks", Filter});
        const int joinsBefore = server.framesOf("phx_join").size();
        // join() is no use here, as it would accept the request.
        const Pending<void> subscribing(channel->subscribe(CancelToken()));
        ASSERT_TRUE(test::waitUntil([&] { return server.framesOf("phx_join").size() > joinsBefore; }));
        c.answer(server.framesOf("phx_join").last());
        try {
            subscribing.get();
            // Unlike FAIL(), this does not leave the test, so the remaining case still runs.
            ADD_FAILURE() << "expected a refusal";
        } catch (const RealtimeError &error) {
            EXPECT_EQ(error.kind(), RealtimeError::Kind::refused);
            EXPECT_EQ(error.reason(), c.reason);
        }
        EXPECT_EQ(channel->status(), ChannelStatus::unsubscribed);
        // The stream ends with the refusal, so a reader is not left waiting for changes that
        // cannot come.
        EXPECT_EQ(next(stream), std::nullopt);
    }
}

TEST_F(RealtimeClientTest, UnansweredJoinTimesOutAfterTenSeconds)
{
    auto channel = storeChannel();
    const Pending<void> subscribing(channel->subscribe(CancelToken()));
    // The join must be out before the clock moves, so that the ten seconds are already counting.
    ASSERT_TRUE(test::waitUntil([&] { return server.framesOf("phx_join").size() == 1; }));
    // 9999 ms and then 1 ms more pin the limit to exactly 10,000 ms. Draining the events in
    // between lets a time-out that came too early show itself.
    clock.advance(9999ms);
    test::drainEvents();
    EXPECT_FALSE(subscribing.isDone());
    clock.advance(1ms);
    try {
        subscribing.get();
        FAIL() << "expected a time-out";
    } catch (const RealtimeError &error) {
        EXPECT_EQ(error.kind(), RealtimeError::Kind::timedOut);
    }
    // The half-made join is withdrawn.
    EXPECT_TRUE(test::waitUntil([&] { return server.framesOf("phx_leave").size() == 1; }));
    // The join's own reference, which tells the server which join is withdrawn.
    EXPECT_EQ(server.framesOf("phx_leave").first().at(0), QJsonValue("1"));
}

// On the test clock the first beat goes out at 25 s and is answered, and the second at 50 s is
// not. At 75 s the client finds that reply still missing and drops the connection, and at 82 s,
// seven seconds later, it connects and joins again.
TEST_F(RealtimeClientTest, DeadConnectionIsNoticedByTheHeartbeatAndRejoined)
{
    auto channel = storeChannel();
    join(channel);
    const AsyncQueue<ChannelStatus> statuses = channel->statusChanges();
    ASSERT_EQ(next(statuses), ChannelStatus::subscribed); // a new status stream starts with the current state

    clock.advance(25s);
    ASSERT_TRUE(test::waitUntil([&] { return server.framesOf("heartbeat").size() == 1; }));
    const QJsonArray beat = server.framesOf("heartbeat").first();
    // A heartbeat belongs to the connection and not to a channel, hence no join reference and the
    // topic "phoenix".
    EXPECT_EQ(beat.at(0), QJsonValue());
    EXPECT_EQ(beat.at(2), QJsonValue("phoenix"));
    EXPECT_EQ(beat.at(4), QJsonValue(QJsonObject()));
    test::drainEvents(); // the reply arrives

    server.answerHeartbeats = false;
    clock.advance(25s);
    ASSERT_TRUE(test::waitUntil([&] { return server.framesOf("heartbeat").size() == 2; }));
    clock.advance(25s); // no reply to the second beat: the client gives the connection up
    EXPECT_EQ(next(statuses), ChannelStatus::subscribing);
    EXPECT_TRUE(test::waitUntil([&] { return !server.isConnected(); }));
    // Still two: the third interval closes the connection instead of sending another beat.
    EXPECT_EQ(server.framesOf("heartbeat").size(), 2);

    server.answerHeartbeats = true;
    clock.advance(6999ms);
    test::drainEvents();
    // The count takes in every connection made so far, so 1 means that no new attempt has begun.
    EXPECT_EQ(server.connectionCount(), 1);
    clock.advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return server.framesOf("phx_join").size() == 2; }));
    EXPECT_EQ(server.connectionCount(), 2);
    // The bindings are numbered from 200 this time, so "tasks" is now 200 and the client must
    // forget the ids of the first join.
    server.acceptJoin(server.framesOf("phx_join").last(), 200);
    EXPECT_EQ(next(statuses), ChannelStatus::subscribed);

    // The same stream goes on, with the new binding ids.
    server.send(change({200}, "INSERT", "tasks", QJsonObject{{"id", "t9"}}, QJsonObject()));
    EXPECT_EQ(next(tasks)->record.value("id").toString(), QStringLiteral("t9"));
}

TEST_F(RealtimeClientTest, ReconnectsSevenSecondsAfterTheServerDropsAndGivesUpAfterFiveTries)
{
    auto channel = storeChannel();
    join(channel);
    const AsyncQueue<ChannelStatus> statuses = channel->statusChanges();
    ASSERT_EQ(next(statuses), ChannelStatus::subscribed);

    // This ends the open connection too, as the channel's return to subscribing shows.
    server.refuseHandshakes();
    EXPECT_EQ(next(statuses), ChannelStatus::subscribing);
    for (int attempt = 1; attempt <= 5; ++attempt) {
        SCOPED_TRACE(attempt);
        clock.advance(7s);
        // Refused attempts are counted as well: the first connection and five tries make 6.
        ASSERT_TRUE(test::waitUntil([&] { return server.connectionCount() == 1 + attempt; }));
        // Lets the client take in the refusal and start its next seven-second wait before the
        // clock moves again.
        test::drainEvents();
    }
    // After the fifth failed attempt the channel is given up.
    EXPECT_TRUE(test::waitUntil([&] { return channel->status() == ChannelStatus::unsubscribed; }));
    EXPECT_EQ(next(tasks), std::nullopt);
    // One more interval would bring a sixth try if the client had not given up; the count stays at
    // 6.
    clock.advance(7s);
    test::drainEvents();
    EXPECT_EQ(server.connectionCount(), 6);
}

TEST_F(RealtimeClientTest, ChannelsRegisteredFromTwoThreadsDuringAReconnectAllJoin)
{
    constexpr int PerThread = 20;
    auto store = storeChannel();
    join(store);
    // Set after join(), which accepts its own frame. From here on the rejoin of `store` and the
    // joins of the workers are accepted as they come in.
    server.onFrame = [this](const QJsonArray &frame) {
        if (frame.at(3).toString() == QLatin1String("phx_join")) {
            server.acceptJoin(frame);
        }
    };
    server.dropConnection();
    // The test clock stands still from here, so the reconnection cannot come before the advance
    // below and all registering falls into the gap.
    ASSERT_TRUE(test::waitUntil([&] { return store->status() == ChannelStatus::subscribing; }));

    // Each worker registers its channels, reading the list between registrations, and subscribes them when asked.
    std::atomic<bool> subscribeNow{false};
    std::atomic<int> registered{0};
    std::atomic<int> joined{0};
    // Runs on both workers and captures this test's locals by reference, which holds because both
    // threads have finished before the test ends.
    const auto work = [&](int worker) {
        std::vector<std::shared_ptr<RealtimeChannel>> mine;
        for (int i = 0; i < PerThread; ++i) {
            auto channel = client->channel(QStringLiteral("worker-%1-%2").arg(worker).arg(i));
            channel->onPostgresChanges({ChangeEvent::all, "public", "tasks", Filter});
            // Reads the list while the other worker may be adding to it, so the client has to
            // guard it.
            const auto listed = client->channels();
            EXPECT_NE(std::find(listed.begin(), listed.end(), channel), listed.end());
            mine.push_back(channel);
            ++registered;
        }
        test::waitUntil([&] { return subscribeNow.load(); });
        for (const auto &channel : mine) {
            // Returns only once this channel is joined, so each worker subscribes its channels one
            // after another.
            test::run(channel->subscribe(CancelToken()));
            ++joined;
        }
    };
    std::unique_ptr<QThread> first(QThread::create(work, 1));
    std::unique_ptr<QThread> second(QThread::create(work, 2));
    first->start();
    second->start();

    // This thread is busy elsewhere meanwhile (here it waits, unresponsive): registering must not need it.
    QDeadlineTimer deadline(5000);
    // The loop handles no events. A registration that waited for work on this thread would be
    // stuck until the deadline, and the count below would fall short of 40.
    while (registered.load() < 2 * PerThread && !deadline.hasExpired()) {
        std::this_thread::yield();
    }
    EXPECT_EQ(registered.load(), 2 * PerThread) << "registering waited for the client's thread";
    subscribeNow = true;

    // The reconnection comes while the workers subscribe; every channel, old and new, ends up joined.
    clock.advance(7s);
    // Handles events while it waits, unlike QThread::wait(), because the workers' joins can only
    // complete while this thread is running the client.
    EXPECT_TRUE(test::waitUntil([&] { return first->isFinished() && second->isFinished(); }, 10s));
    first->wait();
    second->wait();
    EXPECT_EQ(joined.load(), 2 * PerThread);
    // The original connection and one reconnection: subscribing during the gap must not open
    // further ones.
    EXPECT_EQ(server.connectionCount(), 2);
    EXPECT_TRUE(test::waitUntil([&] { return store->status() == ChannelStatus::subscribed; }));
    const auto all = client->channels();
    // The store channel and 20 from each worker, 41 in all.
    EXPECT_EQ(all.size(), std::size_t(1 + 2 * PerThread));
    for (const auto &channel : all) {
        EXPECT_EQ(channel->status(), ChannelStatus::subscribed) << channel->name().toStdString();
    }
}

TEST_F(RealtimeClientTest, NewTokensGoToJoinedChannels)
{
    auto channel = storeChannel();
    const QJsonArray joinFrame = join(channel);
    client->setAuth(QStringLiteral("token-2"));
    client->setAuth(QStringLiteral("token-2")); // unchanged: nothing more is sent
    ASSERT_TRUE(test::waitUntil([&] { return server.framesOf("access_token").size() == 1; }));
    // The wait above is content with the first frame, so this gives a second one time to arrive
    // before the count is checked again.
    test::drainEvents();
    ASSERT_EQ(server.framesOf("access_token").size(), 1);
    const QJsonArray frame = server.framesOf("access_token").first();
    // The update goes out under the reference of the channel's join.
    EXPECT_EQ(frame.at(0), joinFrame.at(0));
    EXPECT_EQ(frame.at(2), QJsonValue(Topic));
    EXPECT_EQ(frame.at(4), QJsonValue(QJsonObject{{"access_token", "token-2"}}));
}

TEST_F(RealtimeClientTest, LeavingEndsTheStreamsAndTheSocketClosesFiftySecondsLater)
{
    auto channel = storeChannel();
    const QJsonArray joinFrame = join(channel);
    // test::run() holds this test until unsubscribe() is done, so the reply to the leave has to
    // come from the handler.
    server.onFrame = [this](const QJsonArray &frame) {
        if (frame.at(3).toString() == QLatin1String("phx_leave")) {
            server.reply(frame, "ok", QJsonObject());
        }
    };
    test::run(channel->unsubscribe(CancelToken()));
    const QJsonArray leave = server.framesOf("phx_leave").first();
    EXPECT_EQ(leave.at(0), joinFrame.at(0));
    EXPECT_EQ(leave.at(2), QJsonValue(Topic));
    EXPECT_EQ(channel->status(), ChannelStatus::unsubscribed);
    EXPECT_EQ(next(tasks), std::nullopt);
    EXPECT_EQ(next(activity), std::nullopt);
    // Leaving is final for this object: a second subscribe() fails instead of joining again.
    EXPECT_THROW(test::run(channel->subscribe(CancelToken())), RealtimeError);

    // The idle time counts from the leaving of the last channel: open after 49,999 ms, closed at
    // 50,000 ms.
    clock.advance(49999ms);
    test::drainEvents();
    EXPECT_TRUE(server.isConnected());
    clock.advance(1ms);
    EXPECT_TRUE(test::waitUntil([&] { return !server.isConnected(); }));
}

TEST_F(RealtimeClientTest, ServerClosingTheChannelEndsItsStreams)
{
    auto channel = storeChannel();
    const QJsonArray joinFrame = join(channel);
    // Sent without any request from the client, under the reference of the current join.
    server.send(QJsonArray{joinFrame.at(0), joinFrame.at(0), Topic, "phx_close", QJsonObject()});
    EXPECT_EQ(next(tasks), std::nullopt);
    EXPECT_EQ(channel->status(), ChannelStatus::unsubscribed);
}

TEST_F(RealtimeClientTest, CancellingAJoinWithdrawsIt)
{
    auto channel = storeChannel();
    CancelToken token;
    const Pending<void> subscribing(channel->subscribe(token));
    // The request is out and unanswered, so the server might still accept it. That is why
    // cancelling has to send a leave as well as end the task.
    ASSERT_TRUE(test::waitUntil([&] { return server.framesOf("phx_join").size() == 1; }));
    token.cancel();
    EXPECT_THROW(subscribing.get(), CancelledError);
    EXPECT_TRUE(test::waitUntil([&] { return server.framesOf("phx_leave").size() == 1; }));
    // The stream registered before the join ends too, although no change could ever reach it.
    EXPECT_EQ(next(tasks), std::nullopt);
}

} // namespace
} // namespace tandro
