// StoreTestSeam: how tests and benchmarks put a Store in a given state without a server: the writers of its
// observed fields (each notifies as the Store's own write does), its sync stamps, and the address of the agent API.
// Production code never includes it; views change a Store through its operations.
#pragma once

#include "store/Store.h"

#include <utility>

namespace tandro {

// Passes each call on to the setter of the same name on one Store, so a test can build a state
// field by field. It holds no state of its own, only a reference, and does no checking, merging or
// ordering before the call. Values are taken by copy and moved on: a caller with a temporary pays
// no copy, and one with a named list keeps its own. Several setters plant conditions that
// SyncEngine and the write queue branch on, such as pending marks, deleted ids and sync stamps.
class StoreTestSeam
{
public:
    // Keeps a reference, not a copy, so the Store has to outlive the seam. `explicit` stops a
    // Store from turning into a seam unnoticed in a function call.
    explicit StoreTestSeam(Store &store)
        : m_store(store)
    {}

    // Goes straight to the setter, whereas rows read by SyncEngine pass through mergeTaskEvents or
    // reconcileTasks first.
    void setTasks(QList<TaskItem> value) { m_store.setTasks(std::move(value)); }
    void setProjects(QList<Project> value) { m_store.setProjects(std::move(value)); }
    // The setter that SyncEngine::assignAttachments ends in, here without its filter on deleted
    // tasks and without its animation.
    void setAttachments(QList<Attachment> value) { m_store.setAttachments(std::move(value)); }
    void setUploads(QList<FileUpload> value) { m_store.setUploads(std::move(value)); }
    void setAgentKeys(QList<AgentKey> value) { m_store.setAgentKeys(std::move(value)); }
    void setWebhooks(QList<Webhook> value) { m_store.setWebhooks(std::move(value)); }
    void setDelegations(DelegationMap value) { m_store.setDelegations(std::move(value)); }
    void setScheduledDelegations(QList<ScheduledDelegation> value)
    {
        m_store.setScheduledDelegations(std::move(value));
    }
    void setListeners(QList<DelegateListener> value) { m_store.setListeners(std::move(value)); }
    void setRuns(QList<DelegationRun> value) { m_store.setRuns(std::move(value)); }
    void setProjectFolders(ProjectFolders value) { m_store.setProjectFolders(std::move(value)); }
    void setDeviceProjectFolders(DeviceProjectFolders value) { m_store.setDeviceProjectFolders(std::move(value)); }
    void setRunEvents(RunEventMap value) { m_store.setRunEvents(std::move(value)); }
    void setCustomFilters(QList<CustomFilter> value) { m_store.setCustomFilters(std::move(value)); }
    // Takes an optional, so a test can also put the Store back to having no settings by passing
    // std::nullopt.
    void setSettings(std::optional<UserSettings> value) { m_store.setSettings(std::move(value)); }
    void setHistory(QList<Activity> value) { m_store.setHistory(std::move(value)); }
    void setNotifications(QList<AppNotification> value) { m_store.setNotifications(std::move(value)); }
    void setHasLoadedNotifications(bool value) { m_store.setHasLoadedNotifications(std::move(value)); }
    void setNotificationRules(QList<NotificationRule> value) { m_store.setNotificationRules(std::move(value)); }
    void setHasLoadedHistory(bool value) { m_store.setHasLoadedHistory(std::move(value)); }
    void setCompletionLog(QList<Activity> value) { m_store.setCompletionLog(std::move(value)); }
    void setHasLoadedCompletionLog(bool value) { m_store.setHasLoadedCompletionLog(std::move(value)); }
    void setHasLoaded(bool value) { m_store.setHasLoaded(std::move(value)); }
    // An id marked here counts as a local write in flight: SyncEngine::verifyTasks does not fetch
    // it again, even when its stamp differs.
    void setPendingTasks(PendingChanges value) { m_store.setPendingTasks(std::move(value)); }
    void setPendingProjects(PendingChanges value) { m_store.setPendingProjects(std::move(value)); }
    void setPendingFilters(PendingChanges value) { m_store.setPendingFilters(std::move(value)); }
    // A plain flag rather than a set of ids, as one user has one settings row: dropFailedMarks
    // clears it when the failed id is the user's own.
    void setPendingSettings(bool value) { m_store.setPendingSettings(std::move(value)); }
    void setPendingAttachments(PendingChanges value) { m_store.setPendingAttachments(std::move(value)); }
    // Ids planted here are skipped by SyncEngine::verifyTasks, and fetched attachments whose
    // taskId is among them are dropped.
    void setDeletedIds(IdSet value) { m_store.setDeletedIds(std::move(value)); }
    // While one of these handles is still running, Store::isIdle returns false.
    void setDebounceTasks(TaskHandleMap value) { m_store.setDebounceTasks(std::move(value)); }
    void setRefreshTask(TaskHandle value) { m_store.setRefreshTask(std::move(value)); }
    void setRunsRefreshTask(TaskHandle value) { m_store.setRunsRefreshTask(std::move(value)); }
    void setCacheTask(TaskHandle value) { m_store.setCacheTask(std::move(value)); }
    void setLastDelegationRun(QDateTime value) { m_store.setLastDelegationRun(std::move(value)); }
    void setLogged(LoggedTasks value) { m_store.setLogged(std::move(value)); }
    void setMetadataRefreshTask(TaskHandle value) { m_store.setMetadataRefreshTask(std::move(value)); }
    // The stack lives in UndoHistory, not in the Store: the call is passed on to m_undo.
    void setUndoStack(QList<UndoEntry> value) { m_store.setUndoStack(std::move(value)); }
    void setFilesLocked(std::optional<bool> value) { m_store.setFilesLocked(std::move(value)); }
    void setHistoryRefreshTask(TaskHandle value) { m_store.setHistoryRefreshTask(std::move(value)); }
    void setNotificationsRefreshTask(TaskHandle value) { m_store.setNotificationsRefreshTask(std::move(value)); }
    void setLocalReads(LocalReads value) { m_store.setLocalReads(std::move(value)); }
    void setHasLoadedNotificationRules(bool value) { m_store.setHasLoadedNotificationRules(std::move(value)); }
    // Takes a function that edits the folders through a reference, so a test can alter one entry
    // without building the whole value again.
    void changeDeviceProjectFolders(const std::function<void(DeviceProjectFolders &folders)> &change)
    {
        m_store.changeDeviceProjectFolders(change);
    }
    // Decides the path of the next sync: without tasksThrough, syncTasks reads the whole table;
    // with it, only changed rows. A verifiedAt more than 12 hours old adds the stamp comparison.
    void setSync(const SyncState &sync) { m_store.setSync(sync); }
    void setAgentAPIURL(QUrl url) { m_store.setAgentAPIURL(std::move(url)); }

private:
    Store &m_store;
};

} // namespace tandro
