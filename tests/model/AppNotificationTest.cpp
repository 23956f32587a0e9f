// In-app notifications: lenient decoding, its hard failures, and encoding without absent values.
#include "model/AppNotification.h"

#include "platform/Errors.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Checks that in-app notification rows survive decoding and encoding. The tests start from one
// minimal JSON row: the first reads its defaults, the second swaps one key at a time to see which
// input is tolerated, and the third encodes a notification and decodes it again. The row writes
// its time with a space and a short offset, so decoding that form is covered as well.
const char *const MinimalNotificationRow = R"({
    "id": "11111111-2222-3333-4444-555555555555",
    "user_id": "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee",
    "entity_id": "99999999-8888-7777-6666-555555555555",
    "created_at": "2025-03-12 14:00:00+00"
})";

TEST(AppNotification, DecodesAMinimalRowWithDefaults)
{
    QJsonObject row = test::object(MinimalNotificationRow);
    // Uses a word other than the one in the encoding test, to show that event is free text, while
    // entity, actor and source are read into fixed sets.
    row.insert(QLatin1StringView("event"), QStringLiteral("task.snoozed"));
    const AppNotification notification = AppNotification::fromJson(row);
    EXPECT_EQ(notification.event, QStringLiteral("task.snoozed")) << "any event word is kept as it is";
    EXPECT_EQ(notification.title, QString());
    EXPECT_EQ(notification.body, QString());
    EXPECT_FALSE(notification.push);
    EXPECT_EQ(notification.entity, Activity::Entity::task);
    EXPECT_EQ(notification.actor, Activity::Actor::user);
    EXPECT_EQ(notification.source, Activity::Source::app);
    EXPECT_FALSE(notification.readAt.has_value());
    // The row's "+00" form must give the same instant as the T and Z form.
    EXPECT_EQ(notification.createdAt, test::utc("2025-03-12T14:00:00Z"));
}

TEST(AppNotification, LenientWordsAndHardFailures)
{
    struct Case
    {
        const char *name;
        const char *key;
        QJsonValue value; // Undefined: remove the key
        bool ok;
    };
    // Null is accepted for push and read_at, but text is not converted: push "true" as a string
    // throws. Optional ids and times may be absent, yet a malformed one fails the row.
    const Case cases[] = {
        {"unknown entity", "entity", QStringLiteral("folder"), true},
        {"unknown actor", "actor", QStringLiteral("bot"), true},
        {"unknown device", "device", QStringLiteral("watch"), true},
        {"unknown source", "source", QStringLiteral("email"), true},
        {"null push", "push", QJsonValue::Null, true},
        {"null read time", "read_at", QJsonValue::Null, true},
        {"missing entity id", "entity_id", QJsonValue::Undefined, false},
        {"missing created_at", "created_at", QJsonValue::Undefined, false},
        {"malformed task id", "task_id", QStringLiteral("task-1"), false},
        {"malformed read time", "read_at", QStringLiteral("soon"), false},
        {"push of the wrong type", "push", QStringLiteral("true"), false},
        {"event of the wrong type", "event", 7, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject row = test::withKey(test::object(MinimalNotificationRow), c.key, c.value);
        if (c.ok) {
            // Checks that decoding succeeds and no more; the value an unknown word turns into is
            // not looked at here.
            EXPECT_NO_THROW(AppNotification::fromJson(row));
        } else {
            EXPECT_THROW(AppNotification::fromJson(row), DecodeError);
        }
    }
}

TEST(AppNotification, EncodesWithoutAbsentValuesAndDecodesBack)
{
    AppNotification notification = AppNotification::fromJson(test::object(MinimalNotificationRow));
    notification.event = QStringLiteral("task.completed");
    notification.title = QStringLiteral("Claude finished a task");
    const QJsonObject sparse = notification.toJson();
    for (const char *key : {"task_id", "read_at", "push_sent_at", "activity_id", "project_id", "project_name",
                            "agent_label", "agent_key_id", "device"}) {
        EXPECT_FALSE(sparse.contains(QLatin1StringView(key))) << key;
    }
    // push is written even when false. A missing key would read as Undefined, which is not equal
    // to false, so this also proves that the key is there.
    EXPECT_EQ(sparse.value(QLatin1StringView("push")), QJsonValue(false));
    EXPECT_EQ(AppNotification::fromJson(sparse), notification);

    notification.taskId = QUuid::fromString(u"12345678-1234-1234-1234-123456789abc");
    notification.projectName = QStringLiteral("Home");
    notification.entity = Activity::Entity::project;
    notification.actor = Activity::Actor::agent;
    notification.device = DeviceKind::mac;
    notification.source = Activity::Source::widget;
    notification.push = true;
    // The 250 milliseconds have to survive the round trip; an encoder that wrote whole seconds
    // would fail the last comparison.
    notification.pushSentAt = test::utc("2025-03-12T14:00:01.250Z");
    notification.readAt = test::utc("2025-03-12T15:00:00Z");
    const QJsonObject full = notification.toJson();
    EXPECT_EQ(full.value(QLatin1StringView("read_at")).toString(), QStringLiteral("2025-03-12T15:00:00.000Z"));
    // Ids come out in capitals, whatever the case they were read from.
    EXPECT_EQ(full.value(QLatin1StringView("task_id")).toString(),
              QStringLiteral("12345678-1234-1234-1234-123456789ABC"));
    EXPECT_EQ(AppNotification::fromJson(full), notification);
}

} // namespace
} // namespace tandro
