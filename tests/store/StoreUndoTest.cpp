// Undo and redo against the local service: single and merged edits, the 100-step history, named groups of any
// size, deletes with their attachments and the blockers of waiting tasks, completions, and the steps' names.
#include "StoreWriteFixture.h"

#include "store/Snapshot.h"
#include "store/UndoNames.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::idsOf;

using StoreUndo = test::StoreWriteTest;

// Takes the task by value, so the caller's own copy stays as the row before the edit. As just the
// title differs, the resulting undo step is named Rename.
TaskItem renamed(TaskItem task, const QString &title)
{
    task.title = title;
    return task;
}

// undo() moves the newest step to the redo stack and stores its earlier side as an ordinary write,
// and redo() does the reverse. Each direction is checked locally at once and on the server after
// settling.
TEST_F(StoreUndo, UndoAndRedoOfAnEditStoreItsTwoSidesAndRecordNothing)
{
    Store &store = openStore();
    const TaskItem task = newTask(QStringLiteral("Before"));
    seed(store, {task});
    EXPECT_EQ(store.undoTitle(), std::nullopt);
    // Undo with no history must be harmless and must not leave an entry behind that redo could
    // pick up.
    store.undo();
    EXPECT_TRUE(store.redoStack().isEmpty()) << "an empty history undoes nothing";

    store.updateTask(renamed(task, QStringLiteral("After")));
    // The rename has reached the server before the undo starts. Finding Before there later shows
    // that the undo sent a write of its own, not that the rename was never sent.
    ASSERT_TRUE(settle(store));
    store.undo();
    EXPECT_EQ(store.task(task.id)->title, QStringLiteral("Before"));
    EXPECT_TRUE(store.undoStack().isEmpty()) << "the undo itself records nothing";
    EXPECT_EQ(store.redoTitle(), QStringLiteral("Rename"));
    ASSERT_TRUE(settle(store));
    EXPECT_EQ(serverTask(task.id)->title, QStringLiteral("Before"));

    store.redo();
    EXPECT_EQ(store.task(task.id)->title, QStringLiteral("After"));
    EXPECT_EQ(store.undoTitle(), QStringLiteral("Rename"));
    EXPECT_TRUE(store.redoStack().isEmpty());
    ASSERT_TRUE(settle(store));
    EXPECT_EQ(serverTask(task.id)->title, QStringLiteral("After"));
}

// Quick edits of one task collapse into a single step, so one undo takes back a burst of typing.
// Merging needs both a short gap and that the newest step belongs to the same task. Time comes
// from the test clock, so the test does not really wait.
TEST_F(StoreUndo, EditsOfOneTaskWithinOneAndAHalfSecondsAreOneStep)
{
    Store &store = openStore();
    const TaskItem a = newTask(QStringLiteral("A"));
    const TaskItem b = newTask(QStringLiteral("B"));
    seed(store, {a, b});

    store.updateTask(renamed(a, QStringLiteral("A1")));
    clock.advance(1s);
    // The edit starts from the stored row, not from the original a, because updateTask() is given
    // a whole row and should carry on from the previous edit.
    store.updateTask(renamed(*store.task(a.id), QStringLiteral("A2")));
    ASSERT_EQ(store.undoStack().size(), 1);
    EXPECT_EQ(store.undoStack().last().before.title, QStringLiteral("A")) << "the step starts before the first edit";
    EXPECT_EQ(store.undoStack().last().after.title, QStringLiteral("A2"));

    // The clock now stands at 3 s, two seconds after the edit that made A2, which is past the 1.5
    // s limit.
    clock.advance(2s);
    store.updateTask(renamed(*store.task(a.id), QStringLiteral("A3")));
    EXPECT_EQ(store.undoStack().size(), 2) << "after a pause it is a new step";

    clock.advance(500ms);
    store.updateTask(renamed(*store.task(b.id), QStringLiteral("B1")));
    clock.advance(500ms);
    // It is just 1 s since A3, which is close enough in time, but the newest step is now the one
    // for B. Steps are merged with the top of the stack alone, so this becomes the fourth.
    store.updateTask(renamed(*store.task(a.id), QStringLiteral("A4")));
    EXPECT_EQ(store.undoStack().size(), 4) << "an edit of another task in between starts new steps";

    // Takes A4 off the stack, which leaves B1, recorded at 3.5 s, as the newest step. The next
    // edit comes at 4.2 s, 0.7 s later and of the same task, so it is merged into B1.
    store.undo();
    clock.advance(200ms);
    store.updateTask(renamed(*store.task(b.id), QStringLiteral("B2")));
    EXPECT_EQ(store.redoStack().size(), 1) << "an edit merged into the newest step keeps the redo history";
    clock.advance(2s);
    // At 6.2 s the gap to B2 is 2 s, so this edit starts a step of its own. The undone A4 can then
    // no longer be redone.
    store.updateTask(renamed(*store.task(b.id), QStringLiteral("B3")));
    EXPECT_TRUE(store.redoStack().isEmpty()) << "a new step empties it";
    EXPECT_EQ(store.redoTitle(), std::nullopt);
}

