// Pure reads of the Store's rows, and the delegation reads and rules.
#include "store/StoreReads.h"

#include "model/BackendDates.h"
#include "model/IdKey.h"
#include "model/Reminder.h"
#include "model/delegation/AIRunner.h"
#include "model/delegation/DelegateOutcome.h"
#include "platform/Text.h"
#include "store/Orderings.h"
#include "store/TaskSearch.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <tuple>
#include <vector>

namespace tandro {

// Answers questions about tasks, filters, blockers and delegations from the rows passed in,
// keeping nothing between calls; where time matters, the caller passes `now`. For the blocker
// picker, eligibleBlockers narrows the tasks and orderBlockerCandidates sorts what is left. The
// delegation reads build on latestRun, which takes the first match and so needs the runs newest
// first. The reads that name a Mac try the listener a run or route is bound to before they fall
// back to one that is online. Likewise sendsSummary expects the list that openSends has filtered
// and sorted.
QList<TaskItem> searchTasks(const QList<TaskItem> &tasks, const QString &text)
{
    return TaskSearch().search(tasks, 0, trimWhitespace(text)).tasks();
}

TaskQuery filterQuery(const TaskFilter &filter, const QList<CustomFilter> &customFilters)
{
    if (std::optional<TaskQuery> builtIn = filter.builtInQuery()) {
        return *builtIn;
    }
    if (const CustomFilter *custom = findRow(customFilters, std::optional<QUuid>(filter.customFilterId()))) {
        return custom->query;
    }
    // Reached only for a custom filter whose row is gone. The result is dereferenced unchecked,
    // which relies on "active" being a built-in filter with a query of its own.
    return *TaskFilter::active().builtInQuery();
}

QString filterTitle(const TaskFilter &filter, const QList<CustomFilter> &customFilters)
{
    switch (filter.kind()) {
    case TaskFilter::Kind::active:
        return QStringLiteral("Active");
    case TaskFilter::Kind::backlog:
        return QStringLiteral("Backlog");
    case TaskFilter::Kind::all:
        return QStringLiteral("All");
    // Only a custom filter leaves the switch to be looked up below. There is no default branch, so
    // a compiler can warn when a new kind has no title.
    case TaskFilter::Kind::custom:
        break;
    }
    if (const CustomFilter *custom = findRow(customFilters, std::optional<QUuid>(filter.customFilterId()))) {
        return custom->name;
    }
    return QStringLiteral("Filter");
}

bool canHideFilter(const TaskFilter &filter, const QList<CustomFilter> &customFilters,
                   const std::optional<UserSettings> &settings)
{
    if (settings && settings->hiddenFilters.contains(filter.id())) {
        return false;
    }
    const QList<TaskFilter> shown = visibleTaskFilters(customFilters, settings);
    // A filter that is not among the shown ones can be hidden without emptying the sidebar. One
    // that is shown needs at least one other beside it.
    return !shown.contains(filter) || shown.size() > 1;
}

std::optional<UserSettings> settingsWithFilterHidden(const TaskFilter &filter, bool hidden,
                                                     const QList<CustomFilter> &customFilters,
                                                     const std::optional<UserSettings> &settings, const QUuid &userId)
{
    const QString id = filter.id();
    // Without a settings row nothing counts as hidden. A request to show a filter then matches the
    // current state and returns below, before any defaults are made.
    const bool isHidden = settings && settings->hiddenFilters.contains(id);
    if (hidden == isHidden || (hidden && !canHideFilter(filter, customFilters, settings))) {
        return std::nullopt;
    }
    UserSettings changed = settings.value_or(UserSettings::defaults(userId));
    if (hidden) {
        changed.hiddenFilters.append(id);
    } else {
        // Removes every occurrence, so an id that was stored twice does not keep the filter
        // hidden.
        changed.hiddenFilters.removeAll(id);
    }
    return changed;
}

// Walks from the task to everything that waits on it and leaves those tasks out. If B is blocked
// by A and C by B, then for A the walk excludes A, B and C. Done tasks are still followed as links
// of a chain; they are dropped only in the final pass.
QList<TaskItem> eligibleBlockers(const QList<TaskItem> &tasks, const QUuid &taskId)
{
    // Who waits on whom, built once, so the walk over the chains is linear in the tasks.
    QHash<IdKey, QList<QUuid>> waiting;
    for (const TaskItem &task : tasks) {
        if (task.blockedBy) {
            waiting[IdKey{*task.blockedBy}].append(task.id);
        }
    }
    // Also serves as the record of visited tasks: an id enters the stack once at most, so the walk
    // ends even if the rows already contain a circle.
    QSet<IdKey> excluded{IdKey{taskId}};
    QList<QUuid> stack{taskId};
    while (!stack.isEmpty()) {
        const QUuid id = stack.takeLast();
        for (const QUuid &waiter : waiting.value(IdKey{id})) {
            if (!excluded.contains(IdKey{waiter})) {
                excluded.insert(IdKey{waiter});
                stack.append(waiter);
            }
        }
    }
    QList<TaskItem> eligible;
    eligible.reserve(tasks.size());
    for (const TaskItem &task : tasks) {
        if (task.status != TaskStatus::done && !excluded.contains(IdKey{task.id})) {
            eligible.append(task);
        }
    }
    return eligible;
}

// Puts the task's current blocker first, then the ranked candidates by place, then the others by
// position. With the ranking Y, X, the blocker Z and an unranked W, the candidates X, W, Y, Z come
// out as Z, Y, X, W.
QList<TaskItem> orderBlockerCandidates(QList<TaskItem> candidates, const TaskItem &task, const QList<QUuid> &rankedIds)
{
    QHash<IdKey, qsizetype> places;
    places.reserve(rankedIds.size());
    for (qsizetype i = 0; i < rankedIds.size(); ++i) {
        if (!places.contains(IdKey{rankedIds.at(i)})) {
            places.insert(IdKey{rankedIds.at(i)}, i);
        }
    }
    // The order of blockerCandidateOrder, read once per task into a small key and sorted by it, rather than moving
    // whole tasks and looking their places up at every comparison: thousands of candidates are ordered on every
    // keystroke of the blocker list. The key's last field keeps equal tasks in their order, as a stable sort would.
    struct Key
    {
        bool notBlocker;
        bool unranked;
        qsizetype place;
        double position;
        qsizetype index;
        bool operator<(const Key &other) const
        {
            return std::tie(notBlocker, unranked, place, position, index) <
                   std::tie(other.notBlocker, other.unranked, other.place, other.position, other.index);
        }
    };
    std::vector<Key> keys;
    keys.reserve(std::size_t(candidates.size()));
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const TaskItem &candidate = candidates.at(i);
        const auto place = places.constFind(IdKey{candidate.id});
        const bool ranked = place != places.constEnd();
        // False sorts before true, hence the negated flags. The field that does not apply is set
        // to 0, so position never separates ranked candidates and place never separates unranked
        // ones; the index then settles what is still equal.
        keys.push_back(
            Key{task.blockedBy != candidate.id, !ranked, ranked ? *place : 0, ranked ? 0.0 : candidate.position, i});
    }
    std::sort(keys.begin(), keys.end());
    QList<TaskItem> ordered;
    ordered.reserve(candidates.size());
    for (const Key &key : keys) {
        // Each index occurs in exactly one key, so no task is moved from twice.
        ordered.append(std::move(candidates[key.index]));
    }
    return ordered;
}

