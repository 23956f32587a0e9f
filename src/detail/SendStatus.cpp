// The scheduled-send line's table.
#include "detail/SendStatus.h"

#include "model/Reminder.h"

namespace tandro {

using State = ScheduledDelegation::State;

QString sendAgentText(const std::optional<QString> &agent)
{
    return agent && !agent->isEmpty() ? *agent : QStringLiteral("an agent");
}

QString sendTiming(const ScheduledDelegation &send, const std::optional<QString> &when, const QDateTime &now)
{
    // A given label is used as it stands; the send's own time and `now` matter only without one.
    return when ? *when : relativeDateTimeLabel(send.sendAt, now);
}

SendStatusLine sendStatusLine(State status, const std::optional<QString> &agent, const QString &timing)
{
    const QString name = sendAgentText(agent);
    const QString cancel = QStringLiteral("Cancel");
    switch (status) {
    case State::pending:
        // The flags after the text are the shimmer and "Send now": only a pending send can be sent
        // early, and only one being sent shimmers.
        return {QStringLiteral("Going to ") + name + QStringLiteral(" · ") + timing, false, true, cancel};
    case State::sending:
        return {QStringLiteral("Sending to ") + name, true, false, cancel};
    case State::failed:
        return {QStringLiteral("Couldn't send to ") + name, false, false, QStringLiteral("Dismiss")};
    case State::sent:
    case State::canceled:
        // Both finished states leave the switch for the return below it, which words them like a
        // pending send but without "Send now".
        break;
    }
    return {QStringLiteral("Going to ") + name + QStringLiteral(" · ") + timing, false, false, cancel};
}

std::optional<QString> sendFailureDetail(const ScheduledDelegation &send)
{
    // The state is tested first, so an error still stored on a send that is pending or sent again
    // is not shown.
    if (send.status != State::failed || !send.lastError || send.lastError->isEmpty()) {
        return std::nullopt;
    }
    return send.lastError;
}

} // namespace tandro
