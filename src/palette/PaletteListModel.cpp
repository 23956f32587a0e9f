// The palette's rows and the edits that turn one visible list into the next.
#include "palette/PaletteListModel.h"

#include "ui/ToolTip.h"

#include <QHash>

#include <vector>

namespace tandro {

PaletteListModel::PaletteListModel(QObject *parent)
    : QAbstractListModel(parent)
{}

const PaletteItem *PaletteListModel::itemAt(int row) const
{
    return row >= 0 && row < m_items.size() ? &m_items.at(row) : nullptr;
}

bool PaletteListModel::isSameRow(const PaletteItem &a, const PaletteItem &b)
{
    return a.title == b.title && a.systemImage == b.systemImage && a.dot == b.dot;
}

bool PaletteListModel::looksAlike(const PaletteItem &a, const PaletteItem &b)
{
    return isSameRow(a, b) && a.subtitle == b.subtitle && a.isDestructive == b.isDestructive && a.closes == b.closes;
}

void PaletteListModel::reset(QList<PaletteItem> items)
{
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

void PaletteListModel::update(QList<PaletteItem> next)
{
    const int oldCount = int(m_items.size());
    const int newCount = int(next.size());

    // The new rows of each title, in order, as chains through `following`.
    QHash<QString, int> firstOf;
    firstOf.reserve(newCount);
    std::vector<int> following(size_t(newCount), -1);
    for (int j = newCount - 1; j >= 0; --j) {
        auto found = firstOf.find(next.at(j).title);
        if (found != firstOf.end()) {
            following[size_t(j)] = *found;
            *found = j;
        } else {
            firstOf.insert(next.at(j).title, j);
        }
    }

    // Each old row keeps the first new row after the last kept one that shows the same thing; filtering keeps the
    // list's order, so this finds every row that stays.
    std::vector<int> match(size_t(oldCount), -1);
    int cursor = 0;
    for (int i = 0; i < oldCount && cursor < newCount; ++i) {
        const PaletteItem &old = m_items.at(i);
        auto found = firstOf.find(old.title);
        if (found == firstOf.end()) {
            continue;
        }
        while (*found >= 0 && *found < cursor) {
            *found = following[size_t(*found)]; // rows before the cursor can no longer be kept
        }
        for (int j = *found; j >= 0; j = following[size_t(j)]) {
            if (isSameRow(old, next.at(j))) {
                match[size_t(i)] = j;
                cursor = j + 1;
                break;
            }
        }
    }

    // A view pays for each edit across all its rows: when a keystroke scatters the kept rows of a long list, the
    // rows between the unchanged ends are replaced in one removal and one insertion instead.
    int edits = 0;
    for (int i = 0, following = 0; i < oldCount; ++i) {
        const int kept = match[size_t(i)];
        if (kept < 0) {
            edits += (i == 0 || match[size_t(i - 1)] >= 0) ? 1 : 0;
        } else {
            edits += kept > following ? 1 : 0;
            following = kept + 1;
        }
    }
    if (edits > MaxEdits) {
        replaceMiddle(std::move(next));
        return;
    }

    int row = 0;   // where the old row i stands in the list being edited
    int taken = 0; // new rows placed so far
    int changedFrom = -1;
    const auto flushChanged = [&](int end) {
        if (changedFrom >= 0) {
            emit dataChanged(index(changedFrom), index(end - 1));
            changedFrom = -1;
        }
    };
    const auto insertUpTo = [&](int end) {
        if (end <= taken) {
            return;
        }
        flushChanged(row);
        beginInsertRows(QModelIndex(), row, row + end - taken - 1);
        for (int j = taken; j < end; ++j) {
            m_items.insert(row++, std::move(next[j]));
        }
        endInsertRows();
        taken = end;
    };
    for (int i = 0; i < oldCount;) {
        if (match[size_t(i)] < 0) {
            int gone = i;
            while (gone < oldCount && match[size_t(gone)] < 0) {
                ++gone;
            }
            flushChanged(row);
            beginRemoveRows(QModelIndex(), row, row + gone - i - 1);
            m_items.remove(row, gone - i);
            endRemoveRows();
            i = gone;
            continue;
        }
        const int kept = match[size_t(i)];
        insertUpTo(kept);
        // The row stays; it takes the new item (whose action holds the values of this keystroke) either way.
        const bool changed = !looksAlike(m_items.at(row), next.at(kept));
        m_items[row] = std::move(next[kept]);
        if (changed && changedFrom < 0) {
            changedFrom = row;
        } else if (!changed) {
            flushChanged(row);
        }
        ++row;
        taken = kept + 1;
        ++i;
    }
    flushChanged(row);
    insertUpTo(newCount);
}

void PaletteListModel::replaceMiddle(QList<PaletteItem> next)
{
    const int oldCount = int(m_items.size());
    const int newCount = int(next.size());
    int head = 0;
    while (head < oldCount && head < newCount && isSameRow(m_items.at(head), next.at(head))) {
        ++head;
    }
    int tail = 0;
    while (tail < oldCount - head && tail < newCount - head &&
           isSameRow(m_items.at(oldCount - 1 - tail), next.at(newCount - 1 - tail))) {
        ++tail;
    }
    if (oldCount - tail > head) {
        beginRemoveRows(QModelIndex(), head, oldCount - tail - 1);
        m_items.remove(head, oldCount - tail - head);
        endRemoveRows();
    }
    if (newCount - tail > head) {
        beginInsertRows(QModelIndex(), head, newCount - tail - 1);
        m_items.insert(head, newCount - tail - head, PaletteItem());
        for (int j = head; j < newCount - tail; ++j) {
            m_items[j] = std::move(next[j]);
        }
        endInsertRows();
    }
    // The two ends stay: they take the new items, and tell what now looks different.
    const auto takeEnd = [&](int from, int to) {
        int changedFrom = -1;
        for (int row = from; row <= to; ++row) {
            const bool changed = row < to && !looksAlike(m_items.at(row), next.at(row));
            if (row < to) {
                m_items[row] = std::move(next[row]);
            }
            if (changed && changedFrom < 0) {
                changedFrom = row;
            } else if (!changed && changedFrom >= 0) {
                emit dataChanged(index(changedFrom), index(row - 1));
                changedFrom = -1;
            }
        }
    };
    takeEnd(0, head);
    takeEnd(newCount - tail, newCount);
}

int PaletteListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant PaletteListModel::data(const QModelIndex &index, int role) const
{
    const PaletteItem *item = itemAt(index.row());
    if (item == nullptr || index.parent().isValid()) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return item->title;
    case Qt::AccessibleTextRole:
        return item->subtitle ? item->title + QStringLiteral(", ") + *item->subtitle : item->title;
    case Qt::AccessibleDescriptionRole:
        return item->closes ? QVariant() : QVariant(QStringLiteral("Opens more choices"));
    case Qt::ToolTipRole:
        return plainToolTip(item->subtitle ? item->title + QStringLiteral("\n") + *item->subtitle : item->title);
    default:
        return {};
    }
}

} // namespace tandro