std::optional<TaskItem> blockerOf(const TaskItem &task, const TaskLookup &lookup)
{
    if (!task.blockedBy) {
        return std::nullopt;
    }
    const TaskItem *blocker = lookup(*task.blockedBy);
    if (!blocker || blocker->status == TaskStatus::done) {
        return std::nullopt;
    }
    return *blocker;
}

QList<TaskItem> blockedTasks(const QList<TaskItem> &tasks, const QUuid &taskId)
{
    QList<TaskItem> waiting;
    for (const TaskItem &task : tasks) {
        // An empty blockedBy never equals an id, so tasks without a blocker drop out here.
        if (task.blockedBy == taskId && task.status != TaskStatus::done) {
            waiting.append(task);
        }
    }
    return stableSorted(std::move(waiting), positionOrder);
}

std::optional<QString> agentName(const TaskItem &task, const QList<AgentKey> &agentKeys)
{
    // An empty label counts as no label and falls through to the name of the agent key.
    if (task.agentLabel && !task.agentLabel->isEmpty()) {
        return task.agentLabel;
    }
    if (const AgentKey *key = findRow(agentKeys, task.agentKeyId)) {
        return key->name;
    }
    return std::nullopt;
}

// Stops at the first match and compares no dates; in a list sorted another way it would return an
// older run.
std::optional<DelegationRun> latestRun(const QList<DelegationRun> &runs, const QUuid &taskId)
{
    for (const DelegationRun &run : runs) {
        if (run.taskId == taskId) {
            return run;
        }
    }
    return std::nullopt;
}

