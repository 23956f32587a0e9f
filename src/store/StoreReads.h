// The Store's reads as pure functions over its rows, so views and tests can ask them without a Store or a backend:
// search, sidebar filters and their queries and titles, hiding a filter, blockers and blocked tasks, the creating
// agent, the run a task shows, the Macs of routes and runs, and the pruning of remembered delegations; then the
// delegation reads and rules: to whom a task was handed, a task's runs and their events by dispatch, the start of a
// delegated task, the Macs worth listing, and the scheduled sends that are open, when they go and their summary.
// None of them fails or touches the backend; ids that match nothing give none, false or an empty list.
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
#include "model/delegation/DelegationRunEvent.h"
#include "model/delegation/RememberedDelegations.h"
#include "model/delegation/ScheduledDelegation.h"
#include "model/delegation/Webhook.h"

#include <QDateTime>
#include <QHash>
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

// --- Delegation

// A remembered delegation and a run created at most this long after it are the same handing-over.
inline constexpr qint64 SameDelegationWindowMs = 5000;
// Instructions of a scheduled send keep at most this many characters.
inline constexpr qsizetype MaxInstructionsLength = 4000;
// A pending send is overdue, and the server's runner may be nudged again, after this long.
inline constexpr qint64 OverdueSendSecs = 60;

// The task's delegation: none for a done task; else the remembered one unless the task's newest run was created more
// than 5 s after it, in which case (or when nothing is remembered) one made from that run, named after its route or,
// for a route that is gone, after its runner.
std::optional<Delegation> delegationOfTask(const TaskItem &task, const DelegationMap &delegations,
                                           const QList<DelegationRun> &runs, const QList<Webhook> &webhooks);
// The runs of the task in the order of `runs`; runs without a task never match.
QList<DelegationRun> runsOfTask(const QList<DelegationRun> &runs, const QUuid &taskId);
// Events by dispatch id, each list in input order.
QHash<QUuid, QList<DelegationRunEvent>> groupEventsByDispatch(const QList<DelegationRunEvent> &events);

// The task as delegating starts it: doing, and due today unless its due day already reads as today. None when both
// already hold, so nothing needs writing.
std::optional<TaskItem> startedTask(const TaskItem &task, const QDateTime &now);

// Every listener seen in the last 30 days and every one a route points to, most recently seen first.
QList<DelegateListener> visibleListeners(const QList<DelegateListener> &listeners, const QList<Webhook> &webhooks,
                                         const QDateTime &now);
// The listeners seen in the last 30 days that are enabled or report CLI usage, most recently seen first.
QList<DelegateListener> usageListeners(const QList<DelegateListener> &listeners, const QDateTime &now);
// None for a route bound to no Mac; the Mac's name, or "another Mac" when it is not known.
std::optional<QString> routeMacName(const Webhook &route, const QList<DelegateListener> &listeners);

// Open sends (pending, sending or failed), of one task when `taskId` is given, earliest send time first (stable).
QList<ScheduledDelegation> openSends(const QList<ScheduledDelegation> &sends,
                                     const std::optional<QUuid> &taskId = std::nullopt);
// When a send goes: its relative time label; for a send waiting on a known blocker, label + ", after “title”" while
// the time is ahead, else "after “title”".
QString sendTiming(const ScheduledDelegation &send, const std::optional<TaskItem> &blocker, const QDateTime &now);
// The summary of the open sends: "Nothing scheduled.", else "<n> sends waiting · next <time>" and "<n> failed".
QString sendsSummary(const QList<ScheduledDelegation> &open, const QDateTime &now);
// Only a pending or failed send may be changed: any other is being sent, was sent or was withdrawn.
bool canReschedule(const ScheduledDelegation &send);
// New instructions as stored: trimmed of white space and line breaks, then cut to 4,000 characters.
QString storedInstructions(const QString &text);
// The first send in list order that is pending, waits for no blocker and is more than 60 s overdue.
std::optional<ScheduledDelegation> firstOverdueSend(const QList<ScheduledDelegation> &sends, const QDateTime &now);

} // namespace tandro
