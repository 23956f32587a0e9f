// The palette's actions over the Store and the controller: single-task edits, the selection's named undo steps,
// projects, the prompt, the commands and the sends that outlive the palette.
#include "palette/StorePaletteActions.h"

#include "model/BackendDates.h"
#include "model/delegation/DelegateOverrides.h"
#include "platform/Async.h"
#include "store/Store.h"
#include "workspace/WorkspaceController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

namespace tandro {

namespace {

// One send to a route, now (no time) or at `sendAt`, with the route's own options. A Store gone or closed meanwhile
// is left alone; a failure shows in the Store's error alert, a cancellation nowhere.
QCoro::Task<> send(QPointer<Store> store, TaskItem task, Webhook route, std::optional<QString> message,
                   std::optional<QDateTime> sendAt)
{
    // Asked again after each wait rather than remembered, because the Store can close or be
    // destroyed while the send is suspended. The QPointer turns null on destruction. The
    // parameters are taken by value so that they live in the coroutine for its whole run.
    const auto isGone = [&store] { return store == nullptr || store->isClosed(); };
    if (isGone()) {
        co_return;
    }
    try {
        if (!sendAt) {
            co_await store->delegateTask(std::move(task), std::move(route), std::move(message), DelegateOverrides());
        } else {
            co_await store->sendToRoute(std::move(task), std::move(route), std::move(message), sendAt,
                                        DelegateOverrides());
            // Only a scheduled send reloads the list of scheduled delegations, and only once the
            // send has succeeded, since a failure jumps to the handler below.
            if (!isGone()) {
                co_await store->loadScheduledDelegations();
            }
        }
    } catch (const std::exception &error) {
        // The exception may arrive after a wait, so the Store is checked once more before it is
        // used to report.
        if (!isGone()) {
            store->reportError(error);
        }
    }
}

} // namespace

// These names go with the Store's batch edits. An edit of one task through changeTargets ends in
// updateTask, which is not given a name.
const QString StorePaletteActions::ChangeProject = QStringLiteral("Change Project");
const QString StorePaletteActions::ChangePriority = QStringLiteral("Change Priority");
const QString StorePaletteActions::ChangeRepeat = QStringLiteral("Change Repeat");
const QString StorePaletteActions::ChangeReminder = QStringLiteral("Change Reminder");
const QString StorePaletteActions::ChangeDueDate = QStringLiteral("Change Due Date");

// The controller is held by reference and must outlive this object. The close and update callbacks
// may be empty; both are tested before they are called.
StorePaletteActions::StorePaletteActions(WorkspaceController &controller, std::function<void()> close,
                                         std::function<void()> openSettings, std::function<void()> checkForUpdates)
    : m_controller(controller)
    , m_close(std::move(close))
    , m_openSettings(std::move(openSettings))
    , m_checkForUpdates(std::move(checkForUpdates))
{}

// --- Steps of the palette

void StorePaletteActions::showMode(const PaletteMode &mode)
{
    m_controller.setPalette(mode);
}

void StorePaletteActions::openComposer(const QUuid &routeId, const std::optional<QDateTime> &sendAt)
{
    // The time first, so the composer opens with it rather than changing under the user's eyes.
    m_controller.setDelegateSendAt(sendAt);
    m_controller.setDelegateComposer(routeId);
}

// --- One task

std::optional<TaskItem> StorePaletteActions::openTask() const
{
    const Store *store = m_controller.store();
    const std::optional<QUuid> &id = m_controller.editingTask();
    // An id alone is not enough: the Store is asked for the task, so an id it no longer knows
    // counts as no open task.
    return store != nullptr && id ? store->task(*id) : std::nullopt;
}

// Rows carry a copy of the task made when the list was built. Looking it up by id makes the edit
// start from the Store's present version, and gives nothing when the task has gone. A result also
// proves that there is a Store, which is why callers use m_controller.store() without testing it
// again.
std::optional<TaskItem> StorePaletteActions::current(const TaskItem &captured) const
{
    const Store *store = m_controller.store();
    return store != nullptr ? store->task(captured.id) : std::nullopt;
}

void StorePaletteActions::setStatus(const TaskItem &task, TaskStatus status)
{
    if (const std::optional<TaskItem> now = current(task)) {
        m_controller.store()->setStatus(status, *now);
    }
}

void StorePaletteActions::completeWithNote()
{
    // The palette is closed before the controller takes over, and this works without a close
    // callback too.
    if (m_close) {
        m_close();
    }
    m_controller.completeWithNote();
}

void StorePaletteActions::setProject(const TaskItem &task, const std::optional<QUuid> &projectId)
{
    std::optional<TaskItem> moved = current(task);
    // Both sides are optional, so moving a task without a project to no project also counts as
    // unchanged and writes nothing.
    if (!moved || moved->projectId == projectId) {
        return;
    }
    moved->projectId = projectId;
    m_controller.store()->updateTask(*moved);
}

void StorePaletteActions::setBlockedBy(const TaskItem &task, const std::optional<QUuid> &blockerId)
{
    if (const std::optional<TaskItem> now = current(task)) {
        m_controller.store()->setBlockedBy(blockerId, *now);
    }
}

void StorePaletteActions::deleteTask(const TaskItem &task)
{
    if (const std::optional<TaskItem> now = current(task)) {
        m_controller.store()->deleteTask(*now);
        // Must follow the delete, because it is the removal that can leave the selection out of
        // step with the list.
        m_controller.clampSelection();
    }
}

void StorePaletteActions::deleteOpenTask(const TaskItem &task)
{
    // The detail is left first, so it never stands open on a task that has been deleted. This
    // happens even if the Store has already lost the task and the delete below does nothing.
    m_controller.setEditingTask(std::nullopt);
    deleteTask(task);
}

void StorePaletteActions::copyTaskPrompt(const TaskItem &task)
{
    // The prompt alone, as plain text: whatever the clipboard held goes.
    auto *data = new QMimeData;
    data->setText(WorkspaceController::promptText({task}));
    // The clipboard takes ownership of the data, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
    m_controller.setDetailNotice(QStringLiteral("Prompt copied"));
}

// --- The selected rows

void StorePaletteActions::completeSelection(bool everyDraft)
{
    if (everyDraft) {
        m_controller.moveSelection(TaskStatus::todo);
    } else {
        m_controller.toggleDone();
    }
}

void StorePaletteActions::moveSelection(TaskStatus status)
{
    m_controller.moveSelection(status);
}

void StorePaletteActions::copyToPrompt()
{
    m_controller.copyToPrompt();
}

void StorePaletteActions::setProjectOfSelection(const std::optional<QUuid> &projectId)
{
    Store *store = m_controller.store();
    if (store == nullptr) {
        return;
    }
    // A copy taken before the edit, because the edit may change which rows are selected and
    // keepSelection needs the earlier set to compare with.
    const QSet<QUuid> ids = m_controller.selectedRows();
    if (projectId) {
        store->editTasks(ChangeProject, ids, [&projectId](TaskItem &task) { task.projectId = projectId; });
    } else {
        // Removing the project has its own call in the Store instead of an edit that writes an
        // empty value; the other batch setters that can clear a field do the same.
        store->clearProjectOfTasks(ChangeProject, ids);
    }
    keepSelection(ids);
}

void StorePaletteActions::deleteSelection()
{
    m_controller.deleteSelection();
}

// Restores nothing: it compares the selection after an edit with the one before. If they differ,
// say three rows before and one after, the anchor belongs to a selection that no longer exists and
// is dropped. An unchanged selection keeps its anchor.
void StorePaletteActions::keepSelection(const QSet<QUuid> &before)
{
    if (m_controller.selectedRows() != before) {
        m_controller.clearSelectionAnchor();
    }
}

// --- The targets

void StorePaletteActions::changeTargets(const QString &undoName, const std::function<void(TaskItem &task)> &edit,
                                        const BatchChange &batch)
{
    Store *store = m_controller.store();
    if (store == nullptr) {
        return;
    }
    // The task the detail shows is the one the palette names, whatever rows the list behind it has selected.
    std::optional<TaskItem> task = openTask();
    // Selected rows matter only when no task is open. An open id that the Store no longer holds
    // also ends up here.
    if (!task) {
        // Two or more rows go to the Store in one call under one undo name. With one row or none
        // the code falls through to the single-task path.
        if (const QSet<QUuid> ids = m_controller.selectedRows(); ids.size() >= 2) {
            batch(*store, undoName, ids);
            keepSelection(ids);
            return;
        }
        task = m_controller.selectedTask();
    }
    if (!task) {
        return;
    }
    // The edit runs on a copy that is then compared with the original, so choosing High for a task
    // that is already High sends no update.
    TaskItem changed = *task;
    edit(changed);
    if (!(changed == *task)) {
        store->updateTask(changed);
    }
}

// For edits where the same function suits one task and many. Setters whose batch form is a
// different Store call use changeTargets directly and give both forms.
void StorePaletteActions::editTargets(const QString &undoName, const std::function<void(TaskItem &task)> &edit)
{
    changeTargets(undoName, edit, [&edit](Store &store, const QString &name, const QSet<QUuid> &ids) {
        return store.editTasks(name, ids, edit);
    });
}

// An empty priority clears the field. For one task the optional is simply assigned, while the
// batch form must choose between the set and clear calls.
void StorePaletteActions::setPriority(const std::optional<TaskPriority> &priority)
{
    changeTargets(
        ChangePriority, [&priority](TaskItem &task) { task.priority = priority; },
        [&priority](Store &store, const QString &name, const QSet<QUuid> &ids) {
            return priority ? store.setPriorityOfTasks(name, ids, *priority) : store.clearPriorityOfTasks(name, ids);
        });
}

// Works like setPriority: an empty recurrence means never, which is a separate clear call for
// several rows.
void StorePaletteActions::setRecurrence(const std::optional<Recurrence> &recurrence)
{
    changeTargets(
        ChangeRepeat, [&recurrence](TaskItem &task) { task.recurrence = recurrence; },
        [&recurrence](Store &store, const QString &name, const QSet<QUuid> &ids) {
            return recurrence ? store.setRecurrenceOfTasks(name, ids, *recurrence)
                              : store.clearRecurrenceOfTasks(name, ids);
        });
}

void StorePaletteActions::setReminder(const QDateTime &time)
{
    // An urgent reminder stays urgent at its new time; a task without one gets an ordinary reminder.
    editTargets(ChangeReminder, [&time](TaskItem &task) {
        // Time and kind are set together, so a task that gets a reminder here always has both.
        task.remindAt = time;
        task.reminderKind = task.reminderKind.value_or(ReminderKind::notify);
    });
}

void StorePaletteActions::setUrgency(bool ordinary)
{
    changeTargets(
        ChangeReminder,
        [ordinary](TaskItem &task) {
            // A task without a reminder time is left as it is, so no kind is stored without a
            // time. For a single task changeTargets then sees no difference and writes nothing.
            if (task.remindAt) {
                task.reminderKind = ordinary ? ReminderKind::notify : ReminderKind::alarm;
            }
        },
        [ordinary](Store &store, const QString &name, const QSet<QUuid> &ids) {
            return store.setReminderKindOfTasks(name, ids, ordinary);
        });
}

void StorePaletteActions::clearReminder()
{
    changeTargets(
        ChangeReminder,
        [](TaskItem &task) {
            // Both fields go together; a kind left behind would be picked up by setReminder, and a
            // later ordinary reminder could come back as an alarm.
            task.remindAt.reset();
            task.reminderKind.reset();
        },
        [](Store &store, const QString &name, const QSet<QUuid> &ids) {
            return store.clearReminderOfTasks(name, ids);
        });
}

void StorePaletteActions::setDueDate(const std::optional<QDateTime> &day)
{
    // No day means removing the due date, which uses the Store's clear call for several rows.
    if (!day) {
        changeTargets(
            ChangeDueDate, [](TaskItem &task) { task.dueDate.reset(); },
            [](Store &store, const QString &name, const QSet<QUuid> &ids) {
                return store.clearDueDateOfTasks(name, ids);
            });
        return;
    }
    // Due dates are kept as text. Formatting once, ahead of the edit, gives every target the same
    // day text.
    const QString text = formatDay(*day);
    editTargets(ChangeDueDate, [&text](TaskItem &task) { task.dueDate = text; });
}

// --- Projects

void StorePaletteActions::goToProject(const std::optional<QUuid> &projectId)
{
    // No project id means the category of all tasks, which is how the "All Tasks" row arrives
    // here.
    m_controller.applySelection(projectId ? WorkCategory::project(*projectId).selection()
                                          : WorkCategory::all().selection());
}

void StorePaletteActions::createProject(const QString &name, ProjectColor color)
{
    // Trimmed again although the list already passes a trimmed name, so the rule holds for any
    // caller: a name of spaces alone creates nothing.
    const QString trimmed = name.trimmed();
    if (Store *store = m_controller.store(); store != nullptr && !trimmed.isEmpty()) {
        store->createProject(trimmed, color);
    }
}

void StorePaletteActions::renameProject(const Project &project, const QString &name)
{
    const QString trimmed = name.trimmed();
    // The new name is compared with the project as passed in. A blank or unchanged name sends no
    // update.
    if (Store *store = m_controller.store(); store != nullptr && !trimmed.isEmpty() && trimmed != project.name) {
        Project renamed = project;
        renamed.name = trimmed;
        store->updateProject(renamed);
    }
}

void StorePaletteActions::recolourProject(const Project &project, ProjectColor color)
{
    if (Store *store = m_controller.store()) {
        Project recoloured = project;
        // The project stores its colour as the wire word, not the enumerator. An unchanged colour
        // is not tested for here; the edit list leaves the displayed colour out.
        recoloured.color = toWire(color);
        store->updateProject(recoloured);
    }
}

void StorePaletteActions::deleteProject(const Project &project)
{
    Store *store = m_controller.store();
    if (store == nullptr) {
        return;
    }
    store->deleteProject(project);
    // The list showed the project that is gone: it falls back to the active tasks.
    if (m_controller.sidebar().projectId() == project.id) {
        m_controller.applySelection(WorkCategory::active().selection());
    }
}

// --- Delegation

void StorePaletteActions::sendNow(const TaskItem &task, const Webhook &route, const std::optional<QString> &message)
{
    if (Store *store = m_controller.store()) {
        // The closure owns copies of the task, route and message and refers to nothing in this
        // object, which may be gone before the send ends. The Store is held through a QPointer
        // because it can go too.
        TaskHandle::start([store = QPointer(store), task, route, message](CancelToken) {
            return send(store, task, route, message, std::nullopt);
        });
    }
}

void StorePaletteActions::scheduleSend(const TaskItem &task, const Webhook &route,
                                       const std::optional<QString> &message, const QDateTime &sendAt)
{
    if (Store *store = m_controller.store()) {
        // The same path as sendNow, except that the time makes send choose the scheduled branch
        // and then reload the scheduled delegations.
        TaskHandle::start([store = QPointer(store), task, route, message, sendAt](CancelToken) {
            return send(store, task, route, message, sendAt);
        });
    }
}

// --- Commands

void StorePaletteActions::showAnalytics()
{
    m_controller.showAnalytics();
}

void StorePaletteActions::refresh()
{
    // Not awaited: it runs on after the palette has gone.
    startStoreRefresh(m_controller, true);
}

void StorePaletteActions::openSettings()
{
    // The callback is handed to the controller instead of being called here.
    m_controller.openSettings(m_openSettings);
}

void StorePaletteActions::checkForUpdates()
{
    // Without a callback the command does nothing.
    if (m_checkForUpdates) {
        m_checkForUpdates();
    }
}

} // namespace tandro
