// The keyboard selection: the cursor over the selectable rows, ranges started and extended with Shift, what the
// actions read as selected, and a selection that outlives a change of the rows.
#include "WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace tandro {
namespace {

using test::idOf;
using test::numberedTask;
using test::taskNumber;

using RowSelection = test::WorkspaceFixture;

// Runs the controller's cursor and range calls against a small Store and checks what it then
// reports as selected. A table test attaches a Store for each case, runs that case's steps,
// compares the cursor, the anchor and three readings of the selection, and detaches again. A
// second test covers the controller with no Store and with an empty list. The cursor is a plain
// index and the anchor a row id, so the two react differently when the rows change beneath them.
// The helper reduces tasks to ids and keeps their order, which lets a test check the sequence as
// well as the members.
QList<QUuid> idsOf(const QList<TaskItem> &tasks)
{
    QList<QUuid> ids;
    for (const TaskItem &task : tasks) {
        ids.append(task.id);
    }
    return ids;
}

TEST_F(RowSelection, Cases)
{
    // Rows: doing header, A, B, todo header, C; selectable A, B, C. In search: the create row, then T1 and T2.
    const QList<TaskItem> abc{numberedTask(1, TaskStatus::doing), numberedTask(2, TaskStatus::doing),
                              numberedTask(3, TaskStatus::todo)};
    // The ids are named once here because the expectations below use them both as an unordered set
    // and as a list.
    const QUuid A = taskNumber(1), B = taskNumber(2), C = taskNumber(3);
    using Steps = std::function<void(WorkspaceController &, Store &)>;
    struct Case
    {
        const char *name;
        QList<TaskItem> tasks;
        Steps steps;
        // Counts selectable rows and skips headers: C is the fifth row of the list but has cursor
        // 2.
        int cursor;
        // A row id, not an index. It is empty when no range is under way, and it can name a row
        // that carries no task, such as the create row.
        std::optional<QString> anchor;
        QSet<QUuid> selected;
        // Runs from top to bottom of the list, whichever way the range was extended.
        QList<QUuid> inRowOrder;
        // Empty when the cursor is on the create row or past the end of the rows.
        std::optional<QUuid> cursorTask;
    };
    const std::vector<Case> cases = {
        {"Shift-Down twice from A",
         abc,
         [](WorkspaceController &c, Store &) {
             // No cursor is set first, so this relies on a newly attached Store starting at index
             // 0. The first call anchors A and moves to 1, the second keeps that anchor and moves
             // to 2.
             c.extendSelectionBy(1);
             c.extendSelectionBy(1);
         },
         2,
         idOf(1),
         {A, B, C},
         {A, B, C},
         C},
        {"then a plain Down ends the range",
         abc,
         [](WorkspaceController &c, Store &) {
             c.extendSelectionBy(1);
             c.extendSelectionBy(1);
             c.stepSelection(1);
         },
         2,
         std::nullopt,
         {C},
         {C},
         C},
        {"moving back past the anchor turns the range",
         abc,
         [](WorkspaceController &c, Store &) {
             c.setSelectedIndex(1);
             c.extendSelectionBy(1);
             // From 2 back to 0 while the anchor stays on B at 1, so the range becomes 0 to 1: A
             // joins it and C drops out.
             c.extendSelectionBy(-2);
         },
         0,
         idOf(2),
         {A, B},
         {A, B},
         A},
        {"Shift-Down on the last row anchors it",
         abc,
         [](WorkspaceController &c, Store &) {
             c.setSelectedIndex(2);
             // The cursor has nowhere to go, yet the call still sets the anchor, so a later
             // extension upwards would start from C.
             c.extendSelectionBy(1);
         },
         2,
         idOf(3),
         {C},
         {C},
         C},
        {"a step stops at the ends",
         abc,
         [](WorkspaceController &c, Store &) {
             c.stepSelection(-1);
             // Five steps from index 0 would pass the end; the cursor stops at 2, the last
             // selectable row, and does not wrap.
             c.stepSelection(5);
         },
         2,
         std::nullopt,
         {C},
         {C},
         C},
        {"a header's id or an unknown id moves nothing",
         abc,
         [](WorkspaceController &c, Store &) {
             c.setSelectedIndex(1);
             c.extendSelectionBy(1);
             // From here three calls name rows that cannot be selected. They must leave the anchor
             // alone too: the range B to C made above is still whole afterwards.
             c.selectRow(QStringLiteral("h-todo"));
             c.selectRow(idOf(9));
             c.extendSelectionTo(QStringLiteral("h-doing"));
         },
         2,
         idOf(2),
         {B, C},
         {B, C},
         C},
        {"a click selects its row and ends the range",
         abc,
         [](WorkspaceController &c, Store &) {
             c.extendSelectionBy(1);
             c.selectRow(idOf(3));
         },
         2,
         std::nullopt,
         {C},
         {C},
         C},
        {"Shift-click above the cursor, then below the anchor",
         abc,
         [](WorkspaceController &c, Store &) {
             c.setSelectedIndex(1);
             c.extendSelectionTo(idOf(1));
             // The anchor is still B from the first extension, not A where the cursor now stands,
             // so the range is B to C and A is dropped.
             c.extendSelectionTo(idOf(3));
         },
         2,
         idOf(2),
         {B, C},
         {B, C},
         C},
        {"after the list shrank the cursor is past the end",
         abc,
         [](WorkspaceController &c, Store &s) {
             c.setSelectedIndex(2);
             // Changing the tasks does not correct the cursor. Index 2 now points past the single
             // row, and the readings must come back empty instead of failing.
             test::fillStore(s, {{numberedTask(1, TaskStatus::doing)}});
         },
         2,
         std::nullopt,
         {},
         {},
         std::nullopt},
        {"until it is clamped",
         abc,
         [](WorkspaceController &c, Store &s) {
             c.setSelectedIndex(2);
             test::fillStore(s, {{numberedTask(1, TaskStatus::doing)}});
             c.clampSelection();
         },
         0,
         std::nullopt,
         {A},
         {A},
         A},
        {"a row leaving above the cursor: the cursor keeps its index",
         abc,
         [](WorkspaceController &c, Store &s) {
             c.setSelectedIndex(1);
             // B moves up to index 0 and task 3 takes index 1. The cursor follows the position,
             // not the task, so the selection passes from B to C.
             test::fillStore(s, {{numberedTask(2, TaskStatus::doing), numberedTask(3)}});
         },
         1,
         std::nullopt,
         {C},
         {C},
         C},
        {"a range whose anchor task went: the cursor's task alone",
         abc + QList<TaskItem>{numberedTask(4)},
         [](WorkspaceController &c, Store &s) {
             c.extendSelectionBy(1);
             // The stored anchor still names task 1, but no row has that id. Neither end of the
             // list stands in for it: otherwise task 2 above the cursor or task 4 below it would
             // be selected as well.
             test::fillStore(s, {{numberedTask(2, TaskStatus::doing), numberedTask(3), numberedTask(4)}});
         },
         1,
         idOf(1),
         {C},
         {C},
         C},
        {"the create row alone selects nothing",
         {numberedTask(4), numberedTask(5)},
         [](WorkspaceController &c, Store &) { c.setSearchText(QStringLiteral("Tas")); },
         0,
         std::nullopt,
         {},
         {},
         std::nullopt},
        {"from the create row Shift-Down twice",
         {numberedTask(4), numberedTask(5)},
         [](WorkspaceController &c, Store &) {
             c.setSearchText(QStringLiteral("Tas"));
             // The anchor becomes the create row, which lies inside the range but adds no task.
             // The results list task 5 before task 4, so the cursor at index 2 is on task 4, and
             // the row order differs from the order the tasks were given in.
             c.extendSelectionBy(1);
             c.extendSelectionBy(1);
         },
         2,
         QStringLiteral("create-row"),
         {taskNumber(4), taskNumber(5)},
         {taskNumber(5), taskNumber(4)},
         taskNumber(4)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Store &s = attach({c.tasks});
        c.steps(controller, s);
        EXPECT_EQ(controller.selectedIndex(), c.cursor);
        EXPECT_EQ(controller.selectionAnchor(), c.anchor);
        EXPECT_EQ(controller.selectedRows(), c.selected);
        EXPECT_EQ(idsOf(controller.selectedTasks()), c.inRowOrder);
        const std::optional<TaskItem> task = controller.selectedTask();
        EXPECT_EQ(task ? std::optional(task->id) : std::nullopt, c.cursorTask);
        // Detaching ends the case, so that the next one does not inherit its cursor or range.
        controller.attachStore(std::nullopt);
    }
}

TEST_F(RowSelection, WithoutRowsNothingMoves)
{
    // The setters take a value without checking it against the rows; stepping and extending are
    // what need rows, and they leave both values untouched.
    controller.setSelectedIndex(3);
    controller.setSelectionAnchor(QStringLiteral("create-row"));
    controller.stepSelection(1);
    controller.extendSelectionBy(1);
    EXPECT_EQ(controller.selectedIndex(), 3) << "no Store";
    EXPECT_EQ(controller.selectionAnchor(), QStringLiteral("create-row"));

    attach();
    controller.setSelectedIndex(3);
    controller.setSelectionAnchor(QStringLiteral("create-row"));
    controller.stepSelection(1);
    controller.extendSelectionBy(-1);
    controller.selectRow(QStringLiteral("create-row"));
    EXPECT_EQ(controller.selectedIndex(), 3) << "an empty list";
    EXPECT_EQ(controller.selectionAnchor(), QStringLiteral("create-row"));
    // Clamping is the call that repairs stale state: with no rows the index falls to 0 and the
    // anchor, which names no present row, is cleared.
    controller.clampSelection();
    EXPECT_EQ(controller.selectedIndex(), 0);
    EXPECT_EQ(controller.selectionAnchor(), std::nullopt);
    // A negative index is out of range at the other end and is brought up to 0, the one row there
    // is.
    controller.setSelectedIndex(-4);
    test::fillStore(store(), {{numberedTask(1)}});
    controller.clampSelection();
    EXPECT_EQ(controller.selectedIndex(), 0);
}

} // namespace
} // namespace tandro
