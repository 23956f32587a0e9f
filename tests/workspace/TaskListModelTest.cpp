// The list's item model under Qt's model checker, fed as the controller feeds it: a task edit changes its one row,
// a completion removes one row, a reorder is one move, a search narrows and widens by ranges, and only another
// Store resets it. Rows name themselves for screen readers.
#include "workspace/TaskListModel.h"

#include "WorkspaceFixture.h"
#include "store/StoreTestSeam.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::numberedTask;
using test::taskNumber;

class TaskListModelTest : public test::WorkspaceFixture
{
protected:
    void SetUp() override
    {
        QList<TaskItem> tasks;
        for (int n = 1; n <= 6; ++n) {
            tasks.append(numberedTask(n, n <= 4 ? TaskStatus::todo : TaskStatus::doing));
        }
        attach({.tasks = tasks});
        model.setLookSource(&store(), true);
        feed();
        // From here on every change is checked.
        tester =
            std::make_unique<QAbstractItemModelTester>(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        spies();
    }

    void feed() { model.apply(controller.currentSnapshot()->rows); }
    void spies()
    {
        reset = std::make_unique<QSignalSpy>(&model, &QAbstractItemModel::modelReset);
        inserted = std::make_unique<QSignalSpy>(&model, &QAbstractItemModel::rowsInserted);
        removed = std::make_unique<QSignalSpy>(&model, &QAbstractItemModel::rowsRemoved);
        moved = std::make_unique<QSignalSpy>(&model, &QAbstractItemModel::rowsMoved);
        changed = std::make_unique<QSignalSpy>(&model, &QAbstractItemModel::dataChanged);
    }
    QStringList modelIds() const
    {
        QStringList ids;
        for (int row = 0; row < model.rowCount(); ++row) {
            ids.append(model.data(model.index(row), TaskListModel::RowIdRole).toString());
        }
        return ids;
    }
    void expectInStep() { EXPECT_EQ(modelIds(), shownIds()); }
    void edit(int n, const std::function<void(TaskItem &)> &change)
    {
        QList<TaskItem> tasks = store().tasks();
        for (TaskItem &task : tasks) {
            if (task.id == taskNumber(n)) {
                change(task);
            }
        }
        StoreTestSeam(store()).setTasks(tasks);
    }

    TaskListModel model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<QSignalSpy> reset, inserted, removed, moved, changed;
};

TEST_F(TaskListModelTest, StartsInStepWithTheRows)
{
    EXPECT_EQ(model.rowCount(), 8); // two headers, six tasks
    expectInStep();
    EXPECT_EQ(model.data(model.index(0)).toString(), QStringLiteral("DOING"));
    EXPECT_EQ(model.data(model.index(1)).toString(), QStringLiteral("Task 5"));
    EXPECT_EQ(model.data(model.index(0), Qt::AccessibleTextRole).toString(), QStringLiteral("Doing, 2 tasks"));
    EXPECT_TRUE(
        model.data(model.index(1), Qt::AccessibleTextRole).toString().startsWith(QStringLiteral("Task 5, Doing")));
    EXPECT_FALSE(model.flags(model.index(0)) & Qt::ItemIsSelectable);
    EXPECT_TRUE(model.flags(model.index(1)) & Qt::ItemIsSelectable);
}

TEST_F(TaskListModelTest, AnEditChangesItsRowOnly)
{
    edit(2, [](TaskItem &task) { task.title = QStringLiteral("Renamed"); });
    feed();
    expectInStep();
    ASSERT_EQ(changed->count(), 1);
    const int row = model.indexOfId(test::idOf(2));
    EXPECT_EQ(changed->at(0).at(0).toModelIndex().row(), row);
    EXPECT_EQ(changed->at(0).at(1).toModelIndex().row(), row);
    EXPECT_EQ(model.data(model.index(row)).toString(), QStringLiteral("Renamed"));
    EXPECT_EQ(inserted->count() + removed->count() + moved->count() + reset->count(), 0);
}

TEST_F(TaskListModelTest, ACompletionIsOneRemove)
{
    edit(3, [](TaskItem &task) { task.status = TaskStatus::done; }); // the active list shows no done tasks
    feed();
    expectInStep();
    EXPECT_EQ(removed->count(), 1);
    EXPECT_EQ(inserted->count() + moved->count() + reset->count(), 0);
    EXPECT_EQ(changed->count(), 1); // the section's count
    EXPECT_EQ(model.data(model.index(model.indexOfId(QStringLiteral("h-todo"))), Qt::AccessibleTextRole).toString(),
              QStringLiteral("Todo, 3 tasks"));
}

TEST_F(TaskListModelTest, AReorderIsOneMoveEitherWay)
{
    edit(1, [](TaskItem &task) { task.position = 3.5; }); // down, past two rows
    feed();
    expectInStep();
    EXPECT_EQ(moved->count(), 1);
    edit(4, [](TaskItem &task) { task.position = 0; }); // up, to the top of its section
    feed();
    expectInStep();
    EXPECT_EQ(moved->count(), 2);
    EXPECT_EQ(inserted->count() + removed->count() + reset->count(), 0);
}

TEST_F(TaskListModelTest, ASearchNarrowsAndWidensByRanges)
{
    controller.setSearchText(QStringLiteral("Task"));
    feed();
    expectInStep();
    EXPECT_EQ(model.data(model.index(0)).toString(), QStringLiteral("Add “Task”"));
    controller.setSearchText(QStringLiteral("Task 5"));
    feed();
    expectInStep();
    EXPECT_EQ(model.rowCount(), 1); // the title is there: no create row, one result
    controller.setSearchText(QString());
    feed();
    expectInStep();
    EXPECT_EQ(reset->count(), 0);
    EXPECT_LE(inserted->count(), 4); // a run at a time, not row by row
}

TEST_F(TaskListModelTest, AChangeInManyPlacesIsOneRemoveAndOneInsertBetweenTheRowsThatStay)
{
    QList<TaskItem> tasks;
    for (int n = 1; n <= 60; ++n) {
        tasks.append(numberedTask(n));
    }
    const auto rowsOf = [&tasks](const std::function<bool(int n)> &shown) {
        QList<WorkRow> rows;
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            if (shown(int(i) + 1)) {
                rows.append(WorkRow::task(tasks, taskChain::Place{i, 0, true, {}}));
            }
        }
        return rows;
    };
    const auto idsOf = [](const QList<WorkRow> &rows) {
        QStringList ids;
        for (const WorkRow &row : rows) {
            ids.append(row.id());
        }
        return ids;
    };
    model.apply(rowsOf([](int) { return true; }));
    spies();
    const QPersistentModelIndex top = model.index(1);
    const QPersistentModelIndex bottom = model.index(59);

