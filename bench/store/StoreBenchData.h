// A seeded 10,000-task account for the store benchmarks: about 40% done, most tasks in a project, due days, blockers,
// notes of a few hundred characters, and attachments.
#pragma once

#include "model/Attachment.h"
#include "model/CustomFilter.h"
#include "model/TaskItem.h"
#include "platform/Async.h"
#include "platform/DefaultsStore.h"
#include "store/Store.h"
#include "store/StoreTestSeam.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QEventLoop>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <chrono>
#include <memory>

namespace tandro::bench {

// The load checks in BM_ReadAtStartUp and BM_FirstLoad compare against this number, so it must
// stay equal to the number of rows accountTasks() builds.
constexpr int TaskCount = 10000;
constexpr int AttachmentCount = 2000;
constexpr int ProjectCount = 25;

// Builds a repeatable id from two decimal numbers, padded to 8 and 12 digits: numbered(3, 7) is
// 00000003-0000-4000-8000-000000000007. Each sort of row has its own kind (1 tasks, 2 projects, 3
// attachments, 6 filters, 9 the user), so equal values of n do not collide, and a row can refer to
// another by number alone.
inline QUuid numbered(int kind, int n)
{
    return QUuid(
        QStringLiteral("%1-0000-4000-8000-%2").arg(kind, 8, 10, QLatin1Char('0')).arg(n, 12, 10, QLatin1Char('0')));
}

inline const QUuid UserId = numbered(9, 1);

inline QList<TaskItem> accountTasks()
{
    // The fixed seed gives the same account on every run, so timings can be compared. Every field
    // draws from this one sequence: adding, removing or moving a draw changes the values that
    // follow it.
    QRandomGenerator random(20250310);
    const QStringList words{QStringLiteral("review"), QStringLiteral("Écrire"), QStringLiteral("deploy"),
                            QStringLiteral("Fix"),    QStringLiteral("update"), QStringLiteral("Öffnen"),
                            QStringLiteral("plan"),   QStringLiteral("Call"),   QStringLiteral("draft"),
                            QStringLiteral("ship"),   QStringLiteral("résumé"), QStringLiteral("Budget"),
                            QStringLiteral("notes"),  QStringLiteral("API"),    QStringLiteral("invoice")};
    // One of the ten entries is drawn with equal chance, so repeating a status sets its share:
    // four done entries make 40%. The bound of the draw below must match the length of this array.
    const TaskStatus statuses[] = {TaskStatus::done,  TaskStatus::done, TaskStatus::done,    TaskStatus::done,
                                   TaskStatus::todo,  TaskStatus::todo, TaskStatus::backlog, TaskStatus::backlog,
                                   TaskStatus::doing, TaskStatus::draft};
    // Due days hang on this fixed date and not on the real one, so the rows do not change from day
    // to day.
    const QDate today(2025, 3, 10);
    const QDateTime created(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC);
    QList<TaskItem> tasks;
    tasks.reserve(TaskCount);
    for (int n = 0; n < TaskCount; ++n) {
        TaskItem task;
        task.id = numbered(1, n);
        task.userId = UserId;
        task.status = statuses[random.bounded(10)];
        task.position = random.bounded(100000) / 10.0;
        task.title = words[random.bounded(words.size())] + QLatin1Char(' ') + words[random.bounded(words.size())] +
                     QStringLiteral(" %1").arg(random.bounded(500));
        QString notes;
        // The word count, 0 to 59, is drawn once as the loop starts; drawing it in the condition
        // would give a new limit on each pass. Zero leaves the notes empty.
        for (int w = 0, count = int(random.bounded(60)); w < count; ++w) {
            notes += words[random.bounded(words.size())] + QLatin1Char(' ');
        }
        task.notes = notes;
        task.createdBy = random.bounded(5) == 0 ? QStringLiteral("agent") : QStringLiteral("user");
        // The offset stays under 400 days, so the last possible creation falls in early February
        // 2025, before the date the due days are counted from.
        task.createdAt = created.addSecs(qint64(random.bounded(400 * 86400)));
        task.updatedAt = task.createdAt.addSecs(3600);
        if (random.bounded(10) != 0) {
            task.projectId = numbered(2, int(random.bounded(ProjectCount)));
        }
        if (random.bounded(10) < 6) {
            // The offset runs from -60 to 89 days, so due days lie between 2025-01-09 and
            // 2025-06-07, some overdue and some ahead.
            task.dueDate = today.addDays(int(random.bounded(150)) - 60).toString(QStringLiteral("yyyy-MM-dd"));
        }
        // A draw of 3 leaves the priority unset, which gives about a quarter of the tasks none.
        if (const int p = int(random.bounded(4)); p < 3) {
            task.priority = static_cast<TaskPriority>(p);
        }
        // A blocker always has a lower number than the task it blocks, so chains end and cannot
        // form a circle. Task 0 has nothing before it, and the first test also keeps bounded()
        // from being asked for a range of zero.
        if (n > 0 && random.bounded(7) == 0) {
            task.blockedBy = numbered(1, int(random.bounded(n)));
        }
        if (task.status == TaskStatus::done) {
            task.completedAt = task.updatedAt;
        }
        tasks.append(task);
    }
    return tasks;
}

inline QList<Attachment> accountAttachments()
{
    QList<Attachment> attachments;
    attachments.reserve(AttachmentCount);
    const QDateTime created(QDate(2024, 6, 1), QTime(9, 0), Qt::UTC);
    for (int n = 0; n < AttachmentCount; ++n) {
        Attachment attachment;
        attachment.id = numbered(3, n);
        attachment.userId = UserId;
        // 7 and 10,000 share no factor, so the 2,000 attachments fall on 2,000 different tasks;
        // number 1,429 gives 10,003 and wraps to task 3.
        attachment.taskId = numbered(1, (n * 7) % TaskCount);
        attachment.url = QStringLiteral("https://example.com/docs/%1").arg(n);
        attachment.title = QStringLiteral("Reference %1").arg(n);
        attachment.faviconURL = QStringLiteral("https://example.com/favicon.ico");
        attachment.createdAt = created.addSecs(n * 60);
        attachments.append(attachment);
    }
    return attachments;
}

// Two saved filters beside the built-ins: one sorted by title, one by due day.
inline QList<CustomFilter> accountFilters()
{
    CustomFilter byTitle;
    byTitle.id = numbered(6, 1);
    byTitle.userId = UserId;
    byTitle.name = QStringLiteral("Everything by title");
    byTitle.query.sort = SortRule::title;
    CustomFilter dueSoon;
    dueSoon.id = numbered(6, 2);
    dueSoon.userId = UserId;
    dueSoon.name = QStringLiteral("Due soon");
    dueSoon.query.statuses = {TaskStatus::todo, TaskStatus::doing};
    dueSoon.query.due = DueRule::nextSevenDays;
    dueSoon.query.sort = SortRule::dueDate;
    dueSoon.query.hideDependencyChains = true;
    for (CustomFilter *filter : {&byTitle, &dueSoon}) {
        filter->createdAt = QDateTime(QDate(2024, 2, 1), QTime(9, 0), Qt::UTC);
        filter->updatedAt = filter->createdAt;
    }
    return {byTitle, dueSoon};
}

// What the workspace asks on a redraw: each sidebar filter's status lists and its count.
inline qsizetype readSidebar(const Store &store)
{
    // Adds list sizes and counts together, so it is not a number of distinct tasks. It gives
    // callers a result that depends on every read, which they can hand to DoNotOptimize.
    qsizetype shown = 0;
    for (const TaskFilter &filter : store.sidebarFilters()) {
        const TaskQuery query = store.filterQuery(filter);
        const QList<TaskStatus> statuses = orderedStatuses(query.statuses);
        for (const TaskStatus status : statuses) {
            shown += store.tasksForList(TaskScope::all(), status, query).size();
        }
        shown += store.count(TaskScope::all(), statuses);
    }
    return shown;
}

// Runs the Store's scheduled snapshot write to its end: the quiet period on the test clock, then the worker thread.
inline void finishWrite(Store &store, TestClock &clock)
{
    bool written = false;
    // Connected before the write is scheduled, so the signal cannot be missed.
    const auto connection = QObject::connect(&store, &Store::snapshotWritten, [&written] { written = true; });
    store.scheduleCacheWrite();
    clock.advance(std::chrono::milliseconds(400));
    while (!written) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    // The lambda refers to a local variable, so it must not stay connected for a later write after
    // this function has returned.
    QObject::disconnect(connection);
}

// A Store holding the account, with its snapshot and the group defaults in temporary folders.
struct AccountStore
{
    // The Store is given the address of the clock and the path of the data folder. Members are
    // destroyed in reverse order, so it must stay declared last to go first.
    QTemporaryDir data;
    QTemporaryDir defaults;
    TestClock clock;
    std::unique_ptr<Store> store;

    AccountStore()
    {
        // Set before the Store is built, so that it starts with the temporary defaults folder. The
        // null last option below is where the sync benchmarks pass a BackendClient; this Store has
        // none.
        DefaultsStore::setFolderForTesting(defaults.path());
        store = std::make_unique<Store>(UserId, StoreOptions{data.path(), &clock, nullptr});
        StoreTestSeam(*store).setCustomFilters(accountFilters());
        StoreTestSeam(*store).setTasks(accountTasks());
        StoreTestSeam(*store).setAttachments(accountAttachments());
    }
};

} // namespace tandro::bench
