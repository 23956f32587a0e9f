// Delegation from end to end against the local service: a task delegated from the Store becomes one queued dispatch
// with its event, two Macs race to claim it, and the Store follows the run through its realtime feed while cancel
// and summary requests reach the row; scheduled sends go out once when rescheduled and are recorded when sent.
#include "StoreServiceFixture.h"

#include "model/BackendDates.h"
#include "platform/SiteLinks.h"
#include "platform/Text.h"
#include "store/StoreTestSeam.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace tandro::test {
namespace {

using namespace std::chrono_literals;
using Status = DelegationRun::Status;
using Kind = DelegationRunEvent::Kind;

// Each test starts from rows in the local service: one enabled Mac listener, a Mac route bound to
// it and two tasks. SetUp writes them before the load starts, so the Store learns of them by
// reading, as it does of later server changes. Tests check both sides: serverRow() reads the
// database through the writer, while shownRun() and eventKinds() read what the Store holds.
class StoreDelegationServiceTest : public StoreServiceFixture
{
protected:
    void SetUp() override
    {
        // Comes first because the lines below dereference the store, the proxy and the writer.
        openStoreAndWriter();
        // Agent calls go through the proxy too, under its own address, instead of to the real
        // site.
        StoreTestSeam(*store).setAgentAPIURL(SiteLinks::appendingPath(proxy->url(), QStringLiteral("api/agent")));
        macId = QUuid::createUuid();
        insertRows(*writer, QStringLiteral("delegate_listeners"),
                   QJsonArray{QJsonObject{
                       {QStringLiteral("id"), uuidTextLower(macId)},
                       {QStringLiteral("user_id"), uuidTextLower(userId)},
                       {QStringLiteral("name"), QStringLiteral("Studio")},
                       {QStringLiteral("enabled"), true},
                       {QStringLiteral("health"), QJsonObject()},
                       {QStringLiteral("last_seen_at"), formatBackendTimestamp(QDateTime::currentDateTimeUtc())}}});
        // The model and both parameters are the route's defaults. The first test overrides the
        // model and the branch but not the cwd, so the merge of route and send can be told apart.
        RouteDraft draft;
        draft.name = QStringLiteral("Claude on the Studio");
        draft.kind = Webhook::Kind::mac;
        draft.model = QStringLiteral("opus");
        draft.listenerId = macId;
        draft.params.insert(QStringLiteral("cwd"), QStringLiteral("~/code"));
        draft.params.insert(QStringLiteral("branch"), QStringLiteral("main"));
        route = run(store->createWebhook(draft));
        insertTasks(*writer, {serviceTask(1), serviceTask(2)});
        // Started after the rows are in place: the two asserts below expect the task and the
        // listener to be there as soon as this returns.
        load = startLoad(*store);
        ASSERT_TRUE(store->task(taskId(1)));
        ASSERT_EQ(store->listeners().size(), 1);
    }

    // The load is dropped here, while the fixture's store is still alive, because TearDown runs
    // before the fixture is destroyed.
    void TearDown() override { load.reset(); }

    // Reads the table afresh on every call and compares ids as lowercase text. A row that is
    // missing gives an empty object, whose fields read as empty strings, so an expectation on a
    // field fails instead of crashing.
    QJsonObject serverRow(const QString &table, const QUuid &id)
    {
        for (const QJsonValue row : serverRows(*writer, table)) {
            if (row[QLatin1StringView("id")].toString() == uuidTextLower(id)) {
                return row.toObject();
            }
        }
        return {};
    }

    // Lets the Store's delayed reloads run until `done` holds (capped).
    bool followUntil(const std::function<bool()> &done)
    {
        // The clock moves 300 ms before every check, even one that finds the condition already
        // true. Without that step a reload waiting on the test's clock would not come due.
        return waitUntil([&] {
            advance(300ms);
            return done();
        });
    }

    // Gives a copy, so the result stays valid when the Store replaces its list. It is empty for an
    // unknown id, and callers that dereference it rely on the run having been seen before.
    std::optional<DelegationRun> shownRun(const QUuid &id) const
    {
        for (const DelegationRun &run : store->runs()) {
            if (run.id == id) {
                return run;
            }
        }
        return std::nullopt;
    }

