// PaletteActions: everything a palette row can do, one function per action, each given the values the row
// captured when its list was built. The palette card implements it over the Store and the controller; the lists
// only call it.
#pragma once

#include "model/Project.h"
#include "model/TaskItem.h"
#include "model/delegation/Webhook.h"
#include "workspace/PaletteMode.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace tandro {

// Main thread. Functions that act on "the targets" apply to the task open in the detail, else to the selected
// tasks, one change or one named undo step as the implementation decides.
class PaletteActions
{
public:
    virtual ~PaletteActions() = default;

    // --- Steps of the palette itself

    // Opens (or switches to) another mode of the open palette.
    virtual void showMode(const PaletteMode &mode) = 0;
    // Hands a delegation over to the detail's composer for the route, at the send time (none: now).
    virtual void openComposer(const QUuid &routeId, const std::optional<QDateTime> &sendAt) = 0;

    // --- One task, as the row captured it

    virtual void setStatus(const TaskItem &task, TaskStatus status) = 0;
    // Closes the palette and asks the controller for the completion-note card of the selected task.
    virtual void completeWithNote() = 0;
    virtual void setProject(const TaskItem &task, const std::optional<QUuid> &projectId) = 0;
    virtual void setBlockedBy(const TaskItem &task, const std::optional<QUuid> &blockerId) = 0;
    // A task of the list; the selection is kept inside the shorter list.
    virtual void deleteTask(const TaskItem &task) = 0;
    // The task open in the detail: the detail closes first.
    virtual void deleteOpenTask(const TaskItem &task) = 0;
    // The prompt of that task alone to the clipboard, and the detail's notice "Prompt copied".
    virtual void copyTaskPrompt(const TaskItem &task) = 0;

    // --- The selected rows

    // Every target a draft: all become todo; otherwise done, or todo when all are done.
    virtual void completeSelection(bool everyDraft) = 0;
    virtual void moveSelection(TaskStatus status) = 0;
    virtual void copyToPrompt() = 0;
    virtual void setProjectOfSelection(const std::optional<QUuid> &projectId) = 0;
    virtual void deleteSelection() = 0;

    // --- The targets

    virtual void setPriority(const std::optional<TaskPriority> &priority) = 0;
    virtual void setRecurrence(const std::optional<Recurrence> &recurrence) = 0;
    // The reminder time; each task keeps its kind, a task without one gets an ordinary reminder.
    virtual void setReminder(const QDateTime &time) = 0;
    // Tasks with a reminder become ordinary ones when `ordinary`, else alarms; the others are left alone.
    virtual void setUrgency(bool ordinary) = 0;
    virtual void clearReminder() = 0;
    // The due day starting at `day`; none clears it.
    virtual void setDueDate(const std::optional<QDateTime> &day) = 0;

    // --- Projects

    // The list of that project, or of all tasks for none.
    virtual void goToProject(const std::optional<QUuid> &projectId) = 0;
    virtual void createProject(const QString &name, ProjectColor color) = 0;
    virtual void renameProject(const Project &project, const QString &name) = 0;
    virtual void recolourProject(const Project &project, ProjectColor color) = 0;
    virtual void deleteProject(const Project &project) = 0;

    // --- Delegation

    virtual void sendNow(const TaskItem &task, const Webhook &route, const std::optional<QString> &message) = 0;
    virtual void scheduleSend(const TaskItem &task, const Webhook &route, const std::optional<QString> &message,
                              const QDateTime &sendAt) = 0;

    // --- Commands

    virtual void showAnalytics() = 0;
    virtual void refresh() = 0;
    virtual void openSettings() = 0;
    virtual void checkForUpdates() = 0;
};

} // namespace tandro
