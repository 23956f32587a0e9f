// Incoming realtime changes: one flush per burst, remote copies of rows with a write in flight held back (deletes
// too), attachments of tasks deleted here dropped, and the apply step that unblocks tasks and forgets logged copies.
#include "StoreTestSupport.h"

#include "store/RealtimeEvents.h"
#include "store/StoreTestSeam.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::idsOf;
using test::makeAttachment;
using test::makeTask;
using test::taskId;
using test::uid;

using TaskEvent = RowEvent<TaskItem>;
using AttachmentEvent = RowEvent<Attachment>;

// Starts each test with three tasks and three attachments placed straight into the Store, with
// time moved by hand through `clock`.
class StoreIncoming : public test::StoreFixture
{
protected:
    void SetUp() override
    {
        Store &opened = openStore();
        StoreTestSeam(opened).setTasks({makeTask(1), makeTask(2), makeTask(3)});
        // The second number is the task: attachments 1 and 2 belong to task 1, attachment 3 to
        // task 2, and task 3 has none. The delete tests rely on this split.
        StoreTestSeam(opened).setAttachments({makeAttachment(1, 1), makeAttachment(2, 1), makeAttachment(3, 2)});
    }
    TaskItem retitled(int n, const QString &title) const
    {
        // Copies the Store's present row, so the title is the only difference an event carries.
        // The task must exist, as `value()` throws on an empty optional.
        TaskItem task = store->task(taskId(n)).value();
        task.title = title;
        return task;
    }
};

TEST_F(StoreIncoming, ABurstWithinATenthOfASecondIsOneMergeAndOneSnapshotWrite)
{
    QSignalSpy tasksChanged(store.get(), &Store::tasksChanged);
    QSignalSpy cacheWrites(store.get(), &Store::cacheTaskChanged);
    store->enqueueIncoming(TaskEvent::upsert(retitled(1, "First")));
    clock.advance(40ms);
    // Later events join the waiting batch and don't restart its time, so a steady stream of
    // changes can't put the merge off.
    store->enqueueIncoming(TaskEvent::upsert(retitled(1, "Second")));
    clock.advance(40ms);
    store->enqueueIncoming(TaskEvent::upsert(retitled(1, "Third")));
    EXPECT_EQ(tasksChanged.count(), 0);
    // 40 + 40 + 19 makes 99 ms since the first event, and the next millisecond completes the 0.1
    // s.
    clock.advance(19ms);
    EXPECT_EQ(tasksChanged.count(), 0) << "0.1 s after the first event, not before";
    clock.advance(1ms);
    EXPECT_EQ(tasksChanged.count(), 1);
    EXPECT_EQ(cacheWrites.count(), 1);
    // The events are applied in order of arrival, so the last of the three titles stands.
    EXPECT_EQ(store->task(taskId(1))->title, "Third");
    EXPECT_TRUE(store->incomingTasks().isEmpty());
}

TEST_F(StoreIncoming, RemoteChangesOfRowsWithAWriteInFlightAreHeldDeletesIncluded)
{
    // The numbers are writes in flight per row. Task 1 has two and task 2 has one, and either is
    // enough to hold a remote change back.
    StoreTestSeam(*store).setPendingTasks({{taskId(1), 2}, {taskId(2), 1}});
    StoreTestSeam(*store).setPendingAttachments({{uid(3, 3), 1}});
    QSignalSpy tasksChanged(store.get(), &Store::tasksChanged);
    store->enqueueIncoming(TaskEvent::upsert(retitled(1, "Elsewhere")));
    store->enqueueIncoming(TaskEvent::remove(taskId(2)));
    store->enqueueIncoming(AttachmentEvent::remove(uid(3, 3)));
    // The full 0.1 s passes, so the flush is due and the unchanged lists below come from the
    // holding, not from a batch still waiting.
    clock.advance(100ms);

    EXPECT_EQ(tasksChanged.count(), 0);
    EXPECT_EQ(idsOf(store->tasks()), (QList<QUuid>{taskId(1), taskId(2), taskId(3)})) << "the merge leaves them";
    EXPECT_EQ(store->task(taskId(1))->title, "Task 1");
    // Held, so the release of the write reads them again and a deleted row goes then.
    EXPECT_EQ(store->heldTaskChanges(), (IdSet{taskId(1), taskId(2)}));
    EXPECT_EQ(store->heldAttachmentChanges(), (IdSet{uid(3, 3)}));
}

