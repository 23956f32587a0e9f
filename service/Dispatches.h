// Queuing delegated work for a Mac: the one place a dispatch row is written, whatever asked for it (an inbound
// token, a delegation, a scheduled send).
#pragma once

#include "model/delegation/DelegateOverrides.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tandro::service {

class Rows;

// What to queue. The route's runner, model, effort, parameters and Mac are copied in by queueDispatch.
struct DispatchRequest
{
    QString routeId;               // one of the user's Mac routes
    std::optional<QString> taskId; // none for work that names no task
    QString source;                // "delegate", "schedule", "token"
    QString prompt;
    // The signed-in owner's own choices for this run, laid over the route's (a model, an effort, parameters, "cwd"
    // and "access" among them). Only a delegation the owner made passes any: work queued with a route's token runs
    // exactly as the route says.
    DelegateOverrides overrides;
    // The instructions of this send, kept as the follow-up's own text when the run continues an earlier one.
    QString message;
};

// The route's parameters with the send's laid over them: what the run gets, and what a URL route is sent.
QJsonObject mergedParams(const QJsonObject &route, const DelegateOverrides &overrides);

// Writes the "queued" dispatch row for the route's Mac, expiring a day after now, and answers it. Work on a task
// continues the newest earlier run of that task on the same route and runner. Throws AppError when the route is
// not a Mac route of `userId` (nothing is written), and what Rows throws.
QJsonObject queueDispatch(Rows &rows, const QString &userId, const DispatchRequest &request);

} // namespace tandro::service
