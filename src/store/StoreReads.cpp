// Pure reads of the Store's rows.
#include "store/StoreReads.h"

#include "platform/Text.h"
#include "store/DelegationReads.h"
#include "store/Orderings.h"
#include "store/TaskSearch.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <tuple>
#include <vector>

namespace tandro {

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
    return !shown.contains(filter) || shown.size() > 1;
}

std::optional<UserSettings> settingsWithFilterHidden(const TaskFilter &filter, bool hidden,
                                                     const QList<CustomFilter> &customFilters,
                                                     const std::optional<UserSettings> &settings, const QUuid &userId)
{
    const QString id = filter.id();
    const bool isHidden = settings && settings->hiddenFilters.contains(id);
    if (hidden == isHidden || (hidden && !canHideFilter(filter, customFilters, settings))) {
        return std::nullopt;
    }
    UserSettings changed = settings.value_or(UserSettings::defaults(userId));
    if (hidden) {
        changed.hiddenFilters.append(id);
    } else {
        changed.hiddenFilters.removeAll(id);
    }
    return changed;
}

QList<TaskItem> eligibleBlockers(const QList<TaskItem> &tasks, const QUuid &taskId)
{
    // Who waits on whom, built once, so the walk over the chains is linear in the tasks.
    QHash<QUuid, QList<QUuid>> waiting;
    for (const TaskItem &task : tasks) {
        if (task.blockedBy) {
            waiting[*task.blockedBy].append(task.id);
        }
    }
    QSet<QUuid> excluded{taskId};
    QList<QUuid> stack{taskId};
    while (!stack.isEmpty()) {
        const QUuid id = stack.takeLast();
        for (const QUuid &waiter : waiting.value(id)) {
            if (!excluded.contains(waiter)) {
                excluded.insert(waiter);
                stack.append(waiter);
            }
        }
    }
    QList<TaskItem> eligible;
    for (const TaskItem &task : tasks) {
        if (task.status != TaskStatus::done && !excluded.contains(task.id)) {
            eligible.append(task);
        }
    }
    return eligible;
}

QList<TaskItem> orderBlockerCandidates(QList<TaskItem> candidates, const TaskItem &task, const QList<QUuid> &rankedIds)
{
    QHash<QUuid, qsizetype> places;
    places.reserve(rankedIds.size());
    for (qsizetype i = 0; i < rankedIds.size(); ++i) {
        if (!places.contains(rankedIds.at(i))) {
            places.insert(rankedIds.at(i), i);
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
        const auto place = places.constFind(candidate.id);
        const bool ranked = place != places.constEnd();
        keys.push_back(
            Key{task.blockedBy != candidate.id, !ranked, ranked ? *place : 0, ranked ? 0.0 : candidate.position, i});
    }
    std::sort(keys.begin(), keys.end());
    QList<TaskItem> ordered;
    ordered.reserve(candidates.size());
    for (const Key &key : keys) {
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
        if (task.blockedBy == taskId && task.status != TaskStatus::done) {
            waiting.append(task);
        }
    }
    return stableSorted(std::move(waiting), positionOrder);
}

std::optional<QString> agentName(const TaskItem &task, const QList<AgentKey> &agentKeys)
{
    if (task.agentLabel && !task.agentLabel->isEmpty()) {
        return task.agentLabel;
    }
    if (const AgentKey *key = findRow(agentKeys, task.agentKeyId)) {
        return key->name;
    }
    return std::nullopt;
}

std::optional<DelegationRun> latestRun(const QList<DelegationRun> &runs, const QUuid &taskId)
{
    for (const DelegationRun &run : runs) {
        if (run.taskId == taskId) {
            return run;
        }
    }
    return std::nullopt;
}

std::optional<DelegationRun> delegationStatus(const TaskItem &task, const QList<DelegationRun> &runs,
                                              const DelegationMap &delegations)
{
    std::optional<DelegationRun> run = latestRun(runs, task.id);
    if (!run || task.status == TaskStatus::done) {
        return std::nullopt;
    }
    if (const auto delegation = delegations.constFind(task.id); delegation != delegations.constEnd()) {
        const bool isLater = run->createdAt.msecsTo(delegation->delegatedAt) > SameDelegationWindowMs;
        if (isLater && delegation->webhookId != run->webhookId) {
            return std::nullopt;
        }
    }
    if (run->status == DelegationRun::Status::queued || run->status == DelegationRun::Status::running) {
        return run;
    }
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
    if (kept.size() == delegations.size()) {
        return std::nullopt;
    }
    return kept;
}

} // namespace tandro
