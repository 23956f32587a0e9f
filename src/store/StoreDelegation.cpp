// Delegating a task now, the delegation and runs a task shows, and the Macs the views list: the "delegate" request
// and the local state brought in line with its answer.
#include "store/Store.h"

#include "model/BackendDates.h"
#include "platform/TimeContext.h"
#include "store/AgentAPI.h"
#include "store/StoreAnimation.h"
#include "store/StoreReads.h"
#include "store/TaskActivity.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QPointer>

namespace tandro {

Q_LOGGING_CATEGORY(lcStoreDelegation, "tandro.store.delegation")

namespace {

constexpr QLatin1StringView RefusedTaskText("The webhook didn't accept the task.");

// Never fails: an answer that is not a readable outcome is one with nothing in it.
DelegateOutcome readOutcome(const QByteArray &body)
{
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject()) {
        return {};
    }
    try {
        return DelegateOutcome::fromJson(document.object());
    } catch (const DecodeError &) {
        qCInfo(lcStoreDelegation) << "the delegate answer could not be read; it counts as an empty one";
        return {};
    }
}

} // namespace

QCoro::Task<QByteArray> Store::sendToRoute(TaskItem task, Webhook route, std::optional<QString> message,
                                           std::optional<QDateTime> sendAt, DelegateOverrides options)
{
    if (const std::optional<QString> problem = validateSendOptions(options, route.kind)) {
        throw DelegationError(*problem);
    }
    const QJsonObject body = delegateRequestBody(task.id, route, message, sendAt, options);
    // Made before the co_await: g++ 12 destroys a braced temporary of a co_await expression twice.
    const AgentAPICall call{RefusedTaskText};
    co_return co_await agentAPIRequest("POST", QStringLiteral("delegate"), body, call);
}

QCoro::Task<DelegateOutcome> Store::delegateTask(TaskItem task, Webhook route, std::optional<QString> message,
                                                 DelegateOverrides options)
{
    const QPointer<Store> self(this);
    const QByteArray reply = co_await sendToRoute(task, route, std::move(message), std::nullopt, std::move(options));
    const DelegateOutcome outcome = readOutcome(reply);
    if (!self || m_closed) {
        co_return outcome;
    }
    if (outcome.waitingOn) {
        // The server keeps it as a send that goes once the blocker is done; nothing went out yet.
        co_await loadScheduledDelegations();
        co_return outcome;
    }

    const QDateTime now = TimeContext::now();
    QList<Webhook> routes = m_webhooks;
    for (Webhook &stamped : routes) {
        if (stamped.id == route.id) {
            stamped.lastUsedAt = now;
            setWebhooks(std::move(routes));
            break;
        }
    }

    logActivity({withFieldChange(taskActivity(m_userId, task, Activity::Action::updated, now),
                                 Activity::Field::delegate, std::nullopt, route.name)});

    DelegationMap delegations = m_delegations;
    delegations.insert(task.id, Delegation{task.id, route.id, route.name, now});
    setDelegations(std::move(delegations));
    saveDelegations(m_delegations, m_userId);

    if (outcome.taskStarted.value_or(false)) {
        // The server changed the task already; its row is read rather than edited here.
        refetchLater({task.id}, {});
    } else {
        startTaskLocally(task.id);
    }

    if (outcome.dispatchId) {
        co_await loadRuns();
    }
    co_return outcome;
}

void Store::startTaskLocally(const QUuid &taskId)
{
    const std::optional<TaskItem> current = task(taskId);
    if (!current) {
        return;
    }
    if (std::optional<TaskItem> started = startedTask(*current, TimeContext::now())) {
        standardSpring([&] { updateTask(*started); });
    }
}

std::optional<Delegation> Store::delegation(const TaskItem &task) const
{
    return delegationOfTask(task, m_delegations, m_runs, m_webhooks);
}

QList<DelegationRun> Store::runsForTask(const QUuid &taskId) const
{
    return runsOfTask(m_runs, taskId);
}

QList<DelegateListener> Store::visibleListeners() const
{
    return tandro::visibleListeners(m_listeners, m_webhooks, TimeContext::now());
}

QList<DelegateListener> Store::usageListeners() const
{
    return tandro::usageListeners(m_listeners, TimeContext::now());
}

std::optional<QString> Store::routeMacName(const Webhook &route) const
{
    return tandro::routeMacName(route, m_listeners);
}

} // namespace tandro
