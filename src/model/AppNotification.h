// An in-app notification: a row of the backend table "notifications", written by the backend when a change
// matches one of the user's notification rules.
#pragma once

#include "model/Activity.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace tandro {

// Decoding is lenient: "event" keeps any word, even one that is no NotificationEvent; missing texts are empty;
// entity, actor, device and source read as for an Activity; a missing "push" is false. Only a missing, null or
// malformed id, user id, entity id or creation time, a malformed optional UUID or date, or a value of the wrong JSON
// type throws DecodeError. Encoding leaves absent optional values out.
struct AppNotification
{
    QUuid id;
    QUuid userId;
    std::optional<QUuid> activityId;
    QString event;
    QString title;
    QString body;
    Activity::Entity entity = Activity::Entity::task;
    QUuid entityId;
    std::optional<QUuid> taskId;
    std::optional<QUuid> projectId;
    std::optional<QString> projectName;
    Activity::Actor actor = Activity::Actor::user;
    std::optional<QString> agentLabel;
    std::optional<QUuid> agentKeyId;
    std::optional<DeviceKind> device;
    Activity::Source source = Activity::Source::app;
    bool push = false;
    std::optional<QDateTime> pushSentAt;
    std::optional<QDateTime> readAt; // none while unread
    QDateTime createdAt;

    bool operator==(const AppNotification &) const = default;

    static AppNotification fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

size_t qHash(const AppNotification &notification, size_t seed = 0);

} // namespace tandro
