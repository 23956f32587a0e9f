// The write queue: order per row and overlap across rows, the release of pending marks by change number, and the
// recovery after failed writes (marks dropped, one message and one refresh per burst, the row's next write after
// the refresh).
#include "StoreTestSupport.h"

#include "backend/BackendErrors.h"
#include "store/StoreTestSeam.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::drainEvents;
using test::taskId;
using test::UserId;

// Drives the Store's queue with hand-made coroutines in place of server requests, so a test
// decides how long a write takes and whether it fails. The writes append to one log, and comparing
// it with an expected list proves which writes overlapped and which waited. Time moves only when a
// test advances the clock, so the tests enqueue, drain the event loop to let writes start,
// advance, and then check. Pending marks are planted through StoreTestSeam because the writes are
// enqueued directly, without an edit of a row.
PostgrestError refusal(const QString &name)
{
    // The name is part of the text, so a test can tell whose failure the Store shows: "A failed"
    // or "D failed".
    return PostgrestError(500, QStringLiteral("XX000"), name + QStringLiteral(" failed"), QString(), QString());
}

// A write that logs its start ("A+") and end ("A-"), takes `duration` on the test clock and then, when asked to,
// fails with the server's refusal.
QCoro::Task<> loggedWrite(QStringList *log, TestClock *clock, QString name, std::chrono::milliseconds duration,
                          bool fails, CancelToken token)
{
    log->append(name + QLatin1Char('+'));
    // A duration of 0 ms ends without an advance of the clock, so one drainEvents() logs both "A+"
    // and "A-".
    co_await sleepFor(*clock, duration, token);
    log->append(name + QLatin1Char('-'));
    if (fails) {
        // Thrown after the end is logged, so a failed write leaves two entries just like a
        // successful one.
        throw refusal(name);
    }
}

QCoro::Task<> cancelledWrite(CancelToken)
{
    // The co_return after the throw is never reached, but it makes this function a coroutine: the
    // exception is then kept in the task and surfaces when that is awaited, not at the call.
    throw CancelledError();
    co_return;
}

class WriteQueue : public test::StoreFixture
{
protected:
    Store::RowWrite write(const char *name, std::chrono::milliseconds duration = 0ms)
    {
        // The lambda is no coroutine itself. It hands its captures to loggedWrite as arguments,
        // and the coroutine keeps its own copy of the name while it is suspended.
        return [this, name = QString::fromLatin1(name), duration](CancelToken token) {
            return loggedWrite(&log, &clock, name, duration, false, std::move(token));
        };
    }
    Store::RowWrite failing(const char *name, std::chrono::milliseconds duration = 0ms)
    {
        return [this, name = QString::fromLatin1(name), duration](CancelToken token) {
            return loggedWrite(&log, &clock, name, duration, true, std::move(token));
        };
    }

    // Lets the recovery's pause for the rest of its burst and its refresh, retry included, pass on the test clock.
    void passRecovery(Store &store)
    {
        // Draining after each step lets woken coroutines run before isIdle() is asked again. The
        // cap of 50 steps, 5 s on the test clock, ends the loop even if the Store stays busy; the
        // checks that follow must then catch it.
        for (int step = 0; step < 50 && !store.isIdle(); ++step) {
            clock.advance(100ms);
            drainEvents();
        }
    }

    QStringList log;
};

TEST_F(WriteQueue, WritesOfOneRowRunInTheirOrderWhileOtherRowsRunAlongside)
{
    Store &store = openStore();
    QStringList succeeded;
    store.enqueueWrite(taskId(1), write("A", 300ms), [&] { succeeded.append(QStringLiteral("A")); });
    store.enqueueWrite(taskId(1), write("B", 100ms), [&] { succeeded.append(QStringLiteral("B")); });
    store.enqueueWrite(taskId(1), write("C"), [&] { succeeded.append(QStringLiteral("C")); });
    store.enqueueWrite(taskId(2), write("X", 50ms));
    EXPECT_TRUE(log.isEmpty()) << "nothing starts before the caller has returned";

    drainEvents();
    EXPECT_EQ(log, QStringList({"A+", "X+"})) << "the first write of each row starts at once";
    clock.advance(50ms);
    EXPECT_EQ(log, QStringList({"A+", "X+", "X-"})) << "X ends while A is still under way";
    // Brings the clock to 300 ms, where A ends and B begins its own 100 ms. The next advance
    // reaches 400 ms, where B ends and C, which takes no time, starts and ends.
    clock.advance(250ms);
    clock.advance(100ms);
    EXPECT_EQ(log, QStringList({"A+", "X+", "X-", "A-", "B+", "B-", "C+", "C-"}))
        << "B starts only after A, C only after B, whatever their durations";
    EXPECT_EQ(succeeded, QStringList({"A", "B", "C"}));
    EXPECT_EQ(store.recoveryRefreshes(), 0);
}

