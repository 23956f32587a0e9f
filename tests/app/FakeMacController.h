// A main-panel controller whose list the test decides: the selected task, whether text editing owns undo, whether
// the selected task can move, and a record of every action invoked.
#pragma once

#include "workspace/MacController.h"

#include <QKeyEvent>
#include <QStringList>

namespace tandro::test {

// Answers the controller's questions straight from public fields and writes each action into a
// list of strings instead of carrying it out. A test sets the fields, calls changed() so that
// listeners ask again, triggers something and compares the list, which keeps the order of the
// calls. Setting a field alone notifies nobody.
class FakeMacController final : public MacController
{
public:
    std::optional<TaskItem> selected;
    bool textEditing = false;
    bool canMove = false;
    bool undoable = false;
    bool redoable = false;
    bool consumeKeys = false;
    QList<int> keysSeen;
    QStringList calls;

    // After changing the fields above, as the real controller does on a change.
    void changed() { emit stateChanged(); }

    std::optional<TaskItem> selectedTask() const override { return selected; }
    bool textHandlesUndo() const override { return textEditing; }
    // Text editing makes both undo and redo available, whatever the two flags say.
    bool canUndo() const override { return textEditing || undoable; }
    bool canRedo() const override { return textEditing || redoable; }
    QString undoTitle() const override
    {
        // Text editing wins over the flag: with both set, undo is available but its title is the
        // plain "Undo".
        return undoable && !textEditing ? QStringLiteral("Undo Rename") : QStringLiteral("Undo");
    }
    bool canMoveSelectedTask() const override { return canMove; }
    bool handleKeyDown(QKeyEvent *event) override
    {
        // Recorded before the answer, so keys that are not consumed are listed too.
        keysSeen.append(event->key());
        return consumeKeys;
    }
    void focusSearch() override { calls.append(QStringLiteral("focusSearch")); }
    void undo() override { calls.append(QStringLiteral("undo")); }
    void redo() override { calls.append(QStringLiteral("redo")); }
    void toggleDone() override { calls.append(QStringLiteral("toggleDone")); }
    void completeWithNote() override { calls.append(QStringLiteral("completeWithNote")); }
    void copyToPrompt() override { calls.append(QStringLiteral("copyToPrompt")); }
    void deleteSelection() override { calls.append(QStringLiteral("deleteSelection")); }
    void moveSelection(TaskStatus status) override
    {
        // The status is written as its enum number, so reordering TaskStatus changes the strings
        // tests compare with.
        calls.append(QStringLiteral("moveSelection %1").arg(int(status)));
    }
    void moveSelectedTask(int offset) override { calls.append(QStringLiteral("moveSelectedTask %1").arg(offset)); }
    void stepCategory(int offset) override { calls.append(QStringLiteral("stepCategory %1").arg(offset)); }
    void showAnalytics() override { calls.append(QStringLiteral("showAnalytics")); }
    void applySelection(const WorkSelection &selection) override
    {
        calls.append(QStringLiteral("applySelection %1").arg(int(selection.filter)));
        // Besides recording the call, this moves the index kept by the base class.
        setSelectedIndex(0);
    }
};

// Only the status and the recurrence vary; the id and the other fields keep their defaults, so a
// test that tells tasks apart by id must set it.
inline TaskItem taskWith(TaskStatus status, std::optional<Recurrence> recurrence = std::nullopt)
{
    TaskItem task;
    task.title = QStringLiteral("Write the report");
    task.status = status;
    task.recurrence = recurrence;
    return task;
}

} // namespace tandro::test
