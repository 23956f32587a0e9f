// The listener against the local service: its row, switching off and signing out, two accounts on one machine,
// the orphan pass, the order of reports as another device sees them, recent runs and route names.
#include "ListenerServiceFixture.h"

#include "backend/RealtimeChannel.h"
#include "store/SessionController.h"

namespace tandro::test {
namespace {

using namespace std::chrono_literals;

// Drives listener controllers against a service running in-process, checking each outcome on the
// controller and, for what it writes, in the rows read back through a signed-in client. A test
// signs up its accounts, queues dispatches along a Mac route and marks some running by hand,
// because the listener's drain is replaced and claims nothing. It then calls the controller
// directly or lets its heartbeat work, and waits for the effect before reading rows. `openSession`
// makes a run count as held by the listener, which decides how the orphan pass and a sign-out
// treat it.
class ListenerServiceTest : public ListenerServiceFixture
{};

// The form without braces, as the `user_id` texts compared here and the realtime filter need it; a
// braced id would equal neither.
QString lower(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toLower();
}

// The first registration makes the row and later beats renew that same row, seen from a second
// device of the account.
TEST_F(ListenerServiceTest, TheRowAppearsAndIsRefreshedEveryBeat)
{
    const Account ada = signUp(QStringLiteral("ada@example.com"));
    BackendClient &phone = signIn(ada);
    DelegateListenerController &listener = makeListener(*ada.client);
    listener.setEnabled(true);
    listener.setUser(ada.id);
    // Waiting for the first heartbeat matters: read earlier, the row could be missing and `value`
    // would hand `fromJson` an empty object.
    ASSERT_TRUE(waitUntil([&listener] { return listener.lastHeartbeat().has_value(); }));
    const QJsonObject first = rows(phone, QStringLiteral("delegate_listeners")).value(listener.listenerId());
    const DelegateListener row = DelegateListener::fromJson(first);
    EXPECT_TRUE(row.enabled);
    EXPECT_EQ(row.name, u"Test machine");
    EXPECT_EQ(row.userId, ada.id);

    for (int beat = 1; beat <= 2; ++beat) {
        // Copied before the clock moves, so that the wait below compares the new beat with the old
        // one.
        const QDateTime before = *listener.lastHeartbeat();
        // One beat per 60 s step. Ada's client shares the test clock and sees the same jump, while
        // the phone runs on the system clock.
        advance(60s);
        ASSERT_TRUE(waitUntil([&listener, before] { return *listener.lastHeartbeat() > before; })) << beat;
        const DelegateListener refreshed =
            DelegateListener::fromJson(rows(phone, QStringLiteral("delegate_listeners")).value(listener.listenerId()));
        // Both beats are compared with the row as first written; the wait on `lastHeartbeat` is
        // what shows that each beat followed the one before.
        EXPECT_GT(refreshed.lastSeenAt, row.lastSeenAt) << "beat " << beat;
    }
    // The first registration and two beats leave a single row, so a beat updates and does not
    // insert.
    EXPECT_EQ(rows(phone, QStringLiteral("delegate_listeners")).size(), 1);
    EXPECT_EQ(listener.lastError(), std::nullopt);
}

TEST_F(ListenerServiceTest, SwitchingOffAndSigningOutRegisterOffWhileTheSessionHolds)
{
    const Account ada = signUp(QStringLiteral("ada@example.com"));
    BackendClient &phone = signIn(ada);
    // Asks the service anew on each call, through the phone, whose own session still works after
    // Ada's client has signed out. A missing row also reads as false, so the test first sees true
    // before it takes false to mean switched off.
    const auto enabled = [&](const DelegateListenerController &listener) {
        return rows(phone, QStringLiteral("delegate_listeners"))
            .value(listener.listenerId())
            .value(QStringLiteral("enabled"))
            .toBool();
    };

    DelegateListenerController &listener = makeListener(*ada.client);
    listener.setEnabled(true);
    listener.setUser(ada.id);
    ASSERT_TRUE(waitUntil([&listener] { return listener.lastHeartbeat().has_value(); }));
    ASSERT_TRUE(enabled(listener));
    listener.setEnabled(false);
    ASSERT_TRUE(waitUntil([&] { return !enabled(listener); }));

    // Signing out: the app hands the session's user to the listener, and the listener winds down as a sign-out hook.
    listener.setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return enabled(listener); }));
    QTemporaryDir dataFolder;
    // The controller sits on the client that is already signed in, so starting it yields Ada's
    // user id without another sign-in.
    SessionController session(SessionOptions{ada.client, dataFolder.path(), QUrl()});
    Pending<void> events(session.start());
    ASSERT_TRUE(waitUntil([&session] { return session.userId().has_value(); }));
    // Connected only once the user id is known: the listener already has it from `setUser`, and
    // the change left to pass on is the one to no user.
    QObject::connect(&session, &SessionController::userIdChanged, &listener,
                     [&] { listener.setUser(session.userId()); });
    listener.attachSession(session);
    // An open run gives the sign-out something to wait for. Its route and dispatch are made now,
    // while Ada's client still has a session to make them with.
    const std::shared_ptr<LiveSession> live =
        listener.openSession(dispatchRow(*ada.client, queue(ada, macRoute(ada, QStringLiteral("Mac")), 1).first()));
    // Started without waiting for it: the sign-out ends only after the run is finished, and the
    // test itself finishes that run below, so waiting here would never return.
    Pending<void> signingOut(session.signOut());
    // The run gets its time to finish; this one finishes itself while the session still holds.
    ASSERT_TRUE(waitUntil([&] { return listener.stopReasons().contains(live->host.id); }));
    EXPECT_FALSE(signingOut.isDone()) << "the sign-out waits for the listener";
    // Passes on the stop reason the listener recorded for this run, which is how the signed-out
    // sentence reaches the row's `error` checked below.
    run(listener.finishRun(live, QStringLiteral("canceled"), std::nullopt, 143,
                           listener.stopReasons().value(live->host.id), std::nullopt));
    ASSERT_TRUE(signingOut.waitDone());
    ASSERT_TRUE(waitUntil([&session] { return !session.userId().has_value(); }));
    EXPECT_EQ(listener.userId(), std::nullopt);
    // Lets events still pending run first, so that an error they raise shows in the checks below.
    drainEvents();

    EXPECT_FALSE(enabled(listener));
    const QJsonObject finished = rows(phone, QStringLiteral("delegate_dispatches")).value(live->host.id);
    EXPECT_EQ(finished.value(QStringLiteral("status")).toString(), u"canceled");
    EXPECT_EQ(finished.value(QStringLiteral("error")).toString(), DelegateListenerController::SignedOutReason);
    // A write after the session ended would have been refused and left its sentence here.
    EXPECT_EQ(listener.lastError(), std::nullopt);
}

