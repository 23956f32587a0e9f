// The task list's item model and its diff.
#include "workspace/TaskListModel.h"

#include "platform/TimeContext.h"
#include "store/Store.h"

#include <QSet>

#include <algorithm>

#include <utility>

namespace tandro {

// Keeps the rows as entries beside a parallel list of keys, and turns each new list of rows into
// model signals. apply compares keys first: if they differ, restructure removes, reorders and
// inserts, or has replaceMiddle swap one stretch, until the keys match; then apply reports the
// rows whose contents changed. m_entries and m_keys must change together, between Qt's begin and
// end calls, because views read the entries by row number. Each task's look is made on demand and
// cached in its entry.
TaskListModel::TaskListModel(QObject *parent)
    : QAbstractListModel(parent)
{}

void TaskListModel::setLookSource(Store *store, bool showsProject)
{
    // Both values go into every look, so a change outdates all of them, while setting the same
    // values again keeps the cache. No signal is sent from here.
    if (store == m_store && showsProject == m_showsProject) {
        return;
    }
    m_store = store;
    m_showsProject = showsProject;
    invalidateLooks();
}

// The key says which row it is, not what it holds: a task is its id, a header its status, and the
// create row has a constant key. A task's own status is left out, so a task going from doing to
// done is moved, with its entry kept, rather than removed and inserted. Keys must be unique in a
// list, as the diff looks them up in hashes.
TaskListModel::Key TaskListModel::keyOf(const WorkRow &row)
{
    switch (row.kind()) {
    case WorkRow::Kind::header:
        return {WorkRow::Kind::header, row.status(), QUuid()};
    case WorkRow::Kind::task:
        return {WorkRow::Kind::task, TaskStatus::todo, row.taskItem().id};
    case WorkRow::Kind::create:
        break;
    }
    return {WorkRow::Kind::create, TaskStatus::todo, QUuid()};
}

void TaskListModel::reset(const QList<WorkRow> &rows)
{
    beginResetModel();
    m_entries.clear();
    m_keys.clear();
    QList<Key> keys;
    keys.reserve(rows.size());
    for (const WorkRow &row : rows) {
        keys.append(keyOf(row));
    }
    m_entries.reserve(std::size_t(rows.size()));
    for (const WorkRow &row : rows) {
        // Not marked fresh: the mark would make the next apply skip a real change in this row.
        m_entries.push_back(std::make_unique<Entry>(Entry{row, std::nullopt, false}));
    }
    m_keys = std::move(keys);
    endResetModel();
}

// One row number serves both lists: next[i] becomes row i, which holds only when the rows above
// are already in place. The caller wraps this in beginInsertRows and endInsertRows. The fresh mark
// keeps apply from comparing a row that was just announced as inserted.
void TaskListModel::insertEntries(qsizetype at, const QList<WorkRow> &next, const QList<Key> &nextKeys, qsizetype count)
{
    Entries fresh;
    fresh.reserve(std::size_t(count));
    for (qsizetype i = at; i < at + count; ++i) {
        fresh.push_back(std::make_unique<Entry>(Entry{next[i], std::nullopt, true}));
    }
    m_entries.insert(m_entries.begin() + at, std::make_move_iterator(fresh.begin()),
                     std::make_move_iterator(fresh.end()));
    m_keys.insert(at, count, Key{});
    std::copy(nextKeys.cbegin() + at, nextKeys.cbegin() + at + count, m_keys.begin() + at);
}

void TaskListModel::apply(const QList<WorkRow> &next)
{
    QList<Key> nextKeys;
    nextKeys.reserve(next.size());
    for (const WorkRow &row : next) {
        nextKeys.append(keyOf(row));
    }
    if (nextKeys != m_keys) {
        restructure(next, nextKeys);
    }
    // The rows are the same ones in the same order now: tell of those whose contents changed, a run at a time.
    qsizetype changedFrom = -1;
    // Goes one step past the end, where there is no entry, so that a run reaching the last row is
    // closed too. With rows 3 and 4 of five changed, step 5 emits dataChanged for 3 to 4.
    for (qsizetype row = 0; row <= next.size(); ++row) {
        Entry *entry = row < next.size() ? m_entries[std::size_t(row)].get() : nullptr;
        const bool fresh = entry != nullptr && std::exchange(entry->isFresh, false);
        const bool changed = entry != nullptr && !fresh && !(entry->row == next[row]);
        if (changed) {
            const std::optional<TaskStatus> before =
                entry->row.isTask() ? std::optional(entry->row.taskItem().status) : std::nullopt;
            entry->row = next[row];
            entry->look.reset();
            if (before && *before != entry->row.taskItem().status) {
                // Sent before the dataChanged that covers this row. The entry already holds the
                // new contents, but changed rows further down still hold the old ones.
                emit statusChanged(int(row), *before);
            }
            if (changedFrom < 0) {
                changedFrom = row;
            }
        } else if (changedFrom >= 0) {
            emit dataChanged(index(int(changedFrom)), index(int(row - 1)));
            changedFrom = -1;
        }
    }
}

// Removes, then reorders, then inserts, so each step can rely on the one before. From A B C D to A
// D E C, B leaves, D moves before C, and E is inserted at row 2.
void TaskListModel::restructure(const QList<WorkRow> &next, const QList<Key> &nextKeys)
{
    QHash<Key, qsizetype> nextIndex;
    nextIndex.reserve(next.size());
    for (qsizetype i = 0; i < next.size(); ++i) {
        nextIndex.insert(nextKeys[i], i);
    }
    const QSet<Key> present(m_keys.cbegin(), m_keys.cend());

    // Each run removed or inserted moves every row below it, so a change in many places (a search keystroke over
    // thousands of rows) is told as one remove and one insert of the rows between those that stay at the top and
    // the bottom.
    constexpr int MostRuns = 16;
    int runs = 0;
    for (qsizetype i = 0; i < m_keys.size() && runs <= MostRuns; ++i) {
        // A run starts at a leaving row whose upper neighbour stays: leaving rows 2, 3 and 7 make
        // two runs. Inserted runs add to the same count, and counting stops once the limit is
        // passed.
        if (!nextIndex.contains(m_keys[i]) && (i == 0 || nextIndex.contains(m_keys[i - 1]))) {
            ++runs;
        }
    }
    for (qsizetype i = 0; i < nextKeys.size() && runs <= MostRuns; ++i) {
        if (!present.contains(nextKeys[i]) && (i == 0 || present.contains(nextKeys[i - 1]))) {
            ++runs;
        }
    }
    if (runs > MostRuns) {
        replaceMiddle(next, nextKeys);
        return;
    }

    // Rows that leave, bottom up, one range per run.
    for (qsizetype last = m_keys.size() - 1; last >= 0; --last) {
        if (nextIndex.contains(m_keys[last])) {
            continue;
        }
        qsizetype first = last;
        while (first > 0 && !nextIndex.contains(m_keys[first - 1])) {
            --first;
        }
        beginRemoveRows({}, int(first), int(last));
        m_entries.erase(m_entries.begin() + first, m_entries.begin() + last + 1);
        m_keys.remove(first, last - first + 1);
        endRemoveRows();
        // The row above the removed run stays, so the loop's own step down skips nothing that
        // leaves.
        last = first;
    }

    // The rows that stay, in their new order (a key of `next` that was present has stayed).
    QList<Key> staying;
    staying.reserve(m_keys.size());
    for (const Key &key : nextKeys) {
        if (present.contains(key)) {
            staying.append(key);
        }
    }
    if (staying != m_keys) {
        reorder(staying);
    }

    // New rows, a run at a time.
    qsizetype row = 0;
    while (row < next.size()) {
        // The rows that stay are in their final order by now, so a mismatch can only mean that a
        // new row belongs here.
        if (row < m_keys.size() && m_keys[row] == nextKeys[row]) {
            ++row;
            continue;
        }
        qsizetype end = row + 1;
        while (end < next.size() && !present.contains(nextKeys[end])) {
            ++end;
        }
        beginInsertRows({}, int(row), int(end - 1));
        insertEntries(row, next, nextKeys, end - row);
        endInsertRows();
        row = end;
    }
}

// From A B C D E to A X Y E, top and bottom are both 1, so rows 1 to 3 are removed and two rows
// are inserted at 1. A row of the middle that is in both lists is made anew too, and loses its
// cached look and its persistent indexes.
void TaskListModel::replaceMiddle(const QList<WorkRow> &next, const QList<Key> &nextKeys)
{
    qsizetype top = 0;
    const qsizetype shorter = std::min(m_keys.size(), nextKeys.size());
    while (top < shorter && m_keys[top] == nextKeys[top]) {
        ++top;
    }
    qsizetype bottom = 0;
    // The bound keeps a row from counting as both top and bottom, and the index from running below
    // 0 in the shorter list.
    while (bottom < shorter - top && m_keys[m_keys.size() - 1 - bottom] == nextKeys[nextKeys.size() - 1 - bottom]) {
        ++bottom;
    }
    // False when rows were only added; Qt's begin calls do not take an empty range.
    if (const qsizetype last = m_keys.size() - bottom - 1; last >= top) {
        beginRemoveRows({}, int(top), int(last));
        m_entries.erase(m_entries.begin() + top, m_entries.begin() + last + 1);
        m_keys.remove(top, last - top + 1);
        endRemoveRows();
    }
    if (const qsizetype count = nextKeys.size() - bottom - top; count > 0) {
        beginInsertRows({}, int(top), int(top + count - 1));
        insertEntries(top, next, nextKeys, count);
        endInsertRows();
    }
}

// Expects the same keys as m_keys in another order. The moves are tried on a copy first, so giving
// up after too many has told the views nothing yet.
void TaskListModel::reorder(const QList<Key> &order)
{
    // A few rows out of place (a task moved up or down) are told as moves; anything more as one new layout.
    constexpr int MostMoves = 8;
    QList<Key> trial = m_keys;
    QList<std::pair<qsizetype, qsizetype>> moves; // (from, before) in Qt's terms, applied in order
    for (qsizetype row = 0; row < order.size() && moves.size() <= MostMoves;) {
        if (trial[row] == order[row]) {
            ++row;
            continue;
        }
        // From A B C D to B C A D, the row below A is the one wanted here, so A goes down before D
        // in one move; pulling up B and then C would take two.
        if (row + 1 < trial.size() && trial[row + 1] == order[row]) {
            // The row here went further down: it goes before the first row that follows it in the new order.
            const qsizetype target = order.indexOf(trial[row], row);
            const qsizetype before =
                target + 1 < order.size() ? trial.indexOf(order[target + 1], row + 1) : trial.size();
            moves.append({row, before});
            trial.move(row, before - 1);
        } else {
            const qsizetype from = trial.indexOf(order[row], row + 1);
            moves.append({from, row});
            trial.move(from, row);
        }
    }
    if (moves.size() <= MostMoves) {
        for (const auto &[from, before] : moves) {
            // Qt counts the destination with the row still in its old place, so a move down ends
            // one lower: from 0 before 3 ends at row 2.
            const qsizetype to = before > from ? before - 1 : before;
            // Qt refuses a move to before the row itself or the one after it. Neither arises here:
            // a move down passes at least one row, and a move up ends above its start.
            beginMoveRows({}, int(from), int(from), {}, int(before));
            std::unique_ptr<Entry> entry = std::move(m_entries[std::size_t(from)]);
            m_entries.erase(m_entries.begin() + from);
            m_entries.insert(m_entries.begin() + to, std::move(entry));
            m_keys.move(from, to);
            endMoveRows();
        }
        return;
    }

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QHash<Key, qsizetype> was;
    was.reserve(m_keys.size());
    for (qsizetype i = 0; i < m_keys.size(); ++i) {
        was.insert(m_keys[i], i);
    }
    Entries entries;
    entries.reserve(std::size_t(order.size()));
    QList<int> newRowOf(m_keys.size());
    for (qsizetype i = 0; i < order.size(); ++i) {
        const qsizetype from = was.value(order[i]);
        // The entries move as pointers, so cached looks survive. Until m_entries is replaced below
        // its slots are empty, and no row may be read.
        entries.push_back(std::move(m_entries[std::size_t(from)]));
        newRowOf[from] = int(i);
    }
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (const QModelIndex &old : persistent) {
        // index() checks only against the row count, which still holds although the slots are
        // empty.
        moved.append(index(newRowOf[old.row()]));
    }
    m_entries = std::move(entries);
    m_keys = order;
    // Selections and the current row follow their tasks through this; it has to come before
    // layoutChanged.
    changePersistentIndexList(persistent, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TaskListModel::invalidateLooks()
{
    // Outdates every cached look at once without visiting the rows; each is remade when next asked
    // for.
    ++m_generation;
}

// The reference lasts until this row's look is remade or its entry goes; moving rows does not
// break it, as entries are held by pointer.
const TaskRowLook &TaskListModel::look(int row) const
{
    Entry &entry = *m_entries.at(std::size_t(row));
    std::optional<CachedLook> &cached = entry.look;
    const QDateTime now = TimeContext::now();
    // One reading of the clock serves both the check and the new look. A look has already run out
    // at validUntil itself.
    if (!cached || cached->generation != m_generation || now >= cached->look.validUntil) {
        const WorkRow &source = entry.row;
        Q_ASSERT_X(source.isTask(), "TaskListModel::look", "only task rows have a look");
        Q_ASSERT_X(m_store != nullptr, "TaskListModel::look", "looks need a Store");
        cached = CachedLook{
            m_generation, TaskRowLook::make(*m_store, source.taskItem(), source.chainRow(), m_showsProject, true, now)};
    }
    return cached->look;
}

int TaskListModel::indexOfId(const QString &id) const
{
    // The id is read once: making each row's id text to compare would cost a string for every row passed.
    const WorkRowId wanted(id);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (wanted.matches(m_entries[i]->row)) {
            return int(i);
        }
    }
    return -1;
}

QString TaskListModel::sectionTitle(TaskStatus status)
{
    // A section of drafts is "Drafts"; the others read as the status does.
    return status == TaskStatus::draft ? QStringLiteral("Drafts") : statusTitle(status);
}

QString TaskListModel::createTitle(const QString &text)
{
    return QStringLiteral("Add “") + text + QStringLiteral("”");
}

int TaskListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant TaskListModel::data(const QModelIndex &index, int role) const
{
    // Also turns away an index of another model or one past the last row, so row() below gets a
    // valid number.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const WorkRow &source = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (source.kind()) {
        case WorkRow::Kind::header:
            return sectionTitle(source.status()).toUpper();
        case WorkRow::Kind::task:
            return source.taskItem().title;
        case WorkRow::Kind::create:
            return createTitle(source.text());
        }
        break;
    case Qt::AccessibleTextRole:
        switch (source.kind()) {
        case WorkRow::Kind::header:
            return QString(sectionTitle(source.status()) + QStringLiteral(", ") + QString::number(source.count()) +
                           (source.count() == 1 ? QStringLiteral(" task") : QStringLiteral(" tasks")));
        case WorkRow::Kind::task:
            // Without a Store no look can be made, so the bare title is read out.
            return m_store != nullptr ? look(index.row()).spokenSentence : source.taskItem().title;
        case WorkRow::Kind::create:
            return createTitle(source.text());
        }
        break;
    case Qt::AccessibleDescriptionRole:
        switch (source.kind()) {
        case WorkRow::Kind::header:
            return QStringLiteral("Section");
        case WorkRow::Kind::task:
            return QStringLiteral("Task");
        case WorkRow::Kind::create:
            return QStringLiteral("Adds a task");
        }
        break;
    case KindRole:
        return int(source.kind());
    case RowIdRole:
        return source.id();
    default:
        break;
    }
    return {};
}

Qt::ItemFlags TaskListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // Headers cannot be selected; the create row can, like a task.
    if (row(index.row()).isHeader()) {
        return Qt::ItemIsEnabled;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace tandro