TEST_F(WriteQueue, AFailedWriteDropsTheRowsMarksAndItsNextWriteWaitsForTheRefresh)
{
    Store &store = openStore();
    StoreTestSeam(store).setPendingTasks({{taskId(1), 3}, {taskId(2), 1}});
    // The same id is marked in every map because enqueueWrite is given only a row id, not its
    // table, so a failure has to clear that id wherever it is marked.
    StoreTestSeam(store).setPendingAttachments({{taskId(1), 1}});
    StoreTestSeam(store).setPendingProjects({{taskId(1), 1}});
    StoreTestSeam(store).setPendingFilters({{taskId(1), 1}});
    StoreTestSeam(store).setPendingSettings(true);
    bool succeeded = false;
    store.enqueueWrite(taskId(1), failing("A"), [&] { succeeded = true; });
    store.enqueueWrite(taskId(1), write("B"));

    drainEvents();
    EXPECT_EQ(log, QStringList({"A+", "A-"})) << "B waits for the recovery of A";
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(store.pendingTasks(), (PendingChanges{{taskId(2), 1}})) << "only the failed row's marks go";
    EXPECT_TRUE(store.pendingAttachments().isEmpty());
    EXPECT_TRUE(store.pendingProjects().isEmpty());
    EXPECT_TRUE(store.pendingFilters().isEmpty());
    EXPECT_TRUE(store.pendingSettings()) << "the settings row has the user's id, not this one";
    EXPECT_EQ(store.errorMessage(), refusal(QStringLiteral("A")).message());

    // The clock has not moved since the failure, so the refresh is still held back, and B with it.
    EXPECT_EQ(store.recoveryRefreshes(), 0);
    passRecovery(store);
    EXPECT_EQ(store.recoveryRefreshes(), 1);
    EXPECT_EQ(log, QStringList({"A+", "A-", "B+", "B-"}));
}

TEST_F(WriteQueue, ABurstOfFailuresSharesOneRefreshAndOneMessage)
{
    Store &store = openStore();
    QSignalSpy messages(&store, &Store::errorMessageChanged);
    store.enqueueWrite(taskId(1), failing("A"));
    store.enqueueWrite(taskId(2), failing("B", 20ms));
    store.enqueueWrite(taskId(3), failing("C", 60ms));
    drainEvents();
    // A has failed at 0 ms; these steps bring B's failure at 20 ms and C's at 60 ms, before the
    // shared refresh runs.
    clock.advance(20ms);
    clock.advance(40ms);
    EXPECT_EQ(log.size(), 6) << "all three have failed";
    passRecovery(store);
    EXPECT_EQ(store.recoveryRefreshes(), 1) << "failures that come together share one refresh";
    EXPECT_EQ(messages.count(), 1);
    EXPECT_EQ(store.errorMessage(), refusal(QStringLiteral("A")).message());

    // With A's message cleared, the text checked at the end can only come from D.
    store.setErrorMessage(std::nullopt);
    store.enqueueWrite(taskId(4), failing("D"));
    drainEvents();
    passRecovery(store);
    EXPECT_EQ(store.recoveryRefreshes(), 2) << "a later failure gets a refresh of its own";
    EXPECT_EQ(store.errorMessage(), refusal(QStringLiteral("D")).message());
}

TEST_F(WriteQueue, RecoveryOfTheSettingsRowAndOfACancelledWrite)
{
    Store &store = openStore();
    StoreTestSeam(store).setPendingSettings(true);
    store.enqueueWrite(UserId, failing("settings"));
    drainEvents();
    EXPECT_FALSE(store.pendingSettings()) << "the settings row's queue id is the user's id";

    store.setErrorMessage(std::nullopt);
    // Finishes the first recovery before the cancelled write starts, so the two cannot share a
    // refresh and the final count is 1 + 1 = 2.
    passRecovery(store);
    StoreTestSeam(store).setPendingTasks({{taskId(1), 1}});
    store.enqueueWrite(taskId(1), cancelledWrite);
    drainEvents();
    EXPECT_TRUE(store.pendingTasks().isEmpty());
    EXPECT_EQ(store.errorMessage(), std::nullopt) << "a cancellation is never shown";
    passRecovery(store);
    EXPECT_EQ(store.recoveryRefreshes(), 2) << "but still brings the rows back in line";
}

TEST_F(WriteQueue, AClosedStoreSendsNothingMoreAndRecoversNothing)
{
    Store &store = openStore();
    bool succeeded = false;
    store.enqueueWrite(taskId(1), write("A"), [&] { succeeded = true; });
    store.enqueueWrite(taskId(2), failing("B", 100ms));
    // Closed before the event loop has run, so A and B are queued but not started, and not even
    // "A+" may appear in the log.
    store.close();
    store.enqueueWrite(taskId(3), write("C"));
    drainEvents();
    // Goes past B's 100 ms, so a write that had started after all would have failed by now and
    // left its message.
    clock.advance(200ms);
    drainEvents();
    EXPECT_TRUE(log.isEmpty());
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(store.errorMessage(), std::nullopt);
    EXPECT_EQ(store.recoveryRefreshes(), 0);
}

TEST_F(WriteQueue, AMarkIsReleasedOnlyByTheWriteOfTheRowsLatestChange)
{
    Store &store = openStore();
    StoreTestSeam(store).setPendingTasks({{taskId(1), 2}});
    StoreTestSeam(store).setPendingAttachments({{taskId(2), 1}});
    store.releasePendingTask(taskId(1), 1);
    EXPECT_EQ(store.pendingTasks().value(taskId(1)), 2) << "a later change is still waiting for its write";
    store.releasePendingTask(taskId(1), 2);
    EXPECT_FALSE(store.pendingTasks().contains(taskId(1)));
    // The row has no mark left; releasing it again must neither fail nor bring an entry back.
    store.releasePendingTask(taskId(1), 2);
    EXPECT_TRUE(store.pendingTasks().isEmpty()) << "a released or deleted row stays released";

    // A number above the mark releases nothing either: 2 against 1 leaves the mark, so the numbers
    // must be equal.
    store.releasePendingAttachment(taskId(2), 2);
    EXPECT_EQ(store.pendingAttachments().value(taskId(2)), 1);
    store.releasePendingAttachment(taskId(2), 1);
    EXPECT_TRUE(store.pendingAttachments().isEmpty());
}

} // namespace
} // namespace tandro
