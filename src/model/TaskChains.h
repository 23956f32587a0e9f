// The rows of a list shown as dependency chains: each task blocked by another task of the same list is drawn under
// it, indented, with tree guides on the left.
#pragma once

#include "model/TaskItem.h"

#include <QList>

#include <vector>

namespace tandro::taskChain {

struct Row
{
    TaskItem task;
    qint64 depth = 0;   // 0 for a top-level row, one more than its parent's below a blocking task
    bool isLast = true; // last of its parent's children; always true at the top level
    QList<bool> guides; // one per ancestor level: whether a guide line continues there; as long as `depth`

    bool operator==(const Row &) const = default;
};

size_t qHash(const Row &row, size_t seed = 0);

// A row as the place of its task in the list it was laid out from, for a caller that keeps the list and need not
// copy every task.
struct Place
{
    qsizetype index = 0; // of the task in the list
    qint64 depth = 0;
    bool isLast = true;
    QList<bool> guides;

    bool operator==(const Place &) const = default;
};

// The rows of `tasks` (already filtered and sorted), in display order: depth-first, every task once, each directly
// under the task that blocks it, siblings in list order. Roots (no blocker, a blocker outside the list, or the task
// itself) come in list order; tasks caught in a blocking ring, and what hangs below them, follow after every root's
// tree, the first of a ring in list order on top. Pure; cannot fail.
QList<Row> rows(const QList<TaskItem> &tasks);
// The same rows as the places of their tasks in `tasks`.
QList<Place> places(const QList<TaskItem> &tasks);

// The places of the lists laid out last. A list's places follow from its tasks' ids and blockers in order alone,
// which most edits leave alone (a keystroke in a title, a priority given to a thousand tasks), while the rows of
// every list are built again after each: comparing them costs a small part of a layout.
class PlacesMemo
{
public:
    // places(tasks), from the memo when a list laid out lately had the same ids and blockers in the same order.
    QList<Place> places(const QList<TaskItem> &tasks);

private:
    struct Entry
    {
        QList<TaskItem> tasks; // shared with the list laid out, never copied task by task
        QList<Place> places;
    };

    // Enough for a list drawn in sections, one per status, with room to spare; most recently used last.
    static constexpr size_t Kept = 8;
    std::vector<Entry> m_entries;
};

} // namespace tandro::taskChain
