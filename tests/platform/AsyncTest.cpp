// Cancellation, task handles, sleeps and debouncing, driven by the test clock: nothing here waits for real.
#include "platform/Async.h"

#include "support/TestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// Callers drop the returned task: a QCoro task runs at once up to its first suspension and lives
// on without its Task object. The pointers must therefore outlive the sleep, while the token is
// taken by value so that the frame holds its own copy.
QCoro::Task<> sleepThenCount(TestClock *clock, Nanoseconds duration, int *count, bool *cancelled, CancelToken token)
{
    try {
        co_await sleepFor(*clock, duration, token);
        ++*count;
    } catch (const CancelledError &) {
        *cancelled = true;
    }
}

TEST(CancelToken, CallbacksRunOnceAndCopiesShareState)
{
    CancelToken token;
    CancelToken copy = token;
    int calls = 0;
    // The weight of 100 makes a failed removal visible: calls would end at 101 instead of 1, while
    // a second cancel that ran the callbacks again would give 2.
    const quint64 removed = token.onCancel([&] { calls += 100; });
    token.onCancel([&] { ++calls; });
    token.removeCallback(removed);
    EXPECT_EQ(token.id(), copy.id());
    EXPECT_NE(token.id(), CancelToken().id());

    copy.cancel();
    copy.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(calls, 1);
    EXPECT_THROW(token.throwIfCancelled(), CancelledError);

    // Registering on a cancelled token runs the callback at once.
    token.onCancel([&] { ++calls; });
    EXPECT_EQ(calls, 2);
}

