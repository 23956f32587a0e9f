// The cross-thread queue: a producer that waits for room is held to the reader's pace, loses nothing and keeps its
// order, and closing the queue lets a waiting producer go.
#include "backend/AsyncQueue.h"

#include "support/Pending.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tandro {
namespace {

TEST(AsyncQueueTest, AProducerThatWaitsForRoomStaysWithinTheCapacity)
{
    AsyncQueue<int> queue;
    std::atomic<int> largest{0};
    std::thread producer([&] {
        for (int i = 0; i < 200; ++i) {
            queue.pushWaiting(i, 4);
            largest = std::max(largest.load(), queue.size());
        }
        queue.close();
    });
    QList<int> read;
    for (;;) {
        const std::optional<int> value = test::run(queue.next(CancelToken()));
        if (!value) {
            break;
        }
        read.append(*value);
    }
    producer.join();
    ASSERT_EQ(read.size(), 200);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(read.at(i), i);
    }
    EXPECT_LE(largest.load(), 4);
}

TEST(AsyncQueueTest, ClosingLetsAWaitingProducerGo)
{
    AsyncQueue<int> queue;
    queue.push(1);
    std::atomic<bool> returned{false};
    std::thread producer([&] {
        queue.pushWaiting(2, 1); // full: waits
        returned = true;
    });
    test::waitUntil([&] { return false; }, std::chrono::milliseconds(20)); // give it time to start waiting
    queue.close();
    producer.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(test::run(queue.next(CancelToken())), 1);
    EXPECT_EQ(test::run(queue.next(CancelToken())), std::nullopt) << "what came after the close is dropped";
}

TEST(AsyncQueueTest, ACapacityBelowOneStillLetsOneValueIn)
{
    for (const int capacity : {0, -3}) {
        SCOPED_TRACE(capacity);
        AsyncQueue<int> queue;
        std::atomic<bool> returned{false};
        std::thread producer([&] {
            queue.pushWaiting(7, capacity);
            returned = true;
        });
        const bool went = test::waitUntil([&] { return returned.load(); }, std::chrono::seconds(2));
        queue.close(); // lets a producer that is still held go, so the test ends either way
        producer.join();
        EXPECT_TRUE(went) << "an empty queue held the producer back";
        EXPECT_EQ(test::run(queue.next(CancelToken())), went ? std::optional<int>(7) : std::nullopt);
    }
}

} // namespace
} // namespace tandro
