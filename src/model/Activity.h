// One logged change to a task or a project (a row of the backend table "activity"), and the texts the history
// views read from it: the sentence that describes the change and the name of whoever made it.
#pragma once

#include "platform/EnumWords.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace tandro {

enum class DeviceKind { mac, iphone, ipad };

inline constexpr EnumWords<DeviceKind, 3> DeviceKindWords{{{
    {DeviceKind::mac, QLatin1StringView("mac")},
    {DeviceKind::iphone, QLatin1StringView("iphone")},
    {DeviceKind::ipad, QLatin1StringView("ipad")},
}}};

// Decoding is lenient: unknown or missing words take their defaults (task, updated, no field, user, no device,
// app) and only a missing, null or malformed id, user id, entity id or creation time, a malformed agent key id, or
// a value of the wrong JSON type throws DecodeError. Encoding leaves absent optional values out.
struct Activity
{
    enum class Entity { task, project };
    enum class Action { created, updated, deleted, restored };
    enum class Field {
        title,
        notes,
        status,
        project,
        due,
        priority,
        recurrence,
        blocked,
        reminder,
        delegate,
        link,
        file,
        name,
        color
    };
    enum class Actor { user, agent };
    enum class Source { app, widget, agent };

    QUuid id;
    QUuid userId;
    Entity entity = Entity::task;
    QUuid entityId;
    QString title;
    Action action = Action::updated;
    std::optional<Field> field;
    std::optional<QString> oldValue;
    std::optional<QString> newValue;
    Actor actor = Actor::user;
    std::optional<DeviceKind> device;
    Source source = Source::app;
    std::optional<QString> agentLabel;
    std::optional<QUuid> agentKeyId;
    QDateTime createdAt;

    bool operator==(const Activity &) const = default;

    static Activity fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

size_t qHash(const Activity &activity, size_t seed = 0);

inline constexpr EnumWords<Activity::Entity, 2> ActivityEntityWords{{{
    {Activity::Entity::task, QLatin1StringView("task")},
    {Activity::Entity::project, QLatin1StringView("project")},
}}};
inline constexpr EnumWords<Activity::Action, 4> ActivityActionWords{{{
    {Activity::Action::created, QLatin1StringView("created")},
    {Activity::Action::updated, QLatin1StringView("updated")},
    {Activity::Action::deleted, QLatin1StringView("deleted")},
    {Activity::Action::restored, QLatin1StringView("restored")},
}}};
inline constexpr EnumWords<Activity::Field, 14> ActivityFieldWords{{{
    {Activity::Field::title, QLatin1StringView("title")},
    {Activity::Field::notes, QLatin1StringView("notes")},
    {Activity::Field::status, QLatin1StringView("status")},
    {Activity::Field::project, QLatin1StringView("project")},
    {Activity::Field::due, QLatin1StringView("due")},
    {Activity::Field::priority, QLatin1StringView("priority")},
    {Activity::Field::recurrence, QLatin1StringView("recurrence")},
    {Activity::Field::blocked, QLatin1StringView("blocked")},
    {Activity::Field::reminder, QLatin1StringView("reminder")},
    {Activity::Field::delegate, QLatin1StringView("delegate")},
    {Activity::Field::link, QLatin1StringView("link")},
    {Activity::Field::file, QLatin1StringView("file")},
    {Activity::Field::name, QLatin1StringView("name")},
    {Activity::Field::color, QLatin1StringView("color")},
}}};
inline constexpr EnumWords<Activity::Actor, 2> ActivityActorWords{{{
    {Activity::Actor::user, QLatin1StringView("user")},
    {Activity::Actor::agent, QLatin1StringView("agent")},
}}};
inline constexpr EnumWords<Activity::Source, 3> ActivitySourceWords{{{
    {Activity::Source::app, QLatin1StringView("app")},
    {Activity::Source::widget, QLatin1StringView("widget")},
    {Activity::Source::agent, QLatin1StringView("agent")},
}}};

inline QString toWire(DeviceKind value)
{
    return DeviceKindWords.text(value);
}
inline QString toWire(Activity::Entity value)
{
    return ActivityEntityWords.text(value);
}
inline QString toWire(Activity::Action value)
{
    return ActivityActionWords.text(value);
}
inline QString toWire(Activity::Field value)
{
    return ActivityFieldWords.text(value);
}
inline QString toWire(Activity::Actor value)
{
    return ActivityActorWords.text(value);
}
inline QString toWire(Activity::Source value)
{
    return ActivitySourceWords.text(value);
}

// The lenient readings shared with in-app notifications: "project" gives project and anything else task; "agent"
// gives agent and anything else user; "widget" and "agent" give those sources and anything else app; a device word
// gives that device and anything else none. A value of the wrong JSON type throws DecodeError.
Activity::Entity lenientActivityEntity(const QJsonObject &json, QLatin1StringView key);
Activity::Actor lenientActivityActor(const QJsonObject &json, QLatin1StringView key);
Activity::Source lenientActivitySource(const QJsonObject &json, QLatin1StringView key);
std::optional<DeviceKind> lenientDeviceKind(const QJsonObject &json, QLatin1StringView key);

// The one-line sentence that describes the change, quoting the title between curly quotes. Reads the current
// moment for day and reminder labels; never fails.
QString activitySentence(const Activity &activity);

// Who made the change: the agent's label (or "Agent"), else the person's device ("Mac", "iPhone", "iPad", or "You"),
// with " widget" appended for a change made through the widget.
QString activityActorLabel(const Activity &activity);

// A reminder value as shown: when its first " · " piece is a backend timestamp, that piece becomes its relative
// moment label; any other value is returned unchanged.
QString activityReminderLabel(const QString &value);

} // namespace tandro
