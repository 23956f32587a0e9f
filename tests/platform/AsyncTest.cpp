// Cancellation, task handles, sleeps and debouncing, driven by the test clock: nothing here waits for real.
#include "platform/Async.h"

#include "support/TestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace tandro {
namespace {

using namespace std::chrono_literals;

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
    clock.advance(9999ms);
    EXPECT_EQ(count, 0);
    clock.advance(1ms);
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(Sleep, CancelEndsTheWaitAndFreesTheClock)
{
    TestClock clock;
    int count = 0;
    bool cancelled = false;
    CancelToken token;
    sleepThenCount(&clock, 10s, &count, &cancelled, token);
    token.cancel();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(clock.pendingCount(), 0);
    clock.advance(1min);
    EXPECT_EQ(count, 0);

    // An already cancelled token never suspends.
    bool cancelledBefore = false;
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
    other->wait();
    EXPECT_FALSE(cancelled); // delivered through the waiting thread's event loop, not on the other thread
    EXPECT_TRUE(test::waitUntil([&] { return cancelled; }, 2s));
}

TEST(Sleep, SystemClockKeepsCounting)
{
    SteadyClock &clock = SteadyClock::system();
    const Nanoseconds before = clock.now();
    bool done = false;
    [](bool *flag) -> QCoro::Task<> {
        co_await sleepFor(20ms, CancelToken());
        *flag = true;
    }(&done);
    EXPECT_TRUE(test::waitUntil([&] { return done; }, 2s));
    EXPECT_GE(clock.now() - before, 20ms);
}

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
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.front(), handle.token().id());
    EXPECT_TRUE(handle.isRunning());
    EXPECT_NE(handle.id(), 0u);

    bool ended = false;
    awaitEnd(handle, &ended);
    EXPECT_FALSE(ended);
    handle.cancel();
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
        debouncer.trigger([&, value] {
            ++runs;
            lastValue = value;
        });
        clock.advance(100ms);
    }
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(debouncer.isPending());
    clock.advance(200ms);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(lastValue, 5);
    EXPECT_FALSE(debouncer.isPending());
}

TEST(Debouncer, CancelAndDestructionDropTheWaitingAction)
{
    TestClock clock;
    int runs = 0;
    {
        Debouncer debouncer(300ms, clock);
        debouncer.trigger([&] { ++runs; });
        debouncer.cancel();
        EXPECT_FALSE(debouncer.isPending());
        debouncer.trigger([&] { ++runs; });
    }
    clock.advance(1s);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(clock.pendingCount(), 0);
}

} // namespace
} // namespace tandro
