// Task edits against the local service: the debounced patch, status changes and completion notes, manual moves and
// their renumbering, the completion of repeating tasks, blockers, inserts and the history rows they write.
#include "StoreWriteFixture.h"

#include "model/Reminder.h"
#include "store/StoreTestSeam.h"
#include "store/TaskActivity.h"
#include "store/UndoNames.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::idsOf;
using test::utc;

using StoreEdits = test::StoreWriteTest;
using StoreEditedLists = test::StoreFixture;

// Ten edits 30 ms apart take 300 ms in all. Each edit starts the delay anew, so the patch leaves
// only after the last one and carries the sum of the changes.
TEST_F(StoreEdits, TenEditsInABurstMakeOnePatchWithEveryFieldAndOneHistoryBatch)
{
    Store &store = openStore();
    const TaskItem original = newTask(QStringLiteral("Draft the plan"));
    seed(store, {original});
    // The signal stands for row writes in these tests. The spy is created after seeding so that
    // its count starts at zero for the burst.
    QSignalSpy rowWrites(&store, &Store::writeQueuesChanged);
    for (int i = 0; i < 10; ++i) {
        // `updateTask` stores the task whole, so each edit starts from the current one. Starting
        // from `original` would take back the notes of round 3 in round 4.
        TaskItem task = *store.task(original.id);
        task.title = QStringLiteral("Plan v%1").arg(i);
        if (i == 3) {
            task.notes = QStringLiteral("Keep it short");
        }
        if (i == 5) {
            task.priority = TaskPriority::high;
        }
        if (i == 7) {
            task.dueDate = QStringLiteral("2024-05-20");
        }
        store.updateTask(task);
        // The mark counts changes and is not a flag: it reads 1 after the first edit and 10 after
        // the last. A finished write compares it with the change it carried.
        EXPECT_EQ(store.pendingTasks().value(original.id), i + 1);
        clock.advance(30ms);
    }
    EXPECT_EQ(rowWrites.count(), 0) << "nothing is written while the edits keep coming";
    ASSERT_TRUE(settle(store));
    EXPECT_EQ(rowWrites.count(), 1) << "one row write for the whole burst";
    EXPECT_TRUE(store.pendingTasks().isEmpty()) << "released by the write that carried the tenth change";

    const std::optional<TaskItem> written = serverTask(original.id);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->title, QStringLiteral("Plan v9"));
    EXPECT_EQ(written->notes, QStringLiteral("Keep it short"));
    EXPECT_EQ(written->priority, TaskPriority::high);
    EXPECT_EQ(written->dueDate, QStringLiteral("2024-05-20"));

    ASSERT_GE(store.history().size(), 4);
    const QList<Activity> rows = store.history().mid(0, 4);
    struct Expected
    {
        Activity::Field field;
        std::optional<QString> oldValue;
        std::optional<QString> newValue;
    };
    // The rows compare the task before the burst with the task after it, so none of "Plan v0" to
    // "Plan v8" appears. Their order is fixed by field: the notes changed before the priority and
    // the due day, yet come last. A notes row records that they changed, without either text.
    const Expected expected[] = {
        {Activity::Field::title, QStringLiteral("Draft the plan"), QStringLiteral("Plan v9")},
        {Activity::Field::due, std::nullopt, QStringLiteral("2024-05-20")},
        {Activity::Field::priority, std::nullopt, QStringLiteral("high")},
        {Activity::Field::notes, std::nullopt, std::nullopt},
    };
    for (qsizetype i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].field, expected[i].field);
        EXPECT_EQ(rows[i].oldValue, expected[i].oldValue);
        EXPECT_EQ(rows[i].newValue, expected[i].newValue);
        EXPECT_EQ(rows[i].action, Activity::Action::updated);
        EXPECT_EQ(rows[i].device, DeviceKind::mac);
    }
    EXPECT_TRUE(waitForActivity(4)) << "the rows reach the server too";
    EXPECT_EQ(store.undoStack().size(), 1) << "the burst is one undo step";
    EXPECT_EQ(store.undoTitle(), QStringLiteral("Rename"));
}

// A second change made while the first write is under way must stay protected until its own write
// is done.
TEST_F(StoreEdits, EditsFurtherApartWriteInOrderAndTheOlderWriteKeepsTheNewerMark)
{
    Store &store = openStore();
    TaskItem task = newTask(QStringLiteral("Original"));
    seed(store, {task});
    task.title = QStringLiteral("First");
    store.updateTask(task);
    clock.advance(350ms); // the first patch goes out
    // Reads the task back because storing the first edit also changed other fields, such as
    // `updatedAt`.
    task = *store.task(task.id);
    task.title = QStringLiteral("Second");
    store.updateTask(task);
    EXPECT_EQ(store.pendingTasks().value(task.id), 2);
    // This waits for the write already sent without moving the clock, so the second patch is still
    // held by its delay and the server shows "First".
    ASSERT_TRUE(waitForWrites(store));
    EXPECT_EQ(serverTask(task.id)->title, QStringLiteral("First"));
    // The finished write carried change 1 while the mark stands at 2, so the mark stays. Releasing
    // it here would let a sync replace "Second" with the server's "First".
    EXPECT_EQ(store.pendingTasks().value(task.id), 2) << "the first write does not release the second change";
    ASSERT_TRUE(settle(store));
    EXPECT_EQ(serverTask(task.id)->title, QStringLiteral("Second"));
    EXPECT_TRUE(store.pendingTasks().isEmpty());
}