// A remote change of one row is taken into the cached lists in place (a remote insert or removal rebuilds them); each
// change, applied on top of the ones before, must leave every list as a full rebuild gives it.
TEST_F(StoreIncoming, ListsAfterOneRemoteChangeMatchAFullRebuild)
{
    const QUuid project = uid(2, 1);
    QList<TaskItem> tasks;
    for (int n = 1; n <= 12; ++n) {
        // Multiplying by 5 or 7 modulo 12 gives each of the twelve tasks a different value, so the
        // orders by id, position and title all differ. Task 1 gets position 5 and title "Task 7",
        // task 2 gets 10 and "Task 2". Tasks 4, 8 and 12 are done.
        TaskItem task = makeTask(n, n % 4 == 0 ? TaskStatus::done : TaskStatus::todo, (n * 5) % 12);
        task.title = QStringLiteral("Task %1").arg((n * 7) % 12);
        if (n % 3 == 0) {
            task.projectId = project;
        }
        if (n % 2 == 0) {
            // The day is padded to two digits so that dates keep one width: task 2 is due on
            // 2025-03-07, task 12 on 2025-03-17.
            task.dueDate = QStringLiteral("2025-03-%1").arg(5 + n, 2, 10, QLatin1Char('0'));
        }
        if (n > 6) {
            // Task 7 waits on task 2, which is open, and task 9 on task 4, which is done.
            // Finishing task 2 and reopening task 4 below thus change whether another task is
            // blocked.
            task.blockedBy = taskId(n - 5);
        }
        tasks.append(task);
    }
    StoreTestSeam(*store).setTasks(tasks);

    const QList<TaskQuery> queries = test::queriesOfEveryKind(project);
    const QList<TaskScope> scopes{TaskScope::all(), TaskScope::project(project)};
    // Reads the task when called, so each edit keeps what the earlier cases did to the same row.
    // Task 4, for one, is retitled, reopened and then moved into the project.
    const auto edited = [this](int n, const std::function<void(TaskItem &)> &edit) {
        TaskItem task = store->task(taskId(n)).value();
        edit(task);
        return TaskEvent::upsert(task);
    };
    const struct
    {
        const char *change;
        // A function and not a ready event, because an event built before the loop would carry the
        // row's old values and undo earlier cases.
        std::function<TaskEvent()> event;
    } cases[] = {
        {"title", [&] { return edited(4, [](TaskItem &task) { task.title = QStringLiteral("Aardvark"); }); }},
        {"position", [&] { return edited(5, [](TaskItem &task) { task.position = 0.5; }); }},
        {"status", [&] { return edited(5, [](TaskItem &task) { task.status = TaskStatus::doing; }); }},
        {"done, so the task waiting on it is free",
         [&] { return edited(2, [](TaskItem &task) { task.status = TaskStatus::done; }); }},
        {"no longer done", [&] { return edited(4, [](TaskItem &task) { task.status = TaskStatus::todo; }); }},
        {"due date", [&] { return edited(6, [](TaskItem &task) { task.dueDate = QStringLiteral("2025-03-09"); }); }},
        {"due date cleared", [&] { return edited(8, [](TaskItem &task) { task.dueDate.reset(); }); }},
        {"out of the project", [&] { return edited(3, [](TaskItem &task) { task.projectId.reset(); }); }},
        {"into the project", [&] { return edited(4, [&](TaskItem &task) { task.projectId = project; }); }},
        {"deletion", [] { return TaskEvent::remove(taskId(1)); }},
        {"insertion", [] { return TaskEvent::upsert(makeTask(20, TaskStatus::todo, 3)); }},
    };
    // The cases run on one Store and build on each other, so their order matters. Some aim at
    // ties: the new due date of task 6 is the one task 4 has, and the inserted task 20 shares
    // position 3 with task 3.
    for (const auto &[change, event] : cases) {
        SCOPED_TRACE(change);
        test::readEveryList(*store, scopes, queries); // fills the cache, so the change below finds it current
        // A new spy for each case starts its count at zero.
        QSignalSpy tasksChanged(store.get(), &Store::tasksChanged);
        store->enqueueIncoming(event());
        clock.advance(100ms);
        ASSERT_EQ(tasksChanged.count(), 1);
        // This Store gets the same tasks but has read no lists yet, so its answers can't come from
        // lists updated in place.
        std::unique_ptr<Store> fresh = makeStore(uid(9, 2));
        StoreTestSeam(*fresh).setTasks(store->tasks());
        // Both sides start from the same tasks, so a difference lies in how the cached lists were
        // brought up to date, not in the merge of the rows.
        ASSERT_EQ(test::readEveryList(*store, scopes, queries), test::readEveryList(*fresh, scopes, queries));
    }
}

