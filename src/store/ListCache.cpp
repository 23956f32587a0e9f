// The memo of task lists and counts, and title sorting by cached collation keys.
#include "store/ListCache.h"

#include "model/TaskSorting.h"
#include "platform/AsyncPool.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"
#include "store/Orderings.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tandro {
namespace {

// Remembers status positions, sorted list contents and counts for one revision of the task array,
// so that repeated reads skip the filtering and sorting. list() and count() call prepare() first,
// which compares revisions, and then fill in what they miss. taskReplaced() and taskAppended()
// carry the memo forward by one revision, moving the changed task within the contents it touches.
// When they can't, they leave the old revision in place, so the next read sees a difference.
// Stored positions index the caller's array, so its revision must change whenever the array does.
qint64 completionKey(const TaskItem &task)
{
    return completionTime(task).toMSecsSinceEpoch();
}

// The done-list order with each task's completion time read once.
std::vector<qsizetype> sortedByLatestCompletion(const QList<TaskItem> &tasks, std::vector<qsizetype> positions)
{
    std::vector<std::pair<qint64, qsizetype>> keyed;
    keyed.reserve(positions.size());
    for (const qsizetype position : positions) {
        keyed.emplace_back(completionKey(tasks.at(position)), position);
    }
    // Stable, so equal times keep the array order the positions arrive in, the same tie rule that
    // place() applies.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (size_t i = 0; i < keyed.size(); ++i) {
        positions[i] = keyed[i].second;
    }
    return positions;
}

// The query as far as it decides a list's content.
TaskQuery contentQuery(TaskQuery query, TaskStatus status)
{
    // Queries that differ only in these two fields share one content. A field overwritten here
    // must not affect the choice of tasks for a status list, because taskReplaced() and
    // taskAppended() select with this reduced query.
    query.statuses = TaskStatusSet::all();
    query.grouped = true;
    // The done list goes by completion time whatever the rule, so one content serves every sort
    // rule.
    if (status == TaskStatus::done) {
        query.sort = SortRule::manual;
    }
    return query;
}

} // namespace

QCollatorSortKey TitleSortKeys::keyFor(const TaskItem &task)
{
    // The title is stored beside its key, so a renamed task is noticed here and gets a new key.
    auto found = m_entries.find(task.id);
    if (found == m_entries.end()) {
        found = m_entries.insert(task.id, Entry{task.title, localizedCaseInsensitiveSortKey(task.title)});
    } else if (found->title != task.title) {
        *found = Entry{task.title, localizedCaseInsensitiveSortKey(task.title)};
    }
    return found->key;
}

void TitleSortKeys::trim(qsizetype taskCount)
{
    // Keys made under different locales can't be compared with each other, so a new generation
    // drops them all.
    if (const quint64 generation = TimeContext::localeGeneration(); generation != m_localeGeneration) {
        m_entries.clear();
        m_localeGeneration = generation;
    }
    // Keys of deleted tasks are not removed one by one; this bounds them instead. With 100 tasks
    // the map is emptied once it holds more than 264 entries.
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
    if (!m_lists.isEmpty()) {
        // Releasing thousands of task copies is a large part of a rebuild. The copies share their texts with the
        // Store's rows through atomic counts, so they can be let go on a worker thread instead.
        startInThreadPool([lists = std::exchange(m_lists, {}), contents = std::exchange(m_contents, {})]() mutable {
            lists.clear();
            contents.clear();
        });
    }
    m_counts.clear();
    m_hasByStatus = false;
    // Clearing keeps each vector's capacity, so indexStatuses() can refill it with fewer
    // allocations.
    for (std::vector<qsizetype> &positions : m_byStatus) {
        positions.clear();
    }
    m_titleKeys.trim(tasks.size());
}

void ListCache::indexStatuses(const QList<TaskItem> &tasks)
{
    // A flag rather than a test for emptiness, since an indexed array may have no tasks in a
    // status.
    if (m_hasByStatus) {
        return;
    }
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        // Going through the array in order leaves each vector ascending, which the binary searches
        // in taskReplaced() rely on.
        m_byStatus[static_cast<size_t>(tasks.at(i).status)].push_back(i);
    }
    m_hasByStatus = true;
}

