// Scheduled sends on this device: the open ones and their texts, rescheduling and withdrawing them, recording the
// sends that went out as their tasks' delegations, and nudging the server's runner when a send is overdue. The
// server makes the rows and sends them; this device only edits pending or failed sends, cancels pending ones and
// deletes finished ones, each write naming the state it expects so a send is never sent twice.
#include "store/Store.h"

#include "backend/BackendClient.h"
#include "platform/TimeContext.h"
#include "store/StoreAnimation.h"
#include "store/StoreReads.h"

#include <QLoggingCategory>
#include <QPointer>

namespace tandro {

Q_LOGGING_CATEGORY(lcStoreSends, "tandro.store.sends")

namespace {

using State = ScheduledDelegation::State;

constexpr QLatin1StringView Sends("scheduled_delegations");
constexpr QLatin1StringView UnknownAgent("an agent");
constexpr QLatin1StringView StatusColumn("status");

constexpr QLatin1StringView NotCanceled("This send already went out and can't be canceled.");
constexpr QLatin1StringView NotChanged("This send already went out and can't be changed.");

// Whether the guarded write changed the row; the answer names the ids it changed.
using WriteHit = std::shared_ptr<bool>;

QCoro::Task<> updateSendRow(BackendClient *client, QUuid id, ScheduledDelegationChange change, QString expected,
                            WriteHit hit, CancelToken token)
{
    RestQuery query = client->from(Sends).update(change.toJson()).eq(QStringLiteral("id"), id);
    query.eq(StatusColumn, FilterValue(expected)).returning(QStringLiteral("id"));
    *hit = !(co_await query.execute(token)).rows().isEmpty();
}

QCoro::Task<> withdrawSendRow(BackendClient *client, QUuid id, bool cancel, WriteHit hit, CancelToken token)
{
    if (cancel) {
        const QJsonObject canceled{{StatusColumn, toWire(State::canceled)}};
        RestQuery query = client->from(Sends).update(canceled).eq(QStringLiteral("id"), id);
        query.eq(StatusColumn, FilterValue(toWire(State::pending))).returning(QStringLiteral("id"));
        *hit = !(co_await query.execute(token)).rows().isEmpty();
        co_return;
    }
    // Only a send that is over goes: one another device made pending again meanwhile stays.
    const QList<FilterValue> over{FilterValue(toWire(State::sent)), FilterValue(toWire(State::failed)),
                                  FilterValue(toWire(State::canceled))};
    RestQuery query = client->from(Sends).remove().eq(QStringLiteral("id"), id);
    query.in(StatusColumn, over).returning(QStringLiteral("id"));
    *hit = !(co_await query.execute(token)).rows().isEmpty();
}

QCoro::Task<> reloadSends(QPointer<Store> store, CancelToken token)
{
    if (store != nullptr && !store->isClosed()) {
        co_await store->loadScheduledDelegations(std::move(token));
    }
}

// A guarded write that matched no row: the server moved the send on meanwhile. The sends are read again, so the
// line shows what the server holds, and the user is told why their change did not take.
void missedSendWrite(QPointer<Store> store, const WriteHit &hit, QLatin1StringView sentence)
{
    if (*hit || store == nullptr || store->isClosed()) {
        return;
    }
    store->setErrorMessage(QString(sentence));
    TaskHandle::start([store](CancelToken token) { return reloadSends(store, std::move(token)); });
}

QCoro::Task<> nudgeRunner(QPointer<Store> store)
{
    if (store) {
        co_await store->postDelegationsRun();
    }
}

} // namespace

QList<ScheduledDelegation> Store::scheduledSends(const QUuid &taskId) const
{
    return openSends(m_scheduledDelegations, taskId);
}

QList<ScheduledDelegation> Store::openScheduledSends() const
{
    return openSends(m_scheduledDelegations);
}

QString Store::scheduledSendTiming(const ScheduledDelegation &send) const
{
    std::optional<TaskItem> waitsOn;
    if (send.waitForBlocker) {
        if (const std::optional<TaskItem> own = task(send.taskId)) {
            waitsOn = blocker(*own);
        }
    }
    return sendTiming(send, waitsOn, TimeContext::now());
}

QString Store::scheduledSendsSummary() const
{
    return sendsSummary(openScheduledSends(), TimeContext::now());
}

void Store::rescheduleSend(const ScheduledDelegation &given, const QDateTime &sendAt, const QString &instructions,
                           bool stopsWaiting)
{
    // A copy: the caller may hand in an element of `scheduledDelegations`, which the change below replaces.
    const ScheduledDelegation send = given;
    // The list's copy is the newer word on the send's state when the caller holds an older one.
    const ScheduledDelegation *listed = findRow(m_scheduledDelegations, std::optional<QUuid>(send.id));
    const State before = listed ? listed->status : send.status;
    if (!canReschedule(send) || (listed && !canReschedule(*listed))) {
        return;
    }
    const QString message = storedInstructions(instructions);
    const bool waits = listed ? listed->waitForBlocker : send.waitForBlocker;
    const bool dueNow = sendAt <= TimeContext::now() && (stopsWaiting || !waits);

    if (listed) {
        QList<ScheduledDelegation> sends = m_scheduledDelegations;
        for (ScheduledDelegation &changed : sends) {
            if (changed.id == send.id) {
                changed.sendAt = sendAt;
                changed.message = message;
                changed.status = dueNow ? State::sending : State::pending;
                changed.lastError = std::nullopt;
                if (stopsWaiting) {
                    changed.waitForBlocker = false;
                }
            }
        }
        standardSpring([&] { setScheduledDelegations(std::move(sends)); });
    }

    const ScheduledDelegationChange change{sendAt, message, stopsWaiting};
    const WriteHit hit = std::make_shared<bool>(true);
    enqueueWrite(
        send.id,
        [client = &client(), id = send.id, change, expected = toWire(before), hit](CancelToken token) {
            return updateSendRow(client, id, change, expected, hit, token);
        },
        [store = QPointer<Store>(this), dueNow, hit] {
            if (!*hit) {
                missedSendWrite(store, hit, NotChanged);
                return;
            }
            if (dueNow && store && !store->isClosed()) {
                store->keepInBackground(TaskHandle::start([store](CancelToken) { return nudgeRunner(store); }));
            }
        });
}

void Store::sendScheduledNow(const ScheduledDelegation &send)
{
    if (!canReschedule(send)) {
        return;
    }
    rescheduleSend(send, TimeContext::now(), send.message, send.waitForBlocker);
}

void Store::removeScheduledSendLocally(const QUuid &id)
{
    QList<ScheduledDelegation> sends = m_scheduledDelegations;
    sends.removeIf([&id](const ScheduledDelegation &send) { return send.id == id; });
    setScheduledDelegations(std::move(sends));
}

void Store::withdrawScheduledSend(const ScheduledDelegation &given)
{
    // A copy: the caller may hand in an element of `scheduledDelegations`, which the removal replaces.
    const ScheduledDelegation send = given;
    standardSpring([&] { removeScheduledSendLocally(send.id); });
    const WriteHit hit = std::make_shared<bool>(true);
    enqueueWrite(
        send.id,
        [client = &client(), id = send.id, cancel = send.isUnsent(), hit](CancelToken token) {
            return withdrawSendRow(client, id, cancel, hit, token);
        },
        [store = QPointer<Store>(this), hit] { missedSendWrite(store, hit, NotCanceled); });
}

void Store::recordSentDelegations()
{
    if (m_closed) {
        return;
    }
    const QList<ScheduledDelegation> sends = m_scheduledDelegations;
    for (const ScheduledDelegation &send : sends) {
        if (send.status != State::sent || !send.sentAt) {
            continue;
        }
        const std::optional<TaskItem> sentTask = task(send.taskId);
        if (!sentTask || sentTask->status == TaskStatus::done) {
            continue;
        }
        if (const auto known = m_delegations.constFind(sentTask->id);
            known != m_delegations.constEnd() && known->delegatedAt >= *send.sentAt) {
            continue;
        }
        const Webhook *route = findRow(m_webhooks, std::optional<QUuid>(send.webhookId));
        DelegationMap delegations = m_delegations;
        delegations.insert(sentTask->id,
                           Delegation{sentTask->id, send.webhookId, route ? route->name : UnknownAgent, *send.sentAt});
        setDelegations(std::move(delegations));
        saveDelegations(m_delegations, m_userId);

        // A task edited since the send went out is left as the user made it.
        if (sentTask->updatedAt > *send.sentAt) {
            continue;
        }
        if (route && route->kind == Webhook::Kind::mac) {
            refetchLater({sentTask->id}, {}); // the server started it
        } else {
            startTaskLocally(sentTask->id);
        }
    }
}

QCoro::Task<> Store::runOverdueSends()
{
    const QDateTime now = TimeContext::now();
    if (m_closed || !firstOverdueSend(m_scheduledDelegations, now)) {
        co_return;
    }
    // Stamped before the request, so loads that end close together nudge once.
    if (m_lastDelegationRun.msecsTo(now) > OverdueSendSecs * 1000) {
        setLastDelegationRun(now);
        co_await postDelegationsRun();
    }
}

QCoro::Task<> Store::postDelegationsRun()
{
    // Named, not a braced temporary of the co_await expression: GCC 12 can destroy such a temporary twice.
    const AgentAPICall anonymous{QString(), true};
    try {
        co_await agentAPIRequest("POST", QStringLiteral("delegations/run"), QJsonObject(), anonymous);
    } catch (const std::exception &error) {
        // The runner goes on its own schedule anyway; a lost nudge is sent again by a later load.
        qCInfo(lcStoreSends) << "the nudge of the scheduled-send runner went unanswered:" << error.what();
    }
}

} // namespace tandro
