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
