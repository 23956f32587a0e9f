// The listener's lifecycle on a test clock against a fake backend: following the user, switching on and off, the
// loops' cadence, registration errors, the orphan pass, stopping runs, quitting and the sign-out wind-down.
#include "ListenerTestSupport.h"

#include <QSignalSpy>

#include <csignal>

namespace tandro::test {
namespace {

using namespace std::chrono_literals;

// Each test builds a controller through the fixture, changes its user, switch or sessions, moves
// time with advance() and reads the outcome from the requests the fake server recorded. upserts()
// counts writes of the listener row, and finishes() lists the writes that end runs. Sessions are
// keyed by dispatch id, so makeDispatch(n) and numberedId(5, n) name the same run. The loops work
// asynchronously: a test waits for a request or a beat before it moves the clock again, and drains
// events before it asserts that nothing happened.
const QUuid OtherUser = numberedId(9, 2);

class ListenerLifecycleTest : public ListenerFixture
{
protected:
    // A listener signed in and listening, its first registration made.
    DelegateListenerController &listening()
    {
        // Counted relative to what the server already holds, because the table-driven test below
        // calls this once per case against the same server.
        const int before = upserts();
        DelegateListenerController &made = makeListener();
        // Switched on first: without a user this starts no loops, so setUser() below is the one
        // call that starts them.
        made.setEnabled(true);
        made.setUser(ListenerUser);
        EXPECT_TRUE(waitForUpserts(before + 1));
        // Waits for the beat as well as its request, so that a test's first advance() doesn't run
        // into an unfinished beat.
        EXPECT_TRUE(waitForBeat());
        return made;
    }

