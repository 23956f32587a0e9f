// Follow-up planning: whether a dispatch that continues an earlier one is steered into a live session, resumes a
// stored session, starts afresh, is left to the Mac that ran the earlier dispatch, or is no follow-up at all.
#pragma once

#include "model/delegation/AIRunner.h"
#include "model/delegation/DelegateDispatch.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace tandro::followUps {

struct Plan
{
    enum class Kind {
        steer,  // into the live session whose host dispatch is `host`
        resume, // a run that resumes CLI session `session`
        none,   // not a follow-up
        fresh,  // a new conversation
        leave,  // not ours: the Mac that ran the earlier dispatch takes it
    };

    Kind kind = Kind::none;
    QUuid host;      // steer only
    QString session; // resume only

    bool operator==(const Plan &) const = default;

    static Plan steer(const QUuid &host) { return {Kind::steer, host, {}}; }
    static Plan resume(const QString &session) { return {Kind::resume, {}, session}; }
    static Plan none() { return {Kind::none, {}, {}}; }
    static Plan fresh() { return {Kind::fresh, {}, {}}; }
    static Plan leave() { return {Kind::leave, {}, {}}; }
};

// The earlier dispatch as read from "delegate_dispatches".
struct Previous
{
    QUuid id;
    AIRunner runner = AIRunner::claude;
    DelegateDispatch::Status status = DelegateDispatch::Status::queued;
    std::optional<QUuid> listenerId; // the Mac that took it
    std::optional<QString> sessionId;

    bool operator==(const Previous &) const = default;

    // Requires "id", "runner" and "status"; "listener_id" and "session_id" may be missing or null. Throws
    // DecodeError naming the key otherwise; other keys are ignored.
    static Previous fromJson(const QJsonObject &json);
};

// Decides from the dispatch's followUpOf and runner, the host of a live session of the same conversation on this
// Mac, the earlier dispatch and this Mac's listener id. Two absent listener ids count as the same Mac.
Plan plan(const DelegateDispatch &dispatch, const std::optional<QUuid> &liveHost,
          const std::optional<Previous> &previous, const std::optional<QUuid> &listenerId);

} // namespace tandro::followUps