// The store remembers which notes are unsent, and a patch includes the note just for those tasks.
// Once it is written, later patches leave the column out.
TEST_F(StoreEdits, TheCompletionNoteIsSentOnlyWithThePatchAfterItChanged)
{
    Store &store = openStore();
    const TaskItem task = newTask(QStringLiteral("Ship it"));
    seed(store, {task});
    store.setStatus(TaskStatus::done, *store.task(task.id), QStringLiteral("  Shipped on time  "));
    EXPECT_EQ(store.task(task.id)->completionNote, QStringLiteral("  Shipped on time  ")) << "kept as written";
    EXPECT_EQ(store.task(task.id)->completedAt, TimeContext::now());
    ASSERT_TRUE(settle(store));
    EXPECT_EQ(serverTask(task.id)->completionNote, QStringLiteral("  Shipped on time  "));

    // Another device changes the note; a later title change here must not overwrite it.
    test::run(client->from(QStringLiteral("tasks"))
                  .update(QJsonObject{{"completion_note", "Edited elsewhere"}})
                  .eq(QStringLiteral("id"), task.id)
                  .execute({}));
    // The local task still holds "Shipped on time". A patch made from every field would send that
    // old note back over the other device's text.
    TaskItem renamed = *store.task(task.id);
    renamed.title = QStringLiteral("Ship it now");
    store.updateTask(renamed);
    ASSERT_TRUE(settle(store));
    const std::optional<TaskItem> written = serverTask(task.id);
    EXPECT_EQ(written->title, QStringLiteral("Ship it now"));
    EXPECT_EQ(written->completionNote, QStringLiteral("Edited elsewhere"));
}

TEST_F(StoreEdits, DeletingWithinTheDelayDropsTheWaitingPatch)
{
    Store &store = openStore();
    const TaskItem task = newTask(QStringLiteral("Short-lived"));
    seed(store, {task});
    QSignalSpy rowWrites(&store, &Store::writeQueuesChanged);
    TaskItem renamed = task;
    renamed.title = QStringLiteral("Renamed");
    store.updateTask(renamed);
    // 100 ms is shorter than the delay, so the rename is still waiting when the delete comes.
    clock.advance(100ms);
    store.deleteTask(*store.task(task.id));
    ASSERT_TRUE(settle(store));
    EXPECT_EQ(rowWrites.count(), 1) << "only the delete is written";
    EXPECT_FALSE(serverTask(task.id));
    // History rows travel apart from row writes, so the test waits for the first to arrive before
    // it counts them.
    ASSERT_TRUE(waitForActivity(1));
    const QList<Activity> rows = serverActivity();
    ASSERT_EQ(rows.size(), 1) << "no history rows for the dropped edit";
    EXPECT_EQ(rows.first().action, Activity::Action::deleted);
    EXPECT_EQ(rows.first().title, QStringLiteral("Renamed")) << "the task as it was when deleted";
}

TEST_F(StoreEdits, StoringAnEditNormalisesItAndClearedFieldsReachTheServerAsNull)
{
    Store &store = openStore();
    TaskItem open = newTask(QStringLiteral("Open"));
    open.dueDate = QStringLiteral("2024-05-20");
    open.remindAt = utc("2024-05-16T13:00:00Z");
    open.reminderKind = ReminderKind::alarm;
    TaskItem done = newTask(QStringLiteral("Done"), TaskStatus::done);
    done.completedAt = utc("2024-05-01T10:00:00Z");
    done.completionNote = QStringLiteral("Went well");
    TaskItem finished = done;
    // A copy with its own id, so one done task can be reopened while the other stays done.
    finished.id = QUuid::createUuid();
    seed(store, {open, done, finished});

    TaskItem edited = open;
    edited.dueDate.reset();
    // `reminderKind` is left set on purpose: the store has to drop it when the time goes.
    edited.remindAt.reset();
    store.updateTask(edited);
    EXPECT_EQ(store.task(open.id)->reminderKind, std::nullopt) << "no reminder kind without a reminder time";
    EXPECT_EQ(store.task(open.id)->updatedAt, TimeContext::now());

    TaskItem reopened = done;
    // The completion time and note are still in the task passed in; the store clears both because
    // the status is no longer done.
    reopened.status = TaskStatus::todo;
    store.updateTask(reopened);
    EXPECT_EQ(store.task(done.id)->completedAt, std::nullopt);
    EXPECT_EQ(store.task(done.id)->completionNote, std::nullopt);

    TaskItem stillDone = finished;
    stillDone.title = QStringLiteral("Done again");
    clock.advance(2s);
    store.updateTask(stillDone);
    // The clock stands at 15 May, so a completion time set again by this edit would differ from 1
    // May.
    EXPECT_EQ(store.task(finished.id)->completedAt, utc("2024-05-01T10:00:00Z"))
        << "a task already done keeps its time";
    EXPECT_EQ(store.task(finished.id)->completionNote, QStringLiteral("Went well"));

    ASSERT_TRUE(settle(store));
    const std::optional<TaskItem> written = serverTask(open.id);
    // A column missing from a patch keeps its value on the server, so a cleared field has to be
    // sent as an explicit null.
    EXPECT_EQ(written->dueDate, std::nullopt);
    EXPECT_EQ(written->remindAt, std::nullopt);
    EXPECT_EQ(written->reminderKind, std::nullopt);
}

