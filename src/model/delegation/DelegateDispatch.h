// One piece of delegated work queued for a Mac, as the Delegate Listener sees it: a row of "delegate_dispatches".
#pragma once

#include "model/delegation/AIRunner.h"
#include "model/delegation/DelegationCoding.h"
#include "platform/EnumWords.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <optional>

namespace tandro {

// The listener's working copy of a dispatch row. The task views read the same table through DelegationRun; neither
// record is built from the other. Decoding is strict: a missing required key, a null where a value is required,
// a wrong type, a malformed UUID or timestamp, or a runner or status word outside its list throws DecodeError for
// the row; unknown keys are ignored. No field has a default.
struct DelegateDispatch
{
    enum class Status { queued, running, done, failed, canceled, expired };

    QUuid id;
    QUuid userId;
    QUuid webhookId;
    std::optional<QUuid> taskId;
    QString source;
    AIRunner runner = AIRunner::claude;
    std::optional<QString> model;
    std::optional<QString> effort;
    QString prompt;
    ParamMap params; // the run's environment; "access" also picks the access level, "cwd" the folder
    Status status = Status::queued;
    std::optional<QUuid> listenerId;
    std::optional<qint64> exitCode;
    std::optional<QString> error;
    QDateTime expiresAt;
    QDateTime createdAt;
    std::optional<QDateTime> finishedAt;
    std::optional<QDateTime> cancelRequestedAt;
    std::optional<QDateTime> summaryRequestedAt;
    std::optional<QDateTime> summarizedAt;
    std::optional<QUuid> followUpOf;
    std::optional<QString> followUpPrompt;
    std::optional<QString> sessionId;
    std::optional<QString> continuation; // "steered", "resumed" or "fresh"
    std::optional<QString> outcome;      // "blocked" when the agent stopped on a blocker

    bool operator==(const DelegateDispatch &) const = default;

    static DelegateDispatch fromJson(const QJsonObject &json);
    // Every field under its key; absent optionals are left out, "params" is always written.
    QJsonObject toJson() const;

    // Queued and running work is not finished; done, failed, canceled and expired work is.
    static bool isFinished(Status status);
    bool isFinished() const { return isFinished(status); }

    // The text a follow-up hands to a session it is steered into: its own follow-up text when that holds more
    // than white space and line breaks, else the prompt.
    QString followUpText() const;
};

inline constexpr EnumWords<DelegateDispatch::Status, 6> DelegateDispatchStatusWords{{{
    {DelegateDispatch::Status::queued, QLatin1StringView("queued")},
    {DelegateDispatch::Status::running, QLatin1StringView("running")},
    {DelegateDispatch::Status::done, QLatin1StringView("done")},
    {DelegateDispatch::Status::failed, QLatin1StringView("failed")},
    {DelegateDispatch::Status::canceled, QLatin1StringView("canceled")},
    {DelegateDispatch::Status::expired, QLatin1StringView("expired")},
}}};

inline QString toWire(DelegateDispatch::Status value)
{
    return DelegateDispatchStatusWords.text(value);
}

std::size_t qHash(const DelegateDispatch &dispatch, std::size_t seed = 0);

} // namespace tandro
