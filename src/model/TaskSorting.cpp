// Sorting task lists by a query's sort rule.
#include "model/TaskSorting.h"

#include "model/DayCalendar.h"
#include "platform/Text.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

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
template <typename KeyOf, typename Before>
std::vector<qsizetype> sortedByKey(const QList<TaskItem> &tasks, std::vector<qsizetype> indices, const KeyOf &keyOf,
                                   const Before &before)
{
    std::vector<std::invoke_result_t<KeyOf, const TaskItem &>> keys;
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

// A reader of due days for the rule that reads them: making one reads the zone, which may ask the system.
std::optional<DueDayReader> dueDayReaderFor(SortRule rule)
{
    return rule == SortRule::dueDate ? std::optional<DueDayReader>(std::in_place) : std::nullopt;
}

// Hands `visit` the key a rule reads from a task and the strict order of two keys, so a sort and a comparison of two
// tasks read and compare the same way. `days` is there for the due-date rule alone.
template <typename Visit>
decltype(auto) withRuleKeys(SortRule rule, const TitleSortKeyOf &titleKeyOf, const std::optional<DueDayReader> &days,
                            Visit &&visit)
{
    const auto pairBefore = [](const auto &a, const auto &b) {
        if (a.first != b.first) {
            return a.first < b.first;
        }
        return a.second < b.second;
    };
    const auto newestFirst = [](qint64 a, qint64 b) { return a > b; };
    switch (rule) {
    case SortRule::manual:
        return visit([](const TaskItem &task) { return std::pair(task.position, instantKey(task.createdAt)); },
                     pairBefore);
    case SortRule::priority:
        return visit([](const TaskItem &task) { return std::pair(priorityRank(task.priority), task.position); },
                     pairBefore);
    case SortRule::dueDate:
        return visit(
            [&days](const TaskItem &task) {
                const std::optional<QDateTime> due = days->read(task.dueDate);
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
    case SortRule::created:
        return visit([](const TaskItem &task) { return instantKey(task.createdAt); }, newestFirst);
    case SortRule::updated:
        return visit([](const TaskItem &task) { return instantKey(task.updatedAt); }, newestFirst);
    case SortRule::title:
        // Collation keys compare as the collator does, at the cost of a byte comparison.
        return visit(
            [&titleKeyOf](const TaskItem &task) {
                return titleKeyOf ? titleKeyOf(task) : localizedCaseInsensitiveSortKey(task.title);
            },
            [](const QCollatorSortKey &a, const QCollatorSortKey &b) { return a.compare(b) < 0; });
    }
    Q_UNREACHABLE();
}

} // namespace

std::vector<qsizetype> sortedTaskIndices(const QList<TaskItem> &tasks, std::vector<qsizetype> indices, SortRule rule,
                                         const TitleSortKeyOf &titleKeyOf)
{
    if (indices.size() < 2) {
        return indices;
    }
    // Each due day is read once through the cache, not once per comparison; the zone, once per sort.
    const std::optional<DueDayReader> days = dueDayReaderFor(rule);
    return withRuleKeys(rule, titleKeyOf, days, [&tasks, &indices](const auto &keyOf, const auto &before) {
        return sortedByKey(tasks, std::move(indices), keyOf, before);
    });
}

TaskOrder::TaskOrder(SortRule rule, TitleSortKeyOf titleKeyOf)
    : m_rule(rule)
    , m_titleKeyOf(std::move(titleKeyOf))
    , m_days(dueDayReaderFor(rule))
{}

bool TaskOrder::before(const QList<TaskItem> &tasks, qsizetype a, qsizetype b) const
{
    return withRuleKeys(m_rule, m_titleKeyOf, m_days, [&tasks, a, b](const auto &keyOf, const auto &before) {
        const auto keyA = keyOf(tasks.at(a));
        const auto keyB = keyOf(tasks.at(b));
        if (before(keyA, keyB)) {
            return true;
        }
        if (before(keyB, keyA)) {
            return false;
        }
        return a < b;
    });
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
