// The Store's reads as pure functions over its rows, so views and tests can ask them without a Store or a backend:
// search, sidebar filters and their queries and titles, hiding a filter, blockers and blocked tasks, the creating
// agent, the run a task shows, the Macs of routes and runs, and the pruning of remembered delegations. None of them
// fails; ids that match nothing give none, false or an empty list.
#pragma once

#include "model/CustomFilter.h"
#include "model/QueryMatching.h"
#include "model/TaskItem.h"
#include "model/TaskLists.h"
#include "model/TaskQuery.h"
#include "model/UserSettings.h"
#include "model/delegation/AgentKey.h"
#include "model/delegation/DelegateListener.h"
#include "model/delegation/DelegationRun.h"
#include "model/delegation/RememberedDelegations.h"
#include "model/delegation/Webhook.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace tandro {

// The first row with that id, or null; none for no id.
template <typename Row>
const Row *findRow(const QList<Row> &rows, const std::optional<QUuid> &id)
{
    if (id) {
        for (const Row &row : rows) {
            if (row.id == *id) {
                return &row;
            }
        }
    }
    return nullptr;
}

// The tasks whose title, or else notes, contain the text trimmed of white space and line breaks (case-insensitive),
// unfinished first, each part latest change first; nothing for a blank text.
QList<TaskItem> searchTasks(const QList<TaskItem> &tasks, const QString &text);

// The query a sidebar filter stands for: a built-in's own, a custom filter's saved query, and the query of "active"
// for a custom filter that no longer exists.
TaskQuery filterQuery(const TaskFilter &filter, const QList<CustomFilter> &customFilters);
// "Active", "Backlog", "All", a custom filter's name, or "Filter" for one that no longer exists.
QString filterTitle(const TaskFilter &filter, const QList<CustomFilter> &customFilters);

// Whether the filter may be hidden now: not when it is hidden already, nor when it is the only filter shown.
bool canHideFilter(const TaskFilter &filter, const QList<CustomFilter> &customFilters,
                   const std::optional<UserSettings> &settings);
// The settings after hiding or showing a filter, or nothing when that changes nothing or is refused. Without a
// settings row a hide starts from the defaults of `userId`; a show does nothing.
std::optional<UserSettings> settingsWithFilterHidden(const TaskFilter &filter, bool hidden,
                                                     const QList<CustomFilter> &customFilters,
                                                     const std::optional<UserSettings> &settings, const QUuid &userId);

// The tasks that may block the task: not done, not the task itself and not waiting on it through blockedBy,
// directly or through a chain; in array order. Choosing one can never close a circle.
QList<TaskItem> eligibleBlockers(const QList<TaskItem> &tasks, const QUuid &taskId);
// The candidates in the blocker picker's order, `rankedIds` being the ranking's order (first place wins).
QList<TaskItem> orderBlockerCandidates(QList<TaskItem> candidates, const TaskItem &task, const QList<QUuid> &rankedIds);

// The unfinished task that blocks the task; a done or deleted blocker does not block.
std::optional<TaskItem> blockerOf(const TaskItem &task, const TaskLookup &lookup);
// The unfinished tasks waiting on `taskId`, in manual order.
QList<TaskItem> blockedTasks(const QList<TaskItem> &tasks, const QUuid &taskId);

// The name of the agent that created the task: its non-empty label, else the name of its agent key.
std::optional<QString> agentName(const TaskItem &task, const QList<AgentKey> &agentKeys);

// The newest run of the task (`runs` is kept newest first).
std::optional<DelegationRun> latestRun(const QList<DelegationRun> &runs, const QUuid &taskId);
// The run whose state the task shows, if any.
std::optional<DelegationRun> delegationStatus(const TaskItem &task, const QList<DelegationRun> &runs,
                                              const DelegationMap &delegations);

// The listener with that id; none for no id.
std::optional<DelegateListener> listenerById(const QList<DelegateListener> &listeners, const std::optional<QUuid> &id);
// The first online listener in list order; none when no listener is online.
std::optional<DelegateListener> onlineListener(const QList<DelegateListener> &listeners, const QDateTime &now);
// The Mac a route's work goes to: the route's own listener when it is known, else onlineListener.
std::optional<DelegateListener> listenerForRoute(const std::optional<Webhook> &route,
                                                 const QList<DelegateListener> &listeners, const QDateTime &now);
// The name of the Mac that runs (or will run) the run.
std::optional<QString> runListenerName(const DelegationRun &run, const QList<DelegateListener> &listeners,
                                       const QList<Webhook> &webhooks, const QDateTime &now);
// Whether a Mac can take the route's work now: a route bound to a Mac needs that Mac online; any other route (or
// none) needs any Mac online.
bool isListenerOnline(const std::optional<QUuid> &routeId, const QList<Webhook> &webhooks,
                      const QList<DelegateListener> &listeners, const QDateTime &now);

// The remembered delegations still worth keeping: those of tasks that exist and are not done. Nothing is pruned
// before the first load while no task is known (the snapshot may simply be missing). Gives nothing when no entry
// goes.
std::optional<DelegationMap> prunedDelegations(const DelegationMap &delegations, const TaskLookup &lookup,
                                               bool hasLoaded, bool hasTasks);

} // namespace tandro
