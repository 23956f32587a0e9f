// What a task list is made of before its tasks are matched and sorted: the project scope, the sidebar filters with
// their ids and built-in queries, the fixed order of statuses, the status of a new task, and the sidebar's order
// and visibility of filters. All functions are pure and cannot fail.
#pragma once

#include "model/CustomFilter.h"
#include "model/TaskItem.h"
#include "model/TaskQuery.h"
#include "model/UserSettings.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace tandro {

// The project scope of a list: one project's tasks, or every task with or without a project.
class TaskScope
{
public:
    static TaskScope all() { return TaskScope(); }
    static TaskScope project(const QUuid &projectId) { return TaskScope(projectId); }

    bool isAll() const { return !m_projectId.has_value(); }
    // The project of a project scope; nothing for `all`.
    const std::optional<QUuid> &projectId() const { return m_projectId; }

    // A task without a project is in `all` and in no project scope.
    bool includes(const TaskItem &task) const { return !m_projectId || task.projectId == m_projectId; }

    bool operator==(const TaskScope &) const = default;

private:
    TaskScope() = default;
    explicit TaskScope(const QUuid &projectId)
        : m_projectId(projectId)
    {}

    std::optional<QUuid> m_projectId;
};

inline size_t qHash(const TaskScope &scope, size_t seed = 0)
{
    return scope.projectId() ? qHashMulti(seed, 1, *scope.projectId()) : qHashMulti(seed, 0);
}

// One sidebar filter: a built-in list, or a custom filter the user saved.
class TaskFilter
{
public:
    enum class Kind { active, backlog, all, custom };

    static TaskFilter active() { return TaskFilter(Kind::active); }
    static TaskFilter backlog() { return TaskFilter(Kind::backlog); }
    static TaskFilter all() { return TaskFilter(Kind::all); }
    static TaskFilter custom(const QUuid &customFilterId) { return TaskFilter(Kind::custom, customFilterId); }

    Kind kind() const { return m_kind; }
    bool isCustom() const { return m_kind == Kind::custom; }
    // The custom filter's id; a null UUID for the built-ins.
    const QUuid &customFilterId() const { return m_customFilterId; }

    // "active", "backlog", "all", or "custom-" and the UUID in upper case. Ids are compared as exact text; nothing
    // turns an id back into a filter.
    QString id() const;

    // The query of a built-in filter (the default query with its statuses); nothing for a custom filter.
    std::optional<TaskQuery> builtInQuery() const;

    bool operator==(const TaskFilter &) const = default;

private:
    explicit TaskFilter(Kind kind, const QUuid &customFilterId = QUuid())
        : m_kind(kind)
        , m_customFilterId(customFilterId)
    {}

    Kind m_kind;
    QUuid m_customFilterId;
};

inline size_t qHash(const TaskFilter &filter, size_t seed = 0)
{
    return filter.isCustom() ? qHashMulti(seed, static_cast<int>(filter.kind()), filter.customFilterId())
                             : qHashMulti(seed, static_cast<int>(filter.kind()));
}

// The statuses of a set in the fixed list order doing, todo, draft, backlog, done.
QList<TaskStatus> orderedStatuses(const TaskStatusSet &statuses);

// The status of a task added to a list that shows `query`: todo when the query shows todo, else its first status
// in list order that is not done, else todo. Never done.
TaskStatus defaultStatusForNewTask(const TaskQuery &query);

// Every sidebar filter in sidebar order: the filters named in `filterOrder` first, in that order (a repeated id
// keeps its first place), then the others in base order (active, backlog, all, then the custom filters as given).
QList<TaskFilter> orderedTaskFilters(const QList<CustomFilter> &customFilters,
                                     const std::optional<UserSettings> &settings);

// The filters of orderedTaskFilters that are not hidden; the built-ins alone when every filter is hidden, so the
// sidebar is never empty.
QList<TaskFilter> visibleTaskFilters(const QList<CustomFilter> &customFilters,
                                     const std::optional<UserSettings> &settings);

} // namespace tandro