TEST_F(StoreIncoming, AnAttachmentOfATaskDeletedHereIsDroppedNotHeld)
{
    // Task 9 is not among the tasks but is marked as deleted here. That mark is what separates
    // this attachment from one whose task is merely unknown.
    StoreTestSeam(*store).setDeletedIds({taskId(9)});
    store->enqueueIncoming(AttachmentEvent::upsert(makeAttachment(7, 9)));
    clock.advance(100ms);
    EXPECT_EQ(store->attachments().size(), 3);
    // The list alone would look the same if the attachment had been held, so the held set is
    // checked as well.
    EXPECT_TRUE(store->heldAttachmentChanges().isEmpty());
}

TEST_F(StoreIncoming, ARemoteDeleteUnblocksItsDependantsAndTakesItsAttachments)
{
    TaskItem blocked = store->task(taskId(2)).value();
    blocked.blockedBy = taskId(1);
    // `setTasks` is given the whole list, so the two unchanged tasks are passed along with the
    // blocked one.
    StoreTestSeam(*store).setTasks({store->task(taskId(1)).value(), blocked, store->task(taskId(3)).value()});
    const qint64 attachmentRevision = store->attachmentRevision();
    QSignalSpy cacheWrites(store.get(), &Store::cacheTaskChanged);

    store->enqueueIncoming(TaskEvent::remove(taskId(1)));
    clock.advance(100ms);
    EXPECT_EQ(idsOf(store->tasks()), (QList<QUuid>{taskId(2), taskId(3)}));
    EXPECT_EQ(store->task(taskId(2))->blockedBy, std::nullopt);
    // Attachments 1 and 2 go with task 1, and attachment 3 stays because it belongs to task 2.
    EXPECT_EQ(idsOf(store->attachments()), (QList<QUuid>{uid(3, 3)}));
    // Two attachments went, yet the revision rises by one, since it counts changes of the list and
    // not rows.
    EXPECT_EQ(store->attachmentRevision(), attachmentRevision + 1);
    // Tasks, the cleared `blockedBy` and the attachments are saved by one snapshot write.
    EXPECT_EQ(cacheWrites.count(), 1);

    // A task without attachments leaves them alone.
    store->enqueueIncoming(TaskEvent::remove(taskId(3)));
    clock.advance(100ms);
    EXPECT_EQ(store->attachmentRevision(), attachmentRevision + 1);
}

