// CLI health, models and usage: strict decoding, model lookup, reset texts and plan names.
#include "model/delegation/CLIHealth.h"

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

// Checks the health report of a command-line agent: its strict JSON form, the choice of a model,
// and the short texts made from its usage limits and plan. The decoding tests start from the full
// report below and alter copies of it, so each case differs from a valid report in one respect.
// The text tests fix the time zone, locale and current time first, because reset texts depend on
// them. Most tests are tables whose rows name the case, so a failure shows which one broke.
constexpr const char *FullHealth = R"({
    "installed": true,
    "path": "/usr/local/bin/claude",
    "version": "2.1.0",
    "auth": "signed_in",
    "auth_detail": "Claude Max",
    "models": [
        {"id": "opus", "name": "Opus", "detail": "Most capable", "efforts": ["low", "high"],
         "default_effort": "high", "is_default": false},
        {"id": "sonnet", "name": "Sonnet", "efforts": [], "is_default": true}
    ],
    "discovery": "native",
    "problem": null,
    "usage": {
        "plan": "max",
        "limits": [{"id": "session", "title": "Session", "percent": 42.5,
                    "resets_at": "2026-03-01T14:00:00Z", "window_minutes": 300}],
        "checked_at": "2026-03-01T09:30:00Z"
    },
    "future_key": 1
})";

TEST(CLIHealthJson, DecodesAndRoundTrips)
{
    const CLIHealth health = CLIHealth::fromJson(object(FullHealth));
    EXPECT_TRUE(health.installed);
    EXPECT_EQ(health.auth, CLIHealth::Auth::signedIn);
    EXPECT_EQ(health.discovery, CLIHealth::Discovery::native);
    ASSERT_EQ(health.models.size(), 2);
    // The order of the efforts in the JSON is kept.
    EXPECT_EQ(health.models[0].efforts, (QList<QString>{QStringLiteral("low"), QStringLiteral("high")}));
    // The second model has no detail key, which must decode as unset and not as an empty text.
    EXPECT_FALSE(health.models[1].detail.has_value());
    ASSERT_TRUE(health.usage.has_value());
    ASSERT_EQ(health.usage->limits.size(), 1);
    EXPECT_EQ(health.usage->limits[0].percent, 42.5);
    EXPECT_EQ(health.usage->limits[0].windowMinutes, 300);
    EXPECT_EQ(health.usage->limits[0].resetsAt, utc("2026-03-01T14:00:00.000Z"));

    const QJsonObject encoded = health.toJson();
    // The null problem decoded as unset, so its key is dropped. The unknown future_key is
    // tolerated on reading but not kept, so it cannot come back out.
    EXPECT_FALSE(encoded.contains(QLatin1StringView("problem")));
    EXPECT_FALSE(encoded.contains(QLatin1StringView("future_key")));
    EXPECT_EQ(CLIHealth::fromJson(encoded), health);
    // Equal values must have equal hashes, or a report could not be found again in a QSet or
    // QHash.
    EXPECT_EQ(qHash(CLIHealth::fromJson(encoded)), qHash(health));
}

