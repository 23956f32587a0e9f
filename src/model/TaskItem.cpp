// Decoding and encoding of task rows and task edits.
#include "model/TaskItem.h"

#include "model/TaskFields.h"

#include "model/BackendDates.h"
#include "platform/Hashing.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"

#include <QHash>

namespace tandro {
namespace {

// Turns task rows into JSON and back, and works out edits column by column. A row comes in through
// the strict TaskItem::fromJson and goes out either whole, through TaskItem::toJson, which leaves
// empty optionals out, or as an edit, through patchJson, which writes them as null.
// TaskPatch::toJson and taskPatchJson both end in patchJson and differ in the set of columns they
// pass. changedTaskFields yields such a set from two values of a task, and withTaskFields carries
// the columns of a set from one value to another. No function here keeps state between calls.
constexpr QLatin1StringView KeyDueDate("due_date"), KeyRecurrence("recurrence"), KeyRemindAt("remind_at"),
    KeyReminderKind("reminder_kind"), KeyBlockedBy("blocked_by"), KeyCompletedAt("completed_at"),
    KeyCompletionNote("completion_note");

// Gives an explicit null for an empty optional, not an undefined value: QJsonObject::insert drops
// the key when handed an undefined value, and the column would then not be cleared.
template <typename Enum, std::size_t Count>
QJsonValue wordOrNull(const std::optional<Enum> &value, const EnumWords<Enum, Count> &words)
{
    return value ? QJsonValue(words.text(*value)) : QJsonValue(QJsonValue::Null);
}

// The columns in `fields` of the patch, an emptied one as an explicit null so the column is cleared.
QJsonObject patchJson(const TaskPatch &patch, TaskFields fields)
{
    QJsonObject json;
    // A column outside `fields` gets no key at all, which is not the same as null. With just
    // dueDate in the set and no due date, the body is {"due_date": null}; with an empty set it is
    // {}.
    const auto put = [&](TaskField field, QLatin1StringView key, const QJsonValue &value) {
        if (fields.testFlag(field)) {
            json.insert(key, value);
        }
    };
    // Each editable column needs its line here: a flag without one would be ignored, and its edit
    // would be missing from the body.
    put(TaskField::title, KeyTitle, patch.title);
    put(TaskField::notes, KeyNotes, patch.notes);
    put(TaskField::status, KeyStatus, toWire(patch.status));
    put(TaskField::position, KeyPosition, patch.position);
    put(TaskField::projectId, KeyProjectId, json::valueOrNull(patch.projectId));
    put(TaskField::dueDate, KeyDueDate, json::valueOrNull(patch.dueDate));
    put(TaskField::priority, KeyPriority, wordOrNull(patch.priority, TaskPriorityWords));
    put(TaskField::recurrence, KeyRecurrence, wordOrNull(patch.recurrence, RecurrenceWords));
    put(TaskField::remindAt, KeyRemindAt, timestampOrNull(patch.remindAt));
    put(TaskField::reminderKind, KeyReminderKind, wordOrNull(patch.reminderKind, ReminderKindWords));
    put(TaskField::blockedBy, KeyBlockedBy, json::valueOrNull(patch.blockedBy));
    put(TaskField::completedAt, KeyCompletedAt, timestampOrNull(patch.completedAt));
    put(TaskField::completionNote, KeyCompletionNote, json::valueOrNull(patch.completionNote));
    return json;
}

} // namespace

// The switch has no default, so a compiler that checks enum switches can point out a status added
// without a title.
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
    // Reached just for a value outside the enumeration, such as one cast from a number; the title
    // is then empty.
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

// Fills a local task, so a helper that throws part way leaves the caller with no half-read row.
// Which helper a column uses must agree with toJson: what toJson may leave out has to be read as
// optional here, or a written row could not be read back.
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
    // These nine are the columns that fromJson requires, so they are written even when a text is
    // empty.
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
    // From here on an empty optional adds no key, where an edit would write null.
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

// Covers the same fields as the defaulted operator==, so equal tasks hash alike. A field that
// operator== ignored must not be added here. Since the timestamps and texts count too, the hash
// stands for a task's whole value and not for its row: after an edit, a lookup by the old value no
// longer finds the task.
size_t qHash(const TaskItem &task, size_t seed)
{
    return qHashMulti(seed, task.id, task.userId, hashOptional(task.projectId), task.title, task.notes,
                      TaskStatusWords.word(task.status), task.position, hashOptional(task.dueDate),
                      hashOptional(task.priority), hashOptional(task.recurrence), hashOptional(task.remindAt),
                      hashOptional(task.reminderKind), hashOptional(task.blockedBy), task.createdBy,
                      hashOptional(task.agentKeyId), hashOptional(task.agentLabel), hashOptional(task.completedAt),
                      hashOptional(task.completionNote), task.createdAt, task.updatedAt);
}

// Both values should be of the same task, as the ids are not compared. Columns an edit cannot
// write are ignored as well, so two values that differ just in updatedAt give an empty set.
// Emptying an optional counts as a change: a new title (1) and a removed due date (32) give 33,
// and taskPatchJson then writes the title and a null "due_date".
TaskFields changedTaskFields(const TaskItem &before, const TaskItem &after)
{
    TaskFields fields;
    fields.setFlag(TaskField::title, before.title != after.title);
    fields.setFlag(TaskField::notes, before.notes != after.notes);
    fields.setFlag(TaskField::status, before.status != after.status);
    // Compared exactly, without a tolerance, so the smallest shift in position is a change.
    fields.setFlag(TaskField::position, before.position != after.position);
    fields.setFlag(TaskField::projectId, before.projectId != after.projectId);
    fields.setFlag(TaskField::dueDate, before.dueDate != after.dueDate);
    fields.setFlag(TaskField::priority, before.priority != after.priority);
    fields.setFlag(TaskField::recurrence, before.recurrence != after.recurrence);
    fields.setFlag(TaskField::remindAt, before.remindAt != after.remindAt);
    fields.setFlag(TaskField::reminderKind, before.reminderKind != after.reminderKind);
    fields.setFlag(TaskField::blockedBy, before.blockedBy != after.blockedBy);
    fields.setFlag(TaskField::completedAt, before.completedAt != after.completedAt);
    fields.setFlag(TaskField::completionNote, before.completionNote != after.completionNote);
    return fields;
}

// Works on its own copy of `task`, so the caller's value stays as it was. Given the set from
// changedTaskFields(before, after) and `after` as the source, it replays that edit on a third
// value of the task and keeps that value's other columns. An optional that is empty in `source`
// empties the one in the result.
TaskItem withTaskFields(TaskItem task, const TaskItem &source, TaskFields fields)
{
    // `member` is auto because the pointers to members have different types, one per type of
    // column.
    const auto take = [&](TaskField field, auto member) {
        if (fields.testFlag(field)) {
            task.*member = source.*member;
        }
    };
    take(TaskField::title, &TaskItem::title);
    take(TaskField::notes, &TaskItem::notes);
    take(TaskField::status, &TaskItem::status);
    take(TaskField::position, &TaskItem::position);
    take(TaskField::projectId, &TaskItem::projectId);
    take(TaskField::dueDate, &TaskItem::dueDate);
    take(TaskField::priority, &TaskItem::priority);
    take(TaskField::recurrence, &TaskItem::recurrence);
    take(TaskField::remindAt, &TaskItem::remindAt);
    take(TaskField::reminderKind, &TaskItem::reminderKind);
    take(TaskField::blockedBy, &TaskItem::blockedBy);
    take(TaskField::completedAt, &TaskItem::completedAt);
    take(TaskField::completionNote, &TaskItem::completionNote);
    return task;
}

// Copies the completion note whatever the flag says; the flag matters later, when toJson picks its
// columns. The patch carries no task id, so the row it edits has to be named outside the body.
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
    // (1 << 13) - 1 is 8191, bits 0 to 12, which are the thirteen flags from title to
    // completionNote. A flag added at 1 << 13 would need this number raised, or full patches would
    // leave its column out.
    TaskFields fields = TaskFields::fromInt((1 << 13) - 1);
    // When the flag is false this clears bit 12 (8191 becomes 4095), so "completion_note" gets no
    // key and a note already stored is not overwritten with null.
    fields.setFlag(TaskField::completionNote, includesCompletionNote);
    return patchJson(*this, fields);
}

// The `true` has no effect on the result, since patchJson looks at `fields` alone: the note is
// written exactly when completionNote is in the set.
QJsonObject taskPatchJson(const TaskItem &task, TaskFields fields)
{
    return patchJson(TaskPatch::fromTask(task, true), fields);
}

} // namespace tandro
