// FeedbackRecordModel: a list model of board records that have an `id`, changed row by row. A list that arrives again
// is merged into the rows held (rows that went are removed, rows that moved are moved, new ones inserted and changed
// ones reported), so the views keep each row's place, focus and motion instead of starting over.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

namespace tandro {

// Main thread.
template <typename Record>
class FeedbackRecordModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_records.size());
    }

    const QList<Record> &records() const { return m_records; }

    // The row of the first record with `id`, or -1.
    int rowOf(const QUuid &id) const
    {
        if (m_rowsStale) {
            m_rows.clear();
            m_rows.reserve(m_records.size());
            for (int row = int(m_records.size()) - 1; row >= 0; --row) {
                m_rows.insert(m_records[row].id, row);
            }
            m_rowsStale = false;
        }
        return m_rows.value(id, -1);
    }

    // Makes the rows `next`, in its order, by the fewest row changes this simple walk finds; new records that follow
    // one another go in together.
    void setRecords(const QList<Record> &next)
    {
        QSet<QUuid> wanted;
        wanted.reserve(next.size());
        for (const Record &record : next) {
            wanted.insert(record.id);
        }
        // Rows that go, and second rows of one id, leave first, in runs from the end.
        QSet<QUuid> kept;
        QList<bool> stays(m_records.size(), false);
        for (int row = 0; row < m_records.size(); ++row) {
            const QUuid &id = m_records[row].id;
            stays[row] = wanted.contains(id) && !kept.contains(id);
            kept.insert(id);
        }
        QSet<QUuid> held;
        held.reserve(m_records.size());
        for (int row = 0; row < m_records.size(); ++row) {
            if (stays[row]) {
                held.insert(m_records[row].id);
            }
        }
        for (int last = int(m_records.size()) - 1; last >= 0;) {
            if (stays[last]) {
                --last;
                continue;
            }
            int first = last;
            while (first > 0 && !stays[first - 1]) {
                --first;
            }
            beginRemoveRows(QModelIndex(), first, last);
            m_records.remove(first, last - first + 1);
            m_rowsStale = true;
            endRemoveRows();
            last = first - 1;
        }
        for (int row = 0; row < next.size(); ++row) {
            const Record &record = next[row];
            if (row < m_records.size() && m_records[row].id == record.id) {
                replace(row, record);
                continue;
            }
            if (!held.contains(record.id)) {
                // A run of new records (a page joining the list) goes in as one insertion.
                int end = row + 1;
                while (end < next.size() && !held.contains(next[end].id)) {
                    ++end;
                }
                beginInsertRows(QModelIndex(), row, end - 1);
                for (int at = row; at < end; ++at) {
                    m_records.insert(at, next[at]);
                }
                m_rowsStale = true;
                endInsertRows();
                row = end - 1;
                continue;
            }
            int from = -1;
            for (int later = row + 1; later < m_records.size(); ++later) {
                if (m_records[later].id == record.id) {
                    from = later;
                    break;
                }
            }
            if (from < 0) {
                insert(row, record);
                continue;
            }
            beginMoveRows(QModelIndex(), from, from, QModelIndex(), row);
            m_records.move(from, row);
            m_rowsStale = true;
            endMoveRows();
            replace(row, record);
        }
    }

    void replace(int row, const Record &record)
    {
        if (m_records[row] == record) {
            return;
        }
        m_records[row] = record;
        const QModelIndex at = index(row);
        emit dataChanged(at, at);
    }

    void insert(int row, const Record &record)
    {
        beginInsertRows(QModelIndex(), row, row);
        m_records.insert(row, record);
        m_rowsStale = true;
        endInsertRows();
    }

    void append(const QList<Record> &records)
    {
        if (records.isEmpty()) {
            return;
        }
        beginInsertRows(QModelIndex(), int(m_records.size()), int(m_records.size() + records.size()) - 1);
        m_records.append(records);
        m_rowsStale = true;
        endInsertRows();
    }

    void removeAll(const QUuid &id)
    {
        for (int row = int(m_records.size()) - 1; row >= 0; --row) {
            if (m_records[row].id == id) {
                beginRemoveRows(QModelIndex(), row, row);
                m_records.removeAt(row);
                m_rowsStale = true;
                endRemoveRows();
            }
        }
    }

private:
    QList<Record> m_records;
    mutable QHash<QUuid, int> m_rows;
    mutable bool m_rowsStale = true;
};

} // namespace tandro
