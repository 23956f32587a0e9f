/*
 * Answers questions about delegations, runs, listeners and scheduled sends from lists the caller
 * passes in. The functions keep no state and change none of their inputs; those that depend on the
 * time take it as `now`, so one call sees a single moment. A change, such as starting a task,
 * comes back as a new value for the caller to store. The scheduled-send functions build on each
 * other: openSends() filters and sorts, and sendsSummary() relies on both having been done.
 */
#include "store/DelegationReads.h"

#include "model/BackendDates.h"
#include "model/Reminder.h"
#include "model/delegation/AIRunner.h"
#include "model/delegation/DelegateOutcome.h"
#include "platform/Text.h"
#include "store/Orderings.h"
#include "store/StoreReads.h"

#include <QSet>
#include <QStringList>

namespace tandro {
namespace {

constexpr QLatin1StringView AnotherMac("another Mac");
constexpr QLatin1StringView Separator(" \xB7 "); // a middle dot between spaces, as Latin-1

// A failed send still counts as open, so it stays listed beside those that have yet to go out.
bool isOpen(const ScheduledDelegation &send)
{
    return send.isUnsent() || send.status == ScheduledDelegation::State::failed;
}

} // namespace

std::optional<Delegation> delegationOfTask(const TaskItem &task, const DelegationMap &delegations,
                                           const QList<DelegationRun> &runs, const QList<Webhook> &webhooks)
{
    if (task.status == TaskStatus::done) {
        return std::nullopt;
    }
    std::optional<Delegation> stored;
    if (const auto found = delegations.constFind(task.id); found != delegations.constEnd()) {
        stored = *found;
    }
    const std::optional<DelegationRun> run = latestRun(runs, task.id);
    if (!run) {
        return stored;
    }
    // The stored record wins unless the latest run is newer by more than the window, in which case
    // the run stands for a later delegation. Were the window 60 seconds, a record from 12:00:00
    // would win over a run created at 12:00:50 but not over one at 12:01:30.
    if (stored && stored->delegatedAt >= run->createdAt.addMSecs(-SameDelegationWindowMs)) {
        return stored;
    }
    // The route may no longer be in the list; the runner's display name then stands in for the
    // route's.
    const Webhook *route = findRow(webhooks, std::optional<QUuid>(run->webhookId));
    return Delegation{task.id, run->webhookId, route ? route->name : displayName(run->runner), run->createdAt};
}

QList<DelegationRun> runsOfTask(const QList<DelegationRun> &runs, const QUuid &taskId)
{
    QList<DelegationRun> own;
    for (const DelegationRun &run : runs) {
        if (run.taskId == taskId) {
            own.append(run);
        }
    }
    return own;
}

// Events keep their incoming order within a group, while the groups themselves, being in a QHash,
// have no order to rely on.
QHash<QUuid, QList<DelegationRunEvent>> groupEventsByDispatch(const QList<DelegationRunEvent> &events)
{
    QHash<QUuid, QList<DelegationRunEvent>> groups;
    for (const DelegationRunEvent &event : events) {
        groups[event.dispatchId].append(event);
    }
    return groups;
}

// Returns nothing when the task is already under way and due today, so the caller can tell that
// there is no change to save. A task in progress but due yesterday keeps its status and moves to
// today; one due today changes status only.
std::optional<TaskItem> startedTask(const TaskItem &task, const QDateTime &now)
{
    const QString today = formatDay(now);
    const std::optional<QDateTime> due = task.dueDate ? parseDayString(*task.dueDate) : std::nullopt;
    // A due day that does not parse counts as not today and is replaced.
    const bool dueToday = due && formatDay(*due) == today;
    if (task.status == TaskStatus::doing && dueToday) {
        return std::nullopt;
    }
    TaskItem started = task;
    started.status = TaskStatus::doing;
    if (!dueToday) {
        started.dueDate = today;
    }
    return started;
}

QList<DelegateListener> visibleListeners(const QList<DelegateListener> &listeners, const QList<Webhook> &webhooks,
                                         const QDateTime &now)
{
    // Collects the listeners that some route names, for recentListeners() to weigh along with the
    // time. usageListeners() passes an empty set instead, so routes have no say there.
    QSet<QUuid> bound;
    for (const Webhook &route : webhooks) {
        if (route.listenerId) {
            bound.insert(*route.listenerId);
        }
    }
    return recentListeners(listeners, bound, now);
}

QList<DelegateListener> usageListeners(const QList<DelegateListener> &listeners, const QDateTime &now)
{
    QList<DelegateListener> kept;
    for (const DelegateListener &listener : recentListeners(listeners, {}, now)) {
        // A disabled listener is kept as long as it has usage to show.
        if (listener.enabled || listener.hasUsage()) {
            kept.append(listener);
        }
    }
    return kept;
}

std::optional<QString> routeMacName(const Webhook &route, const QList<DelegateListener> &listeners)
{
    if (!route.listenerId) {
        return std::nullopt;
    }
    if (const DelegateListener *listener = findRow(listeners, route.listenerId)) {
        return listener->name;
    }
    // The route names a listener that is not in the list, so it gets a generic name; no result at
    // all means that the route is tied to no listener.
    return AnotherMac;
}

QList<ScheduledDelegation> openSends(const QList<ScheduledDelegation> &sends, const std::optional<QUuid> &taskId)
{
    QList<ScheduledDelegation> open;
    for (const ScheduledDelegation &send : sends) {
        if (isOpen(send) && (!taskId || send.taskId == *taskId)) {
            open.append(send);
        }
    }
    // The order matters beyond display: sendsSummary() takes the first unsent entry as the next
    // one.
    return stableSorted(std::move(open), scheduledSendOrder);
}

QString sendTiming(const ScheduledDelegation &send, const std::optional<TaskItem> &blocker, const QDateTime &now)
{
    const QString label = relativeDateTimeLabel(send.sendAt, now);
    if (!send.waitForBlocker || !blocker) {
        return label;
    }
    const QString after = QStringLiteral("after “") + blocker->title + QStringLiteral("”");
    // Once the send time has passed only the blocker is left to wait for, so the time is dropped.
    // A send still ahead reads as its time label, then ", after “Write draft”".
    return send.sendAt > now ? label + QStringLiteral(", ") + after : after;
}

QString sendsSummary(const QList<ScheduledDelegation> &open, const QDateTime &now)
{
    QList<ScheduledDelegation> waiting;
    for (const ScheduledDelegation &send : open) {
        if (send.isUnsent()) {
            waiting.append(send);
        }
    }
    // Whatever is not unsent is counted as failed, which holds only for a list from openSends().
    // Three open sends, two of them unsent, give "2 sends waiting", the next one's time and "1
    // failed".
    const qsizetype failed = open.size() - waiting.size();
    QStringList parts;
    if (!waiting.isEmpty()) {
        parts.append(waiting.size() == 1 ? QStringLiteral("1 send waiting")
                                         : QString::number(waiting.size()) + QStringLiteral(" sends waiting"));
        parts.append(QStringLiteral("next ") + relativeDateTimeLabel(waiting.constFirst().sendAt, now));
    }
    if (failed > 0) {
        parts.append(QString::number(failed) + QStringLiteral(" failed"));
    }
    return parts.isEmpty() ? QStringLiteral("Nothing scheduled.") : parts.join(Separator);
}

bool canReschedule(const ScheduledDelegation &send)
{
    return send.status == ScheduledDelegation::State::pending || send.status == ScheduledDelegation::State::failed;
}

QString storedInstructions(const QString &text)
{
    // Trimming comes first so that leading blanks do not use up the allowed length.
    return stringPrefix(trimWhitespace(text), MaxInstructionsLength);
}

std::optional<ScheduledDelegation> firstOverdueSend(const QList<ScheduledDelegation> &sends, const QDateTime &now)
{
    for (const ScheduledDelegation &send : sends) {
        // A send waiting for its blocker may rightly pass its time, so it is never overdue here.
        // The first match in list order is returned, not the one longest overdue, and a send
        // exactly OverdueSendSecs late does not count yet.
        if (send.status == ScheduledDelegation::State::pending && !send.waitForBlocker &&
            send.sendAt.addSecs(OverdueSendSecs) < now) {
            return send;
        }
    }
    return std::nullopt;
}

} // namespace tandro
