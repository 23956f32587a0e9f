// The app's quit with the real listener against the local service, the fake agent CLI doing the runs: it quits at
// once only when the listener is off and idle; it waits for the runs when they are not to be stopped (and claims
// nothing new meanwhile), while a cancel written by another client of the account still stops such a run; it stops
// them with the quit reason when they are, leaving no process; and a quit the system asks for (SIGTERM) stops even
// an agent that ignores SIGTERM and ends within the bound, the row finished.
#include "app/ListenerBinding.h"
#include "app/QuitProtocol.h"

#include "listener/ListenerServiceFixture.h"
#include "model/BackendDates.h"

#include <QSignalSpy>

#include <csignal>

namespace tandro::test {
namespace {

using namespace std::chrono_literals;
using runs::RunService;
using Requester = QuitProtocol::Requester;
using Answer = QuitProtocol::Answer;

class ListenerQuitTest : public ListenerServiceFixture
{
protected:
    ListenerQuitTest()
        : ada(signUp(QStringLiteral("ada@example.com")))
        , phone(signIn(ada))
    {}

    // A new app's listener on this machine, listening for Ada or not, on the system clock as the app's is.
    DelegateListenerController &newApp(bool listening, bool stopRunsOnQuit)
    {
        DelegateListenerController &listener = makeRunningListener(*ada.client, &SteadyClock::system());
        listener.setStopRunsOnQuit(stopRunsOnQuit);
        listener.setEnabled(listening);
        listener.setUser(ada.id);
        return listener;
    }
    // A dispatch along a route whose agent behaves as `fake` says and writes its process id to a file; gives the
    // dispatch's id once its agent is at work.
    QUuid startRun(DelegateListenerController &listener, const char *fake)
    {
        pidFile = QDir(runState.path()).filePath(QStringLiteral("agent-%1.pid").arg(++routes));
        const QUuid route = macRoute(ada, QStringLiteral("Mac %1").arg(routes),
                                     QJsonObject{{"fake", QString::fromLatin1(fake)}, {"pid_file", pidFile}});
        const QUuid id = queueTask(route);
        // A drain reloading the recent runs takes the insert meanwhile only as a request for a later pass, which the
        // next poll makes, up to 20 s on: the wait drains whenever the listener is idle, as that poll would.
        EXPECT_TRUE(waitUntil(
            [&] {
                const bool started = agent() != 0 && !listener.running().isEmpty();
                if (!started && !listener.draining()) {
                    run(listener.drain());
                }
                return started;
            },
            20s));
        return id;
    }
    QUuid queueTask(const QUuid &route)
    {
        return delegate(ada, RunService::insertTask(*ada.client, ada.id, std::nullopt), route);
    }
    pid_t agent() const
    {
        QFile file(pidFile);
        return file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().trimmed().toInt()) : 0;
    }
    // The agent finishes its work: its pause ends, and it answers and exits.
    void agentFinishes() const
    {
        for (const pid_t child : runs::childrenOf(agent())) {
            ::kill(child, SIGTERM);
        }
    }
    QJsonObject row(const QUuid &id) { return rows(*ada.client, QStringLiteral("delegate_dispatches")).value(id); }
    std::optional<bool> registeredOn(const DelegateListenerController &listener)
    {
        const QJsonObject row = rows(*ada.client, QStringLiteral("delegate_listeners")).value(listener.listenerId());
        return row.isEmpty() ? std::nullopt : std::optional<bool>(row.value(QStringLiteral("enabled")).toBool());
    }

    // Ada's other device: asks for a cancel as any client of the account does, by writing the request's time.
    void cancelFromPhone(const QUuid &id)
    {
        const QJsonObject request{
            {QStringLiteral("cancel_requested_at"), formatBackendTimestamp(QDateTime::currentDateTimeUtc())}};
        run(phone.from(QStringLiteral("delegate_dispatches"))
                .update(request)
                .eq(QStringLiteral("id"), id)
                .execute(CancelToken()));
    }