// Both accounts have a running dispatch under the same listener id, so only the account can tell
// their rows apart.
TEST_F(ListenerServiceTest, TwoAccountsOnOneMachineKeepApart)
{
    const Account ada = signUp(QStringLiteral("ada@example.com"));
    const Account bob = signUp(QStringLiteral("bob@example.com"));
    const QList<QUuid> adas = queue(ada, macRoute(ada, QStringLiteral("Ada's Mac")), 2);
    const QList<QUuid> bobs = queue(bob, macRoute(bob, QStringLiteral("Bob's Mac")), 2);

    DelegateListenerController &forAda = makeListener(*ada.client);
    DelegateListenerController &forBob = makeListener(*bob.client);
    // Both controllers read the same defaults store, which is where the shared id comes from.
    ASSERT_EQ(forAda.listenerId(), forBob.listenerId()) << "one machine, one listener id";
    const QUuid machine = forAda.listenerId();
    markRunning(*ada.client, adas[0], machine);
    markRunning(*bob.client, bobs[0], machine);

    forAda.setEnabled(true);
    forAda.setUser(ada.id);
    forBob.setUser(bob.id);
    ASSERT_TRUE(waitUntil([&] { return forAda.lastHeartbeat().has_value(); }));
    ASSERT_TRUE(waitUntil([&] {
        return rows(*ada.client, QStringLiteral("delegate_dispatches"))
                   .value(adas[0])
                   .value(QStringLiteral("status"))
                   .toString() == u"failed";
    })) << "Ada's orphan is failed";
    // Only Ada's listener was switched on in this test, so Bob's row is written by a direct call.
    run(forBob.registerListener(true, bob.id));

    // Both rows have `machine` as their id, yet each client gets one row, its own account's.
    const QMap<QUuid, QJsonObject> adaRows = rows(*ada.client, QStringLiteral("delegate_listeners"));
    const QMap<QUuid, QJsonObject> bobRows = rows(*bob.client, QStringLiteral("delegate_listeners"));
    ASSERT_EQ(adaRows.size(), 1);
    ASSERT_EQ(bobRows.size(), 1);
    EXPECT_EQ(adaRows.value(machine).value(QStringLiteral("user_id")).toString(), lower(ada.id));
    EXPECT_EQ(bobRows.value(machine).value(QStringLiteral("user_id")).toString(), lower(bob.id));

    EXPECT_EQ(rows(*bob.client, QStringLiteral("delegate_dispatches")).value(bobs[0]).value(QStringLiteral("status")),
              QStringLiteral("running"))
        << "Ada's orphan pass never touches Bob's run on the same listener id";

    run(forAda.loadRecent());
    run(forBob.loadRecent());
    // Newest first: the dispatches were queued as 0 then 1 and are listed as 1, 0. The failed
    // orphan stays in the list.
    EXPECT_EQ(idsOf(forAda.recent()), (QList<QUuid>{adas[1], adas[0]}));
    EXPECT_EQ(idsOf(forBob.recent()), (QList<QUuid>{bobs[1], bobs[0]}));
    EXPECT_EQ(forAda.routeNames().values(), QStringList{QStringLiteral("Ada's Mac")});

    // A cancel through Bob's session of a run that is Ada's changes nothing of hers.
    markRunning(*ada.client, adas[1], numberedId(7, 1));
    // The row is fetched with Ada's client and given to Bob's listener, so his cancel starts from
    // a real dispatch and not from an empty one.
    run(forBob.cancelDispatch(dispatchRow(*ada.client, adas[1])));
    EXPECT_EQ(rows(*ada.client, QStringLiteral("delegate_dispatches")).value(adas[1]).value(QStringLiteral("status")),
              QStringLiteral("running"));
    // Neither listener holds this run, which is marked under another machine's id; the account's
    // own cancel still ends it.
    run(forAda.cancelDispatch(dispatchRow(*ada.client, adas[1])));
    EXPECT_EQ(rows(*ada.client, QStringLiteral("delegate_dispatches")).value(adas[1]).value(QStringLiteral("status")),
              QStringLiteral("canceled"))
        << "while her own cancel takes it";
}