TEST_F(StoreEdits, SetStatusChangesOnlyWhatDiffersAndNotesMustHoldText)
{
    Store &store = openStore();
    const TaskItem blank = newTask(QStringLiteral("Blank note"));
    const TaskItem same = newTask(QStringLiteral("Same status"), TaskStatus::doing);
    seed(store, {blank, same});

    // A note of nothing but whitespace counts as none. Trimming serves this check alone, since a
    // note with text keeps its outer spaces.
    store.setStatus(TaskStatus::done, blank, QStringLiteral(" \n\t "));
    EXPECT_EQ(store.task(blank.id)->status, TaskStatus::done);
    EXPECT_EQ(store.task(blank.id)->completionNote, std::nullopt);
    EXPECT_FALSE(store.unsavedCompletionNotes().contains(blank.id)) << "no note, nothing to send";
    EXPECT_EQ(store.undoTitle(), QStringLiteral("Complete"));

    const qsizetype steps = store.undoStack().size();
    // The task is already in this status, so the call ends before it makes an undo step or a
    // pending mark.
    store.setStatus(TaskStatus::doing, same);
    EXPECT_EQ(store.undoStack().size(), steps);
    EXPECT_FALSE(store.pendingTasks().contains(same.id));

    // The result is the number of tasks changed, and zero leaves the undo stack alone as well.
    EXPECT_EQ(store.setStatusOfTasks(TaskStatus::doing, {same.id}), 0) << "nothing would change";
    EXPECT_EQ(store.undoStack().size(), steps);
}

