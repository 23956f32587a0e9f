// ParamRowsModel: the route editor's free parameter rows as a list model: a row added at the end, one removed by its
// id, a key or value edited in place.
#pragma once

#include "agents/RouteEditorRules.h"

#include <QAbstractListModel>
#include <QList>

namespace tandro {

// Main thread; owned by the editor's model. Rows are never re-sorted while the editor is open.
class ParamRowsModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { KeyRole = Qt::UserRole + 1, ValueRole, IdRole };

    explicit ParamRowsModel(QList<ParamRow> rows, QObject *parent = nullptr);

    const QList<ParamRow> &rows() const { return m_rows; }
    int rowOf(const QUuid &id) const; // -1 when there is none

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Appends an empty row with a fresh id; returns that id.
    QUuid append();
    // Removes every row with `id`.
    void remove(const QUuid &id);
    void setKey(const QUuid &id, const QString &key);
    void setValue(const QUuid &id, const QString &value);

signals:
    // Any change to the rows: added, removed or edited.
    void rowsEdited();

private:
    void setField(const QUuid &id, QString ParamRow::*field, const QString &text, int role);

    QList<ParamRow> m_rows;
};

} // namespace tandro
