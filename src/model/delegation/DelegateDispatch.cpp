// Strict decoding and encoding of dispatch rows.
#include "model/delegation/DelegateDispatch.h"

#include "model/BackendDates.h"
#include "platform/Hashing.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"

namespace tandro {
namespace {

// Turns a dispatch row from JSON into a typed record and back, and answers two small questions
// about it. Decoding goes key by key through helpers that throw, so the caller gets either a whole
// record or an exception. Encoding mirrors it with the same key constants, which lets a written
// row be read back by the decoder. The hash covers the same fields as the defaulted equality in
// the header. A new field therefore has to be added to decoding, encoding and hashing together,
// while equality picks it up by itself.
constexpr QLatin1StringView KeyPrompt("prompt"), KeyContinuation("continuation"), KeyFollowUpOf("follow_up_of"),
    KeyFollowUpPrompt("follow_up_prompt");

} // namespace

DelegateDispatch DelegateDispatch::fromJson(const QJsonObject &json)
{
    // Filled in place and returned only at the end: a throw from any line below discards the
    // partly filled record, so its default runner and status never reach a caller.
    DelegateDispatch dispatch;
    dispatch.id = json::requiredUuid(json, KeyId);
    dispatch.source = json::requiredString(json, KeySource);
    dispatch.runner = json::requiredWord(json, KeyRunner, AIRunnerWords);
    dispatch.model = json::optionalString(json, KeyModel);
    dispatch.effort = json::optionalString(json, KeyEffort);
    dispatch.prompt = json::requiredString(json, KeyPrompt);
    dispatch.params = coding::requiredParams(json, KeyParams);
    // Only words from the status table get through, which is what lets isFinished treat its six
    // cases as complete.
    dispatch.status = json::requiredWord(json, KeyStatus, DelegateDispatchStatusWords);
    dispatch.error = json::optionalString(json, KeyError);
    dispatch.continuation = json::optionalString(json, KeyContinuation);
    dispatch.outcome = json::optionalString(json, KeyOutcome);
    dispatch.userId = json::requiredUuid(json, KeyUserId);
    dispatch.webhookId = json::requiredUuid(json, KeyWebhookId);
    // From here on, required and optional keys are mixed. A dispatch without a task or one that no
    // listener has taken yet decodes with these fields empty.
    dispatch.taskId = json::optionalUuid(json, KeyTaskId);
    dispatch.listenerId = json::optionalUuid(json, KeyListenerId);
    dispatch.exitCode = json::optionalInt(json, KeyExitCode);
    dispatch.expiresAt = requiredTimestamp(json, KeyExpiresAt);
    dispatch.createdAt = requiredTimestamp(json, KeyCreatedAt);
    dispatch.finishedAt = optionalTimestamp(json, KeyFinishedAt);
    dispatch.cancelRequestedAt = optionalTimestamp(json, KeyCancelRequestedAt);
    dispatch.summaryRequestedAt = optionalTimestamp(json, KeySummaryRequestedAt);
    dispatch.summarizedAt = optionalTimestamp(json, KeySummarizedAt);
    dispatch.followUpOf = json::optionalUuid(json, KeyFollowUpOf);
    dispatch.followUpPrompt = json::optionalString(json, KeyFollowUpPrompt);
    dispatch.sessionId = json::optionalString(json, KeySessionId);
    return dispatch;
}

QJsonObject DelegateDispatch::toJson() const
{
    QJsonObject json;
    json.insert(KeyId, uuidText(id));
    json.insert(KeySource, source);
    json.insert(KeyRunner, toWire(runner));
    // An absent optional leaves its key out instead of writing null. The decoder reads a missing
    // key as absent, so the field survives a round trip.
    json::insertIfPresent(json, KeyModel, model);
    json::insertIfPresent(json, KeyEffort, effort);
    json.insert(KeyPrompt, prompt);
    json.insert(KeyParams, coding::paramsToJson(params));
    json.insert(KeyStatus, toWire(status));
    json::insertIfPresent(json, KeyError, error);
    json::insertIfPresent(json, KeyContinuation, continuation);
    json::insertIfPresent(json, KeyOutcome, outcome);
    json.insert(KeyUserId, uuidText(userId));
    json.insert(KeyWebhookId, uuidText(webhookId));
    json::insertIfPresent(json, KeyTaskId, taskId);
    json::insertIfPresent(json, KeyListenerId, listenerId);
    json::insertIfPresent(json, KeyExitCode, exitCode);
    json.insert(KeyExpiresAt, encodeBackendDate(expiresAt));
    json.insert(KeyCreatedAt, encodeBackendDate(createdAt));
    insertTimestampIfPresent(json, KeyFinishedAt, finishedAt);
    insertTimestampIfPresent(json, KeyCancelRequestedAt, cancelRequestedAt);
    insertTimestampIfPresent(json, KeySummaryRequestedAt, summaryRequestedAt);
    insertTimestampIfPresent(json, KeySummarizedAt, summarizedAt);
    json::insertIfPresent(json, KeyFollowUpOf, followUpOf);
    json::insertIfPresent(json, KeyFollowUpPrompt, followUpPrompt);
    json::insertIfPresent(json, KeySessionId, sessionId);
    return json;
}

bool DelegateDispatch::isFinished(Status status)
{
    // There is no default label, so a compiler that checks enum switches can point here when a
    // status is added.
    switch (status) {
    case Status::queued:
    case Status::running:
        return false;
    case Status::done:
    case Status::failed:
    case Status::canceled:
    case Status::expired:
        return true;
    }
    // Reaching this is undefined behaviour, so a Status must never be cast from an unchecked
    // number. The return after it only satisfies compilers that expect a value on every path.
    Q_UNREACHABLE();
    return true;
}

QString DelegateDispatch::followUpText() const
{
    // A follow-up text of "  " counts as missing: with the prompt "Fix login" the result is "Fix
    // login". The prompt itself is returned unchecked, even if it is empty.
    return nonBlank(followUpPrompt).value_or(prompt);
}

std::size_t qHash(const DelegateDispatch &dispatch, std::size_t seed)
{
    // Equal dispatches must hash equally, so only fields that equality compares may go in. Runner
    // and status are hashed through their wire words. The parameters are hashed as a sequence of
    // key and value pairs, which relies on equal maps iterating in the same order.
    return qHashMulti(
        seed, dispatch.id, dispatch.userId, dispatch.webhookId, hashOptional(dispatch.taskId), dispatch.source,
        AIRunnerWords.word(dispatch.runner), hashOptional(dispatch.model), hashOptional(dispatch.effort),
        dispatch.prompt, qHashRange(dispatch.params.constKeyValueBegin(), dispatch.params.constKeyValueEnd()),
        DelegateDispatchStatusWords.word(dispatch.status), hashOptional(dispatch.listenerId),
        hashOptional(dispatch.exitCode), hashOptional(dispatch.error), dispatch.expiresAt, dispatch.createdAt,
        hashOptional(dispatch.finishedAt), hashOptional(dispatch.cancelRequestedAt),
        hashOptional(dispatch.summaryRequestedAt), hashOptional(dispatch.summarizedAt),
        hashOptional(dispatch.followUpOf), hashOptional(dispatch.followUpPrompt), hashOptional(dispatch.sessionId),
        hashOptional(dispatch.continuation), hashOptional(dispatch.outcome));
}

} // namespace tandro
