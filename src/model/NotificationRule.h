// Which changes notify the user and from whom: one row of the backend table "notification_rules" per user and
// event, and the default rules made for a user who has none.
#pragma once

#include "platform/EnumWords.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <array>

namespace tandro {

enum class NotificationEvent {
    taskDrafted,
    taskCreated,
    taskStatusChanged,
    taskCompleted,
    taskUpdated,
    taskAttached,
    taskDelegated,
    taskDeleted,
    projectCreated,
    projectUpdated,
    projectDeleted
};

enum class NotificationActor { any, agent, user };

// In declaration order, which is also the order in which all events are offered.
inline constexpr EnumWords<NotificationEvent, 11> NotificationEventWords{{{
    {NotificationEvent::taskDrafted, QLatin1StringView("task.drafted")},
    {NotificationEvent::taskCreated, QLatin1StringView("task.created")},
    {NotificationEvent::taskStatusChanged, QLatin1StringView("task.status_changed")},
    {NotificationEvent::taskCompleted, QLatin1StringView("task.completed")},
    {NotificationEvent::taskUpdated, QLatin1StringView("task.updated")},
    {NotificationEvent::taskAttached, QLatin1StringView("task.attached")},
    {NotificationEvent::taskDelegated, QLatin1StringView("task.delegated")},
    {NotificationEvent::taskDeleted, QLatin1StringView("task.deleted")},
    {NotificationEvent::projectCreated, QLatin1StringView("project.created")},
    {NotificationEvent::projectUpdated, QLatin1StringView("project.updated")},
    {NotificationEvent::projectDeleted, QLatin1StringView("project.deleted")},
}}};
inline constexpr EnumWords<NotificationActor, 3> NotificationActorWords{{{
    {NotificationActor::any, QLatin1StringView("any")},
    {NotificationActor::agent, QLatin1StringView("agent")},
    {NotificationActor::user, QLatin1StringView("user")},
}}};

inline QString toWire(NotificationEvent value)
{
    return NotificationEventWords.text(value);
}
inline QString toWire(NotificationActor value)
{
    return NotificationActorWords.text(value);
}

// The events whose default rule is on, in this order.
inline constexpr std::array<NotificationEvent, 3> DefaultOnNotificationEvents{
    NotificationEvent::taskDrafted, NotificationEvent::taskStatusChanged, NotificationEvent::taskCompleted};

// Decoding: "id", "user_id" and "event" are required, and an event word outside the eleven fails the row with
// DecodeError "Unknown event" on the key "event"; an unknown, null or missing actor gives any; missing or null
// switches give true. A value of the wrong JSON type throws DecodeError. Encoding writes every key.
struct NotificationRule
{
    QUuid id;
    QUuid userId;
    NotificationEvent event = NotificationEvent::taskDrafted;
    NotificationActor actor = NotificationActor::any;
    bool enabled = true;
    bool inApp = true;
    bool push = true;

    bool operator==(const NotificationRule &) const = default;

    // A new rule with a random id: on, for agents' changes, for the default-on events; off, for anyone's changes,
    // for the others. In-app and push delivery are on either way.
    static NotificationRule defaultRule(NotificationEvent event, const QUuid &userId);

    static NotificationRule fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

size_t qHash(const NotificationRule &rule, size_t seed = 0);

} // namespace tandro
