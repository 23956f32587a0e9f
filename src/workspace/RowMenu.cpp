// The task row's context menu.
#include "workspace/RowMenu.h"

namespace tandro {

// Builds the menu as a flat list of entries from the clicked task and the selected ids: the
// statuses first, then what else applies, with a divider before the delete entry.
QList<TaskStatus> RowMenu::statusOrder()
{
    return {TaskStatus::doing, TaskStatus::todo, TaskStatus::draft, TaskStatus::backlog, TaskStatus::done};
}

RowMenu RowMenu::of(const TaskItem &clicked, const QSet<QUuid> &selected)
{
    RowMenu menu;
    // A selection of only the clicked task counts as one task and gets the single menu.
    menu.actsOnSelection = selected.contains(clicked.id) && selected.size() >= 2;
    for (const TaskStatus status : statusOrder()) {
        // In a selection no status is disabled, as the other tasks may stand in a different one.
        menu.entries.append(
            Entry{statusTitle(status), Action::setStatus, status, menu.actsOnSelection || status != clicked.status});
    }
    if (menu.actsOnSelection) {
        menu.entries.append(Entry{{}, Action::setStatus, TaskStatus::todo, true, false, true});
        menu.entries.append(Entry{QStringLiteral("Delete %1 Tasks").arg(selected.size()), Action::deleteSelection,
                                  TaskStatus::todo, true, true});
        return menu;
    }
    if (!clicked.recurrence && clicked.status != TaskStatus::done) {
        menu.entries.append(Entry{QStringLiteral("Complete with Note…"), Action::completeWithNote});
    }
    menu.entries.append(Entry{{}, Action::setStatus, TaskStatus::todo, true, false, true});
    menu.entries.append(Entry{QStringLiteral("Delete"), Action::deleteTask, TaskStatus::todo, true, true});
    return menu;
}

} // namespace tandro
