// Whether a task passes a query: one test per narrowing rule, and the selection of one status list, which adds the
// scope and, for queries that hide dependency chains, the step that keeps only each chain's next actionable task.
// Every function is pure (apart from the shared day cache), cannot fail, and may run on any thread.
#pragma once

#include "model/DayCalendar.h"
#include "model/TaskItem.h"
#include "model/TaskLists.h"
#include "model/TaskQuery.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QUuid>

#include <functional>
#include <optional>

namespace tandro {

// Answers, for a task id, the task with that id, or nullptr. The store answers from the tasks it holds.
using TaskLookup = std::function<const TaskItem *(const QUuid &id)>;

// A lookup over `tasks` by id. The tasks must outlive the lookup and stay unchanged while it is used.
TaskLookup makeTaskLookup(const QList<TaskItem> &tasks);

// `dueDate` is the start of the task's due day (parseDayString of its text), nothing when it has none or the text
// is not a day. Judged by whole calendar days from the start of the day of `now` in `calendar`.
bool matches(DueRule rule, const std::optional<QDateTime> &dueDate, const QDateTime &now, const DayCalendar &calendar);
bool matches(PriorityRule rule, const TaskItem &task);
// With a lookup and `hideDependencyChains` on, a task is blocked only while its blocker exists and is not done;
// otherwise any set `blockedBy` blocks, whatever it names.
bool matches(BlockingRule rule, const TaskItem &task, const TaskLookup *lookup, bool hideDependencyChains);
bool matches(SourceRule rule, const TaskItem &task);

// The due rule of a query, made once for many tasks: the day boundaries are worked out at construction, so a test
// is a few comparisons.
class DueWindow
{
public:
    DueWindow(DueRule rule, const QDateTime &now, const DayCalendar &calendar);

    bool matches(const std::optional<QDateTime> &dueDate) const;

private:
    DueRule m_rule;
    bool m_computable = true;
    qint64 m_from = 0;  // first moment that passes
    qint64 m_until = 0; // first moment after the window
};

// The selection of one status list, made once for the whole list: the due window and the day reader are set up at
// construction, so each task costs a few comparisons. Holds references to its arguments, which must outlive it.
class StatusListSelector
{
public:
    StatusListSelector(const TaskQuery &query, TaskStatus status, const TaskScope &scope, const TaskLookup &lookup,
                       const QDateTime &now, const DayCalendar &calendar);

    // The test of selectsForStatusList below, for one task.
    bool selects(const TaskItem &task) const;

private:
    const TaskQuery &m_query;
    TaskStatus m_status;
    const TaskScope &m_scope;
    const TaskLookup &m_lookup;
    DueWindow m_window;
    DueDayReader m_days;
};

// Whether `task` enters the list of `status` that `query` shows in `scope`: the task has that status (the query's
// status set is not consulted), is in the scope and passes the query's rules; the blocking rule sees the lookup
// only when the query hides dependency chains, and then no done task is listed and a task whose blocker exists and
// is not done is left out.
bool selectsForStatusList(const TaskQuery &query, const TaskItem &task, TaskStatus status, const TaskScope &scope,
                          const TaskLookup &lookup, const QDateTime &now, const DayCalendar &calendar);

// The tasks of one status list, in the order of `tasks`, not yet sorted.
QList<TaskItem> selectStatusList(const QList<TaskItem> &tasks, TaskStatus status, const TaskScope &scope,
                                 const TaskQuery &query, const TaskLookup &lookup, const QDateTime &now,
                                 const DayCalendar &calendar);

// Whether a list showing `query` in `scope` shows the task: its status is one of the query's and its status list
// selects it. Use this, not TaskQuery::matches, to pick a list in which a task can be found: matches() knows
// nothing of the chain step, so under a query that hides dependency chains it also accepts held-back and done
// tasks that the list leaves out.
bool listShowsTask(const TaskQuery &query, const TaskItem &task, const TaskScope &scope, const TaskLookup &lookup,
                   const QDateTime &now, const DayCalendar &calendar);

} // namespace tandro
