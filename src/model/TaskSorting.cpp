// Sorting task lists by a query's sort rule.
#include "model/TaskSorting.h"

#include "model/DayCalendar.h"
#include "platform/Text.h"

#include <algorithm>
#include <vector>

namespace tandro {
namespace {

int priorityRank(const std::optional<TaskPriority> &priority)
{
    if (!priority) {
        return 3;
    }
    switch (*priority) {
    case TaskPriority::high:
        return 0;
    case TaskPriority::medium:
        return 1;
    case TaskPriority::low:
        return 2;
    }
    return 3;
}

// Sorts by index so the comparison can look at per-task keys computed beforehand.
template <typename Before>
QList<TaskItem> stableSortedByIndex(QList<TaskItem> tasks, Before before)
{
    std::vector<qsizetype> order(tasks.size());
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        order[i] = i;
    }
    const QList<TaskItem> &view = tasks; // reads must not detach a shared list
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return before(view, a, b); });
    QList<TaskItem> sorted;
    sorted.reserve(tasks.size());
    for (const qsizetype index : order) {
        sorted.append(std::move(tasks[index]));
    }
    return sorted;
}

template <typename Before>
QList<TaskItem> stableSorted(QList<TaskItem> tasks, Before before)
{
    return stableSortedByIndex(std::move(tasks), [&before](const QList<TaskItem> &view, qsizetype a, qsizetype b) {
        return before(view[a], view[b]);
    });
}

} // namespace

QList<TaskItem> sortTasks(QList<TaskItem> tasks, SortRule rule)
{
    if (tasks.size() < 2) {
        return tasks;
    }
    switch (rule) {
    case SortRule::manual:
        return stableSorted(std::move(tasks), [](const TaskItem &a, const TaskItem &b) {
            if (a.position != b.position) {
                return a.position < b.position;
            }
            return a.createdAt < b.createdAt;
        });
    case SortRule::priority:
        return stableSorted(std::move(tasks), [](const TaskItem &a, const TaskItem &b) {
            const int rankA = priorityRank(a.priority);
            const int rankB = priorityRank(b.priority);
            if (rankA != rankB) {
                return rankA < rankB;
            }
            return a.position < b.position;
        });
    case SortRule::dueDate: {
        // Each day text is read once through the cache, not once per comparison.
        const DueDayReader days;
        std::vector<std::optional<qint64>> dueKeys(tasks.size());
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            if (const std::optional<QDateTime> due = days.read(tasks[i].dueDate)) {
                dueKeys[i] = due->toMSecsSinceEpoch();
            }
        }
        return stableSortedByIndex(std::move(tasks), [&dueKeys](const QList<TaskItem> &view, qsizetype a, qsizetype b) {
            const std::optional<qint64> &dueA = dueKeys[a];
            const std::optional<qint64> &dueB = dueKeys[b];
            if (dueA.has_value() != dueB.has_value()) {
                return dueA.has_value();
            }
            if (dueA && *dueA != *dueB) {
                return *dueA < *dueB;
            }
            return view[a].position < view[b].position;
        });
    }
    case SortRule::created:
        return stableSorted(std::move(tasks),
                            [](const TaskItem &a, const TaskItem &b) { return a.createdAt > b.createdAt; });
    case SortRule::updated:
        return stableSorted(std::move(tasks),
                            [](const TaskItem &a, const TaskItem &b) { return a.updatedAt > b.updatedAt; });
    case SortRule::title:
        return stableSorted(std::move(tasks), [](const TaskItem &a, const TaskItem &b) {
            return localizedCaseInsensitiveCompare(a.title, b.title) < 0;
        });
    }
    return tasks;
}

} // namespace tandro