TEST(Sleep, EndsExactlyAtTheDeadlineOfTheTestClock)
{
    TestClock clock;
    int count = 0;
    bool cancelled = false;
    sleepThenCount(&clock, 10s, &count, &cancelled, CancelToken());
    // One millisecond short of the ten seconds, so a sleep that rounds its deadline down would
    // already have counted here.
    clock.advance(9999ms);
    EXPECT_EQ(count, 0);
    clock.advance(1ms);
    // No events are drained in between, so an expired sleep has to resume inside advance() itself,
    // unlike a cancelled one.
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(Sleep, CancelEndsTheWaitThroughTheEventLoopAndFreesTheClock)
{
    TestClock clock;
    int count = 0;
    bool cancelled = false;
    CancelToken token;
    sleepThenCount(&clock, 10s, &count, &cancelled, token);
    token.cancel();
    EXPECT_FALSE(cancelled) << "resumed inside cancel()";
    EXPECT_EQ(clock.pendingCount(), 0) << "a cancel on the waiting thread frees the clock at once";
    test::drainEvents();
    EXPECT_TRUE(cancelled);
    // Moves well past the old ten second deadline, to show that a cancelled sleep cannot expire
    // later as well.
    clock.advance(1min);
    EXPECT_EQ(count, 0);

    // An already cancelled token never suspends.
    bool cancelledBefore = false;
    // Uses a fresh flag because the first sleep has already set the other one. With no drain
    // before the check, CancelledError has to arrive during this call.
    sleepThenCount(&clock, 10s, &count, &cancelledBefore, token);
    EXPECT_TRUE(cancelledBefore);
}

TEST(Sleep, CancelFromAnotherThreadWakesTheWaiterOnItsOwnThread)
{
    TestClock clock;
    int count = 0;
    bool cancelled = false;
    CancelToken token;
    sleepThenCount(&clock, 1h, &count, &cancelled, token);
    std::unique_ptr<QThread> other(QThread::create([token] { token.cancel(); }));
    other->start();
    // Blocks without running this thread's event loop, so cancel() has returned over there while
    // the sleeper still cannot have been resumed here.
    other->wait();
    EXPECT_FALSE(cancelled); // delivered through the waiting thread's event loop, not on the other thread
    EXPECT_TRUE(test::waitUntil([&] { return cancelled; }, 2s));
}

// A clock that lets the test act at the moment a sleep has suspended but not yet registered for cancellation.
class HookedClock final : public SteadyClock
{
public:
    Nanoseconds now() const override { return inner.now(); }
    // The timer goes to the inner clock before the hook runs, and the id is returned only
    // afterwards. A cancel from the hook thus meets a live timer whose id the sleep does not know
    // yet.
    quint64 schedule(Nanoseconds deadline, std::function<void()> fire) override
    {
        const quint64 id = inner.schedule(deadline, std::move(fire));
        if (onSchedule) {
            onSchedule();
        }
        return id;
    }
    void unschedule(quint64 id) override { inner.unschedule(id); }

    TestClock inner;
    std::function<void()> onSchedule;
};

// Sets done on both paths, after the catch, so a false done means that the frame has not run to
// its end.
QCoro::Task<> sleepOn(SteadyClock *clock, bool *done, bool *cancelled, CancelToken token)
{
    try {
        co_await sleepFor(*clock, 1h, token);
    } catch (const CancelledError &) {
        *cancelled = true;
    }
    *done = true;
}

TEST(Sleep, ACancelLandingWhileTheSleepSuspendsDoesNotResumeItInline)
{
    // As when another thread cancels between the sleep's suspension and its registration with the token: the
    // awaiter is still in its own suspension, and resuming there would let the frame end under it.
    HookedClock clock;
    CancelToken token;
    // The captured copy shares state with the token given to sleepOn, so the hook cancels the very
    // sleep that is calling schedule().
    clock.onSchedule = [token] { token.cancel(); };
    bool done = false;
    bool cancelled = false;
    sleepOn(&clock, &done, &cancelled, token);
    EXPECT_FALSE(done) << "resumed inside its own suspension";
    EXPECT_TRUE(test::waitUntil([&] { return done; }, 2s));
    EXPECT_TRUE(cancelled);
    // The one hour timer was already set when the cancel came, so zero shows that the sleep still
    // took it off the clock once it had the id.
    EXPECT_EQ(clock.inner.pendingCount(), 0);
}

// Leaves outcome at 1 for an expired sleep and 2 for a cancelled one; the caller's initial 0 means
// it has not ended.
QCoro::Task<> sleepAndRecord(TestClock *clock, CancelToken token, std::atomic<int> *outcome, QThread **resumedOn)
{
    try {
        co_await sleepFor(*clock, 1ms, token);
        outcome->store(1);
    } catch (const CancelledError &) {
        outcome->store(2);
    }
    *resumedOn = QThread::currentThread();
}

TEST(Sleep, CrossThreadCancelRacingTheDeadlineResumesOnceOnTheWaitingThread)
{
    // Every round a sleeper's deadline passes on this thread while another thread cancels it at the same moment.
    // Whichever wins, the sleeper resumes exactly once, here, and the clock is left empty.
    constexpr int Rounds = 3000;
    TestClock clock;
    // Filled before the thread starts, so the vector is never resized while both threads index it.
    // Each round needs its own token, since a cancelled one stays cancelled.
    std::vector<CancelToken> tokens(Rounds);
    // Both counters start at -1, one below the first round: the canceller waits until go reaches
    // 0, and this thread waits until doneCancelling does.
    std::atomic<int> go{-1};
    std::atomic<int> doneCancelling{-1};
    std::unique_ptr<QThread> canceller(QThread::create([&] {
        for (int round = 0; round < Rounds; ++round) {
            while (go.load() < round) {
                std::this_thread::yield();
            }
            tokens[std::size_t(round)].cancel();
            doneCancelling.store(round);
        }
    }));
    canceller->start();

    int expired = 0;
    int cancelled = 0;
    for (int round = 0; round < Rounds; ++round) {
        std::atomic<int> outcome{0};
        QThread *resumedOn = nullptr;
        // The sleep must be suspended before go is stored, or the cancel could come first and
        // there would be no race with the deadline.
        sleepAndRecord(&clock, tokens[std::size_t(round)], &outcome, &resumedOn);
        go.store(round);
        clock.advance(1ms);
        // Waits until cancel() has returned for this round, so that the drain below comes after
        // anything it posted and the next round starts with the canceller idle.
        while (doneCancelling.load() < round) {
            std::this_thread::yield();
        }
        test::drainEvents();
        ASSERT_TRUE(test::waitUntil([&] { return outcome.load() != 0; }, 2s)) << "round " << round;
        ASSERT_EQ(resumedOn, QThread::currentThread()) << "round " << round;
        ASSERT_EQ(clock.pendingCount(), 0) << "round " << round;
        (outcome.load() == 1 ? expired : cancelled) += 1;
    }
    canceller->wait();
    EXPECT_EQ(expired + cancelled, Rounds);
}

TEST(Sleep, SystemClockKeepsCounting)
{
    SteadyClock &clock = SteadyClock::system();
    const Nanoseconds before = clock.now();
    bool done = false;
    // The flag is a parameter, not a capture: parameters are copied into the coroutine frame,
    // whereas captures would die with the temporary lambda at the end of this statement.
    [](bool *flag) -> QCoro::Task<> {
        co_await sleepFor(20ms, CancelToken());
        *flag = true;
    }(&done);
    EXPECT_TRUE(test::waitUntil([&] { return done; }, 2s));
    EXPECT_GE(clock.now() - before, 20ms);
}

// Records the token's id before suspending, so the test can compare it with the handle's token.
// CancelledError is not caught here and leaves through the task.
QCoro::Task<> workUntilCancelled(TestClock *clock, std::vector<quint64> *seen, CancelToken token)
{
    seen->push_back(token.id());
    co_await sleepFor(*clock, 1h, token);
}

QCoro::Task<> awaitEnd(TaskHandle handle, bool *ended)
{
    co_await handle.finished();
    *ended = true;
}

TEST(TaskHandle, CancelEndsTheWorkAndWakesWhoAwaitsIt)
{
    TestClock clock;
    std::vector<quint64> seen;
    TaskHandle handle = TaskHandle::start([&](CancelToken token) { return workUntilCancelled(&clock, &seen, token); });
    // Holds right after start() only because the work runs synchronously up to its first
    // suspension.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.front(), handle.token().id());
    EXPECT_TRUE(handle.isRunning());
    EXPECT_NE(handle.id(), 0u);

    bool ended = false;
    awaitEnd(handle, &ended);
    EXPECT_FALSE(ended);
    handle.cancel();
    EXPECT_FALSE(ended) << "the work ran inside cancel()";
    test::drainEvents();
    EXPECT_FALSE(handle.isRunning());
    EXPECT_TRUE(ended);

    // An empty handle has ended already.
    bool emptyEnded = false;
    awaitEnd(TaskHandle(), &emptyEnded);
    EXPECT_TRUE(emptyEnded);
    EXPECT_EQ(TaskHandle().id(), 0u);
}

QCoro::Task<> failAfter(TestClock *clock, CancelToken token)
{
    co_await sleepFor(*clock, 1s, token);
    throw AppError(QStringLiteral("Something failed."));
}

TEST(TaskHandle, ErrorsOfUnawaitedWorkEndItQuietly)
{
    TestClock clock;
    TaskHandle handle = TaskHandle::start([&](CancelToken token) { return failAfter(&clock, token); });
    // The sleep ends inside this call and AppError is thrown there; if it escaped the handle into
    // advance(), the test would fail.
    clock.advance(1s);
    EXPECT_FALSE(handle.isRunning());
}

TEST(Debouncer, ABurstOfTriggersRunsOnceAfterTheLast)
{
    TestClock clock;
    Debouncer debouncer(300ms, clock);
    int runs = 0;
    int lastValue = 0;
    for (int value = 1; value <= 5; ++value) {
        // The value is captured by copy because the action runs after the loop variable is gone.
        debouncer.trigger([&, value] {
            ++runs;
            lastValue = value;
        });
        clock.advance(100ms);
    }
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(debouncer.isPending());
    // The triggers fall at 0, 100, 200, 300 and 400 ms, each restarting the 300 ms wait. The last
    // is due at 700 ms and the loop ends at 500 ms, so these 200 ms land exactly on it.
    clock.advance(200ms);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(lastValue, 5);
    EXPECT_FALSE(debouncer.isPending());
    test::drainEvents(); // the four replaced waits end through the event loop, and nothing more runs
    EXPECT_EQ(runs, 1);
}

TEST(Debouncer, CancelAndDestructionDropTheWaitingAction)
{
    TestClock clock;
    int runs = 0;
    {
        // Declared in an inner scope so that its destructor drops the second action, while the
        // clock and runs outlive it. The first action is dropped by cancel().
        Debouncer debouncer(300ms, clock);
        debouncer.trigger([&] { ++runs; });
        debouncer.cancel();
        EXPECT_FALSE(debouncer.isPending());
        debouncer.trigger([&] { ++runs; });
    }
    EXPECT_EQ(clock.pendingCount(), 0) << "cancelled on this thread, the waits leave the clock at once";
    test::drainEvents();
    clock.advance(1s);
    EXPECT_EQ(runs, 0);
}

} // namespace
} // namespace tandro
