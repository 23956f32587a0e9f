// IdRowsModel: a list model over a list of records that carry an `id`, brought in line with each new list by row
// inserts, removes, moves and dataChanged, never a reset, so a view keeps its current row and a deleted row can go
// on its own.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QUuid>

namespace tandro {

// Main thread. `Row` is a value with an `id` (QUuid) and equality.
template <class Row>
class IdRowsModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    const QList<Row> &rows() const { return m_rows; }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    // The row of `id`, or -1.
    int rowOf(const QUuid &id) const
    {
        for (int i = 0; i < m_rows.size(); ++i) {
            if (m_rows.at(i).id == id) {
                return i;
            }
        }
        return -1;
    }

    void setRows(const QList<Row> &rows)
    {
        QHash<QUuid, int> wanted;
        for (int i = 0; i < rows.size(); ++i) {
            wanted.insert(rows.at(i).id, i);
        }
        for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
            if (!wanted.contains(m_rows.at(i).id)) {
                beginRemoveRows(QModelIndex(), i, i);
                m_rows.removeAt(i);
                endRemoveRows();
            }
        }
        for (int i = 0; i < rows.size(); ++i) {
            const Row &row = rows.at(i);
            if (i < m_rows.size() && m_rows.at(i).id == row.id) {
                if (!(m_rows.at(i) == row)) {
                    m_rows[i] = row;
                    emit dataChanged(index(i), index(i));
                }
                continue;
            }
            const int at = rowOf(row.id);
            if (at > i) {
                beginMoveRows(QModelIndex(), at, at, QModelIndex(), i);
                m_rows.move(at, i);
                endMoveRows();
                if (!(m_rows.at(i) == row)) {
                    m_rows[i] = row;
                    emit dataChanged(index(i), index(i));
                }
            } else {
                beginInsertRows(QModelIndex(), i, i);
                m_rows.insert(i, row);
                endInsertRows();
            }
        }
    }

    // Changes row `row` in place.
    void updateRow(int row, const Row &value)
    {
        if (row < 0 || row >= m_rows.size() || m_rows.at(row) == value) {
            return;
        }
        m_rows[row] = value;
        emit dataChanged(index(row), index(row));
    }

private:
    QList<Row> m_rows;
};

} // namespace tandro