TEST_F(StoreIncoming, ApplyingRowsForgetsLoggedCopiesOfTasksWithNothingWaiting)
{
    // Each task has a logged copy, but only task 1 has nothing waiting: task 2 has a write in
    // flight and task 3 a debounced one.
    StoreTestSeam(*store).setLogged({{taskId(1), makeTask(1)}, {taskId(2), makeTask(2)}, {taskId(3), makeTask(3)}});
    StoreTestSeam(*store).setPendingTasks({{taskId(2), 1}});
    // An empty handle will do, because the entry for the id is what marks the task as waiting.
    StoreTestSeam(*store).setDebounceTasks({{taskId(3), TaskHandle()}});
    // `nullopt` means there are no rows to apply and gives false. An empty list, used further
    // down, is a real result that removes every task.
    EXPECT_FALSE(store->applyTaskRows(std::nullopt));
    EXPECT_EQ(store->logged().size(), 3) << "nothing to apply touches nothing";

    EXPECT_TRUE(store->applyTaskRows(store->tasks()));
    // The copies of tasks 2 and 3 are kept while their changes wait.
    EXPECT_EQ(store->logged().keys().size(), 2);
    EXPECT_FALSE(store->logged().contains(taskId(1)));

    EXPECT_TRUE(store->applyTaskRows(QList<TaskItem>()));
    EXPECT_TRUE(store->tasks().isEmpty());
    EXPECT_TRUE(store->attachments().isEmpty()) << "every attachment of a removed task goes";
}

TEST_F(StoreIncoming, AFlushOfADiscardedStoreDoesNothing)
{
    store->enqueueIncoming(TaskEvent::upsert(retitled(1, "Late")));
    // The Store goes while its flush is still due, so the timer must not reach into the destroyed
    // object.
    store.reset();
    // Well past the 0.1 s at which the flush would have run.
    clock.advance(500ms);
    // Lets file writes finish first, as the missing file would otherwise prove nothing.
    settleWrites();
    EXPECT_FALSE(QFile::exists(cachePath())) << "nothing was merged, so nothing was written";
}

TEST(RealtimeEvents, ChangeMessagesBecomeRowEvents)
{
    const QJsonObject full = makeTask(1).toJson();
    // Holds just the id and one column. It decodes only when the remaining columns are filled in
    // from the old record.
    QJsonObject titleOnly{{"id", full.value("id")}, {"title", "New title"}};
    QJsonObject broken = full;
    // Without `status` the row can't be decoded, but its id is still good, so the row can be
    // fetched again.
    broken.remove("status");
    // Built from the broken row, so it neither decodes nor names a row to fetch, and no event can
    // come of it.
    QJsonObject badId = broken;
    badId.insert("id", "not-a-uuid");
    // A delete is matched by its id in the old record, and upper-case hex digits must give the
    // same id.
    QJsonObject upperId{{"id", full.value("id").toString().toUpper()}};
    TaskItem retitledTask = makeTask(1);
    retitledTask.title = "New title";

    struct Case
    {
        const char *name;
        ChangeEvent type;
        QJsonObject record;
        QJsonObject oldRecord;
        // `nullopt` means the message is dropped. `refetch` carries only the id, for a row that
        // changed but whose content could not be read.
        std::optional<TaskEvent> expected;
    };
    const Case cases[] = {
        {"insert", ChangeEvent::insert, full, {}, TaskEvent::upsert(makeTask(1))},
        {"insert missing a column", ChangeEvent::insert, broken, {}, TaskEvent::refetch(taskId(1))},
        {"insert without a usable id", ChangeEvent::insert, badId, {}, std::nullopt},
        {"update of some columns", ChangeEvent::update, titleOnly, full, TaskEvent::upsert(retitledTask)},
        {"update that does not decode", ChangeEvent::update, broken, QJsonObject(), TaskEvent::refetch(taskId(1))},
        {"update without a usable id", ChangeEvent::update, badId, QJsonObject(), std::nullopt},
        {"delete", ChangeEvent::remove, {}, upperId, TaskEvent::remove(taskId(1))},
        {"delete without id", ChangeEvent::remove, {}, QJsonObject{{"title", "x"}}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChangeMessage message;
        message.type = c.type;
        message.record = c.record;
        message.oldRecord = c.oldRecord;
        EXPECT_EQ(decodeRowEvent<TaskItem>(message), c.expected);
    }
}

} // namespace
} // namespace tandro
