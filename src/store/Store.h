// Store: one signed-in user's data in memory, observed by the views. It holds the rows of every table the app reads,
// the bookkeeping that loading, syncing, writing and undo need, and answers the views' reads; it starts from the
// offline snapshot and keeps writing it after changes.
#pragma once

#include "model/Activity.h"
#include "model/AppNotification.h"
#include "model/Attachment.h"
#include "model/CustomFilter.h"
#include "model/NotificationRule.h"
#include "model/Project.h"
#include "model/QueryMatching.h"
#include "model/TaskFields.h"
#include "model/TaskItem.h"
#include "model/TaskLists.h"
#include "model/TaskQuery.h"
#include "model/UserSettings.h"
#include "model/delegation/AgentKey.h"
#include "model/delegation/DelegateListener.h"
#include "model/delegation/DelegateOutcome.h"
#include "model/delegation/DelegateOverrides.h"
#include "model/delegation/DelegationRun.h"
#include "model/delegation/DelegationRunEvent.h"
#include "model/delegation/RememberedDelegations.h"
#include "model/delegation/RouteDraft.h"
#include "model/delegation/ScheduledDelegation.h"
#include "model/delegation/Webhook.h"
#include "platform/Async.h"
#include "store/FileUpload.h"
#include "store/LinkPreview.h"
#include "store/ListCache.h"
#include "store/ListKeys.h"
#include "store/MediaPreparation.h"
#include "store/PendingSettingsFields.h"
#include "store/RowEvents.h"
#include "store/SyncReads.h"
#include "store/SyncState.h"
#include "store/TaskSearch.h"
#include "store/UndoEntry.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tandro {

class BackendClient;
class IncomingChanges;
class SnapshotWriter;
class SyncEngine;
class UndoHistory;
class WriteQueue;
struct Snapshot;

using ProjectFolders = QHash<QUuid, QString>;                     // project id -> folder on every Mac
using DeviceProjectFolders = QHash<QUuid, QHash<QUuid, QString>>; // project id -> listener id -> folder
using RunEventMap = QHash<QUuid, QList<DelegationRunEvent>>;      // dispatch id -> events, oldest first
using PendingChanges = QHash<QUuid, qint64>;                      // row id -> number of its latest local change
using IdSet = QSet<QUuid>;
using TaskHandleMap = QHash<QUuid, TaskHandle>;
using LoggedTasks = QHash<QUuid, TaskItem>; // task id -> task as last logged
using LocalReads = QHash<QUuid, QDateTime>; // notification id -> read on this device at

// Where a Store keeps its snapshot, which clock times its delays and which backend client it uses. The defaults are
// the app's: its data folder, the system's steady clock and the one shared client.
struct StoreOptions
{
    QString dataFolder;              // empty: defaultDataFolder()
    SteadyClock *clock = nullptr;    // null: SteadyClock::system()
    BackendClient *client = nullptr; // null: makeBackendClient(), on first use
};

// How one agent-API request of the Store differs from the usual: the sentence shown when the site refuses it without
// one of its own (empty: "Tandro couldn't save that. Please try again."), and whether it goes without the user's
// token.
struct AgentAPICall
{
    QString refusalFallback;
    bool anonymous = false;
};

// Main thread only, like every reader and writer of its fields. Each observed field is a property whose change
// signal is emitted only when a write really changes it, with these exceptions: every write of `tasks` and of
// `attachments` advances `taskRevision` or `attachmentRevision` (even an equal one, so caches keyed on a revision
// never compare lists), `undoStack` and `redoStack` notify on every write, and `deviceProjectFolders` also offers an
// in-place change that always notifies.
//
// Reads that views call on every redraw are cached: lists and counts per task revision (and day), the attachments of
// a task per attachment revision, the blocker ranking of one task for one revision or 2 s. Reading fields never
// touches the backend; nothing here needs the network.
//
// close() ends the Store's effects on the outside world: afterwards it writes no file, saves no remembered
// delegation and cancels the delayed work it holds. Destroying a Store closes it.
//
// The public face opens with what a view reads, calls and observes. The machinery after it is the Store's own: what
// its files share with the classes it owns and delegates to (WriteQueue for the row writes and their recovery,
// UndoHistory, IncomingChanges for the realtime feed, SyncEngine for sync and refetch). Tests and benchmarks set
// fields through StoreTestSeam.
class Store final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<TaskItem> tasks READ tasks NOTIFY tasksChanged)
    Q_PROPERTY(QList<Project> projects READ projects NOTIFY projectsChanged)
    Q_PROPERTY(QList<Attachment> attachments READ attachments NOTIFY attachmentsChanged)
    Q_PROPERTY(QList<FileUpload> uploads READ uploads NOTIFY uploadsChanged)
    Q_PROPERTY(QList<AgentKey> agentKeys READ agentKeys NOTIFY agentKeysChanged)
    Q_PROPERTY(QList<Webhook> webhooks READ webhooks NOTIFY webhooksChanged)
    Q_PROPERTY(DelegationMap delegations READ delegations NOTIFY delegationsChanged)
    Q_PROPERTY(
        QList<ScheduledDelegation> scheduledDelegations READ scheduledDelegations NOTIFY scheduledDelegationsChanged)
    Q_PROPERTY(QList<DelegateListener> listeners READ listeners NOTIFY listenersChanged)
    Q_PROPERTY(QList<DelegationRun> runs READ runs NOTIFY runsChanged)
    Q_PROPERTY(ProjectFolders projectFolders READ projectFolders NOTIFY projectFoldersChanged)
    Q_PROPERTY(DeviceProjectFolders deviceProjectFolders READ deviceProjectFolders NOTIFY deviceProjectFoldersChanged)
    Q_PROPERTY(RunEventMap runEvents READ runEvents NOTIFY runEventsChanged)
    Q_PROPERTY(QList<CustomFilter> customFilters READ customFilters NOTIFY customFiltersChanged)
    Q_PROPERTY(std::optional<UserSettings> settings READ settings NOTIFY settingsChanged)
    Q_PROPERTY(QList<Activity> history READ history NOTIFY historyChanged)
    Q_PROPERTY(QList<AppNotification> notifications READ notifications NOTIFY notificationsChanged)
    Q_PROPERTY(bool hasLoadedNotifications READ hasLoadedNotifications NOTIFY hasLoadedNotificationsChanged)
    Q_PROPERTY(QList<NotificationRule> notificationRules READ notificationRules NOTIFY notificationRulesChanged)
    Q_PROPERTY(bool hasLoadedHistory READ hasLoadedHistory NOTIFY hasLoadedHistoryChanged)
    Q_PROPERTY(QList<Activity> completionLog READ completionLog NOTIFY completionLogChanged)
    Q_PROPERTY(bool hasLoadedCompletionLog READ hasLoadedCompletionLog NOTIFY hasLoadedCompletionLogChanged)
    Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY hasLoadedChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(PendingChanges pendingTasks READ pendingTasks NOTIFY pendingTasksChanged)
    Q_PROPERTY(IdSet unsavedCompletionNotes READ unsavedCompletionNotes NOTIFY unsavedCompletionNotesChanged)
    Q_PROPERTY(PendingChanges pendingProjects READ pendingProjects NOTIFY pendingProjectsChanged)
    Q_PROPERTY(PendingChanges pendingFilters READ pendingFilters NOTIFY pendingFiltersChanged)
    Q_PROPERTY(bool pendingSettings READ pendingSettings NOTIFY pendingSettingsChanged)
    Q_PROPERTY(PendingChanges pendingAttachments READ pendingAttachments NOTIFY pendingAttachmentsChanged)
    Q_PROPERTY(IdSet deletedIds READ deletedIds NOTIFY deletedIdsChanged)
    Q_PROPERTY(TaskHandleMap writeQueues READ writeQueues NOTIFY writeQueuesChanged)
    Q_PROPERTY(TaskHandleMap debounceTasks READ debounceTasks NOTIFY debounceTasksChanged)
    Q_PROPERTY(TaskHandle refreshTask READ refreshTask NOTIFY refreshTaskChanged)
    Q_PROPERTY(TaskHandle runsRefreshTask READ runsRefreshTask NOTIFY runsRefreshTaskChanged)
    Q_PROPERTY(TaskHandle cacheTask READ cacheTask NOTIFY cacheTaskChanged)
    Q_PROPERTY(QDateTime lastDelegationRun READ lastDelegationRun NOTIFY lastDelegationRunChanged)
    Q_PROPERTY(LoggedTasks logged READ logged NOTIFY loggedChanged)
    Q_PROPERTY(TaskHandle metadataRefreshTask READ metadataRefreshTask NOTIFY metadataRefreshTaskChanged)
    Q_PROPERTY(QList<UndoEntry> undoStack READ undoStack NOTIFY undoStackChanged)
    Q_PROPERTY(QList<UndoEntry> redoStack READ redoStack NOTIFY redoStackChanged)
    Q_PROPERTY(QDateTime lastRecordedAt READ lastRecordedAt NOTIFY lastRecordedAtChanged)
    Q_PROPERTY(bool isReplaying READ isReplaying NOTIFY isReplayingChanged)
    Q_PROPERTY(qint64 undoPushes READ undoPushes NOTIFY undoPushesChanged)
    Q_PROPERTY(std::optional<bool> filesLocked READ filesLocked NOTIFY filesLockedChanged)
    Q_PROPERTY(TaskHandle historyRefreshTask READ historyRefreshTask NOTIFY historyRefreshTaskChanged)
    Q_PROPERTY(TaskHandle notificationsRefreshTask READ notificationsRefreshTask NOTIFY notificationsRefreshTaskChanged)
    Q_PROPERTY(LocalReads localReads READ localReads NOTIFY localReadsChanged)
    Q_PROPERTY(bool hasLoadedNotificationRules READ hasLoadedNotificationRules NOTIFY hasLoadedNotificationRulesChanged)

