// The wire forms of the listener's records.
#include "listener/ListenerRecords.h"

#include "model/BackendDates.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"

namespace tandro {
// The health value supplies its own JSON form, so a change to that form changes what this row
// writes without any edit here.
QJsonObject ListenerRow::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), uuidText(id)},          {QStringLiteral("name"), name},
        {QStringLiteral("enabled"), enabled},          {QStringLiteral("health"), health.toJson()},
        {QStringLiteral("user_id"), uuidText(userId)}, {QStringLiteral("last_seen_at"), encodeBackendDate(lastSeenAt)},
    };
}

// Status and stage are fixed here rather than held as fields, so a claim always moves both
// together and the caller supplies only the listener and the time.
QJsonObject ClaimPatch::toJson() const
{
    return QJsonObject{
        {KeyStatus, QStringLiteral("running")},
        {KeyStage, QStringLiteral("received")},
        {QStringLiteral("listener_id"), uuidText(listenerId)},
        {QStringLiteral("claimed_at"), encodeBackendDate(claimedAt)},
    };
}

QJsonObject StagePatch::toJson() const
{
    QJsonObject json{{KeyStage, stage}};
    json::insertIfPresent(json, QLatin1StringView("run_model"), runModel);
    // Keeps the first 40 characters: a text of 52 loses its last 12, a shorter one passes
    // unchanged. A present but empty string is still written, as only an unset optional skips the
    // key.
    if (cliVersion) {
        json.insert(QStringLiteral("cli_version"), cliVersion->left(CLIVersionLimit));
    }
    insertTimestampIfPresent(json, QLatin1StringView("started_at"), startedAt);
    json::insertIfPresent(json, KeySessionId, sessionId);
    json::insertIfPresent(json, QLatin1StringView("continuation"), continuation);
    // The clear wins over the text: with both set, null is written and waitingOn is ignored. The
    // null must be explicit, because a key left out keeps the old value. When the agent works
    // again after waiting, the patch is {"stage": "working", "waiting_on": null}.
    if (clearsWaiting) {
        json.insert(QStringLiteral("waiting_on"), QJsonValue::Null);
    } else {
        json::insertIfPresent(json, QLatin1StringView("waiting_on"), waitingOn);
    }
    return json;
}

QJsonObject SessionPatch::toJson() const
{
    return QJsonObject{{KeySessionId, sessionId}};
}

// A run that is "done" with exit code 0 and a result writes "error" as null and has no "outcome"
// key. Unlike the CLI version in StagePatch, the error text is not cut here; it goes out at the
// length it was given.
QJsonObject FinishPatch::toJson() const
{
    QJsonObject json{{KeyStatus, status}};
    json::insertIfPresent(json, QLatin1StringView("outcome"), outcome);
    json.insert(QStringLiteral("finished_at"), encodeBackendDate(finishedAt));
    json.insert(QStringLiteral("exit_code"), json::valueOrNull(exitCode));
    json.insert(QStringLiteral("error"), json::valueOrNull(error));
    json.insert(QStringLiteral("result"), json::valueOrNull(result));
    return json;
}

QJsonObject SummaryPatch::toJson() const
{
    return QJsonObject{
        {QStringLiteral("progress_summary"), json::valueOrNull(progressSummary)},
        {KeySummarizedAt, encodeBackendDate(summarizedAt)},
        {KeySummaryError, json::valueOrNull(summaryError)},
    };
}

// With no error set, only the time is sent, so an earlier "summary_error" also stays; SummaryPatch
// would replace it with null.
QJsonObject SummaryErrorPatch::toJson() const
{
    QJsonObject json{{KeySummarizedAt, encodeBackendDate(summarizedAt)}};
    json::insertIfPresent(json, KeySummaryError, summaryError);
    return json;
}

TaskRow TaskRow::fromJson(const QJsonObject &json)
{
    return TaskRow{json::optionalUuid(json, QLatin1StringView("project_id"))};
}

FolderRow FolderRow::fromJson(const QJsonObject &json)
{
    return FolderRow{json::requiredString(json, QLatin1StringView("folder"))};
}

RouteRow RouteRow::fromJson(const QJsonObject &json)
{
    const QLatin1StringView key("params");
    // Absent and null are settled before the strict read. A value of any other kind still goes
    // through requiredParams and does not count as none.
    if (!json::hasValue(json, key)) {
        return RouteRow{};
    }
    return RouteRow{coding::requiredParams(json, key)};
}

RouteNameRow RouteNameRow::fromJson(const QJsonObject &json)
{
    return RouteNameRow{json::requiredUuid(json, QLatin1StringView("id")),
                        json::requiredString(json, QLatin1StringView("name"))};
}

TaskTitleRow TaskTitleRow::fromJson(const QJsonObject &json)
{
    return TaskTitleRow{json::requiredString(json, QLatin1StringView("title"))};
}

} // namespace tandro
