// The task actions on the selection: complete or reopen, move to a status, complete with a note and its two
// notices, copy an agent prompt, reorder among siblings, delete, step through the categories, each change one undo
// step with the cursor where it belongs; and the actions on a task open in the detail.
#include "WorkspaceFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace tandro {
namespace {

using test::idOf;
using test::numberedTask;
using test::taskNumber;

// Runs the controller's task actions and reads their effect back from the Store, the undo stack,
// the cursor and the rows shown. A test fills a Store, places the cursor or a range, calls one
// action and checks that the tasks meant to change did so in a single undo step. Tables cover the
// variants, detaching the Store after a case so that undo counts start again from zero. Selection
// decides which tasks an action takes, except while a task is open in the detail, which then comes
// first. The helper here makes a task wait on another by number, whether or not that other task is
// in the list.
TaskItem blockedBy(TaskItem task, int blocker)
{
    task.blockedBy = taskNumber(blocker);
    return task;
}

class TaskActions : public test::WorkspaceFixture
{
protected:
    // Filling the Store adds nothing to the stack, which is why tests can compare with absolute
    // counts straight after attaching.
    qsizetype undoSteps() { return store().undoStack().size(); }
    // Answers in the order the numbers are given, not in row order, so an expectation reads the
    // same after tasks have moved between sections.
    QList<TaskStatus> statuses(std::initializer_list<int> tasks)
    {
        QList<TaskStatus> found;
        for (const int n : tasks) {
            found.append(statusOf(n));
        }
        return found;
    }
};

TEST_F(TaskActions, ToggleDone)
{
    using enum TaskStatus;
    struct Case
    {
        const char *name;
        QList<TaskItem> tasks;
        int first, last; // the selected rows, by task number; 0: the cursor on the create row
        QList<TaskStatus> after;
        // The title the Store gives the undo step, which also shows whether the batch was treated
        // as completing or reopening.
        const char *undoName;
    };
    const Case cases[] = {
        {"one done task reopens", {numberedTask(1, done)}, 1, 1, {todo}, "Move to Todo"},
        {"one open task completes", {numberedTask(1, doing)}, 1, 1, {done}, "Complete"},
        {"two done and one todo all complete",
         {numberedTask(1, done), numberedTask(2, done), numberedTask(3, todo)},
         1,
         3,
         {done, done, done},
         "Complete"},
        {"only done tasks reopen",
         {numberedTask(1, done), numberedTask(2, done), numberedTask(3, done)},
         1,
         3,
         {todo, todo, todo},
         "Move to Todo"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        attach({c.tasks});
        // The active list leaves out done tasks, so the cases that start with one need the list of
        // all tasks to have a row to select.
        controller.applySelection(WorkCategory::all().selection());
        selectRange(c.first, c.last);
        // Read before the action, because the cursor is expected to keep its index while the range
        // around it ends.
        const int cursor = controller.selectedIndex();
        controller.toggleDone();
        QList<TaskStatus> now;
        for (qsizetype n = 1; n <= c.tasks.size(); ++n) {
            now.append(statusOf(int(n)));
        }
        EXPECT_EQ(now, c.after);
        ASSERT_EQ(undoSteps(), 1) << "one undo step, whatever the count";
        EXPECT_EQ(store().undoTitle(), QString::fromUtf8(c.undoName));
        EXPECT_EQ(controller.selectedIndex(), cursor);
        EXPECT_EQ(controller.selectionAnchor(), std::nullopt) << "a batch ends its range";
        controller.undo();
        for (qsizetype n = 1; n <= c.tasks.size(); ++n) {
            EXPECT_EQ(statusOf(int(n)), c.tasks.at(n - 1).status) << "undone";
        }
        controller.attachStore(std::nullopt);
    }

    // No task under the cursor: the create row changes nothing.
    attach({{numberedTask(1)}});
    // The text matches no task title, so the create row is what the cursor stands on.
    controller.setSearchText(QStringLiteral("Nothing like it"));
    controller.toggleDone();
    EXPECT_EQ(statusOf(1), todo);
    EXPECT_EQ(undoSteps(), 0);
}

TEST_F(TaskActions, MoveSelection)
{
    attach({{numberedTask(1), numberedTask(2), numberedTask(3), numberedTask(4)}});
    selectRange(2, 4);
    controller.moveSelection(TaskStatus::doing);
    EXPECT_EQ(statuses({1, 2, 3, 4}),
              (QList<TaskStatus>{TaskStatus::todo, TaskStatus::doing, TaskStatus::doing, TaskStatus::doing}));
    // Three tasks changed, but they were written as one batch, so one undo takes them back
    // together.
    EXPECT_EQ(undoSteps(), 1);
    EXPECT_EQ(store().undoTitle(), QStringLiteral("Move to Doing"));
    EXPECT_EQ(controller.selectionAnchor(), std::nullopt);

    // Selecting one row gives the second move a single task, to be undone separately from the
    // batch before it.
    controller.selectRow(idOf(1));
    controller.moveSelection(TaskStatus::backlog);
    EXPECT_EQ(statusOf(1), TaskStatus::backlog);
    EXPECT_EQ(undoSteps(), 2);
    // The first undo returns task 1 from backlog, the second returns tasks 2 to 4 from doing.
    controller.undo();
    controller.undo();
    EXPECT_EQ(statuses({1, 2, 3, 4}), QList<TaskStatus>(4, TaskStatus::todo));
}

TEST_F(TaskActions, CompleteWithNote)
{
    using enum TaskStatus;
    struct Case
    {
        const char *name;
        TaskItem task;
        // Empty means the Store has no settings row at all, which is not the same as a row with
        // notes turned off.
        std::optional<UserSettings> settings;
        bool range; // tasks 1 and 2 selected
        TaskStatus after;
        bool cardOpen;
        // The title of the expected notice; an empty text stands for no notice.
        const char *notice;
    };
    // In settingsWith the first flag is for chains and the second for completion notes. Refusals
    // come in two kinds: a repeating task is passed over silently, while a range or disabled notes
    // raise a notice. In both, the status stays as it was and no card opens.
    const Case cases[] = {
        {"an open task completes and its card opens", numberedTask(1), test::settingsWith(true, true), false, done,
         true, ""},
        {"without a settings row notes are on", numberedTask(1), std::nullopt, false, done, true, ""},
        {"a done task only opens its card", numberedTask(1, done), std::nullopt, false, done, true, ""},
        {"a repeating task: nothing", test::repeating(numberedTask(1)), std::nullopt, false, todo, false, ""},
        {"two tasks: one at a time", numberedTask(1), std::nullopt, true, todo, false, "Select One Task"},
        {"notes off: offers to turn them on", numberedTask(1), test::settingsWith(true, false), false, todo, false,
         "Completion Notes Are Off"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Task 2 is present in every case so that the range case has a second row to extend to.
        attach({{c.task, numberedTask(2)}, {}, {}, c.settings});
        controller.applySelection(WorkCategory::all().selection());
        controller.selectRow(idOf(1));
        if (c.range) {
            controller.extendSelectionBy(1);
        }
        // Taken before the action, so the later check measures what the action itself added.
        const qsizetype steps = undoSteps();
        controller.completeWithNote();
        EXPECT_EQ(statusOf(1), c.after);
        EXPECT_EQ(controller.notingCompletion(), c.cardOpen ? std::optional(taskNumber(1)) : std::nullopt);
        EXPECT_EQ(controller.notice() ? controller.notice()->title : QString(), QString::fromUtf8(c.notice));
        // A step is expected only when the status changed. The task that was already done opens
        // its card and adds none, since opening the card is not a change to the task.
        EXPECT_EQ(undoSteps(), steps + (c.task.status != c.after ? 1 : 0));
        controller.attachStore(std::nullopt);
    }

    attach({{numberedTask(1)}, {}, {}, test::settingsWith(true, false)});
    controller.completeWithNote();
    ASSERT_TRUE(controller.notice().has_value());
    // A copy, because the controller's own notice is cleared below before the action runs. The
    // action has to work without the notice still being up.
    const WorkspaceController::Notice notice = *controller.notice();
    EXPECT_EQ(notice.message,
              QStringLiteral("Turn them on to complete a task with a note. They live in Settings → Workflow."));
    EXPECT_EQ(notice.actionTitle, QStringLiteral("Turn On"));
    EXPECT_EQ(statusOf(1), TaskStatus::todo);
    controller.setNotice(std::nullopt); // the alert's button takes the notice down first
    // Does two things in order: it turns the setting on, then repeats the completion that was
    // refused. The user does not have to ask for it a second time.
    notice.action();
    EXPECT_TRUE(store().settings()->completionNotes);
    EXPECT_EQ(statusOf(1), TaskStatus::done) << "the refused action ran";
    EXPECT_EQ(controller.notingCompletion(), taskNumber(1));
}

TEST_F(TaskActions, TheNoticeAndTheNoteActionHoldTheControllerWeakly)
{
    // Both callbacks are declared outside the inner block so that they outlive the controller that
    // made them.
    std::function<void()> turnOn;
    std::function<void()> note;
    {
        // A separate controller is needed because this test destroys it halfway, while the
        // fixture's own must last until the test ends.
        auto other =
            std::make_unique<WorkspaceController>(StoreOptions{dataFolder.path(), &clock, &test::offlineClient()});
        other->attachStore(test::WorkspaceUser);
        test::fillStore(*other->store(), {{numberedTask(1)}, {}, {}, test::settingsWith(true, false)});
        note = other->noteCompletion(numberedTask(1));
        // Called once while the controller lives, to show that the callback does work and that its
        // later silence comes from the controller being gone.
        note();
        EXPECT_EQ(other->notingCompletion(), taskNumber(1));
        EXPECT_EQ(other->store()->task(taskNumber(1))->status, TaskStatus::todo) << "the note action changes nothing";
        // Takes the card down again, so that the next call starts with no note under way.
        other->setNotingCompletion(std::nullopt);
        other->completeWithNote();
        ASSERT_TRUE(other->notice().has_value());
        turnOn = other->notice()->action;
    }
    test::drainEvents();
    // The controller is destroyed by now. There is nothing left to compare: the test passes if
    // both callbacks notice this and return without touching it.
    note();
    turnOn();
}

TEST_F(TaskActions, CopyToPrompt)
{
    // The ids of the numbered tasks here contain digits alone, so they cannot show letter case.
    // This id has hexadecimal letters, which pins the prompt to lower case without braces. The
    // task keeps the position of number 3 and so stays between 2 and 4.
    const TaskItem lettered = [] {
        TaskItem task = numberedTask(3);
        task.id = QUuid(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
        return task;
    }();
    attach({{numberedTask(1), numberedTask(2), lettered, numberedTask(4)}});
    QClipboard *clipboard = QGuiApplication::clipboard();
    // A known text is put in first, so that an action that wrongly cleared or replaced it would
    // show.
    clipboard->setText(QStringLiteral("kept"));
    controller.setSearchText(QStringLiteral("Nothing like it"));
    controller.copyToPrompt();
    EXPECT_EQ(clipboard->text(), QStringLiteral("kept")) << "nothing selected: the clipboard is left alone";

    controller.setSearchText(QString());
    controller.selectRow(idOf(2));
    // Two rows further than task 2, which takes in the lettered task and task 4 but leaves out
    // task 1.
    controller.extendSelectionBy(2);
    controller.copyToPrompt();
    // The prompts follow row order and are joined by a line break, with none after the last. The
    // escaped bytes are the UTF-8 form of the long dash, hence the conversion from UTF-8.
    const QString expected = QString::fromUtf8(
        "Work on my Tandro task 00000001-0000-4000-8000-000000000002.\n"
        "Look it up with the Tandro MCP server (get_task) \xE2\x80\x94 it holds the brief and its attachments.\n"
        "Work on my Tandro task 6f9619ff-8b86-d011-b42d-00c04fc964ff.\n"
        "Look it up with the Tandro MCP server (get_task) \xE2\x80\x94 it holds the brief and its attachments.\n"
        "Work on my Tandro task 00000001-0000-4000-8000-000000000004.\n"
        "Look it up with the Tandro MCP server (get_task) \xE2\x80\x94 it holds the brief and its attachments.");
    EXPECT_EQ(clipboard->text(), expected);
    EXPECT_EQ(clipboard->text().toUtf8(), expected.toUtf8());
}

TEST_F(TaskActions, MoveUpAndDownAmongSiblings)
{
    attach({{numberedTask(1), numberedTask(2), numberedTask(3)}});
    controller.selectRow(idOf(2));
    ASSERT_TRUE(controller.canMoveSelectedTask());
    controller.moveSelectedTask(-1);
    EXPECT_EQ(shownIds(), (QStringList{"h-todo", idOf(2), idOf(1), idOf(3)}));
    EXPECT_EQ(controller.selectedRow()->id(), idOf(2)) << "the cursor follows the task";
    EXPECT_EQ(undoSteps(), 1);
    // Task 2 is already at the top. The call is harmless, and it must not leave an empty undo step
    // that the user would later have to step through.
    controller.moveSelectedTask(-1);
    EXPECT_EQ(undoSteps(), 1) << "the first moves no further up";
    // Two moves take task 2 from first to last: 2, 1, 3 becomes 1, 2, 3 and then 1, 3, 2.
    controller.moveSelectedTask(+1);
    controller.moveSelectedTask(+1);
    EXPECT_EQ(shownIds(), (QStringList{"h-todo", idOf(1), idOf(3), idOf(2)}));
    EXPECT_EQ(controller.selectedIndex(), 2);
    controller.moveSelectedTask(+1);
    EXPECT_EQ(shownIds(), (QStringList{"h-todo", idOf(1), idOf(3), idOf(2)})) << "the last moves no further down";
    // One undo goes from 1, 3, 2 back to 1, 2, 3. That also shows that the blocked move before it
    // recorded nothing.
    controller.undo();
    EXPECT_EQ(shownIds(), (QStringList{"h-todo", idOf(1), idOf(2), idOf(3)}));
}

TEST_F(TaskActions, MovingIsRefused)
{
    // The two queries each change one field of a default query, so each filter case has a single
    // reason to be refused.
    TaskQuery byTitle;
    byTitle.sort = SortRule::title;
    TaskQuery flat;
    flat.grouped = false;
    using Steps = std::function<void(WorkspaceController &)>;
    struct Case
    {
        const char *name;
        // Runs with the cursor already on task 2, which could be moved in the plain list. The step
        // then adds the one condition that forbids it.
        Steps steps;
    };
    const std::vector<Case> cases = {
        {"while searching",
         [](WorkspaceController &c) {
             c.setSearchText(QStringLiteral("Task"));
             // The search puts the create row first, so the cursor is placed on a task again;
             // otherwise the refusal could come from having no task selected.
             c.selectRow(idOf(2));
         }},
        {"with a range", [](WorkspaceController &c) { c.extendSelectionBy(1); }},
        {"a done task", [](WorkspaceController &c) { c.selectRow(idOf(4)); }},
        {"a filter sorted by title",
         [](WorkspaceController &c) { c.applySelection(WorkCategory::custom(test::filterNumber(1)).selection()); }},
        {"a filter not grouped",
         [](WorkspaceController &c) { c.applySelection(WorkCategory::custom(test::filterNumber(2)).selection()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        attach({{numberedTask(1), numberedTask(2), numberedTask(3), numberedTask(4, TaskStatus::done)},
                {},
                {test::numberedFilter(1, QStringLiteral("By title"), byTitle),
                 test::numberedFilter(2, QStringLiteral("Flat"), flat)}});
        // Task 4 is done and would have no row in the active list, so its case needs the list of
        // all tasks.
        controller.applySelection(WorkCategory::all().selection());
        controller.selectRow(idOf(2));
        c.steps(controller);
        EXPECT_FALSE(controller.canMoveSelectedTask());
        const QList<TaskItem> before = store().tasks();
        // The action is called although the query said no. It has to refuse by itself, for
        // instance when a shortcut reaches it without asking first.
        controller.moveSelectedTask(-1);
        EXPECT_EQ(store().tasks(), before);
        EXPECT_EQ(undoSteps(), 0);
        controller.attachStore(std::nullopt);
    }
}

TEST_F(TaskActions, SiblingsForMove)
{
    // 1 and 3 wait on 2; 5 waits on 9, which is not in the list; 6 names itself.
    const QList<TaskItem> withChains{blockedBy(numberedTask(1), 2), numberedTask(2),
                                     blockedBy(numberedTask(3), 2), numberedTask(4),
                                     blockedBy(numberedTask(5), 9), blockedBy(numberedTask(6), 6)};
    // A numbered task has its number as its position, so positions serve as short names for the
    // tasks in the expected lists.
    const auto numbers = [](const QList<TaskItem> &tasks) {
        QList<int> found;
        for (const TaskItem &task : tasks) {
            found.append(int(task.position));
        }
        return found;
    };
    attach({withChains});
    // The Store has no settings row here, and chains still count as shown: the siblings of task 1
    // are the tasks waiting on 2, itself included.
    EXPECT_EQ(numbers(controller.siblingsForMove(withChains.at(0), withChains)), (QList<int>{1, 3}))
        << "those waiting on the same task";
    EXPECT_EQ(numbers(controller.siblingsForMove(withChains.at(3), withChains)), (QList<int>{2, 4, 5, 6}))
        << "a blocker outside the list, or the task itself, counts as none";
    // The same group seen from task 5: its blocker 9 is not in the list, so it belongs with the
    // tasks that wait on nothing.
    EXPECT_EQ(numbers(controller.siblingsForMove(withChains.at(4), withChains)), (QList<int>{2, 4, 5, 6}));

    // With chains off the blockers no longer split the list into levels, so all six tasks are
    // siblings.
    test::setStoreSettings(store(), test::settingsWith(false, true));
    EXPECT_EQ(numbers(controller.siblingsForMove(withChains.at(0), withChains)), (QList<int>{1, 2, 3, 4, 5, 6}))
        << "chains off: the whole list";

    // With chains shown, moving a waiting task steps over the tasks at other levels.
    test::fillStore(store(), {{numberedTask(1), numberedTask(2), blockedBy(numberedTask(3), 1),
                               blockedBy(numberedTask(4), 1), numberedTask(5)}});
    controller.selectRow(idOf(4));
    // The rows are 1, 3, 4, 2, 5, with 3 and 4 placed under the task they wait on. Moving 4 up
    // swaps it with 3 and gives 1, 4, 3, 2, 5.
    controller.moveSelectedTask(-1);
    EXPECT_EQ(shownIds(), (QStringList{"h-todo", idOf(1), idOf(4), idOf(3), idOf(2), idOf(5)}));
    controller.moveSelectedTask(-1);
    EXPECT_EQ(controller.selectedRow()->id(), idOf(4)) << "the first of its level stays";
    controller.selectRow(idOf(2));
    // The next sibling of task 2 is 5, as both wait on nothing. The pair 4 and 3 stays under task
    // 1 and is not counted as a step.
    controller.moveSelectedTask(+1);
    EXPECT_EQ(shownIds(), (QStringList{"h-todo", idOf(1), idOf(4), idOf(3), idOf(5), idOf(2)}));
}

TEST_F(TaskActions, DeleteOneOrARange)
{
    attach({{numberedTask(1), numberedTask(2), numberedTask(3), numberedTask(4), numberedTask(5)}});
    controller.selectRow(idOf(5));
    // Task 5 was at index 4; four rows remain, so the cursor comes back to index 3.
    controller.deleteSelection();
    EXPECT_FALSE(store().task(taskNumber(5)));
    EXPECT_EQ(store().undoTitle(), QStringLiteral("Delete Task"));
    EXPECT_EQ(controller.selectedIndex(), 3) << "clamped onto the new last row";

    controller.selectRow(idOf(4));
    // Extended upwards, from index 3 to index 1. Deletion has to work out the first row of the
    // range itself, whichever end the cursor is on.
    controller.extendSelectionTo(idOf(2));
    controller.deleteSelection();
    EXPECT_EQ(shownIds(), (QStringList{"h-todo", idOf(1)}));
    EXPECT_EQ(undoSteps(), 2);
    EXPECT_EQ(store().undoTitle(), QStringLiteral("Delete 3 Tasks"));
    // The first deleted row was index 1, but one row is left, so the index is brought down to 0.
    EXPECT_EQ(controller.selectedIndex(), 0) << "where the first deleted row was, clamped";
    EXPECT_EQ(controller.selectionAnchor(), std::nullopt);

    // Brings tasks 2, 3 and 4 back together. Task 5 stays deleted, because its deletion was an
    // earlier step of its own.
    controller.undo();
    EXPECT_EQ(shownIds(), (QStringList{"h-todo", idOf(1), idOf(2), idOf(3), idOf(4)}));
    controller.selectRow(idOf(2));
    // Extended downwards this time, so the cursor is at index 2 when the rows go. It must return
    // to index 1, the start of the range, where task 4 now stands.
    controller.extendSelectionTo(idOf(3));
    controller.deleteSelection();
    EXPECT_EQ(shownIds(), (QStringList{"h-todo", idOf(1), idOf(4)}));
    EXPECT_EQ(controller.selectedIndex(), 1) << "on the row that took the first deleted row's place";
}

TEST_F(TaskActions, StepCategoryWraps)
{
    // The single project closes the list of categories, which makes it the far end for wrapping in
    // both directions.
    attach({{}, {test::numberedProject(1, QStringLiteral("Home"))}});
    struct Case
    {
        const char *name;
        WorkSelection from;
        int step;
        WorkSelection to;
    };
    const WorkSelection backlog = WorkCategory::backlog().selection();
    const WorkSelection home = WorkCategory::project(test::projectNumber(1)).selection();
    // The active list comes first, backlog after it and the project last. A project combined with
    // the backlog filter still takes the project's place, so stepping forward from it wraps to the
    // first. A filter missing from the Store has no place, and stepping back from it lands on the
    // last.
    const Case cases[] = {
        {"forward", WorkCategory::active().selection(), +1, backlog},
        {"back", backlog, -1, WorkCategory::active().selection()},
        {"from the last to the first", home, +1, WorkCategory::active().selection()},
        {"from the first to the last", WorkCategory::active().selection(), -1, home},
        {"a combined project counts as the project",
         {home.sidebar, TaskFilter::backlog()},
         +1,
         WorkCategory::active().selection()},
        {"from a filter not listed, back to the last", WorkCategory::custom(test::filterNumber(9)).selection(), -1,
         home},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller.applySelection(c.from);
        // Moved off 0 on purpose, so that the later check can tell a reset cursor from one that
        // was left alone.
        controller.setSelectedIndex(2);
        controller.stepCategory(c.step);
        EXPECT_EQ(controller.selection(), c.to);
        EXPECT_TRUE(controller.filterIsChosen());
        EXPECT_EQ(controller.selectedIndex(), 0);
    }
}

TEST_F(TaskActions, WithATaskOpenTheActionsTakeThatTaskAlone)
{
    // The list under the detail: task 1 was opened, then the cursor moved on (the row left the list, or a click
    // elsewhere), and a range of 2 and 3 is still marked.
    attach({{numberedTask(1), numberedTask(2), numberedTask(3)}});
    controller.selectRow(idOf(2));
    controller.extendSelectionBy(1);
    // From here the open task comes before the list selection, although the range of 2 and 3 is
    // still in place.
    controller.setEditingTask(taskNumber(1));
    // Kept for comparison: acting on the open task must leave the list's cursor and range as they
    // are, unlike a batch on the range, which ends it.
    const int cursor = controller.selectedIndex();
    const std::optional<QString> anchor = controller.selectionAnchor();

    // Ctrl+Return twice: the open task is done, then open again; nothing else changes.
    controller.toggleDone();
    EXPECT_EQ(statuses({1, 2, 3}), (QList<TaskStatus>{TaskStatus::done, TaskStatus::todo, TaskStatus::todo}));
    controller.toggleDone();
    EXPECT_EQ(statuses({1, 2, 3}), QList<TaskStatus>(3, TaskStatus::todo));
    EXPECT_EQ(controller.selectedIndex(), cursor);
    EXPECT_EQ(controller.selectionAnchor(), anchor);

    controller.moveSelection(TaskStatus::doing);
    EXPECT_EQ(statuses({1, 2, 3}), (QList<TaskStatus>{TaskStatus::doing, TaskStatus::todo, TaskStatus::todo}));

    // In the list a range of two would be refused with a notice. Here the action has one task to
    // take, so it completes task 1 and opens its card.
    controller.completeWithNote();
    EXPECT_FALSE(controller.notice().has_value()) << "the range behind the detail is not asked about";
    EXPECT_EQ(statuses({1, 2, 3}), (QList<TaskStatus>{TaskStatus::done, TaskStatus::todo, TaskStatus::todo}));
    EXPECT_EQ(controller.notingCompletion(), taskNumber(1));
    EXPECT_EQ(controller.selectionAnchor(), anchor);

    // An open task the Store no longer holds hands the actions back to the list.
    controller.setNotingCompletion(std::nullopt);
    // An id that no task in the Store has, as when the open task has been removed from elsewhere.
    controller.setEditingTask(test::numberedId(1, 99));
    controller.selectRow(idOf(3));
    // With the open task not found, the action falls back to the row under the cursor, task 3,
    // instead of doing nothing.
    controller.toggleDone();
    EXPECT_EQ(statusOf(3), TaskStatus::done);
}

} // namespace
} // namespace tandro
