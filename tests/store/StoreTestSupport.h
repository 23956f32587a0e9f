// Fixtures of the store tests: numbered ids, tasks and attachments with readable defaults, and a Store in a
// private data folder on a test clock, with the zone, locale and "now" pinned.
#pragma once

#include "model/Attachment.h"
#include "model/TaskItem.h"
#include "platform/Async.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeContext.h"
#include "store/Store.h"
#include "support/Pending.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace tandro::test {

// A fixed UUID per (kind, number), so failures name readable ids.
inline QUuid uid(int kind, int n)
{
    return numberedId(kind, n);
}

inline const QUuid UserId = uid(9, 1);

// One query of each kind a list cache treats apart: manual, title and due-day order, a due rule, hidden dependency
// chains, blocked tasks only, and the tasks of `project` only.
inline QList<TaskQuery> queriesOfEveryKind(const QUuid &project)
{
    QList<TaskQuery> queries(6);
    queries[1].sort = SortRule::title;
    queries[2].sort = SortRule::dueDate;
    queries[2].due = DueRule::nextSevenDays;
    queries[3].hideDependencyChains = true;
    queries[4].blocking = BlockingRule::blocked;
    queries[5].projects = ProjectRule::only({project});
    return queries;
}

// The ids of every status list of each scope and query, then each scope's count of todo and done tasks: what a Store
// with cached lists must read exactly as a fresh Store with the same rows. Each listed task must be the current value.
inline QList<QList<QUuid>> readEveryList(const Store &store, const QList<TaskScope> &scopes,
                                         const QList<TaskQuery> &queries)
{
    QList<QList<QUuid>> lists;
    for (const TaskScope &scope : scopes) {
        for (const TaskQuery &query : queries) {
            for (const TaskStatus status : orderedStatuses(TaskStatusSet::all())) {
                const QList<TaskItem> list = store.tasksForList(scope, status, query);
                lists.append(idsOf(list));
                for (const TaskItem &task : list) {
                    EXPECT_EQ(task, *store.task(task.id)) << "a listed task is the current value";
                }
            }
        }
        const qint64 counted = store.count(scope, {TaskStatus::todo, TaskStatus::done});
        // Carried as an id so the whole reading is one comparable list; a bare number does not parse as a QUuid.
        lists.append({uid(0, static_cast<int>(counted))});
    }
    return lists;
}

inline QUuid taskId(int n)
{
    return uid(1, n);
}

inline TaskItem makeTask(int n, TaskStatus status = TaskStatus::todo, double position = 0)
{
    TaskItem task;
    task.id = taskId(n);
    task.userId = UserId;
    task.title = QStringLiteral("Task %1").arg(n);
    task.status = status;
    task.position = position == 0 ? n : position;
    task.createdBy = QStringLiteral("user");
    task.createdAt = utc("2025-03-01T09:00:00Z").addSecs(n);
    task.updatedAt = task.createdAt;
    return task;
}

inline Attachment makeAttachment(int n, int task, const char *createdAt = "2025-03-01T10:00:00Z")
{
    Attachment attachment;
    attachment.id = uid(3, n);
    attachment.userId = UserId;
    attachment.taskId = taskId(task);
    attachment.url = QStringLiteral("https://example.com/%1").arg(n);
    attachment.title = QStringLiteral("Link %1").arg(n);
    attachment.createdAt = utc(createdAt);
    return attachment;
}

// A Mac's listener row, named "Mac <n>".
inline DelegateListener makeListener(int n, bool enabled, const QDateTime &lastSeenAt)
{
    DelegateListener listener;
    listener.id = uid(10, n);
    listener.userId = UserId;
    listener.name = QStringLiteral("Mac %1").arg(n);
    listener.enabled = enabled;
    listener.lastSeenAt = lastSeenAt;
    return listener;
}

// A Mac route named "Route <n>", bound to `listenerId` when given.
inline Webhook makeMacRoute(int n, std::optional<QUuid> listenerId = std::nullopt)
{
    Webhook webhook;
    webhook.id = uid(5, n);
    webhook.name = QStringLiteral("Route %1").arg(n);
    webhook.kind = Webhook::Kind::mac;
    webhook.listenerId = listenerId;
    return webhook;
}

// The DelegationError sentence `task` fails with, or a failure of the test.
template <typename T>
QString delegationRefusal(QCoro::Task<T> task)
{
    try {
        run(std::move(task));
    } catch (const DelegationError &error) {
        return error.message();
    }
    ADD_FAILURE() << "the call was not refused";
    return QString();
}

// A Store on a test clock whose snapshot lives in a temporary folder; the group defaults (remembered delegations,
// the widget's user id) live in another.
class StoreFixture : public ::testing::Test
{
protected:
    StoreFixture()
        : time("America/New_York", QLocale(QLocale::English, QLocale::UnitedStates), utc("2025-03-10T15:00:00Z"))
    {
        DefaultsStore::setFolderForTesting(defaultsFolder.path());
    }
    ~StoreFixture() override
    {
        store.reset();
        DefaultsStore::setFolderForTesting(QString());
    }

    std::unique_ptr<Store> makeStore(const QUuid &userId = UserId)
    {
        return std::make_unique<Store>(userId, StoreOptions{dataFolder.path(), &clock, nullptr});
    }
    Store &openStore()
    {
        store = makeStore();
        return *store;
    }
    QString cachePath(const QUuid &userId = UserId) const
    {
        return dataFolder.filePath(QStringLiteral("cache-") + userId.toString(QUuid::WithoutBraces).toLower() +
                                   QStringLiteral(".json"));
    }
    // Lets the quiet period pass and waits (capped) for the write to reach the disk.
    bool flushWrites(Store &target)
    {
        int written = 0;
        const auto connection = QObject::connect(&target, &Store::snapshotWritten, [&written] { ++written; });
        clock.advance(std::chrono::milliseconds(400));
        const bool done = waitUntil([&written] { return written > 0; }, std::chrono::seconds(2));
        QObject::disconnect(connection);
        return done;
    }

    // Lets every write that was started on a worker thread end, so a test that expects no file is not early.
    static void settleWrites()
    {
        QThreadPool::globalInstance()->waitForDone(2000);
        drainEvents();
    }

    ScopedTimeContext time;
    QTemporaryDir dataFolder;
    QTemporaryDir defaultsFolder;
    TestClock clock;
    std::unique_ptr<Store> store;
};

} // namespace tandro::test
