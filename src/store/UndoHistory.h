// UndoHistory: the undo and redo stacks of one Store. One linear history of this device's changes, newest last, at
// most 100 steps; a new step clears the redo stack. A step is a task edit (the task before and after) or a named
// action with its own undo and redo. Edits of one task within 1.5 s of the last record extend that step, so typing
// into a field is one step. A group gathers the steps its change records aside and records them as one step named
// after the change, so a group of any size pushes out no older history. Replaying a task edit writes back only the
// columns that step changed, so another device's edit of the task's other columns stays.
//
// Owned by its Store; main thread only. Nothing is recorded while a step replays. The Store re-emits the signals as
// its own: the stacks notify on every write, the other fields only when they change.
#pragma once

#include "model/TaskFields.h"
#include "store/ListKeys.h"
#include "store/UndoEntry.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace tandro {

class UndoHistory final : public QObject
{
    Q_OBJECT

public:
    // Applies a task edit's side to the task as it is now: `fields` of `value`, the rest as they are.
    using ApplyTaskEdit = std::function<void(const QUuid &taskId, const TaskItem &value, const TaskFields &fields)>;

    explicit UndoHistory(ApplyTaskEdit apply);

    const QList<UndoEntry> &undoStack() const { return m_undoStack; }
    const QList<UndoEntry> &redoStack() const { return m_redoStack; }
    // When the last step was recorded or extended; the distant past right after a group starts.
    const QDateTime &lastRecordedAt() const { return m_lastRecordedAt; }
    bool isReplaying() const { return m_isReplaying; }
    // How many steps were pushed onto the undo stack (a merged edit or a redo pushes none).
    qint64 undoPushes() const { return m_undoPushes; }

    // Replays the newest step backwards (or forwards) and moves it to the other stack; the stack notifies even when
    // it was empty.
    void undo();
    void redo();
    // The Edit menu's names of the next steps, or none.
    std::optional<QString> undoTitle() const;
    std::optional<QString> redoTitle() const;

    void record(UndoEntry entry);
    // Records one task edit; an edit of the same task within 1.5 s of the last record extends that record.
    void recordTaskEdit(const QUuid &id, const TaskItem &before, const TaskItem &after);
    // Applies an entry: its `after` side or redo step when `forward`, else its `before` side or undo step, inside
    // the standard animation. Nothing is recorded meanwhile.
    void replay(const UndoEntry &entry, bool forward);
    // Runs `body` as one step named `name` (inside the standard animation when `animated`): a body that records one
    // entry keeps that entry under its own name, one that records none leaves the history alone. While a step
    // replays, the body simply runs.
    void runGroup(const QString &name, bool animated, const std::function<void()> &body);

    // Replaces the undo stack; it notifies.
    void setUndoStack(QList<UndoEntry> value);

signals:
    void undoStackChanged();
    void redoStackChanged();
    void lastRecordedAtChanged();
    void isReplayingChanged();
    void undoPushesChanged();

private:
    void setLastRecordedAt(QDateTime value);
    void setIsReplaying(bool value);

    ApplyTaskEdit m_apply;
    QList<UndoEntry> m_undoStack;
    QList<UndoEntry> m_redoStack;
    QDateTime m_lastRecordedAt = distantPast();
    bool m_isReplaying = false;
    qint64 m_undoPushes = 0;
    // While a group runs, the entries its change records, innermost group last.
    QList<QList<UndoEntry>> m_groups;
};

} // namespace tandro
