// StorePaletteActions: what the palette's rows do, over the signed-in user's Store and the main-panel controller:
// changes of one task or of the selection as one named undo step, projects, the prompt, refresh, settings, updates
// and sends to agents.
#pragma once

#include "palette/PaletteActions.h"

#include <QSet>

#include <functional>

namespace tandro {

class WorkspaceController;
class Store;

// Main thread. Holds the controller by reference, so it lives no longer than the palette that made it; the sends it
// starts hold the Store weakly and outlive it. Without a Store every action that needs one does nothing.
//
// A row's task is the one it captured, as the Store holds it now. A change of "the targets" acts on the task open in
// the detail when the Store holds it; else on the selected rows as one named undo step when two or more are selected;
// else on the selected row's task.
class StorePaletteActions final : public PaletteActions
{
public:
    // `close` closes the palette; `openSettings` opens the Settings window once the controller has put the panel
    // away; `checkForUpdates` asks the application's updater (unset: nothing to ask).
    StorePaletteActions(WorkspaceController &controller, std::function<void()> close,
                        std::function<void()> openSettings, std::function<void()> checkForUpdates = {});

    void showMode(const PaletteMode &mode) override;
    void openComposer(const QUuid &routeId, const std::optional<QDateTime> &sendAt) override;

    void setStatus(const TaskItem &task, TaskStatus status) override;
    void completeWithNote() override;
    void setProject(const TaskItem &task, const std::optional<QUuid> &projectId) override;
    void setBlockedBy(const TaskItem &task, const std::optional<QUuid> &blockerId) override;
    void deleteTask(const TaskItem &task) override;
    void deleteOpenTask(const TaskItem &task) override;
    void copyTaskPrompt(const TaskItem &task) override;

    void completeSelection(bool everyDraft) override;
    void moveSelection(TaskStatus status) override;
    void copyToPrompt() override;
    void setProjectOfSelection(const std::optional<QUuid> &projectId) override;
    void deleteSelection() override;

    void setPriority(const std::optional<TaskPriority> &priority) override;
    void setRecurrence(const std::optional<Recurrence> &recurrence) override;
    void setReminder(const QDateTime &time) override;
    void setUrgency(bool ordinary) override;
    void clearReminder() override;
    void setDueDate(const std::optional<QDateTime> &day) override;

    void goToProject(const std::optional<QUuid> &projectId) override;
    void createProject(const QString &name, ProjectColor color) override;
    void renameProject(const Project &project, const QString &name) override;
    void recolourProject(const Project &project, ProjectColor color) override;
    void deleteProject(const Project &project) override;

    void sendNow(const TaskItem &task, const Webhook &route, const std::optional<QString> &message) override;
    void scheduleSend(const TaskItem &task, const Webhook &route, const std::optional<QString> &message,
                      const QDateTime &sendAt) override;

    void showAnalytics() override;
    void refresh() override;
    void openSettings() override;
    void checkForUpdates() override;

    // The undo step names of the changes of several tasks.
    static const QString ChangeProject;
    static const QString ChangePriority;
    static const QString ChangeRepeat;
    static const QString ChangeReminder;
    static const QString ChangeDueDate;

private:
    // A batch operation of the Store over the ids, under the undo name; the number of tasks it changed.
    using BatchChange = std::function<qsizetype(Store &store, const QString &name, const QSet<QUuid> &ids)>;

    // The task open in the detail while the Store holds it.
    std::optional<TaskItem> openTask() const;
    // The Store's copy of the task a row captured: a row built before another device changed the task must not
    // write back the fields it showed. None once the task is gone.
    std::optional<TaskItem> current(const TaskItem &captured) const;
    // `edit` on a copy of the one target stored through updateTask, or `batch` over the selected rows.
    void changeTargets(const QString &undoName, const std::function<void(TaskItem &task)> &edit,
                       const BatchChange &batch);
    // The same edit for one task and for the selection, through the Store's general batch edit.
    void editTargets(const QString &undoName, const std::function<void(TaskItem &task)> &edit);
    // After a change of the selected rows: when they are no longer the rows `before` (tasks left the list), the
    // selection shrinks to the cursor row.
    void keepSelection(const QSet<QUuid> &before);

    WorkspaceController &m_controller;
    std::function<void()> m_close;
    std::function<void()> m_openSettings;
    std::function<void()> m_checkForUpdates;
};

} // namespace tandro
