// Run rows as the task views read them, with their phase, questions and texts.
#include "model/delegation/DelegationRun.h"

#include "model/BackendDates.h"
#include "platform/Hashing.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"

namespace tandro {
namespace {

// Turns a dispatch row into a DelegationRun and derives from it what the task views show. fromJson
// settles the defaults once; phase(), the yes-or-no questions, the reasons and runStatusSentence
// then work from those fields without changing them. In the phase and the sentence the status
// leads: the stage counts only while a run is running, the outcome only once it is done. The
// column lists name the keys fromJson reads, so a new field needs its place in the select text as
// well as in both JSON directions.
constexpr QLatin1StringView KeyRunModel("run_model"), KeyCliVersion("cli_version"), KeyClaimedAt("claimed_at"),
    KeyStartedAt("started_at"), KeyProgressSummary("progress_summary");

} // namespace

// The reader chosen for each column sets how strict it is: a required one fails the whole row, an
// optional one leaves the field without a value, and lenientWord turns an unknown word into none.
// As the run is returned only after the last read, a failing row never yields a half-filled one.
DelegationRun DelegationRun::fromJson(const QJsonObject &json)
{
    DelegationRun run;
    run.id = json::requiredUuid(json, KeyId);
    run.webhookId = json::requiredUuid(json, KeyWebhookId);
    run.taskId = json::optionalUuid(json, KeyTaskId);
    run.source = json::optionalString(json, KeySource).value_or(QStringLiteral("delegate"));
    // Only the exact word "codex" names Codex; rows written before the runner column existed ran Claude Code.
    run.runner = json::optionalString(json, KeyRunner) == AIRunnerWords.text(AIRunner::codex) ? AIRunner::codex
                                                                                              : AIRunner::claude;
    run.model = json::optionalString(json, KeyModel);
    run.effort = json::optionalString(json, KeyEffort);
    // An unknown status word becomes running, so such a run counts as active and, without a stage,
    // shows as received.
    run.status = json::lenientWord(json, KeyStatus, DelegationRunStatusWords).value_or(Status::running);
    run.stage = json::lenientWord(json, KeyStage, DelegationRunStageWords);
    run.listenerId = json::optionalUuid(json, KeyListenerId);
    run.runModel = json::optionalString(json, KeyRunModel);
    run.cliVersion = json::optionalString(json, KeyCliVersion);
    run.error = json::optionalString(json, KeyError);
    run.result = json::optionalString(json, KeyResult);
    run.exitCode = json::optionalInt(json, KeyExitCode);
    run.createdAt = requiredTimestamp(json, KeyCreatedAt);
    run.claimedAt = optionalTimestamp(json, KeyClaimedAt);
    run.startedAt = optionalTimestamp(json, KeyStartedAt);
    run.finishedAt = optionalTimestamp(json, KeyFinishedAt);
    run.expiresAt = optionalTimestamp(json, KeyExpiresAt);
    run.cancelRequestedAt = optionalTimestamp(json, KeyCancelRequestedAt);
    run.summaryRequestedAt = optionalTimestamp(json, KeySummaryRequestedAt);
    run.progressSummary = json::optionalString(json, KeyProgressSummary);
    run.summarizedAt = optionalTimestamp(json, KeySummarizedAt);
    run.summaryError = json::optionalString(json, KeySummaryError);
    run.waitingOn = json::optionalString(json, KeyWaitingOn);
    run.outcome = json::lenientWord(json, KeyOutcome, DelegationRunOutcomeWords);
    return run;
}

QJsonObject DelegationRun::toJson() const
{
    QJsonObject json;
    json.insert(KeyId, uuidText(id));
    json.insert(KeySource, source);
    json.insert(KeyRunner, toWire(runner));
    json::insertIfPresent(json, KeyModel, model);
    json::insertIfPresent(json, KeyEffort, effort);
    // Writes the decoded value, not the word that was read: a row with an unknown status goes out
    // as "running".
    json.insert(KeyStatus, toWire(status));
    if (stage) {
        json.insert(KeyStage, toWire(*stage));
    }
    json::insertIfPresent(json, KeyError, error);
    json::insertIfPresent(json, KeyResult, result);
    json.insert(KeyWebhookId, uuidText(webhookId));
    json::insertIfPresent(json, KeyTaskId, taskId);
    json::insertIfPresent(json, KeyListenerId, listenerId);
    json::insertIfPresent(json, KeyRunModel, runModel);
    json::insertIfPresent(json, KeyCliVersion, cliVersion);
    json::insertIfPresent(json, KeyExitCode, exitCode);
    json.insert(KeyCreatedAt, encodeBackendDate(createdAt));
    insertTimestampIfPresent(json, KeyClaimedAt, claimedAt);
    insertTimestampIfPresent(json, KeyStartedAt, startedAt);
    insertTimestampIfPresent(json, KeyFinishedAt, finishedAt);
    insertTimestampIfPresent(json, KeyExpiresAt, expiresAt);
    insertTimestampIfPresent(json, KeyCancelRequestedAt, cancelRequestedAt);
    insertTimestampIfPresent(json, KeySummaryRequestedAt, summaryRequestedAt);
    json::insertIfPresent(json, KeyProgressSummary, progressSummary);
    insertTimestampIfPresent(json, KeySummarizedAt, summarizedAt);
    json::insertIfPresent(json, KeySummaryError, summaryError);
    json::insertIfPresent(json, KeyWaitingOn, waitingOn);
    if (outcome) {
        json.insert(KeyOutcome, toWire(*outcome));
    }
    return json;
}

// The status picks the case; stage and outcome only refine it. A failed run whose outcome is
// blocked is therefore failed, and expired runs share that case.
DelegationRun::Phase DelegationRun::phase() const
{
    switch (status) {
    case Status::queued:
        return Phase::of(Phase::Case::waiting);
    case Status::running:
        return Phase::running(stage.value_or(Stage::received));
    case Status::done:
        return Phase::of(outcome == Outcome::blocked ? Phase::Case::blocked : Phase::Case::completed);
    case Status::failed:
    case Status::expired:
        return Phase::of(Phase::Case::failed);
    case Status::canceled:
        return Phase::of(Phase::Case::canceled);
    }
    // The switch has no default, so a compiler can point out a status added without a case.
    // Reaching this line is undefined behaviour in a release build.
    Q_UNREACHABLE();
    return Phase::of(Phase::Case::failed);
}

bool DelegationRun::isActive() const
{
    return status == Status::queued || status == Status::running;
}

bool DelegationRun::isCancelling() const
{
    return status == Status::running && cancelRequestedAt.has_value();
}

bool DelegationRun::isClaimed() const
{
    // Both parts are needed: a queued run is unclaimed even with a listener id, and a canceled run
    // without one is unclaimed too.
    return listenerId.has_value() && status != Status::queued;
}

bool DelegationRun::endedUnsuccessfully() const
{
    return status == Status::failed || status == Status::canceled || status == Status::expired;
}

bool DelegationRun::isBlocked() const
{
    return status == Status::done && outcome == Outcome::blocked;
}

bool DelegationRun::isWaiting() const
{
    return status == Status::running && stage == Stage::waiting;
}

std::optional<QString> DelegationRun::blockedReason() const
{
    if (!isBlocked()) {
        return std::nullopt;
    }
    // The error comes first even though the run is done; a blank one falls through to the result.
    // With error "  " and result "Pick a plan", the reason is "Pick a plan".
    if (const std::optional<QString> reason = nonBlank(error)) {
        return reason;
    }
    return nonBlank(result);
}

std::optional<QString> DelegationRun::failureReason() const
{
    switch (status) {
    case Status::failed:
    case Status::canceled:
        // No default sentence here, unlike for expired: a failed run without an error gives
        // nothing, so callers must cope with a failure that has no reason.
        return error ? trimmedNonEmpty(*error) : std::nullopt;
    case Status::expired:
        return nonBlank(error).value_or(QStringLiteral("No Mac picked this up within a day."));
    case Status::queued:
    case Status::running:
    case Status::done:
        return std::nullopt;
    }
    Q_UNREACHABLE();
    return std::nullopt;
}

QString DelegationRun::runnerLabel() const
{
    const std::optional<QString> shownModel = runModel ? runModel : model;
    if (!shownModel) {
        return displayName(runner);
    }
    return displayName(runner) + PartSeparator + *shownModel;
}

// Leaves out waiting_on and outcome. Rows selected with this list decode with both missing, so
// phase() gives completed for a done run even if its stored outcome is blocked.
const QString &delegationRunBaseColumns()
{
    static const QString columns = QStringLiteral(
        "id, webhook_id, task_id, source, runner, model, effort, status, stage, listener_id, run_model, cli_version, "
        "error, result, exit_code, created_at, claimed_at, started_at, finished_at, expires_at, cancel_requested_at, "
        "summary_requested_at, progress_summary, summarized_at, summary_error");
    return columns;
}

const QString &delegationRunColumns()
{
    // Built on the base list, so a column added there reaches both; the text added here must begin
    // with a comma.
    static const QString columns = delegationRunBaseColumns() + QStringLiteral(", waiting_on, outcome");
    return columns;
}

// A cancel request does not change the sentence: a running run with one still reads by its stage,
// and isCancelling() tells the difference. The agent's name appears once the run is done or
// failed, the runner's name from the starting stage on.
QString runStatusSentence(const DelegationRun &run, const QString &agentName, const std::optional<QString> &macName,
                          bool isMacOnline)
{
    using Status = DelegationRun::Status;
    using Stage = DelegationRun::Stage;
    const QString runner = displayName(run.runner);
    switch (run.status) {
    case Status::queued:
        // An offline Mac is not named, even when macName is given.
        if (!isMacOnline) {
            return QStringLiteral("Waiting for your Mac \u2014 it isn't listening");
        }
        return QStringLiteral("Waiting for ") + macName.value_or(QStringLiteral("your Mac")) +
               QStringLiteral(" to pick it up");
    case Status::running:
        // A missing stage reads as received, the same fallback as in phase(); change both together
        // or the two disagree.
        switch (run.stage.value_or(Stage::received)) {
        case Stage::received:
            return macName.value_or(QStringLiteral("Your Mac")) + QStringLiteral(" received it");
        case Stage::starting:
            return QStringLiteral("Starting ") + runner;
        case Stage::working:
            return runner + QStringLiteral(" is working");
        case Stage::waiting:
            return runner + QStringLiteral(" is waiting on background work");
        case Stage::finishing:
            return runner + QStringLiteral(" is finishing");
        }
        break;
    case Status::done:
        return agentName + (run.outcome == DelegationRun::Outcome::blocked ? QStringLiteral(" needs you")
                                                                           : QStringLiteral(" finished"));
    case Status::failed:
        return agentName + QStringLiteral(" couldn't finish");
    case Status::canceled:
        return QStringLiteral("Canceled");
    case Status::expired:
        return QStringLiteral("No Mac picked it up");
    }
    Q_UNREACHABLE();
    return QString();
}

std::size_t qHash(const DelegationRun::Phase &phase, std::size_t seed)
{
    // The stage counts only while running, as in operator==.
    if (phase.kind == DelegationRun::Phase::Case::running) {
        return qHashMulti(seed, static_cast<int>(phase.kind), DelegationRunStageWords.word(phase.stage));
    }
    // A completed phase with stage working equals one with stage received. Hashing the stage here
    // would give equal phases different hashes, and a QSet could hold both.
    return qHashMulti(seed, static_cast<int>(phase.kind));
}

std::size_t qHash(const DelegationRun &run, std::size_t seed)
{
    // Everything hashed here also takes part in the defaulted operator==, so equal runs hash
    // alike. A field left out would only cost more collisions; adding something that == ignores
    // would break lookups.
    return qHashMulti(seed, run.id, run.webhookId, hashOptional(run.taskId), run.source, AIRunnerWords.word(run.runner),
                      hashOptional(run.model), hashOptional(run.effort), DelegationRunStatusWords.word(run.status),
                      hashOptional(run.stage), hashOptional(run.listenerId), hashOptional(run.runModel),
                      hashOptional(run.cliVersion), hashOptional(run.error), hashOptional(run.result),
                      hashOptional(run.exitCode), run.createdAt, hashOptional(run.claimedAt),
                      hashOptional(run.startedAt), hashOptional(run.finishedAt), hashOptional(run.expiresAt),
                      hashOptional(run.cancelRequestedAt), hashOptional(run.summaryRequestedAt),
                      hashOptional(run.progressSummary), hashOptional(run.summarizedAt), hashOptional(run.summaryError),
                      hashOptional(run.waitingOn), hashOptional(run.outcome));
}

} // namespace tandro
