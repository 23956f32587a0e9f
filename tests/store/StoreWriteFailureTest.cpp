// Writes the server refuses or never receives: a stopped service, a failing database (500) and row security
// (42501). Nothing is left half-applied on the server, the user gets one clear message, the row's marks go and
// one recovery refresh follows; a failed delete lets the row come back.
#include "StoreWriteFixture.h"

#include "backend/BackendErrors.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

class StoreWriteFailure : public test::StoreWriteTest
{
protected:
    // Every change of the Store has been refused: a message is shown and no row is marked any more. Its recovery
    // then waits for the burst's quiet moment on the test clock.
    static bool waitUntilFailed(Store &store)
    {
        return test::waitUntil([&store] { return store.errorMessage() && store.pendingTasks().isEmpty(); });
    }
};

TEST_F(StoreWriteFailure, AStoppedServiceLeavesTheServerAsItWasAndShowsOneMessage)
{
    Store &store = openStore();
    const TaskItem task = newTask(QStringLiteral("Before"));
    seed(store, {task});
    const quint16 port = backend->port();
    backend->stop();

    TaskItem edited = task;
    edited.title = QStringLiteral("After");
    store.updateTask(edited);
    clock.advance(350ms);
    ASSERT_TRUE(waitUntilFailed(store));
    EXPECT_EQ(store.errorMessage(), NetworkError(NetworkError::Kind::unreachable, QString()).message());
    EXPECT_TRUE(store.pendingTasks().isEmpty());

    // The service is back before the recovery refresh reads the rows again.
    startService(port);
    clock.advance(100ms);
    ASSERT_TRUE(waitForIdle(store));
    EXPECT_EQ(store.recoveryRefreshes(), 1);
    EXPECT_EQ(serverTask(task.id)->title, QStringLiteral("Before"));
    EXPECT_EQ(store.task(task.id)->title, QStringLiteral("Before")) << "the refused edit is undone in memory";
}

TEST_F(StoreWriteFailure, AFailingDatabaseRefusesABurstWithOneMessageAndOneRefresh)
{
    Store &store = openStore();
    const QList<TaskItem> tasks{newTask(QStringLiteral("One"), TaskStatus::todo, 1),
                                newTask(QStringLiteral("Two"), TaskStatus::todo, 2),
                                newTask(QStringLiteral("Three"), TaskStatus::todo, 3)};
    seed(store, tasks);
    failDatabaseWrites("tasks", "UPDATE");
    QSignalSpy messages(&store, &Store::errorMessageChanged);
    for (const TaskItem &task : tasks) {
        store.setStatus(TaskStatus::doing, task);
    }
    clock.advance(350ms);
    ASSERT_TRUE(waitUntilFailed(store));
    EXPECT_EQ(messages.count(), 1) << "three refusals, one message";
    ASSERT_TRUE(store.errorMessage());
    EXPECT_TRUE(store.errorMessage()->contains(QStringLiteral("nothing was changed")))
        << qPrintable(*store.errorMessage());
    EXPECT_TRUE(store.pendingTasks().isEmpty());
    clock.advance(100ms);
    ASSERT_TRUE(waitForIdle(store));
    EXPECT_EQ(store.recoveryRefreshes(), 1);
    for (const TaskItem &written : serverTasks()) {
        EXPECT_EQ(written.status, TaskStatus::todo);
        EXPECT_EQ(store.task(written.id)->status, TaskStatus::todo);
    }
}

TEST_F(StoreWriteFailure, AnInsertRowSecurityRefusesIsShown)
{
    Store &store = openStore();
    TaskItem foreign = newTask(QStringLiteral("Someone else's"));
    foreign.userId = QUuid::createUuid();
    store.insertTask(foreign, {}, Activity::Action::created);
    ASSERT_TRUE(waitUntilFailed(store));
    ASSERT_TRUE(store.errorMessage());
    EXPECT_TRUE(store.pendingTasks().isEmpty());
    clock.advance(100ms);
    ASSERT_TRUE(waitForIdle(store));
    EXPECT_EQ(store.recoveryRefreshes(), 1);
    EXPECT_TRUE(serverTasks().isEmpty());
    EXPECT_TRUE(store.tasks().isEmpty()) << "the refused task is gone from memory";
}

TEST_F(StoreWriteFailure, AFailedDeleteLetsTheRowComeBackSoItCanBeDeletedAgain)
{
    Store &store = openStore();
    const TaskItem blocker = newTask(QStringLiteral("Blocker"), TaskStatus::todo, 1);
    TaskItem waiting = newTask(QStringLiteral("Waiting"), TaskStatus::todo, 2);
    waiting.blockedBy = blocker.id;
    seed(store, {blocker, waiting}, {newAttachment(blocker, QStringLiteral("plan"))});
    failDatabaseWrites("tasks", "DELETE");

    store.deleteTask(blocker);
    EXPECT_TRUE(store.deletedIds().contains(blocker.id));
    ASSERT_TRUE(test::waitUntil([&store] { return store.errorMessage().has_value(); }));
    ASSERT_TRUE(store.errorMessage());
    EXPECT_FALSE(store.deletedIds().contains(blocker.id)) << "the server still holds the task";
    clock.advance(100ms);
    ASSERT_TRUE(waitForIdle(store));
    EXPECT_TRUE(serverTask(blocker.id));
    EXPECT_EQ(serverTask(waiting.id)->blockedBy, blocker.id) << "nothing of the delete reached the server";
    EXPECT_EQ(serverAttachments().size(), 1);
    EXPECT_TRUE(store.task(blocker.id)) << "the row is back, so it can be deleted again";
    EXPECT_EQ(store.task(waiting.id)->blockedBy, blocker.id);
    EXPECT_EQ(store.attachments().size(), 1);
}

} // namespace
} // namespace tandro