// Four dispatches, one for each case: 0 is running here but not held and fails; 1 is running and
// held; 2 runs on another machine; 3 is still queued. The last three keep their status.
TEST_F(ListenerServiceTest, TheOrphanPassFailsOnlyThisListenersRunsItDoesNotHold)
{
    const Account ada = signUp(QStringLiteral("ada@example.com"));
    const QList<QUuid> ids = queue(ada, macRoute(ada, QStringLiteral("Mac")), 4);
    DelegateListenerController &listener = makeListener(*ada.client);
    const QUuid otherMachine = numberedId(7, 1);
    markRunning(*ada.client, ids[0], listener.listenerId()); // left by an earlier process
    markRunning(*ada.client, ids[1], listener.listenerId()); // still held here
    markRunning(*ada.client, ids[2], otherMachine);
    // This is the one difference between dispatches 0 and 1; without it the pass would fail both.
    listener.openSession(dispatchRow(*ada.client, ids[1]));

    // Called directly on a listener that was neither switched on nor given a user, so the result
    // comes from this one pass.
    run(listener.failOrphanedRuns());
    const QMap<QUuid, QJsonObject> after = rows(*ada.client, QStringLiteral("delegate_dispatches"));
    const auto status = [&after](const QUuid &id) {
        return after.value(id).value(QStringLiteral("status")).toString();
    };
    EXPECT_EQ(status(ids[0]), u"failed");
    EXPECT_EQ(after.value(ids[0]).value(QStringLiteral("error")).toString(), DelegateListenerController::QuitReason);
    // The listener did not see how an orphan's process ended, so the row gets a reason but no exit
    // code.
    EXPECT_TRUE(after.value(ids[0]).value(QStringLiteral("exit_code")).isNull());
    EXPECT_EQ(status(ids[1]), u"running");
    EXPECT_EQ(status(ids[2]), u"running");
    EXPECT_EQ(status(ids[3]), u"queued");
}

