// Cancel and progress-summary requests: the run's row in "delegate_dispatches" is marked, and the Mac that holds the
// run reacts to the change. Each write names the statuses it is meant for, so a run that a Mac started or finished
// meanwhile is never reopened or cancelled after the fact.
#include "store/Store.h"

#include "backend/BackendClient.h"
#include "model/BackendDates.h"
#include "platform/TimeContext.h"
#include "store/StoreAnimation.h"

#include <QPointer>

namespace tandro {
namespace {

using Status = DelegationRun::Status;

constexpr QLatin1StringView Dispatches("delegate_dispatches");
constexpr QLatin1StringView CanceledBeforeClaimText("Canceled before a Mac took it.");

QCoro::Task<> updateRunRow(BackendClient *client, QUuid id, QJsonObject patch, QList<FilterValue> allowed,
                           CancelToken token)
{
    RestQuery query = client->from(Dispatches).update(patch).eq(QStringLiteral("id"), id);
    if (allowed.size() == 1) {
        query.eq(QStringLiteral("status"), allowed.constFirst());
    } else {
        query.in(QStringLiteral("status"), allowed);
    }
    co_await query.execute(token);
}

QCoro::Task<> reloadRuns(QPointer<Store> store, CancelToken token)
{
    if (store) {
        co_await store->loadRuns(token);
    }
}

} // namespace

void Store::changeRun(const QUuid &id, const std::function<void(DelegationRun &run)> &change)
{
    QList<DelegationRun> runs = m_runs;
    for (DelegationRun &run : runs) {
        if (run.id == id) {
            change(run);
            standardSpring([&] { setRuns(std::move(runs)); });
            return;
        }
    }
}

void Store::writeRunRequest(const QUuid &id, QJsonObject patch, QList<DelegationRun::Status> allowed)
{
    QList<FilterValue> words;
    for (const Status status : allowed) {
        words.append(FilterValue(toWire(status)));
    }
    enqueueWrite(
        id,
        [client = &client(), id, patch = std::move(patch), words = std::move(words)](CancelToken token) {
            return updateRunRow(client, id, patch, words, token);
        },
        [store = QPointer<Store>(this)] {
            if (store && !store->isClosed()) {
                store->keepInBackground(
                    TaskHandle::start([store](CancelToken token) { return reloadRuns(store, token); }));
            }
        });
}

void Store::cancelRun(const DelegationRun &given)
{
    // A copy: the caller may hand in an element of `runs`, which the change below replaces.
    const DelegationRun run = given;
    switch (run.status) {
    case Status::queued:
        changeRun(run.id, [](DelegationRun &changed) {
            changed.status = Status::canceled;
            changed.error = CanceledBeforeClaimText;
        });
        writeRunRequest(run.id,
                        QJsonObject{{QStringLiteral("status"), toWire(Status::canceled)},
                                    {QStringLiteral("error"), CanceledBeforeClaimText}},
                        {Status::queued});
        return;
    case Status::running:
        requestRunCancel(run);
        return;
    case Status::done:
    case Status::failed:
    case Status::canceled:
    case Status::expired:
        return;
    }
}

void Store::requestRunCancel(const DelegationRun &given)
{
    // A copy: the caller may hand in an element of `runs`, which the change below replaces.
    const DelegationRun run = given;
    // Only a running run can be asked to stop; any other state would leave a request no Mac answers.
    if (run.status != Status::running) {
        return;
    }
    const QDateTime now = TimeContext::now();
    changeRun(run.id, [&now](DelegationRun &changed) { changed.cancelRequestedAt = now; });
    writeRunRequest(run.id, QJsonObject{{QStringLiteral("cancel_requested_at"), formatBackendTimestamp(now)}},
                    {Status::running});
}

void Store::requestProgressSummary(const DelegationRun &given)
{
    // A copy: the caller may hand in an element of `runs`, which the change below replaces.
    const DelegationRun run = given;
    if (!run.isClaimed()) {
        return;
    }
    const QDateTime now = TimeContext::now();
    changeRun(run.id, [&now](DelegationRun &changed) { changed.summaryRequestedAt = now; });
    // A Mac summarises running and finished runs alike; the condition only keeps the request off a row that is
    // (still or again) waiting for a Mac, which no Mac would answer.
    writeRunRequest(run.id, QJsonObject{{QStringLiteral("summary_requested_at"), formatBackendTimestamp(now)}},
                    {Status::running, Status::done, Status::failed, Status::canceled, Status::expired});
}

} // namespace tandro
