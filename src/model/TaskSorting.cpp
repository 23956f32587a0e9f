// Sorting task lists by a query's sort rule.
#include "model/TaskSorting.h"

#include "model/DayCalendar.h"
#include "platform/Text.h"

#include <algorithm>
#include <limits>
#include <optional>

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

// An instant as a number that orders as QDateTime does: an invalid time before every valid one.
qint64 instantKey(const QDateTime &instant)
{
    return instant.isValid() ? instant.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

// Reads each task's key once into a table, then sorts a permutation of the table, so neither tasks nor keys move.
template <typename Key, typename KeyOf, typename Before>
std::vector<qsizetype> sortedByKey(const QList<TaskItem> &tasks, std::vector<qsizetype> indices, KeyOf keyOf,
                                   Before before)
{
    std::vector<Key> keys;
    keys.reserve(indices.size());
    for (const qsizetype index : indices) {
        keys.push_back(keyOf(tasks.at(index)));
    }
    std::vector<qsizetype> order(indices.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = qsizetype(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&keys, &before](qsizetype a, qsizetype b) { return before(keys[size_t(a)], keys[size_t(b)]); });
    for (qsizetype &slot : order) {
        slot = indices[size_t(slot)];
    }
    return order;
}

} // namespace

std::vector<qsizetype> sortedTaskIndices(const QList<TaskItem> &tasks, std::vector<qsizetype> indices, SortRule rule,
                                         const TitleSortKeyOf &titleKeyOf)
{
    if (indices.size() < 2) {
        return indices;
    }
    switch (rule) {
    case SortRule::manual:
        return sortedByKey<std::pair<double, qint64>>(
            tasks, std::move(indices),
            [](const TaskItem &task) { return std::pair(task.position, instantKey(task.createdAt)); },
            [](const auto &a, const auto &b) {
                if (a.first != b.first) {
                    return a.first < b.first;
                }
                return a.second < b.second;
            });
    case SortRule::priority:
        return sortedByKey<std::pair<int, double>>(
            tasks, std::move(indices),
            [](const TaskItem &task) { return std::pair(priorityRank(task.priority), task.position); },
            [](const auto &a, const auto &b) {
                if (a.first != b.first) {
                    return a.first < b.first;
                }
                return a.second < b.second;
            });
    case SortRule::dueDate: {
        // Each day text is read once through the cache, not once per comparison.
        const DueDayReader days;
        return sortedByKey<std::pair<std::optional<qint64>, double>>(
            tasks, std::move(indices),
            [&days](const TaskItem &task) {
                const std::optional<QDateTime> due = days.read(task.dueDate);
                return std::pair(due ? std::optional<qint64>(due->toMSecsSinceEpoch()) : std::nullopt, task.position);
            },
            [](const auto &a, const auto &b) {
                if (a.first.has_value() != b.first.has_value()) {
                    return a.first.has_value();
                }
                if (a.first && *a.first != *b.first) {
                    return *a.first < *b.first;
                }
                return a.second < b.second;
            });
    }
    case SortRule::created:
        return sortedByKey<qint64>(
            tasks, std::move(indices), [](const TaskItem &task) { return instantKey(task.createdAt); },
            [](qint64 a, qint64 b) { return a > b; });
    case SortRule::updated:
        return sortedByKey<qint64>(
            tasks, std::move(indices), [](const TaskItem &task) { return instantKey(task.updatedAt); },
            [](qint64 a, qint64 b) { return a > b; });
    case SortRule::title:
        // Collation keys compare as the collator does, at the cost of a byte comparison.
        return sortedByKey<QCollatorSortKey>(
            tasks, std::move(indices),
            [&titleKeyOf](const TaskItem &task) {
                return titleKeyOf ? titleKeyOf(task) : localizedCaseInsensitiveSortKey(task.title);
            },
            [](const QCollatorSortKey &a, const QCollatorSortKey &b) { return a.compare(b) < 0; });
    }
    return indices;
}

QList<TaskItem> sortTasks(QList<TaskItem> tasks, SortRule rule)
{
    if (tasks.size() < 2) {
        return tasks;
    }
    std::vector<qsizetype> indices(tasks.size());
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        indices[i] = i;
    }
    indices = sortedTaskIndices(tasks, std::move(indices), rule);
    QList<TaskItem> sorted;
    sorted.reserve(tasks.size());
    for (const qsizetype index : indices) {
        sorted.append(std::move(tasks[index]));
    }
    return sorted;
}

} // namespace tandro
