// The queue drain: read the queued dispatches meant for this machine or for any, decide row by row whether this
// machine takes one now, claim it with a guarded update so exactly one machine wins it, and hand the won row to a
// new run or to the live conversation it follows up.
#pragma once

#include "cli/FollowUps.h"
#include "listener/ListenerRecords.h"
#include "model/delegation/DelegateDispatch.h"
#include "platform/Async.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QUuid>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tandro {

class BackendClient;

// How one guarded claim went.
struct Claim
{
    enum class Kind {
        claimed, // this machine won the row; `dispatch` is the row as the update returned it
        taken,   // the update matched no row: another machine was first, or the row is no longer queued
        failed,  // the update could not be sent, was refused, or its answer could not be read
    };

    Kind kind = Kind::failed;
    DelegateDispatch dispatch;

    static Claim claimed(DelegateDispatch dispatch) { return {Kind::claimed, std::move(dispatch)}; }
    static Claim taken() { return {Kind::taken, {}}; }
    static Claim failed() { return {Kind::failed, {}}; }
};

// The run cap: maxConcurrentRuns clamped to 1...20.
int runCap(int maxConcurrentRuns);
// How many rows a pass reads: the free slots, and at least 10 (also when every slot is busy, so follow-ups that
// join a live conversation are still found).
int fetchLimit(int cap, int runningCount);

// What a drain needs of the listener. The state hooks read and change the listener's own (published) fields; every
// hook is called on the main thread.
struct DrainHooks
{
    std::function<bool()> isEnabled;
    std::function<bool()> hasUser;
    std::function<bool()> isQuitting;
    std::function<int()> maxConcurrentRuns;
    std::function<int()> runningCount;
    std::function<QUuid()> listenerId;

    std::function<bool()> draining;
    std::function<void(bool)> setDraining;
    std::function<bool()> drainAgain;
    std::function<void(bool)> setDrainAgain;
    // Adds the id to the dispatches already tried; false when it was there.
    std::function<bool(const QUuid &)> markAttempted;
    std::function<void(const QUuid &)> unmarkAttempted;
    std::function<bool(const QUuid &)> wasAttempted;
    // Takes the ids out of the dispatches tried at once.
    std::function<void(const QSet<QUuid> &)> forgetAttempted;
    // The claims whose answer never came, and putting one in or out of them.
    std::function<QSet<QUuid>()> claimsInDoubt;
    std::function<void(const QUuid &, bool inDoubt)> setClaimInDoubt;

    // The host of the live conversation a dispatch belongs to, and whether that host's session is open.
    std::function<std::optional<QUuid>(const QUuid &dispatchId)> liveHostOf;
    std::function<bool(const QUuid &hostId)> hasOpenSession;

    // The queued rows this machine may take, oldest first (empty on failure, which the listener reports).
    std::function<QCoro::Task<QList<DelegateDispatch>>(int limit)> fetchQueued;
    std::function<QCoro::Task<QMap<QUuid, followUps::Previous>>(QSet<QUuid> ids)> previousRuns;
    std::function<QCoro::Task<Claim>(DelegateDispatch dispatch)> claim;
    // The rows with these ids as the backend holds them now (a row this build can't read is left out); throws when
    // the read fails.
    std::function<QCoro::Task<QList<DelegateDispatch>>(QSet<QUuid> ids)> readRows;
    // Held from before a claim is sent until its row is launched or steered (or the claim failed); may be empty.
    std::function<std::shared_ptr<void>()> holdClaim;
    std::function<void(DelegateDispatch dispatch)> launchRun;
    std::function<void(DelegateDispatch followUp, QUuid hostId)> steerFollowUp;
    std::function<QCoro::Task<>()> loadRecent;
};

// One drain. A drain started while another is under way only asks that one for another pass; any number of such
// starts give one more pass. Never fails to its caller; a cancelled drain stops its pass and leaves the draining
// state. A claim whose answer never came may still have been taken: its row is read back, and run when the backend
// holds it running for this listener and no run here holds it.
QCoro::Task<> drainQueue(std::shared_ptr<const DrainHooks> hooks, CancelToken token);

// The queued rows meant for any listener or for `listenerId` whose time has not run out, oldest first, at most
// `limit`. One row this build cannot decode is left out rather than failing the read. Throws on a failed read.
QCoro::Task<QList<DelegateDispatch>> fetchQueuedDispatches(BackendClient &client, QUuid listenerId, int limit,
                                                           QDateTime now, CancelToken token);

// The rows with these ids, as many as there are; one row this build cannot decode is left out. Throws on a failed
// read.
QCoro::Task<QList<DelegateDispatch>> fetchDispatches(BackendClient &client, QSet<QUuid> ids, CancelToken token);

// Claims the row for this listener if it is still queued: the row as updated, or none when another listener was
// first (or the row left the queue). Throws when the update fails or its answer can't be read.
QCoro::Task<std::optional<DelegateDispatch>> claimQueuedDispatch(BackendClient &client, QUuid dispatchId,
                                                                 ClaimPatch patch, CancelToken token);

} // namespace tandro