// Decides whether the newest run still says something about the task. A done task shows none, a
// queued or running run shows on any unfinished task, and an ended run depends on the task's
// status.
std::optional<DelegationRun> delegationStatus(const TaskItem &task, const QList<DelegationRun> &runs,
                                              const DelegationMap &delegations)
{
    std::optional<DelegationRun> run = latestRun(runs, task.id);
    if (!run || task.status == TaskStatus::done) {
        return std::nullopt;
    }
    if (const auto delegation = delegations.constFind(task.id); delegation != delegations.constEnd()) {
        // A handing-over to another route well after the run makes that run outdated. With a run
        // created at 10:00:00 and a delegation at 10:00:06, the gap of 6000 ms exceeds 5000, so
        // the run is hidden if the webhooks differ. With the same webhook it stays.
        const bool isLater = run->createdAt.msecsTo(delegation->delegatedAt) > SameDelegationWindowMs;
        if (isLater && delegation->webhookId != run->webhookId) {
            return std::nullopt;
        }
    }
    if (run->status == DelegationRun::Status::queued || run->status == DelegationRun::Status::running) {
        return run;
    }
    // From here on the run is neither queued nor running. A task in progress shows it however it
    // ended.
    if (task.status == TaskStatus::doing) {
        return run;
    }
    if (run->endedUnsuccessfully()) {
        return task.status == TaskStatus::todo ? run : std::nullopt;
    }
    return task.status == TaskStatus::todo && run->isBlocked() ? run : std::nullopt;
}

std::optional<DelegateListener> listenerById(const QList<DelegateListener> &listeners, const std::optional<QUuid> &id)
{
    if (const DelegateListener *listener = findRow(listeners, id)) {
        return *listener;
    }
    return std::nullopt;
}

std::optional<DelegateListener> onlineListener(const QList<DelegateListener> &listeners, const QDateTime &now)
{
    // An offline Mac is never named instead: work sent to it would wait, and its name would mislead.
    for (const DelegateListener &listener : listeners) {
        if (listener.isOnline(now)) {
            return listener;
        }
    }
    return std::nullopt;
}

std::optional<DelegateListener> listenerForRoute(const std::optional<Webhook> &route,
                                                 const QList<DelegateListener> &listeners, const QDateTime &now)
{
    // A known listener of the route is returned even when it is offline, since the work is bound
    // to it. Only an unbound route, or one whose listener is not in the list, falls back to a Mac
    // that is online.
    if (route && route->listenerId) {
        if (std::optional<DelegateListener> own = listenerById(listeners, route->listenerId)) {
            return own;
        }
    }
    return onlineListener(listeners, now);
}

std::optional<QString> runListenerName(const DelegationRun &run, const QList<DelegateListener> &listeners,
                                       const QList<Webhook> &webhooks, const QDateTime &now)
{
    // Tries the run's own listener first, then the one its route leads to. If the route is gone
    // too, the first online listener gives the name.
    std::optional<DelegateListener> listener = listenerById(listeners, run.listenerId);
    if (!listener) {
        const Webhook *route = findRow(webhooks, std::optional<QUuid>(run.webhookId));
        listener = listenerForRoute(route ? std::optional<Webhook>(*route) : std::nullopt, listeners, now);
    }
    if (!listener) {
        return std::nullopt;
    }
    return listener->name;
}

bool isListenerOnline(const std::optional<QUuid> &routeId, const QList<Webhook> &webhooks,
                      const QList<DelegateListener> &listeners, const QDateTime &now)
{
    // A bound route looks at its own Mac alone. If that listener is not in the list the answer is
    // false, and no other Mac steps in as it does in listenerForRoute.
    if (const Webhook *route = findRow(webhooks, routeId); route && route->listenerId) {
        const DelegateListener *own = findRow(listeners, route->listenerId);
        return own && own->isOnline(now);
    }
    return std::any_of(listeners.cbegin(), listeners.cend(),
                       [&now](const DelegateListener &listener) { return listener.isOnline(now); });
}

