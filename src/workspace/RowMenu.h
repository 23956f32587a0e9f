// RowMenu: the context menu of a task row, decided apart from drawing: it acts on the selection when the clicked
// task is part of it, else on the clicked task alone. One task: the five statuses (its own disabled), "Complete
// with Note…" for a task that neither repeats nor is done, and "Delete". Two or more: the five statuses and
// "Delete N Tasks".
#pragma once

#include "model/TaskItem.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

namespace tandro {

// A plain value.
struct RowMenu
{
    enum class Action { setStatus, completeWithNote, deleteTask, deleteSelection };
    struct Entry
    {
        QString title; // empty for a divider
        Action action = Action::setStatus;
        TaskStatus status = TaskStatus::todo; // for setStatus
        bool isEnabled = true;
        bool isDestructive = false;
        bool isDivider = false;

        bool operator==(const Entry &) const = default;
    };

    bool actsOnSelection = false;
    QList<Entry> entries;

    static RowMenu of(const TaskItem &clicked, const QSet<QUuid> &selected);
    // The statuses in the menu's order: doing, todo, draft, backlog, done.
    static QList<TaskStatus> statusOrder();
};

} // namespace tandro
