// Remembered delegations: their JSON form and their entry in the group defaults store.
#include "model/delegation/RememberedDelegations.h"

#include "model/BackendDates.h"
#include "platform/DefaultsStore.h"
#include "platform/Hashing.h"
#include "platform/Json.h"
#include "platform/Text.h"

#include <QJsonArray>
#include <QLoggingCategory>

// Turns a user's delegations into one compact JSON array in a key-value store, and back again. The
// overloads that take no store only forward to the ones that do, so the rules live in one place.
// An entry is handled as a whole in both directions: one invalid time stops a save before anything
// is written, and one bad element empties the result of a load.
Q_LOGGING_CATEGORY(lcDelegations, "tandro.model.delegations")

namespace tandro {
namespace {

constexpr QLatin1StringView KeyStoredTaskId("taskId"), KeyStoredWebhookId("webhookId"), KeyAgent("agent"),
    KeyDelegatedAt("delegatedAt");

// Save, load and clear all choose through here, so given the same arguments they reach the same
// store. Nothing is copied between the two: notes saved while the group was null stay in the
// standard store.
DefaultsStore &storeFor(DefaultsStore *group, DefaultsStore &standard)
{
    return group ? *group : standard;
}

} // namespace

Delegation Delegation::fromJson(const QJsonObject &json)
{
    Delegation delegation;
    delegation.taskId = json::requiredUuid(json, KeyStoredTaskId);
    delegation.webhookId = json::optionalUuid(json, KeyStoredWebhookId);
    delegation.agent = json::requiredString(json, KeyAgent);
    delegation.delegatedAt = requiredTimestamp(json, KeyDelegatedAt);
    return delegation;
}

QJsonObject Delegation::toJson() const
{
    QJsonObject json;
    json.insert(KeyStoredTaskId, uuidText(taskId));
    json::insertIfPresent(json, KeyStoredWebhookId, webhookId);
    json.insert(KeyAgent, agent);
    json.insert(KeyDelegatedAt, encodeBackendDate(delegatedAt));
    return json;
}

// Entries already stored are found by this exact text, so another prefix or letter case would
// leave them unreachable.
QString delegationsKey(const QUuid &userId)
{
    return QStringLiteral("delegations.") + uuidTextLower(userId);
}

void saveDelegations(const DelegationMap &delegations, const QUuid &userId)
{
    saveDelegations(delegations, userId, &DefaultsStore::group(), DefaultsStore::app());
}

DelegationMap loadDelegations(const QUuid &userId)
{
    return loadDelegations(userId, &DefaultsStore::group(), DefaultsStore::app());
}

void clearDelegations(const QUuid &userId)
{
    clearDelegations(userId, &DefaultsStore::group(), DefaultsStore::app());
}

void saveDelegations(const DelegationMap &delegations, const QUuid &userId, DefaultsStore *group,
                     DefaultsStore &standard)
{
    // QHash has no fixed order, so two saves of equal maps may write their elements in different
    // orders.
    QJsonArray array;
    for (const Delegation &delegation : delegations) {
        // A time that cannot be written would make the whole entry unreadable; keep the previous one instead.
        if (!delegation.delegatedAt.isValid()) {
            qCWarning(lcDelegations) << "not saving remembered delegations: a delegation has no valid time";
            return;
        }
        array.append(delegation.toJson());
    }
    storeFor(group, standard).setValue(delegationsKey(userId), json::compact(array));
}

DelegationMap loadDelegations(const QUuid &userId, DefaultsStore *group, DefaultsStore &standard)
{
    const std::optional<QByteArray> stored = storeFor(group, standard).data(delegationsKey(userId));
    if (!stored) {
        return {};
    }
    DelegationMap delegations;
    try {
        for (const QJsonValue &element : json::parseArray(*stored)) {
            if (!element.isObject()) {
                // Also drops the notes decoded so far: an array of one good object and the number
                // 5 gives an empty map, not one note.
                return {};
            }
            Delegation delegation = Delegation::fromJson(element.toObject());
            // QHash::insert would replace an existing value, so this test is what lets the first
            // note of a task win.
            if (!delegations.contains(delegation.taskId)) {
                delegations.insert(delegation.taskId, std::move(delegation));
            }
        }
    } catch (const DecodeError &error) {
        qCWarning(lcDelegations) << "ignoring unreadable remembered delegations:" << error.message();
        return {};
    }
    return delegations;
}

void clearDelegations(const QUuid &userId, DefaultsStore *group, DefaultsStore &standard)
{
    storeFor(group, standard).remove(delegationsKey(userId));
}

// Hashes the same four fields that operator== compares, as equal values must hash alike.
std::size_t qHash(const Delegation &delegation, std::size_t seed)
{
    return qHashMulti(seed, delegation.taskId, hashOptional(delegation.webhookId), delegation.agent,
                      delegation.delegatedAt);
}

} // namespace tandro