// The backend holds a run that still goes on here as failed (it never reopens an ended run): its progress and its
// finish match no row, each says so, and the row keeps what the backend holds. A stage that comes after the run's
// own finish matches no row either, as it is meant to, and says nothing.
TEST_F(ListenerServiceTest, WritesOfARunTheBackendHoldsAsEndedFailAndLeaveItsRow)
{
    const Account ada = signUp(QStringLiteral("ada@example.com"));
    const QList<QUuid> ids = queue(ada, macRoute(ada, QStringLiteral("Mac")), 2);
    DelegateListenerController &listener = makeListener(*ada.client);
    markRunning(*ada.client, ids[0], listener.listenerId());
    markRunning(*ada.client, ids[1], listener.listenerId());
    const std::shared_ptr<LiveSession> failedThere = listener.openSession(dispatchRow(*ada.client, ids[0]));
    const QString elsewhere = QStringLiteral("Failed on another device.");
    // Written straight to the table, past the listener, which goes on holding the run as open.
    run(ada.client->from(QStringLiteral("delegate_dispatches"))
            .update(QJsonObject{{"status", "failed"}, {"error", elsewhere}})
            .eq(QStringLiteral("id"), ids[0])
            .execute(CancelToken()));

    listener.reportStage(ids[0], StagePatch{QStringLiteral("working")});
    // `reportStage` returns before its write is done; waiting on the reports makes `lastError`
    // settled when it is read.
    run(listener.reports().finished());
    EXPECT_EQ(listener.lastError(), QStringLiteral("Couldn't report a run's progress: Tandro already shows this run as "
                                                   "failed."));
    // False tells the caller that the finish was not stored.
    EXPECT_FALSE(run(listener.finishRun(failedThere, QStringLiteral("done"), std::nullopt, 0, std::nullopt,
                                        QStringLiteral("All fixed."))));
    EXPECT_EQ(listener.lastError(),
              QStringLiteral("Couldn't report how a run went: Tandro already shows this run as failed."));
    const QJsonObject kept = rows(*ada.client, QStringLiteral("delegate_dispatches")).value(ids[0]);
    EXPECT_EQ(kept.value(QStringLiteral("status")).toString(), u"failed");
    EXPECT_EQ(kept.value(QStringLiteral("error")).toString(), elsewhere);
    // The refused finish carried "All fixed."; a null result shows that no part of it was written.
    EXPECT_TRUE(kept.value(QStringLiteral("result")).isNull());

    // Cleared so that the empty error expected at the end speaks for the second run alone.
    listener.setLastError(std::nullopt);
    const std::shared_ptr<LiveSession> ours = listener.openSession(dispatchRow(*ada.client, ids[1]));
    EXPECT_TRUE(run(
        listener.finishRun(ours, QStringLiteral("done"), std::nullopt, 0, std::nullopt, QStringLiteral("All fixed."))));
    listener.reportStage(ids[1], StagePatch{QStringLiteral("working")});
    run(listener.reports().finished());
    EXPECT_EQ(listener.lastError(), std::nullopt);
    EXPECT_EQ(rows(*ada.client, QStringLiteral("delegate_dispatches")).value(ids[1]).value(QStringLiteral("result")),
              QStringLiteral("All fixed."));
}

