// In-app notifications: lenient decoding and encoding.
#include "model/AppNotification.h"

#include "model/BackendDates.h"
#include "platform/Hashing.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"

#include <QHash>

namespace tandro {
namespace {

// Turns a notification row from JSON into a typed value and back, and gives it a hash for use in
// Qt containers. Reading and writing go through the same key constants, so a field that fromJson
// reads is found again under the name toJson wrote. Required readers throw DecodeError, so a
// caller gets a complete notification or none. No state is shared between calls.
constexpr QLatin1StringView KeyActivityId("activity_id"), KeyProjectName("project_name"), KeyPushSentAt("push_sent_at"),
    KeyReadAt("read_at");

} // namespace

AppNotification AppNotification::fromJson(const QJsonObject &json)
{
    AppNotification notification;
    notification.id = json::requiredUuid(json, KeyId);
    notification.userId = json::requiredUuid(json, KeyUserId);
    notification.activityId = json::optionalUuid(json, KeyActivityId);
    // A missing text becomes an empty string here, and toJson writes it unconditionally, so a row
    // decoded without this key is encoded with "" rather than without the key. The same holds for
    // the title and the body.
    notification.event = json::optionalString(json, KeyEvent).value_or(QString());
    notification.title = json::optionalString(json, KeyTitle).value_or(QString());
    notification.body = json::optionalString(json, KeyBody).value_or(QString());
    notification.entity = lenientActivityEntity(json, KeyEntity);
    notification.entityId = json::requiredUuid(json, KeyEntityId);
    notification.taskId = json::optionalUuid(json, KeyTaskId);
    notification.projectId = json::optionalUuid(json, KeyProjectId);
    notification.projectName = json::optionalString(json, KeyProjectName);
    notification.actor = lenientActivityActor(json, KeyActor);
    notification.agentLabel = json::optionalString(json, KeyAgentLabel);
    notification.agentKeyId = json::optionalUuid(json, KeyAgentKeyId);
    notification.device = lenientDeviceKind(json, KeyDevice);
    notification.source = lenientActivitySource(json, KeySource);
    notification.push = json::optionalBool(json, KeyPush).value_or(false);
    notification.pushSentAt = optionalTimestamp(json, KeyPushSentAt);
    notification.readAt = optionalTimestamp(json, KeyReadAt);
    notification.createdAt = requiredTimestamp(json, KeyCreatedAt);
    return notification;
}

// Fields that are plain members are written every time; optional members add their key only when
// they hold a value, so the result has no null standing for an absent one.
QJsonObject AppNotification::toJson() const
{
    QJsonObject json;
    json.insert(KeyId, uuidText(id));
    json.insert(KeyEvent, event);
    json.insert(KeyTitle, title);
    json.insert(KeyBody, body);
    json.insert(KeyEntity, toWire(entity));
    json.insert(KeyActor, toWire(actor));
    // The device needs its own test because toWire takes the enum value, not the optional around
    // it.
    if (device) {
        json.insert(KeyDevice, toWire(*device));
    }
    json.insert(KeySource, toWire(source));
    json.insert(KeyPush, push);
    json.insert(KeyUserId, uuidText(userId));
    json::insertIfPresent(json, KeyActivityId, activityId);
    json.insert(KeyEntityId, uuidText(entityId));
    json::insertIfPresent(json, KeyTaskId, taskId);
    json::insertIfPresent(json, KeyProjectId, projectId);
    json::insertIfPresent(json, KeyProjectName, projectName);
    json::insertIfPresent(json, KeyAgentLabel, agentLabel);
    json::insertIfPresent(json, KeyAgentKeyId, agentKeyId);
    insertTimestampIfPresent(json, KeyPushSentAt, pushSentAt);
    insertTimestampIfPresent(json, KeyReadAt, readAt);
    json.insert(KeyCreatedAt, encodeBackendDate(createdAt));
    return json;
}

// Covers the same fields as the defaulted operator==. When a field is added to the struct, add it
// here too: leaving it out keeps equal values hashing equally but makes notifications that differ
// only there collide. Enums are hashed by their wire words.
size_t qHash(const AppNotification &n, size_t seed)
{
    return qHashMulti(seed, n.id, n.userId, hashOptional(n.activityId), n.event, n.title, n.body, toWire(n.entity),
                      n.entityId, hashOptional(n.taskId), hashOptional(n.projectId), hashOptional(n.projectName),
                      toWire(n.actor), hashOptional(n.agentLabel), hashOptional(n.agentKeyId), hashOptional(n.device),
                      toWire(n.source), n.push, hashOptional(n.pushSentAt), hashOptional(n.readAt), n.createdAt);
}

} // namespace tandro
