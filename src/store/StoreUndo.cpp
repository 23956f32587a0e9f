// The Store's side of its undo history: the operations recorded as named steps, and a task edit's replay.
#include "store/Store.h"

#include "store/UndoHistory.h"

#include <QScopeGuard>

#include <utility>

namespace tandro {

// Joins the Store to its UndoHistory, which holds the stacks and does the recording and replaying.
// Most methods here only forward to m_undo, so it has to be set before any of them runs. The
// history reaches back in two ways: a callback that writes replayed task fields through
// updateTask, and signals passed on as the Store's own. The group methods run several edits as one
// named step and hold cache writes back until the outermost group ends.
std::unique_ptr<UndoHistory> Store::makeUndoHistory()
{
    auto history =
        std::make_unique<UndoHistory>([this](const QUuid &taskId, const TaskItem &value, const TaskFields &fields) {
            // Looks the task up at replay time: if it is gone by then, the step does nothing. The
            // recorded fields are laid over the current task, not over the copy from the time of
            // recording.
            if (const std::optional<TaskItem> current = task(taskId)) {
                updateTask(withTaskFields(*current, value, fields));
            }
        });
    connect(history.get(), &UndoHistory::undoStackChanged, this, &Store::undoStackChanged);
    connect(history.get(), &UndoHistory::redoStackChanged, this, &Store::redoStackChanged);
    connect(history.get(), &UndoHistory::lastRecordedAtChanged, this, &Store::lastRecordedAtChanged);
    connect(history.get(), &UndoHistory::isReplayingChanged, this, &Store::isReplayingChanged);
    connect(history.get(), &UndoHistory::undoPushesChanged, this, &Store::undoPushesChanged);
    return history;
}

const QList<UndoEntry> &Store::undoStack() const
{
    return m_undo->undoStack();
}

const QList<UndoEntry> &Store::redoStack() const
{
    return m_undo->redoStack();
}

const QDateTime &Store::lastRecordedAt() const
{
    return m_undo->lastRecordedAt();
}

bool Store::isReplaying() const
{
    return m_undo->isReplaying();
}

qint64 Store::undoPushes() const
{
    return m_undo->undoPushes();
}

void Store::setUndoStack(QList<UndoEntry> value)
{
    m_undo->setUndoStack(std::move(value));
}

void Store::undo()
{
    m_undo->undo();
}

void Store::redo()
{
    m_undo->redo();
}

std::optional<QString> Store::undoTitle() const
{
    return m_undo->undoTitle();
}

std::optional<QString> Store::redoTitle() const
{
    return m_undo->redoTitle();
}

void Store::recordUndo(UndoEntry entry)
{
    m_undo->record(std::move(entry));
}

void Store::recordTaskEdit(const QUuid &id, const TaskItem &before, const TaskItem &after)
{
    m_undo->recordTaskEdit(id, before, after);
}

void Store::replay(const UndoEntry &entry, bool forward)
{
    m_undo->replay(entry, forward);
}

void Store::runUndoGroup(const QString &name, bool animated, const std::function<void()> &body)
{
    // A counter, not a flag, because groups can nest: 0, 1, 2, back to 1, and only the return to 0
    // lets a write go out.
    ++m_cacheWritesHeld;
    // A scope guard, so the count also drops when `body` throws. The && leaves m_cacheWriteWanted
    // untouched in an inner group; the outermost one clears it and schedules a single write.
    const auto release = qScopeGuard([this] {
        if (--m_cacheWritesHeld == 0 && std::exchange(m_cacheWriteWanted, false)) {
            scheduleCacheWrite();
        }
    });
    m_undo->runGroup(name, animated, body);
}

void Store::undoGroup(const QString &name, const QList<TaskItem> &edited)
{
    // `edited` is captured by reference, so the body must run before this call returns.
    runUndoGroup(name, true, [this, &edited] {
        for (const TaskItem &task : edited) {
            updateTask(task);
        }
    });
}

void Store::undoGroupSetStatus(const QString &name, const QList<TaskItem> &tasks, TaskStatus status)
{
    // Hands over the whole list in one call, unlike the other two groups, which go task by task.
    runUndoGroup(name, false, [this, &tasks, status] { applyStatusToTasks(tasks, status); });
}

void Store::undoGroupDeleteTasks(const QString &name, const QList<TaskItem> &tasks)
{
    runUndoGroup(name, false, [this, &tasks] {
        for (const TaskItem &task : tasks) {
            deleteTask(task);
        }
    });
}

} // namespace tandro
