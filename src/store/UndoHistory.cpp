// The undo history: recording, the merge of quick edits of one task, named groups, replay, undo and redo.
#include "store/UndoHistory.h"

#include "platform/Observable.h"
#include "platform/TimeContext.h"
#include "store/StoreAnimation.h"
#include "store/UndoNames.h"

#include <QPointer>

#include <utility>

namespace tandro {
namespace {

constexpr qsizetype UndoLimit = 100;
// Edits of one task closer together than this extend one undo step, so typing into a field is one step.
constexpr qint64 EditMergeWindowMs = 1500;

} // namespace

UndoHistory::UndoHistory(ApplyTaskEdit apply)
    : m_apply(std::move(apply))
{}

void UndoHistory::undo()
{
    // The stacks are changed in place and announced on every write, even an empty one.
    std::optional<UndoEntry> entry;
    if (!m_undoStack.isEmpty()) {
        entry = m_undoStack.takeLast();
    }
    emit undoStackChanged();
    if (!entry) {
        return;
    }
    replay(*entry, false);
    m_redoStack.append(std::move(*entry));
    emit redoStackChanged();
}

void UndoHistory::redo()
{
    std::optional<UndoEntry> entry;
    if (!m_redoStack.isEmpty()) {
        entry = m_redoStack.takeLast();
    }
    emit redoStackChanged();
    if (!entry) {
        return;
    }
    replay(*entry, true);
    // Straight back, not a recording: the rest of the redo history stays, and nothing counts or falls off.
    m_undoStack.append(std::move(*entry));
    emit undoStackChanged();
}

std::optional<QString> UndoHistory::undoTitle() const
{
    if (m_undoStack.isEmpty()) {
        return std::nullopt;
    }
    return undoActionName(m_undoStack.last());
}

std::optional<QString> UndoHistory::redoTitle() const
{
    if (m_redoStack.isEmpty()) {
        return std::nullopt;
    }
    return undoActionName(m_redoStack.last());
}

void UndoHistory::record(UndoEntry entry)
{
    if (m_isReplaying) {
        return;
    }
    if (!m_groups.isEmpty()) {
        // A group gathers its entries aside and records them as one step when it ends, so a group of any size
        // pushes out no older history and loses none of its own entries.
        m_groups.last().append(std::move(entry));
        setLastRecordedAt(TimeContext::now());
        return;
    }
    m_undoStack.append(std::move(entry));
    if (m_undoStack.size() > UndoLimit) {
        m_undoStack.removeFirst();
    }
    emit undoStackChanged();
    ++m_undoPushes;
    emit undoPushesChanged();
    if (!m_redoStack.isEmpty()) {
        m_redoStack.clear();
        emit redoStackChanged();
    }
    setLastRecordedAt(TimeContext::now());
}

void UndoHistory::recordTaskEdit(const QUuid &id, const TaskItem &before, const TaskItem &after)
{
    if (m_isReplaying) {
        return;
    }
    const QDateTime now = TimeContext::now();
    const bool inGroup = !m_groups.isEmpty();
    const QList<UndoEntry> &entries = inGroup ? m_groups.last() : m_undoStack;
    if (!entries.isEmpty() && entries.last().kind == UndoEntry::Kind::task && entries.last().taskId == id &&
        m_lastRecordedAt.msecsTo(now) < EditMergeWindowMs) {
        UndoEntry merged = UndoEntry::taskEdit(id, entries.last().before, after);
        if (inGroup) {
            m_groups.last().last() = std::move(merged);
        } else {
            m_undoStack.last() = std::move(merged);
            emit undoStackChanged();
        }
        setLastRecordedAt(now);
        return;
    }
    record(UndoEntry::taskEdit(id, before, after));
}

void UndoHistory::replay(const UndoEntry &entry, bool forward)
{
    const bool wasReplaying = m_isReplaying;
    setIsReplaying(true);
    standardSpring([&] {
        switch (entry.kind) {
        case UndoEntry::Kind::task:
            // Only the columns this step changed go back (or forward): another device's edit of the others stays.
            m_apply(entry.taskId, forward ? entry.after : entry.before, changedTaskFields(entry.before, entry.after));
            break;
        case UndoEntry::Kind::action:
            if (const std::function<void()> &step = forward ? entry.redo : entry.undo) {
                step();
            }
            break;
        }
    });
    setIsReplaying(wasReplaying);
}

void UndoHistory::runGroup(const QString &name, bool animated, const std::function<void()> &body)
{
    const auto run = [&] {
        if (animated) {
            standardSpring(body);
        } else {
            body();
        }
    };
    if (m_isReplaying) {
        run();
        return;
    }
    // The first edit inside must not merge into a step recorded before the group.
    setLastRecordedAt(distantPast());
    m_groups.append(QList<UndoEntry>());
    run();
    QList<UndoEntry> entries = m_groups.takeLast();
    if (entries.isEmpty()) {
        return;
    }
    if (entries.size() == 1) {
        record(std::move(entries.first()));
        return;
    }
    const QPointer<UndoHistory> history(this);
    record(UndoEntry::action(
        name,
        [history, entries] {
            if (!history) {
                return;
            }
            for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) {
                history->replay(*entry, false);
            }
        },
        [history, entries] {
            if (!history) {
                return;
            }
            for (const UndoEntry &entry : entries) {
                history->replay(entry, true);
            }
        }));
}

void UndoHistory::setUndoStack(QList<UndoEntry> value)
{
    m_undoStack = std::move(value);
    emit undoStackChanged();
}

void UndoHistory::setLastRecordedAt(QDateTime value)
{
    publish(this, m_lastRecordedAt, std::move(value), &UndoHistory::lastRecordedAtChanged);
}

void UndoHistory::setIsReplaying(bool value)
{
    publish(this, m_isReplaying, value, &UndoHistory::isReplayingChanged);
}

} // namespace tandro