    // A few places: told precisely, a run at a time.
    QList<WorkRow> next = rowsOf([](int n) { return n != 10 && n != 30 && n != 50; });
    model.apply(next);
    EXPECT_EQ(modelIds(), idsOf(next));
    EXPECT_EQ(removed->count(), 3);
    EXPECT_EQ(inserted->count(), 0);

    // Every other row of the middle (a search typed on): one remove and one insert of the rows between those that
    // stay at the top and the bottom, which keep their identity.
    next = rowsOf([](int n) { return n <= 3 || n >= 58 || n % 2 == 0; });
    spies();
    model.apply(next);
    EXPECT_EQ(modelIds(), idsOf(next));
    EXPECT_EQ(removed->count(), 1);
    EXPECT_EQ(inserted->count(), 1);
    EXPECT_EQ(moved->count() + reset->count(), 0);
    EXPECT_EQ(top.row(), 1);
    EXPECT_EQ(bottom.row(), next.size() - 1);

    // And back.
    next = rowsOf([](int) { return true; });
    model.apply(next);
    EXPECT_EQ(modelIds(), idsOf(next));
    EXPECT_EQ(reset->count(), 0);
}

TEST_F(TaskListModelTest, AnotherStoreResets)
{
    model.reset({});
    EXPECT_EQ(reset->count(), 1);
    EXPECT_EQ(model.rowCount(), 0);
    feed();
    expectInStep();
}

TEST_F(TaskListModelTest, LooksAreMadeOnceAndAgainWhenStale)
{
    const int row = model.indexOfId(test::idOf(2));
    const TaskRowLook &first = model.look(row);
    EXPECT_EQ(&model.look(row), &first);
    Project errands = test::numberedProject(1, QStringLiteral("Errands"));
    edit(2, [](TaskItem &task) { task.projectId = test::projectNumber(1); });
    feed();
    EXPECT_FALSE(model.look(row).project); // the project is not loaded yet
    test::setStoreProjects(store(), {errands});
    model.invalidateLooks();
    ASSERT_TRUE(model.look(row).project);
    EXPECT_EQ(model.look(row).project->name, QStringLiteral("Errands"));
}

} // namespace
} // namespace tandro
