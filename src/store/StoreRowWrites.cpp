// Plain row writes by id, and the counted pending mark that keeps a refresh from overwriting a
// row while any of its writes is still under way.
#include "store/RowWrites.h"

#include "backend/BackendClient.h"
#include "store/Store.h"

#include <QPointer>

namespace tandro {

QCoro::Task<> insertRow(BackendClient *client, QString table, QJsonObject row, CancelToken token)
{
    co_await client->from(table).insert(row).execute(token);
}

QCoro::Task<> updateRow(BackendClient *client, QString table, QUuid id, QJsonObject patch, CancelToken token)
{
    co_await client->from(table).update(patch).eq(QStringLiteral("id"), id).execute(token);
}

QCoro::Task<> deleteRow(BackendClient *client, QString table, QUuid id, CancelToken token)
{
    co_await client->from(table).remove().eq(QStringLiteral("id"), id).execute(token);
}

void Store::writeMarkedRow(const QUuid &id, PendingChanges Store::*pending, void (Store::*changed)(), RowWrite write,
                           std::function<void()> onFailure)
{
    // Numbered like a task's changes: the answer to an older write leaves the mark to the newest one.
    const qint64 change = (this->*pending).value(id) + 1;
    (this->*pending).insert(id, change);
    emit(this->*changed)();
    enqueueWrite(
        id, std::move(write),
        [store = QPointer<Store>(this), id, pending, changed, change] {
            PendingChanges &marks = store.data()->*pending;
            const auto found = marks.constFind(id);
            if (found != marks.constEnd() && *found == change) {
                marks.erase(found);
                emit(store.data()->*changed)();
            }
        },
        std::move(onFailure), change);
}

void Store::deleteMarkedRow(const QString &table, const QUuid &id, PendingChanges Store::*pending,
                            void (Store::*changed)(), std::function<void()> onFailure)
{
    if (!m_deletedIds.contains(id)) {
        m_deletedIds.insert(id);
        emit deletedIdsChanged();
    }
    if ((this->*pending).remove(id)) {
        emit(this->*changed)();
    }
    enqueueWrite(
        id, [client = &client(), table, id](CancelToken token) { return deleteRow(client, table, id, token); }, {},
        [store = QPointer<Store>(this), id, onFailure = std::move(onFailure)] {
            if (store->m_deletedIds.remove(id)) {
                emit store->deletedIdsChanged();
            }
            if (onFailure) {
                onFailure();
            }
        });
}

} // namespace tandro