// A move reads the new position from the neighbours in the list it is given, which shows the moved
// task already in its new place.
TEST_F(StoreEdits, MovesTakeTheMidpointOrAStepBeyondAndAWornGapRenumbersTheListOnTheServer)
{
    Store &store = openStore();
    const TaskItem first = newTask(QStringLiteral("First"), TaskStatus::todo, 10);
    const TaskItem second = newTask(QStringLiteral("Second"), TaskStatus::todo, 11);
    const TaskItem moving = newTask(QStringLiteral("Moving"), TaskStatus::todo, 30);
    seed(store, {first, second, moving});

    struct Case
    {
        const char *name;
        QList<TaskItem> list;
        double position;
    };
    // From neighbours at 10 and 11: the top is 10 - 1 = 9, the bottom 11 + 1 = 12, and between
    // them (10 + 11) / 2 = 10.5. Without neighbours the task keeps its 30.
    const Case cases[] = {
        {"to the top", {moving, first, second}, 9},
        {"to the bottom", {first, second, moving}, 12},
        {"between", {first, moving, second}, 10.5},
        {"alone", {moving}, 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store.moveTask(*store.task(moving.id), TaskStatus::todo, c.list);
        EXPECT_EQ(store.task(moving.id)->position, c.position);
        // `moving` still has position 30, so storing it again gives each case the same start.
        store.updateTask(moving);
    }
    const TaskItem before = *store.task(moving.id);
    store.moveTask(before, TaskStatus::todo, {first, second});
    EXPECT_EQ(*store.task(moving.id), before) << "a task that is not in the list stays";
    ASSERT_TRUE(settle(store));

    // Neighbours a hair apart: the midpoint would not keep them in order, so the list is numbered afresh.
    TaskItem close = second;
    // The midpoint, 10 + 5e-11, would still be a distinct double. The list is therefore renumbered
    // at a minimum gap, well before the precision of a double runs out.
    close.position = 10 + 1e-10;
    store.updateTask(close);
    ASSERT_TRUE(settle(store));
    const qsizetype steps = store.undoStack().size();
    // The renumbering follows the order of this list and gives 1, 2 and 3. The new status goes to
    // the moved task alone.
    store.moveTask(*store.task(moving.id), TaskStatus::doing,
                   {*store.task(first.id), *store.task(moving.id), *store.task(second.id)});
    EXPECT_EQ(store.task(first.id)->position, 1);
    EXPECT_EQ(store.task(moving.id)->position, 2);
    EXPECT_EQ(store.task(moving.id)->status, TaskStatus::doing);
    EXPECT_EQ(store.task(second.id)->position, 3);
    EXPECT_EQ(store.undoStack().size(), steps + 1) << "the renumbering is one step";
    EXPECT_EQ(store.undoTitle(), QStringLiteral("Move to Doing"));
    ASSERT_TRUE(settle(store));
    // The server's order is read from the positions, so this fails if a neighbour's new number was
    // not written.
    EXPECT_EQ(idsOf(serverTasks()), (QList<QUuid>{first.id, moving.id, second.id}));
    EXPECT_EQ(serverTask(second.id)->position, 3) << "every renumbered row is written";
    EXPECT_EQ(serverTask(moving.id)->status, TaskStatus::doing);

    // One undo must restore each renumbered row, not just the moved one. The comparison is exact,
    // so 10 + 1e-10 has to survive the trip to the server and back unrounded.
    store.undo();
    ASSERT_TRUE(settle(store));
    EXPECT_EQ(serverTask(second.id)->position, 10 + 1e-10);
    EXPECT_EQ(serverTask(moving.id)->status, TaskStatus::todo);
}

TEST_F(StoreEdits, CompletingARepeatingTaskLeavesADoneCopyAndMovesTheTaskOn)
{
    // Today is Wednesday 15 May 2024.
    struct Case
    {
        const char *name;
        Recurrence recurrence;
        std::optional<QString> due;
        TaskStatus status;
        std::optional<QString> copyDue;
        QString nextDue;
        TaskStatus nextStatus;
    };
    // The copy takes the last occurrence up to today, and the task moves to the one after. Daily
    // from the 13th gives 15 and 16; weekly from Friday the 10th gives 10 and 17, as the 17th is
    // still ahead. A due day in the future is itself the copy's: 20, then 21. With no due day the
    // copy has none, and the task counts from today: 15 + 7 = 22.
    const Case cases[] = {
        {"daily, overdue", Recurrence::daily, QStringLiteral("2024-05-13"), TaskStatus::todo,
         QStringLiteral("2024-05-15"), QStringLiteral("2024-05-16"), TaskStatus::todo},
        {"weekly, due last Friday", Recurrence::weekly, QStringLiteral("2024-05-10"), TaskStatus::doing,
         QStringLiteral("2024-05-10"), QStringLiteral("2024-05-17"), TaskStatus::doing},
        {"daily, due later", Recurrence::daily, QStringLiteral("2024-05-20"), TaskStatus::backlog,
         QStringLiteral("2024-05-20"), QStringLiteral("2024-05-21"), TaskStatus::todo},
        {"weekly, no due day", Recurrence::weekly, std::nullopt, TaskStatus::draft, std::nullopt,
         QStringLiteral("2024-05-22"), TaskStatus::todo},
        {"weekdays, due yesterday", Recurrence::weekdays, QStringLiteral("2024-05-14"), TaskStatus::todo,
         QStringLiteral("2024-05-15"), QStringLiteral("2024-05-16"), TaskStatus::todo},
        {"monthly, years overdue", Recurrence::monthly, QStringLiteral("1990-01-31"), TaskStatus::todo,
         QStringLiteral("2024-04-28"), QStringLiteral("2024-05-28"), TaskStatus::todo},
    };
    Store &store = openStore();
    QList<TaskItem> tasks;
    for (const Case &c : cases) {
        TaskItem task = newTask(QString::fromLatin1(c.name), c.status);
        task.recurrence = c.recurrence;
        task.dueDate = c.due;
        // Each task gets the same reminder, so the checks can show that it is absent from the copy
        // and unchanged on the task.
        task.remindAt = utc("2024-05-16T13:00:00Z");
        tasks.append(task);
    }
    seed(store, tasks);
    QList<QUuid> copies;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const std::optional<QUuid> copyId = store.completeTask(tasks[i]);
        ASSERT_TRUE(copyId);
        // Kept in step with `tasks`, so that index i finds the copy of task i once everything has
        // been written.
        copies.append(*copyId);
        const std::optional<TaskItem> copy = store.task(*copyId);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->title, tasks[i].title);
        EXPECT_EQ(copy->status, TaskStatus::done);
        EXPECT_EQ(copy->dueDate, c.copyDue);
        // The copy records one finished occurrence. Without a recurrence or a reminder it neither
        // repeats nor rings.
        EXPECT_EQ(copy->recurrence, std::nullopt);
        EXPECT_EQ(copy->remindAt, std::nullopt);
        EXPECT_EQ(copy->completedAt, TimeContext::now());
        const TaskItem moved = *store.task(tasks[i].id);
        // The monthly case goes step by step from the date before: 31 January 1990 becomes 28
        // February, and the day stays 28 from then on. The last step up to today is 28 April 2024
        // and the next 28 May. Adding months to the first date in one go would give other days.
        EXPECT_EQ(moved.dueDate, c.nextDue);
        EXPECT_EQ(moved.status, c.nextStatus);
        EXPECT_EQ(moved.remindAt, tasks[i].remindAt) << "the reminder stays with the task";
        EXPECT_EQ(store.undoTitle(), QStringLiteral("Complete"));
    }
    ASSERT_TRUE(settle(store));
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(serverTask(copies[i])->dueDate, cases[i].copyDue);
        EXPECT_EQ(serverTask(tasks[i].id)->dueDate, cases[i].nextDue);
    }
}

