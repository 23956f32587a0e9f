// One step of the Store's undo history: an edit of one task, or a named action with its own undo and redo.
#pragma once

#include "model/TaskItem.h"

#include <QString>
#include <QUuid>

#include <functional>

namespace tandro {

struct UndoEntry
{
    enum class Kind { task, action };

    Kind kind = Kind::task;
    // A task edit: the task's value before and after.
    QUuid taskId;
    TaskItem before;
    TaskItem after;
    // An action: the Edit-menu name and the two steps, run on the main thread.
    QString name;
    std::function<void()> undo;
    std::function<void()> redo;

    static UndoEntry taskEdit(const QUuid &taskId, TaskItem before, TaskItem after)
    {
        UndoEntry entry;
        entry.kind = Kind::task;
        entry.taskId = taskId;
        entry.before = std::move(before);
        entry.after = std::move(after);
        return entry;
    }

    static UndoEntry action(QString name, std::function<void()> undo, std::function<void()> redo)
    {
        UndoEntry entry;
        entry.kind = Kind::action;
        entry.name = std::move(name);
        entry.undo = std::move(undo);
        entry.redo = std::move(redo);
        return entry;
    }
};

} // namespace tandro
