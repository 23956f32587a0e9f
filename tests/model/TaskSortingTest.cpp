// Sorting task lists: the six rules, their tie-breaks, stability, and the locale and day cache they read; the order of
// two tasks, which must be the sort's.
#include "model/TaskSorting.h"

#include "TaskListFixtures.h"
#include "model/BackendDates.h"
#include "model/TaskLists.h"
#include "platform/TimeContext.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace tandro {
namespace {

using namespace listtest;

// Reads back the number that uuid(n) put in the last 12 characters: 000000000042 gives 42. It is
// padded in decimal, so a plain toInt() is right, and expected orders can be written as short
// number lists.
QList<int> numbers(const QList<TaskItem> &tasks)
{
    QList<int> result;
    for (const TaskItem &item : tasks) {
        result.append(item.id.toString(QUuid::WithoutBraces).right(12).toInt());
    }
    return result;
}

QStringList titles(const QList<TaskItem> &tasks)
{
    QStringList result;
    for (const TaskItem &item : tasks) {
        result.append(item.title);
    }
    return result;
}

// The default creation time is the one task() already sets, so tasks placed without a third
// argument tie on creation.
TaskItem placed(TaskItem item, double position, const char *createdAt = "2025-01-01T12:00:00Z")
{
    item.position = position;
    item.createdAt = listtest::at(createdAt);
    return item;
}

class TaskSortingTest : public ::testing::Test
{
protected:
    // Due days are read as midnight in the current zone, so the zone is fixed for every test here.
    ScopedTimeContext time{"America/New_York"};
};

TEST_F(TaskSortingTest, EmptyAndSingleListsComeBackUnchanged)
{
    for (const SortRule rule : SortRuleWords.all()) {
        SCOPED_TRACE(toWire(rule).toStdString());
        EXPECT_TRUE(sortTasks({}, rule).isEmpty());
        EXPECT_EQ(sortTasks({task(1)}, rule), QList<TaskItem>{task(1)});
    }
}

// Position decides first, so 4 at 0.5 leads and 1 at 2 ends the list. Among the three at position
// 1 the earliest created, 3, comes first; 2 and 5 tie on creation too and keep their input order.
TEST_F(TaskSortingTest, ManualByPositionThenCreation)
{
    const QList<TaskItem> tasks{
        placed(task(1), 2),   placed(task(2), 1, "2025-02-01T00:00:00Z"), placed(task(3), 1, "2025-01-01T00:00:00Z"),
        placed(task(4), 0.5), placed(task(5), 1, "2025-02-01T00:00:00Z"),
    };
    EXPECT_EQ(numbers(sortTasks(tasks, SortRule::manual)), (QList<int>{4, 3, 2, 5, 1}));
}

// The ranks run high, medium, low, none, with the lower position first inside a rank. Tasks 3 and
// 6 are both medium at position 3, so 3 stays ahead by input order although 6 is older. Without a
// priority, 4 at position 0 precedes 1 at position 1.
TEST_F(TaskSortingTest, PriorityRanksThenPosition)
{
    const auto prioritised = [](TaskItem item, std::optional<TaskPriority> priority) {
        item.priority = priority;
        return item;
    };
    const QList<TaskItem> tasks{
        prioritised(placed(task(1), 1), std::nullopt),
        prioritised(placed(task(2), 5), TaskPriority::low),
        prioritised(placed(task(3), 3, "2025-03-01T00:00:00Z"), TaskPriority::medium),
        prioritised(placed(task(4), 0), std::nullopt),
        prioritised(placed(task(5), 9), TaskPriority::high),
        prioritised(placed(task(6), 3, "2025-01-01T00:00:00Z"), TaskPriority::medium), // creation plays no part
    };
    EXPECT_EQ(numbers(sortTasks(tasks, SortRule::priority)), (QList<int>{5, 3, 6, 2, 4, 1}));
}

// Dated tasks come first by day, whatever their position: 4 leads with 1 March despite position 9.
// On 2 March, 5 at -1 precedes 2 at 0. The undated ones follow by position, as 3, 6, 1, and text
// that is no day counts as undated.
TEST_F(TaskSortingTest, DueDateDatedFirstThenPosition)
{
    const QList<TaskItem> tasks{
        placed(task(1), 1), // undated
        placed(dueOn(task(2), QStringLiteral("2025-03-02")), 0),
        placed(dueOn(task(3), QStringLiteral("soon")), 0), // not a day: undated
        placed(dueOn(task(4), QStringLiteral("2025-03-01")), 9),
        placed(dueOn(task(5), QStringLiteral("2025-03-02")), -1), // same day, lower position
        placed(task(6), 0.5),
    };
    EXPECT_EQ(numbers(sortTasks(tasks, SortRule::dueDate)), (QList<int>{4, 5, 2, 3, 6, 1}));
}

TEST_F(TaskSortingTest, DueDateReadsDaysThroughTheCache)
{
    // The cache is shared, so entries from earlier sorts could satisfy the lookups below. Clearing
    // it first shows that this sort filled it.
    DayParseCache::shared().clear();
    const QList<TaskItem> tasks{dueOn(task(1), QStringLiteral("2025-06-02")),
                                dueOn(task(2), QStringLiteral("2025-06-01"))};
    EXPECT_EQ(numbers(sortTasks(tasks, SortRule::dueDate)), (QList<int>{2, 1}));
    const QByteArray zone = TimeContext::timeZoneId();
    // The lookup takes the zone as well as the text, since the same day starts at different
    // instants in different zones. Midnight on 1 June in New York, at UTC-4, is 04:00 UTC.
    EXPECT_EQ(DayParseCache::shared().lookup(QStringLiteral("2025-06-01"), zone), listtest::at("2025-06-01T04:00:00Z"));
    EXPECT_TRUE(DayParseCache::shared().lookup(QStringLiteral("2025-06-02"), zone).has_value());
}

// Both rules put the latest time first, and equal times keep input order. By creation that is
// March, February, then 1 and 3 from the same January moment; by update it is June, May, then 2
// and 4 from the same April moment.
TEST_F(TaskSortingTest, NewestFirstForCreatedAndUpdated)
{
    const auto stamped = [](int n, const char *created, const char *updated) {
        TaskItem item = task(n);
        item.createdAt = listtest::at(created);
        item.updatedAt = listtest::at(updated);
        return item;
    };
    const QList<TaskItem> tasks{
        stamped(1, "2025-01-01T00:00:00Z", "2025-05-01T00:00:00Z"),
        stamped(2, "2025-03-01T00:00:00Z", "2025-04-01T00:00:00Z"),
        stamped(3, "2025-01-01T00:00:00Z", "2025-06-01T00:00:00Z"),
        stamped(4, "2025-02-01T00:00:00Z", "2025-04-01T00:00:00Z"),
    };
    EXPECT_EQ(numbers(sortTasks(tasks, SortRule::created)), (QList<int>{2, 4, 1, 3}));
    EXPECT_EQ(numbers(sortTasks(tasks, SortRule::updated)), (QList<int>{3, 1, 2, 4}));
}

TEST_F(TaskSortingTest, TitlesCollateInTheUsersLocale)
{
    struct Case
    {
        const char *name;
        QLocale locale;
        QStringList input;
        QStringList expected;
    };
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale swedish(QLocale::Swedish, QLocale::Sweden);
    // Digits are compared one by one: "Task 10" precedes "Task 2" because 1 sorts before 2. The
    // last two cases share their input, so the different results come from the locale alone.
    const Case cases[] = {
        {"case is ignored and equal titles keep their order",
         english,
         {QStringLiteral("Banana"), QStringLiteral("apple"), QStringLiteral("Apple")},
         {QStringLiteral("apple"), QStringLiteral("Apple"), QStringLiteral("Banana")}},
        {"characters, not numbers",
         english,
         {QStringLiteral("Task 2"), QStringLiteral("Task 10")},
         {QStringLiteral("Task 10"), QStringLiteral("Task 2")}},
        {"accents sort with their letter in English",
         english,
         {QStringLiteral("zebra"), QStringLiteral("\u00F6l"), QStringLiteral("apa")},
         {QStringLiteral("apa"), QStringLiteral("\u00F6l"), QStringLiteral("zebra")}},
        {"\u00F6 follows z in Swedish",
         swedish,
         {QStringLiteral("zebra"), QStringLiteral("\u00F6l"), QStringLiteral("apa")},
         {QStringLiteral("apa"), QStringLiteral("zebra"), QStringLiteral("\u00F6l")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // sortTasks takes no locale argument and reads the current one, so it must be set before
        // the sort runs.
        TimeContext::setLocale(c.locale);
        QList<TaskItem> tasks;
        for (qsizetype i = 0; i < c.input.size(); ++i) {
            // An empty title would be replaced by "Task n" in task(), so the inputs must not be
            // empty.
            tasks.append(task(int(i) + 1, c.input[i]));
        }
        EXPECT_EQ(titles(sortTasks(tasks, SortRule::title)), c.expected);
    }
}

TEST_F(TaskSortingTest, TiesKeepInputOrderInLongLists)
{
    // Enough equal keys that an unstable sort would reorder them.
    QList<TaskItem> tasks;
    QList<int> expected;
    for (int n = 1; n <= 64; ++n) {
        // Creation alternates between two dates, so a rule that wrongly fell back to it would pull
        // the odd tasks ahead of the even ones.
        TaskItem item = placed(task(n), 7, n % 2 ? "2025-01-01T00:00:00Z" : "2025-02-01T00:00:00Z");
        item.priority = TaskPriority::medium;
        item.title = n % 3 ? QStringLiteral("same") : QStringLiteral("Same");
        tasks.append(item);
        expected.append(n);
    }
    // Manual and created are left out because they do compare creation times, which differ here.
    // Under these four, all 64 tasks tie: same priority and position, no due day, same update
    // time, and titles that differ only in case.
    for (const SortRule rule : {SortRule::priority, SortRule::dueDate, SortRule::title, SortRule::updated}) {
        SCOPED_TRACE(toWire(rule).toStdString());
        EXPECT_EQ(numbers(sortTasks(tasks, rule)), expected);
    }
}

// Both tasks have the same creation time, so sorting by it leaves the joined order to decide, and
// that order must survive.
TEST_F(TaskSortingTest, UngroupedListKeepsStatusOrderOnTies)
{
    // An ungrouped list joins the per-status lists in list order and sorts the whole again.
    const TaskItem doing = withStatus(task(1), TaskStatus::doing);
    const TaskItem todo = task(2);
    QList<TaskItem> joined;
    for (const TaskStatus status : orderedStatuses({TaskStatus::todo, TaskStatus::doing})) {
        for (const TaskItem &item : {todo, doing}) {
            if (item.status == status) {
                joined.append(item);
            }
        }
    }
    EXPECT_EQ(numbers(sortTasks(joined, SortRule::created)), (QList<int>{1, 2}));
}

// TaskOrder::before() compares two tasks without sorting the list. Its answer must match the
// places sortedTaskIndices() gives them, for each rule and each ordered pair.
TEST_F(TaskSortingTest, TheOrderOfTwoTasksIsTheSortsOrder)
{
    // Ties under every rule (equal positions, priorities, days, times and titles apart from case), a task without a
    // day and one whose text is no day, so some pairs are settled by their index alone.
    const QStringList names{QStringLiteral("apple"), QStringLiteral("Apple"), QStringLiteral("banana"),
                            QStringLiteral("cherry"), QStringLiteral("Banana")};
    QList<TaskItem> tasks;
    for (int n = 0; n < 15; ++n) {
        // The title repeats every 5 tasks, the position every 3 and the creation time every 2, so
        // ties fall on different pairs under different rules.
        TaskItem item = placed(task(n + 1, names.at(n % names.size())), n % 3,
                               n % 2 ? "2025-01-01T12:00:00Z" : "2025-02-01T12:00:00Z");
        // Tasks at n = 3, 7 and 11 get no priority. The others cast n % 3 directly, which relies
        // on the values 0 to 2 being priorities.
        if (n % 4 != 3) {
            item.priority = static_cast<TaskPriority>(n % 3);
        }
        // Multiples of 3 alternate between two days: n = 0 gives 2025-03-01 and n = 3 gives
        // 2025-03-02. Only n = 1 and n = 11 get the text that is no day, and the rest have no due
        // date.
        if (n % 3 == 0) {
            item.dueDate = QStringLiteral("2025-03-0%1").arg(1 + n % 2);
        } else if (n % 5 == 1) {
            item.dueDate = QStringLiteral("someday");
        }
        item.updatedAt = listtest::at(n % 4 ? "2025-01-05T00:00:00Z" : "2025-01-06T00:00:00Z");
        tasks.append(item);
    }
    for (const SortRule rule : SortRuleWords.all()) {
        SCOPED_TRACE(toWire(rule).toStdString());
        std::vector<qsizetype> indices(size_t(tasks.size()));
        // Fills in 0 to 14, the input order. The sort rearranges these indices and leaves the
        // tasks where they are, so a and b below keep their meaning.
        std::iota(indices.begin(), indices.end(), 0);
        const std::vector<qsizetype> sorted = sortedTaskIndices(tasks, indices, rule);
        std::vector<size_t> rank(sorted.size());
        for (size_t i = 0; i < sorted.size(); ++i) {
            // Inverts the sorted list, which holds a task index at each place, into the place of
            // each task: if sorted[0] is 4, rank[4] is 0.
            rank[size_t(sorted[i])] = i;
        }
        const TaskOrder order(rule);
        for (qsizetype a = 0; a < tasks.size(); ++a) {
            // Each pair is tried both ways round. Places are distinct, so before() must be true in
            // exactly one direction, even for tasks that tie under the rule.
            for (qsizetype b = 0; b < tasks.size(); ++b) {
                if (a != b) {
                    EXPECT_EQ(order.before(tasks, a, b), rank[size_t(a)] < rank[size_t(b)]) << a << " and " << b;
                }
            }
        }
    }
}

} // namespace
} // namespace tandro
