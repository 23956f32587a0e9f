// The parameter rows of the route editor.
#include "agents/ParamRowsModel.h"

namespace tandro {

// Keeps the rows in one list and finds them by id, so callers need not track row numbers. Inserts
// and removals run between the matching begin and end calls, and both setters share setField.
// rowsEdited is sent after the model's own signals, so its listeners read the finished rows.
ParamRowsModel::ParamRowsModel(QList<ParamRow> rows, QObject *parent)
    : QAbstractListModel(parent)
    , m_rows(std::move(rows))
{}

int ParamRowsModel::rowOf(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].id == id) {
            return int(i);
        }
    }
    return -1;
}

int ParamRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ParamRowsModel::data(const QModelIndex &index, int role) const
{
    // Turns away an invalid index, another model's index and a row past the end, so the list
    // access below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const ParamRow &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case KeyRole:
        return row.key;
    case ValueRole:
        return row.value;
    case IdRole:
        return row.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> ParamRowsModel::roleNames() const
{
    return {{KeyRole, "key"}, {ValueRole, "value"}, {IdRole, "id"}};
}

QUuid ParamRowsModel::append()
{
    const int row = int(m_rows.size());
    beginInsertRows({}, row, row);
    m_rows.append(ParamRow::make(QString(), QString()));
    endInsertRows();
    emit rowsEdited();
    return m_rows.last().id;
}

void ParamRowsModel::remove(const QUuid &id)
{
    bool removed = false;
    // Bottom up, so the rows above keep their numbers.
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        if (m_rows[row].id == id) {
            beginRemoveRows({}, row, row);
            m_rows.removeAt(row);
            endRemoveRows();
            removed = true;
        }
    }
    // One signal per call, however many rows shared the id, and none when nothing matched.
    if (removed) {
        emit rowsEdited();
    }
}

void ParamRowsModel::setKey(const QUuid &id, const QString &key)
{
    setField(id, &ParamRow::key, key, KeyRole);
}

void ParamRowsModel::setValue(const QUuid &id, const QString &value)
{
    setField(id, &ParamRow::value, value, ValueRole);
}

void ParamRowsModel::setField(const QUuid &id, QString ParamRow::*field, const QString &text, int role)
{
    const int row = rowOf(id);
    // An unknown id or equal text ends here without a signal.
    if (row < 0 || m_rows[row].*field == text) {
        return;
    }
    m_rows[row].*field = text;
    const QModelIndex changed = index(row);
    // The key is also the display text, so a key edit announces both roles.
    emit dataChanged(changed, changed, role == KeyRole ? QList<int>{Qt::DisplayRole, KeyRole} : QList<int>{role});
    emit rowsEdited();
}

} // namespace tandro
