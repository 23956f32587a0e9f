// TaskListModel: the rows of the task list (section headers, task rows and the create row) as a flat item model,
// fed from the controller's row snapshot. A new snapshot becomes row removes, moves, inserts and dataChanged by row
// id; only another Store resets it. Task rows carry their look, made when first asked for and kept until the row,
// the Store's lookups or the clock make it stale.
#pragma once

#include "store/Store.h"
#include "workspace/TaskRowLook.h"
#include "workspace/WorkRow.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

namespace tandro {

// Main thread. Roles: DisplayRole is the row's plain text (a task's title, the upper-cased section title, the create
// row's offer), AccessibleTextRole what a screen reader says, AccessibleDescriptionRole the kind of row, ToolTipRole
// nothing (badges carry their own).
class TaskListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { KindRole = Qt::UserRole + 1, RowIdRole };

    explicit TaskListModel(QObject *parent = nullptr);

    // The Store the looks read (project names, blockers, agents), and whether task rows show their project.
    // Changing either makes every look anew.
    void setLookSource(Store *store, bool showsProject);
    Store *store() const { return m_store; }
    bool showsProject() const { return m_showsProject; }

    // Brings the rows to `next` with removes (bottom up, a run at a time), up to eight moves (a larger new order is
    // one layout change), inserts (a run at a time) and a dataChanged for each run of rows whose contents changed.
    // A change in more than 16 runs instead removes the rows between those that stay at the top and the bottom at
    // once and inserts their replacements at once.
    void apply(const QList<WorkRow> &next);
    // Everything anew: for another Store.
    void reset(const QList<WorkRow> &rows);
    // Every look is made again at its next use (the Store's lookups changed).
    void invalidateLooks();

    const WorkRow &row(int row) const { return m_entries.at(std::size_t(row))->row; }
    // The look of the task row at `row`.
    const TaskRowLook &look(int row) const;
    // The first row with that id, or -1.
    int indexOfId(const QString &id) const;

    // A row's identity without making its id text: kind, a header's status, a task's id.
    struct Key
    {
        WorkRow::Kind kind = WorkRow::Kind::create;
        TaskStatus status = TaskStatus::todo;
        QUuid taskId;

        bool operator==(const Key &) const = default;
    };
    static Key keyOf(const WorkRow &row);
    Key keyAt(int row) const { return m_keys.at(row); }
    // The row with that identity, or -1.
    int indexOfKey(const Key &key) const { return int(m_keys.indexOf(key)); }

    // "Backlog", "Drafts", "Todo", "Doing", "Done".
    static QString sectionTitle(TaskStatus status);
    // "Add “" + the text + "”".
    static QString createTitle(const QString &text);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;

signals:
    // A task row kept its place but its task's status changed (the view swaps the mark with a cross-fade).
    void statusChanged(int row, TaskStatus previous);

public:
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    friend size_t qHash(const Key &key, size_t seed)
    {
        return qHashMulti(seed, int(key.kind), int(key.status), key.taskId);
    }
    // Removes the rows `next` does not have, puts the others in its order and inserts the new ones.
    void restructure(const QList<WorkRow> &next, const QList<Key> &nextKeys);
    // Removes the rows between the first and the last that differ from `next` and inserts those of `next`.
    void replaceMiddle(const QList<WorkRow> &next, const QList<Key> &nextKeys);
    // Puts the rows in `order` (the same keys): a few moves, or one new layout.
    void reorder(const QList<Key> &order);

    // Looks are made on demand and stamped with the generation they were made in, so invalidating them all is one
    // increment.
    struct CachedLook
    {
        quint64 generation = 0;
        TaskRowLook look;
    };
    // A row with its look. Rows are held by pointer so that inserting or removing near the top of 10,000 rows
    // moves pointers, not rows.
    struct Entry
    {
        WorkRow row;
        std::optional<CachedLook> look;
        bool isFresh = false; // inserted by the apply under way: equal to its row of `next` already
    };
    using Entries = std::vector<std::unique_ptr<Entry>>;

    void insertEntries(qsizetype at, const QList<WorkRow> &next, const QList<Key> &nextKeys, qsizetype count);

    Entries m_entries;
    QList<Key> m_keys; // in step with m_entries
    quint64 m_generation = 1;
    QPointer<Store> m_store;
    bool m_showsProject = true;
};

} // namespace tandro
