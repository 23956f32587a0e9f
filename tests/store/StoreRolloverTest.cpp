// Local rollover at the end of a refresh, against the local service: off, on, nothing overdue, and the call to
// the server sent again after the next successful refresh when it failed.
#include "StoreServiceFixture.h"

#include "model/BackendDates.h"
#include "platform/Text.h"
#include "store/StoreTestSeam.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::ProxiedRequest;
using test::ServiceProxy;
using test::taskId;
using test::waitUntil;

// The form in which `table()` returns the call's path, with `/rest/v1/` cut off, so it can be
// given to `count` like a table name.
constexpr QLatin1StringView RollOver("rpc/roll_over_my_tasks");

// The local day of a task and the server's day are checked separately, because the Store moves its
// own copy first and the server follows through a call that may fail.
class StoreRollover : public test::StoreServiceFixture
{
protected:
    // Both days are taken once as text, in the same form as a task's due date, so they can be
    // compared directly.
    void SetUp() override
    {
        openStoreAndWriter();
        today = formatDay(TimeContext::now());
        yesterday = formatDay(TimeContext::now().addDays(-1));
    }
    // Changes the server's row only; the Store learns of it with its next refresh, so this goes
    // before `refresh`.
    void setRollover(bool on)
    {
        test::run(
            writer->from("user_settings")
                .upsert(QJsonObject{{"user_id", uuidText(userId)}, {"rollover", on}}, UpsertOptions{"user_id", false})
                .execute(CancelToken()));
    }
    TaskItem dueOn(int n, const QString &day, TaskStatus status = TaskStatus::todo) const
    {
        TaskItem task = serviceTask(n, status);
        task.dueDate = day;
        return task;
    }
    // Asks the service itself, through the writer. The id is compared in lower case, as the
    // service writes it. An empty text means that there is no such row or that it has no day.
    QString serverDueDate(int n)
    {
        for (const QJsonValue row : serverRows(*writer, "tasks")) {
            if (row.toObject().value("id").toString() == uuidTextLower(taskId(n))) {
                return row.toObject().value("due_date").toString();
            }
        }
        return QString();
    }
    QString today;
    QString yesterday;
};

TEST_F(StoreRollover, OffMovesNothingAndCallsNothing)
{
    setRollover(false);
    insertTasks(*writer, {dueOn(1, yesterday)});
    test::run(store->refresh(true));
    EXPECT_EQ(store->task(taskId(1))->dueDate, yesterday);
    EXPECT_EQ(proxy->count("POST", RollOver), 0);
}

TEST_F(StoreRollover, OnMovesOverdueTasksHereAndAsksTheServerOnce)
{
    setRollover(true);
    const QString lastWeek = formatDay(TimeContext::now().addDays(-7));
    insertTasks(*writer, {dueOn(1, yesterday), dueOn(2, lastWeek, TaskStatus::done), dueOn(3, today)});
    // The stamp is read before the refresh, since the rollover call may change the server's row
    // afterwards. `serverRows` sorts by id, which puts task 1 in front.
    const std::optional<QDateTime> stamped =
        parseBackendTimestamp(serverRows(*writer, "tasks").at(0).toObject().value("updated_at").toString());
    test::run(store->refresh(true));

    const TaskItem moved = store->task(taskId(1)).value();
    EXPECT_EQ(moved.dueDate, today);
    EXPECT_EQ(moved.updatedAt, stamped) << "the move is local: the row's stamp stays";
    EXPECT_EQ(store->task(taskId(2))->dueDate, lastWeek) << "a done task keeps its day";
    EXPECT_EQ(store->task(taskId(3))->dueDate, today);
    ASSERT_TRUE(waitUntil([this] { return proxy->count("POST", RollOver) == 1; }));
    // Has to be read before `serverDueDate` is asked: its own request passes through the same
    // proxy and would then be the last one.
    const ProxiedRequest call = proxy->requests().constLast();
    EXPECT_EQ(QJsonDocument::fromJson(call.body).object().value("today").toString(), today);
    // A recorded request has only reached the proxy; the service may still be working on it, hence
    // the second wait.
    ASSERT_TRUE(waitUntil([this] { return serverDueDate(1) == today; }));

    // Task 1 is already on today, so the second run has nothing to move. Draining the events gives
    // a call started by mistake the chance to show up before the count.
    store->rollOverLocally(TimeContext::now());
    test::drainEvents();
    EXPECT_EQ(proxy->count("POST", RollOver), 1) << "a second run on the same day finds nothing overdue";
}

TEST_F(StoreRollover, NothingOverdueCallsNothing)
{
    setRollover(true);
    insertTasks(*writer, {dueOn(1, today)});
    test::run(store->refresh(true));
    // The second refresh covers the other kind of run: a task due today counts as overdue in
    // neither.
    test::run(store->refresh(false));
    EXPECT_EQ(proxy->count("POST", RollOver), 0);
}

TEST_F(StoreRollover, AFailedCallIsSentAgainAfterTheNextSuccessfulRefresh)
{
    setRollover(true);
    insertTasks(*writer, {dueOn(1, yesterday)});
    bool offline = true;
    // Only the rollover call is refused; the reads pass, so the refresh itself succeeds. That
    // separates a failed call from a failed refresh.
    proxy->setRule([&offline](const ProxiedRequest &request) {
        if (offline && request.table() == RollOver) {
            return ServiceProxy::Action::answer(test::restRefusal(503, QString(), "The database is restarting."));
        }
        return ServiceProxy::Action::forward();
    });
    test::run(store->refresh(true));
    // The local move stays although the server refused: the tasks are shown on today either way.
    EXPECT_EQ(store->task(taskId(1))->dueDate, today);
    ASSERT_TRUE(waitUntil([this] { return proxy->count("POST", RollOver) == 1; }));
    // The request was recorded before it was answered; this lets the Store take in the refusal
    // before the test goes on.
    test::drainEvents();
    EXPECT_EQ(serverDueDate(1), yesterday) << "the server kept its day";

    // The task's row is older than the window the next refresh reads again, so that refresh brings nothing back
    // to roll over here: only the repeated call can bring the server in line.
    SyncState sync = store->sync();
    sync.tasksThrough = TimeContext::now().addSecs(600);
    StoreTestSeam(*store).setSync(sync);
    // The rule reads this variable by reference, so the next call goes through to the service.
    offline = false;
    test::run(store->refresh(false));
    EXPECT_EQ(store->task(taskId(1))->dueDate, today);
    ASSERT_TRUE(waitUntil([this] { return proxy->count("POST", RollOver) == 2; }))
        << "sent again, though nothing is overdue here any more";
    ASSERT_TRUE(waitUntil([this] { return serverDueDate(1) == today; }));

    // A third refresh after the successful call: if the note to send it again were still set, the
    // count would rise to 3.
    test::run(store->refresh(false));
    test::drainEvents();
    EXPECT_EQ(proxy->count("POST", RollOver), 2) << "once it went through, it is not sent again";
}

} // namespace
} // namespace tandro