void ListCache::taskReplaced(const QList<TaskItem> &tasks, qint64 revision, qsizetype position, const TaskItem &before,
                             const TaskLookup &lookup, const QDateTime &now, const DayCalendar &calendar)
{
    // Only the directly following revision can be applied: a memo at 7 accepts 8, but for 9 it has
    // missed a change and stays at 7.
    if (m_revision != revision - 1) {
        return;
    }
    // The array must already hold the new row; the old one is known only through `before`.
    const TaskItem &after = tasks.at(position);
    // A task blocks only while it is not done, so the tasks waiting on it may enter or leave their lists.
    std::vector<qsizetype> waiting;
    if ((before.status == TaskStatus::done) != (after.status == TaskStatus::done)) {
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            if (tasks.at(i).blockedBy == after.id && i != position) {
                waiting.push_back(i);
            }
        }
    }
    const auto reached = [&](TaskStatus status) {
        return status == before.status || status == after.status ||
               std::any_of(waiting.cbegin(), waiting.cend(), [&](qsizetype i) { return tasks.at(i).status == status; });
    };
    // The views' lists are shares of the contents; they are handed out again from the contents on the next read.
    m_lists.removeIf(
        [&reached](QHash<ListKey, QList<TaskItem>>::iterator entry) { return reached(entry.key().status); });
    // An unchanged status needs no work here, as the task's position in the array is the same.
    if (m_hasByStatus && before.status != after.status) {
        // Each status keeps its positions in array order, which the sorts fall back on for ties.
        std::vector<qsizetype> &from = m_byStatus[static_cast<size_t>(before.status)];
        if (const auto found = std::lower_bound(from.begin(), from.end(), position);
            found != from.end() && *found == position) {
            from.erase(found);
        }
        // The position goes in where the search lands, keeping the order: 5 enters 2, 4, 9 between
        // 4 and 9.
        std::vector<qsizetype> &to = m_byStatus[static_cast<size_t>(after.status)];
        to.insert(std::lower_bound(to.begin(), to.end(), position), position);
    }
    for (auto entry = m_contents.begin(); entry != m_contents.end(); ++entry) {
        const ListKey &key = entry.key();
        // The status is tested first, so a task that has left this list's status is refused and
        // place() takes it out.
        const auto selects = [&](const TaskItem &task) {
            return task.status == key.status &&
                   selectsForStatusList(*key.query, task, key.status, key.scope, lookup, now, calendar);
        };
        // Both statuses are visited: after a change, one list loses the task and the other may
        // gain it. With the same status, the task may still move, enter or leave.
        if (key.status == before.status || key.status == after.status) {
            place(*entry, key, tasks, position, selects(after));
        }
        // The rows of waiting tasks are unchanged; only the answer of selects() can differ now
        // that their blocker has changed.
        for (const qsizetype i : waiting) {
            if (tasks.at(i).status == key.status) {
                place(*entry, key, tasks, i, selects(tasks.at(i)));
            }
        }
    }
    // An edit that touches neither status nor project, such as a new title, keeps the counts.
    if (before.status != after.status || before.projectId != after.projectId) {
        m_counts.clear();
    }
    m_revision = revision;
}

void ListCache::taskAppended(const QList<TaskItem> &tasks, qint64 revision, qsizetype position,
                             const TaskLookup &lookup, const QDateTime &now, const DayCalendar &calendar)
{
    // A task added at the end leaves every stored position valid; one added elsewhere would shift
    // those after it.
    if (m_revision != revision - 1 || position != tasks.size() - 1) {
        return;
    }
    const TaskItem &added = tasks.at(position);
    // Whether a waiting task is blocked changes with its blocker's arrival: those lists are built again.
    if (std::any_of(tasks.cbegin(), tasks.cend() - 1,
                    [&added](const TaskItem &task) { return task.blockedBy == added.id; })) {
        return;
    }
    m_lists.removeIf(
        [&added](QHash<ListKey, QList<TaskItem>>::iterator entry) { return entry.key().status == added.status; });
    if (m_hasByStatus) {
        // The new position is the highest, so appending keeps the vector ascending.
        m_byStatus[static_cast<size_t>(added.status)].push_back(position);
    }
    for (auto entry = m_contents.begin(); entry != m_contents.end(); ++entry) {
        const ListKey &key = entry.key();
        if (key.status == added.status) {
            place(*entry, key, tasks, position,
                  selectsForStatusList(*key.query, added, key.status, key.scope, lookup, now, calendar));
        }
    }
    m_counts.clear();
    m_revision = revision;
}

std::vector<qsizetype> ListCache::sorted(const QList<TaskItem> &tasks, std::vector<qsizetype> positions,
                                         TaskStatus status, SortRule rule)
{
    if (status == TaskStatus::done) {
        return sortedByLatestCompletion(tasks, std::move(positions));
    }
    // Uses the same cached title keys as place(), so a full sort and a single insertion order
    // titles alike.
    return sortedTaskIndices(tasks, std::move(positions), rule,
                             [this](const TaskItem &task) { return m_titleKeys.keyFor(task); });
}