// A hundred reports are made at once over five runs, and the feed must show them in that one order
// across runs, not just within each run.
TEST_F(ListenerServiceTest, ReportsReachAnotherDeviceInTheOrderTheyWereMade)
{
    const Account ada = signUp(QStringLiteral("ada@example.com"));
    BackendClient &phone = signIn(ada);
    const QList<QUuid> ids = queue(ada, macRoute(ada, QStringLiteral("Mac")), 5);
    DelegateListenerController &listener = makeListener(*ada.client);
    for (const QUuid &id : ids) {
        markRunning(*ada.client, id, listener.listenerId());
    }

    // Subscribed after the runs are marked running and before the first report, so the feed counts
    // reports and not those earlier updates.
    const std::shared_ptr<RealtimeChannel> feed = phone.realtime().channel(QStringLiteral("phone-feed"));
    const AsyncQueue<ChangeMessage> updates = feed->onPostgresChanges(
        PostgresChangeFilter{ChangeEvent::update, QStringLiteral("public"), QStringLiteral("delegate_dispatches"),
                             QStringLiteral("user_id=eq.") + lower(ada.id)});
    run(feed->subscribe(CancelToken()));

    constexpr int Reports = 100;
    for (int i = 0; i < Reports; ++i) {
        StagePatch patch{QStringLiteral("working")};
        patch.runModel = QStringLiteral("step-%1").arg(i);
        // Report 7, for instance, goes to `ids[2]` with the model "step-7". Number and run
        // together identify a report, and each run gets 20.
        listener.reportStage(ids[i % ids.size()], patch);
    }
    // All the changes are in before the first is taken, so a lost one fails here with the count
    // and does not leave `next` waiting.
    ASSERT_TRUE(waitUntil([&updates] { return updates.size() >= Reports; }, 20s)) << updates.size();
    for (int i = 0; i < Reports; ++i) {
        const std::optional<ChangeMessage> change = run(updates.next(CancelToken()));
        ASSERT_TRUE(change.has_value());
        EXPECT_EQ(change->record.value(QStringLiteral("run_model")).toString(), QStringLiteral("step-%1").arg(i));
        EXPECT_EQ(QUuid::fromString(change->record.value(QStringLiteral("id")).toString()), ids[i % ids.size()]);
    }
    EXPECT_EQ(listener.lastError(), std::nullopt);
    run(feed->unsubscribe(CancelToken()));
}

TEST_F(ListenerServiceTest, RecentRunsAreTheAccountsEightNewestAndRouteNamesSurviveAFailedLoad)
{
    const Account ada = signUp(QStringLiteral("ada@example.com"));
    const Account bob = signUp(QStringLiteral("bob@example.com"));
    const QUuid route = macRoute(ada, QStringLiteral("Studio Mac"));
    QList<QUuid> adas = queue(ada, route, 10);
    // Queued after Ada's ten, so these would head her list if it were not limited to her account.
    queue(bob, macRoute(bob, QStringLiteral("Bob's Mac")), 3);
    DelegateListenerController &listener = makeListener(*ada.client);

    run(listener.loadRecent());
    EXPECT_TRUE(listener.recent().isEmpty()) << "nothing is read without a user";
    listener.setUser(ada.id);
    markRunning(*ada.client, adas[9], numberedId(7, 1)); // another Mac's run is listed too
    run(listener.loadRecent());
    std::reverse(adas.begin(), adas.end());
    // Jobs 0 to 9, reversed, begin with 9; the first eight are jobs 9 down to 2, and 1 and 0 drop
    // out.
    EXPECT_EQ(idsOf(listener.recent()), adas.mid(0, 8));
    EXPECT_EQ(listener.routeName(route), u"Studio Mac");
    EXPECT_EQ(run(listener.routeNameForDispatch(listener.recent().first())), u"Studio Mac");

    // From here on requests fail, so whatever the listener still shows is what it kept from the
    // earlier loads.
    backend->stop();
    run(listener.loadRecent());
    run(listener.loadRouteNames());
    EXPECT_EQ(listener.recent().size(), 8) << "a failed read keeps the list";
    EXPECT_EQ(listener.routeName(route), u"Studio Mac") << "a failed load keeps the names";
    // A copy of a listed dispatch with a route id that no loaded name belongs to. With the service
    // stopped the answer is no name, not another route's.
    DelegateDispatch unknownRoute = listener.recent().first();
    unknownRoute.webhookId = numberedId(6, 9);
    EXPECT_EQ(run(listener.routeNameForDispatch(unknownRoute)), std::nullopt);
}

} // namespace
} // namespace tandro::test
