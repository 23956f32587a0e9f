// The plain row writes by id that the Store's write queue runs for every kind of row: an insert of the full row, an
// update of one row by id, and a delete by id. Each throws the backend's error.
#pragma once

#include "platform/Async.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace tandro {

class BackendClient;

QCoro::Task<> insertRow(BackendClient *client, QString table, QJsonObject row, CancelToken token);
QCoro::Task<> updateRow(BackendClient *client, QString table, QUuid id, QJsonObject patch, CancelToken token);
QCoro::Task<> deleteRow(BackendClient *client, QString table, QUuid id, CancelToken token);

} // namespace tandro
