// Route rows: lenient decoding with defaults, encoding, equality and the target label.
#include "model/delegation/Webhook.h"

#include "platform/Errors.h"
#include "platform/TimeContext.h"
#include "support/TestSupport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <functional>

namespace tandro {
namespace {

using test::object;
using test::utc;

TEST(WebhookJson, MinimalRowTakesItsDefaults)
{
    const QDateTime now = utc("2026-03-01T12:00:00.000Z");
    // The row has no created_at and then takes the current time, so the clock has to stand still
    // for createdAt to equal `now`.
    ScopedTimeContext context("America/New_York", QLocale(QLocale::English, QLocale::UnitedStates), now);
    const Webhook route =
        Webhook::fromJson(object(R"({"id": "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d", "name": "Deploy"})"));
    EXPECT_EQ(route.name, QStringLiteral("Deploy"));
    EXPECT_EQ(route.kind, Webhook::Kind::url);
    EXPECT_EQ(route.url, QString());
    EXPECT_EQ(route.position, 0);
    EXPECT_FALSE(route.runner.has_value());
    EXPECT_TRUE(route.params.isEmpty());
    // A missing user_id does not give a null id. The test fixes no particular value.
    EXPECT_FALSE(route.userId.isNull());
    EXPECT_EQ(route.createdAt, now);
    EXPECT_FALSE(route.lastUsedAt.has_value());
}

TEST(WebhookJson, LenientAndStrictKeys)
{
    // Decodes as it stands, so a row that fails does so because of the one key it changes.
    const QJsonObject base = object(R"({"id": "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d", "name": "Build",
                                        "kind": "mac", "runner": "claude", "params": {"cwd": "~/app"}})");
    struct Case
    {
        const char *name;
        const char *key;
        QJsonValue value;                           // Undefined removes the key
        // An empty std::function tests as false, which is how the loop tells the rows that must
        // throw from those to be checked.
        std::function<void(const Webhook &)> check; // empty: the row must fail
    };
    // Kind and runner accept unknown words but fall back differently: kind becomes url, runner
    // becomes absent. A kind that is a number still throws. Params are the most lenient: null, a
    // list, or a single value that is not text empties the whole map, so {"cwd": "~/app",
    // "retries": 3} loses cwd as well. An empty model stays an empty string and is not turned into
    // an absent one, which the target label depends on.
    const Case cases[] = {
        {"kind in capitals", "kind", QStringLiteral("MAC"),
         [](const Webhook &route) { EXPECT_EQ(route.kind, Webhook::Kind::url); }},
        {"kind missing", "kind", QJsonValue(QJsonValue::Undefined),
         [](const Webhook &route) { EXPECT_EQ(route.kind, Webhook::Kind::url); }},
        {"kind a number", "kind", 1, {}},
        {"runner gemini", "runner", QStringLiteral("gemini"),
         [](const Webhook &route) { EXPECT_FALSE(route.runner.has_value()); }},
        {"params with a number", "params", QJsonObject{{"cwd", "~/app"}, {"retries", 3}},
         [](const Webhook &route) { EXPECT_TRUE(route.params.isEmpty()); }},
        {"params null", "params", QJsonValue(QJsonValue::Null),
         [](const Webhook &route) { EXPECT_TRUE(route.params.isEmpty()); }},
        {"params a list", "params", QJsonArray{QStringLiteral("cwd")},
         [](const Webhook &route) { EXPECT_TRUE(route.params.isEmpty()); }},
        {"empty model stays", "model", QString(), [](const Webhook &route) { EXPECT_EQ(route.model, QString()); }},
        {"no name", "name", QJsonValue(QJsonValue::Undefined), {}},
        {"id malformed", "id", QStringLiteral("route-1"), {}},
        {"position as text", "position", QStringLiteral("1"), {}},
        {"created_at unreadable", "created_at", QStringLiteral("yesterday"), {}},
        {"listener id lower case", "listener_id", QStringLiteral("99999999-8888-4777-8666-55555555abcd"),
         [](const Webhook &route) {
             // QUuid compares the value and not the spelling, so the id in lower case equals this
             // one in capitals.
             EXPECT_EQ(route.listenerId, QUuid::fromString(QStringLiteral("99999999-8888-4777-8666-55555555ABCD")));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject json = test::withKey(base, c.key, c.value);
        if (c.check) {
            c.check(Webhook::fromJson(json));
        } else {
            EXPECT_THROW(Webhook::fromJson(json), DecodeError);
        }
    }
}

// Sets the fields directly instead of decoding a row, so the tests of encoding and equality do not
// lean on the decoder's defaults. Runner, model, effort and listener stay absent unless a test
// sets them.
Webhook macRoute()
{
    Webhook route;
    route.id = QUuid::fromString(QStringLiteral("a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"));
    route.userId = QUuid::fromString(QStringLiteral("6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b"));
    route.name = QStringLiteral("Build");
    route.kind = Webhook::Kind::mac;
    route.createdAt = utc("2026-03-01T09:00:00.000Z");
    return route;
}

TEST(WebhookJson, EncodesWithoutAbsentOptionalsAndRoundTrips)
{
    // Mixes optionals that are set with others that are absent, so the same row shows both what is
    // written and what is left out.
    Webhook route = macRoute();
    route.runner = AIRunner::codex;
    route.effort = QStringLiteral("high");
    const QJsonObject encoded = route.toJson();
    EXPECT_FALSE(encoded.contains(QLatin1StringView("model")));
    EXPECT_FALSE(encoded.contains(QLatin1StringView("listener_id")));
    EXPECT_FALSE(encoded.contains(QLatin1StringView("last_used_at")));
    // Empty params are still written, as an empty object; only absent optionals lose their key.
    EXPECT_EQ(encoded.value(QLatin1StringView("params")), QJsonValue(QJsonObject()));
    EXPECT_EQ(encoded.value(QLatin1StringView("kind")), QJsonValue(QStringLiteral("mac")));
    // Works because a missing key decodes to an absent optional again, so nothing is lost by
    // leaving it out.
    EXPECT_EQ(Webhook::fromJson(encoded), route);
}

TEST(Webhook, ParamOrderDoesNotMatter)
{
    // The two maps get the same pairs in opposite order. Equality must not notice, and the hash
    // has to agree with it, since equal routes with different hashes would be kept twice in a
    // hashed container.
    Webhook a = macRoute();
    a.params.insert(QStringLiteral("cwd"), QStringLiteral("~/app"));
    a.params.insert(QStringLiteral("branch"), QStringLiteral("main"));
    Webhook b = macRoute();
    b.params.insert(QStringLiteral("branch"), QStringLiteral("main"));
    b.params.insert(QStringLiteral("cwd"), QStringLiteral("~/app"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // Gives cwd another value while both maps keep the same keys, so the comparison has to look at
    // the values too.
    b.params.insert(QStringLiteral("cwd"), QStringLiteral("~/web"));
    EXPECT_NE(a, b);
}

TEST(Webhook, TargetLabel)
{
    struct Case
    {
        const char *name;
        Webhook::Kind kind;
        QString url;
        std::optional<AIRunner> runner;
        // An absent value and an empty string give different labels: an absent one is left out
        // together with its separator, an empty one keeps its place.
        std::optional<QString> model;
        std::optional<QString> effort;
        // Handed to targetLabel by the caller and not a field of the route. Without it the label
        // says "your Mac".
        std::optional<QString> macName;
        QString expected;
    };
    const Case cases[] = {
        {"claude with model and effort on another Mac",
         Webhook::Kind::mac,
         {},
         AIRunner::claude,
         QStringLiteral("opus"),
         QStringLiteral("high"),
         QStringLiteral("another Mac"),
         QStringLiteral("Claude Code \u00B7 opus \u00B7 high on another Mac")},
        {"codex alone",
         Webhook::Kind::mac,
         {},
         AIRunner::codex,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         QStringLiteral("Codex on your Mac")},
        {"no runner",
         Webhook::Kind::mac,
         {},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         QStringLiteral("Mac on your Mac")},
        {"empty model keeps its place",
         Webhook::Kind::mac,
         {},
         AIRunner::claude,
         QString(),
         QStringLiteral("high"),
         std::nullopt,
         QStringLiteral("Claude Code \u00B7  \u00B7 high on your Mac")},
        {"named Mac",
         Webhook::Kind::mac,
         {},
         AIRunner::codex,
         QStringLiteral("gpt-5"),
         std::nullopt,
         QStringLiteral("Studio"),
         QStringLiteral("Codex \u00B7 gpt-5 on Studio")},
        {"url ignores the Mac fields", Webhook::Kind::url, QStringLiteral("https://hooks.example.com/a?b=c"),
         AIRunner::claude, QStringLiteral("opus"), std::nullopt, QStringLiteral("Studio"),
         QStringLiteral("hooks.example.com")},
        {"leading www", Webhook::Kind::url, QStringLiteral("https://www.example.com/hook"), std::nullopt, std::nullopt,
         std::nullopt, std::nullopt, QStringLiteral("example.com")},
        {"www in the middle", Webhook::Kind::url, QStringLiteral("https://api.www.example.com"), std::nullopt,
         std::nullopt, std::nullopt, std::nullopt, QStringLiteral("api.example.com")},
        {"no host", Webhook::Kind::url, QStringLiteral("mailto:me@example.com"), std::nullopt, std::nullopt,
         std::nullopt, std::nullopt, QStringLiteral("mailto:me@example.com")},
        {"does not parse", Webhook::Kind::url, QStringLiteral("http://exa mple.com/x y"), std::nullopt, std::nullopt,
         std::nullopt, std::nullopt, QStringLiteral("http://exa mple.com/x y")},
        {"empty url", Webhook::Kind::url, QString(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new route for each row; the fields the label is built from are then overwritten, the
        // kind among them, so nothing carries over from the row before.
        Webhook route = macRoute();
        route.kind = c.kind;
        route.url = c.url;
        route.runner = c.runner;
        route.model = c.model;
        route.effort = c.effort;
        EXPECT_EQ(route.targetLabel(c.macName), c.expected);
    }
}

} // namespace
} // namespace tandro