std::optional<DelegationMap> prunedDelegations(const DelegationMap &delegations, const TaskLookup &lookup,
                                               bool hasLoaded, bool hasTasks)
{
    // An empty task list before the first load proves nothing about which tasks exist; pruning
    // then would drop every remembered delegation.
    if (delegations.isEmpty() || (!hasLoaded && !hasTasks)) {
        return std::nullopt;
    }
    DelegationMap kept;
    for (auto it = delegations.constBegin(); it != delegations.constEnd(); ++it) {
        const TaskItem *task = lookup(it.value().taskId);
        if (task && task->status != TaskStatus::done) {
            kept.insert(it.key(), it.value());
        }
    }
    // `kept` takes its entries only from `delegations`, so equal sizes mean that nothing was
    // dropped and the caller has nothing to store.
    if (kept.size() == delegations.size()) {
        return std::nullopt;
    }
    return kept;
}

// --- Delegation

namespace {

constexpr QLatin1StringView AnotherMac("another Mac");
constexpr QLatin1StringView Separator(" \xB7 "); // a middle dot between spaces, as Latin-1

// A failed send is no longer unsent but stays open, so it remains listed and can be rescheduled.
// sendsSummary relies on these two groups making up the whole list.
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
    // A run usually appears shortly after its delegation, so a small lag does not replace the
    // remembered entry. With a delegation at 10:00:00, a run created at 10:00:04 keeps it, while
    // one at 10:00:06 counts as a newer handing-over and is used instead.
    if (stored && stored->delegatedAt >= run->createdAt.addMSecs(-SameDelegationWindowMs)) {
        return stored;
    }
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

// Order holds within each list only; the groups themselves come in no fixed order, as QHash has
// none.
QHash<QUuid, QList<DelegationRunEvent>> groupEventsByDispatch(const QList<DelegationRunEvent> &events)
{
    QHash<QUuid, QList<DelegationRunEvent>> groups;
    for (const DelegationRunEvent &event : events) {
        groups[event.dispatchId].append(event);
    }
    return groups;
}

// Changes only status and due day, on a copy. A task already in progress but due yesterday is
// still returned, with its due day moved to today.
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
    // Listeners that a route points to are passed along so they stay in the result however long
    // ago they were last seen.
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
    // No bound listeners are given here, so a route alone does not keep a Mac that has not been
    // seen lately.
    for (const DelegateListener &listener : recentListeners(listeners, {}, now)) {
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
    // sendsSummary takes its next send from the front of this order. Sends with equal times keep
    // their input order.
    return stableSorted(std::move(open), scheduledSendOrder);
}

QString sendTiming(const ScheduledDelegation &send, const std::optional<TaskItem> &blocker, const QDateTime &now)
{
    const QString label = relativeDateTimeLabel(send.sendAt, now);
    // A send that waits for a blocker which is not given, perhaps because it is done, shows its
    // time alone. Once the time is reached only the blocker holds the send back, so the time is
    // left out.
    if (!send.waitForBlocker || !blocker) {
        return label;
    }
    const QString after = QStringLiteral("after “") + blocker->title + QStringLiteral("”");
    return send.sendAt > now ? label + QStringLiteral(", ") + after : after;
}

// Expects open sends only, earliest first: whatever is not unsent is counted as failed, and the
// first unsent one gives the next time. Two unsent and one failed send give "2 sends waiting", the
// next time and "1 failed", joined by the separator.
QString sendsSummary(const QList<ScheduledDelegation> &open, const QDateTime &now)
{
    QList<ScheduledDelegation> waiting;
    for (const ScheduledDelegation &send : open) {
        if (send.isUnsent()) {
            waiting.append(send);
        }
    }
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
    // Names pending instead of asking isUnsent, which also covers a send that is on its way.
    return send.status == ScheduledDelegation::State::pending || send.status == ScheduledDelegation::State::failed;
}

QString storedInstructions(const QString &text)
{
    // Trimmed before the cut, so leading white space does not use up part of the limit.
    return stringPrefix(trimWhitespace(text), MaxInstructionsLength);
}

std::optional<ScheduledDelegation> firstOverdueSend(const QList<ScheduledDelegation> &sends, const QDateTime &now)
{
    for (const ScheduledDelegation &send : sends) {
        // A send waiting for a blocker may rightly stay past its time, so it never counts as
        // overdue. The comparison is strict: a send due at 12:00:00 is not overdue at 12:01:00 but
        // is at 12:01:01.
        if (send.status == ScheduledDelegation::State::pending && !send.waitForBlocker &&
            send.sendAt.addSecs(OverdueSendSecs) < now) {
            return send;
        }
    }
    return std::nullopt;
}

} // namespace tandro
