// Task inserts and restores, deletions, and the activity history they write.
#include "store/Store.h"

#include "backend/BackendClient.h"
#include "platform/TimeContext.h"
#include "store/RowWrites.h"
#include "store/StoreAnimation.h"
#include "store/TaskActivity.h"

#include <QJsonArray>

namespace tandro {
namespace {

// Adds and removes tasks in memory first, then sends the change to the server, so the lists react
// without waiting. Rows with an unfinished write carry a mark in m_pendingTasks or
// m_pendingAttachments, which is released by count when the write ends. Deleting records an undo
// step that goes back through insertTask, and its redo deletes by id again. Both directions add a
// history row, and logTaskChanges adds those for edits by comparing with the state kept in
// m_logged.
constexpr QLatin1StringView TasksTable("tasks");

QCoro::Task<> insertTaskRows(BackendClient *client, QJsonObject task, QJsonArray attachments, CancelToken token)
{
    // The task row goes first because the attachments refer to it. These are two requests: if the
    // second fails or is cancelled, the task row remains on the server.
    co_await client->from(TasksTable).insert(task).execute(token);
    token.throwIfCancelled();
    if (!attachments.isEmpty()) {
        co_await client->from(QStringLiteral("task_attachments")).insert(attachments).execute(token);
    }
}

// History is a convenience: a row that does not reach the server stays in this device's list and nothing is shown.
QCoro::Task<> insertActivity(BackendClient *client, QJsonArray rows, CancelToken token)
{
    try {
        co_await client->from(QStringLiteral("activity")).insert(rows).execute(token);
    } catch (const CancelledError &) {
    } catch (const std::exception &) {
    }
}

} // namespace

void Store::insertTask(const TaskItem &task, const QList<Attachment> &attachments, Activity::Action action)
{
    // An id that is already in the list is ignored, so a repeated restore neither doubles the row
    // nor writes again.
    if (this->task(task.id)) {
        return;
    }
    QList<QUuid> attachmentIds;
    for (const Attachment &attachment : attachments) {
        attachmentIds.append(attachment.id);
    }
    // The sync passes over ids in m_deletedIds, so a restored task has to leave that set or its
    // later changes would not be fetched.
    bool undeleted = m_deletedIds.remove(task.id);
    for (const QUuid &id : std::as_const(attachmentIds)) {
        // The removal stands left of the || so that it runs for every id, even once undeleted is
        // true.
        undeleted = m_deletedIds.remove(id) || undeleted;
    }
    if (undeleted) {
        emit deletedIdsChanged();
    }
    standardSpring([&] {
        m_tasks.append(task);
        // Takes the last element as the new row, so it must follow the append directly.
        taskRowAppended();
        if (!attachments.isEmpty()) {
            setAttachments(m_attachments + attachments);
        }
    });
    // The count matches the 1 released below. An edit made before the insert has ended raises it
    // to 2, which tells the newer change from this one.
    m_pendingTasks.insert(task.id, 1);
    emit pendingTasksChanged();
    if (!attachmentIds.isEmpty()) {
        for (const QUuid &id : std::as_const(attachmentIds)) {
            m_pendingAttachments.insert(id, 1);
        }
        emit pendingAttachmentsChanged();
    }
    // The starting point for history: the next logged edit is compared with the task as inserted.
    m_logged.insert(task.id, task);
    emit loggedChanged();
    scheduleCacheWrite();
    logActivity({taskActivity(m_userId, task, action, TimeContext::now())});

    QJsonArray attachmentRows;
    for (const Attachment &attachment : attachments) {
        attachmentRows.append(attachment.toJson());
    }
    const QUuid id = task.id;
    // The JSON is taken now, so the insert sends the task as it was given. Later edits of the same
    // id go out as their own patches.
    enqueueWrite(
        id,
        [client = &client(), row = task.toJson(), attachmentRows](CancelToken token) {
            return insertTaskRows(client, row, attachmentRows, std::move(token));
        },
        [store = QPointer<Store>(this), id, attachmentIds] {
            store->releasePendingTask(id, 1);
            for (const QUuid &attachmentId : attachmentIds) {
                store->releasePendingAttachment(attachmentId, 1);
            }
        });
}

void Store::deleteTaskById(const QUuid &id)
{
    if (const std::optional<TaskItem> current = task(id)) {
        deleteTask(*current);
    }
}

void Store::restoreTask(const TaskItem &task)
{
    // Brings back the task alone; the undo of a delete calls insertTask itself to pass the
    // attachments too.
    insertTask(task, {}, Activity::Action::restored);
}

// Changes memory only: it writes nothing to the server, sets no marks and records no undo step.
void Store::removeTaskLocally(const QUuid &id)
{
    QList<TaskItem> kept = m_tasks;
    kept.removeIf([&id](const TaskItem &task) { return task.id == id; });
    setTasks(std::move(kept));
    QList<Attachment> attachments = m_attachments;
    attachments.removeIf([&id](const Attachment &attachment) { return attachment.taskId == id; });
    setAttachments(std::move(attachments));
    // The server clears these blockers itself when the row goes; here they change in memory only.
    for (qsizetype i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks.at(i).blockedBy == id) {
            m_tasks[i].blockedBy.reset();
            // Raised before the signal, so an index or list built for the earlier revision no
            // longer counts as current when listeners look.
            ++m_taskRevision;
            emit tasksChanged();
        }
    }
}