// `completeTask` handles repeating tasks and reports nothing for others, so the caller falls back
// on `setStatus`. `updateTask` has to notice the change to done by itself.
TEST_F(StoreEdits, MarkingATaskDoneCompletesARepeatingTaskAndSetsThePlainOnesStatus)
{
    Store &store = openStore();
    const TaskItem plain = newTask(QStringLiteral("Plain"));
    TaskItem repeating = newTask(QStringLiteral("Water the plants"));
    repeating.recurrence = Recurrence::daily;
    repeating.dueDate = QStringLiteral("2024-05-15");
    seed(store, {plain, repeating});

    EXPECT_EQ(store.completeTask(plain), std::nullopt);
    EXPECT_TRUE(store.undoStack().isEmpty()) << "a task that does not repeat is not completed here";
    store.setStatus(TaskStatus::done, plain, QStringLiteral("All good"));
    EXPECT_EQ(store.task(plain.id)->status, TaskStatus::done);
    EXPECT_EQ(store.tasks().size(), 2) << "no copy of a plain task";

    // The detail pane stores the whole task with status done: a repeating one completes instead.
    TaskItem ticked = repeating;
    ticked.status = TaskStatus::done;
    ticked.completionNote = QStringLiteral("ignored");
    store.updateTask(ticked);
    EXPECT_EQ(store.task(repeating.id)->status, TaskStatus::todo);
    EXPECT_EQ(store.task(repeating.id)->dueDate, QStringLiteral("2024-05-16"));
    EXPECT_EQ(store.tasks().size(), 3);
    ASSERT_TRUE(settle(store));
    EXPECT_EQ(serverTasks().size(), 3);
    EXPECT_EQ(serverTask(plain.id)->completionNote, QStringLiteral("All good"));
}

// A waits on B and B waits on C, so C cannot wait on either. D and E stand outside the chain.
TEST_F(StoreEdits, BlockersThatWouldCloseACircleAreRefused)
{
    Store &store = openStore();
    TaskItem c = newTask(QStringLiteral("C"), TaskStatus::todo, 3);
    TaskItem b = newTask(QStringLiteral("B"), TaskStatus::todo, 2);
    b.blockedBy = c.id;
    TaskItem a = newTask(QStringLiteral("A"), TaskStatus::todo, 1);
    a.blockedBy = b.id;
    const TaskItem done = newTask(QStringLiteral("Done"), TaskStatus::done, 4);
    const TaskItem d = newTask(QStringLiteral("D"), TaskStatus::todo, 5);
    const TaskItem e = newTask(QStringLiteral("E"), TaskStatus::todo, 6);
    seed(store, {a, b, c, done, d, e});

    // B waits on C directly and A through B, so finding A takes a walk along the whole chain.
    EXPECT_EQ(idsOf(store.eligibleBlockers(c.id)), (QList<QUuid>{d.id, e.id}))
        << "not itself, a task waiting on it or a done task";
    // A would close C, A, B, C, and B would close C, B, C. The rest are the task itself, a done
    // task and an id that no task has.
    for (const std::optional<QUuid> &refused :
         {std::optional<QUuid>(a.id), std::optional<QUuid>(b.id), std::optional<QUuid>(c.id),
          std::optional<QUuid>(done.id), std::optional<QUuid>(QUuid::createUuid())}) {
        store.setBlockedBy(refused, *store.task(c.id));
    }
    // C already blocks B, so this is an accepted value that changes nothing, unlike the refusals
    // above.
    store.setBlockedBy(c.id, *store.task(b.id));
    EXPECT_TRUE(store.pendingTasks().isEmpty()) << "refused and unchanged blockers change nothing";
    EXPECT_TRUE(store.undoStack().isEmpty());

    store.setBlockedBy(d.id, *store.task(c.id));
    EXPECT_EQ(store.undoTitle(), QStringLiteral("Change Blocker"));
    store.setBlockedBy(e.id, *store.task(c.id));
    // By position D at 5 would precede E at 6; E leads because it blocks C now.
    EXPECT_EQ(idsOf(store.blockerCandidates(*store.task(c.id))), (QList<QUuid>{e.id, d.id}))
        << "the current blocker comes first";
    store.setBlockedBy(std::nullopt, *store.task(a.id));
    ASSERT_TRUE(settle(store));
    EXPECT_EQ(serverTask(c.id)->blockedBy, e.id);
    EXPECT_EQ(serverTask(a.id)->blockedBy, std::nullopt) << "clearing is always accepted";
}

