// Notification rules: the default rule of every event, decoding with its defaults and its one hard failure on an
// unknown event, and encoding.
#include "model/NotificationRule.h"

#include "platform/Errors.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Covers notification rules from their defaults to their JSON form and back. The tests walk the
// full event list to check wire words and default rules, then decode hand-written rows, where
// optional keys fall back to defaults but a bad id, event or switch type throws DecodeError. The
// final test encodes a default rule and decodes it again. This user id is shared by the default
// rules and the expected values.
const QUuid UserId = QUuid::fromString(u"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");

TEST(NotificationRule, EventsAndActorsInDeclarationOrder)
{
    QStringList words;
    for (const NotificationEvent event : NotificationEventWords.all()) {
        words.append(toWire(event));
    }
    // The list comparison fixes spelling, order and count together, so adding, renaming or moving
    // an event means changing this list as well.
    EXPECT_EQ(words, QStringList({"task.drafted", "task.created", "task.status_changed", "task.completed",
                                  "task.updated", "task.attached", "task.delegated", "task.deleted", "project.created",
                                  "project.updated", "project.deleted"}));
    EXPECT_EQ(NotificationActorWords.all(),
              (std::array{NotificationActor::any, NotificationActor::agent, NotificationActor::user}));
}

TEST(NotificationRule, DefaultRules)
{
    // These three events start enabled and limited to the agent actor; the other eight start
    // disabled with any actor.
    const QSet<NotificationEvent> defaultOn{NotificationEvent::taskDrafted, NotificationEvent::taskStatusChanged,
                                            NotificationEvent::taskCompleted};
    QSet<QUuid> ids;
    for (const NotificationEvent event : NotificationEventWords.all()) {
        SCOPED_TRACE(toWire(event).toStdString());
        const NotificationRule rule = NotificationRule::defaultRule(event, UserId);
        const bool on = defaultOn.contains(event);
        EXPECT_EQ(rule.event, event);
        EXPECT_EQ(rule.userId, UserId);
        EXPECT_EQ(rule.enabled, on);
        EXPECT_EQ(rule.actor, on ? NotificationActor::agent : NotificationActor::any);
        // Both channels are on even in a disabled default rule.
        EXPECT_TRUE(rule.inApp);
        EXPECT_TRUE(rule.push);
        EXPECT_FALSE(rule.id.isNull());
        ids.insert(rule.id);
    }
    // A repeated id would collapse in the set and make it smaller than the eleven events.
    EXPECT_EQ(ids.size(), 11) << "every default rule has an id of its own";
}

TEST(NotificationRule, Decoding)
{
    struct Case
    {
        const char *name;
        const char *json;
        bool ok;
        // Compared only when ok is true; the failing cases leave it default-constructed.
        NotificationRule expected;
    };
    // Fixes the id and user that the successful rows share, so each case spells out only what
    // varies.
    const auto rule = [](NotificationEvent event, NotificationActor actor, bool enabled, bool inApp, bool push) {
        NotificationRule r;
        r.id = QUuid::fromString(u"11111111-2222-3333-4444-555555555555");
        r.userId = UserId;
        r.event = event;
        r.actor = actor;
        r.enabled = enabled;
        r.inApp = inApp;
        r.push = push;
        return r;
    };
    // A null switch counts as missing and becomes true, but text in its place fails the row. The
    // actor is more lenient: "Agent" doesn't match the lower-case word and falls back to any
    // instead of failing. The upper-case user id decodes to the same QUuid as the lower-case one.
    const Case cases[] = {
        {"only the required keys",
         R"({"id":"11111111-2222-3333-4444-555555555555","user_id":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee",
             "event":"task.created"})",
         true, rule(NotificationEvent::taskCreated, NotificationActor::any, true, true, true)},
        {"everything set",
         R"({"id":"11111111-2222-3333-4444-555555555555","user_id":"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",
             "event":"project.deleted","actor":"user","enabled":false,"in_app":false,"push":false})",
         true, rule(NotificationEvent::projectDeleted, NotificationActor::user, false, false, false)},
        {"null switches and a capitalised actor",
         R"({"id":"11111111-2222-3333-4444-555555555555","user_id":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee",
             "event":"task.completed","actor":"Agent","enabled":null,"in_app":null,"push":null})",
         true, rule(NotificationEvent::taskCompleted, NotificationActor::any, true, true, true)},
        {"missing event",
         R"({"id":"11111111-2222-3333-4444-555555555555","user_id":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"})",
         false,
         {}},
        {"malformed id",
         R"({"id":"1111","user_id":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee","event":"task.created"})",
         false,
         {}},
        {"switch of the wrong type",
         R"({"id":"11111111-2222-3333-4444-555555555555","user_id":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee",
             "event":"task.created","push":"yes"})",
         false,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.ok) {
            EXPECT_EQ(NotificationRule::fromJson(test::object(c.json)), c.expected);
        } else {
            EXPECT_THROW(NotificationRule::fromJson(test::object(c.json)), DecodeError);
        }
    }
}

TEST(NotificationRule, UnknownEventFailsTheRow)
{
    // Event words are case-sensitive, and an empty word is as unknown as a made-up one. Unlike the
    // actor, there is no fallback value.
    for (const char *event : {"TASK.CREATED", "task.archived", ""}) {
        SCOPED_TRACE(event);
        QJsonObject row = test::object(
            R"({"id":"11111111-2222-3333-4444-555555555555","user_id":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"})");
        row.insert(QLatin1StringView("event"), QString::fromLatin1(event));
        // Caught by hand rather than with EXPECT_THROW, because the message, key and kind are
        // checked too.
        try {
            NotificationRule::fromJson(row);
            // Reached only if decoding returns normally; without it the test would pass when
            // nothing is thrown.
            ADD_FAILURE() << "decoded an unknown event";
        } catch (const DecodeError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("Unknown event"));
            EXPECT_EQ(error.key(), QStringLiteral("event"));
            EXPECT_EQ(error.kind(), DecodeError::Kind::dataCorrupted);
        }
    }
}

TEST(NotificationRule, EncodesEveryKey)
{
    NotificationRule rule = NotificationRule::defaultRule(NotificationEvent::taskStatusChanged, UserId);
    // Moves one switch off its decoding default, so a lost push key would come back as true and
    // break the round trip below.
    rule.push = false;
    const QJsonObject json = rule.toJson();
    // The seven keys are id, user_id, event, actor, enabled, in_app and push.
    EXPECT_EQ(json.size(), 7);
    EXPECT_EQ(json.value(QLatin1StringView("event")).toString(), QStringLiteral("task.status_changed"));
    EXPECT_EQ(json.value(QLatin1StringView("actor")).toString(), QStringLiteral("agent"));
    // The fallback passed to toBool is the opposite of the expected value, here and on the next
    // line, so a missing or non-boolean key fails the check.
    EXPECT_EQ(json.value(QLatin1StringView("push")).toBool(true), false);
    EXPECT_EQ(json.value(QLatin1StringView("in_app")).toBool(false), true);
    // Ids are written in upper case, whereas QUuid's own toString gives lower case, so the encoder
    // has to convert them.
    EXPECT_EQ(json.value(QLatin1StringView("user_id")).toString(),
              QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"));
    EXPECT_EQ(NotificationRule::fromJson(json), rule);
}

} // namespace
} // namespace tandro
