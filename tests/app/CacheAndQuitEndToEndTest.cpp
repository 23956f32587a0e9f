// The real tandro signed in to a 10,000-task account, first allowed one CPU, then every CPU this test may use: once
// the account has loaded it writes its offline snapshot, and a SIGTERM ends it within its quit budget. With one CPU
// Qt's thread pool has a single thread, the one the snapshot's write runs on.
#include "RunningApp.h"

#include "app/QuitProtocol.h"
#include "backend/BackendClient.h"
#include "backend/LocalServiceSupport.h"
#include "model/Attachment.h"
#include "model/TaskItem.h"
#include "onboarding/SupabaseOnboardingRemote.h"
#include "store/Snapshot.h"
#include "support/Pending.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

#include <sched.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// Seeds the account once through a service of its own, which ends before any app starts, then runs
// the same script for each case: launch, sign in by typing, poll the snapshot file, quit. The
// cases share the account in the test's data folder and one cache path, so what a case leaves
// there is still present for the next. The file checks run in the test process, against what the
// app has put on disk.
constexpr QLatin1StringView CacheAndQuitEmail("ada@example.com");
constexpr QLatin1StringView CacheAndQuitPassword("correct horse");
constexpr int CacheAndQuitTasks = 10000;
constexpr int CacheAndQuitAttachments = 2000;

// Sends the rows in slices of 1,000, each insert finished before the next starts: the 10,000 tasks
// take ten requests, the 2,000 attachments two. An empty array sends nothing.
void insertAccountRows(BackendClient &client, const QString &table, const QJsonArray &rows)
{
    for (qsizetype start = 0; start < rows.size(); start += 1000) {
        QJsonArray slice;
        // The bound is cut to the array's size, so a last slice may be shorter: with 2,500 rows
        // the third runs from 2,000 to 2,499.
        for (qsizetype i = start; i < std::min<qsizetype>(rows.size(), start + 1000); ++i) {
            slice.append(rows.at(i));
        }
        test::run(client.from(table).insert(slice).execute(CancelToken()), 30s);
    }
}

// Signs a new account up on the service in `serviceFolder`, marks its onboarding done and fills it: tasks with a
// paragraph of notes each, and link attachments. The user's id.
QUuid seedAccount(const QString &serviceFolder)
{
    // Declared before the client, so it outlives it; both are gone when the function returns, and
    // only the rows in the folder remain for the app.
    const std::unique_ptr<service::Service> backend = test::startLocalService(serviceFolder);
    BackendClient client(test::localServiceConfig(*backend), std::make_shared<MemorySessionStorage>());
    const QUuid userId = test::run(client.auth().signUp(CacheAndQuitEmail, CacheAndQuitPassword, {}), 10s).user.id;
    // Without this the sign-in would lead to the onboarding, and the test's wait for the workspace
    // page would run out.
    test::run(SupabaseOnboardingRemote(client).markCompleted(userId, {}), 10s);
    const QDateTime created = test::utc("2025-01-01T09:00:00Z");
    QJsonArray tasks;
    for (int n = 0; n < CacheAndQuitTasks; ++n) {
        TaskItem task;
        // The id follows from the number alone, so the attachments below can name their task
        // without a list of ids being kept.
        task.id = test::numberedId(1, n);
        task.userId = userId;
        task.title = QStringLiteral("Task %1").arg(n);
        task.notes =
            QStringLiteral("Notes of task %1, long enough to be a paragraph someone wrote down. ").arg(n).repeated(3);
        task.status = n % 3 == 0 ? TaskStatus::backlog : TaskStatus::todo;
        task.position = n;
        task.createdBy = QStringLiteral("user");
        task.createdAt = created.addSecs(n);
        task.updatedAt = task.createdAt;
        tasks.append(task.toJson());
    }
    insertAccountRows(client, QStringLiteral("tasks"), tasks);
    QJsonArray attachments;
    for (int n = 0; n < CacheAndQuitAttachments; ++n) {
        Attachment attachment;
        attachment.id = test::numberedId(3, n);
        attachment.userId = userId;
        // Every fifth task gets one attachment. The last, 1999, points at task 9995, so raising
        // the attachment count above a fifth of the tasks would name tasks that do not exist.
        attachment.taskId = test::numberedId(1, n * 5);
        attachment.url = QStringLiteral("https://example.com/page/%1").arg(n);
        attachment.title = QStringLiteral("Page %1").arg(n);
        attachment.createdAt = created.addSecs(n);
        attachments.append(attachment.toJson());
    }
    insertAccountRows(client, QStringLiteral("task_attachments"), attachments);
    return userId;
}