void Store::deleteTask(const TaskItem &given)
{
    // A copy: the caller may hand in an element of `tasks`, which the removal below replaces.
    const TaskItem task = given;
    const QUuid id = task.id;
    // Attachments and dependants are collected before the removal, which drops the former and
    // clears the blockers that identify the latter. If B and C wait for A, deleting A keeps B and
    // C here for the undo.
    const QList<Attachment> attachments = attachmentsOfTask(id);
    QList<QUuid> attachmentIds;
    for (const Attachment &attachment : attachments) {
        attachmentIds.append(attachment.id);
    }
    QList<QUuid> dependants;
    for (const TaskItem &other : std::as_const(m_tasks)) {
        if (other.blockedBy == id && other.id != id) {
            dependants.append(other.id);
        }
    }

    const QPointer<Store> store(this);
    standardSpring([&] { removeTaskLocally(id); });
    deleteMarkedRow(TasksTable, id, &Store::m_pendingTasks, &Store::pendingTasksChanged,
                    [store, id, dependants, attachmentIds] {
                        // The server still holds the task, its attachments and its dependants' blockers: let the
                        // rows come back, so the user sees the truth and can delete it again.
                        store->refetchLater(QList<QUuid>{id} + dependants, attachmentIds);
                    });
    if (const auto waiting = m_debounceTasks.constFind(id); waiting != m_debounceTasks.constEnd()) {
        // Stops the delayed patch, which returns without sending once its token is cancelled. The
        // cancel comes before the remove, because removing the entry invalidates the iterator.
        waiting->cancel();
        m_debounceTasks.remove(id);
        emit debounceTasksChanged();
    }
    // Edited columns not yet sent are forgotten; left here, they would be added to the first patch
    // after a restore.
    m_unsentTaskFields.remove(id);
    if (m_logged.remove(id)) {
        emit loggedChanged();
    }
    scheduleCacheWrite();
    logActivity({taskActivity(m_userId, task, Activity::Action::deleted, TimeContext::now())});

    recordUndo(UndoEntry::action(
        QStringLiteral("Delete Task"),
        [store, task, attachments, dependants] {
            if (!store) {
                return;
            }
            // The task returns under its old id, so the blockers written back below point to it
            // again.
            store->insertTask(task, attachments, Activity::Action::restored);
            // The server cleared these blockers with the delete, so they are written back.
            for (const QUuid &dependant : dependants) {
                std::optional<TaskItem> waiting = store->task(dependant);
                // A dependant that has been deleted or has received another blocker since then is
                // left as it is.
                if (waiting && !waiting->blockedBy) {
                    waiting->blockedBy = task.id;
                    store->updateTask(*waiting);
                }
            }
        },
        [store, id] {
            // Looked up by id at redo time, so the task is deleted as it then stands, including
            // edits made after the undo.
            if (store) {
                store->deleteTaskById(id);
            }
        }));
}

qsizetype Store::deleteTasks(const IdSet &ids)
{
    QList<TaskItem> selected;
    // Copies are gathered first, since deleting changes m_tasks. Ids without a task here are
    // skipped and do not count in the result.
    for (const TaskItem &task : std::as_const(m_tasks)) {
        if (ids.contains(task.id)) {
            selected.append(task);
        }
    }
    if (selected.isEmpty()) {
        return 0;
    }
    const QString name =
        selected.size() == 1 ? QStringLiteral("Delete Task") : QStringLiteral("Delete %1 Tasks").arg(selected.size());
    undoGroupDeleteTasks(name, selected);
    return selected.size();
}

void Store::logActivity(const QList<Activity> &rows)
{
    if (rows.isEmpty()) {
        return;
    }
    // New rows go in front of the older ones. This happens even when the Store is closed; only the
    // request is left out then.
    setHistory(rows + m_history);
    if (m_closed) {
        return;
    }
    QJsonArray body;
    for (const Activity &row : rows) {
        body.append(row.toJson());
    }
    // The request follows m_lifetime instead of the handle's own token, which is ignored.
    keepInBackground(TaskHandle::start([client = &client(), body, closing = m_lifetime](CancelToken) {
        return insertActivity(client, body, closing);
    }));
}

void Store::logTaskChanges(const TaskItem &task)
{
    // Without a stored earlier state there is nothing to compare, so no history is written.
    const auto found = m_logged.find(task.id);
    if (found == m_logged.end()) {
        return;
    }
    // Copied before the entry is overwritten. If a title goes from A to B to C within one pause,
    // the entry still holds A, and the history gets one change from A to C.
    const TaskItem before = *found;
    *found = task;
    emit loggedChanged();
    // Turns ids into names while the history rows are built; an unset or unknown id gives no name.
    const NameLookup projectName = [this](const std::optional<QUuid> &id) -> std::optional<QString> {
        if (const std::optional<Project> found = project(id)) {
            return found->name;
        }
        return std::nullopt;
    };
    const NameLookup taskTitle = [this](const std::optional<QUuid> &id) -> std::optional<QString> {
        if (const std::optional<TaskItem> found = id ? this->task(*id) : std::nullopt) {
            return found->title;
        }
        return std::nullopt;
    };
    logActivity(taskChangeActivities(m_userId, before, task, projectName, taskTitle, TimeContext::now()));
}

} // namespace tandro