TEST_F(StoreEdits, SearchListsOpenTasksFirstAndTheLatestChangeFirst)
{
    Store &store = openStore();
    const TaskItem older = newTask(QStringLiteral("Invoice March"));
    const TaskItem finished = newTask(QStringLiteral("Invoice February"), TaskStatus::done);
    const TaskItem newer = newTask(QStringLiteral("Pay the invoice"));
    seed(store, {older, finished, newer});
    // The clock moves between the edits because equal update times would leave their order open.
    clock.advance(1s);
    TaskItem edited = *store.task(older.id);
    edited.notes = QStringLiteral("Ask about the discount");
    store.updateTask(edited);
    clock.advance(1s);
    TaskItem doneLater = *store.task(finished.id);
    doneLater.title = QStringLiteral("Invoice Feb");
    store.updateTask(doneLater);
    // The match ignores case. The edit a second later lifts "Invoice March" over "Pay the
    // invoice", and "Invoice Feb" comes last for being done although its change is the latest.
    EXPECT_EQ(idsOf(store.search(QStringLiteral("invoice"))), (QList<QUuid>{older.id, newer.id, finished.id}));
}

TEST_F(StoreEdits, InsertsWriteTheTaskThenItsAttachmentsAndNeverTwice)
{
    Store &store = openStore();
    const TaskItem task = newTask(QStringLiteral("With files"));
    const QList<Attachment> attachments{newAttachment(task, QStringLiteral("spec")),
                                        newAttachment(task, QStringLiteral("mock"))};
    store.insertTask(task, attachments, Activity::Action::created);
    // Task and attachments are marked from the moment of the insert, so a sync before the writes
    // finish does not take them for rows deleted remotely.
    EXPECT_EQ(store.pendingTasks().value(task.id), 1);
    EXPECT_EQ(store.pendingAttachments().value(attachments[1].id), 1);
    EXPECT_EQ(store.history().first().action, Activity::Action::created);
    ASSERT_TRUE(waitForWrites(store));
    EXPECT_TRUE(store.pendingTasks().isEmpty());
    EXPECT_TRUE(store.pendingAttachments().isEmpty());
    EXPECT_TRUE(serverTask(task.id));
    EXPECT_EQ(idsOf(serverAttachments()), idsOf(attachments));

    const qsizetype historyRows = store.history().size();
    QSignalSpy rowWrites(&store, &Store::writeQueuesChanged);
    // The id is already in the store, so the call does nothing: no second row, no write, and no
    // history row even though the action is a different one.
    store.insertTask(task, {}, Activity::Action::restored);
    EXPECT_EQ(store.history().size(), historyRows);
    EXPECT_EQ(rowWrites.count(), 0);
    EXPECT_EQ(store.tasks().size(), 1);
}

