// The memo of task lists and counts, and title sorting by cached collation keys.
#include "store/ListCache.h"

#include "model/TaskSorting.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"
#include "store/Orderings.h"
#include "store/StoreReads.h"

#include <algorithm>
#include <vector>

namespace tandro {

const QCollatorSortKey &TitleSortKeys::keyFor(const TaskItem &task)
{
    auto found = m_entries.find(task.id);
    if (found == m_entries.end()) {
        found = m_entries.insert(task.id, Entry{task.title, localizedCaseInsensitiveSortKey(task.title)});
    } else if (found->title != task.title) {
        *found = Entry{task.title, localizedCaseInsensitiveSortKey(task.title)};
    }
    return found->key;
}

QList<TaskItem> TitleSortKeys::sorted(QList<TaskItem> tasks)
{
    if (const quint64 generation = TimeContext::localeGeneration(); generation != m_localeGeneration) {
        m_entries.clear();
        m_localeGeneration = generation;
    }
    if (tasks.size() < 2) {
        return tasks;
    }
    std::vector<std::pair<qsizetype, const QCollatorSortKey *>> order;
    order.reserve(tasks.size());
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        order.emplace_back(i, &keyFor(tasks.at(i)));
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.second->compare(*b.second) < 0; });
    QList<TaskItem> result;
    result.reserve(tasks.size());
    for (const auto &[index, key] : order) {
        result.append(std::move(tasks[index]));
    }
    return result;
}

void TitleSortKeys::trim(qsizetype taskCount)
{
    if (m_entries.size() > 2 * taskCount + 64) {
        m_entries.clear();
    }
}

void ListCache::prepare(const QList<TaskItem> &tasks, qint64 revision)
{
    if (revision == m_revision) {
        return;
    }
    m_revision = revision;
    m_lists.clear();
    m_counts.clear();
    m_hasByStatus = false;
    for (QList<TaskItem> &bucket : m_byStatus) {
        bucket.clear();
    }
    m_titleKeys.trim(tasks.size());
}

QList<TaskItem> ListCache::list(const QList<TaskItem> &tasks, qint64 revision, const TaskScope &scope,
                                TaskStatus status, const TaskQuery &query, const TaskLookup &lookup,
                                const QDateTime &now, const DayCalendar &calendar)
{
    prepare(tasks, revision);
    ListKey key{scope, status, query, calendar.startOfDay(now)};
    if (const auto found = m_lists.constFind(key); found != m_lists.constEnd()) {
        return *found;
    }
    if (!m_hasByStatus) {
        for (const TaskItem &task : tasks) {
            m_byStatus[static_cast<size_t>(task.status)].append(task);
        }
        m_hasByStatus = true;
    }
    QList<TaskItem> selected =
        selectStatusList(m_byStatus[static_cast<size_t>(status)], status, scope, query, lookup, now, calendar);
    if (status == TaskStatus::done) {
        selected = stableSorted(std::move(selected), latestCompletionOrder);
    } else if (query.sort == SortRule::title) {
        selected = m_titleKeys.sorted(std::move(selected));
    } else {
        selected = sortTasks(std::move(selected), query.sort);
    }
    m_lists.insert(std::move(key), selected);
    return selected;
}

qint64 ListCache::count(const QList<TaskItem> &tasks, qint64 revision, const TaskScope &scope,
                        const QList<TaskStatus> &statuses)
{
    prepare(tasks, revision);
    CountKey key{scope, statuses, std::nullopt, distantPast()};
    if (const auto found = m_counts.constFind(key); found != m_counts.constEnd()) {
        return *found;
    }
    const qint64 counted = countTasks(tasks, scope, statuses);
    m_counts.insert(std::move(key), counted);
    return counted;
}

} // namespace tandro
