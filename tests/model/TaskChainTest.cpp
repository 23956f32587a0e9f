// The rows of dependency chains: depth, last-child flags and guides for chains, branches, rings and self-blocks; and
// the memo of places, which must lay out again whenever a list's ids or blockers moved.
#include "model/TaskChains.h"

#include "TaskListFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace tandro {
namespace {

using namespace listtest;

// Checks how tasks that block one another are laid out as indented rows. Tests describe tasks by
// small numbers; listOf turns pairs of numbers into tasks, and expectRows compares what
// taskChain::rows returns with a table of these records. The memo test sends a sequence of lists
// through a single PlacesMemo and compares each answer with a direct call to taskChain::places.
struct ExpectedRow
{
    int task;
    qint64 depth;
    bool isLast;
    QList<bool> guides;
};

// Tasks by number; `blockers` maps a task number to the number of the task that blocks it (0: none).
QList<TaskItem> listOf(const QList<std::pair<int, int>> &tasksAndBlockers)
{
    QList<TaskItem> tasks;
    for (const auto &[n, blocker] : tasksAndBlockers) {
        // Zero stands for no blocker, so a task numbered 0 could not be named as one.
        tasks.append(blocker ? blockedBy(task(n), uuid(blocker)) : task(n));
    }
    return tasks;
}

void expectRows(const QList<TaskItem> &tasks, const QList<ExpectedRow> &expected)
{
    const QList<taskChain::Row> rows = taskChain::rows(tasks);
    // ASSERT leaves only this helper, not the test that called it. It is needed because the loop
    // reads both lists by the same index.
    ASSERT_EQ(rows.size(), expected.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(QStringLiteral("row %1").arg(i).toStdString());
        EXPECT_EQ(rows[i].task.id, uuid(expected[i].task));
        EXPECT_EQ(rows[i].depth, expected[i].depth);
        EXPECT_EQ(rows[i].isLast, expected[i].isLast);
        EXPECT_EQ(rows[i].guides, expected[i].guides);
        // A row has one guide for each level above it, so the two must agree whatever the table
        // says.
        EXPECT_EQ(rows[i].guides.size(), rows[i].depth);
    }
}

TEST(TaskChainRows, Shapes)
{
    struct Case
    {
        const char *name;
        QList<std::pair<int, int>> tasks; // (task, blocker) in list order
        QList<ExpectedRow> rows;
    };
    // A guide is true when the ancestor at that level has a sibling still to come. Task 4 has
    // {false, true}: root 1 adds false, and task 2 adds true because 3 follows it. Task 5 has
    // {false, false}, as 3 is the last child. Roots always count as last. A task blocked by itself
    // or by one outside the list is a root, and a ring is opened at its first listed member.
    const Case cases[] = {
        {"no blocked tasks keep list order",
         {{3, 0}, {1, 0}, {2, 0}},
         {{3, 0, true, {}}, {1, 0, true, {}}, {2, 0, true, {}}}},
        {"blocker outside the list", {{1, 99}, {2, 0}}, {{1, 0, true, {}}, {2, 0, true, {}}}},
        {"blocked by itself", {{1, 1}, {2, 1}}, {{1, 0, true, {}}, {2, 1, true, {false}}}},
        {"rows follow the chain, not the list",
         {{3, 2}, {2, 1}, {1, 0}},
         {{1, 0, true, {}}, {2, 1, true, {false}}, {3, 2, true, {false, false}}}},
        {"two children with their own children",
         {{1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 3}},
         {{1, 0, true, {}},
          {2, 1, false, {false}},
          {4, 2, true, {false, true}},
          {3, 1, true, {false}},
          {5, 2, true, {false, false}}}},
        {"a pair blocking each other, A first", {{1, 2}, {2, 1}}, {{1, 0, true, {}}, {2, 1, true, {false}}}},
        {"a pair blocking each other, B first", {{2, 1}, {1, 2}}, {{2, 0, true, {}}, {1, 1, true, {false}}}},
        {"a ring of three with a task hanging below",
         {{1, 3}, {2, 1}, {3, 2}, {4, 2}},
         {{1, 0, true, {}}, {2, 1, true, {false}}, {3, 2, false, {false, false}}, {4, 2, true, {false, false}}}},
        {"rings come after every root's tree",
         {{1, 2}, {2, 1}, {3, 0}, {4, 3}},
         {{3, 0, true, {}}, {4, 1, true, {false}}, {1, 0, true, {}}, {2, 1, true, {false}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectRows(listOf(c.tasks), c.rows);
    }
}

TEST(TaskChainRows, ALongChainListedBackwardsNestsEveryTask)
{
    // Listed deepest first, so the whole chain hangs below the last task of the list.
    constexpr int Length = 2000;
    QList<TaskItem> tasks;
    for (int n = Length; n >= 1; --n) {
        // Each task is blocked by the one numbered just below it, and task 1, appended last, is
        // the root.
        tasks.append(n > 1 ? blockedBy(task(n), uuid(n - 1)) : task(n));
    }
    const QList<taskChain::Row> rows = taskChain::rows(tasks);
    ASSERT_EQ(rows.size(), Length);
    EXPECT_EQ(rows.first().task.id, uuid(1));
    EXPECT_EQ(rows.last().task.id, uuid(Length));
    // Depth starts at 0 for the root, so the 2000th task sits at 1999.
    EXPECT_EQ(rows.last().depth, Length - 1);
}

TEST(TaskChainPlacesMemo, AnswersAsAFreshLayoutThroughEveryChange)
{
    // 1 blocks 2 and 3, 3 blocks 4, 5 stands alone.
    const QList<TaskItem> base = listOf({{1, 0}, {2, 1}, {3, 1}, {4, 3}, {5, 0}});
    // Copies the base list each time, so a step differs from base by its own change alone and not
    // by those before it.
    const auto changed = [&base](const std::function<void(QList<TaskItem> &)> &change) {
        QList<TaskItem> tasks = base;
        change(tasks);
        return tasks;
    };
    // The order matters, since one memo goes through all the steps and may still hold earlier
    // layouts. Indexes start at 0, so tasks[3] is task 4. Replacing the id of tasks[2] leaves the
    // length and every blocker as they were, yet task 4 now names a task that is no longer in the
    // list and becomes a root.
    QList<std::pair<QString, QList<TaskItem>>> steps{
        {"the first layout", base},
        {"the same list again", base},
        {"a copy with a new title and priority", changed([](QList<TaskItem> &tasks) {
             tasks[1].title = QStringLiteral("Renamed");
             tasks[1].priority = TaskPriority::high;
         })},
        {"a blocker moved", changed([](QList<TaskItem> &tasks) { tasks[3].blockedBy = uuid(2); })},
        {"a blocker taken away", changed([](QList<TaskItem> &tasks) { tasks[1].blockedBy.reset(); })},
        {"a blocker given", changed([](QList<TaskItem> &tasks) { tasks[4].blockedBy = uuid(4); })},
        {"two tasks trading places", changed([](QList<TaskItem> &tasks) { tasks.swapItemsAt(0, 4); })},
        {"a blocking task replaced by another", changed([](QList<TaskItem> &tasks) { tasks[2].id = uuid(6); })},
        {"a task gone", changed([](QList<TaskItem> &tasks) { tasks.removeAt(1); })},
        {"another list of the same length", listOf({{11, 0}, {12, 11}, {13, 11}, {14, 13}, {15, 0}})},
        {"the first list after another", base},
    };
    // More lists than the memo keeps, so the first is laid out again after them.
    for (int n = 1; n <= 10; ++n) {
        steps.append({QStringLiteral("list %1 of ten others").arg(n), listOf({{100 + n, 0}, {200 + n, 100 + n}})});
    }
    // Only a title differs from base, so ids and blockers, and with them the places, are those of
    // the first step.
    steps.append({QStringLiteral("the first list after ten others"),
                  changed([](QList<TaskItem> &tasks) { tasks[0].title = QStringLiteral("Renamed"); })});
    steps.append({QStringLiteral("an empty list"), QList<TaskItem>()});
    // Kept outside the loop so that what it remembers carries over from one step to the next.
    taskChain::PlacesMemo memo;
    for (const auto &[name, tasks] : steps) {
        SCOPED_TRACE(name.toStdString());
        // Compares values, so the check holds equally for a remembered layout and for a new one.
        EXPECT_EQ(memo.places(tasks), taskChain::places(tasks));
    }
}

} // namespace
} // namespace tandro
