// Queuing delegated work for a Mac: the one place a dispatch row is written, whatever asked for it (an inbound
// token, a delegation, a scheduled send).
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tandro::service {

class Rows;

// What to queue. The route's runner, model, effort, parameters and Mac are copied in by queueDispatch.
struct DispatchRequest
{
    QJsonObject route;             // the route's row (kind "mac"), as Rows answers it
    std::optional<QString> taskId; // none for work that names no task
    QString source;                // "delegate", "schedule", "token"
    QString prompt;
};

// Writes the "queued" dispatch row for the route's Mac, expiring a day after now, and answers it. Throws what Rows
// throws; nothing is written then.
QJsonObject queueDispatch(Rows &rows, const QString &userId, const DispatchRequest &request);

} // namespace tandro::service
