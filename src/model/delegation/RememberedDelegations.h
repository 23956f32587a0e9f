// This device's notes of which tasks were handed to an agent, per user, kept in the group defaults store shared
// with the widget.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <optional>

namespace tandro {

class DefaultsStore;

// One remembered delegation. Its JSON keys are the field names (camel case), unlike backend rows. Decoding is
// strict: "taskId", "agent" and "delegatedAt" are required, "webhookId" optional.
struct Delegation
{
    QUuid taskId;
    std::optional<QUuid> webhookId; // the route, when known
    QString agent;                  // the name the agent is shown under
    QDateTime delegatedAt;

    bool operator==(const Delegation &) const = default;

    static Delegation fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

using DelegationMap = QHash<QUuid, Delegation>; // by task id

// "delegations." followed by the user id in lower case.
QString delegationsKey(const QUuid &userId);

// Operations on the shared group store, falling back to the app's own store when the group's cannot be opened.
// None of them throws or reports anything: a failed save leaves the previous entry, a failed load gives no notes.
//
// Saving writes the whole map as one UTF-8 JSON array (data) under the user's key; an empty map writes an empty
// array. Loading gives the map in array order, the first note of a task winning; any undecodable element (or a
// stored value that is not data) gives an empty map. Clearing removes the user's key.
void saveDelegations(const DelegationMap &delegations, const QUuid &userId);
DelegationMap loadDelegations(const QUuid &userId);
void clearDelegations(const QUuid &userId);

// The same against given stores: `group` is the app group's store, or null when it cannot be opened, and
// `standard` the app's own store used then.
void saveDelegations(const DelegationMap &delegations, const QUuid &userId, DefaultsStore *group,
                     DefaultsStore &standard);
DelegationMap loadDelegations(const QUuid &userId, DefaultsStore *group, DefaultsStore &standard);
void clearDelegations(const QUuid &userId, DefaultsStore *group, DefaultsStore &standard);

std::size_t qHash(const Delegation &delegation, std::size_t seed = 0);

} // namespace tandro