// Re-sorts one task without sorting the whole list. `positions` and `tasks` run in parallel, so
// each edit must be made to both. With positions 4, 1, 7 and task 1 now sorting first, erasing
// leaves 4, 7 and `was` is 1; the search gives 0, and the result is 1, 4, 7.
void ListCache::place(Content &content, const ListKey &key, const QList<TaskItem> &tasks, qsizetype position,
                      bool selected)
{
    std::vector<qsizetype> &positions = content.positions;
    std::optional<qsizetype> was;
    // Searched linearly, because this vector is in the list's sort order and not ascending by
    // position.
    if (const auto found = std::find(positions.begin(), positions.end(), position); found != positions.end()) {
        was = found - positions.begin();
        positions.erase(found);
    }
    if (!selected) {
        if (was) {
            content.tasks.removeAt(*was);
        }
        return;
    }
    // The list is sorted by its rule with ties in array order, a total order, so the tasks that go before this one
    // are a prefix; each comparison reads and compares the two tasks as the full sort does.
    const TaskOrder order(key.query ? key.query->sort : SortRule::manual,
                          [this](const TaskItem &task) { return m_titleKeys.keyFor(task); });
    const qint64 completed = completionKey(tasks.at(position));
    const auto goesBefore = [&](qsizetype other) {
        if (key.status != TaskStatus::done) {
            return order.before(tasks, other, position);
        }
        // The latest completion first.
        const qint64 otherCompleted = completionKey(tasks.at(other));
        // Equal completion times fall back on the array position, matching the stable sort of a
        // full build.
        return otherCompleted != completed ? otherCompleted > completed : other < position;
    };
    const auto at = std::partition_point(positions.begin(), positions.end(), goesBefore);
    const qsizetype now = at - positions.begin();
    positions.insert(at, position);
    // `now` was found with the task already erased, so equal indices mean it keeps its slot and
    // only the row needs replacing. An empty `was` never equals it.
    if (was == now) {
        content.tasks[now] = tasks.at(position);
        return;
    }
    // The old copy has to go before the insertion, because `now` counts places in a list without
    // this task.
    if (was) {
        content.tasks.removeAt(*was);
    }
    content.tasks.insert(now, tasks.at(position));
}

// Looks first for the exact query, then for its reduced content, and builds only when both are
// absent. `now` is not part of either key but `day` is, so a later `now` with the same day and
// revision gets the stored list.
QList<TaskItem> ListCache::list(const QList<TaskItem> &tasks, qint64 revision, const TaskScope &scope,
                                TaskStatus status, const TaskQuery &query, const TaskLookup &lookup,
                                const QDateTime &now, const DayCalendar &calendar, const QDateTime &day)
{
    prepare(tasks, revision);
    ListKey key{scope, status, query, day};
    if (const auto found = m_lists.constFind(key); found != m_lists.constEnd()) {
        return *found;
    }
    ListKey contentKey{scope, status, contentQuery(query, status), day};
    if (const auto found = m_contents.constFind(contentKey); found != m_contents.constEnd()) {
        m_lists.insert(std::move(key), found->tasks);
        return found->tasks;
    }
    indexStatuses(tasks);
    const StatusListSelector selector(query, status, scope, lookup, now, calendar);
    std::vector<qsizetype> chosen;
    // Positions are visited in array order, which gives the sort its order for ties.
    for (const qsizetype position : m_byStatus[static_cast<size_t>(status)]) {
        if (selector.selects(tasks.at(position))) {
            chosen.push_back(position);
        }
    }
    chosen = sorted(tasks, std::move(chosen), status, query.sort);
    QList<TaskItem> selected;
    selected.reserve(qsizetype(chosen.size()));
    for (const qsizetype position : chosen) {
        selected.append(tasks.at(position));
    }
    // The content, the view's list and the returned list share one block of data through QList's
    // implicit sharing.
    m_contents.insert(std::move(contentKey), Content{selected, std::move(chosen)});
    m_lists.insert(std::move(key), selected);
    return selected;
}

qint64 ListCache::count(const QList<TaskItem> &tasks, qint64 revision, const TaskScope &scope,
                        const QList<TaskStatus> &statuses)
{
    prepare(tasks, revision);
    // The statuses are keyed as given, so the same ones in another order make a separate entry
    // with the same number.
    CountKey key{scope, statuses, std::nullopt, distantPast()};
    if (const auto found = m_counts.constFind(key); found != m_counts.constEnd()) {
        return *found;
    }
    indexStatuses(tasks);
    // Collecting them in a set makes a status that is given twice count once.
    TaskStatusSet wanted;
    for (const TaskStatus status : statuses) {
        wanted.insert(status);
    }
    qint64 counted = 0;
    for (const TaskStatus status : wanted.toList()) {
        const std::vector<qsizetype> &positions = m_byStatus[static_cast<size_t>(status)];
        // With no scope to check, the number of positions is the answer and no task is read.
        if (scope.isAll()) {
            counted += qint64(positions.size());
        } else {
            counted += std::count_if(positions.cbegin(), positions.cend(),
                                     [&](qsizetype position) { return scope.includes(tasks.at(position)); });
        }
    }
    m_counts.insert(std::move(key), counted);
    return counted;
}

} // namespace tandro