    // Keeps the Store's own order, so comparing the whole list catches a missing, doubled or
    // misplaced event. An unknown run gives an empty list.
    QList<Kind> eventKinds(const QUuid &id) const
    {
        QList<Kind> kinds;
        for (const DelegationRunEvent &event : store->runEvents().value(id)) {
            kinds.append(event.kind);
        }
        return kinds;
    }

    // A Mac's guarded claim: the rows it took (none when another Mac was first).
    static QCoro::Task<qsizetype> claim(BackendClient *mac, QUuid dispatchId, QUuid listenerId)
    {
        // Status, stage, holder and time go out in one patch, so no reader sees a running run
        // without its Mac. The ids are taken by value because the coroutine may still be suspended
        // when the caller's arguments are gone; the client is a pointer and has to outlive the
        // claim.
        const QJsonObject patch{{QStringLiteral("status"), QStringLiteral("running")},
                                {QStringLiteral("stage"), QStringLiteral("received")},
                                {QStringLiteral("listener_id"), uuidTextLower(listenerId)},
                                {QStringLiteral("claimed_at"), formatBackendTimestamp(TimeContext::now())}};
        RestQuery query = mac->from(QStringLiteral("delegate_dispatches")).update(patch);
        // The filter on "queued" makes the claim exclusive. The first update turns the row to
        // "running", so a second one no longer matches it. returning() asks for the changed rows,
        // which makes the count 1 for the winner and 0 for the loser.
        query.eq(QStringLiteral("id"), dispatchId).eq(QStringLiteral("status"), QStringLiteral("queued")).returning();
        const RestResponse answer = co_await query.execute(CancelToken());
        co_return answer.rows().size();
    }

