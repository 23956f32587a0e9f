// The queue drain and the two statements behind it: the queue read and the guarded claim.
#include "listener/QueueDrain.h"

#include "backend/BackendClient.h"
#include "model/delegation/LenientList.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"

#include <algorithm>

namespace tandro {
namespace {

constexpr int MinRuns = 1;
constexpr int MaxRuns = 20;
constexpr int LeastFetch = 10;

// Whether the row may be tried now: queued, not expired, not tried before.
bool isEligible(const DrainHooks &hooks, const DelegateDispatch &row)
{
    return hooks.isEnabled() && row.status == DelegateDispatch::Status::queued && row.expiresAt > TimeContext::now() &&
           !hooks.wasAttempted(row.id);
}

bool shouldStop(const DrainHooks &hooks, const CancelToken &token)
{
    return !hooks.isEnabled() || hooks.isQuitting() || token.isCancelled();
}

// The earlier runs of the fetched follow-ups that no live conversation here holds.
QCoro::Task<QMap<QUuid, followUps::Previous>> loadPrevious(std::shared_ptr<const DrainHooks> hooks,
                                                           QList<DelegateDispatch> rows)
{
    QSet<QUuid> ids;
    for (const DelegateDispatch &row : rows) {
        if (row.followUpOf && !hooks->liveHostOf(*row.followUpOf)) {
            ids.insert(*row.followUpOf);
        }
    }
    if (ids.isEmpty()) {
        co_return QMap<QUuid, followUps::Previous>();
    }
    co_return co_await hooks->previousRuns(ids);
}

// Hands a row this listener holds to the live conversation it follows up (`steerHost`, while that is still open), or
// to a run of its own.
void handOver(const DrainHooks &hooks, const DelegateDispatch &row, const std::optional<QUuid> &steerHost)
{
    if (steerHost && hooks.hasOpenSession(*steerHost)) {
        hooks.steerFollowUp(row, *steerHost);
    } else {
        hooks.launchRun(row);
    }
}

// Reads back the rows of claims whose answer never came. A row the backend holds running for this listener that no
// run here holds was won: it runs. A row still queued stays in doubt, as the claim may land yet (and the queue
// offers the row again meanwhile). Any other row, or one that is gone, is settled and left be. A failed read leaves
// every one in doubt for the next pass.
QCoro::Task<> settleClaimsInDoubt(std::shared_ptr<const DrainHooks> hooks, QSet<QUuid> ids)
{
    if (ids.isEmpty()) {
        co_return;
    }
    QList<DelegateDispatch> rows;
    try {
        rows = co_await hooks->readRows(ids);
    } catch (const CancelledError &) {
        throw;
    } catch (const std::exception &) {
        co_return;
    }
    for (const DelegateDispatch &row : rows) {
        if (!ids.remove(row.id) || row.status == DelegateDispatch::Status::queued) {
            continue;
        }
        hooks->setClaimInDoubt(row.id, false);
        if (row.status != DelegateDispatch::Status::running || row.listenerId != hooks->listenerId() ||
            hooks->liveHostOf(row.id)) {
            continue;
        }
        std::optional<QUuid> steerHost;
        if (row.followUpOf) {
            const followUps::Plan plan =
                followUps::plan(row, hooks->liveHostOf(*row.followUpOf), std::nullopt, hooks->listenerId());
            if (plan.kind == followUps::Plan::Kind::steer) {
                steerHost = plan.host;
            }
        }
        handOver(*hooks, row, steerHost);
    }
    for (const QUuid &gone : ids) {
        hooks->setClaimInDoubt(gone, false);
    }
}

// Takes the ids of a pass's answered claims out of the dispatches tried when the pass ends, however it ends.
class AnsweredClaims
{
public:
    explicit AnsweredClaims(std::shared_ptr<const DrainHooks> hooks)
        : m_hooks(std::move(hooks))
    {}
    ~AnsweredClaims()
    {
        if (!m_ids.isEmpty()) {
            m_hooks->forgetAttempted(m_ids);
        }
    }
    AnsweredClaims(const AnsweredClaims &) = delete;
    AnsweredClaims &operator=(const AnsweredClaims &) = delete;

