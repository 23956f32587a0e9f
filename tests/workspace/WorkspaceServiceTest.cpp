// The controller against the local service in-process, as the panel drives it: a task added from the typed text,
// three tasks completed as one step, undone and redone, each step read back by a second Store of the same user on a
// session of its own, as another device would see it.
#include "TwoDevices.h"
#include "WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tandro {
namespace {

using namespace std::chrono_literals;

class WorkspaceService : public test::TwoDevices
{
protected:
    // The panel's writes reached the service, and the other device read the tasks again.
    void seenElsewhere()
    {
        Store &panel = *controller->store();
        ASSERT_TRUE(test::waitUntil([&panel] { return panel.isIdle(); }, 10s));
        EXPECT_EQ(panel.errorMessage(), std::nullopt);
        test::run(other->refresh(true), 10s);
    }
    TaskStatus elsewhere(const QUuid &id)
    {
        const std::optional<TaskItem> task = other->task(id);
        EXPECT_TRUE(task.has_value());
        return task ? task->status : TaskStatus::backlog;
    }
};

TEST_F(WorkspaceService, AddCompleteUndoAndRedoAsAnotherDeviceSeesThem)
{
    controller->attachStore(userId);
    Store &panel = *controller->store();
    test::run(panel.refresh(true), 10s);

    // Typed into the field, added with Return on the create row.
    controller->setSearchText(QStringLiteral("  Buy milk "));
    ASSERT_EQ(controller->returnKeyTitle(), QStringLiteral("Add"));
    controller->activateSelectedRow();
    controller->addTask(QStringLiteral("Call the bank"));
    controller->addTask(QStringLiteral("Water the plants"));
    ASSERT_EQ(panel.tasks().size(), 3);
    seenElsewhere();
    ASSERT_EQ(other->tasks().size(), 3);
    const TaskItem milk = panel.tasks().first();
    EXPECT_EQ(other->task(milk.id)->title, QStringLiteral("Buy milk"));
    EXPECT_EQ(other->task(milk.id)->dueDate, milk.dueDate) << "due today, as typed into the active list";

    // All three selected and completed: one step.
    controller->setSelectedIndex(0);
    controller->extendSelectionBy(2);
    ASSERT_EQ(controller->selectedRows().size(), 3);
    const QList<TaskItem> three = controller->selectedTasks();
    const qsizetype steps = panel.undoStack().size();
    controller->toggleDone();
    EXPECT_EQ(panel.undoStack().size(), steps + 1);
    seenElsewhere();
    for (const TaskItem &task : three) {
        EXPECT_EQ(elsewhere(task.id), TaskStatus::done);
    }

    controller->undo();
    seenElsewhere();
    for (const TaskItem &task : three) {
        EXPECT_EQ(elsewhere(task.id), TaskStatus::todo);
    }

    controller->redo();
    seenElsewhere();
    for (const TaskItem &task : three) {
        EXPECT_EQ(elsewhere(task.id), TaskStatus::done);
    }

    // Undoing an addition deletes the row there too.
    controller->addTask(QStringLiteral("Undo me"));
    const QUuid added = panel.tasks().last().id;
    seenElsewhere();
    EXPECT_TRUE(other->task(added).has_value());
    controller->undo();
    seenElsewhere();
    EXPECT_FALSE(other->task(added).has_value());
}

} // namespace
} // namespace tandro
