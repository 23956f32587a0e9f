// Fixture of the Store's write tests: the local service in-process on port 0, a signed-up user whose Store writes
// to it, one test clock that drives the Store's delays and the time of day together, and direct reads of the rows
// the server holds.
#pragma once

#include "StoreTestSupport.h"

#include "backend/BackendClient.h"
#include "backend/LocalServiceSupport.h"
#include "platform/Text.h"
#include "service/Service.h"
#include "store/StoreTestSeam.h"
#include "support/Pending.h"

#include <QDir>
#include <QJsonArray>
#include <QSignalSpy>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace tandro::test {

using namespace std::chrono_literals;

class StoreWriteTest : public ::testing::Test
{
protected:
    // Wednesday 15 May 2024, noon in New York.
    static QDateTime start() { return utc("2024-05-15T16:00:00Z"); }

    StoreWriteTest()
        : time("America/New_York", QLocale(QLocale::English, QLocale::UnitedStates))
    {
        DefaultsStore::setFolderForTesting(defaultsFolder.path());
        TimeContext::setNowFunction([this] {
            return start().addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now()).count());
        });
        startService();
        client = makeClient();
        const SignUpResult result =
            run(client->auth().signUp(QStringLiteral("ada@example.com"), QStringLiteral("correct horse"), {}));
        userId = result.user.id;
    }

    ~StoreWriteTest() override
    {
        // The client goes with the test, so every request of the Stores must have unwound before it does.
        for (const std::unique_ptr<Store> &store : stores) {
            store->close();
            EXPECT_TRUE(waitUntil([&store] { return store->isIdle(); }, 2s));
        }
        stores.clear();
        settleBackground();
        client.reset();
        backend.reset();
        TimeContext::setNowFunction({});
        DefaultsStore::setFolderForTesting(QString());
    }

    void startService(quint16 port = 0)
    {
        service::ServiceOptions options;
        options.port = port;
        backend = startLocalService(serviceFolder.path(), options);
    }

    std::unique_ptr<BackendClient> makeClient()
    {
        return std::make_unique<BackendClient>(localServiceConfig(*backend), std::make_shared<MemorySessionStorage>());
    }

    Store &openStore()
    {
        stores.push_back(std::make_unique<Store>(userId, StoreOptions{dataFolder.path(), &clock, client.get()}));
        return *stores.back();
    }

    // A task of this user, made now; `position` orders the manual list.
    TaskItem newTask(const QString &title, TaskStatus status = TaskStatus::todo, double position = 1)
    {
        TaskItem task;
        task.id = QUuid::createUuid();
        task.userId = userId;
        task.title = title;
        task.status = status;
        task.position = position;
        task.createdBy = QStringLiteral("user");
        task.createdAt = TimeContext::now();
        task.updatedAt = task.createdAt;
        if (status == TaskStatus::done) {
            task.completedAt = task.createdAt;
        }
        return task;
    }

    Attachment newAttachment(const TaskItem &task, const QString &title)
    {
        Attachment attachment;
        attachment.id = QUuid::createUuid();
        attachment.userId = userId;
        attachment.taskId = task.id;
        attachment.url = QStringLiteral("https://example.com/") + title;
        attachment.title = title;
        attachment.createdBy = QStringLiteral("user");
        attachment.createdAt = TimeContext::now();
        return attachment;
    }

    // Rows the Store would have loaded: written to the server directly and put into the Store as they are there.
    void seed(Store &store, const QList<TaskItem> &tasks, const QList<Attachment> &attachments = {})
    {
        QJsonArray rows;
        for (const TaskItem &task : tasks) {
            rows.append(task.toJson());
        }
        run(client->from(QStringLiteral("tasks")).insert(rows).execute({}));
        if (!attachments.isEmpty()) {
            QJsonArray attachmentRows;
            for (const Attachment &attachment : attachments) {
                attachmentRows.append(attachment.toJson());
            }
            run(client->from(QStringLiteral("task_attachments")).insert(attachmentRows).execute({}));
        }
        StoreTestSeam(store).setTasks(serverTasks());
        StoreTestSeam(store).setAttachments(serverAttachments());
    }

    QList<TaskItem> serverTasks()
    {
        return run(client->from(QStringLiteral("tasks")).select().order(QStringLiteral("position")).execute({}))
            .decodeRows<TaskItem>();
    }
    std::optional<TaskItem> serverTask(const QUuid &id)
    {
        const QList<TaskItem> rows =
            run(client->from(QStringLiteral("tasks")).select().eq(QStringLiteral("id"), id).execute({}))
                .decodeRows<TaskItem>();
        return rows.isEmpty() ? std::nullopt : std::optional<TaskItem>(rows.first());
    }
    QList<Attachment> serverAttachments()
    {
        return run(client->from(QStringLiteral("task_attachments"))
                       .select()
                       .order(QStringLiteral("created_at"))
                       .execute({}))
            .decodeRows<Attachment>();
    }
    QList<Activity> serverActivity()
    {
        return run(client->from(QStringLiteral("activity"))
                       .select()
                       .order(QStringLiteral("created_at"), SortOrder::descending)
                       .execute({}))
            .decodeRows<Activity>();
    }

    // How long the waits for the Store's writes may take before a test fails: a stuck write, never a slow one. A
    // batch of 150 patches takes the service close to 5 s in the address sanitizer's build on a busy machine.
    static constexpr std::chrono::seconds WritesCap{60};

    // Lets every waiting patch go out and waits (capped) until no row write of the Store is under way.
    bool settle(Store &store)
    {
        clock.advance(350ms);
        return waitForWrites(store);
    }
    static bool waitForWrites(Store &store)
    {
        return waitUntil(
            [&store] {
                const TaskHandleMap &queues = store.writeQueues();
                return std::none_of(queues.cbegin(), queues.cend(),
                                    [](const TaskHandle &handle) { return handle.isRunning(); });
            },
            WritesCap);
    }
    // Everything the Store started has ended: writes, history inserts, refetches and recoveries.
    static bool waitForIdle(Store &store)
    {
        return waitUntil([&store] { return store.isIdle(); }, WritesCap);
    }
    // Waits for the background history inserts to reach the server.
    bool waitForActivity(qsizetype count)
    {
        return waitUntil([&] { return serverActivity().size() >= count; });
    }
    static void settleBackground()
    {
        QThreadPool::globalInstance()->waitForDone(2000);
        drainEvents();
    }

    // Makes the service's database fail every `event` ("INSERT", "UPDATE", "DELETE") on `table`, as a broken disk
    // would: the service answers 500 and changes nothing.
    void failDatabaseWrites(const char *table, const char *event)
    {
        sqlite3 *db = nullptr;
        const QByteArray path = QDir(serviceFolder.path()).filePath(QStringLiteral("service.sqlite3")).toUtf8();
        ASSERT_EQ(sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        const QByteArray statement = QByteArray("CREATE TRIGGER fail_") + event + "_" + table + " BEFORE " + event +
                                     " ON " + table + " BEGIN SELECT RAISE(ABORT, 'the disk failed'); END;";
        char *error = nullptr;
        sqlite3_busy_timeout(db, 5000);
        EXPECT_EQ(sqlite3_exec(db, statement.constData(), nullptr, nullptr, &error), SQLITE_OK) << error;
        sqlite3_free(error);
        sqlite3_close(db);
    }

    ScopedTimeContext time;
    QTemporaryDir dataFolder;
    QTemporaryDir defaultsFolder;
    QTemporaryDir serviceFolder;
    TestClock clock;
    std::unique_ptr<service::Service> backend;
    std::unique_ptr<BackendClient> client;
    QUuid userId;
    std::vector<std::unique_ptr<Store>> stores;
};

} // namespace tandro::test
