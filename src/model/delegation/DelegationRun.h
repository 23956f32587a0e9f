// One piece of delegated work as the task views see it (a row of "delegate_dispatches"): its lenient decoding,
// the columns the store selects, its phase, the questions the views ask and the texts shown beside it.
#pragma once

#include "model/delegation/AIRunner.h"
#include "platform/EnumWords.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <optional>

namespace tandro {

// The read-only display side of a dispatch; the listener's own copy is DelegateDispatch. Plain value, usable from
// any thread.
//
// Decoding is lenient: only a missing (or null) "id", "webhook_id" or "created_at", a malformed UUID or timestamp,
// or a value of the wrong type fails the row. "source" defaults to "delegate", "runner" to claude (anything but
// exactly "codex"), "status" to running (not queued), and an unknown stage or outcome word to none. Columns left
// out of the select are simply missing.
struct DelegationRun
{
    enum class Status { queued, running, done, failed, canceled, expired };
    enum class Stage { received, starting, working, waiting, finishing };
    enum class Outcome { blocked };

    // What the views show of a run. `stage` is meaningful only for `running`; two phases are equal when they are
    // the same case and, for running, carry the same stage.
    struct Phase
    {
        enum class Case { waiting, running, completed, blocked, failed, canceled };

        Case kind = Case::waiting;
        Stage stage = Stage::received;

        static Phase of(Case kind) { return Phase{kind, Stage::received}; }
        static Phase running(Stage stage) { return Phase{Case::running, stage}; }

        bool operator==(const Phase &other) const
        {
            return kind == other.kind && (kind != Case::running || stage == other.stage);
        }
    };

    QUuid id;
    QUuid webhookId;
    std::optional<QUuid> taskId;
    QString source = QStringLiteral("delegate");
    AIRunner runner = AIRunner::claude;
    std::optional<QString> model;
    std::optional<QString> effort;
    Status status = Status::running;
    std::optional<Stage> stage;
    std::optional<QUuid> listenerId;
    std::optional<QString> runModel;
    std::optional<QString> cliVersion;
    std::optional<QString> error;
    std::optional<QString> result;
    std::optional<qint64> exitCode;
    QDateTime createdAt;
    std::optional<QDateTime> claimedAt;
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> finishedAt;
    std::optional<QDateTime> expiresAt;
    std::optional<QDateTime> cancelRequestedAt;
    std::optional<QDateTime> summaryRequestedAt;
    std::optional<QString> progressSummary;
    std::optional<QDateTime> summarizedAt;
    std::optional<QString> summaryError;
    std::optional<QString> waitingOn;
    std::optional<Outcome> outcome;

    bool operator==(const DelegationRun &) const = default;

    static DelegationRun fromJson(const QJsonObject &json);
    // Every field under its key; absent optionals are left out.
    QJsonObject toJson() const;

    Phase phase() const;

    bool isActive() const;            // queued or running
    bool isCancelling() const;        // running with a cancel request
    bool isClaimed() const;           // a Mac took it: a listener id and no longer queued
    bool endedUnsuccessfully() const; // failed, canceled or expired
    bool isBlocked() const;           // done with the outcome blocked
    bool isWaiting() const;           // running at the stage waiting

    // Why finished work needs the user: the error, else the result, whichever is not blank, as stored.
    std::optional<QString> blockedReason() const;
    // Why work failed: a failed or canceled run's trimmed error; an expired run's error as stored or a default
    // sentence; nothing for any other status.
    std::optional<QString> failureReason() const;
    // The runner's name, then " · " and the run model, else the model asked for, when there is one.
    QString runnerLabel() const;
};

inline constexpr EnumWords<DelegationRun::Status, 6> DelegationRunStatusWords{{{
    {DelegationRun::Status::queued, QLatin1StringView("queued")},
    {DelegationRun::Status::running, QLatin1StringView("running")},
    {DelegationRun::Status::done, QLatin1StringView("done")},
    {DelegationRun::Status::failed, QLatin1StringView("failed")},
    {DelegationRun::Status::canceled, QLatin1StringView("canceled")},
    {DelegationRun::Status::expired, QLatin1StringView("expired")},
}}};
inline constexpr EnumWords<DelegationRun::Stage, 5> DelegationRunStageWords{{{
    {DelegationRun::Stage::received, QLatin1StringView("received")},
    {DelegationRun::Stage::starting, QLatin1StringView("starting")},
    {DelegationRun::Stage::working, QLatin1StringView("working")},
    {DelegationRun::Stage::waiting, QLatin1StringView("waiting")},
    {DelegationRun::Stage::finishing, QLatin1StringView("finishing")},
}}};
inline constexpr EnumWords<DelegationRun::Outcome, 1> DelegationRunOutcomeWords{{{
    {DelegationRun::Outcome::blocked, QLatin1StringView("blocked")},
}}};

inline QString toWire(DelegationRun::Status value)
{
    return DelegationRunStatusWords.text(value);
}
inline QString toWire(DelegationRun::Stage value)
{
    return DelegationRunStageWords.text(value);
}
inline QString toWire(DelegationRun::Outcome value)
{
    return DelegationRunOutcomeWords.text(value);
}

// The select texts for "delegate_dispatches": the twenty-five base columns, and all twenty-seven (the base
// followed by "waiting_on" and "outcome"). Made once per process.
const QString &delegationRunBaseColumns();
const QString &delegationRunColumns();

// The one-line status of a run. `agentName` names the agent in finished sentences; `macName` (inserted as given)
// and `isMacOnline` describe the Mac, whose online state matters only for queued work.
QString runStatusSentence(const DelegationRun &run, const QString &agentName, const std::optional<QString> &macName,
                          bool isMacOnline);

std::size_t qHash(const DelegationRun::Phase &phase, std::size_t seed = 0);
std::size_t qHash(const DelegationRun &run, std::size_t seed = 0);

} // namespace tandro
