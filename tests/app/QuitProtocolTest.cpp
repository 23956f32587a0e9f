// The quit protocol against a listener the test drives, on a test clock: quits at once only when nothing is held;
// waits for the runs when they are not to be stopped; gives the stop routine 3 s and then leaves; a second quit
// adds nothing; a system quit never waits for runs.
#include "app/QuitProtocol.h"

#include "ClockGate.h"
#include "store/StoreWriteFixture.h"
#include "support/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

class QuitProtocolTest : public ::testing::Test
{
protected:
    // A routine left hanging past the bound is the protocol's to leave, not the test's: it ends here, so nothing
    // of it outlives the test.
    ~QuitProtocolTest() override
    {
        runsEnded.cancel();
        stopReturns.cancel();
        settle();
    }

    QuitListener listener()
    {
        return {
            [this] { return !enabled && !running; },
            [this] { return stopRunsOnQuit; },
            [this]() -> QCoro::Task<> {
                steps.append(QStringLiteral("waitUntilIdle"));
                return test::until(&clock, runsEnded);
            },
            [this]() -> QCoro::Task<> {
                steps.append(QStringLiteral("stopRunsForQuit"));
                return test::until(&clock, stopReturns);
            },
            [this] { steps.append(QStringLiteral("stopAllRuns")); },
        };
    }

    void settle() { test::drainEvents(); }

    bool enabled = false;
    bool running = false;
    bool stopRunsOnQuit = true;
    CancelToken runsEnded;
    CancelToken stopReturns;
    QStringList steps;
    TestClock clock;
};

TEST_F(QuitProtocolTest, OffAndIdleQuitsAtOnce)
{
    QuitProtocol quit(listener(), clock);
    QSignalSpy ready(&quit, &QuitProtocol::readyToQuit);
    EXPECT_EQ(quit.requestQuit(QuitProtocol::Requester::user), QuitProtocol::Answer::now);
    EXPECT_EQ(ready.count(), 1);
    EXPECT_TRUE(steps.isEmpty());
}

TEST_F(QuitProtocolTest, OffWithATrailingRunWaitsForIt)
{
    running = true;
    stopRunsOnQuit = false;
    QuitProtocol quit(listener(), clock);
    QSignalSpy ready(&quit, &QuitProtocol::readyToQuit);
    QSignalSpy waiting(&quit, &QuitProtocol::waitingChanged);
    EXPECT_EQ(quit.requestQuit(QuitProtocol::Requester::user), QuitProtocol::Answer::later);
    settle();
    EXPECT_TRUE(quit.isWaiting());
    clock.advance(1h);
    settle();
    EXPECT_EQ(steps, QStringList{"waitUntilIdle"}) << "no time limit on the wait for runs";

    // A second Quit while waiting does nothing more.
    EXPECT_EQ(quit.requestQuit(QuitProtocol::Requester::user), QuitProtocol::Answer::later);
    settle();
    EXPECT_EQ(steps, QStringList{"waitUntilIdle"});

    runsEnded.cancel();
    settle();
    EXPECT_EQ(steps, (QStringList{"waitUntilIdle", "stopRunsForQuit"}));
    EXPECT_FALSE(quit.isWaiting());
    EXPECT_EQ(ready.count(), 0);
    stopReturns.cancel(); // the stop routine is quicker than the bound
    settle();
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(waiting.count(), 2);
}

TEST_F(QuitProtocolTest, StopOnStopsAtOnceAndRepliesWhenTheRoutineEnds)
{
    enabled = true;
    QuitProtocol quit(listener(), clock);
    QSignalSpy ready(&quit, &QuitProtocol::readyToQuit);
    EXPECT_EQ(quit.requestQuit(QuitProtocol::Requester::user), QuitProtocol::Answer::later);
    settle();
    EXPECT_EQ(steps, QStringList{"stopRunsForQuit"});
    EXPECT_FALSE(quit.isWaiting());
    clock.advance(1s);
    stopReturns.cancel();
    settle();
    EXPECT_EQ(ready.count(), 1) << "no need to sit out the 3 s";
}

TEST_F(QuitProtocolTest, AStopRoutineThatHangsIsLeftAfterTheBound)
{
    enabled = true;
    QuitProtocol quit(listener(), clock);
    QSignalSpy ready(&quit, &QuitProtocol::readyToQuit);
    quit.requestQuit(QuitProtocol::Requester::user);
    settle();
    clock.advance(2999ms);
    settle();
    EXPECT_EQ(ready.count(), 0);
    clock.advance(1ms);
    settle();
    EXPECT_EQ(ready.count(), 0) << "a short grace for a routine that ends when cancelled";
    clock.advance(QuitProtocol::CancelGrace);
    settle();
    EXPECT_EQ(ready.count(), 1);
    EXPECT_TRUE(quit.isFinished());
}

TEST_F(QuitProtocolTest, TheSystemNeverWaitsForRuns)
{
    // SIGTERM with stop-runs-on-quit off: the runs are stopped anyway and the bound holds.
    running = true;
    stopRunsOnQuit = false;
    QuitProtocol quit(listener(), clock);
    QSignalSpy ready(&quit, &QuitProtocol::readyToQuit);
    EXPECT_EQ(quit.requestQuit(QuitProtocol::Requester::system), QuitProtocol::Answer::later);
    settle();
    EXPECT_EQ(steps, (QStringList{"stopAllRuns", "stopRunsForQuit"}));
    clock.advance(QuitProtocol::StopBound + QuitProtocol::CancelGrace);
    settle();
    EXPECT_EQ(ready.count(), 1);
}

TEST_F(QuitProtocolTest, ASystemQuitCutsAUsersWaitShort)
{
    running = true;
    stopRunsOnQuit = false;
    QuitProtocol quit(listener(), clock);
    QSignalSpy ready(&quit, &QuitProtocol::readyToQuit);
    quit.requestQuit(QuitProtocol::Requester::user);
    settle();
    EXPECT_TRUE(quit.isWaiting());
    clock.advance(10min);
    quit.requestQuit(QuitProtocol::Requester::system); // the session ends
    settle();
    EXPECT_EQ(steps, (QStringList{"waitUntilIdle", "stopAllRuns", "stopRunsForQuit"}));
    stopReturns.cancel();
    settle();
    EXPECT_EQ(ready.count(), 1);
    // The older wait ending later changes nothing.
    runsEnded.cancel();
    settle();
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(steps.size(), 3);
}

// The one quit path saves the Store beside the listener's stop: an edit made just before Quit, still waiting out
// its pause, reaches the server before the app goes.
class QuitWithAStore : public test::StoreWriteTest
{};

TEST_F(QuitWithAStore, AnEditMadeJustBeforeQuitReachesTheServer)
{
    Store &store = openStore();
    const TaskItem task = newTask(QStringLiteral("Before"));
    seed(store, {task});
    QuitProtocol quit(QuitListener{[] { return true; }, [] { return true; }, {}, {}, {}}, clock);
    quit.setDataStep(
        {[&store] { return !store.isIdle(); }, [&store](Nanoseconds deadline) { return store.flush(deadline); }});
    QSignalSpy ready(&quit, &QuitProtocol::readyToQuit);

    TaskItem edited = task;
    edited.title = QStringLiteral("Last words");
    store.updateTask(edited);
    EXPECT_EQ(quit.requestQuit(QuitProtocol::Requester::system), QuitProtocol::Answer::later);
    ASSERT_TRUE(test::waitUntil([&] { return ready.count() == 1; }));
    store.close();
    EXPECT_EQ(serverTask(task.id)->title, QStringLiteral("Last words"));
}

} // namespace
} // namespace tandro