// The history is a stack with a limit of 100. Recording beyond it drops the oldest step, while
// moving steps between undo and redo must not lose one.
TEST_F(StoreUndo, TheHistoryKeepsTheNewestHundredStepsAndRedoPutsThemBack)
{
    Store &store = openStore();
    for (int i = 0; i < 101; ++i) {
        // The steps have empty undo and redo functions, so replaying them changes no task and the
        // test sees just how the two stacks move. Steps 0 to 100 are 101 in number, one more than
        // fits.
        store.recordUndo(UndoEntry::action(QStringLiteral("Step %1").arg(i), {}, {}));
    }
    ASSERT_EQ(store.undoStack().size(), 100);
    EXPECT_EQ(store.undoStack().first().name, QStringLiteral("Step 1")) << "the oldest fell off";
    // Undo takes the stack from 100 to 99 and redo brings it back to 100, which is the limit and
    // not above it, so Step 1 must survive.
    store.undo();
    store.redo();
    EXPECT_EQ(store.undoStack().size(), 100) << "a redo drops nothing";
    EXPECT_EQ(store.undoTitle(), QStringLiteral("Step 100"));

    // Two undos and one redo: the redo takes the step undone last.
    store.undo();
    // Steps 100 and 99 are now both undone, with 99 on top of the redo stack. Redo takes 99 and
    // leaves 100 as the next one, so steps are replayed in the order they were first made.
    store.undo();
    store.redo();
    EXPECT_EQ(store.undoTitle(), QStringLiteral("Step 99"));
    EXPECT_EQ(store.redoTitle(), QStringLiteral("Step 100"));
}

// Each batch call returns how many tasks really changed, and that number decides the history: none
// records nothing, one keeps the ordinary step of a single edit, and two or more become one group
// under the name passed in.
TEST_F(StoreUndo, ABatchIsOneNamedStepOnlyWhenItChangesTwoOrMoreTasks)
{
    Store &store = openStore();
    TaskItem withReminder = newTask(QStringLiteral("Reminder"), TaskStatus::todo, 1);
    withReminder.remindAt = TimeContext::now().addDays(1);
    const TaskItem plain = newTask(QStringLiteral("Plain"), TaskStatus::todo, 2);
    TaskItem high = newTask(QStringLiteral("High"), TaskStatus::todo, 3);
    high.priority = TaskPriority::high;
    seed(store, {withReminder, plain, high});
    const IdSet all{withReminder.id, plain.id, high.id};

    // None of the three has a due date, so clearing it changes no row and the batch counts 0
    // although it was given three ids.
    EXPECT_EQ(store.clearDueDateOfTasks(QStringLiteral("Change Due Date"), all), 0);
    EXPECT_TRUE(store.undoStack().isEmpty()) << "a batch that changes nothing records nothing";

    EXPECT_EQ(store.setReminderKindOfTasks(QStringLiteral("Change Reminder"), all, false), 1)
        << "only tasks with a reminder time";
    EXPECT_EQ(store.task(withReminder.id)->reminderKind, ReminderKind::alarm);
    // The name passed in is dropped because one task changed. The edit is then named after its
    // fields, and a reminder kind has no name of its own, so it ends up with the fallback Reorder.
    EXPECT_EQ(store.undoTitle(), QStringLiteral("Reorder")) << "one change keeps its own step and name";

    EXPECT_EQ(store.setPriorityOfTasks(QStringLiteral("Change Priority"), all, TaskPriority::low), 3);
    // No time has passed since the reminder change, and it touched one of the same tasks, yet the
    // group is not merged into that step. It stays a second entry that can be undone on its own.
    EXPECT_EQ(store.undoStack().size(), 2);
    EXPECT_EQ(store.undoTitle(), QStringLiteral("Change Priority"));
    ASSERT_TRUE(settle(store));
    store.undo();
    // Undo gives each task its own former value back: none for the first, high for the third. The
    // group keeps the earlier side of each row, not one value for all.
    EXPECT_EQ(store.task(withReminder.id)->priority, std::nullopt);
    EXPECT_EQ(store.task(high.id)->priority, TaskPriority::high);
    ASSERT_TRUE(settle(store));
    EXPECT_EQ(serverTask(high.id)->priority, TaskPriority::high);
    EXPECT_EQ(serverTask(plain.id)->priority, std::nullopt);
}

