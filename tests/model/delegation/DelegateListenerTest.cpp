// Listener rows: strict decoding, health reports, usage and the online test.
#include "model/delegation/DelegateListener.h"

#include "platform/Errors.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::object;
using test::utc;

// Pins down how a listener row is decoded and what the decoded listener answers about usage and
// being online. The tests start from one minimal valid row, swap a single key or field, and
// compare the decoded result or expect a DecodeError. Two small builders supply the health
// entries, with or without usage, so the cases differ in just the part under test. Times are
// passed in as a fixed instant, so no result depends on the real clock.
constexpr const char *ListenerRow = R"({
    "id": "99999999-8888-4777-8666-555555555555",
    "user_id": "6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b",
    "name": "Studio",
    "enabled": true,
    "health": {},
    "last_seen_at": "2026-03-01T09:30:00.000Z"
})";

QJsonObject usageJson()
{
    return object(R"({"limits": [], "problem": "No limits to show.", "checked_at": "2026-03-01T09:30:00Z"})");
}

// Without usage the entry still holds the four keys of a valid report, so a case built with false
// tests the lack of usage and not a broken entry.
QJsonObject healthJson(bool withUsage)
{
    QJsonObject health = object(R"({"installed": true, "auth": "signed_in", "models": [], "discovery": "native"})");
    if (withUsage) {
        health.insert(QLatin1StringView("usage"), usageJson());
    }
    return health;
}

TEST(DelegateListenerJson, EmptyHealthDecodesWithoutUsage)
{
    const DelegateListener listener = DelegateListener::fromJson(object(ListenerRow));
    EXPECT_EQ(listener.name, QStringLiteral("Studio"));
    EXPECT_FALSE(listener.health.claude.has_value());
    EXPECT_FALSE(listener.health.codex.has_value());
    EXPECT_FALSE(listener.health.checkedAt.has_value());
    EXPECT_FALSE(listener.hasUsage());
    // Encoding and decoding again must give an equal value, which shows that an empty health
    // object survives as empty and does not turn into a missing key or null entries.
    EXPECT_EQ(DelegateListener::fromJson(listener.toJson()), listener);
}

TEST(DelegateListenerJson, StrictRules)
{
    struct Case
    {
        const char *name;
        const char *key;
        QJsonValue value; // Undefined removes the key
        bool decodes;
    };
    // Starts from a valid entry and removes one key, so the failure expected below can come from
    // nothing but the absent discovery. An entry that is present but incomplete fails the whole
    // row, while a null entry or an unknown key beside the entries is accepted.
    QJsonObject badEntry = healthJson(false);
    badEntry.remove(QLatin1StringView("discovery"));
    const Case cases[] = {
        {"no last_seen_at", "last_seen_at", QJsonValue(QJsonValue::Undefined), false},
        {"health null", "health", QJsonValue(QJsonValue::Null), false},
        {"health not an object", "health", QStringLiteral("ok"), false},
        {"enabled as text", "enabled", QStringLiteral("true"), false},
        {"no name", "name", QJsonValue(QJsonValue::Undefined), false},
        {"health entry missing a required key", "health", QJsonObject{{"claude", badEntry}}, false},
        {"health entries null", "health", QJsonObject{{"claude", QJsonValue()}, {"codex", QJsonValue()}}, true},
        {"health with unknown keys", "health", QJsonObject{{"gemini", 1}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject json = test::withKey(object(ListenerRow), c.key, c.value);
        if (c.decodes) {
            EXPECT_NO_THROW(DelegateListener::fromJson(json));
        } else {
            EXPECT_THROW(DelegateListener::fromJson(json), DecodeError);
        }
    }
}

TEST(DelegateListener, HasUsage)
{
    struct Case
    {
        const char *name;
        QJsonObject health;
        bool expected;
    };
    const Case cases[] = {
        {"codex with usage, no claude", QJsonObject{{"codex", healthJson(true)}}, true},
        {"claude with usage", QJsonObject{{"claude", healthJson(true)}, {"codex", healthJson(false)}}, true},
        {"both present without usage", QJsonObject{{"claude", healthJson(false)}, {"codex", healthJson(false)}}, false},
        {"nothing reported", QJsonObject{}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject json = object(ListenerRow);
        // Inserting under an existing key replaces its value, so the empty health of the base row
        // gives way to the case's own.
        json.insert(QLatin1StringView("health"), c.health);
        EXPECT_EQ(DelegateListener::fromJson(json).hasUsage(), c.expected);
    }
}

TEST(DelegateListener, IsOnline)
{
    const QDateTime now = utc("2026-03-01T12:00:00.000Z");
    struct Case
    {
        const char *name;
        bool enabled;
        qint64 msAgo;
        bool expected;
    };
    // The limit is exclusive: 179900 ms ago is still online, 180000 ms ago is not. A last-seen
    // time ahead of now counts as online, which covers clocks that disagree, and a disabled
    // listener is offline whatever its time.
    const Case cases[] = {
        {"disabled, seen 5 s ago", false, 5000, false},
        {"enabled, seen 5 s ago", true, 5000, true},
        {"enabled, seen 179.9 s ago", true, 179900, true},
        {"enabled, seen exactly 180 s ago", true, 180000, false},
        {"enabled, seen an hour ago", true, 3600000, false},
        {"enabled, seen in the future", true, -60000, true},
        {"disabled, seen in the future", false, -60000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DelegateListener listener = DelegateListener::fromJson(object(ListenerRow));
        listener.enabled = c.enabled;
        // A negative msAgo moves the time forward: -60000 gives now plus 60 s, or 12:01:00.
        listener.lastSeenAt = now.addMSecs(-c.msAgo);
        EXPECT_EQ(listener.isOnline(now), c.expected);
    }
}

TEST(ListenerHealthJson, EncodesOnlyWhatIsPresent)
{
    ListenerHealth health;
    EXPECT_EQ(health.toJson(), QJsonObject());
    health.codex = CLIHealth::fromJson(healthJson(false));
    const QJsonObject encoded = health.toJson();
    // The absent entry must leave no key at all, not a null one, so the key list is compared as a
    // whole.
    EXPECT_EQ(encoded.keys(), QStringList{QStringLiteral("codex")});
    EXPECT_EQ(ListenerHealth::fromJson(encoded), health);
    EXPECT_EQ(health.entry(AIRunner::codex), health.codex);
    EXPECT_FALSE(health.entry(AIRunner::claude).has_value());
}

} // namespace
} // namespace tandro
