// Listener rows, their health reports and the online and usage questions.
#include "model/delegation/DelegateListener.h"

#include "model/BackendDates.h"
#include "platform/Hashing.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"

namespace tandro {
namespace {

// Decodes and encodes a listener row together with the health report nested in it, and answers
// whether the Mac is online and whether it reports usage. The row decoder hands its health object
// to the report decoder, which hands each CLI entry on to CLIHealth; an exception at any depth
// fails the whole row. Code that works per runner goes through entry(), which maps a runner to its
// field.
constexpr QLatin1StringView KeyClaude("claude"), KeyCodex("codex");
constexpr QLatin1StringView KeyHealth("health"), KeyLastSeenAt("last_seen_at");

// Keeps "no report for this CLI" apart from "a broken report": a missing entry gives nothing,
// while a present one must decode or its exception passes through to the caller.
std::optional<CLIHealth> optionalHealth(const QJsonObject &json, QLatin1StringView key)
{
    if (const std::optional<QJsonObject> entry = json::optionalObject(json, key)) {
        return CLIHealth::fromJson(*entry);
    }
    return std::nullopt;
}

} // namespace

ListenerHealth ListenerHealth::fromJson(const QJsonObject &json)
{
    ListenerHealth health;
    health.claude = optionalHealth(json, KeyClaude);
    health.codex = optionalHealth(json, KeyCodex);
    health.checkedAt = optionalTimestamp(json, KeyCheckedAt);
    return health;
}

QJsonObject ListenerHealth::toJson() const
{
    QJsonObject json;
    if (claude) {
        json.insert(KeyClaude, claude->toJson());
    }
    if (codex) {
        json.insert(KeyCodex, codex->toJson());
    }
    insertTimestampIfPresent(json, KeyCheckedAt, checkedAt);
    return json;
}

const std::optional<CLIHealth> &ListenerHealth::entry(AIRunner runner) const
{
    // A new runner needs a field and a case here, because hasUsage calls this for every runner in
    // the word table.
    switch (runner) {
    case AIRunner::claude:
        return claude;
    case AIRunner::codex:
        return codex;
    }
    Q_UNREACHABLE();
    return claude;
}

std::optional<CLIHealth> &ListenerHealth::entry(AIRunner runner)
{
    // as_const selects the const overload; without it this function would call itself without end.
    // Casting the const away is legal because this overload runs only on a non-const object.
    return const_cast<std::optional<CLIHealth> &>(std::as_const(*this).entry(runner));
}

DelegateListener DelegateListener::fromJson(const QJsonObject &json)
{
    DelegateListener listener;
    listener.id = json::requiredUuid(json, KeyId);
    listener.name = json::requiredString(json, KeyName);
    listener.enabled = json::requiredBool(json, KeyEnabled);
    // The key must be there, but {} is enough: it decodes to a report with all three fields empty.
    listener.health = ListenerHealth::fromJson(json::requiredObject(json, KeyHealth));
    listener.userId = json::requiredUuid(json, KeyUserId);
    listener.lastSeenAt = requiredTimestamp(json, KeyLastSeenAt);
    return listener;
}

QJsonObject DelegateListener::toJson() const
{
    QJsonObject json;
    json.insert(KeyId, uuidText(id));
    json.insert(KeyName, name);
    json.insert(KeyEnabled, enabled);
    json.insert(KeyHealth, health.toJson());
    json.insert(KeyUserId, uuidText(userId));
    json.insert(KeyLastSeenAt, encodeBackendDate(lastSeenAt));
    return json;
}

bool DelegateListener::hasUsage() const
{
    for (const AIRunner runner : AIRunnerWords.all()) {
        const std::optional<CLIHealth> &entry = health.entry(runner);
        // Both levels are optional: a CLI may have no entry, or an entry without usage.
        if (entry && entry->usage) {
            return true;
        }
    }
    return false;
}

bool DelegateListener::isOnline(const QDateTime &now) const
{
    // Last seen at 10:00:00, the Mac is online at 10:02:59 (179000 ms) and no longer at 10:03:00
    // (180000 ms). A last-seen time after now gives a negative difference, which also passes.
    return enabled && lastSeenAt.msecsTo(now) < OnlineWindowMs;
}

std::size_t qHash(const ListenerHealth &health, std::size_t seed)
{
    return qHashMulti(seed, hashOptional(health.claude), hashOptional(health.codex), hashOptional(health.checkedAt));
}

std::size_t qHash(const DelegateListener &listener, std::size_t seed)
{
    // The nested report is hashed by the overload above, so a changed CLI entry also changes the
    // input of the row's hash.
    return qHashMulti(seed, listener.id, listener.userId, listener.name, listener.enabled, listener.health,
                      listener.lastSeenAt);
}

} // namespace tandro