    // A live session of `dispatch` whose turn runs `cli` (started when `start` is set).
    std::shared_ptr<LiveSession> live(DelegateListenerController &made, const DelegateDispatch &dispatch,
                                      std::shared_ptr<CLIRun> cli = nullptr)
    {
        // The session is live as soon as it is opened. Without a `cli` it still counts as a run
        // going on until closeSession(), which is enough for tests that need no process.
        std::shared_ptr<LiveSession> session = made.openSession(dispatch);
        session->cli = std::move(cli);
        return session;
    }
};

TEST_F(ListenerLifecycleTest, TheSameUserAgainChangesNothing)
{
    DelegateListenerController &made = listening();
    const TaskHandle loops = made.loops();
    DispatchGate gate;
    // A marker in the gate: taking a user clears the attempted set, so the id survives only if the
    // second setUser() returns without doing anything.
    gate.attempted.insert(numberedId(5, 1));
    made.setGate(gate);
    QSignalSpy userChanged(&made, &DelegateListenerController::userIdChanged);
    made.setUser(ListenerUser);
    EXPECT_EQ(made.loops(), loops) << "no restart";
    EXPECT_EQ(made.gate(), gate);
    EXPECT_EQ(userChanged.count(), 0);
}

TEST_F(ListenerLifecycleTest, SigningOutStopsEveryRunRegistersOffAndStartsNothing)
{
    DelegateListenerController &made = listening();
    // The caller keeps its own pointer next to the session's, so the run can still be started
    // after the controller has told it to stop.
    const std::shared_ptr<CLIRun> first = stubbornRun();
    const std::shared_ptr<CLIRun> second = stubbornRun();
    live(made, makeDispatch(1), first);
    live(made, makeDispatch(2), second);
    made.setUser(std::nullopt);
    EXPECT_EQ(made.loops().id(), 0u);
    EXPECT_EQ(made.stopReasons().value(numberedId(5, 1)), DelegateListenerController::SignedOutReason);
    EXPECT_EQ(made.stopReasons().value(numberedId(5, 2)), DelegateListenerController::SignedOutReason);
    // Both turns were told before their process started: they start nothing and end cancelled.
    EXPECT_TRUE(run(first->run(60)).cancelled);
    EXPECT_TRUE(run(second->run(60)).cancelled);
    // The first write came from listening() and the second is the sign-out's. It must carry the
    // user who just left, although the controller has none by now.
    ASSERT_TRUE(waitForUpserts(2));
    EXPECT_EQ(lastUpsert().value(QStringLiteral("enabled")), false);
    EXPECT_EQ(lastUpsert().value(QStringLiteral("user_id")), ListenerUser.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_TRUE(made.recent().isEmpty());
    // The following 120 s would hold two heartbeats of 60 s, so a loop left running would raise
    // this count.
    const int before = int(server.requests().size());
    advance(120s);
    EXPECT_EQ(server.requests().size(), before) << "no loop runs without a user";
}

TEST_F(ListenerLifecycleTest, SigningInWhileOffOnlyTakesTheUser)
{
    DelegateListenerController &made = makeListener();
    DispatchGate gate;
    gate.attempted.insert(numberedId(5, 1));
    made.setGate(gate);
    // The spy is attached after setGate(), so the one signal it counts is the clearing done by
    // setUser().
    QSignalSpy gateChanged(&made, &DelegateListenerController::gateChanged);
    made.setUser(ListenerUser);
    EXPECT_EQ(made.userId(), ListenerUser);
    EXPECT_TRUE(made.gate().attempted.isEmpty());
    EXPECT_EQ(gateChanged.count(), 1);
    EXPECT_EQ(made.loops().id(), 0u);
    // Lets queued work run first. Without it, zero requests could just mean that none had been
    // sent yet.
    drainEvents();
    EXPECT_EQ(server.requests().size(), 0);
}

TEST_F(ListenerLifecycleTest, SwitchingOnWithTheCurrentValueOrWithoutAUser)
{
    DelegateListenerController &made = makeListener();
    // Off is already the value of a new controller, so the call returns without storing the
    // setting. The key appears only with a real change.
    made.setEnabled(false);
    EXPECT_FALSE(defaults.contains(QStringLiteral("delegateListener.enabled"))) << "nothing written";
    made.setEnabled(true);
    EXPECT_EQ(defaults.boolValue(QStringLiteral("delegateListener.enabled")), true);
    EXPECT_EQ(made.loops().id(), 0u) << "no user, no loops";
    made.setUser(ListenerUser);
    // Loops need both the switch and a user, and whichever arrives last starts them. Here that is
    // the user.
    EXPECT_NE(made.loops().id(), 0u);
    EXPECT_TRUE(waitForUpserts(1));
    EXPECT_EQ(lastUpsert().value(QStringLiteral("enabled")), true);
    EXPECT_EQ(lastUpsert().value(QStringLiteral("name")).toString(), u"Test machine");
    EXPECT_EQ(drains, 1) << "the poll loop drains at once";
}

TEST_F(ListenerLifecycleTest, TheRowCarriesEachPresentCLIsUsage)
{
    DelegateListenerController &made = makeListener();
    CLIHealth claude;
    claude.installed = true;
    // Only `claude` is present in the health, while usage is given for both CLIs. The row must
    // join usage to the CLIs it already lists and must not create an entry for the other.
    ListenerHealth health;
    health.claude = claude;
    made.setHealth(health);
    CLIUsage usage;
    usage.plan = QStringLiteral("max");
    usage.checkedAt = utc("2026-03-01T09:00:00Z");
    made.setUsage({{AIRunner::claude, usage}, {AIRunner::codex, usage}});
    // Called directly with its own user argument, so the row is written without a signed-in user
    // or running loops.
    run(made.registerListener(true, ListenerUser));
    const QJsonObject sent = lastUpsert().value(QStringLiteral("health")).toObject();
    EXPECT_EQ(sent.value(QStringLiteral("claude")).toObject().value(QStringLiteral("usage")).toObject(),
              usage.toJson());
    EXPECT_FALSE(sent.contains(QStringLiteral("codex"))) << "an absent CLI stays absent";
    EXPECT_FALSE(made.health().claude->usage.has_value()) << "the controller's own health is left as it was";
}

TEST_F(ListenerLifecycleTest, TheLoopsKeepTheirCadence)
{
    listening();
    // The first beat runs when the loops start, before the clock moves, and reads both health and
    // usage. The counts below therefore begin at 1.
    EXPECT_EQ(healthChecks, 1);
    EXPECT_EQ(usageChecks, 1);
    // One minute at a time, each beat awaited before the next, so that every beat gets its own
    // write and can be numbered.
    for (int beat = 1; beat <= 30; ++beat) {
        advance(60s);
        ASSERT_TRUE(waitForUpserts(1 + beat)) << "beat " << beat;
        ASSERT_TRUE(waitForBeat());
    }
    EXPECT_EQ(healthChecks, 2) << "the 30th beat reads health";
    // One reading at the start plus beats 5, 10, 15, 20 and 25 makes 6. Beat 30 is a multiple of 5
    // too, but it reads health instead.
    EXPECT_EQ(usageChecks, 6) << "every 5th beat reads usage, the 30th excepted";
    // The drain at the start plus three in each of 30 minutes makes 91.
    EXPECT_EQ(drains, 1 + 30 * 3) << "one drain every 20 s";
}

TEST_F(ListenerLifecycleTest, SwitchingOffWithoutRunsRegistersOffOnce)
{
    DelegateListenerController &made = listening();
    made.setEnabled(false);
    EXPECT_EQ(made.loops().id(), 0u);
    ASSERT_TRUE(waitForUpserts(2));
    EXPECT_EQ(lastUpsert().value(QStringLiteral("enabled")), false);
    EXPECT_FALSE(made.trailingBeat().isRunning());
    // Long enough for three trailing writes at 60 s each. The count stays at 2: the first
    // registration and the one that switched off.
    advance(180s);
    drainEvents();
    EXPECT_EQ(upserts(), 2);
}

TEST_F(ListenerLifecycleTest, SwitchingOffWhileRunsGoOnKeepsTheRowFreshUntilTheLastEnds)
{
    DelegateListenerController &made = listening();
    live(made, makeDispatch(1));
    made.setEnabled(false);
    // The off row goes out at once, and the trailing beat only repeats it afterwards. The
    // dispatch's open session is what keeps that beat alive.
    ASSERT_TRUE(waitForUpserts(2));
    EXPECT_TRUE(made.trailingBeat().isRunning());
    // 59 s and then 1 s pin the interval from both sides: nothing before 60 s, a write at 60 s.
    advance(59s);
    drainEvents();
    EXPECT_EQ(upserts(), 2) << "the first trailing write comes 60 s later";
    advance(1s);
    ASSERT_TRUE(waitForUpserts(3));
    ASSERT_TRUE(waitForBeat());
    EXPECT_EQ(lastUpsert().value(QStringLiteral("enabled")), false);
    advance(60s);
    ASSERT_TRUE(waitForUpserts(4));
    ASSERT_TRUE(waitForBeat());
    // Closing the last session writes nothing by itself. The trailing beat finds no run at its
    // next turn, 60 s later, and ends without another write, so the count stays at 4.
    made.closeSession(numberedId(5, 1));
    advance(60s);
    EXPECT_TRUE(waitUntil([&made] { return !made.trailingBeat().isRunning(); }));
    advance(120s);
    EXPECT_EQ(upserts(), 4);
}

TEST_F(ListenerLifecycleTest, ARegistrationSuccessClearsOnlyItsOwnError)
{
    // Only POST fails, the method that registers the listener. Other requests get no special
    // answer here.
    answer = [](const RecordedRequest &request) -> std::optional<FakeResponse> {
        if (request.method == "POST") {
            return FakeResponse::json(503, R"({"code":"XX000","message":"The database is busy."})");
        }
        return std::nullopt;
    };
    DelegateListenerController &made = makeListener();
    // The listener is still off, so no loop starts and the direct registerListener() calls are the
    // only registrations that can set or clear the error.
    made.setUser(ListenerUser);
    run(made.registerListener(true, ListenerUser));
    ASSERT_TRUE(made.lastError().has_value());
    EXPECT_TRUE(made.lastError()->startsWith(u"Couldn't reach Tandro: ")) << made.lastError()->toStdString();
    EXPECT_FALSE(made.lastHeartbeat().has_value());
    answer = nullptr;
    run(made.registerListener(true, ListenerUser));
    EXPECT_EQ(made.lastError(), std::nullopt);
    EXPECT_TRUE(made.lastHeartbeat().has_value());

    // An error from another source. A successful registration must leave it standing, or a queue
    // failure would vanish at the next heartbeat.
    made.setLastError(QStringLiteral("Couldn't read the queue: The server didn't answer."));
    run(made.registerListener(true, ListenerUser));
    EXPECT_EQ(made.lastError(), u"Couldn't read the queue: The server didn't answer.");
}

TEST_F(ListenerLifecycleTest, TheOrphanPassSparesHeldRunsAndWaitsForAClaimInFlight)
{
    DelegateListenerController &made = makeListener();
    made.setEnabled(true);
    live(made, makeDispatch(1));
    // The claim lasts as long as this object. The optional lets the test end it at a chosen moment
    // with reset().
    std::optional<DelegateListenerController::ClaimInFlight> claim(made.beginClaim());
    // The user comes last, so the loops start with one run already held and a claim still open.
    made.setUser(ListenerUser);
    ASSERT_TRUE(waitForUpserts(1));
    drainEvents();
    EXPECT_TRUE(finishes().isEmpty()) << "a claim is in flight";
    live(made, makeDispatch(2)); // the claim took its row and opened its session
    claim.reset();
    ASSERT_TRUE(waitUntil([this] { return !finishes().isEmpty(); }));
    const RecordedRequest orphans = finishes().first();
    const QString lowerListener = made.listenerId().toString(QUuid::WithoutBraces).toLower();
    EXPECT_TRUE(query(orphans).contains(QStringLiteral("listener_id=eq.") + lowerListener))
        << query(orphans).toStdString();
    EXPECT_TRUE(query(orphans).contains(QStringLiteral("status=eq.running")));
    // The clock has not moved, so the cutoff is its starting time, 10:00. A row without a claim
    // time counts as orphaned too.
    EXPECT_TRUE(
        query(orphans).contains(QStringLiteral("or=(claimed_at.is.null,claimed_at.lt.2026-03-01T10:00:00.000Z)")))
        << "only rows claimed before the loops started: " << query(orphans).toStdString();
    // The second run was opened while the pass was waiting, yet it is spared. So the list of held
    // runs is read after the claim ends; reading it earlier would fail a run that had just been
    // claimed.
    EXPECT_TRUE(query(orphans).contains(QStringLiteral("id=not.in.(00000005-0000-4000-8000-000000000001,"
                                                       "00000005-0000-4000-8000-000000000002)")))
        << query(orphans).toStdString();
    EXPECT_FALSE(query(orphans).contains(QStringLiteral("user_id"))) << "row security is the user filter";
    EXPECT_EQ(body(orphans).value(QStringLiteral("status")).toString(), u"failed");
    EXPECT_EQ(body(orphans).value(QStringLiteral("error")), DelegateListenerController::QuitReason);
    // Compared with an explicit null because value() gives Undefined for a missing key, and that
    // is not equal to null.
    EXPECT_EQ(body(orphans).value(QStringLiteral("exit_code")), QJsonValue(QJsonValue::Null));
}

TEST_F(ListenerLifecycleTest, TheFirstStopReasonWins)
{
    DelegateListenerController &made = makeListener();
    const std::shared_ptr<CLIRun> cli = stubbornRun();
    live(made, makeDispatch(1), cli);
    made.stopRun(makeDispatch(1), DelegateListenerController::StoppedReason);
    made.stopRun(makeDispatch(1), DelegateListenerController::CanceledReason);
    EXPECT_EQ(made.stopReasons().value(numberedId(5, 1)), DelegateListenerController::StoppedReason);
    // No session was opened for dispatch 7, so there is nothing to stop and no reason may be
    // recorded for it.
    made.stopRun(makeDispatch(7), DelegateListenerController::CanceledReason);
    EXPECT_EQ(made.stopReasons().size(), 1) << "a dispatch with no live session is left alone";
    EXPECT_TRUE(run(cli->run(60)).cancelled) << "the stop reached the turn about to start";
}

TEST_F(ListenerLifecycleTest, AQuitWithoutStoppingRunsStillRegistersOff)
{
    DelegateListenerController &made = listening();
    made.setStopRunsOnQuit(false);
    const std::shared_ptr<CLIRun> cli = stubbornRun();
    live(made, makeDispatch(1), cli);
    run(made.stopRunsForQuit());
    EXPECT_TRUE(made.isQuitting());
    EXPECT_EQ(made.loops().id(), 0u) << "no further claims";
    EXPECT_TRUE(made.stopReasons().isEmpty());
    // Read without waiting: stopRunsForQuit() must not complete before the off row has been
    // written.
    EXPECT_EQ(upserts(), 2);
    EXPECT_EQ(lastUpsert().value(QStringLiteral("enabled")), false);
    // The orphan pass started by listening() may or may not have written by now, so both outcomes
    // are accepted.
    EXPECT_TRUE(finishes().isEmpty() ||
                body(finishes().last()).value(QStringLiteral("error")) == DelegateListenerController::QuitReason)
        << "only the orphan pass wrote";
}

TEST_F(ListenerLifecycleTest, WaitingUntilIdleReturnsAtOnceWhenNothingRuns)
{
    DelegateListenerController &made = makeListener();
    run(made.waitUntilIdle());
    EXPECT_TRUE(made.isQuitting());

    // The first controller is already quitting, so the busy case needs a new one.
    listener.reset();
    DelegateListenerController &busy = makeListener();
    live(busy, makeDispatch(1));
    Pending<void> idle(busy.waitUntilIdle());
    advance(1s);
    EXPECT_FALSE(idle.isDone());
    busy.closeSession(numberedId(5, 1));
    // Closing the session is not enough, as the wait follows the test clock. It notices the empty
    // list within 250 ms.
    advance(250ms);
    EXPECT_TRUE(idle.waitDone());
}

// Quitting and signing out leave no stopped run without a finish: a run that does not end within the bound gets
// its finish written by the listener, and its process group is killed rather than abandoned.
TEST_F(ListenerLifecycleTest, AStoppedRunThatWillNotEndIsFinishedAndKilled)
{
    const struct
    {
        const char *name;
        bool signOut;
        std::chrono::milliseconds bound;
        QString reason;
    } cases[] = {
        {"sign-out", true, 3000ms, DelegateListenerController::SignedOutReason},
        {"quit", false, 2500ms, DelegateListenerController::QuitReason},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        server.requests(); // fresh listener below; requests are read relative to `before`
        DelegateListenerController &made = listening();
        // Both counts are taken after listening(), because the server still holds the requests of
        // the previous case.
        const int beforeFinishes = int(finishes().size());
        const int beforeUpserts = upserts();
        const std::shared_ptr<CLIRun> cli = stubbornRun();
        const std::shared_ptr<LiveSession> session = live(made, makeDispatch(1), cli);
        DelegateDispatch followUp = makeDispatch(2);
        // A follow-up shares the host's session and has none of its own. It is owed a finish as
        // well, which is why two are expected below.
        session->attached.append(followUp);
        bool started = false;
        Pending<CLIResult> process(cli->run(600, [&started] { started = true; }));
        ASSERT_TRUE(waitUntil([&started] { return started; }));
        // The process lives in real time while the bound runs on the test clock, so this is a real
        // wait of 300 ms.
        EXPECT_FALSE(process.waitDone(300ms)) << "the agent runs";

        Pending<void> ending(row.signOut ? made.windDown(ListenerUser) : made.stopRunsForQuit());
        // Stops 100 ms short of the bound, at 2900 ms for the sign-out and 2400 ms for the quit.
        // The next 100 ms reach it exactly.
        advance(row.bound - 100ms);
        EXPECT_FALSE(ending.isDone()) << "the run still has time to finish itself";
        EXPECT_EQ(int(finishes().size()), beforeFinishes);
        advance(100ms);
        ASSERT_TRUE(ending.waitDone());
        ASSERT_EQ(int(finishes().size()), beforeFinishes + 2) << "host and follow-up";
        for (int i = 0; i < 2; ++i) {
            const RecordedRequest finish = finishes().at(beforeFinishes + i);
            EXPECT_EQ(body(finish).value(QStringLiteral("status")).toString(), u"canceled");
            EXPECT_EQ(body(finish).value(QStringLiteral("error")), row.reason);
            EXPECT_TRUE(query(finish).contains(QStringLiteral("id=eq.00000005-0000-4000-8000-00000000000") +
                                               QString::number(i + 1)));
        }
        // SIGTERM is ignored and the SIGKILL of cancel() would come 5 s later: only the kill ends it this soon.
        ASSERT_TRUE(process.waitDone(2s)) << "the process group was killed";
        EXPECT_TRUE(process.get().cancelled);
        // A process killed by a signal reports 128 plus the signal number, here 128 + 9 = 137.
        EXPECT_EQ(process.get().exitCode, 128 + SIGKILL) << process.get().output.toStdString();
        EXPECT_EQ(upserts(), beforeUpserts + 1);
        EXPECT_EQ(lastUpsert().value(QStringLiteral("enabled")), false);

        // The run's own end comes later and finds its finish made.
        run(made.finishRun(session, QStringLiteral("canceled"), std::nullopt, 137, row.reason, std::nullopt));
        drainEvents();
        EXPECT_EQ(int(finishes().size()), beforeFinishes + 2);
        if (row.signOut) {
            // The wind-down comes before the user is dropped and has written the off row already,
            // so this sign-out must not write a second one.
            made.setUser(std::nullopt);
            EXPECT_FALSE(waitUntil([&] { return upserts() > beforeUpserts + 1; }, 300ms))
                << "nothing left to write after the session ends";
        }
        listener.reset();
    }
}

TEST_F(ListenerLifecycleTest, AStoppedRunThatFinishesItselfIsNotFinishedTwice)
{
    DelegateListenerController &made = listening();
    const std::shared_ptr<LiveSession> session = live(made, makeDispatch(1));
    Pending<void> ending(made.windDown(ListenerUser));
    advance(500ms);
    EXPECT_FALSE(ending.isDone());
    // No clock step follows. Only 500 ms of the 3000 ms bound have passed, so it is this finish
    // that ends the wind-down.
    Pending<bool> finished(made.finishRun(session, QStringLiteral("canceled"), std::nullopt, 143,
                                          DelegateListenerController::SignedOutReason, std::nullopt));
    ASSERT_TRUE(ending.waitDone()) << "the wind-down ends with the run's own finish, before its bound";
    EXPECT_TRUE(finished.waitDone());
    const QList<RecordedRequest> written = finishes();
    // Counted by dispatch id because finishes() may also hold the orphan pass's write. The exit
    // code 143, which is 128 + 15 for SIGTERM, shows that the one write is the run's own.
    int finishesOfRun = 0;
    for (const RecordedRequest &request : written) {
        if (query(request).contains(QStringLiteral("id=eq.00000005-0000-4000-8000-000000000001"))) {
            ++finishesOfRun;
            EXPECT_EQ(body(request).value(QStringLiteral("exit_code")), 143);
        }
    }
    EXPECT_EQ(finishesOfRun, 1);
}

} // namespace
} // namespace tandro::test
