// Decoding and encoding of task rows and task edits.
#include "model/TaskItem.h"

#include "model/BackendDates.h"
#include "platform/Hashing.h"
#include "platform/Json.h"
#include "platform/Text.h"

#include <QHash>

namespace tandro {
namespace {

constexpr QLatin1StringView KeyId("id"), KeyTitle("title"), KeyNotes("notes"), KeyStatus("status"),
    KeyPosition("position"), KeyUserId("user_id"), KeyProjectId("project_id"), KeyDueDate("due_date"),
    KeyPriority("priority"), KeyRecurrence("recurrence"), KeyRemindAt("remind_at"), KeyReminderKind("reminder_kind"),
    KeyBlockedBy("blocked_by"), KeyCreatedBy("created_by"), KeyAgentKeyId("agent_key_id"), KeyAgentLabel("agent_label"),
    KeyCompletedAt("completed_at"), KeyCompletionNote("completion_note"), KeyCreatedAt("created_at"),
    KeyUpdatedAt("updated_at");

template <typename Enum, std::size_t Count>
QJsonValue wordOrNull(const std::optional<Enum> &value, const EnumWords<Enum, Count> &words)
{
    return value ? QJsonValue(words.text(*value)) : QJsonValue(QJsonValue::Null);
}

} // namespace

QString statusTitle(TaskStatus status)
{
    switch (status) {
    case TaskStatus::backlog:
        return QStringLiteral("Backlog");
    case TaskStatus::draft:
        return QStringLiteral("Draft");
    case TaskStatus::todo:
        return QStringLiteral("Todo");
    case TaskStatus::doing:
        return QStringLiteral("Doing");
    case TaskStatus::done:
        return QStringLiteral("Done");
    }
    return QString();
}

QString recurrenceTitle(Recurrence recurrence)
{
    switch (recurrence) {
    case Recurrence::daily:
        return QStringLiteral("Daily");
    case Recurrence::weekdays:
        return QStringLiteral("Weekdays");
    case Recurrence::weekly:
        return QStringLiteral("Weekly");
    case Recurrence::monthly:
        return QStringLiteral("Monthly");
    case Recurrence::yearly:
        return QStringLiteral("Yearly");
    }
    return QString();
}

TaskItem TaskItem::fromJson(const QJsonObject &json)
{
    TaskItem task;
    task.id = json::requiredUuid(json, KeyId);
    task.title = json::requiredString(json, KeyTitle);
    task.notes = json::requiredString(json, KeyNotes);
    task.status = json::requiredWord(json, KeyStatus, TaskStatusWords);
    task.position = json::requiredDouble(json, KeyPosition);
    task.userId = json::requiredUuid(json, KeyUserId);
    task.projectId = json::optionalUuid(json, KeyProjectId);
    task.dueDate = json::optionalString(json, KeyDueDate);
    task.priority = json::optionalWord(json, KeyPriority, TaskPriorityWords);
    task.recurrence = json::optionalWord(json, KeyRecurrence, RecurrenceWords);
    task.remindAt = optionalTimestamp(json, KeyRemindAt);
    task.reminderKind = json::optionalWord(json, KeyReminderKind, ReminderKindWords);
    task.blockedBy = json::optionalUuid(json, KeyBlockedBy);
    task.createdBy = json::requiredString(json, KeyCreatedBy);
    task.agentKeyId = json::optionalUuid(json, KeyAgentKeyId);
    task.agentLabel = json::optionalString(json, KeyAgentLabel);
    task.completedAt = optionalTimestamp(json, KeyCompletedAt);
    task.completionNote = json::optionalString(json, KeyCompletionNote);
    task.createdAt = requiredTimestamp(json, KeyCreatedAt);
    task.updatedAt = requiredTimestamp(json, KeyUpdatedAt);
    return task;
}

QJsonObject TaskItem::toJson() const
{
    QJsonObject json{
        {KeyId, uuidText(id)},
        {KeyTitle, title},
        {KeyNotes, notes},
        {KeyStatus, toWire(status)},
        {KeyPosition, position},
        {KeyUserId, uuidText(userId)},
        {KeyCreatedBy, createdBy},
        {KeyCreatedAt, encodeBackendDate(createdAt)},
        {KeyUpdatedAt, encodeBackendDate(updatedAt)},
    };
    json::insertIfPresent(json, KeyProjectId, projectId);
    json::insertIfPresent(json, KeyDueDate, dueDate);
    if (priority) {
        json.insert(KeyPriority, toWire(*priority));
    }
    if (recurrence) {
        json.insert(KeyRecurrence, toWire(*recurrence));
    }
    insertTimestampIfPresent(json, KeyRemindAt, remindAt);
    if (reminderKind) {
        json.insert(KeyReminderKind, toWire(*reminderKind));
    }
    json::insertIfPresent(json, KeyBlockedBy, blockedBy);
    json::insertIfPresent(json, KeyAgentKeyId, agentKeyId);
    json::insertIfPresent(json, KeyAgentLabel, agentLabel);
    insertTimestampIfPresent(json, KeyCompletedAt, completedAt);
    json::insertIfPresent(json, KeyCompletionNote, completionNote);
    return json;
}

size_t qHash(const TaskItem &task, size_t seed)
{
    return qHashMulti(seed, task.id, task.userId, hashOptional(task.projectId), task.title, task.notes,
                      TaskStatusWords.word(task.status), task.position, hashOptional(task.dueDate),
                      hashOptional(task.priority), hashOptional(task.recurrence), hashOptional(task.remindAt),
                      hashOptional(task.reminderKind), hashOptional(task.blockedBy), task.createdBy,
                      hashOptional(task.agentKeyId), hashOptional(task.agentLabel), hashOptional(task.completedAt),
                      hashOptional(task.completionNote), task.createdAt, task.updatedAt);
}

TaskPatch TaskPatch::fromTask(const TaskItem &task, bool includesCompletionNote)
{
    TaskPatch patch;
    patch.title = task.title;
    patch.notes = task.notes;
    patch.status = task.status;
    patch.position = task.position;
    patch.projectId = task.projectId;
    patch.dueDate = task.dueDate;
    patch.priority = task.priority;
    patch.recurrence = task.recurrence;
    patch.remindAt = task.remindAt;
    patch.reminderKind = task.reminderKind;
    patch.blockedBy = task.blockedBy;
    patch.completedAt = task.completedAt;
    patch.completionNote = task.completionNote;
    patch.includesCompletionNote = includesCompletionNote;
    return patch;
}

QJsonObject TaskPatch::toJson() const
{
    QJsonObject json{
        {KeyTitle, title},
        {KeyNotes, notes},
        {KeyStatus, toWire(status)},
        {KeyPosition, position},
        // Explicit nulls: an emptied field must reach the row as null, or the old value stays.
        {KeyProjectId, json::valueOrNull(projectId)},
        {KeyDueDate, json::valueOrNull(dueDate)},
        {KeyPriority, wordOrNull(priority, TaskPriorityWords)},
        {KeyRecurrence, wordOrNull(recurrence, RecurrenceWords)},
        {KeyRemindAt, timestampOrNull(remindAt)},
        {KeyReminderKind, wordOrNull(reminderKind, ReminderKindWords)},
        {KeyBlockedBy, json::valueOrNull(blockedBy)},
        {KeyCompletedAt, timestampOrNull(completedAt)},
    };
    if (includesCompletionNote) {
        json.insert(KeyCompletionNote, json::valueOrNull(completionNote));
    }
    return json;
}

} // namespace tandro