// In-place edits keep the cached lists they cannot reach; every list must read as a full rebuild would give it.
TEST_F(StoreEditedLists, ListsAfterInPlaceEditsMatchAFullRebuild)
{
    // A fixed seed makes each run draw the same edits, so a failing round can be repeated.
    QRandomGenerator random(18);
    const QList<QUuid> projects{test::uid(2, 1), test::uid(2, 2)};
    QList<TaskItem> tasks;
    for (int n = 1; n <= 120; ++n) {
        // 120 tasks share 50 positions and 40 titles, so ties are certain and the lists'
        // tie-breaking is tested too.
        TaskItem task = test::makeTask(n, static_cast<TaskStatus>(random.bounded(5)), random.bounded(50));
        task.title = QStringLiteral("Task %1").arg(random.bounded(40));
        if (random.bounded(3) != 0) {
            task.projectId = projects[random.bounded(2)];
        }
        // A blocker comes from the tasks numbered below n, so the starting set has no circles.
        // Task 1 has none to choose from.
        if (n > 1 && random.bounded(3) == 0) {
            task.blockedBy = test::taskId(1 + int(random.bounded(n - 1)));
        }
        if (random.bounded(2) == 0) {
            // Days run from 05 to 14, padded to two digits to keep the ISO form.
            task.dueDate = QStringLiteral("2025-03-%1").arg(5 + random.bounded(10), 2, 10, QLatin1Char('0'));
        }
        tasks.append(task);
    }
    Store &store = openStore();
    // Sets the tasks directly, without queueing 120 inserts.
    StoreTestSeam(store).setTasks(tasks);

    const QList<TaskQuery> queries = test::queriesOfEveryKind(projects[0]);
    const QList<TaskScope> scopes{TaskScope::all(), TaskScope::project(projects[1])};
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        test::readEveryList(store, scopes, queries); // fills the cache, so the edit below finds it current
        TaskItem edited = store.tasks().at(random.bounded(store.tasks().size()));
        switch (random.bounded(7)) {
        case 0:
            edited.status = static_cast<TaskStatus>(random.bounded(5));
            break;
        case 1:
            edited.title = QStringLiteral("Task %1").arg(random.bounded(40));
            break;
        case 2:
            edited.position = random.bounded(50);
            break;
        case 3:
            edited.projectId = random.bounded(2) == 0 ? std::optional<QUuid>() : projects[random.bounded(2)];
            break;
        case 4:
            // The draw can name the task itself or close a circle. The comparison holds either
            // way, because the second store is given whatever the first one kept.
            edited.blockedBy = random.bounded(3) == 0
                                   ? std::optional<QUuid>()
                                   : std::optional<QUuid>(test::taskId(1 + int(random.bounded(120))));
            break;
        case 5:
            edited.dueDate = QStringLiteral("2025-03-%1").arg(5 + random.bounded(10), 2, 10, QLatin1Char('0'));
            break;
        default:
            edited.status = edited.status == TaskStatus::done ? TaskStatus::todo : TaskStatus::done;
            break;
        }
        store.updateTask(edited);
        // A new store has no cached lists and must build each one. It takes the tasks after the
        // edit, so normalised fields are the same on both sides.
        std::unique_ptr<Store> fresh = makeStore(test::uid(9, 2));
        StoreTestSeam(*fresh).setTasks(store.tasks());
        // Stops at the first difference, as later rounds would only repeat the damage; the trace
        // names the round.
        ASSERT_EQ(test::readEveryList(store, scopes, queries), test::readEveryList(*fresh, scopes, queries));
    }
}

// Inserts, restores, edits and deletes, each read back through the cached lists and the search memo of a Store that
// has just answered them, against a Store that reads the same tasks for the first time.
TEST_F(StoreEdits, ListsAndSearchesAfterInsertsEditsAndDeletesMatchAFreshStore)
{
    QRandomGenerator random(38);
    // Few words in mixed case make most searches hit several tasks, and a change often moves a
    // task into or out of a result.
    const QStringList words{QStringLiteral("Review"), QStringLiteral("report"), QStringLiteral("plan"),
                            QStringLiteral("Update"), QStringLiteral("notes")};
    const auto text = [&]() -> QString {
        return words.at(random.bounded(words.size())) + QLatin1Char(' ') + words.at(random.bounded(words.size()));
    };
    Store &store = openStore();
    QList<TaskItem> seeded;
    for (int n = 0; n < 30; ++n) {
        TaskItem task = newTask(text(), static_cast<TaskStatus>(random.bounded(5)), random.bounded(20));
        if (n > 0 && random.bounded(4) == 0) {
            task.blockedBy = seeded.at(random.bounded(seeded.size())).id;
        }
        seeded.append(task);
    }
    seed(store, seeded);
    const QList<TaskQuery> queries = test::queriesOfEveryKind(QUuid());
    const QList<TaskScope> scopes{TaskScope::all()};
    // "REPORT" tests case, and "plan u" reaches across the space into "plan Update". "e" occurs in
    // four of the five words, so its results are long.
    const QStringList needles{QStringLiteral("re"), QStringLiteral("rep"), QStringLiteral("REPORT"),
                              QStringLiteral("plan u"), QStringLiteral("e")};
    // Gives the comparison stores a folder of their own, so they do not touch the files of the
    // store under test.
    QTemporaryDir referenceFolder;
    QList<TaskItem> deleted;

    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        // Both caches current, so the change below is taken in by them rather than rebuilt.
        test::readEveryList(store, scopes, queries);
        for (const QString &needle : needles) {
            store.search(needle);
        }
        clock.advance(1s);
        // Two draws in six insert, one restores or edits, one edits and two delete. Additions are
        // at least as likely as deletions, which with 30 seeded tasks keeps the list from running
        // empty; the random picks need at least one task.
        switch (random.bounded(6)) {
        case 0:
        case 1: {
            TaskItem added = newTask(text(), static_cast<TaskStatus>(random.bounded(5)), random.bounded(20));
            if (random.bounded(3) == 0) {
                added.blockedBy = store.tasks().at(random.bounded(store.tasks().size())).id;
            }
            // Until the insert below, this blocker names no task in the store, so the arrival also
            // changes how the waiting task is listed. If the same task was drawn as the blocker
            // above, the two wait on each other.
            if (random.bounded(4) == 0) {
                // A task already waits on the one that arrives.
                TaskItem waiting = store.tasks().at(random.bounded(store.tasks().size()));
                waiting.blockedBy = added.id;
                store.updateTask(waiting);
            }
            store.insertTask(added, {}, Activity::Action::created);
            break;
        }
        case 2:
            // Taking the task off the list keeps it from being restored twice. With nothing
            // deleted yet, the round becomes an edit.
            if (!deleted.isEmpty()) {
                store.restoreTask(deleted.takeLast());
                break;
            }
            [[fallthrough]];
        case 3: {
            // The conditional below yields the field itself, not a copy, so the new text lands in
            // either the title or the notes.
            TaskItem edited = store.tasks().at(random.bounded(store.tasks().size()));
            (random.bounded(2) == 0 ? edited.title : edited.notes) = text();
            if (random.bounded(2) == 0) {
                edited.status = static_cast<TaskStatus>(random.bounded(5));
            }
            store.updateTask(edited);
            break;
        }
        default: {
            const TaskItem gone = store.tasks().at(random.bounded(store.tasks().size()));
            // The copy is kept as it was before the delete, for a later round to restore.
            deleted.append(gone);
            store.deleteTask(gone);
            break;
        }
        }
        Store fresh(test::uid(9, 2), StoreOptions{referenceFolder.path(), &clock, client.get()});
        // Read after the change, so both stores hold the same tasks and can differ only in what
        // the first one cached.
        StoreTestSeam(fresh).setTasks(store.tasks());
        ASSERT_EQ(test::readEveryList(store, scopes, queries), test::readEveryList(fresh, scopes, queries));
        for (const QString &needle : needles) {
            ASSERT_EQ(idsOf(store.search(needle)), idsOf(fresh.search(needle))) << needle.toStdString();
            for (const TaskItem &found : store.search(needle)) {
                // Equal ids would not reveal a remembered result that holds an outdated copy, so
                // each hit is compared in full.
                ASSERT_EQ(found, *store.task(found.id)) << "a hit is the task as it is now";
            }
        }
    }
    // The writes queued over the 60 rounds must also finish, including those for tasks deleted or
    // restored before their patch went out.
    EXPECT_TRUE(settle(store));
}

