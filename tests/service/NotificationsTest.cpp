// The notification event each kind of activity row maps to.
#include "service/Notifications.h"

#include <gtest/gtest.h>

#include <optional>

namespace tandro::service {
namespace {

// Builds one activity object per table row, passes it to notificationEvent and compares the name
// that comes back. The task's status travels as a separate argument, not as part of the activity.
// Entity and action settle some events alone, while others also depend on the field, the new value
// or that status.
TEST(NotificationEventTest, EachActivityMapsToItsEvent)
{
    struct Case
    {
        const char *entity;
        const char *action;
        const char *field; // empty: none
        // No value becomes a JSON null, which can change the event: a link with an address gives
        // task.attached, a link set to null gives task.updated.
        std::optional<QString> newValue;
        std::optional<QString> taskStatus;
        const char *event;
    };
    const Case cases[] = {
        {"task", "created", "", std::nullopt, QStringLiteral("draft"), "task.drafted"},
        {"task", "created", "", std::nullopt, QStringLiteral("todo"), "task.created"},
        {"task", "created", "", std::nullopt, std::nullopt, "task.created"},
        {"task", "restored", "", std::nullopt, QStringLiteral("draft"), "task.created"},
        {"task", "deleted", "", std::nullopt, std::nullopt, "task.deleted"},
        {"task", "updated", "status", QStringLiteral("done"), QStringLiteral("done"), "task.completed"},
        {"task", "updated", "status", QStringLiteral("doing"), QStringLiteral("doing"), "task.status_changed"},
        {"task", "updated", "link", QStringLiteral("https://example.com"), std::nullopt, "task.attached"},
        {"task", "updated", "file", QStringLiteral("a.png"), std::nullopt, "task.attached"},
        {"task", "updated", "link", std::nullopt, std::nullopt, "task.updated"},
        {"task", "updated", "delegate", QStringLiteral("Claude Code"), std::nullopt, "task.delegated"},
        {"task", "updated", "title", QStringLiteral("New"), std::nullopt, "task.updated"},
        {"project", "created", "", std::nullopt, std::nullopt, "project.created"},
        {"project", "restored", "", std::nullopt, std::nullopt, "project.created"},
        {"project", "updated", "name", QStringLiteral("Work"), std::nullopt, "project.updated"},
        {"project", "deleted", "", std::nullopt, std::nullopt, "project.deleted"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.entity) + " " + c.action + " " + c.field);
        QJsonObject activity{{"entity", c.entity}, {"action", c.action}};
        // An empty field leaves the key out of the object altogether, whereas new_value is
        // inserted in each case, as null if there is none.
        if (*c.field) {
            activity.insert("field", c.field);
        }
        activity.insert("new_value", c.newValue ? QJsonValue(*c.newValue) : QJsonValue());
        EXPECT_EQ(notificationEvent(activity, c.taskStatus), QString::fromLatin1(c.event));
    }
}

} // namespace
} // namespace tandro::service