TEST(CLIHealthJson, StrictRules)
{
    // Parsed once and never changed; the loop below copies it before each edit.
    const QJsonObject full = object(FullHealth);
    struct Case
    {
        const char *name;
        std::function<void(QJsonObject &)> change;
        bool decodes;
    };
    // Key names alone decide little here: discovery, models and auth must be present and well
    // formed, while path, version, problem, usage and auth_detail may all be missing at once. Enum
    // texts must match the wire spelling, so "signedIn" fails where "signed_in" decodes.
    const Case cases[] = {
        {"no discovery", [](QJsonObject &json) { json.remove(QLatin1StringView("discovery")); }, false},
        {"no models", [](QJsonObject &json) { json.remove(QLatin1StringView("models")); }, false},
        {"auth in camel case", [](QJsonObject &json) { json.insert(QLatin1StringView("auth"), "signedIn"); }, false},
        {"discovery unknown", [](QJsonObject &json) { json.insert(QLatin1StringView("discovery"), "guessed"); }, false},
        {"installed null", [](QJsonObject &json) { json.insert(QLatin1StringView("installed"), QJsonValue()); }, false},
        {"no optional keys",
         [](QJsonObject &json) {
             for (const char *key : {"path", "version", "problem", "usage", "auth_detail"}) {
                 json.remove(QLatin1StringView(key));
             }
         },
         true},
        {"one model without is_default",
         [](QJsonObject &json) {
             // Qt's JSON arrays and objects are values, so the edit is made on copies. The model
             // has to be put back into the array and the array into the report, or the change
             // would be lost and the case would decode.
             QJsonArray models = json.value(QLatin1StringView("models")).toArray();
             QJsonObject model = models[1].toObject();
             model.remove(QLatin1StringView("is_default"));
             models[1] = model;
             json.insert(QLatin1StringView("models"), models);
         },
         false},
        {"an effort that is not text",
         [](QJsonObject &json) {
             QJsonArray models = json.value(QLatin1StringView("models")).toArray();
             QJsonObject model = models[0].toObject();
             // The first effort is valid text and the second a number: one bad element fails the
             // whole report instead of being skipped.
             model.insert(QLatin1StringView("efforts"), QJsonArray{QStringLiteral("low"), 3});
             models[0] = model;
             json.insert(QLatin1StringView("models"), models);
         },
         false},
        {"a limit without percent",
         [](QJsonObject &json) {
             QJsonObject usage = json.value(QLatin1StringView("usage")).toObject();
             // Replaces the limits with a single one that has an id and a title. A fault this deep
             // must still reject the whole report, not just drop the limit.
             usage.insert(QLatin1StringView("limits"), QJsonArray{QJsonObject{{"id", "week"}, {"title", "Week"}}});
             json.insert(QLatin1StringView("usage"), usage);
         },
         false},
        {"usage without checked_at",
         [](QJsonObject &json) {
             QJsonObject usage = json.value(QLatin1StringView("usage")).toObject();
             usage.remove(QLatin1StringView("checked_at"));
             json.insert(QLatin1StringView("usage"), usage);
         },
         false},
        {"usage with no limits but a problem",
         [](QJsonObject &json) {
             // Usage without a plan and with an empty list of limits is valid as long as it says
             // when it was checked. The problem text then explains the empty list.
             json.insert(QLatin1StringView("usage"), QJsonObject{{"limits", QJsonArray()},
                                                                 {"problem", "Usage isn't available for API keys."},
                                                                 {"checked_at", "2026-03-01T09:30:00Z"}});
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject json = full;
        c.change(json);
        if (c.decodes) {
            EXPECT_NO_THROW(CLIHealth::fromJson(json));
        } else {
            EXPECT_THROW(CLIHealth::fromJson(json), DecodeError);
        }
    }
}

TEST(CLIHealth, NotFoundHealthEncodesOnlyItsKnownFacts)
{
    // The models key must be there even when the list is empty, because the decoder rejects a
    // report without it. Path, version, usage and auth_detail are unset and so must not appear.
    const QJsonObject encoded = notFoundHealth().toJson();
    const QJsonObject expected = object(R"({"installed": false, "auth": "unknown", "models": [],
                                            "discovery": "unavailable", "problem": "Not found on this Mac."})");
    EXPECT_EQ(encoded, expected);
    // Compares addresses, not values: each call has to return a reference to the same object.
    EXPECT_EQ(&notFoundHealth(), &notFoundHealth());
}

TEST(CLIHealth, ResolveModel)
{
    CLIModel first{QStringLiteral("opus"), QStringLiteral("Opus"), std::nullopt, {}, std::nullopt, false};
    CLIModel secondDefault{QStringLiteral("sonnet"), QStringLiteral("Sonnet"), std::nullopt, {}, std::nullopt, true};
    // A second default after Sonnet, so that the test can tell the first default from the last.
    CLIModel thirdDefault{QStringLiteral("haiku"), QStringLiteral("Haiku"), std::nullopt, {}, std::nullopt, true};
    CLIHealth health;
    health.models = {first, secondDefault, thirdDefault};

    struct Case
    {
        const char *name;
        QList<CLIModel> models;
        std::optional<QString> id;
        std::optional<QString> expected;
    };
    // The default is used only when no id is given. An id that matches no model, or differs only
    // in case as "Opus" does from "opus", gives nothing even though a default exists, so a caller
    // is not handed a model it did not ask for.
    const Case cases[] = {
        {"exact id", health.models, QStringLiteral("opus"), QStringLiteral("opus")},
        {"id of no model, default exists", health.models, QStringLiteral("gpt-5"), std::nullopt},
        {"id in other case", health.models, QStringLiteral("Opus"), std::nullopt},
        {"no id: first default", health.models, std::nullopt, QStringLiteral("sonnet")},
        {"no id, no default", {first}, std::nullopt, std::nullopt},
        {"no models", {}, QStringLiteral("opus"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLIHealth probe;
        probe.models = c.models;
        const std::optional<CLIModel> found = probe.resolveModel(c.id);
        // Reduces the result to its id so that "no model" and "this model" can be compared in one
        // expectation.
        EXPECT_EQ(found ? std::optional<QString>(found->id) : std::nullopt, c.expected);
    }
}

TEST(UsageTexts, ResetText)
{
    // Tuesday 3 March 2026, 12:00 in New York.
    const QDateTime now = utc("2026-03-03T17:00:00.000Z");
    ScopedTimeContext context("America/New_York", QLocale(QLocale::English, QLocale::UnitedStates), now);
    struct Case
    {
        const char *name;
        // Seconds from now to the reset; unset means that the limit has no reset time at all.
        std::optional<qint64> secondsAhead;
        std::optional<QString> expected;
    };
    // Below a day the text counts down in whole minutes, rounded down but never under one: 30 s
    // and 61 s both give 1 min, and 2 h 5 min 30 s gives 2 h 5 min. Zero minutes are left out, so
    // 3600 s is just 1 h. From exactly 24 h on it names the weekday and local time instead:
    // Tuesday noon plus 3 days, 3 h and 5 min is Fri 3:05 PM. A time that is now or past gives
    // "Reset".
    const Case cases[] = {
        {"no reset time", std::nullopt, std::nullopt},
        {"now", 0, QStringLiteral("Reset")},
        {"past", -90, QStringLiteral("Reset")},
        {"30 s", 30, QStringLiteral("Resets in 1 min")},
        {"61 s", 61, QStringLiteral("Resets in 1 min")},
        {"59 min 59 s", 59 * 60 + 59, QStringLiteral("Resets in 59 min")},
        {"1 h", 3600, QStringLiteral("Resets in 1 h")},
        {"2 h 5 min 30 s", 2 * 3600 + 5 * 60 + 30, QStringLiteral("Resets in 2 h 5 min")},
        {"23 h 59 min 59 s", 23 * 3600 + 59 * 60 + 59, QStringLiteral("Resets in 23 h 59 min")},
        {"24 h", 24 * 3600, QStringLiteral("Resets Wed 12:00 PM")},
        {"3 days and 3 h 5 min", 3 * 86400 + 3 * 3600 + 5 * 60, QStringLiteral("Resets Fri 3:05 PM")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UsageLimit limit{QStringLiteral("session"), QStringLiteral("Session"), 10, std::nullopt, 300};
        if (c.secondsAhead) {
            limit.resetsAt = now.addSecs(*c.secondsAhead);
        }
        EXPECT_EQ(resetText(limit, now), c.expected);
    }
}

TEST(UsageTexts, ResetTextFollowsLocaleAndZone)
{
    const QDateTime now = utc("2026-03-03T17:00:00.000Z");
    ScopedTimeContext context("Europe/Berlin", QLocale(QLocale::English, QLocale::UnitedKingdom), now);
    // Two days after Tuesday is Thursday, well past the 24 hours from which a weekday and a clock
    // time are shown.
    const UsageLimit limit{QStringLiteral("week"), QStringLiteral("Week"), 80, now.addSecs(2 * 86400), 10080};
    // 17:00 UTC is 18:00 in Berlin; a 24-hour locale has no AM/PM marker.
    EXPECT_EQ(resetText(limit, now), QStringLiteral("Resets Thu 18:00"));
}

TEST(UsageTexts, PlanDisplayName)
{
    struct Case
    {
        const char *name;
        std::optional<QString> plan;
        std::optional<QString> expected;
    };
    // Surrounding blanks and letter case are ignored, and a plan with nothing left after trimming
    // has no name. Known plans have fixed names, which is how "prolite" becomes two words without
    // a separator. Other plans are split at underscores, and each word gets a capital first letter
    // and lower case after it: "ENTERPRISE_plus" becomes "Enterprise Plus".
    const Case cases[] = {
        {"no plan", std::nullopt, std::nullopt},
        {"empty", QString(), std::nullopt},
        {"spaces only", QStringLiteral("  \t "), std::nullopt},
        {"known word with spaces", QStringLiteral("  max "), QStringLiteral("Max")},
        {"known word in capitals", QStringLiteral("PRO"), QStringLiteral("Pro")},
        {"two-word known plan", QStringLiteral("prolite"), QStringLiteral("Pro Lite")},
        {"unknown with underscores", QStringLiteral("pro_max"), QStringLiteral("Pro Max")},
        {"unknown mixed case", QStringLiteral("ENTERPRISE_plus"), QStringLiteral("Enterprise Plus")},
        {"unknown single word", QStringLiteral("ultra"), QStringLiteral("Ultra")},
    };
    ScopedTimeContext context;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLIUsage usage;
        // Only the plan is filled in, so the name must not depend on limits or on the time of the
        // check.
        usage.plan = c.plan;
        EXPECT_EQ(planDisplayName(usage), c.expected);
    }
}

} // namespace
} // namespace tandro
