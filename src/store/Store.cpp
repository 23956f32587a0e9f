// The Store's state, reads, sync bookkeeping and snapshot scheduling.
#include "store/Store.h"

#include "backend/BackendClient.h"
#include "model/BlockerRanking.h"
#include "platform/Observable.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"
#include "store/IncomingChanges.h"
#include "store/Orderings.h"
#include "store/Snapshot.h"
#include "store/SnapshotWriter.h"
#include "store/StoreReads.h"
#include "store/SyncEngine.h"
#include "store/UndoHistory.h"
#include "store/WriteQueue.h"

#include <utility>

namespace tandro {
namespace {

// How long a blocker ranking stays good for the same task after the tasks changed.
constexpr qint64 BlockerRankingReuseMs = 2000;
// How long `currentDay` keeps one calendar before it asks for the current one again, so list reads
// in quick succession share a reading.
constexpr Nanoseconds CalendarRereadInterval = std::chrono::seconds(1);

// Waits for the handles in turn, which takes as long as the slowest of them, and then cancels
// `done`. The cancellation is the signal that everything has ended, not a failure.
QCoro::Task<> awaitAll(QList<TaskHandle> handles, CancelToken done)
{
    for (const TaskHandle &handle : handles) {
        co_await handle.finished();
    }
    done.cancel();
}

// Waits until every handle has ended or the clock reaches `deadline`, whichever comes first.
QCoro::Task<> awaitUntil(SteadyClock &clock, Nanoseconds deadline, QList<TaskHandle> handles)
{
    // This token works in reverse: `awaitAll` cancels it when the last handle has ended, and that
    // cuts the sleep below short.
    const CancelToken ended;
    const TaskHandle all = TaskHandle::start([handles, ended](CancelToken) { return awaitAll(handles, ended); });
    const Nanoseconds left = deadline - clock.now();
    // The token is already cancelled here if `awaitAll` ran through without suspending, and then
    // there is nothing to sleep for. A deadline that has passed gives no wait either; with the
    // deadline at 5 s and the clock at 3 s the sleep lasts 2 s at most.
    if (!ended.isCancelled() && left > Nanoseconds::zero()) {
        try {
            co_await sleepFor(clock, left, ended);
        } catch (const CancelledError &) {
            // All ended first.
        }
    }
    // This cancel is not passed on to the awaited handles: those still running at the deadline run
    // on.
    all.cancel();
}

} // namespace

// Members initialise in the order the class declares them, not the order written here, so
// `m_clock` has to be declared before `m_writer` and `m_incoming`, which are both built with it.
// The sync engine gets the Store while it is still under construction, before the snapshot is
// read.
Store::Store(const QUuid &userId, StoreOptions options, QObject *parent)
    : QObject(parent)
    , m_userId(userId)
    , m_client(options.client)
    , m_clock(options.clock ? *options.clock : SteadyClock::system())
    , m_writer(std::make_shared<SnapshotWriter>(options.dataFolder.isEmpty() ? defaultDataFolder() : options.dataFolder,
                                                m_clock))
    , m_syncEngine(std::make_unique<SyncEngine>(*this))
    , m_incoming(std::make_unique<IncomingChanges>(m_clock, [this] { flushIncoming(); }))
    , m_writes(makeWriteQueue())
    , m_undo(makeUndoHistory())
{
    m_writer->setOnWritten([this] { emit snapshotWritten(); });
    // The rows go in through the setters so that the task and attachment revisions move with them.
    // Without a readable file the lists stay empty. `m_hasLoaded` is not set here, so rows from
    // the file do not pass for a finished load.
    if (std::optional<Snapshot> snapshot = readSnapshotFile(m_writer->folder(), m_userId)) {
        setTasks(std::move(snapshot->tasks));
        setProjects(std::move(snapshot->projects));
        setAttachments(std::move(snapshot->attachments));
        setCustomFilters(std::move(snapshot->customFilters));
        setSettings(std::move(snapshot->settings));
        m_sync = snapshot->sync.value_or(SyncState());
    }
    // Delegations are not part of the snapshot; they are kept per user on their own and load even
    // when there is no snapshot file.
    setDelegations(loadDelegations(m_userId));
    writeWidgetUserId(m_userId);
}

Store::~Store()
{
    // The Store may have been closed before; `close` then returns at once.
    close();
}

// A client given in the options is used as it is. Without one, the first call makes the client and
// later calls return the same one.
BackendClient &Store::client()
{
    if (!m_client) {
        m_client = &makeBackendClient();
    }
    return *m_client;
}

QCoro::Task<> Store::refetch(QList<QUuid> taskIds, QList<QUuid> attachmentIds, CancelToken token)
{
    return m_syncEngine->refetch(std::move(taskIds), std::move(attachmentIds), std::move(token));
}

bool Store::attachmentsHaveStamps() const
{
    return m_syncEngine->attachmentsHaveStamps();
}

const QList<RowEvent<TaskItem>> &Store::incomingTasks() const
{
    return m_incoming->tasks();
}

const IdSet &Store::heldTaskChanges() const
{
    return m_incoming->heldTasks();
}

const IdSet &Store::heldAttachmentChanges() const
{
    return m_incoming->heldAttachments();
}

QString Store::dataFolder() const
{
    return m_writer->folder();
}

// Ends the Store's background work, in an order that matters, and has an effect only once. It does
// not send patches that still wait out their debounce: `flush` does that, and since `flush`
// returns at once on a closed Store, it has to be awaited first.
void Store::close()
{
    if (m_closed) {
        return;
    }
    // Set before anything else is ended, so a `scheduleCacheWrite` or `pruneDelegations` reached
    // from the steps below does nothing.
    m_closed = true;
    endLoading();
    // The callback captures `this`, while write tasks share the writer and can keep it alive after
    // the Store is gone. A write ending later must not find the callback.
    m_writer->setOnWritten({});
    // May block for a moment: the writer holds its gate while it replaces the file, so when this
    // returns the file is either replaced or left as it was.
    m_writer->close();
    m_incoming->close();
    for (const TaskHandle *handle : {&m_cacheTask, &m_refreshTask, &m_runsRefreshTask, &m_metadataRefreshTask,
                                     &m_historyRefreshTask, &m_notificationsRefreshTask}) {
        handle->cancel();
    }
    for (const TaskHandle &handle : std::as_const(m_debounceTasks)) {
        handle.cancel();
    }
    m_writes->close();
}

void Store::setTasks(QList<TaskItem> value)
{
    // The revision moves before anyone is told, so an observer that reads a list at once gets a fresh one.
    const bool changed = assignIfChanged(m_tasks, std::move(value));
    // The revision moves even when the list is equal and no signal goes out; lookups keyed on it
    // then only do their work again.
    ++m_taskRevision;
    if (changed) {
        emit tasksChanged();
    }
}

// Unlike tasks and attachments, projects have no revision to move: the lookups here search the
// list itself and cache nothing under a revision.
void Store::setProjects(QList<Project> value)
{
    publish(this, m_projects, std::move(value), &Store::projectsChanged);
}

void Store::setAttachments(QList<Attachment> value)
{
    const bool changed = assignIfChanged(m_attachments, std::move(value));
    // Moves before the signal, as for tasks: an observer that calls `attachmentsOfTask` at once
    // would otherwise get the old groups.
    ++m_attachmentRevision;
    if (changed) {
        emit attachmentsChanged();
    }
}

void Store::setUploads(QList<FileUpload> value)
{
    publish(this, m_uploads, std::move(value), &Store::uploadsChanged);
}

void Store::setAgentKeys(QList<AgentKey> value)
{
    publish(this, m_agentKeys, std::move(value), &Store::agentKeysChanged);
}

void Store::setWebhooks(QList<Webhook> value)
{
    publish(this, m_webhooks, std::move(value), &Store::webhooksChanged);
}

void Store::setDelegations(DelegationMap value)
{
    publish(this, m_delegations, std::move(value), &Store::delegationsChanged);
}

void Store::setScheduledDelegations(QList<ScheduledDelegation> value)
{
    publish(this, m_scheduledDelegations, std::move(value), &Store::scheduledDelegationsChanged);
}

void Store::setListeners(QList<DelegateListener> value)
{
    publish(this, m_listeners, std::move(value), &Store::listenersChanged);
}

void Store::setRuns(QList<DelegationRun> value)
{
    publish(this, m_runs, std::move(value), &Store::runsChanged);
}

void Store::setProjectFolders(ProjectFolders value)
{
    publish(this, m_projectFolders, std::move(value), &Store::projectFoldersChanged);
}

void Store::setDeviceProjectFolders(DeviceProjectFolders value)
{
    publish(this, m_deviceProjectFolders, std::move(value), &Store::deviceProjectFoldersChanged);
}

void Store::setRunEvents(RunEventMap value)
{
    publish(this, m_runEvents, std::move(value), &Store::runEventsChanged);
}

void Store::setCustomFilters(QList<CustomFilter> value)
{
    publish(this, m_customFilters, std::move(value), &Store::customFiltersChanged);
}

void Store::setSettings(std::optional<UserSettings> value)
{
    publish(this, m_settings, std::move(value), &Store::settingsChanged);
}

void Store::setHistory(QList<Activity> value)
{
    publish(this, m_history, std::move(value), &Store::historyChanged);
}

void Store::setNotifications(QList<AppNotification> value)
{
    publish(this, m_notifications, std::move(value), &Store::notificationsChanged);
}

void Store::setHasLoadedNotifications(bool value)
{
    publish(this, m_hasLoadedNotifications, value, &Store::hasLoadedNotificationsChanged);
}

void Store::setNotificationRules(QList<NotificationRule> value)
{
    publish(this, m_notificationRules, std::move(value), &Store::notificationRulesChanged);
}

void Store::setHasLoadedHistory(bool value)
{
    publish(this, m_hasLoadedHistory, value, &Store::hasLoadedHistoryChanged);
}

void Store::setCompletionLog(QList<Activity> value)
{
    publish(this, m_completionLog, std::move(value), &Store::completionLogChanged);
}

void Store::setHasLoadedCompletionLog(bool value)
{
    publish(this, m_hasLoadedCompletionLog, value, &Store::hasLoadedCompletionLogChanged);
}

void Store::setHasLoaded(bool value)
{
    publish(this, m_hasLoaded, value, &Store::hasLoadedChanged);
}

void Store::setErrorMessage(std::optional<QString> value)
{
    publish(this, m_errorMessage, std::move(value), &Store::errorMessageChanged);
}

void Store::setPendingTasks(PendingChanges value)
{
    publish(this, m_pendingTasks, std::move(value), &Store::pendingTasksChanged);
}

void Store::setPendingProjects(PendingChanges value)
{
    publish(this, m_pendingProjects, std::move(value), &Store::pendingProjectsChanged);
}

void Store::setPendingFilters(PendingChanges value)
{
    publish(this, m_pendingFilters, std::move(value), &Store::pendingFiltersChanged);
}

void Store::setPendingSettings(bool value)
{
    publish(this, m_pendingSettings, value, &Store::pendingSettingsChanged);
}

void Store::setPendingAttachments(PendingChanges value)
{
    publish(this, m_pendingAttachments, std::move(value), &Store::pendingAttachmentsChanged);
}

// An id in this set counts as pending in `isPending`, whichever set of pending changes is asked
// about.
void Store::setDeletedIds(IdSet value)
{
    publish(this, m_deletedIds, std::move(value), &Store::deletedIdsChanged);
}

// The keys are the ids whose patches `flush` sends early; the handles are what `close` cancels.
void Store::setDebounceTasks(TaskHandleMap value)
{
    publish(this, m_debounceTasks, std::move(value), &Store::debounceTasksChanged);
}

void Store::setRefreshTask(TaskHandle value)
{
    publish(this, m_refreshTask, std::move(value), &Store::refreshTaskChanged);
}

void Store::setRunsRefreshTask(TaskHandle value)
{
    publish(this, m_runsRefreshTask, std::move(value), &Store::runsRefreshTaskChanged);
}

// `scheduleCacheWrite` and `flush` cancel the old handle before they store a new one, so a write
// still in its quiet period gives way to the newer.
void Store::setCacheTask(TaskHandle value)
{
    publish(this, m_cacheTask, std::move(value), &Store::cacheTaskChanged);
}

void Store::setLastDelegationRun(QDateTime value)
{
    publish(this, m_lastDelegationRun, std::move(value), &Store::lastDelegationRunChanged);
}

void Store::setLogged(LoggedTasks value)
{
    publish(this, m_logged, std::move(value), &Store::loggedChanged);
}

void Store::setMetadataRefreshTask(TaskHandle value)
{
    publish(this, m_metadataRefreshTask, std::move(value), &Store::metadataRefreshTaskChanged);
}

void Store::setFilesLocked(std::optional<bool> value)
{
    publish(this, m_filesLocked, std::move(value), &Store::filesLockedChanged);
}

void Store::setHistoryRefreshTask(TaskHandle value)
{
    publish(this, m_historyRefreshTask, std::move(value), &Store::historyRefreshTaskChanged);
}

void Store::setNotificationsRefreshTask(TaskHandle value)
{
    publish(this, m_notificationsRefreshTask, std::move(value), &Store::notificationsRefreshTaskChanged);
}

void Store::setLocalReads(LocalReads value)
{
    publish(this, m_localReads, std::move(value), &Store::localReadsChanged);
}

void Store::setHasLoadedNotificationRules(bool value)
{
    publish(this, m_hasLoadedNotificationRules, value, &Store::hasLoadedNotificationRulesChanged);
}

// Edits the map in place, without the copy that reading, changing and setting it would take. The
// signal goes out even if `change` altered nothing, and the reference handed to it is meant for
// the duration of the call only.
void Store::changeDeviceProjectFolders(const std::function<void(DeviceProjectFolders &folders)> &change)
{
    change(m_deviceProjectFolders);
    emit deviceProjectFoldersChanged();
}

// --- Task lookups, search and lists

std::optional<TaskItem> Store::task(const QUuid &id) const
{
    if (const std::optional<qsizetype> position = m_taskIndex.position(id, m_tasks, m_taskRevision)) {
        // Returned as a copy, so the caller may keep it across later changes of the list.
        return m_tasks.at(*position);
    }
    return std::nullopt;
}

// The cheap form of `task`, without a copy. The pointers it gives point into `m_tasks` and hold
// only until the list next changes; the function itself captures `this` and must not outlive the
// Store.
TaskLookup Store::taskLookup() const
{
    return [this](const QUuid &id) -> const TaskItem * {
        const std::optional<qsizetype> position = m_taskIndex.position(id, m_tasks, m_taskRevision);
        return position ? &m_tasks.at(*position) : nullptr;
    };
}

QList<TaskFilter> Store::sidebarFilters() const
{
    return visibleTaskFilters(m_customFilters, m_settings);
}

TaskQuery Store::filterQuery(const TaskFilter &filter) const
{
    // The qualifier is needed: inside the class the bare name finds this member first, which hides
    // the free function. The same holds for the other `tandro::` calls below.
    return tandro::filterQuery(filter, m_customFilters);
}

std::optional<CustomFilter> Store::customFilter(const QUuid &id) const
{
    if (const CustomFilter *filter = findRow(m_customFilters, std::optional<QUuid>(id))) {
        return *filter;
    }
    return std::nullopt;
}

std::optional<Project> Store::project(const std::optional<QUuid> &id) const
{
    if (const Project *project = findRow(m_projects, id)) {
        return *project;
    }
    return std::nullopt;
}

QList<TaskItem> Store::search(const QString &text) const
{
    return searchHits(text).tasks();
}

TaskSearchHits Store::searchHits(const QString &text) const
{
    // Trimmed first, so that " milk " and "milk" are the same search.
    return m_search.search(m_tasks, m_taskRevision, trimWhitespace(text));
}

// Keeps two things with different lifetimes: the calendar, read again after a second, and the
// bounds of the day, worked out again only when `now` leaves them. The returned reference points
// into `m_day`, so the next call can change what it shows.
const Store::DayReading &Store::currentDay(const QDateTime &now) const
{
    // The system's steady clock rather than `m_clock`: the age of the reading follows real time
    // even when the Store was given another clock.
    const Nanoseconds at = SteadyClock::system().now();
    if (!m_day || at - m_day->readAt >= CalendarRereadInterval) {
        // The new reading starts with invalid bounds, which makes the next test compute them with
        // the new calendar.
        m_day = DayReading{at, DayCalendar::current(), QDateTime(), QDateTime()};
    }
    // The day runs from `start` up to but not including `nextStart`: at 23:59:59 the bounds still
    // hold, at 00:00:00 both move on. A clock set back before `start` is caught too. If no next
    // start could be found, `nextStart` is invalid, which Qt orders before any valid time, so the
    // bounds are computed at each call.
    if (!m_day->start.isValid() || now < m_day->start || !(now < m_day->nextStart)) {
        m_day->start = m_day->calendar.startOfDay(now);
        m_day->nextStart = m_day->calendar.startOfDayAdding(now, 1).value_or(QDateTime());
    }
    return *m_day;
}

QList<TaskItem> Store::tasksForList(const TaskScope &scope, TaskStatus status, const TaskQuery &query) const
{
    // Read once, so the day's bounds and the list are judged by the same instant even around
    // midnight.
    const QDateTime now = TimeContext::now();
    const DayReading &day = currentDay(now);
    return m_listCache.list(m_tasks, m_taskRevision, scope, status, query, taskLookup(), now, day.calendar, day.start);
}

qint64 Store::count(const TaskScope &scope, const QList<TaskStatus> &statuses) const
{
    return m_listCache.count(m_tasks, m_taskRevision, scope, statuses);
}

QString Store::filterTitle(const TaskFilter &filter) const
{
    return tandro::filterTitle(filter, m_customFilters);
}

bool Store::canHideFilter(const TaskFilter &filter) const
{
    return tandro::canHideFilter(filter, m_customFilters, m_settings);
}

// --- Derived lookups

std::optional<QString> Store::agentName(const TaskItem &task) const
{
    return tandro::agentName(task, m_agentKeys);
}

std::optional<TaskItem> Store::blocker(const TaskItem &task) const
{
    return blockerOf(task, taskLookup());
}

// Derived from `blocker`, so the flag and the task named as the reason cannot disagree.
bool Store::isBlocked(const TaskItem &task) const
{
    return blocker(task).has_value();
}

QList<TaskItem> Store::blockedTasks(const QUuid &taskId) const
{
    return tandro::blockedTasks(m_tasks, taskId);
}

QList<TaskItem> Store::eligibleBlockers(const QUuid &taskId) const
{
    return tandro::eligibleBlockers(m_tasks, taskId);
}

// Works from a memo for one task at a time, in three steps of rising cost: return the finished
// list, put fresh candidates into the remembered order, or rank anew. The ranking is the costly
// part, so its order may outlive an edit of the tasks for a short while; asking for another task
// replaces the memo.
QList<TaskItem> Store::blockerCandidates(const TaskItem &task) const
{
    const QDateTime now = TimeContext::now();
    // With unchanged tasks the order holds without a time limit; after a change it holds for 2 s
    // from the ranking, and reuse does not extend that. Ranked at revision 7, the order still
    // serves revision 8 after 1.2 s, but after 2.5 s the tasks are ranked again.
    const bool reusable =
        m_blockerRanking && m_blockerRanking->taskId == task.id &&
        (m_blockerRanking->revision == m_taskRevision || m_blockerRanking->at.msecsTo(now) < BlockerRankingReuseMs);
    // The palette asks on every keystroke: the same tasks under the same ranking give the list already ordered.
    if (reusable && m_blockerRanking->answer && m_blockerRanking->answer->revision == m_taskRevision &&
        m_blockerRanking->answer->blockedBy == task.blockedBy) {
        // The finished list needs the exact revision and the same `blockedBy`, since both the
        // candidates and their ordering depend on them.
        return m_blockerRanking->answer->candidates;
    }
    // Taken from the current tasks even when the order is reused, so an older ranking decides only
    // the sequence, not which tasks are offered.
    QList<TaskItem> candidates = eligibleBlockers(task.id);
    QList<TaskItem> ordered;
    if (reusable) {
        ordered = orderBlockerCandidates(std::move(candidates), task, m_blockerRanking->order);
    } else {
        // Fresh from the ranking, the candidates already stand in the order the memo's ids give.
        ordered = rankBlockerCandidates(candidates, task, m_tasks, now);
        QList<QUuid> order;
        order.reserve(ordered.size());
        for (const TaskItem &ranked : std::as_const(ordered)) {
            order.append(ranked.id);
        }
        m_blockerRanking = BlockerRankingMemo{task.id, m_taskRevision, now, std::move(order), std::nullopt};
    }
    // Stored under the current revision, although the order may come from an older one, so the
    // next keystroke takes the short way out above.
    m_blockerRanking->answer = BlockerRankingMemo::Answer{m_taskRevision, task.blockedBy, ordered};
    return ordered;
}

// The first read after a change groups all attachments at once, and later reads only look up their
// task. A task without attachments gives an empty list.
QList<Attachment> Store::attachmentsOfTask(const QUuid &taskId) const
{
    if (!m_attachmentsByTask || m_attachmentsByTask->revision != m_attachmentRevision) {
        m_attachmentsByTask = AttachmentGroups{m_attachmentRevision, groupAttachmentsByTask(m_attachments)};
    }
    return m_attachmentsByTask->rows.value(taskId);
}

std::optional<DelegationRun> Store::latestRun(const QUuid &taskId) const
{
    return tandro::latestRun(m_runs, taskId);
}

std::optional<DelegationRun> Store::delegationStatus(const TaskItem &task) const
{
    return tandro::delegationStatus(task, m_runs, m_delegations);
}

std::optional<DelegateListener> Store::listener(const std::optional<QUuid> &id) const
{
    return listenerById(m_listeners, id);
}

std::optional<DelegateListener> Store::onlineListener() const
{
    // The answer depends on the time as well as on the rows, so it can change without
    // `listenersChanged` being emitted.
    return tandro::onlineListener(m_listeners, TimeContext::now());
}

std::optional<DelegateListener> Store::listenerForRoute(const std::optional<Webhook> &route) const
{
    return tandro::listenerForRoute(route, m_listeners, TimeContext::now());
}

std::optional<QString> Store::runListenerName(const DelegationRun &run) const
{
    return tandro::runListenerName(run, m_listeners, m_webhooks, TimeContext::now());
}

bool Store::isListenerOnline(const std::optional<QUuid> &routeId) const
{
    return tandro::isListenerOnline(routeId, m_webhooks, m_listeners, TimeContext::now());
}

// --- Sync bookkeeping

bool Store::isPending(const QUuid &id, const PendingChanges &pending) const
{
    // An id deleted here counts as pending even when `pending` itself does not hold it.
    return pending.contains(id) || m_deletedIds.contains(id);
}

// Whether the server has already shown a newer version of this task. The test is strict: with
// 10:05 as the newest stamp seen, a row of 10:04 is stale and a repeat of 10:05 is not. A task
// never seen before is not stale.
bool Store::isStaleTask(const TaskItem &row) const
{
    const auto seen = m_serverTaskStamps.constFind(row.id);
    return seen != m_serverTaskStamps.constEnd() && row.updatedAt < *seen;
}

// Keeps the newest server stamp of each task, and the stamps only move forward. Events other than
// upserts and rows without a valid time leave them as they are.
void Store::noteServerTaskStamps(const QList<RowEvent<TaskItem>> &events) const
{
    for (const RowEvent<TaskItem> &event : events) {
        if (event.kind != RowEvent<TaskItem>::Kind::upsert || !event.row.updatedAt.isValid()) {
            continue;
        }
        // For a new id this inserts an invalid time, which the test below then replaces with the
        // row's stamp.
        QDateTime &seen = m_serverTaskStamps[event.id];
        if (!seen.isValid() || seen < event.row.updatedAt) {
            seen = event.row.updatedAt;
        }
    }
}

std::optional<QList<TaskItem>> Store::mergeTaskEvents(const QList<RowEvent<TaskItem>> &events,
                                                      const QList<TaskItem> &tasks) const
{
    std::optional<QList<TaskItem>> merged = mergeRowEvents(
        events, tasks, [this](const QUuid &id) { return isTaskPending(id); },
        [this](const TaskItem &row) { return isStaleTask(row); });
    // Noted after the merge, so the rows are judged by the stamps of earlier batches and not by
    // one another. Rows of pending tasks raise the stamps as well.
    noteServerTaskStamps(events);
    return merged;
}

// Only the pending test applies: no server stamps are kept for attachments, so there is nothing to
// tell an older row by.
std::optional<QList<Attachment>> Store::mergeAttachmentEvents(const QList<RowEvent<Attachment>> &events,
                                                              const QList<Attachment> &attachments) const
{
    return mergeRowEvents(events, attachments, [this](const QUuid &id) { return isAttachmentPending(id); });
}

std::optional<QList<TaskItem>> Store::reconcileTasks(const QList<TaskItem> &tasks, const QList<TaskItem> &fetched) const
{
    std::optional<QList<TaskItem>> merged = reconcileRows(
        tasks, fetched, [this](const QUuid &id) { return isTaskPending(id); },
        [this](const TaskItem &row) { return isStaleTask(row); });
    // The fetched rows are passed as upserts, so a fetch and the feed raise the same stamps and
    // each can recognise rows the other has made old.
    noteServerTaskStamps(upsertEvents(fetched));
    return merged;
}

std::optional<QList<Attachment>> Store::reconcileAttachments(const QList<Attachment> &attachments,
                                                             const QList<Attachment> &fetched) const
{
    return reconcileRows(attachments, fetched, [this](const QUuid &id) { return isAttachmentPending(id); });
}

// Puts a merged list in place of the current one. `removed` names the tasks that are gone, whose
// attachments are dropped with them.
void Store::commitTaskRows(QList<TaskItem> tasks, const QSet<QUuid> &removed)
{
    // One row changed elsewhere is the common case of the feed: the cached lists take it in as they take a local
    // edit, instead of being rebuilt for the whole array.
    if (removed.isEmpty()) {
        if (const std::optional<qsizetype> position = soleReplacedRow(m_tasks, tasks)) {
            // The old list is held until the call below has compared the rows. `m_tasks` must
            // already hold the new one by then, and as `setTasks` is skipped on this path, the
            // follow-up of the change rests with `taskRowReplaced`.
            const QList<TaskItem> before = std::exchange(m_tasks, std::move(tasks));
            taskRowReplaced(*position, before.at(*position));
            return;
        }
    }
    setTasks(std::move(tasks));
    if (removed.isEmpty()) {
        return;
    }
    const auto ofRemovedTask = [&removed](const Attachment &attachment) { return removed.contains(attachment.taskId); };
    // Checked first because `removeIf` on a shared list would copy it; when no attachment is
    // affected, the revision stays and no signal goes out.
    if (std::none_of(m_attachments.cbegin(), m_attachments.cend(), ofRemovedTask)) {
        return;
    }
    m_attachments.removeIf(ofRemovedTask);
    ++m_attachmentRevision;
    emit attachmentsChanged();
}

// --- Offline snapshot

SnapshotWriter::SnapshotSource Store::snapshotSource()
{
    // The rows are copied when the write starts (implicitly shared copies: a few reference counts), not now, so the
    // arrays stay unshared meanwhile and a task edited in place does not copy all of them.
    return [store = QPointer<Store>(this)]() -> std::optional<Snapshot> {
        // The write task can outlive the Store, and the guarded pointer then reads as null.
        // Returning nothing makes the writer skip the write.
        if (!store || store->isClosed()) {
            return std::nullopt;
        }
        // The values are matched to the fields of `Snapshot` by position, so their order has to
        // follow its declaration.
        return Snapshot{store->m_tasks,         store->m_projects, store->m_attachments,
                        store->m_customFilters, store->m_settings, store->m_sync};
    };
}

// Asks for a snapshot write after the writer's quiet period. Each call starts that period again:
// changes at 0, 300 and 600 ms lead to one write at about 1000 ms.
void Store::scheduleCacheWrite()
{
    if (m_closed) {
        return;
    }
    if (m_cacheWritesHeld > 0) {
        // While writes are held, any number of requests shrink to this one mark, and no timer is
        // started.
        m_cacheWriteWanted = true;
        return;
    }
    pruneDelegations();
    m_cacheTask.cancel();
    setCacheTask(m_writer->schedule(snapshotSource(), m_userId));
}

// Sends what still waits and writes a snapshot, waiting no longer than `deadline`. That is a point
// on `m_clock`, not a duration, and both waits share it: if it lies 5 s ahead and the writes take
// 3 s, the snapshot has 2 s left. With no time left the snapshot write is still started, only not
// waited for.
QCoro::Task<> Store::flush(Nanoseconds deadline)
{
    if (m_closed) {
        co_return;
    }
    const QPointer<Store> self(this);
    // `keys()` gives a copy, so sending a patch may change the map during the loop.
    for (const QUuid &id : m_debounceTasks.keys()) {
        sendWaitingPatch(id);
    }
    // Read after the loop, so that writes it has started are waited for too.
    QList<TaskHandle> writes = m_writes->inFlight();
    co_await awaitUntil(m_clock, deadline, std::move(writes));
    // The Store can be closed or destroyed during the wait, so no member may be touched before
    // this test.
    if (!self || m_closed) {
        co_return;
    }
    // The snapshot holds what the writes left, the marks of failed ones dropped.
    pruneDelegations();
    m_cacheTask.cancel();
    setCacheTask(m_writer->writeSoon(snapshotSource(), m_userId));
    // Named, not a braced temporary of the co_await expression: GCC 12 can destroy such a temporary twice.
    QList<TaskHandle> snapshotWrite{m_cacheTask};
    co_await awaitUntil(m_clock, deadline, std::move(snapshotWrite));
}

// Drops the delegations that no longer apply, judged by the tasks and by whether they have loaded.
// Runs before each snapshot write is started, though the result is saved apart from the snapshot.
void Store::pruneDelegations()
{
    if (m_closed) {
        return;
    }
    if (std::optional<DelegationMap> kept =
            prunedDelegations(m_delegations, taskLookup(), m_hasLoaded, !m_tasks.isEmpty())) {
        // Set before saving, because the save reads the member. Without a new map there is neither
        // an update nor a save.
        setDelegations(std::move(*kept));
        saveDelegations(m_delegations, m_userId);
    }
}

} // namespace tandro
