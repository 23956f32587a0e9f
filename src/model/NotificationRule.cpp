// Notification rules: default rules, decoding and encoding.
#include "model/NotificationRule.h"

#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"

#include <QHash>

#include <algorithm>

namespace tandro {
namespace {

// Makes notification rules in two ways, from the defaults or from a JSON row, and turns them back
// into JSON or into a hash. Enum values cross into and out of JSON as words: fromWord looks them
// up on the way in, toWire writes them on the way out. Where fromJson falls back to a default, the
// original text is not kept, so encoding the rule again writes the default.
constexpr QLatin1StringView KeyInApp("in_app");

} // namespace

NotificationRule NotificationRule::defaultRule(NotificationEvent event, const QUuid &userId)
{
    // This one flag sets both the switch and the actor: taskDrafted gives an enabled rule for
    // agent, taskDeleted a disabled rule for any.
    const bool isDefaultOn = std::find(DefaultOnNotificationEvents.begin(), DefaultOnNotificationEvents.end(), event) !=
                             DefaultOnNotificationEvents.end();
    NotificationRule rule;
    // Each call draws a new id, so two default rules for the same user and event compare unequal.
    rule.id = QUuid::createUuid();
    rule.userId = userId;
    rule.event = event;
    rule.enabled = isDefaultOn;
    rule.actor = isDefaultOn ? NotificationActor::agent : NotificationActor::any;
    rule.inApp = true;
    rule.push = true;
    return rule;
}

NotificationRule NotificationRule::fromJson(const QJsonObject &json)
{
    NotificationRule rule;
    rule.id = json::requiredUuid(json, KeyId);
    rule.userId = json::requiredUuid(json, KeyUserId);
    const QString event = json::requiredString(json, KeyEvent);
    const std::optional<NotificationEvent> known = NotificationEventWords.fromWord(event);
    // Without this check the row would keep the struct's initial taskDrafted and act as a rule for
    // a different event.
    if (!known) {
        throw json::dataCorrupted(KeyEvent, QStringLiteral("Unknown event"));
    }
    rule.event = *known;
    const std::optional<QString> actor = json::optionalString(json, KeyActor);
    rule.actor =
        actor ? NotificationActorWords.fromWord(*actor).value_or(NotificationActor::any) : NotificationActor::any;
    rule.enabled = json::optionalBool(json, KeyEnabled).value_or(true);
    rule.inApp = json::optionalBool(json, KeyInApp).value_or(true);
    rule.push = json::optionalBool(json, KeyPush).value_or(true);
    return rule;
}

QJsonObject NotificationRule::toJson() const
{
    QJsonObject json;
    json.insert(KeyId, uuidText(id));
    json.insert(KeyEvent, toWire(event));
    json.insert(KeyActor, toWire(actor));
    json.insert(KeyEnabled, enabled);
    json.insert(KeyPush, push);
    json.insert(KeyUserId, uuidText(userId));
    json.insert(KeyInApp, inApp);
    return json;
}

size_t qHash(const NotificationRule &rule, size_t seed)
{
    // Equal enum values give equal words, so hashing the words agrees with operator==.
    return qHashMulti(seed, rule.id, rule.userId, toWire(rule.event), toWire(rule.actor), rule.enabled, rule.inApp,
                      rule.push);
}

} // namespace tandro
