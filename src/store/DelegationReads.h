// The Store's delegation reads and rules as pure functions over its rows: to whom a task was handed, a task's runs
// and their events by dispatch, the start of a delegated task, the Macs worth listing, and the scheduled sends that
// are open, when they go and their summary. None of them fails or touches the backend.
#pragma once

#include "model/TaskItem.h"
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