    Account ada;
    BackendClient &phone;
    QString pidFile;
    int routes = 0;
};

TEST_F(ListenerQuitTest, EachKindOfQuit)
{
    struct Case
    {
        const char *name;
        const char *fake; // the run going on when the quit comes; none: nothing runs
        bool listening;   // at the quit; off with a run: a trailing run
        bool stopRunsOnQuit;
        Requester requester;
        Answer answer;
        bool waitsForTheRun;    // the quit ends only once the run has ended
        bool canceledElsewhere; // while the quit waits, another client cancels the run instead of it finishing
        QString status;         // of the run's row after the quit
        QString error;
    };
    const QString quitReason = DelegateListenerController::QuitReason;
    const QString canceledReason = DelegateListenerController::CanceledReason;
    const Case cases[] = {
        {"off and idle", nullptr, false, true, Requester::user, Answer::now, false, false, {}, {}},
        {"on and idle, runs not stopped", nullptr, true, false, Requester::user, Answer::later, false, false, {}, {}},
        {"off with a trailing run, runs not stopped",
         "sleep",
         false,
         false,
         Requester::user,
         Answer::later,
         true,
         false,
         QStringLiteral("done"),
         {}},
        {"on with a run, runs not stopped",
         "sleep",
         true,
         false,
         Requester::user,
         Answer::later,
         true,
         false,
         QStringLiteral("done"),
         {}},
        {"on with a run, runs not stopped, canceled from another client", "sleep", true, false, Requester::user,
         Answer::later, true, true, QStringLiteral("canceled"), canceledReason},
        {"on with a run, runs stopped", "sleep", true, true, Requester::user, Answer::later, false, false,
         QStringLiteral("canceled"), quitReason},
        {"SIGTERM, runs not stopped, an agent that ignores SIGTERM", "stubborn", true, false, Requester::system,
         Answer::later, false, false, QStringLiteral("canceled"), quitReason},
    };
    const QUuid laterRoute = macRoute(ada, QStringLiteral("Later"), QJsonObject());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is a fresh app on this machine.
        DelegateListenerController &listener = newApp(true, c.stopRunsOnQuit);
        ASSERT_TRUE(waitUntil([&] { return registeredOn(listener) == true && !listener.draining(); }, 20s));
        std::optional<QUuid> running;
        pid_t process = 0;
        if (c.fake) {
            running = startRun(listener, c.fake);
            process = agent();
        }
        listener.setEnabled(c.listening);

        // The protocol's bound runs on a clock of its own that never moves: each quit must end by the listener's
        // own work, never because the bound cut it short (the bound itself is QuitProtocolTest's).
        TestClock bound;
        QuitProtocol quit(shellListenerFor(listener).quit, bound);
        QSignalSpy ready(&quit, &QuitProtocol::readyToQuit);
        ASSERT_EQ(quit.requestQuit(c.requester), c.answer);
        if (c.answer == Answer::now) {
            EXPECT_EQ(ready.count(), 1);
            EXPECT_FALSE(listener.isQuitting()) << "nothing of the listener was touched";
            // Switched off, this app registers the machine off on its own, unawaited: the next case's app shares
            // the machine's row, and a late word from this one would undo its registration until its next beat.
            ASSERT_TRUE(waitUntil([&] { return registeredOn(listener) == false; }, 20s));
            continue;
        }

        // A dispatch queued while the app quits is never claimed, whatever wakes a drain.
        const QUuid queuedMeanwhile = queueTask(laterRoute);
        run(listener.drain());
        listener.setMaxConcurrentRuns(listener.maxConcurrentRuns() + 1);
        if (c.waitsForTheRun) {
            EXPECT_FALSE(waitUntil([&] { return ready.count() > 0; }, 1500ms)) << "the quit waits for the run";
            EXPECT_TRUE(quit.isWaiting());
            EXPECT_EQ(row(*running).value(QStringLiteral("status")).toString(), u"running");
            if (c.canceledElsewhere) {
                cancelFromPhone(*running);
            } else {
                agentFinishes();
            }
        }
        // An agent left alone sleeps 30 s: a quit ready before then did not wait for it.
        ASSERT_TRUE(waitUntil([&] { return ready.count() > 0; }, 20s));
        EXPECT_EQ(ready.count(), 1);
        EXPECT_TRUE(listener.isQuitting());
        drainEvents();
        EXPECT_EQ(registeredOn(listener), false) << "this machine is registered off";
        EXPECT_EQ(row(queuedMeanwhile).value(QStringLiteral("status")).toString(), u"queued");
        EXPECT_FALSE(listener.gate().attempted.contains(queuedMeanwhile));
        if (running) {
            const QJsonObject after = row(*running);
            EXPECT_EQ(after.value(QStringLiteral("status")).toString(), c.status);
            EXPECT_EQ(after.value(QStringLiteral("error")).toString(), c.error);
            EXPECT_TRUE(waitUntil([process] { return !runs::groupAlive(process); }, 2s)) << "no process is left";
        }
    }
}

} // namespace
} // namespace tandro::test
