// Work split across Qt's global thread pool: results in order, a failure carried back, and jobs on the pool that
// split their own work while every thread is taken.
#include "platform/AsyncPool.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tandro {
namespace {

using namespace std::chrono_literals;

TEST(MappedInParallel, ResultsInIndexOrderAndAFailureAfterEveryCall)
{
    const auto square = [](qsizetype index) { return index * index; };
    const QList<qsizetype> squares = mappedInParallel(500, square);
    ASSERT_EQ(squares.size(), 500);
    for (qsizetype i = 0; i < squares.size(); ++i) {
        ASSERT_EQ(squares[i], i * i) << "at " << i;
    }
    EXPECT_TRUE(mappedInParallel(0, square).isEmpty());

    std::atomic<int> calls = 0;
    const auto failAtSeven = [&calls](qsizetype index) {
        ++calls;
        if (index == 7) {
            throw std::runtime_error("seven");
        }
        return index;
    };
    EXPECT_THROW(mappedInParallel(50, failAtSeven), std::runtime_error);
    EXPECT_EQ(calls.load(), 50) << "the failure comes back once every call has ended";
}

TEST(MappedInParallel, JobsHoldingEveryPoolThreadSplitTheirOwnWork)
{
    // Each job holds one of the pool's two threads while it splits its work: neither may wait for a thread.
    const test::ScopedPoolLimit twoThreads(2);
    std::promise<void> bothStarted;
    std::shared_future<void> started = bothStarted.get_future().share();
    std::atomic<int> waiting = 2;
    std::vector<std::future<qsizetype>> sums;
    for (int job = 0; job < 2; ++job) {
        auto sum = std::make_shared<std::promise<qsizetype>>();
        sums.push_back(sum->get_future());
        startInThreadPool([sum, started, &waiting, &bothStarted] {
            if (--waiting == 0) {
                bothStarted.set_value();
            }
            started.wait();
            qsizetype total = 0;
            for (const qsizetype value : mappedInParallel(100, [](qsizetype index) { return index; })) {
                total += value;
            }
            sum->set_value(total);
        });
    }
    for (std::future<qsizetype> &sum : sums) {
        ASSERT_EQ(sum.wait_for(20s), std::future_status::ready) << "a job waited for a thread that never came free";
        EXPECT_EQ(sum.get(), 4950);
    }
}

} // namespace
} // namespace tandro
