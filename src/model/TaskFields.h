// Which columns of a task row an edit changed, and the body of an edit that writes only those: an edit then leaves
// the columns another device changed meanwhile alone.
#pragma once

#include "model/TaskItem.h"

#include <QFlags>
#include <QJsonObject>

namespace tandro {

// The columns an edit of a task row may write.
enum class TaskField : quint16 {
    title = 1 << 0,
    notes = 1 << 1,
    status = 1 << 2,
    position = 1 << 3,
    projectId = 1 << 4,
    dueDate = 1 << 5,
    priority = 1 << 6,
    recurrence = 1 << 7,
    remindAt = 1 << 8,
    reminderKind = 1 << 9,
    blockedBy = 1 << 10,
    completedAt = 1 << 11,
    completionNote = 1 << 12,
};
Q_DECLARE_FLAGS(TaskFields, TaskField)
Q_DECLARE_OPERATORS_FOR_FLAGS(TaskFields)

// The editable columns whose values differ between two values of one task.
TaskFields changedTaskFields(const TaskItem &before, const TaskItem &after);
// `task` with the columns in `fields` taken from `source`; the rest stay as they are.
TaskItem withTaskFields(TaskItem task, const TaskItem &source, TaskFields fields);
// The body of an edit of the task's row that writes the columns in `fields` as `task` holds them, an emptied one as
// an explicit null so the column is cleared.
QJsonObject taskPatchJson(const TaskItem &task, TaskFields fields);

} // namespace tandro