    void insert(const QUuid &id) { m_ids.insert(id); }

private:
    std::shared_ptr<const DrainHooks> m_hooks;
    QSet<QUuid> m_ids;
};

// One pass over a fresh read of the queue; false when the pass was stopped.
QCoro::Task<bool> drainPass(std::shared_ptr<const DrainHooks> hooks, CancelToken token)
{
    if (const QSet<QUuid> inDoubt = hooks->claimsInDoubt(); !inDoubt.isEmpty()) {
        // Held like a claim: a row found ours here is not an orphan before its run opens.
        const std::shared_ptr<void> hold = hooks->holdClaim ? hooks->holdClaim() : nullptr;
        co_await settleClaimsInDoubt(hooks, inDoubt);
    }
    AnsweredClaims answered(hooks);
    const QList<DelegateDispatch> rows =
        co_await hooks->fetchQueued(fetchLimit(runCap(hooks->maxConcurrentRuns()), hooks->runningCount()));
    const QMap<QUuid, followUps::Previous> previous = co_await loadPrevious(hooks, rows);
    for (const DelegateDispatch &row : rows) {
        if (shouldStop(*hooks, token)) {
            co_return false;
        }
        if (!isEligible(*hooks, row)) {
            continue;
        }
        std::optional<QUuid> liveHost;
        std::optional<followUps::Previous> earlier;
        if (row.followUpOf) {
            liveHost = hooks->liveHostOf(*row.followUpOf);
            if (const auto found = previous.constFind(*row.followUpOf); found != previous.constEnd()) {
                earlier = *found;
            }
        }
        const followUps::Plan plan = followUps::plan(row, liveHost, earlier, hooks->listenerId());
        if (plan.kind == followUps::Plan::Kind::leave) {
            continue; // the conversation goes on on another machine
        }
        const bool steers = plan.kind == followUps::Plan::Kind::steer;
        if (!steers && hooks->runningCount() >= runCap(hooks->maxConcurrentRuns())) {
            continue; // a later row that joins a live conversation needs no slot
        }
        if (!hooks->markAttempted(row.id)) {
            continue;
        }
        const std::shared_ptr<void> hold = hooks->holdClaim ? hooks->holdClaim() : nullptr;
        const Claim claim = co_await hooks->claim(row);
        // Named, not a braced temporary of a co_await expression: GCC 12 can destroy such a temporary twice.
        const QSet<QUuid> thisRow{row.id};
        switch (claim.kind) {
        case Claim::Kind::failed:
            // A later drain tries it again, if it is still queued. The claim may have landed all the same.
            hooks->unmarkAttempted(row.id);
            hooks->setClaimInDoubt(row.id, true);
            co_await settleClaimsInDoubt(hooks, thisRow);
            break;
        case Claim::Kind::taken:
            // Another machine may have been first, or this claim itself: the network manager sends a request once
            // more when its connection closed before any answer, and a claim's answer lost that way comes back as
            // the second send's empty one. Or an earlier claim of it whose answer never came took it.
            answered.insert(row.id);
            hooks->setClaimInDoubt(row.id, true);
            co_await settleClaimsInDoubt(hooks, thisRow);
            break;
        case Claim::Kind::claimed:
            answered.insert(row.id);
            hooks->setClaimInDoubt(row.id, false);
            // The conversation may have closed while the claim was on its way: then the row runs on its own.
            handOver(*hooks, claim.dispatch, steers ? std::optional<QUuid>(plan.host) : std::nullopt);
            break;
        }
    }
    co_return true;
}

} // namespace

int runCap(int maxConcurrentRuns)
{
    return std::clamp(maxConcurrentRuns, MinRuns, MaxRuns);
}

int fetchLimit(int cap, int runningCount)
{
    return std::max(LeastFetch, cap - runningCount);
}

QCoro::Task<> drainQueue(std::shared_ptr<const DrainHooks> hooks, CancelToken token)
{
    if (!hooks->isEnabled() || !hooks->hasUser() || hooks->isQuitting()) {
        co_return;
    }
    if (hooks->draining()) {
        hooks->setDrainAgain(true);
        co_return;
    }
    hooks->setDraining(true);
    hooks->setDrainAgain(false);
    try {
        for (;;) {
            if (!co_await drainPass(hooks, token)) {
                hooks->setDraining(false); // drainAgain stays for the next trigger
                co_return;
            }
            if (hooks->drainAgain() && hooks->isEnabled()) {
                hooks->setDrainAgain(false);
                continue;
            }
            break;
        }
        co_await hooks->loadRecent();
    } catch (const CancelledError &) {
        hooks->setDraining(false);
        co_return;
    }
    hooks->setDraining(false);
}

QCoro::Task<QList<DelegateDispatch>> fetchQueuedDispatches(BackendClient &client, QUuid listenerId, int limit,
                                                           QDateTime now, CancelToken token)
{
    QStringList meantForUs;
    meantForUs.append(condition::isNull(QStringLiteral("target_listener_id")));
    meantForUs.append(condition::eq(QStringLiteral("target_listener_id"), uuidTextLower(listenerId)));
    const RestResponse response = co_await client.from(DispatchesTable)
                                      .select()
                                      .eq(QStringLiteral("status"), QStringLiteral("queued"))
                                      .orFilter(meantForUs)
                                      .gt(QStringLiteral("expires_at"), now)
                                      .order(QStringLiteral("created_at"), SortOrder::ascending, NullsOrder::last)
                                      .limit(limit)
                                      .execute(token);
    // One row this build can't read must not stop the queue for every other row, every pass.
    co_return LenientList<DelegateDispatch>::fromJson(response.json()).items;
}

QCoro::Task<QList<DelegateDispatch>> fetchDispatches(BackendClient &client, QSet<QUuid> ids, CancelToken token)
{
    QList<FilterValue> values;
    for (const QUuid &id : ids) {
        values.append(uuidTextLower(id));
    }
    const RestResponse response = co_await client.from(DispatchesTable)
                                      .select()
                                      .in(QStringLiteral("id"), values)
                                      .limit(int(values.size()))
                                      .execute(token);
    co_return LenientList<DelegateDispatch>::fromJson(response.json()).items;
}

QCoro::Task<std::optional<DelegateDispatch>> claimQueuedDispatch(BackendClient &client, QUuid dispatchId,
                                                                 ClaimPatch patch, CancelToken token)
{
    const RestResponse response = co_await client.from(DispatchesTable)
                                      .update(patch.toJson())
                                      .eq(QStringLiteral("id"), dispatchId)
                                      .eq(QStringLiteral("status"), QStringLiteral("queued"))
                                      .returning()
                                      .execute(token);
    const QList<DelegateDispatch> rows = response.decodeRows<DelegateDispatch>();
    co_return rows.isEmpty() ? std::nullopt : std::optional<DelegateDispatch>(rows.first());
}

} // namespace tandro
