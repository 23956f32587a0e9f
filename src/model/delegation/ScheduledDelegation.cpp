// Scheduled send rows and their update body.
#include "model/delegation/ScheduledDelegation.h"

#include "model/BackendDates.h"
#include "platform/Hashing.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"

namespace tandro {
namespace {

// Reads and writes whole rows of scheduled sends, and builds the smaller body that puts one back
// in the queue. The two row methods use the same twelve keys, so a new field has to be added to
// both and to qHash. The change body names just the columns it alters, so the ids, the attempt
// count and the creation time are not in it.
constexpr QLatin1StringView KeyAttempts("attempts"), KeyLastError("last_error"), KeySentAt("sent_at"),
    KeyWaitForBlocker("wait_for_blocker");

} // namespace

ScheduledDelegation ScheduledDelegation::fromJson(const QJsonObject &json)
{
    ScheduledDelegation send;
    send.id = json::requiredUuid(json, KeyId);
    send.message = json::optionalString(json, KeyMessage).value_or(QString());
    // A status word that is not in the table reads as pending, so isUnsent() counts such a row as
    // still to be sent.
    send.status = json::lenientWord(json, KeyStatus, ScheduledDelegationStateWords).value_or(State::pending);
    send.attempts = json::optionalInt(json, KeyAttempts).value_or(0);
    send.userId = json::requiredUuid(json, KeyUserId);
    send.taskId = json::requiredUuid(json, KeyTaskId);
    send.webhookId = json::requiredUuid(json, KeyWebhookId);
    send.sendAt = requiredTimestamp(json, KeySendAt);
    send.lastError = json::optionalString(json, KeyLastError);
    send.sentAt = optionalTimestamp(json, KeySentAt);
    // The fallback is the moment of decoding, so a row without this key can compare unequal to
    // itself when decoded again.
    send.createdAt = optionalTimestamp(json, KeyCreatedAt).value_or(TimeContext::now());
    send.waitForBlocker = json::optionalBool(json, KeyWaitForBlocker).value_or(false);
    return send;
}

QJsonObject ScheduledDelegation::toJson() const
{
    QJsonObject json;
    json.insert(KeyId, uuidText(id));
    json.insert(KeyMessage, message);
    json.insert(KeyStatus, toWire(status));
    json.insert(KeyAttempts, attempts);
    json.insert(KeyUserId, uuidText(userId));
    json.insert(KeyTaskId, uuidText(taskId));
    json.insert(KeyWebhookId, uuidText(webhookId));
    json.insert(KeySendAt, encodeBackendDate(sendAt));
    json::insertIfPresent(json, KeyLastError, lastError);
    insertTimestampIfPresent(json, KeySentAt, sentAt);
    json.insert(KeyCreatedAt, encodeBackendDate(createdAt));
    json.insert(KeyWaitForBlocker, waitForBlocker);
    return json;
}

bool ScheduledDelegation::isUnsent() const
{
    // A send under way still counts as unsent; sent, failed and canceled do not.
    return status == State::pending || status == State::sending;
}

QJsonObject ScheduledDelegationChange::toJson() const
{
    QJsonObject json;
    // Written by the shared formatter whatever encoder the caller uses, so the row always gets milliseconds and "Z".
    json.insert(KeySendAt, formatBackendTimestamp(sendAt));
    json.insert(KeyMessage, message);
    json.insert(KeyStatus, toWire(ScheduledDelegation::State::pending));
    // An explicit null clears the old error. Leaving the key out of a partial update would keep it
    // beside the pending status.
    json.insert(KeyLastError, QJsonValue(QJsonValue::Null));
    // When the flag is off the key is left out instead of written as true, so editing the time or
    // text says nothing about waiting.
    if (stopsWaiting) {
        json.insert(KeyWaitForBlocker, false);
    }
    return json;
}

std::size_t qHash(const ScheduledDelegation &send, std::size_t seed)
{
    return qHashMulti(seed, send.id, send.userId, send.taskId, send.webhookId, send.message, send.sendAt,
                      ScheduledDelegationStateWords.word(send.status), send.attempts, hashOptional(send.lastError),
                      hashOptional(send.sentAt), send.createdAt, send.waitForBlocker);
}

} // namespace tandro