    // The listener the route points at, and one of the two claimants in the first test.
    QUuid macId;
    Webhook route;
    std::unique_ptr<RunningLoad> load;
};

TEST_F(StoreDelegationServiceTest, ARunIsQueuedClaimedOnceAndFollowedUntilItEnds)
{
    // Against the route's defaults this changes opus to sonnet and main to release, and leaves
    // "~/code" to come from the route.
    DelegateOverrides options;
    options.model = QStringLiteral("sonnet");
    options.params.insert(QStringLiteral("branch"), QStringLiteral("release"));
    // A copy from before the send. It keeps its old status while the Store's row moves on, and
    // still serves below to look up the delegation.
    const TaskItem task = *store->task(taskId(1));

    const DelegateOutcome outcome = run(store->delegateTask(task, route, QStringLiteral("Ship it"), options));

    ASSERT_TRUE(outcome.dispatchId);
    const QUuid dispatchId = *outcome.dispatchId;
    EXPECT_EQ(outcome.queued, true);
    EXPECT_EQ(outcome.listener, QStringLiteral("Studio"));
    // Read from the service and not from the Store, so these checks show what was written and not
    // what this device believes.
    const QJsonObject row = serverRow(QStringLiteral("delegate_dispatches"), dispatchId);
    EXPECT_EQ(row.value(QStringLiteral("status")).toString(), QStringLiteral("queued"));
    EXPECT_EQ(row.value(QStringLiteral("model")).toString(), QStringLiteral("sonnet"));
    EXPECT_EQ(row.value(QStringLiteral("params")).toObject(),
              (QJsonObject{{QStringLiteral("cwd"), QStringLiteral("~/code")},
                           {QStringLiteral("branch"), QStringLiteral("release")}}))
        << "the route's parameters merged with the send's, the send's winning";
    EXPECT_EQ(serverRows(*writer, QStringLiteral("delegate_dispatches")).size(), 1);

    // The run is in the Store when the call returns, with its "queued" event.
    ASSERT_TRUE(shownRun(dispatchId));
    EXPECT_EQ(shownRun(dispatchId)->status, Status::queued);
    EXPECT_EQ(eventKinds(dispatchId), QList<Kind>{Kind::queued});
    EXPECT_EQ(store->delegation(task)->agent, route.name);
    ASSERT_TRUE(followUntil([&] { return store->task(taskId(1))->status == TaskStatus::doing; }))
        << "the task the server started is read again";
    EXPECT_EQ(store->delegationStatus(*store->task(taskId(1)))->status, Status::queued);

    // Two Macs claim at once: exactly one gets the row.
    BackendClient &otherMac = signedInClient(SteadyClock::system());
    const QUuid otherMacId = QUuid::createUuid();
    // Both claims are created before either result is awaited, so they overlap. Either may win: 1
    // + 0 and 0 + 1 both pass, while 2 would mean the run was taken twice and 0 that nobody got
    // it. The winner is therefore read from the result.
    Pending<qsizetype> first(claim(writer, dispatchId, macId));
    Pending<qsizetype> second(claim(&otherMac, dispatchId, otherMacId));
    EXPECT_EQ(first.get() + second.get(), 1);
    const QUuid winner = first.get() == 1 ? macId : otherMacId;

    // Status and events arrive by separate reads, so the wait asks for both. Stopping at the
    // status could leave the event list one short for the exact comparison below.
    ASSERT_TRUE(followUntil([&] {
        return shownRun(dispatchId)->status == Status::running && eventKinds(dispatchId).size() == 2;
    })) << "the claim and its event reach the Store through realtime";
    EXPECT_EQ(eventKinds(dispatchId), (QList<Kind>{Kind::queued, Kind::received}));
    EXPECT_EQ(shownRun(dispatchId)->listenerId, winner);
    EXPECT_EQ(store->delegationStatus(*store->task(taskId(1)))->status, Status::running);

    // Summary and cancel requests reach the row.
    store->requestProgressSummary(*shownRun(dispatchId));
    // Neither request returns something to wait for, so the test polls the row until both
    // timestamps are there.
    store->cancelRun(*shownRun(dispatchId));
    ASSERT_TRUE(waitUntil([&] {
        const QJsonObject now = serverRow(QStringLiteral("delegate_dispatches"), dispatchId);
        return now.value(QStringLiteral("summary_requested_at")).isString() &&
               now.value(QStringLiteral("cancel_requested_at")).isString();
    }));
    // A cancel request leaves the status alone while a Mac holds the run: it is still running,
    // with the request noted, and counts as cancelling until the Mac ends it.
    ASSERT_TRUE(followUntil([&] {
        const std::optional<DelegationRun> shown = shownRun(dispatchId);
        return shown->cancelRequestedAt && shown->summaryRequestedAt && shown->isCancelling();
    }));
    // Kept for the end of the test: a copy that says "running" after the run is over, and the time
    // of the first request to compare with.
    const DelegationRun stale = *shownRun(dispatchId);
    const QJsonValue requestedAt =
        serverRow(QStringLiteral("delegate_dispatches"), dispatchId).value(QStringLiteral("cancel_requested_at"));

    // The Mac stops the run as asked.
    updateRows(*writer, QStringLiteral("delegate_dispatches"), dispatchId,
               QJsonObject{{QStringLiteral("status"), QStringLiteral("canceled")},
                           {QStringLiteral("error"), QStringLiteral("Canceled from Tandro.")},
                           {QStringLiteral("finished_at"), formatBackendTimestamp(TimeContext::now())}});
    ASSERT_TRUE(followUntil([&] { return shownRun(dispatchId)->status == Status::canceled; }));
    EXPECT_EQ(eventKinds(dispatchId), (QList<Kind>{Kind::queued, Kind::received, Kind::canceled}));
    // Looked up through the task this time. The optional is tested before use because the lookup
    // may have no run to give while lists are being reloaded.
    ASSERT_TRUE(followUntil([&] {
        const std::optional<DelegationRun> status = store->delegationStatus(*store->task(taskId(1)));
        return status && status->status == Status::canceled;
    })) << "the task shows how its run ended";

    // A cancel sent from a copy that still shows the run running matches no row: the run stays as it ended.
    store->cancelRun(stale);
    // Nothing is expected to change, so there is no change to wait for; the test waits for the
    // Store to finish its work and then looks.
    ASSERT_TRUE(waitUntil([&] { return store->isIdle(); }));
    const QJsonObject ended = serverRow(QStringLiteral("delegate_dispatches"), dispatchId);
    EXPECT_EQ(ended.value(QStringLiteral("status")).toString(), QStringLiteral("canceled"));
    EXPECT_EQ(ended.value(QStringLiteral("cancel_requested_at")), requestedAt) << "the stale request wrote nothing";
    ASSERT_TRUE(followUntil([&] { return shownRun(dispatchId)->status == Status::canceled; }));
    EXPECT_EQ(eventKinds(dispatchId).size(), 3) << "nothing reopened the run";
}

TEST_F(StoreDelegationServiceTest, AQueuedRunCanceledBeforeAnyMacTookItStaysCanceled)
{
    // No message and no overrides: the send relies on the route's own settings.
    const DelegateOutcome outcome = run(store->delegateTask(*store->task(taskId(2)), route, std::nullopt, {}));
    ASSERT_TRUE(outcome.dispatchId);
    const QUuid dispatchId = *outcome.dispatchId;
    store->cancelRun(*shownRun(dispatchId));
    // Read without waiting, so this can only be the change the Store makes itself before the
    // server has answered.
    EXPECT_EQ(shownRun(dispatchId)->status, Status::canceled) << "at once on this device";

    // The runs and their events are two reads: a reload whose row read went out before the cancel landed and whose
    // event read came after it shows both events beside the row as it was, until the reload after the write.
    ASSERT_TRUE(followUntil(
        [&] { return eventKinds(dispatchId).size() == 2 && shownRun(dispatchId)->status == Status::canceled; }));
    EXPECT_EQ(eventKinds(dispatchId), (QList<Kind>{Kind::queued, Kind::canceled}));
    const DelegationRun shown = *shownRun(dispatchId);
    EXPECT_EQ(shown.status, Status::canceled);
    // With no Mac to report how the run ended, the sentence comes from the cancel itself.
    EXPECT_EQ(shown.error, QStringLiteral("Canceled before a Mac took it."));
    // Same guarded claim as in the race above; the row is no longer "queued", so it matches
    // nothing.
    EXPECT_EQ(run(claim(writer, dispatchId, macId)), 0) << "no Mac can take a canceled run";
}

TEST_F(StoreDelegationServiceTest, AScheduledSendGoesOutOnceWhenSentNowAndIsRecorded)
{
    const TaskItem task = *store->task(taskId(2));
    // A day ahead, so the send is not due and stays pending until the test sends it by hand.
    run(store->sendToRoute(task, route, QStringLiteral("Later"), TimeContext::now().addDays(1), {}));
    run(store->loadScheduledDelegations());
    ASSERT_EQ(store->openScheduledSends().size(), 1);
    // A copy in the pending state; its id finds the server row after the list has changed.
    const ScheduledDelegation send = store->openScheduledSends().first();
    EXPECT_EQ(send.status, ScheduledDelegation::State::pending);
    EXPECT_EQ(store->scheduledSends(taskId(2)).size(), 1);
    EXPECT_TRUE(store->scheduledSendsSummary().startsWith(QStringLiteral("1 send waiting · next ")));

    // The new state shows at once, before the write is answered. The next call relies on that,
    // since it hands in the element that now says "sending".
    store->sendScheduledNow(send);
    EXPECT_EQ(store->scheduledDelegations().first().status, ScheduledDelegation::State::sending);
    // Rescheduling the same send again while it is on its way changes nothing: it is never sent twice.
    store->rescheduleSend(store->scheduledDelegations().first(), TimeContext::now(), QStringLiteral("Again"), false);
    ASSERT_TRUE(waitUntil([&] {
        const QJsonObject row = serverRow(QStringLiteral("scheduled_delegations"), send.id);
        return row.value(QStringLiteral("status")).toString() == u"sent";
    })) << "the nudge after the write makes the server send it";
    // Two requests were made for this send, so a second dispatch here would mean the reschedule
    // had got through.
    EXPECT_EQ(serverRows(*writer, QStringLiteral("delegate_dispatches")).size(), 1) << "sent exactly once";

    ASSERT_TRUE(followUntil([&] {
        return store->delegations().contains(taskId(2)) && store->task(taskId(2))->status == TaskStatus::doing;
    })) << "the send that went out is recorded and the started task read again";
    EXPECT_EQ(store->delegations().value(taskId(2)).agent, route.name);
    // The sent send is no longer open but stays in scheduledDelegations(), which is where the
    // withdrawal below takes it from.
    EXPECT_TRUE(store->openScheduledSends().isEmpty());

    // A finished send leaves the server when withdrawn.
    store->withdrawScheduledSend(store->scheduledDelegations().first());
    ASSERT_TRUE(waitUntil([&] { return serverRows(*writer, QStringLiteral("scheduled_delegations")).isEmpty(); }));
}

// Views hand the Store the rows they read from it. Each operation below replaces the list its argument lives in
// and then still needs the row's id; the address sanitizer sees any read through the old list.
TEST_F(StoreDelegationServiceTest, OperationsHandedElementsOfTheStoresOwnListsWriteTheRowsTheyNamed)
{
    // One run and one scheduled send, so that first() on either list names a known row.
    const DelegateOutcome outcome = run(store->delegateTask(*store->task(taskId(2)), route, std::nullopt, {}));
    ASSERT_TRUE(outcome.dispatchId);
    run(store->sendToRoute(*store->task(taskId(1)), route, QStringLiteral("Later"), TimeContext::now().addDays(1), {}));
    run(store->loadScheduledDelegations());
    ASSERT_EQ(store->scheduledDelegations().size(), 1);
    ASSERT_EQ(store->runs().size(), 1);
    // Copied out beforehand: the withdrawal takes the send off the list, and the id is still
    // needed to find its row.
    const QUuid sendId = store->scheduledDelegations().first().id;

    // The elements are passed straight from the lists on purpose. Copying them into locals first
    // would keep them alive and hide the very reads this test is after.
    store->cancelRun(store->runs().first());
    store->withdrawScheduledSend(store->scheduledDelegations().first());
    ASSERT_TRUE(waitUntil([&] { return store->isIdle(); }));
    EXPECT_EQ(serverRow(QStringLiteral("delegate_dispatches"), *outcome.dispatchId)
                  .value(QStringLiteral("status"))
                  .toString(),
              QStringLiteral("canceled"));
    EXPECT_EQ(serverRow(QStringLiteral("scheduled_delegations"), sendId).value(QStringLiteral("status")).toString(),
              QStringLiteral("canceled"));

    // The same again with an id inside the webhook list and a task inside the task list. Of the
    // two tasks from SetUp one is left.
    store->deleteWebhook(store->webhooks().first().id);
    store->deleteTask(store->tasks().first());
    ASSERT_TRUE(waitUntil([&] { return store->isIdle(); }));
    EXPECT_TRUE(serverRows(*writer, QStringLiteral("webhooks")).isEmpty());
    EXPECT_EQ(serverRows(*writer, QStringLiteral("tasks")).size(), 1);
    EXPECT_EQ(store->errorMessage(), std::nullopt);
}

TEST_F(StoreDelegationServiceTest, AUrlRouteThatAnswers500IsRefusedWithTheSitesSentence)
{
    // A local automation server that takes the post and fails.
    QTcpServer receiver;
    // Port 0 lets the system pick a free port, so listening has to come before the route's address
    // is built from serverPort().
    ASSERT_TRUE(receiver.listen(QHostAddress::LocalHost, 0));
    QByteArray received;
    QObject::connect(&receiver, &QTcpServer::newConnection, [&] {
        QTcpSocket *socket = receiver.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &received] {
            // A request can arrive in several pieces, so the bytes are gathered until the headers
            // have ended and the event name has been seen. Answering the first piece could cut the
            // sender off in the middle of its body.
            received += socket->readAll();
            if (received.contains("\r\n\r\n") && received.contains("task.delegated")) {
                // An empty body with its length given and a closing connection make this a
                // complete answer, so the service sees a 500 and not a broken connection.
                socket->write("HTTP/1.1 500 Broken\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            }
        });
    });
    RouteDraft draft;
    draft.name = QStringLiteral("n8n");
    draft.kind = Webhook::Kind::url;
    draft.url = QStringLiteral("http://127.0.0.1:%1/hook").arg(receiver.serverPort());
    const Webhook urlRoute = run(store->createWebhook(draft));
    const TaskItem task = *store->task(taskId(2));

    try {
        run(store->delegateTask(task, urlRoute, QStringLiteral("Go"), {}));
        // Reached only when no exception was thrown; without it a delegation that wrongly
        // succeeded would skip the check of the sentence.
        ADD_FAILURE() << "the delegation was not refused";
    } catch (const DelegationError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("The webhook answered 500."));
    }
    // Shows that the 500 came from this receiver, after a real post to its path.
    EXPECT_TRUE(received.startsWith("POST /hook")) << "the route got the task";
    EXPECT_FALSE(store->delegations().contains(taskId(2))) << "nothing is recorded for a refused task";
    EXPECT_EQ(store->task(taskId(2))->status, TaskStatus::todo);
}

} // namespace
} // namespace tandro::test
