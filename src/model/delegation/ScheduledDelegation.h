// A delegation the user asked to happen later: a row of "scheduled_delegations", and the partial update that
// reschedules or edits it.
#pragma once

#include "platform/EnumWords.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <optional>

namespace tandro {

// Decoding: the four ids and "send_at" are required; "message" defaults to empty, an unknown or missing "status"
// to pending, "attempts" to 0, "created_at" to the current time, "wait_for_blocker" to false. A wrong type under
// any key fails the row.
struct ScheduledDelegation
{
    enum class State { pending, sending, sent, failed, canceled };

    QUuid id;
    QUuid userId;
    QUuid taskId;
    QUuid webhookId;
    QString message; // the instructions; empty when none
    QDateTime sendAt;
    State status = State::pending;
    qint64 attempts = 0;
    std::optional<QString> lastError;
    std::optional<QDateTime> sentAt;
    QDateTime createdAt;
    bool waitForBlocker = false;

    bool operator==(const ScheduledDelegation &) const = default;

    static ScheduledDelegation fromJson(const QJsonObject &json);
    // "last_error" and "sent_at" only when present; every other key always.
    QJsonObject toJson() const;

    // Still to be sent: pending or sending.
    bool isUnsent() const;
};

inline constexpr EnumWords<ScheduledDelegation::State, 5> ScheduledDelegationStateWords{{{
    {ScheduledDelegation::State::pending, QLatin1StringView("pending")},
    {ScheduledDelegation::State::sending, QLatin1StringView("sending")},
    {ScheduledDelegation::State::sent, QLatin1StringView("sent")},
    {ScheduledDelegation::State::failed, QLatin1StringView("failed")},
    {ScheduledDelegation::State::canceled, QLatin1StringView("canceled")},
}}};

inline QString toWire(ScheduledDelegation::State value)
{
    return ScheduledDelegationStateWords.text(value);
}

// A reschedule or edit of one send. Whatever state the row was in, it becomes pending again at the new time with
// no last error; "wait_for_blocker" is written (as false) only when the send stops waiting. Never decoded.
struct ScheduledDelegationChange
{
    QDateTime sendAt;
    QString message;
    bool stopsWaiting = false;

    bool operator==(const ScheduledDelegationChange &) const = default;

    QJsonObject toJson() const;
};

std::size_t qHash(const ScheduledDelegation &send, std::size_t seed = 0);

} // namespace tandro