// The CPUs a process may run on, as /proc lists them ("3", "0-7").
QString allowedCpus(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // A process that has already gone has no status file; the empty string returned then matches
    // no CPU number.
    if (!status.open(QIODevice::ReadOnly)) {
        return QString();
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Cpus_allowed_list:")) {
            // Takes what follows the colon and trims the tab and any space around it, so
            // "Cpus_allowed_list:\t3" gives "3".
            return QString::fromLatin1(line.mid(line.indexOf(':') + 1).trimmed());
        }
    }
    return QString();
}

class CacheAndQuitEndToEnd : public test::RunningAppTest
{};

TEST_F(CacheAndQuitEndToEnd, OneCpuAndEvery)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) {
        GTEST_SKIP() << "the CPUs this process may use are unknown, so the app cannot be held to one of them";
    }
    int firstCpu = 0;
    // CPU 0 may be outside the allowed set, as in a container limited to 4-7, where this stops at
    // 4. The size check comes first so that the mask is not read past its end.
    while (firstCpu < CPU_SETSIZE && !CPU_ISSET(firstCpu, &allowed)) {
        ++firstCpu;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(firstCpu, &one);

    const QUuid userId = seedAccount(dataPath(QStringLiteral("Tandro/service")));
    const QString dataFolder = dataPath(QStringLiteral("Tandro"));
    const QString cacheFile = QDir(dataFolder).filePath(cacheFileName(userId));

    struct Case
    {
        const char *name;
        bool oneCpu;
    };
    for (const Case &c : {Case{"one CPU", true}, Case{"every CPU", false}}) {
        SCOPED_TRACE(c.name);
        // Otherwise the second case would find the first one's snapshot and pass before the app
        // had written anything.
        QFile::remove(cacheFile);
        // Left empty for the second case, whose app inherits the CPUs of the test process.
        std::function<void()> inChild;
        if (c.oneCpu) {
            // Between fork and exec: one system call, nothing that allocates.
            inChild = [one] { sched_setaffinity(0, sizeof(one), &one); };
        }
        const std::unique_ptr<test::RunningApp> app = launch(inChild);
        // The child cannot report whether its call worked, so the result is read back from
        // outside. The match is on the whole text: a range such as "0-7" or an empty answer skips,
        // and the skip leaves the test body, second case included.
        if (c.oneCpu && allowedCpus(app->pid()) != QString::number(firstCpu)) {
            GTEST_SKIP() << "the app could not be held to CPU " << firstCpu << " (it may use "
                         << allowedCpus(app->pid()).toStdString() << ")";
        }
        ASSERT_TRUE(app->type(CacheAndQuitEmail));
        ASSERT_TRUE(app->keys({QStringLiteral("Return")}));
        ASSERT_TRUE(app->type(CacheAndQuitPassword));
        ASSERT_TRUE(app->keys({QStringLiteral("Return")}));
        ASSERT_TRUE(app->waitFor(QStringLiteral("Page: workspace"), 60s));

        // The Store writes once the load has settled; a write of part of the account is read past.
        QElapsedTimer sinceWorkspace;
        sinceWorkspace.start();
        // No file has this size, so the first file found is read whatever its length.
        qint64 readSize = -1;
        const bool written = test::waitUntil(
            [&] {
                const QFileInfo file(cacheFile);
                // Parsing an account this large on every poll is costly, so a file is read again
                // only once its size has changed.
                if (!file.exists() || file.size() == readSize) {
                    return false;
                }
                // Noted before the read: if the file is replaced in between, the next poll sees
                // another size and reads again.
                readSize = file.size();
                const std::optional<Snapshot> snapshot = readSnapshotFile(dataFolder, userId);
                return snapshot && snapshot->tasks.size() == CacheAndQuitTasks &&
                       snapshot->attachments.size() == CacheAndQuitAttachments;
            },
            60s);
        const qint64 writtenAfter = sinceWorkspace.elapsed();
        // Not an assertion that stops the test, so the quit is still measured when no snapshot
        // came.
        EXPECT_TRUE(written) << "no snapshot of the whole account within 60 s of the workspace showing";

        QElapsedTimer sinceSignal;
        sinceSignal.start();
        EXPECT_TRUE(app->quit(QuitProtocol::Budget)) << "SIGTERM did not end the app within its quit budget";
        const qint64 quitAfter = sinceSignal.elapsed();
        std::cout << c.name << ": "
                  << (written ? QStringLiteral("the snapshot (%1 bytes) was on disk %2 ms after the workspace showed")
                                    .arg(QFileInfo(cacheFile).size())
                                    .arg(writtenAfter)
                              : QStringLiteral("no snapshot"))
                         .toStdString()
                  << "; SIGTERM ended the app in " << quitAfter << " ms\n";
    }
}

} // namespace
} // namespace tandro
