// Adding or opening from the typed text: the new task's fields from the list it was typed into, Return on the create
// row, a draft and another task, the Return key's title, and "Add Task" as one undo step redone with the same id.
#include "WorkspaceFixture.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::idOf;
using test::numberedFilter;
using test::numberedTask;
using test::projectNumber;
using test::taskNumber;

using AddTask = test::WorkspaceFixture;

// The defaults leave due day and project unrestricted, so a case that names just its statuses
// tests the status rule alone.
TaskQuery queryOf(TaskStatusSet statuses, DueRule due = DueRule::any, ProjectRule projects = ProjectRule::any())
{
    TaskQuery query;
    query.statuses = statuses;
    query.due = due;
    query.projects = std::move(projects);
    return query;
}

// Each case opens one saved filter under one sidebar item, types the same title and compares the
// status, due day and project the new task gets. The fixture's clock stands at 2025-03-10 15:00
// UTC, which is why "today" is 2025-03-10 in the table and "tomorrow" 2025-03-11.
TEST_F(AddTask, TheNewTaskShowsWhereItWasTyped)
{
    using enum TaskStatus;
    const QUuid P = projectNumber(1), Q = projectNumber(2);
    // The first two members after the name are input and the last three are what the task should
    // carry. An empty sidebar means the list of all tasks; an empty due or project means the task
    // must have none.
    struct Case
    {
        const char *name;
        std::optional<QUuid> sidebar;
        TaskQuery query;
        TaskStatus status;
        std::optional<QString> due;
        std::optional<QUuid> project;
    };
    const Case cases[] = {
        {"the active list: todo, due today", std::nullopt, *TaskFilter::active().builtInQuery(), todo,
         QStringLiteral("2025-03-10"), std::nullopt},
        {"draft and backlog: a draft", std::nullopt, queryOf({draft, backlog}), draft, QStringLiteral("2025-03-10"),
         std::nullopt},
        {"backlog only: no due day", std::nullopt, queryOf({backlog}), backlog, std::nullopt, std::nullopt},
        {"done only: a todo", std::nullopt, queryOf({done}), todo, QStringLiteral("2025-03-10"), std::nullopt},
        {"due tomorrow", std::nullopt, queryOf({todo}, DueRule::tomorrow), todo, QStringLiteral("2025-03-11"),
         std::nullopt},
        {"due in the next week: today", std::nullopt, queryOf({todo}, DueRule::nextSevenDays), todo,
         QStringLiteral("2025-03-10"), std::nullopt},
        {"scheduled: today", std::nullopt, queryOf({todo}, DueRule::scheduled), todo, QStringLiteral("2025-03-10"),
         std::nullopt},
        {"overdue: no due day", std::nullopt, queryOf({todo}, DueRule::overdue), todo, std::nullopt, std::nullopt},
        {"unscheduled: no due day", std::nullopt, queryOf({todo}, DueRule::unscheduled), todo, std::nullopt,
         std::nullopt},
        {"typed into project P", P, queryOf(TaskStatusSet::all()), todo, QStringLiteral("2025-03-10"), P},
        {"the sidebar's project before the filter's", P, queryOf({todo}, DueRule::any, ProjectRule::only({Q})), todo,
         QStringLiteral("2025-03-10"), P},
        {"a filter of exactly project Q", std::nullopt, queryOf({todo}, DueRule::any, ProjectRule::only({Q})), todo,
         QStringLiteral("2025-03-10"), Q},
        {"a filter of two projects: none", std::nullopt, queryOf({todo}, DueRule::any, ProjectRule::only({P, Q})), todo,
         QStringLiteral("2025-03-10"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The filter is stored under number 1, the same number the selection below asks for.
        attach({{}, {}, {numberedFilter(1, QStringLiteral("Typed"), c.query)}});
        controller.applySelection({c.sidebar ? SidebarItem::project(*c.sidebar) : SidebarItem::all(),
                                   TaskFilter::custom(test::filterNumber(1))});
        controller.addTask(QStringLiteral("  Buy milk \n"));
        // Asserted, not expected, because first() on an empty list is undefined.
        ASSERT_EQ(store().tasks().size(), 1);
        const TaskItem task = store().tasks().first();
        EXPECT_EQ(task.title, QStringLiteral("Buy milk"));
        EXPECT_EQ(task.status, c.status);
        EXPECT_EQ(task.dueDate, c.due);
        EXPECT_EQ(task.projectId, c.project);
        // Detaching ends the case, and the next attach starts without this task; otherwise the
        // size check of 1 would fail from the second case on.
        controller.attachStore(std::nullopt);
    }
}

TEST_F(AddTask, EveryFieldOfTheNewTask)
{
    attach();
    controller.addTask(QStringLiteral("Call the bank"));
    ASSERT_EQ(store().tasks().size(), 1);
    const TaskItem task = store().tasks().first();
    EXPECT_FALSE(task.id.isNull());
    EXPECT_EQ(task.userId, test::WorkspaceUser);
    EXPECT_EQ(task.notes, QString());
    // 1741618800 is 2025-03-10 15:00:00 UTC, the same moment createdAt is checked against below.
    EXPECT_EQ(task.position, 1741618800.0) << "the moment in seconds since 1970";
    EXPECT_EQ(task.createdBy, QStringLiteral("user"));
    EXPECT_EQ(task.createdAt, test::utc("2025-03-10T15:00:00Z"));
    EXPECT_EQ(task.updatedAt, task.createdAt);
    // One field that is set makes the whole expression true, so this fails as soon as any of the
    // nine optional fields has a value.
    EXPECT_FALSE(task.priority || task.recurrence || task.remindAt || task.reminderKind || task.blockedBy ||
                 task.agentKeyId || task.agentLabel || task.completedAt || task.completionNote);

    // Blank text or no Store: nothing.
    controller.addTask(QStringLiteral(" \t\n\u2028 "));
    // The blank text includes U+2028, the Unicode line separator, so trimming has to cover more
    // than ASCII spaces.
    EXPECT_EQ(store().tasks().size(), 1);
    // The one step is from the first add: ignored text must not leave an empty undo step either.
    EXPECT_EQ(store().undoStack().size(), 1);
    controller.attachStore(std::nullopt);
    // With the Store gone there is nothing to read back, so the check is that the call returns
    // normally.
    controller.addTask(QStringLiteral("Call the bank"));
}

TEST_F(AddTask, AddTaskIsOneStepRedoneWithTheSameId)
{
    attach();
    controller.addTask(QStringLiteral("Water the plants"));
    ASSERT_EQ(store().undoStack().size(), 1);
    EXPECT_EQ(controller.undoTitle(), QStringLiteral("Undo Add Task"));
    // A copy taken before the undo, because the Store's own item is gone by the time the redo is
    // compared with it.
    const TaskItem added = store().tasks().first();
    controller.undo();
    EXPECT_TRUE(store().tasks().isEmpty());
    EXPECT_TRUE(store().undoStack().isEmpty()) << "the delete it replays records nothing";
    EXPECT_EQ(controller.redoTitle(), QStringLiteral("Redo Add Task"));
    controller.redo();
    ASSERT_EQ(store().tasks().size(), 1);
    // Compared as a whole item, so a redo that built a fresh task from the title, with a new id,
    // would not match.
    EXPECT_EQ(store().tasks().first(), added);
    EXPECT_EQ(store().undoStack().size(), 1);
    EXPECT_TRUE(store().redoStack().isEmpty());
    controller.undo();
    EXPECT_TRUE(store().tasks().isEmpty()) << "undone again after the redo";
}

// Walks Return through its outcomes in one session: accept a draft, open a task, end a range, add
// from the typed text. The steps build on each other, so their order matters; task 1 is a draft
// just until the first Return.
TEST_F(AddTask, ReturnOnTheCreateRowADraftAndATask)
{
    TaskItem draft = numberedTask(1, TaskStatus::draft);
    attach({{draft, numberedTask(2)}});
    EXPECT_EQ(controller.returnKeyTitle(), QStringLiteral("Open")) << "the todo section comes before the drafts";
    controller.selectRow(idOf(1));
    EXPECT_EQ(controller.returnKeyTitle(), QStringLiteral("Accept"));
    controller.activateSelectedRow();
    EXPECT_EQ(statusOf(1), TaskStatus::todo);
    EXPECT_EQ(controller.editingTask(), std::nullopt) << "the list stays in front";

    controller.selectRow(idOf(2));
    EXPECT_EQ(controller.returnKeyTitle(), QStringLiteral("Open"));
    controller.extendSelectionBy(-1);
    controller.activateSelectedRow();
    EXPECT_EQ(controller.editingTask(), taskNumber(1)) << "the cursor row opens";
    EXPECT_EQ(controller.selectionAnchor(), std::nullopt);
    // Opening must not change the status; the draft's Return did.
    EXPECT_EQ(statusOf(1), TaskStatus::todo);
    // Closes the opened task so that the next steps act on the list again.
    controller.setEditingTask(std::nullopt);

    // Past the end of the rows Return only ends the range.
    controller.setSelectedIndex(7);
    // The list has two rows, so index 7 names none. The anchor gives Return a range to end, and
    // the title stays "Open" although nothing opens.
    controller.setSelectionAnchor(idOf(1));
    EXPECT_EQ(controller.returnKeyTitle(), QStringLiteral("Open"));
    controller.activateSelectedRow();
    EXPECT_EQ(controller.selectionAnchor(), std::nullopt);
    EXPECT_EQ(controller.editingTask(), std::nullopt);

    // Read beforehand because the check further down is on the difference: adding must ask for
    // focus exactly once.
    const int focus = controller.focusToken();
    controller.setSearchText(QStringLiteral("  Buy oat milk \n"));
    // With text typed, index 0 is the create row, hence "Add" instead of "Open".
    controller.setSelectedIndex(0);
    EXPECT_EQ(controller.returnKeyTitle(), QStringLiteral("Add"));
    controller.activateSelectedRow();
    // After the add the field is empty, the cursor is back at the top and focus is asked for in
    // the search field, ready for the next title.
    EXPECT_TRUE(controller.searchText().isEmpty());
    EXPECT_EQ(controller.selectedIndex(), 0);
    EXPECT_EQ(controller.focusToken(), focus + 1);
    EXPECT_EQ(controller.focusRequest(), WorkspaceController::FocusRequest::search);
    const QList<TaskItem> tasks = store().tasks();
    // Two attached tasks and the new one, which the Store lists last.
    ASSERT_EQ(tasks.size(), 3);
    EXPECT_EQ(tasks.last().title, QStringLiteral("Buy oat milk"));
}

} // namespace
} // namespace tandro
