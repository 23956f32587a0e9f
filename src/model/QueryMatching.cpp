// Query matching: the rule tests, the due window and the selection of one status list.
#include "model/QueryMatching.h"

#include "model/BackendDates.h"

#include <limits>
#include <memory>

namespace tandro {
namespace {

// A bound left at one of these two values leaves that side of the due window open. No ordinary due
// date in milliseconds since the epoch comes near either extreme.
constexpr qint64 Earliest = std::numeric_limits<qint64>::min();
constexpr qint64 Latest = std::numeric_limits<qint64>::max();

bool heldBackByOpenBlocker(const TaskItem &task, const TaskLookup &lookup)
{
    if (!task.blockedBy || !lookup) {
        return false;
    }
    const TaskItem *blocker = lookup(*task.blockedBy);
    return blocker && blocker->status != TaskStatus::done;
}

} // namespace

TaskLookup makeTaskLookup(const QList<TaskItem> &tasks)
{
    struct Index
    {
        QList<TaskItem> tasks; // a shared copy, so the pointers below stay valid for the lookup's life
        QHash<QUuid, const TaskItem *> byId;
    };
    // The returned function keeps the index alive through this shared pointer, so copies of the
    // lookup share one index and none of them rebuilds it.
    auto index = std::make_shared<Index>();
    index->tasks = tasks;
    index->byId.reserve(index->tasks.size());
    // Going through as_const keeps the loop from detaching the shared list, which would copy the
    // tasks just to read them. If two tasks carry the same id, the later one replaces the earlier
    // in the index.
    for (const TaskItem &task : std::as_const(index->tasks)) {
        index->byId.insert(task.id, &task);
    }
    return [index](const QUuid &id) -> const TaskItem * { return index->byId.value(id, nullptr); };
}

// The window is half-open: m_from passes, m_until does not. With today as 10 March, nextSevenDays
// runs from the start of 10 March to the start of 17 March, so 16 March is the last day that
// passes and today counts as one of the seven.
DueWindow::DueWindow(DueRule rule, const QDateTime &now, const DayCalendar &calendar)
    : m_rule(rule)
{
    // Yields nothing when the calendar cannot give the start of that day; m_computable below
    // records this.
    const auto dayStart = [&](int days) -> std::optional<qint64> {
        const std::optional<QDateTime> start = calendar.startOfDayAdding(now, days);
        return start ? std::optional<qint64>(start->toMSecsSinceEpoch()) : std::nullopt;
    };
    // A due day starts before a day boundary exactly when its due date does, so the windows compare the due date
    // itself against the starts of days.
    std::optional<qint64> from = Earliest;
    std::optional<qint64> until = Latest;
    switch (rule) {
    case DueRule::any:
    case DueRule::scheduled:
    case DueRule::unscheduled:
        break;
    case DueRule::today:
        from = dayStart(0);
        until = dayStart(1);
        break;
    case DueRule::tomorrow:
        from = dayStart(1);
        until = dayStart(2);
        break;
    case DueRule::todayOrTomorrow:
        from = dayStart(0);
        until = dayStart(2);
        break;
    // The lower bound stays at Earliest here and for overdue, so a task passes however long ago it
    // was due.
    case DueRule::todayOrOverdue:
        until = dayStart(1);
        break;
    case DueRule::overdue:
        until = dayStart(0);
        break;
    case DueRule::nextSevenDays:
        from = dayStart(0);
        until = dayStart(7);
        break;
    case DueRule::nextThirtyDays:
        from = dayStart(0);
        until = dayStart(30);
        break;
    }
    // One missing bound makes the whole window match nothing. The fallbacks below only give the
    // fields a defined value and must not be read as an open side.
    m_computable = from && until;
    m_from = from.value_or(Earliest);
    m_until = until.value_or(Latest);
}

bool DueWindow::matches(const std::optional<QDateTime> &dueDate) const
{
    switch (m_rule) {
    case DueRule::any:
        return true;
    // These two rules look only at whether a date is present. A due text that does not parse
    // arrives as nothing, so such a task counts as unscheduled.
    case DueRule::scheduled:
        return dueDate.has_value();
    case DueRule::unscheduled:
        return !dueDate.has_value();
    case DueRule::today:
    case DueRule::tomorrow:
    case DueRule::todayOrTomorrow:
    case DueRule::todayOrOverdue:
    case DueRule::overdue:
    case DueRule::nextSevenDays:
    case DueRule::nextThirtyDays:
        break;
    }
    if (!dueDate || !m_computable) {
        return false;
    }
    const qint64 due = dueDate->toMSecsSinceEpoch();
    return m_from <= due && due < m_until;
}

// Works out the day boundaries anew on each call; for many tasks under one rule, build a DueWindow
// once instead.
bool matches(DueRule rule, const std::optional<QDateTime> &dueDate, const QDateTime &now, const DayCalendar &calendar)
{
    return DueWindow(rule, now, calendar).matches(dueDate);
}

bool matches(PriorityRule rule, const TaskItem &task)
{
    switch (rule) {
    case PriorityRule::any:
        return true;
    // Comparing an empty optional with a value gives false, so a task without a priority fails
    // high, medium, low and highOrMedium, and passes only any and unset.
    case PriorityRule::high:
        return task.priority == TaskPriority::high;
    case PriorityRule::medium:
        return task.priority == TaskPriority::medium;
    case PriorityRule::low:
        return task.priority == TaskPriority::low;
    case PriorityRule::highOrMedium:
        return task.priority == TaskPriority::high || task.priority == TaskPriority::medium;
    case PriorityRule::unset:
        return !task.priority.has_value();
    }
    return false;
}

bool matches(BlockingRule rule, const TaskItem &task, const TaskLookup *lookup, bool hideDependencyChains)
{
    if (rule == BlockingRule::any) {
        return true;
    }
    // The conditional applies to all three conditions together. For a task whose blocker is done,
    // the first branch says not blocked, while the second says blocked because the field is still
    // set.
    const bool blocked =
        lookup && *lookup && hideDependencyChains ? heldBackByOpenBlocker(task, *lookup) : task.blockedBy.has_value();
    return rule == BlockingRule::blocked ? blocked : !blocked;
}

bool matches(SourceRule rule, const TaskItem &task)
{
    // Only the exact text "agent" marks an agent's task; whatever else the field holds counts as
    // added by the user.
    const bool byAgent = task.createdBy == QLatin1StringView("agent");
    switch (rule) {
    case SourceRule::any:
        return true;
    case SourceRule::user:
        return !byAgent;
    case SourceRule::agent:
        return byAgent;
    }
    return false;
}

bool ProjectRule::matches(const TaskItem &task) const
{
    switch (m_kind) {
    case Kind::any:
        return true;
    case Kind::none:
        return !task.projectId.has_value();
    // A task without a project fails here, and an empty id list lets no task through.
    case Kind::only:
        return task.projectId && m_projectIds.contains(*task.projectId);
    }
    return false;
}

bool TaskQuery::matches(const TaskItem &task, const QDateTime &now, const DayCalendar &calendar) const
{
    if (!statuses.contains(task.status) || !projects.matches(task)) {
        return false;
    }
    if (due != DueRule::any) {
        const std::optional<QDateTime> dueDate = task.dueDate ? parseDayString(*task.dueDate) : std::nullopt;
        // The namespace prefix is needed: inside this class the member matches hides the free
        // functions of the same name.
        if (!tandro::matches(due, dueDate, now, calendar)) {
            return false;
        }
    }
    return tandro::matches(priority, task) && tandro::matches(blocking, task, nullptr, hideDependencyChains) &&
           tandro::matches(source, task);
}

// The moment and the calendar are used only to build m_window, so a selector kept past midnight
// goes on judging by the day it was made on.
StatusListSelector::StatusListSelector(const TaskQuery &query, TaskStatus status, const TaskScope &scope,
                                       const TaskLookup &lookup, const QDateTime &now, const DayCalendar &calendar)
    : m_query(query)
    , m_status(status)
    , m_scope(scope)
    , m_lookup(lookup)
    , m_window(query.due, now, calendar)
{}

bool StatusListSelector::selects(const TaskItem &task) const
{
    if (task.status != m_status || !m_scope.includes(task) || !m_query.projects.matches(task)) {
        return false;
    }
    // Under the any rule the due text is not even parsed.
    if (m_query.due != DueRule::any && !m_window.matches(m_days.read(task.dueDate))) {
        return false;
    }
    if (!matches(m_query.priority, task)) {
        return false;
    }
    const TaskLookup *lookup = m_query.hideDependencyChains ? &m_lookup : nullptr;
    if (!matches(m_query.blocking, task, lookup, m_query.hideDependencyChains)) {
        return false;
    }
    if (!matches(m_query.source, task)) {
        return false;
    }
    // With a working lookup, the blocked rule combined with hidden chains selects nothing, since
    // that rule keeps just the held-back tasks and this step drops them.
    if (m_query.hideDependencyChains) {
        // Only the next actionable task of each chain is listed, and finished work is not.
        return m_status != TaskStatus::done && !heldBackByOpenBlocker(task, m_lookup);
    }
    return true;
}

bool selectsForStatusList(const TaskQuery &query, const TaskItem &task, TaskStatus status, const TaskScope &scope,
                          const TaskLookup &lookup, const QDateTime &now, const DayCalendar &calendar)
{
    return StatusListSelector(query, status, scope, lookup, now, calendar).selects(task);
}

QList<TaskItem> selectStatusList(const QList<TaskItem> &tasks, TaskStatus status, const TaskScope &scope,
                                 const TaskQuery &query, const TaskLookup &lookup, const QDateTime &now,
                                 const DayCalendar &calendar)
{
    QList<TaskItem> selected;
    // Gives the same empty result as testing each task, without building the window or walking the
    // list.
    if (query.hideDependencyChains && status == TaskStatus::done) {
        return selected;
    }
    const StatusListSelector selector(query, status, scope, lookup, now, calendar);
    for (const TaskItem &task : tasks) {
        if (selector.selects(task)) {
            selected.append(task);
        }
    }
    return selected;
}

bool listShowsTask(const TaskQuery &query, const TaskItem &task, const TaskScope &scope, const TaskLookup &lookup,
                   const QDateTime &now, const DayCalendar &calendar)
{
    // The selector does not consult the query's status set, so it is checked here. Passing the
    // task's own status makes the selector's status test hold by itself.
    return query.statuses.contains(task.status) &&
           selectsForStatusList(query, task, task.status, scope, lookup, now, calendar);
}

} // namespace tandro