TEST(TaskActivityRows, ProjectsAndBlockersAreNamedAndRemindersKeepTheirTextForm)
{
    // No fixture sets the time here, and the labels depend on zone, locale and the current time.
    // It is noon on 15 May in New York, and the reminder falls at 9:00 the next morning, hence
    // "Tomorrow".
    const ScopedTimeContext time("America/New_York", QLocale(QLocale::English, QLocale::UnitedStates),
                                 utc("2024-05-15T16:00:00Z"));
    const QUuid home = QUuid::createUuid();
    const QUuid blocker = QUuid::createUuid();
    // One lookup serves for projects and tasks alike, since the ids differ. An empty id matches
    // neither and gives no name.
    const NameLookup names = [&](const std::optional<QUuid> &id) -> std::optional<QString> {
        if (id == home) {
            return QStringLiteral("Home");
        }
        if (id == blocker) {
            return QStringLiteral("Buy paint");
        }
        return std::nullopt;
    };
    TaskItem before;
    before.id = QUuid::createUuid();
    before.title = QStringLiteral("Paint the fence");
    before.remindAt = utc("2024-05-16T13:00:00Z");
    TaskItem after = before;
    after.projectId = home;
    // The reminder time is unchanged; the kind alone is enough to make a reminder row.
    after.reminderKind = ReminderKind::alarm;
    after.blockedBy = blocker;
    const QList<Activity> rows =
        taskChangeActivities(QUuid::createUuid(), before, after, names, names, TimeContext::now());
    // Project, reminder and blocker changed, one row each; the equal title adds none.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].field, Activity::Field::project);
    EXPECT_EQ(rows[0].oldValue, std::nullopt);
    EXPECT_EQ(rows[0].newValue, QStringLiteral("Home"));
    EXPECT_EQ(rows[1].field, Activity::Field::reminder);
    const QString label = relativeDateTimeLabel(*before.remindAt, TimeContext::now());
    EXPECT_TRUE(label.startsWith(QStringLiteral("Tomorrow "))) << qPrintable(label);
    EXPECT_EQ(rows[1].oldValue, label);
    // An alarm is the same label with a suffix, so the two values differ even though the time does
    // not.
    EXPECT_EQ(rows[1].newValue, label + QStringLiteral(" \u00B7 urgent"));
    EXPECT_EQ(rows[2].field, Activity::Field::blocked);
    EXPECT_EQ(rows[2].newValue, QStringLiteral("Buy paint"));

    after.projectId = QUuid::createUuid();
    // The row is still written for an unknown project, just without a value. It comes first
    // because the project precedes the other changed fields.
    EXPECT_EQ(taskChangeActivities(QUuid(), before, after, names, names, TimeContext::now()).first().newValue,
              std::nullopt)
        << "a project that is not loaded has no name";
}

} // namespace
} // namespace tandro
