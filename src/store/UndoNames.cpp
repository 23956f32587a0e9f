// Names of undo steps.
#include "store/UndoNames.h"

namespace tandro {

// Picks the name of an undo step by comparing the task before and after the edit and returning at
// the first difference. The order of the tests is thus their priority: an edit of both title and
// due date reads "Rename".
QString undoActionName(const UndoEntry &entry)
{
    switch (entry.kind) {
    case UndoEntry::Kind::action:
        return entry.name;
    case UndoEntry::Kind::task:
        break;
    }
    const TaskItem &before = entry.before;
    const TaskItem &after = entry.after;
    if (before.status != after.status) {
        if (after.status == TaskStatus::done) {
            return QStringLiteral("Complete");
        }
        if (before.status == TaskStatus::draft && after.status == TaskStatus::todo) {
            return QStringLiteral("Accept");
        }
        return QStringLiteral("Move to ") + statusTitle(after.status);
    }
    if (before.title != after.title) {
        return QStringLiteral("Rename");
    }
    if (before.projectId != after.projectId) {
        return QStringLiteral("Change Project");
    }
    if (before.dueDate != after.dueDate) {
        return QStringLiteral("Change Due Date");
    }
    if (before.priority != after.priority) {
        return QStringLiteral("Change Priority");
    }
    if (before.recurrence != after.recurrence) {
        return QStringLiteral("Change Repeat");
    }
    if (before.blockedBy != after.blockedBy) {
        return QStringLiteral("Change Blocker");
    }
    if (before.notes != after.notes) {
        return QStringLiteral("Edit Notes");
    }
    if (before.completionNote != after.completionNote) {
        return QStringLiteral("Edit Completion Note");
    }
    // Also the answer when the two copies agree in every field tested above.
    return QStringLiteral("Reorder");
}

} // namespace tandro