// A group of edits asks for one snapshot write after its last change, not one for each task. That
// single file must then hold the whole batch.
TEST_F(StoreUndo, ABatchLeavesOneSnapshotWriteWaitingThatHoldsEveryChange)
{
    Store &store = openStore();
    const TaskItem first = newTask(QStringLiteral("First"), TaskStatus::todo, 1);
    const TaskItem second = newTask(QStringLiteral("Second"), TaskStatus::todo, 2);
    seed(store, {first, second});
    // Writes that follow from seeding are finished before the spy is attached, so the count below
    // belongs to the batch.
    ASSERT_TRUE(settle(store));
    QSignalSpy written(&store, &Store::snapshotWritten);

    ASSERT_EQ(store.setPriorityOfTasks(QStringLiteral("Change Priority"), {first.id, second.id}, TaskPriority::high),
              2);
    // The write is waiting, not done: cacheTask() is the running task that sits out the quiet
    // period on the test clock.
    EXPECT_TRUE(store.cacheTask().isRunning()) << "the group asks for its write once it ends";
    clock.advance(std::chrono::milliseconds(400));
    // Moving the test clock ends the quiet period, but the file is written in real time, so this
    // waits for the signal with a cap of five seconds.
    ASSERT_TRUE(test::waitUntil([&written] { return written.count() > 0; }, std::chrono::seconds(5)));
    // Delivers events that are still queued, so a second write that had already finished would be
    // counted before the check for exactly one.
    test::drainEvents();
    EXPECT_EQ(written.count(), 1);
    QFile file(dataFolder.filePath(QStringLiteral("cache-") + userId.toString(QUuid::WithoutBraces).toLower() +
                                   QStringLiteral(".json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Snapshot snapshot = decodeSnapshot(file.readAll());
    ASSERT_EQ(snapshot.tasks.size(), 2);
    // A snapshot taken after the first change would still show the second task without a priority,
    // so both rows are checked in the decoded file.
    for (const TaskItem &task : snapshot.tasks) {
        EXPECT_EQ(task.priority, TaskPriority::high) << task.title.toStdString();
    }
}

// The batch is larger than the 100-step history. Were each edit its own step, the first 50 and the
// earlier entry would fall off and undo could not reach them, so the whole group has to take one
// place.
TEST_F(StoreUndo, UndoOfABatchOf150TasksRevertsEveryOneAndKeepsOlderHistory)
{
    Store &store = openStore();
    QList<TaskItem> tasks;
    IdSet ids;
    for (int i = 0; i < 150; ++i) {
        tasks.append(newTask(QStringLiteral("Task %1").arg(i), TaskStatus::todo, i));
        ids.insert(tasks.last().id);
    }
    seed(store, tasks);
    // A marker step below the batch. It is the first entry that would be pushed out if the 150
    // edits were recorded one by one.
    store.recordUndo(UndoEntry::action(QStringLiteral("Earlier"), {}, {}));

    EXPECT_EQ(store.setRecurrenceOfTasks(QStringLiteral("Change Repeat"), ids, Recurrence::weekly), 150);
    ASSERT_EQ(store.undoStack().size(), 2) << "one step for the batch, and the earlier step stays";
    EXPECT_EQ(store.undoStack().first().name, QStringLiteral("Earlier"));
    EXPECT_EQ(store.undoTitle(), QStringLiteral("Change Repeat"));
    ASSERT_TRUE(settle(store));

    store.undo();
    // The tasks were created without a repeat, so undo must return each to no value at all. One
    // row that still repeats is enough to fail.
    EXPECT_TRUE(std::none_of(store.tasks().cbegin(), store.tasks().cend(), [](const TaskItem &task) {
        return task.recurrence.has_value();
    })) << "every one of the 150 is back";
    // The server is read separately, because an undo that changed just the local rows would have
    // passed the check above.
    ASSERT_TRUE(settle(store));
    const QList<TaskItem> written = serverTasks();
    EXPECT_EQ(written.size(), 150);
    EXPECT_TRUE(std::none_of(written.cbegin(), written.cend(),
                             [](const TaskItem &task) { return task.recurrence.has_value(); }));

    // Redo replays the later side of all 150 edits, again from the one entry.
    store.redo();
    ASSERT_TRUE(settle(store));
    const QList<TaskItem> again = serverTasks();
    EXPECT_TRUE(std::all_of(again.cbegin(), again.cend(),
                            [](const TaskItem &task) { return task.recurrence == Recurrence::weekly; }));
}

// A step can carry two functions instead of the two sides of an edit. The store runs them on undo
// and redo, and must record nothing while it does, even though deleting and restoring are
// themselves changes that normally can be undone.
TEST_F(StoreUndo, UndoOfAddingATaskDeletesItAndRedoRestoresIt)
{
    Store &store = openStore();
    const TaskItem task = newTask(QStringLiteral("Fresh"));
    // What the task list's add command records.
    store.insertTask(task, {}, Activity::Action::created);
    // The functions are kept in the store's own history, so they refer to the store through a
    // QPointer, which does not own it and turns null when the store is destroyed.
    const QPointer<Store> weak(&store);
    // Undo needs just the id, but redo needs the full row, because by then the store no longer has
    // it. That is why the second function captures the task by value.
    store.recordUndo(UndoEntry::action(
        QStringLiteral("Add Task"), [weak, id = task.id] { weak->deleteTaskById(id); },
        [weak, task] { weak->restoreTask(task); }));
    ASSERT_TRUE(waitForWrites(store));

    store.undo();
    EXPECT_FALSE(store.task(task.id));
    EXPECT_EQ(store.history().first().action, Activity::Action::deleted);
    ASSERT_TRUE(settle(store));
    EXPECT_FALSE(serverTask(task.id));

    store.redo();
    EXPECT_TRUE(store.task(task.id));
    // Checked before waiting for writes: the restored task has one write under way, and this count
    // is what keeps server events from replacing the row meanwhile.
    EXPECT_EQ(store.pendingTasks().value(task.id), 1);
    // The id has to leave the deleted set on restore. While it is in there, the task counts as
    // locally deleted and updates for it from the server are held back.
    EXPECT_FALSE(store.deletedIds().contains(task.id));
    EXPECT_EQ(store.history().first().action, Activity::Action::restored);
    ASSERT_TRUE(waitForWrites(store));
    EXPECT_TRUE(serverTask(task.id));
    EXPECT_EQ(store.undoStack().size(), 1) << "neither replay recorded anything";
}

// Deleting a selection takes the attachments of its tasks along, and one undo brings both back.
// The name of the step contains the count when more than one task goes.
TEST_F(StoreUndo, DeletingTwelveTasksIsOneStepThatRestoresThemWithTheirAttachments)
{
    Store &store = openStore();
    QList<TaskItem> tasks;
    QList<Attachment> attachments;
    IdSet ids;
    for (int i = 0; i < 12; ++i) {
        tasks.append(newTask(QStringLiteral("Task %1").arg(i), TaskStatus::todo, i));
        ids.insert(tasks.last().id);
        attachments.append(newAttachment(tasks.last(), QStringLiteral("file%1").arg(i)));
    }
    const TaskItem kept = newTask(QStringLiteral("Kept"), TaskStatus::todo, 20);
    seed(store, tasks + QList<TaskItem>{kept}, attachments);

    // An id that is not in the store deletes nothing, returns 0 and leaves no step behind.
    EXPECT_EQ(store.deleteTasks({QUuid::createUuid()}), 0);
    EXPECT_TRUE(store.undoStack().isEmpty());
    EXPECT_EQ(store.deleteTasks(ids), 12);
    EXPECT_EQ(store.undoTitle(), QStringLiteral("Delete 12 Tasks"));
    EXPECT_EQ(idsOf(store.tasks()), QList<QUuid>{kept.id});
    EXPECT_TRUE(store.attachments().isEmpty());
    ASSERT_TRUE(settle(store));
    EXPECT_EQ(serverTasks().size(), 1);

    store.undo();
    // The kept task was never removed and is still first, so mid(1) leaves the twelve restored
    // rows.
    QList<QUuid> restoredOrder = idsOf(store.tasks()).mid(1);
    QList<QUuid> expectedOrder = idsOf(tasks);
    // The group is undone from its last delete back to its first and each row is added at the end,
    // so task 11 comes back first and task 0 last.
    std::reverse(expectedOrder.begin(), expectedOrder.end());
    EXPECT_EQ(restoredOrder, expectedOrder) << "the last deleted comes back first";
    EXPECT_EQ(store.attachments().size(), 12);
    EXPECT_TRUE(store.deletedIds().isEmpty());
    ASSERT_TRUE(settle(store));
    // Twelve restored tasks and the kept one make 13. The attachments have to be written again as
    // well, as they went away with their tasks.
    EXPECT_EQ(serverTasks().size(), 13);
    EXPECT_EQ(serverAttachments().size(), 12);

    store.redo();
    EXPECT_EQ(idsOf(store.tasks()), QList<QUuid>{kept.id});
    ASSERT_TRUE(settle(store));
    EXPECT_EQ(serverTasks().size(), 1);

    // A selection of one is named without a number, like any single delete.
    EXPECT_EQ(store.deleteTasks({kept.id}), 1);
    EXPECT_EQ(store.undoTitle(), QStringLiteral("Delete Task"));
}

// Deleting a task also changes others: its attachments go and tasks that waited on it lose their
// blocker. Undo has to repair all of this, so the step must remember which tasks were waiting.
TEST_F(StoreUndo, UndoOfADeleteBringsBackItsAttachmentsAndTheBlockersOfTasksThatWaitedOnIt)
{
    Store &store = openStore();
    const TaskItem blocker = newTask(QStringLiteral("Blocker"), TaskStatus::todo, 1);
    TaskItem waiting = newTask(QStringLiteral("Waiting"), TaskStatus::todo, 2);
    waiting.blockedBy = blocker.id;
    TaskItem alsoWaiting = newTask(QStringLiteral("Also waiting"), TaskStatus::todo, 3);
    alsoWaiting.blockedBy = blocker.id;
    seed(store, {blocker, waiting, alsoWaiting},
         {newAttachment(blocker, QStringLiteral("plan")), newAttachment(blocker, QStringLiteral("notes"))});

    // Read after seeding, as the seeded rows may have moved the revision already. The delete then
    // adds 1 for the removal and 2 for the two waiting tasks, 3 in total.
    const qint64 revision = store.taskRevision();
    store.deleteTask(blocker);
    EXPECT_EQ(store.taskRevision(), revision + 3) << "one step for the removal, one per cleared blocker";
    EXPECT_EQ(store.task(waiting.id)->blockedBy, std::nullopt);
    EXPECT_TRUE(store.attachments().isEmpty());
    EXPECT_TRUE(store.deletedIds().contains(blocker.id));
    ASSERT_TRUE(settle(store));
    // The server no longer knows who waited on the task, so putting back the deleted row alone
    // would not restore the links. The two waiting tasks have to be written again too.
    EXPECT_EQ(serverTask(waiting.id)->blockedBy, std::nullopt) << "the server clears them too";

    // Both blockers are back locally right away, before anything has been sent. The server checks
    // after settling show that the same links were written there.
    store.undo();
    EXPECT_EQ(store.task(waiting.id)->blockedBy, blocker.id);
    EXPECT_EQ(store.task(alsoWaiting.id)->blockedBy, blocker.id);
    EXPECT_EQ(store.attachments().size(), 2);
    EXPECT_EQ(store.history().first().action, Activity::Action::restored);
    ASSERT_TRUE(settle(store));
    EXPECT_TRUE(serverTask(blocker.id));
    EXPECT_EQ(serverAttachments().size(), 2);
    EXPECT_EQ(serverTask(waiting.id)->blockedBy, blocker.id);
    EXPECT_EQ(serverTask(alsoWaiting.id)->blockedBy, blocker.id);

    // The replayed delete must clear the blockers once more, although undo has set them since the
    // first time.
    store.redo();
    ASSERT_TRUE(settle(store));
    EXPECT_FALSE(serverTask(blocker.id));
    EXPECT_EQ(store.task(waiting.id)->blockedBy, std::nullopt);
}

// Completing a repeating task leaves a done copy behind and moves the task itself on, so undo must
// delete the copy and put the old dates back. A redo completes the task again and creates a copy
// with another id, which the next undo has to know.
TEST_F(StoreUndo, UndoOfACompletionRemovesTheCopyEvenAfterARedoMadeANewOne)
{
    Store &store = openStore();
    TaskItem task = newTask(QStringLiteral("Stand-up"), TaskStatus::backlog);
    task.recurrence = Recurrence::daily;
    task.dueDate = QStringLiteral("2024-05-14");
    task.remindAt = TimeContext::now().addDays(1);
    seed(store, {task});

    // The returned id is that of the copy, not of the task passed in, which is how the test can
    // check that undo removed it.
    const std::optional<QUuid> first = store.completeTask(task);
    ASSERT_TRUE(first);
    ASSERT_TRUE(settle(store));
    store.undo();
    EXPECT_FALSE(store.task(*first));
    EXPECT_EQ(store.task(task.id)->dueDate, QStringLiteral("2024-05-14"));
    EXPECT_EQ(store.task(task.id)->status, TaskStatus::backlog);
    EXPECT_EQ(store.task(task.id)->remindAt, task.remindAt);
    ASSERT_TRUE(settle(store));
    EXPECT_EQ(serverTasks().size(), 1);

    store.redo();
    ASSERT_EQ(store.tasks().size(), 2);
    // The new copy is appended, so it is the last row. An undo that still held the first id would
    // find nothing to delete and leave two tasks.
    const QUuid second = store.tasks().last().id;
    EXPECT_NE(second, *first) << "a redo makes a new copy";
    // There is no settling between the redo and this undo, so the copy is removed while its own
    // write may still be on the way. The server must nevertheless end up with one task and the
    // original due date.
    store.undo();
    EXPECT_EQ(store.tasks().size(), 1) << "and the next undo removes that one";
    ASSERT_TRUE(settle(store));
    const QList<TaskItem> written = serverTasks();
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written.first().dueDate, QStringLiteral("2024-05-14"));
}

// One group can mix two kinds of change: a repeating task that produces a copy and plain tasks
// that just change status. A single undo reverses both.
TEST_F(StoreUndo, CompletingASelectionIsOneStepThatUndoesCopiesAndStatuses)
{
    Store &store = openStore();
    TaskItem repeating = newTask(QStringLiteral("Repeating"), TaskStatus::todo, 1);
    repeating.recurrence = Recurrence::daily;
    repeating.dueDate = QStringLiteral("2024-05-15");
    const TaskItem one = newTask(QStringLiteral("One"), TaskStatus::todo, 2);
    const TaskItem two = newTask(QStringLiteral("Two"), TaskStatus::doing, 3);
    seed(store, {repeating, one, two});

    EXPECT_EQ(store.setStatusOfTasks(TaskStatus::done, {repeating.id, one.id, two.id}), 3);
    EXPECT_EQ(store.undoStack().size(), 1);
    EXPECT_EQ(store.undoTitle(), QStringLiteral("Complete"));
    // Three tasks were completed and the repeating one added a copy, which makes four rows.
    EXPECT_EQ(store.tasks().size(), 4);
    EXPECT_EQ(store.task(two.id)->status, TaskStatus::done);

    store.undo();
    EXPECT_EQ(store.tasks().size(), 3) << "the done copy is gone";
    EXPECT_EQ(store.task(repeating.id)->dueDate, QStringLiteral("2024-05-15"));
    EXPECT_EQ(store.task(one.id)->status, TaskStatus::todo);
    EXPECT_EQ(store.task(two.id)->status, TaskStatus::doing);
    ASSERT_TRUE(settle(store));
    EXPECT_EQ(serverTasks().size(), 3);
    EXPECT_EQ(serverTask(two.id)->status, TaskStatus::doing);

    // Task two is doing again after the undo, so one task changes and the count is 1. The step
    // keeps its own name, which for a status change says where the task went.
    EXPECT_EQ(store.setStatusOfTasks(TaskStatus::doing, {one.id, two.id}), 1);
    EXPECT_EQ(store.undoTitle(), QStringLiteral("Move to Doing"));
}

// The name comes from comparing the two sides of an edit and taking the first kind of change that
// applies, so an edit of several fields still gets one name. Status is looked at before title, and
// title before priority.
TEST(UndoNames, ATaskEditIsNamedAfterWhatItChanged)
{
    TaskItem base;
    base.title = QStringLiteral("Task");
    base.status = TaskStatus::todo;
    struct Case
    {
        const char *expected;
        // Gets both sides, because some names depend on where the edit began: Accept needs a draft
        // before, and removing a priority needs one to be there first.
        std::function<void(TaskItem &before, TaskItem &after)> change;
    };
    const Case cases[] = {
        {"Complete", [](TaskItem &, TaskItem &after) { after.status = TaskStatus::done; }},
        {"Accept", [](TaskItem &before, TaskItem &) { before.status = TaskStatus::draft; }},
        {"Move to Backlog", [](TaskItem &, TaskItem &after) { after.status = TaskStatus::backlog; }},
        {"Move to Doing",
         [](TaskItem &, TaskItem &after) {
             // Two fields change here, and the name follows the status. The next row does the same
             // with title and priority, where the title decides.
             after.status = TaskStatus::doing;
             after.title = QStringLiteral("status wins");
         }},
        {"Rename",
         [](TaskItem &, TaskItem &after) {
             after.title = QStringLiteral("Other");
             after.priority = TaskPriority::high;
         }},
        {"Change Project", [](TaskItem &, TaskItem &after) { after.projectId = QUuid::createUuid(); }},
        {"Change Due Date", [](TaskItem &, TaskItem &after) { after.dueDate = QStringLiteral("2024-05-20"); }},
        {"Change Priority", [](TaskItem &before, TaskItem &) { before.priority = TaskPriority::low; }},
        {"Change Repeat", [](TaskItem &, TaskItem &after) { after.recurrence = Recurrence::daily; }},
        {"Change Blocker", [](TaskItem &, TaskItem &after) { after.blockedBy = QUuid::createUuid(); }},
        {"Edit Notes", [](TaskItem &, TaskItem &after) { after.notes = QStringLiteral("more"); }},
        {"Edit Completion Note", [](TaskItem &, TaskItem &after) { after.completionNote = QStringLiteral("ok"); }},
        {"Reorder",
         [](TaskItem &, TaskItem &after) {
             // Neither a position nor a reminder time has a name of its own, so both fall through
             // to Reorder, the name for whatever nothing earlier matched.
             after.position = 7;
             after.remindAt = QDateTime::currentDateTimeUtc();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        // Both sides start as fresh copies of the base, so a row sees just its own change and
        // nothing left over from the row before.
        TaskItem before = base;
        TaskItem after = base;
        c.change(before, after);
        EXPECT_EQ(undoActionName(UndoEntry::taskEdit(base.id, before, after)), QString::fromLatin1(c.expected));
    }
    // An action carries its name with it and has no two sides to compare, so the name is returned
    // as it was given.
    EXPECT_EQ(undoActionName(UndoEntry::action(QStringLiteral("Delete Task"), {}, {})), QStringLiteral("Delete Task"));
}

} // namespace
} // namespace tandro
