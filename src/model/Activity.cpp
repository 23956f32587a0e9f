// Activity rows: lenient decoding, encoding, and the sentences and actor names the history shows.
#include "model/Activity.h"

#include "model/BackendDates.h"
#include "model/Reminder.h"
#include "model/TaskItem.h"
#include "platform/Hashing.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"

#include <QHash>

namespace tandro {
namespace {

constexpr QLatin1StringView KeyAction("action"), KeyField("field"), KeyOldValue("old_value"), KeyNewValue("new_value");

// Absent and empty both count as no value, for fields where an empty text means the thing was
// removed.
bool isNonEmpty(const std::optional<QString> &value)
{
    return value && !value->isEmpty();
}

// A missing value and a word that is not a known status both give nothing.
std::optional<TaskStatus> statusFrom(const std::optional<QString> &value)
{
    return value ? TaskStatusWords.fromWord(*value) : std::nullopt;
}

QString statusSentence(const Activity &activity, const QString &q)
{
    const std::optional<TaskStatus> newStatus = statusFrom(activity.newValue);
    const std::optional<TaskStatus> oldStatus = statusFrom(activity.oldValue);
    if (!newStatus) {
        return QStringLiteral("Changed status of ") + q;
    }
    switch (*newStatus) {
    case TaskStatus::todo:
        if (oldStatus == TaskStatus::done) {
            return QStringLiteral("Reopened ") + q;
        }
        if (oldStatus == TaskStatus::draft) {
            return QStringLiteral("Accepted ") + q;
        }
        return QStringLiteral("Moved ") + q + QStringLiteral(" to ") + statusTitle(TaskStatus::todo);
    case TaskStatus::doing:
        return QStringLiteral("Started ") + q;
    case TaskStatus::done:
        return QStringLiteral("Marked ") + q + QStringLiteral(" done");
    case TaskStatus::backlog:
    case TaskStatus::draft:
        return QStringLiteral("Moved ") + q + QStringLiteral(" to ") + statusTitle(*newStatus);
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new status is not handled.
    return QStringLiteral("Changed status of ") + q;
}

QString projectSentence(const Activity &activity, const QString &q)
{
    switch (activity.action) {
    case Activity::Action::created:
        return QStringLiteral("Created project ") + q;
    case Activity::Action::deleted:
        return QStringLiteral("Deleted project ") + q;
    case Activity::Action::restored:
        return QStringLiteral("Restored project ") + q;
    // Only updates go on to the field checks below; the other actions ignore the field.
    case Activity::Action::updated:
        break;
    }
    // An empty optional never equals an enumerator, so an update without a field passes both
    // checks and ends as "Edited project".
    if (activity.field == Activity::Field::color) {
        return QStringLiteral("Recoloured project ") + q;
    }
    if (activity.field == Activity::Field::name) {
        // A missing new name falls back to the row's title; a missing old one shows as empty
        // quotes.
        return QStringLiteral("Renamed project ") + quoted(activity.oldValue.value_or(QString())) +
               QStringLiteral(" to ") + quoted(activity.newValue.value_or(activity.title));
    }
    return QStringLiteral("Edited project ") + q;
}

QString taskUpdateSentence(const Activity &activity, const QString &q)
{
    // Must come before the switch, which dereferences the field.
    if (!activity.field) {
        return QStringLiteral("Edited ") + q;
    }
    const std::optional<QString> &oldValue = activity.oldValue;
    const std::optional<QString> &newValue = activity.newValue;
    switch (*activity.field) {
    case Activity::Field::title:
        return QStringLiteral("Renamed ") + quoted(oldValue.value_or(QString())) + QStringLiteral(" to ") +
               quoted(newValue.value_or(activity.title));
    case Activity::Field::notes:
        return QStringLiteral("Edited notes on ") + q;
    case Activity::Field::status:
        return statusSentence(activity, q);
    case Activity::Field::project:
        // An empty new value counts as leaving the project. The project name is inserted without
        // quotes, unlike the task title; when the old name is missing too, the sentence ends in
        // "from its project".
        if (isNonEmpty(newValue)) {
            return QStringLiteral("Moved ") + q + QStringLiteral(" to ") + *newValue;
        }
        return QStringLiteral("Removed ") + q + QStringLiteral(" from ") +
               oldValue.value_or(QStringLiteral("its project"));
    case Activity::Field::due:
        if (newValue) {
            if (const std::optional<QDateTime> day = parseDayString(*newValue)) {
                // The day is named relative to when the change was made, not to now, so an old row
                // keeps the wording that was true then. It is lowercased because it stands
                // mid-sentence.
                return QStringLiteral("Due ") + relativeDayLabel(*day, activity.createdAt).toLower() +
                       QStringLiteral(": ") + q;
            }
        }
        return QStringLiteral("Cleared due date on ") + q;
    case Activity::Field::priority:
        // A missing value and an unknown word both leave the optional empty and lead to the
        // "Cleared" sentence. The recurrence case below works the same way.
        if (const auto priority = newValue ? TaskPriorityWords.fromWord(*newValue) : std::nullopt) {
            // The display labels "Low", "Medium", "High" lowercased are the stored words.
            return QStringLiteral("Set ") + q + QStringLiteral(" to ") + toWire(*priority) +
                   QStringLiteral(" priority");
        }
        return QStringLiteral("Cleared priority on ") + q;
    case Activity::Field::recurrence:
        if (const auto recurrence = newValue ? RecurrenceWords.fromWord(*newValue) : std::nullopt) {
            return QStringLiteral("Repeats ") + toWire(*recurrence) + QStringLiteral(": ") + q;
        }
        return QStringLiteral("Stopped repeating ") + q;
    case Activity::Field::blocked:
        // The new value is the blocker's text, quoted like a title; an empty one means the task is
        // no longer blocked.
        if (isNonEmpty(newValue)) {
            return q + QStringLiteral(" is blocked by ") + quoted(*newValue);
        }
        return QStringLiteral("Unblocked ") + q;
    case Activity::Field::reminder:
        if (isNonEmpty(newValue)) {
            // Unlike the due day, this label is worked out from the current moment, so the same
            // row can read differently later.
            return QStringLiteral("Reminder ") + activityReminderLabel(*newValue) + QStringLiteral(": ") + q;
        }
        return QStringLiteral("Cleared the reminder on ") + q;
    case Activity::Field::delegate:
        // There is no sentence for removing a delegate: without a new value it reads "to an
        // agent".
        return QStringLiteral("Delegated ") + q + QStringLiteral(" to ") +
               newValue.value_or(QStringLiteral("an agent"));
    case Activity::Field::link:
        // Only the presence of a new value is tested; the link itself is never shown.
        if (newValue) {
            return QStringLiteral("Attached a link to ") + q;
        }
        return QStringLiteral("Removed a link from ") + q;
    case Activity::Field::file:
        if (newValue) {
            return QStringLiteral("Attached ") + *newValue + QStringLiteral(" to ") + q;
        }
        // On removal the file's name is in the old value.
        return QStringLiteral("Removed ") + oldValue.value_or(QStringLiteral("a file")) + QStringLiteral(" from ") + q;
    // Wording for these two exists only for projects, so on a task they get the general sentence.
    case Activity::Field::name:
    case Activity::Field::color:
        return QStringLiteral("Edited ") + q;
    }
    return QStringLiteral("Edited ") + q;
}

QString taskSentence(const Activity &activity, const QString &q)
{
    switch (activity.action) {
    case Activity::Action::created:
        // A task created by an agent reads as a suggestion, one created by the user as an
        // addition.
        return (activity.actor == Activity::Actor::agent ? QStringLiteral("Suggested ") : QStringLiteral("Added ")) + q;
    case Activity::Action::deleted:
        return QStringLiteral("Deleted ") + q;
    case Activity::Action::restored:
        return QStringLiteral("Restored ") + q;
    case Activity::Action::updated:
        return taskUpdateSentence(activity, q);
    }
    return QStringLiteral("Edited ") + q;
}

} // namespace

Activity::Entity lenientActivityEntity(const QJsonObject &json, QLatin1StringView key)
{
    // The lenient reading can be empty, and empty does not equal project, so one comparison covers
    // missing, unknown and "task" alike.
    return json::lenientWord(json, key, ActivityEntityWords) == Activity::Entity::project ? Activity::Entity::project
                                                                                          : Activity::Entity::task;
}

Activity::Actor lenientActivityActor(const QJsonObject &json, QLatin1StringView key)
{
    return json::lenientWord(json, key, ActivityActorWords).value_or(Activity::Actor::user);
}

Activity::Source lenientActivitySource(const QJsonObject &json, QLatin1StringView key)
{
    return json::lenientWord(json, key, ActivitySourceWords).value_or(Activity::Source::app);
}

std::optional<DeviceKind> lenientDeviceKind(const QJsonObject &json, QLatin1StringView key)
{
    // No default is filled in: an empty device is a result of its own, which activityActorLabel
    // shows as "You".
    return json::lenientWord(json, key, DeviceKindWords);
}

Activity Activity::fromJson(const QJsonObject &json)
{
    Activity activity;
    // The required readings throw, so a caller gets either a complete activity or none, never a
    // partly filled one.
    activity.id = json::requiredUuid(json, KeyId);
    activity.userId = json::requiredUuid(json, KeyUserId);
    activity.entity = lenientActivityEntity(json, KeyEntity);
    activity.entityId = json::requiredUuid(json, KeyEntityId);
    activity.title = json::optionalString(json, KeyTitle).value_or(QString());
    activity.action = json::lenientWord(json, KeyAction, ActivityActionWords).value_or(Action::updated);
    // An unknown field word is dropped, not kept: the sentence falls back to "Edited" and toJson
    // leaves the key out.
    activity.field = json::lenientWord(json, KeyField, ActivityFieldWords);
    activity.oldValue = json::optionalString(json, KeyOldValue);
    activity.newValue = json::optionalString(json, KeyNewValue);
    activity.actor = lenientActivityActor(json, KeyActor);
    activity.device = lenientDeviceKind(json, KeyDevice);
    activity.source = lenientActivitySource(json, KeySource);
    activity.agentLabel = json::optionalString(json, KeyAgentLabel);
    activity.agentKeyId = json::optionalUuid(json, KeyAgentKeyId);
    activity.createdAt = requiredTimestamp(json, KeyCreatedAt);
    return activity;
}

// Defaults taken while decoding are written out as real words. A row that arrived without an
// action is encoded with "updated", so a round trip need not give the same JSON.
QJsonObject Activity::toJson() const
{
    QJsonObject json;
    json.insert(KeyId, uuidText(id));
    json.insert(KeyEntity, toWire(entity));
    json.insert(KeyTitle, title);
    json.insert(KeyAction, toWire(action));
    if (field) {
        json.insert(KeyField, toWire(*field));
    }
    json.insert(KeyActor, toWire(actor));
    if (device) {
        json.insert(KeyDevice, toWire(*device));
    }
    json.insert(KeySource, toWire(source));
    json.insert(KeyUserId, uuidText(userId));
    json.insert(KeyEntityId, uuidText(entityId));
    json::insertIfPresent(json, KeyOldValue, oldValue);
    json::insertIfPresent(json, KeyNewValue, newValue);
    json::insertIfPresent(json, KeyAgentLabel, agentLabel);
    json::insertIfPresent(json, KeyAgentKeyId, agentKeyId);
    json.insert(KeyCreatedAt, encodeBackendDate(createdAt));
    return json;
}

// Covers the same members as the defaulted operator==, so equal activities hash alike. A new
// member joins the comparison by itself but has to be added here by hand; leaving it out would
// only cause more collisions.
size_t qHash(const Activity &activity, size_t seed)
{
    return qHashMulti(seed, activity.id, activity.userId, toWire(activity.entity), activity.entityId, activity.title,
                      toWire(activity.action), hashOptional(activity.field), hashOptional(activity.oldValue),
                      hashOptional(activity.newValue), toWire(activity.actor), hashOptional(activity.device),
                      toWire(activity.source), hashOptional(activity.agentLabel), hashOptional(activity.agentKeyId),
                      activity.createdAt);
}

QString activitySentence(const Activity &activity)
{
    const QString q = quoted(activity.title);
    switch (activity.entity) {
    case Activity::Entity::project:
        return projectSentence(activity, q);
    case Activity::Entity::task:
        return taskSentence(activity, q);
    }
    // Reached only by a value outside the enum, which is worded as a task.
    return taskSentence(activity, q);
}

QString activityActorLabel(const Activity &activity)
{
    if (activity.actor == Activity::Actor::agent) {
        // Returns before the device and source are looked at, so an agent's label never gets a
        // device name or " widget".
        return activity.agentLabel.value_or(QStringLiteral("Agent"));
    }
    // Stays when no device is known, and the widget suffix is added to it too: an iPhone with
    // source widget gives "iPhone widget", no device gives "You widget".
    QString label = QStringLiteral("You");
    if (activity.device) {
        switch (*activity.device) {
        case DeviceKind::mac:
            label = QStringLiteral("Mac");
            break;
        case DeviceKind::iphone:
            label = QStringLiteral("iPhone");
            break;
        case DeviceKind::ipad:
            label = QStringLiteral("iPad");
            break;
        }
    }
    if (activity.source == Activity::Source::widget) {
        label += QStringLiteral(" widget");
    }
    return label;
}

QString activityReminderLabel(const QString &value)
{
    QStringList pieces = value.split(PartSeparator.toString());
    // Splitting an empty string still gives one empty piece, so an empty value gets past this
    // check and is returned by the date check below. The check keeps first() from being called on
    // an empty list.
    if (pieces.isEmpty()) {
        return value;
    }
    // Only the first piece is read as a date. When it is not one, the original value goes back
    // whole.
    const std::optional<QDateTime> date = parseBackendTimestamp(pieces.first());
    if (!date) {
        return value;
    }
    const QDateTime now = TimeContext::now();
    pieces.first() = relativeDateTimeLabel(*date, now);
    // Later pieces are put back untouched with the same separator, so only the timestamp's wording
    // changes.
    return pieces.join(PartSeparator);
}

} // namespace tandro