public:
    using ListKey = tandro::ListKey;
    using CountKey = tandro::CountKey;
    using RowStamp = tandro::RowStamp;
    using UndoEntry = tandro::UndoEntry;
    template <typename Row>
    using Page = tandro::Page<Row>;

    // ======== What a view reads, calls and observes ========

    // --- Lifetime, loading and the one refresh

    // Reads this user's snapshot and remembered delegations and records the user as the widget's. Fetches nothing.
    explicit Store(const QUuid &userId, StoreOptions options = {}, QObject *parent = nullptr);
    ~Store() override;

    const QUuid &userId() const { return m_userId; }
    // The backend client every call of this Store goes through.
    BackendClient &client();
    SteadyClock &clock() const { return m_clock; }
    QString dataFolder() const;

    // The workspace's load: a forced refresh, the seven loaders in order, then the realtime feed, which lasts until
    // `token` is cancelled or the Store closes. Never throws.
    QCoro::Task<> loadAll(CancelToken token = CancelToken());
    // The one refresh of metadata, tasks and attachments, at most two attempts 0.8 s apart. An unforced call joins a
    // refresh that is already running (and stops waiting for it when `token` is cancelled); a forced one sends its
    // own requests once the running one has ended, so their answers never land out of order. Never throws; a failure of
    // both attempts leaves the rows as they were and, while no refresh has succeeded yet, sets `loadError`.
    QCoro::Task<> refresh(bool force, CancelToken token = CancelToken());
    // Why the Store could not load, while no refresh has succeeded yet: the views tell "no tasks" from "could not
    // load" by it. Cleared by the first refresh that succeeds.
    const std::optional<QString> &loadError() const { return m_loadError; }
    Q_SIGNAL void loadErrorChanged();
    // Before the Store closes on quit or sign-out: sends every waiting task patch now, waits for the row writes and
    // writes the snapshot, giving up at `deadline` on the Store's clock. A write that fails meanwhile follows the
    // usual failure rule. Never throws.
    QCoro::Task<> flush(Nanoseconds deadline);
    void close();
    bool isClosed() const { return m_closed; }
    // No row write, waiting patch, history insert, refetch or recovery of this Store is under way. After close()
    // the Store becomes idle once its cancelled work has unwound.
    bool isIdle() const;
    // The snapshot write waiting or under way.
    const TaskHandle &cacheTask() const { return m_cacheTask; }

    // --- Observed fields, each a property with its change signal
    const QList<TaskItem> &tasks() const { return m_tasks; }
    const QList<Project> &projects() const { return m_projects; }
    const QList<Attachment> &attachments() const { return m_attachments; }
    const QList<FileUpload> &uploads() const { return m_uploads; }
    const QList<AgentKey> &agentKeys() const { return m_agentKeys; }
    const QList<Webhook> &webhooks() const { return m_webhooks; }
    const DelegationMap &delegations() const { return m_delegations; }
    const QList<ScheduledDelegation> &scheduledDelegations() const { return m_scheduledDelegations; }
    const QList<DelegateListener> &listeners() const { return m_listeners; }
    const QList<DelegationRun> &runs() const { return m_runs; }
    const ProjectFolders &projectFolders() const { return m_projectFolders; }
    const DeviceProjectFolders &deviceProjectFolders() const { return m_deviceProjectFolders; }
    const RunEventMap &runEvents() const { return m_runEvents; }
    const QList<CustomFilter> &customFilters() const { return m_customFilters; }
    const std::optional<UserSettings> &settings() const { return m_settings; }
    const QList<Activity> &history() const { return m_history; }
    const QList<AppNotification> &notifications() const { return m_notifications; }
    bool hasLoadedNotifications() const { return m_hasLoadedNotifications; }
    const QList<NotificationRule> &notificationRules() const { return m_notificationRules; }
    bool hasLoadedHistory() const { return m_hasLoadedHistory; }
    const QList<Activity> &completionLog() const { return m_completionLog; }
    bool hasLoadedCompletionLog() const { return m_hasLoadedCompletionLog; }
    bool hasLoaded() const { return m_hasLoaded; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const PendingChanges &pendingTasks() const { return m_pendingTasks; }
    const IdSet &unsavedCompletionNotes() const { return m_unsavedCompletionNotes; }
    const PendingChanges &pendingProjects() const { return m_pendingProjects; }
    const PendingChanges &pendingFilters() const { return m_pendingFilters; }
    bool pendingSettings() const { return m_pendingSettings; }
    const PendingChanges &pendingAttachments() const { return m_pendingAttachments; }
    const IdSet &deletedIds() const { return m_deletedIds; }
    const QList<UndoEntry> &undoStack() const;
    const QList<UndoEntry> &redoStack() const;
    const std::optional<bool> &filesLocked() const { return m_filesLocked; }
    const LocalReads &localReads() const { return m_localReads; }
    bool hasLoadedNotificationRules() const { return m_hasLoadedNotificationRules; }
    // Shows a sentence in `errorMessage` (none: clears it).
    void setErrorMessage(std::optional<QString> value);
    // Advance with every write of `tasks` or `attachments`, so caches keyed on them never compare lists.
    qint64 taskRevision() const { return m_taskRevision; }
    qint64 attachmentRevision() const { return m_attachmentRevision; }

    // --- Task lookups, search and lists

    std::optional<TaskItem> task(const QUuid &id) const;
    // A lookup by id over the current tasks, valid until `tasks` changes.
    TaskLookup taskLookup() const;
    QList<TaskFilter> sidebarFilters() const;
    TaskQuery filterQuery(const TaskFilter &filter) const;
    std::optional<CustomFilter> customFilter(const QUuid &id) const;
    std::optional<Project> project(const std::optional<QUuid> &id) const;
    // searchTasks() over the tasks. The same as hits in one array of the revision's tasks, shared and not copied;
    // cached per task revision, and a text that extends one of the last few searched filters that one's hits.
    QList<TaskItem> search(const QString &text) const;
    TaskSearchHits searchHits(const QString &text) const;
    // Cached per task revision and day.
    QList<TaskItem> tasksForList(const TaskScope &scope, TaskStatus status, const TaskQuery &query) const;
    // Cached per task revision.
    qint64 count(const TaskScope &scope, const QList<TaskStatus> &statuses) const;
    QString filterTitle(const TaskFilter &filter) const;
    bool canHideFilter(const TaskFilter &filter) const;

    // --- Derived lookups

    std::optional<QString> agentName(const TaskItem &task) const;
    std::optional<TaskItem> blocker(const TaskItem &task) const;
    bool isBlocked(const TaskItem &task) const;
    QList<TaskItem> blockedTasks(const QUuid &taskId) const;
    QList<TaskItem> eligibleBlockers(const QUuid &taskId) const;
    // Eligible blockers, most likely first; the ranking is reused for the same task while the tasks are unchanged
    // and for 2 s after they change.
    QList<TaskItem> blockerCandidates(const TaskItem &task) const;
    // Oldest first; cached per attachment revision.
    QList<Attachment> attachmentsOfTask(const QUuid &taskId) const;
    std::optional<DelegationRun> latestRun(const QUuid &taskId) const;
    std::optional<DelegationRun> delegationStatus(const TaskItem &task) const;
    std::optional<DelegateListener> listener(const std::optional<QUuid> &id) const;
    std::optional<DelegateListener> onlineListener() const;
    std::optional<DelegateListener> listenerForRoute(const std::optional<Webhook> &route) const;
    std::optional<QString> runListenerName(const DelegationRun &run) const;
    bool isListenerOnline(const std::optional<QUuid> &routeId) const;

    // --- Loaders of what the feed does not bring, and the file lock

    // The collections read whole; each replaces its field only when the rows differ.
    QCoro::Task<> loadAgentKeys(CancelToken token = CancelToken());
    QCoro::Task<> loadWebhooks(CancelToken token = CancelToken());
    QCoro::Task<> loadListeners(CancelToken token = CancelToken());
    QCoro::Task<> loadRuns(CancelToken token = CancelToken());
    QCoro::Task<> loadScheduledDelegations(CancelToken token = CancelToken());
    QCoro::Task<> loadNotificationRules(CancelToken token = CancelToken());
    QCoro::Task<> loadNotifications(CancelToken token = CancelToken());
    QCoro::Task<> loadHistory(CancelToken token = CancelToken());
    QCoro::Task<> loadCompletionLog(CancelToken token = CancelToken());
    // Reads both folder tables; a failed read leaves its map as it was. Never throws.
    QCoro::Task<> loadProjectFolders();
    // The file lock's state (silent on failure), locking or changing the password, and unlocking; the last two throw
    // the request's error and leave `filesLocked` alone then.
    QCoro::Task<> fetchFileLock();
    QCoro::Task<> lockFiles(QString password);
    QCoro::Task<> unlockFiles();

    // --- Undo and redo

    // One linear history of this device's changes, newest last, at most 100 steps.
    void undo();
    void redo();
    // The Edit menu's names of the next steps, or none.
    std::optional<QString> undoTitle() const;
    std::optional<QString> redoTitle() const;
    void recordUndo(UndoEntry entry);
    // Each runs its change as one undo step named `name`: a change that records one entry keeps that entry under
    // its own name, one that records none leaves the history alone. The step holds every entry the change recorded,
    // however many.
    void undoGroup(const QString &name, const QList<TaskItem> &edited);
    void undoGroupSetStatus(const QString &name, const QList<TaskItem> &tasks, TaskStatus status);
    void undoGroupDeleteTasks(const QString &name, const QList<TaskItem> &tasks);

    // --- Tasks

    // Task inserts, deletions and the activity history.
    // Shows the task and its attachments at once and writes them; nothing when the task is already here.
    void insertTask(const TaskItem &task, const QList<Attachment> &attachments, Activity::Action action);
    void deleteTaskById(const QUuid &id);
    void restoreTask(const TaskItem &task);
    // Removes the task and its attachments at once, clears the blockers of the tasks that waited on it (in memory;
    // the server does the same), writes the delete and records "Delete Task", whose undo brings back the task, its
    // attachments and those blockers.
    void deleteTask(const TaskItem &task);
    // "Delete Task" for one, "Delete <n> Tasks" for more; the number of tasks deleted.
    qsizetype deleteTasks(const IdSet &ids);
    // Puts the rows in front of `history` and inserts them in the background; a failed insert is dropped.
    void logActivity(const QList<Activity> &rows);
    // One history row per field changed since the task was last logged.
    void logTaskChanges(const TaskItem &task);

    // Task edits: each applies at once and writes 0.35 s after the task's last edit.
    void updateTask(const TaskItem &edited);
    // `list` is the list of `status` in its new order with the task at its new place. A gap worn too thin
    // renumbers the list, writing every task whose position changes.
    void moveTask(const TaskItem &task, TaskStatus status, const QList<TaskItem> &list);
    // Done with `note` for a plain task; a repeating task completes through completeTask.
    void setStatus(TaskStatus status, const TaskItem &task, const std::optional<QString> &note = std::nullopt);
    // The number of tasks whose status changed, as one undo step.
    qsizetype setStatusOfTasks(TaskStatus status, const IdSet &ids);
    // A repeating task leaves a done copy dated on the occurrence it closes and moves on to its next one; gives the
    // copy's id. Nothing for a task that does not repeat.
    std::optional<QUuid> completeTask(const TaskItem &task);

    // Batch edits of a selection, each one undo step named `name`; the number of tasks changed.
    qsizetype clearProjectOfTasks(const QString &name, const IdSet &ids);
    qsizetype setPriorityOfTasks(const QString &name, const IdSet &ids, TaskPriority priority);
    qsizetype clearPriorityOfTasks(const QString &name, const IdSet &ids);
    qsizetype setRecurrenceOfTasks(const QString &name, const IdSet &ids, Recurrence recurrence);
    qsizetype clearRecurrenceOfTasks(const QString &name, const IdSet &ids);
    // Only tasks with a reminder time change: "notify" when `ordinary`, else "alarm".
    qsizetype setReminderKindOfTasks(const QString &name, const IdSet &ids, bool ordinary);
    qsizetype clearReminderOfTasks(const QString &name, const IdSet &ids);
    qsizetype clearDueDateOfTasks(const QString &name, const IdSet &ids);
    qsizetype editTasks(const QString &name, const IdSet &ids, const std::function<void(TaskItem &task)> &edit);
    void applyStatusToTasks(const QList<TaskItem> &tasks, TaskStatus status);
    // Refused silently when the blocker would close a circle, is the task itself, is done or is unknown.
    void setBlockedBy(const std::optional<QUuid> &blockerId, const TaskItem &task);

    // --- Settings, custom filters and projects

    // Applies `settings` at once and writes the fields that differ from the current ones (or from the defaults
    // while there is no row): an upsert of "user_id" and those fields only, queued under the user's id.
    void updateSettings(const UserSettings &settings);
    // Each writes its field when it changes; switching roll-over also rolls overdue tasks over here.
    void setShowChains(bool on);
    void setScheduleDelegate(bool on);
    void setRollover(bool on);
    void setDeleteDoneFiles(bool on);
    void setCompletionNotes(bool on);
    // Hides or shows a sidebar filter; the last one shown is never hidden.
    void setFilterHidden(const TaskFilter &filter, bool hidden);
    std::optional<RolloverRule> rolloverRule(const QUuid &id) const;
    // Replaces the rule with the same id in place, else appends it.
    void saveRolloverRule(const RolloverRule &rule);
    // Stores the whole list, then rolls overdue tasks over here.
    void setRolloverRules(const QList<RolloverRule> &rules);
    void deleteRolloverRule(const QUuid &id);

    // Moves the sidebar filters at `sourceOffsets` of orderedTaskFilters before the one at `destination` (the
    // list's length: to the end), as a list-row drag does, and stores the whole new order in the settings.
    void moveSidebarFilters(const QSet<qsizetype> &sourceOffsets, qsizetype destination);
    // Inserts a new filter or updates the one with its id (name, query and position).
    void saveCustomFilter(const CustomFilter &filter);
    void deleteCustomFilter(const CustomFilter &filter);

    // The new project's id; "New Project" on the undo history.
    QUuid createProject(const QString &name, ProjectColor color);
    // Logs a renamed or recoloured project and records "Edit Project"; nothing for a project no longer here.
    void updateProject(const Project &project);
    // Takes the project out of its tasks here only (the server does the same), and records "Delete Project", whose
    // undo brings the project back and writes its tasks' project again.
    void deleteProject(const Project &project);
    // Shows and writes the project, then moves the tasks `taskIds` still here into it; nothing when it is here.
    void insertProject(const Project &project, const QList<QUuid> &taskIds, Activity::Action action);

    // --- Attachments, uploads and the file lock

    // Adds a link to the task at once, records "Add Link", and fills in its title and icon from the link's preview
    // in the background.
    void addLink(const QUrl &url, const TaskItem &task);
    // Shows an upload row under the task and prepares and uploads the file in the background; its attachment joins
    // `attachments` when the upload succeeds, and the row goes either way.
    void attachFile(const FileSource &source, const TaskItem &task);
    // Adds the attachment and writes its row; nothing when an attachment with its id is here.
    void insertAttachment(const Attachment &attachment, const TaskItem &task);
    // Removes the attachment, deletes its row and records "Remove File" or "Remove Link".
    void removeAttachment(const Attachment &attachment);
    QList<FileUpload> uploadsOfTask(const QUuid &taskId) const;
    struct StorageUsage
    {
        qint64 files = 0;
        qint64 bytes = 0;
        bool operator==(const StorageUsage &) const = default;
    };
    StorageUsage storageUsage() const;

    // --- Agent API: agent keys, routes and project folders

    // Makes a key, stores its hash and prefix, appends the stored row to `agentKeys` and answers the key itself,
    // which nothing keeps: the caller shows it once. Throws the insert's error; nothing changes then.
    QCoro::Task<QString> createAgentKey(QString name);
    // Takes the key out of `agentKeys` at once and deletes its row behind; when the delete fails, the key (still
    // working on the server) goes back into the list and the error is shown. A null id does nothing.
    void revokeAgentKey(const QUuid &id);

    // The route operations of the route editor. Each throws agentAPIRequest's errors or a DecodeError and then
    // leaves `webhooks` as it was; a credential answered is never kept, only its hint.
    QCoro::Task<Webhook> createWebhook(RouteDraft draft);
    QCoro::Task<Webhook> updateWebhook(QUuid id, RouteDraft draft);
    QCoro::Task<RouteCredential> rotateWebhookToken(QUuid id);
    // `secret` absent: the server makes one.
    QCoro::Task<RouteCredential> setWebhookSecret(QUuid id, std::optional<QString> secret);
    QCoro::Task<> clearWebhookSecret(QUuid id);
    // Takes the route out of `webhooks` at once and deletes its row behind; when the delete fails, the route goes
    // back into the list and the error is shown. A null id does nothing.
    void deleteWebhook(const QUuid &id);

    // The folder of the project on one Mac (`listenerId`) or on every Mac; never falls back from one to the other.
    std::optional<QString> projectFolder(const QUuid &projectId, const std::optional<QUuid> &listenerId) const;
    // Saves (trimmed of spaces and tabs) or, for a blank text, clears the folder; the maps change once the server
    // has taken it. Throws DelegationError for a folder that breaks the path rule or lies outside the home folder
    // (nothing is sent), or the backend's error. Only this Mac's home is known here: a folder for another Mac
    // (`listenerId` set and not `thisMac`) need only follow the path rule, and that Mac's listener judges the rest.
    QCoro::Task<> setProjectFolder(QString folder, QUuid projectId, std::optional<QUuid> listenerId,
                                   std::optional<QUuid> thisMac = std::nullopt);
    QCoro::Task<> setEveryMacProjectFolder(QString folder, QUuid projectId);

    // --- Delegation, runs and scheduled sends

    // Checks the send options, then posts one "delegate" request (a send time makes it a scheduled send) and
    // answers the reply's body. Throws DelegationError with the check's sentence (nothing is sent), the client's
    // error when there is no session, NetworkError, or DelegationError with the site's sentence or "The webhook
    // didn't accept the task.". Nothing here changes.
    QCoro::Task<QByteArray> sendToRoute(TaskItem task, Webhook route, std::optional<QString> message,
                                        std::optional<QDateTime> sendAt, DelegateOverrides options);
    // Delegates the task now and brings this device in line with the answer: a delegation kept waiting on a blocker
    // only reloads the scheduled sends; otherwise the route is stamped, the history and the remembered delegation
    // record it, the task starts (read again when the server started it, else moved to doing and due today here),
    // and a queued dispatch is in `runs` before this returns. Throws what sendToRoute throws, and nothing once the
    // site has taken the task; an answer that cannot be read counts as one with nothing in it.
    QCoro::Task<DelegateOutcome> delegateTask(TaskItem task, Webhook route, std::optional<QString> message,
                                              DelegateOverrides options);
    // To whom the task was last handed: the remembered delegation, unless a run created more than 5 s after it
    // (or any run, when nothing is remembered) says otherwise; none for a done task.
    std::optional<Delegation> delegation(const TaskItem &task) const;
    // The task's runs, newest first.
    QList<DelegationRun> runsForTask(const QUuid &taskId) const;

    // Cancel and summary requests: each marks the run here at once and writes its row behind, on condition that the
    // row is still in the state the request is meant for, so a run a Mac changed meanwhile is left as it is; the runs
    // are read again after the write. A queued run is canceled outright, a running one is asked to stop; any other
    // run is left alone.
    void cancelRun(const DelegationRun &run);
    void requestRunCancel(const DelegationRun &run);
    // Only for a run a Mac has claimed (running or finished there); nothing for a queued run.
    void requestProgressSummary(const DelegationRun &run);

    // Listener lookups. Every Mac seen in the last 30 days and every Mac a route points to, most recently seen
    // first; of the Macs seen in the last 30 days those enabled or reporting CLI usage; the name of a route's Mac
    // ("another Mac" for one no longer known, none for a route bound to no Mac).
    QList<DelegateListener> visibleListeners() const;
    QList<DelegateListener> usageListeners() const;
    std::optional<QString> routeMacName(const Webhook &route) const;

    // Scheduled sends still open (pending, sending or failed), earliest first: the task's, and everyone's.
    QList<ScheduledDelegation> scheduledSends(const QUuid &taskId) const;
    QList<ScheduledDelegation> openScheduledSends() const;
    // When the send goes: its time, and the blocker it waits for when the task and its blocker are known.
    QString scheduledSendTiming(const ScheduledDelegation &send) const;
    // "Nothing scheduled.", else how many wait and when the next goes, and how many failed.
    QString scheduledSendsSummary() const;
    // Moves a pending or failed send to `sendAt` with new instructions (trimmed, at most 4,000 characters); a send in
    // any other state is left alone, so a send is never sent twice. A send due now shows as sending and the server's
    // runner is nudged once the row is written; `stopsWaiting` lets it go without waiting for its blocker.
    void rescheduleSend(const ScheduledDelegation &send, const QDateTime &sendAt, const QString &instructions,
                        bool stopsWaiting);
    // A pending or failed send, now, with its own instructions.
    void sendScheduledNow(const ScheduledDelegation &send);
    // Takes the send out of the list at once; behind it, a pending send is canceled and a finished one deleted.
    void withdrawScheduledSend(const ScheduledDelegation &send);

    // ======== The Store's machinery ========
    // What the Store's own files and its machinery classes (WriteQueue, UndoHistory, IncomingChanges, SyncEngine)
    // share, public so the Store's tests can drive one step at a time. Views do not call these; tests and
    // benchmarks fill a Store's fields through StoreTestSeam.

    // --- Bookkeeping fields: the work under way and what sync and undo keep
    const TaskHandleMap &writeQueues() const;
    const TaskHandleMap &debounceTasks() const { return m_debounceTasks; }
    const TaskHandle &refreshTask() const { return m_refreshTask; }
    const TaskHandle &runsRefreshTask() const { return m_runsRefreshTask; }
    const QDateTime &lastDelegationRun() const { return m_lastDelegationRun; }
    const LoggedTasks &logged() const { return m_logged; }
    const TaskHandle &metadataRefreshTask() const { return m_metadataRefreshTask; }
    const QDateTime &lastRecordedAt() const;
    bool isReplaying() const;
    qint64 undoPushes() const;
    const TaskHandle &historyRefreshTask() const { return m_historyRefreshTask; }
    const TaskHandle &notificationsRefreshTask() const { return m_notificationsRefreshTask; }
    const SyncState &sync() const { return m_sync; }

    // --- Sync bookkeeping

    // Whether the row has an unconfirmed local change (an entry in `pending`) or was deleted on this device.
    bool isPending(const QUuid &id, const PendingChanges &pending) const;
    bool isTaskPending(const QUuid &id) const { return isPending(id, m_pendingTasks); }
    bool isAttachmentPending(const QUuid &id) const { return isPending(id, m_pendingAttachments); }
    // Whether the server sent a newer value of the task than `row` before.
    bool isStaleTask(const TaskItem &row) const;
    std::optional<QList<TaskItem>> mergeTaskEvents(const QList<RowEvent<TaskItem>> &events,
                                                   const QList<TaskItem> &tasks) const;
    std::optional<QList<Attachment>> mergeAttachmentEvents(const QList<RowEvent<Attachment>> &events,
                                                           const QList<Attachment> &attachments) const;
    std::optional<QList<TaskItem>> reconcileTasks(const QList<TaskItem> &tasks, const QList<TaskItem> &fetched) const;
    std::optional<QList<Attachment>> reconcileAttachments(const QList<Attachment> &attachments,
                                                          const QList<Attachment> &fetched) const;
    // Publishes merged task rows, and drops the attachments of the tasks they removed.
    void commitTaskRows(QList<TaskItem> tasks, const QSet<QUuid> &removed);

    // --- Loading, sync and realtime

    // The user's projects, custom filters and settings row as one fetch read them, in the server's order.
    struct Metadata
    {
        QList<Project> projects;
        QList<CustomFilter> filters;
        std::optional<UserSettings> settings;

        bool operator==(const Metadata &) const = default;
    };

    // Throws SignedOutError when the client holds no session, or one of another user.
    QCoro::Task<> ensureSignedIn(CancelToken token);
    // Throws the error of the first of its three reads (projects, filters, settings) that failed.
    QCoro::Task<Metadata> fetchMetadata(CancelToken token);
    // Keeps the local copies of pending projects, filters and settings and drops rows deleted on this device.
    void applyMetadata(const Metadata &metadata);
    // An unforced refresh 0.3 s from now, replacing one that is still waiting.
    void scheduleRefresh();
    // The body of the delayed metadata reload: 0.3 s, then a fetch and apply; every failure is silent.
    QCoro::Task<> refreshMetadataSoon(CancelToken token);
    // Shows a failure in `errorMessage`; cancellation is never shown.
    void reportError(const std::exception &error);

    // Reads these rows again, 100 ids per request, and merges them; an id the server no longer returns is removed.
    // Never throws: a failure schedules a refresh instead.
    QCoro::Task<> refetch(QList<QUuid> taskIds, QList<QUuid> attachmentIds, CancelToken token = CancelToken());

    // Realtime changes wait 0.1 s from the first of a burst and are then applied in one merge.
    void enqueueIncoming(RowEvent<TaskItem> event);
    void enqueueIncoming(RowEvent<Attachment> event);
    void flushIncoming();
    const QList<RowEvent<TaskItem>> &incomingTasks() const;
    const IdSet &heldTaskChanges() const;
    const IdSet &heldAttachmentChanges() const;
    // False once this server refused the attachments' "updated_at": they are then read whole.
    bool attachmentsHaveStamps() const;
    // Publishes a merged task array (none: nothing to do, answers false), unblocking the tasks whose blocker went
    // and forgetting logged copies of tasks with nothing pending. Schedules no snapshot write.
    bool applyTaskRows(std::optional<QList<TaskItem>> tasks);
    // The same for a burst that is one remote change of a row this Store holds, the feed's usual case: the row is
    // replaced in its place, so the array is not copied and the cached lists take it in as they take a local edit.
    // Whether it changed the row; nothing when the burst is anything else (an insert, a removal, a held row, more
    // than one event), which goes through the merge.
    std::optional<bool> replaceOneTaskInPlace(const QList<RowEvent<TaskItem>> &events);
    // Forgets logged copies of tasks with no write pending or waiting.
    void forgetSettledLoggedTasks();

    // The realtime feed of the channel "store-" + user id: until `token` is cancelled or the Store closes. A channel
    // that cannot be joined, or that the client gives up, is made again after 2 s, doubling up to 60 s.
    QCoro::Task<> subscribeRealtime(CancelToken token);

    // The newest 200 runs with a task, read with `columns`; rows that do not decode are skipped.
    QCoro::Task<QList<DelegationRun>> fetchRuns(QString columns, CancelToken token);
    // The events of these runs, each run's oldest first; no request for no ids.
    QCoro::Task<RunEventMap> fetchRunEvents(QList<QUuid> runIds, CancelToken token);
    void applyRuns(QList<DelegationRun> runs, RunEventMap events);
    // Writes the three default rules when the user has none, at most once per Store, and reads the rules again.
    QCoro::Task<> saveDefaultNotificationRules(CancelToken token = CancelToken());

    // Moves overdue unfinished tasks to their rollover day here, then asks the server to do the same.
    void rollOverLocally(const QDateTime &now);

    // --- Offline snapshot

    // Prunes the remembered delegations, then writes the rows as they are now, 0.4 s after the last call.
    void scheduleCacheWrite();
    void pruneDelegations();

    // --- Writes

    // One row write. It carries the client and the values it sends (a copy of the row, a patch, an id), needs no
    // Store, and throws the backend's error; `token` is cancelled when the Store closes.
    using RowWrite = std::function<QCoro::Task<>(CancelToken token)>;
    // Queues `write` behind the writes already queued for `id` and returns at once: writes of one row run one after
    // another in the order queued, writes of different rows side by side, each once the caller has given up the
    // main thread. `onSuccess` runs right after the write succeeded. When it fails, the row's pending marks are
    // dropped, `onFailure` runs, the error is shown and a forced refresh brings the rows back in line with the
    // server; failures that come together share one refresh and one message, and the next write of the row waits
    // for that refresh. Nothing runs for a closed Store, and a closed Store sends nothing more.
    //
    // `change` is the number of the row's pending mark the write settles. A failed write with one drops the row's
    // mark only while it still holds that number: a later change still waiting keeps its mark, so the refresh
    // leaves it on screen, and the row is read again once that change is written.
    void enqueueWrite(const QUuid &id, RowWrite write, std::function<void()> onSuccess = {},
                      std::function<void()> onFailure = {}, std::optional<qint64> change = std::nullopt);
    // The write of change number `count` succeeded: the row's mark goes when no later change is waiting, and a row
    // whose remote change was held meanwhile is read again.
    void releasePendingTask(const QUuid &id, qint64 count);
    void releasePendingAttachment(const QUuid &id, qint64 count);
    // How many recovery refreshes failed writes have started.
    qint64 recoveryRefreshes() const;
    // Undo steps the operations record, and their replay.
    // Records one task edit; an edit of the same task within 1.5 s of the last record extends that record.
    void recordTaskEdit(const QUuid &id, const TaskItem &before, const TaskItem &after);
    // Applies an entry: its `after` side or redo step when `forward`, else its `before` side or undo step. Nothing
    // is recorded meanwhile.
    void replay(const UndoEntry &entry, bool forward);
    // The settings a metadata refresh leaves: the fetched row, with the fields of settings writes still under way
    // kept as they are here.
    std::optional<UserSettings> settingsAfterRefresh(const std::optional<UserSettings> &fetched) const;

    // --- Attachments, uploads and the daily storage clean-up
    void removeAttachmentIfPresent(const QUuid &id);
    void reinsertAttachment(const Attachment &attachment);
    // Copies a link's preview into its attachment and writes it; nothing when the attachment went meanwhile.
    void applyLinkPreview(const LinkPreview &preview, const QUuid &attachmentId);
    void setUploadProgress(const QUuid &uploadId, double fraction);
    // Replaces the upload row with the attachment it produced (unless the feed brought that already).
    void finishUpload(const QUuid &uploadId, const Attachment &attachment);
    void removeUpload(const QUuid &uploadId);
    // Background work started by these, so tests can wait for it; none once the Store is idle.
    static QCoro::Task<> loadLinkPreview(QPointer<Store> store, QUrl url, QUuid attachmentId);
    static QCoro::Task<> runUpload(QPointer<Store> store, FileSource source, FileUpload upload, QUuid taskId);

    // Once a day per user: the files of tasks done for more than two days (when the settings allow it), then the
    // server's sweep of unreferenced objects. The day's stamp is written only once the run succeeded; rows it hid
    // come back when their delete fails. Never throws.
    static QCoro::Task<> dailyStorageCleanup(QPointer<Store> store);
    // False when the delete of the old files failed (their rows were brought back).
    static QCoro::Task<bool> deleteDoneTaskFiles(QPointer<Store> store);

    // One request to the web site's agent API (`path` under "api/agent", no leading "/") with the user's access
    // token and, when given, `body` as JSON; 30 s at most. Answers the body of a 2xx answer. Throws the client's
    // error when no session can be had (nothing is sent), NetworkError, or DelegationError with the site's "error"
    // sentence or the call's fallback. An anonymous call asks for no session and sends no Authorization header.
    QCoro::Task<QByteArray> agentAPIRequest(QByteArray method, QString path, std::optional<QJsonObject> body,
                                            AgentAPICall call = AgentAPICall());
    void removeWebhookLocally(const QUuid &id);
    void removeScheduledSendLocally(const QUuid &id);
    // Records the sends that went out as their tasks' delegations and starts those tasks unless edited since.
    void recordSentDelegations();
    // Nudges the server's runner when a pending send is more than 60 s overdue, at most once a minute.
    QCoro::Task<> runOverdueSends();
    // Asks the server to send what is due; answer and failure are ignored.
    QCoro::Task<> postDelegationsRun();

signals:
    void tasksChanged();
    void projectsChanged();
    void attachmentsChanged();
    void uploadsChanged();
    void agentKeysChanged();
    void webhooksChanged();
    void delegationsChanged();
    void scheduledDelegationsChanged();
    void listenersChanged();
    void runsChanged();
    void projectFoldersChanged();
    void deviceProjectFoldersChanged();
    void runEventsChanged();
    void customFiltersChanged();
    void settingsChanged();
    void historyChanged();
    void notificationsChanged();
    void hasLoadedNotificationsChanged();
    void notificationRulesChanged();
    void hasLoadedHistoryChanged();
    void completionLogChanged();
    void hasLoadedCompletionLogChanged();
    void hasLoadedChanged();
    void errorMessageChanged();
    void pendingTasksChanged();
    void unsavedCompletionNotesChanged();
    void pendingProjectsChanged();
    void pendingFiltersChanged();
    void pendingSettingsChanged();
    void pendingAttachmentsChanged();
    void deletedIdsChanged();
    void undoStackChanged();
    void redoStackChanged();
    void filesLockedChanged();
    void localReadsChanged();
    void hasLoadedNotificationRulesChanged();
    // A scheduled snapshot write reached the disk.
    void snapshotWritten();
    // The machinery's fields.
    void writeQueuesChanged();
    void debounceTasksChanged();
    void refreshTaskChanged();
    void runsRefreshTaskChanged();
    void cacheTaskChanged();
    void lastDelegationRunChanged();
    void loggedChanged();
    void metadataRefreshTaskChanged();
    void lastRecordedAtChanged();
    void isReplayingChanged();
    void undoPushesChanged();
    void historyRefreshTaskChanged();
    void notificationsRefreshTaskChanged();

private:
    // The writers of the observed fields, the Store's own; tests and benchmarks reach them through StoreTestSeam.
    friend class StoreTestSeam;
    void setTasks(QList<TaskItem> value);
    void setProjects(QList<Project> value);
    void setAttachments(QList<Attachment> value);
    void setUploads(QList<FileUpload> value);
    void setAgentKeys(QList<AgentKey> value);
    void setWebhooks(QList<Webhook> value);
    void setDelegations(DelegationMap value);
    void setScheduledDelegations(QList<ScheduledDelegation> value);
    void setListeners(QList<DelegateListener> value);
    void setRuns(QList<DelegationRun> value);
    void setProjectFolders(ProjectFolders value);
    void setDeviceProjectFolders(DeviceProjectFolders value);
    void setRunEvents(RunEventMap value);
    void setCustomFilters(QList<CustomFilter> value);
    void setSettings(std::optional<UserSettings> value);
    void setHistory(QList<Activity> value);
    void setNotifications(QList<AppNotification> value);
    void setHasLoadedNotifications(bool value);
    void setNotificationRules(QList<NotificationRule> value);
    void setHasLoadedHistory(bool value);
    void setCompletionLog(QList<Activity> value);
    void setHasLoadedCompletionLog(bool value);
    void setHasLoaded(bool value);
    void setPendingTasks(PendingChanges value);
    void setPendingProjects(PendingChanges value);
    void setPendingFilters(PendingChanges value);
    void setPendingSettings(bool value);
    void setPendingAttachments(PendingChanges value);
    void setDeletedIds(IdSet value);
    void setDebounceTasks(TaskHandleMap value);
    void setRefreshTask(TaskHandle value);
    void setRunsRefreshTask(TaskHandle value);
    void setCacheTask(TaskHandle value);
    void setLastDelegationRun(QDateTime value);
    void setLogged(LoggedTasks value);
    void setMetadataRefreshTask(TaskHandle value);
    void setUndoStack(QList<UndoEntry> value);
    void setFilesLocked(std::optional<bool> value);
    void setHistoryRefreshTask(TaskHandle value);
    void setNotificationsRefreshTask(TaskHandle value);
    void setLocalReads(LocalReads value);
    void setHasLoadedNotificationRules(bool value);
    // Changes the nested maps in place; always notifies.
    void changeDeviceProjectFolders(const std::function<void(DeviceProjectFolders &folders)> &change);
    void setSync(const SyncState &sync) { m_sync = sync; }
    // Where agent-API requests go; empty (the default) is SiteLinks::agentAPIURL().
    void setAgentAPIURL(QUrl url) { m_agentAPIURL = std::move(url); }

    const QUuid m_userId;
    BackendClient *m_client = nullptr;
    QUrl m_agentAPIURL;
    SteadyClock &m_clock;
    std::shared_ptr<SnapshotWriter> m_writer;
    bool m_closed = false;

    QList<TaskItem> m_tasks;
    QList<Project> m_projects;
    QList<Attachment> m_attachments;
    QList<FileUpload> m_uploads;
    QList<AgentKey> m_agentKeys;
    QList<Webhook> m_webhooks;
    DelegationMap m_delegations;
    QList<ScheduledDelegation> m_scheduledDelegations;
    QList<DelegateListener> m_listeners;
    QList<DelegationRun> m_runs;
    ProjectFolders m_projectFolders;
    DeviceProjectFolders m_deviceProjectFolders;
    RunEventMap m_runEvents;
    QList<CustomFilter> m_customFilters;
    std::optional<UserSettings> m_settings;
    QList<Activity> m_history;
    QList<AppNotification> m_notifications;
    bool m_hasLoadedNotifications = false;
    QList<NotificationRule> m_notificationRules;
    bool m_hasLoadedHistory = false;
    QList<Activity> m_completionLog;
    bool m_hasLoadedCompletionLog = false;
    bool m_hasLoaded = false;
    std::optional<QString> m_errorMessage;
    PendingChanges m_pendingTasks;
    IdSet m_unsavedCompletionNotes;
    PendingChanges m_pendingProjects;
    PendingChanges m_pendingFilters;
    bool m_pendingSettings = false;
    PendingChanges m_pendingAttachments;
    IdSet m_deletedIds;
    TaskHandleMap m_debounceTasks;
    TaskHandle m_refreshTask;
    TaskHandle m_runsRefreshTask;
    TaskHandle m_cacheTask;
    // Inside an undo group each edit would replace the waiting snapshot write; the group asks for one at its end.
    int m_cacheWritesHeld = 0;
    bool m_cacheWriteWanted = false;
    QDateTime m_lastDelegationRun = distantPast();
    LoggedTasks m_logged;
    TaskHandle m_metadataRefreshTask;
    std::optional<bool> m_filesLocked;
    TaskHandle m_historyRefreshTask;
    TaskHandle m_notificationsRefreshTask;
    LocalReads m_localReads;
    bool m_hasLoadedNotificationRules = false;

    // The sync and the refetch; it reads and merges through the fields and merge steps here.
    friend class SyncEngine;
    std::unique_ptr<SyncEngine> m_syncEngine;
    SyncState m_sync;
    // The realtime changes waiting for their merge, and the rows whose remote changes are held.
    std::unique_ptr<IncomingChanges> m_incoming;
    // The row writes, their recovery after a failure, and the background work isIdle() and flush() wait for.
    std::unique_ptr<WriteQueue> m_writes;
    // The undo and redo stacks; their signals are the Store's.
    std::unique_ptr<UndoHistory> m_undo;
    std::unique_ptr<UndoHistory> makeUndoHistory();
    // Absent while no refresh runs; while one runs, the callers waiting for its end.
    std::optional<QList<std::function<void()>>> m_refreshWaiters;
    qint64 m_taskRevision = 0;
    qint64 m_attachmentRevision = 0;

    // The user's calendar and where the current day starts. Asking the system for the zone costs a file-system
    // call, so the calendar is re-read at most once a second; the day itself follows the current time at once.
    struct DayReading
    {
        Nanoseconds readAt;
        DayCalendar calendar;
        QDateTime start;
        QDateTime nextStart;
    };
    const DayReading &currentDay(const QDateTime &now) const;
    mutable std::optional<DayReading> m_day;

    // Caches rebuilt by reads; invisible to observers.
    mutable RowIndex m_taskIndex;
    struct AttachmentGroups
    {
        qint64 revision = -1;
        QHash<QUuid, QList<Attachment>> rows;
    };
    mutable std::optional<AttachmentGroups> m_attachmentsByTask;
    mutable ListCache m_listCache;
    mutable TaskSearch m_search;
    struct BlockerRankingMemo
    {
        QUuid taskId;
        qint64 revision = -1;
        QDateTime at;
        QList<QUuid> order;
        // The last list answered under this ranking: the same tasks and the same current blocker give it again.
        struct Answer
        {
            qint64 revision = -1;
            std::optional<QUuid> blockedBy;
            QList<TaskItem> candidates;
        };
        std::optional<Answer> answer;
    };
    mutable std::optional<BlockerRankingMemo> m_blockerRanking;

    // Write and undo state
    std::unique_ptr<WriteQueue> makeWriteQueue();
    // A write of the row failed: drops the marks it owned (all but a later change's) and holds or releases the
    // row's remote changes to match.
    void dropFailedMarks(const QUuid &id, std::optional<qint64> change);
    void refetchLater(QList<QUuid> taskIds, QList<QUuid> attachmentIds);
    // Keeps the handle of work nobody waits for (history inserts, refetches), so isIdle() can see it.
    void keepInBackground(TaskHandle handle);
    static QCoro::Task<> debouncedTaskPatch(QPointer<Store> store, QUuid id, TaskItem task, qint64 count,
                                            CancelToken token);
    void sendTaskPatch(const QUuid &id, const TaskItem &task, qint64 count);
    void removeTaskLocally(const QUuid &id);
    void replaceTaskInPlace(qsizetype position, TaskItem task);
    // The row at `position` of the task array now holds a new value of `before`, every other row kept its value and
    // place: the revision moves, and the position index and the cached lists take in the one change.
    void taskRowReplaced(qsizetype position, const TaskItem &before);
    // A task was appended to the task array, every other row kept its value and place: the same for the new row.
    void taskRowAppended();
    // Runs `body` as one undo step named `name`, inside the standard animation when `animated`.
    void runUndoGroup(const QString &name, bool animated, const std::function<void()> &body);
    qsizetype editSelection(const QString &name, const IdSet &ids, const std::function<void(TaskItem &task)> &edit);

    // The newest "updated_at" the server sent for each task; a merge learns it from every upsert it is given.
    mutable QHash<QUuid, QDateTime> m_serverTaskStamps;
    void noteServerTaskStamps(const QList<RowEvent<TaskItem>> &events) const;
    // What a snapshot write takes from this Store when it starts.
    std::function<std::optional<Snapshot>()> snapshotSource();
    // Sends the patch of a task edit that is still waiting out its pause now.
    void sendWaitingPatch(const QUuid &id);
    // Per task, the columns edited here that no write has taken yet.
    QHash<QUuid, TaskFields> m_unsentTaskFields;

    // Loading and sync state
    CancelToken m_lifetime; // cancelled by close(): ends every load, sync, feed and reload of this Store
    std::optional<QString> m_loadError;
    bool m_hasRefreshed = false;        // a refresh has succeeded once
    bool m_defaultRulesWritten = false; // the default notification rules were sent once
    bool m_rolloverRetryDue = false;    // the last roll_over_my_tasks call failed

    void endLoading();
    void setLoadError(std::optional<QString> value);
    QCoro::Task<> refreshAttempt(bool force, CancelToken token);
    // Restarts one of the delayed reloads held in a task field.
    void restartDelayed(TaskHandle Store::*field, void (Store::*setter)(TaskHandle), TaskHandle::Work work);
    QCoro::Task<> reloadRunsSoon(CancelToken token);
    QCoro::Task<> reloadNotificationsSoon(CancelToken token);
    QCoro::Task<> reloadHistorySoon(CancelToken token);
    // One channel's life: joined, then read until it ends; or the failure of its join.
    struct ChannelRun
    {
        bool joined = false;
        std::exception_ptr joinFailure;
    };
    QCoro::Task<ChannelRun> runChannel(CancelToken token);
    bool isSignedInAsOwner() const;
    QCoro::Task<> watchDays(CancelToken token);
    void startRollOverCall(const QDateTime &now);
    QCoro::Task<> rollOverMyTasks(TaskHandle queuedWrite, QString today, CancelToken token);

    // Settings, filters and projects state
    PendingSettingsFields m_settingsWrites;
    // A row write of a project or custom filter, counted in `pending` until its last change is written.
    void writeMarkedRow(const QUuid &id, PendingChanges Store::*pending, void (Store::*changed)(), RowWrite write,
                        std::function<void()> onFailure = {});
    // The delete of a row already taken out of its list: marked deleted, its pending mark dropped, and its row
    // deleted from `table` on the write queue. When that fails the mark goes, so the recovery refresh brings the
    // row back, and then `onFailure` runs.
    void deleteMarkedRow(const QString &table, const QUuid &id, PendingChanges Store::*pending,
                         void (Store::*changed)(), std::function<void()> onFailure = {});

    // A row delete of `table` on the row's write queue, behind a row already taken out of the list; `restore` puts
    // it back when it fails.
    void deleteBehind(QString table, QUuid id, std::function<void()> restore);
    // The route's hint of its credential, the only part of one the Store keeps.
    void setSecretHint(const QUuid &id, const std::optional<QString> &hint);

    // Delegation state
    // Moves the task to doing and due today here, unless it is both already; nothing for a task no longer here.
    void startTaskLocally(const QUuid &taskId);
    // Changes the run with that id in `runs`, when it is there.
    void changeRun(const QUuid &id, const std::function<void(DelegationRun &run)> &change);
    // An update of the run's row on its write queue, only while its status is one of `allowed`; the runs are read
    // again once it is written.
    void writeRunRequest(const QUuid &id, QJsonObject patch, QList<DelegationRun::Status> allowed);
};

} // namespace tandro
