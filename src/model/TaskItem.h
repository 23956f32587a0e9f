// One task: a row of the backend table "tasks", and the partial update that edits it.
#pragma once

#include "platform/EnumWords.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace tandro {

enum class TaskStatus { backlog, draft, todo, doing, done };
enum class TaskPriority { low, medium, high };
enum class Recurrence { daily, weekdays, weekly, monthly, yearly };
enum class ReminderKind { notify, alarm };

// Statuses key the Store's count caches, so a list of them must hash.
inline size_t qHash(TaskStatus status, size_t seed = 0)
{
    return QT_PREPEND_NAMESPACE(qHash)(static_cast<int>(status), seed);
}

inline constexpr EnumWords<TaskStatus, 5> TaskStatusWords{{{
    {TaskStatus::backlog, QLatin1StringView("backlog")},
    {TaskStatus::draft, QLatin1StringView("draft")},
    {TaskStatus::todo, QLatin1StringView("todo")},
    {TaskStatus::doing, QLatin1StringView("doing")},
    {TaskStatus::done, QLatin1StringView("done")},
}}};
inline constexpr EnumWords<TaskPriority, 3> TaskPriorityWords{{{
    {TaskPriority::low, QLatin1StringView("low")},
    {TaskPriority::medium, QLatin1StringView("medium")},
    {TaskPriority::high, QLatin1StringView("high")},
}}};
inline constexpr EnumWords<Recurrence, 5> RecurrenceWords{{{
    {Recurrence::daily, QLatin1StringView("daily")},
    {Recurrence::weekdays, QLatin1StringView("weekdays")},
    {Recurrence::weekly, QLatin1StringView("weekly")},
    {Recurrence::monthly, QLatin1StringView("monthly")},
    {Recurrence::yearly, QLatin1StringView("yearly")},
}}};
inline constexpr EnumWords<ReminderKind, 2> ReminderKindWords{{{
    {ReminderKind::notify, QLatin1StringView("notify")},
    {ReminderKind::alarm, QLatin1StringView("alarm")},
}}};

inline QString toWire(TaskStatus value)
{
    return TaskStatusWords.text(value);
}
inline QString toWire(TaskPriority value)
{
    return TaskPriorityWords.text(value);
}
inline QString toWire(Recurrence value)
{
    return RecurrenceWords.text(value);
}
inline QString toWire(ReminderKind value)
{
    return ReminderKindWords.text(value);
}

// The status as lists, summaries and activity sentences name it: "Backlog", "Draft", "Todo", "Doing", "Done".
QString statusTitle(TaskStatus status);
// A repeat as the views name it: "Daily", "Weekdays", "Weekly", "Monthly", "Yearly".
QString recurrenceTitle(Recurrence recurrence);

// A task row. Decoding is strict: a missing or null required key, a wrong type, a malformed UUID or timestamp, or
// a word outside an enumeration throws DecodeError for the whole row; unknown keys are ignored. Encoding writes
// every required field and only the optional ones that hold a value (the form of an insert and of the snapshot).
struct TaskItem
{
    QUuid id;
    QUuid userId;
    std::optional<QUuid> projectId;
    QString title;
    QString notes;
    TaskStatus status = TaskStatus::todo;
    double position = 0;
    std::optional<QString> dueDate; // "yyyy-MM-dd"
    std::optional<TaskPriority> priority;
    std::optional<Recurrence> recurrence;
    std::optional<QDateTime> remindAt;
    std::optional<ReminderKind> reminderKind; // none reads as notify
    std::optional<QUuid> blockedBy;
    QString createdBy; // "agent" marks a task an agent created
    std::optional<QUuid> agentKeyId;
    std::optional<QString> agentLabel;
    std::optional<QDateTime> completedAt;
    std::optional<QString> completionNote;
    QDateTime createdAt;
    QDateTime updatedAt;

    bool operator==(const TaskItem &) const = default;

    static TaskItem fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

size_t qHash(const TaskItem &task, size_t seed = 0);

// The body of an edit of one task row. Every editable field is written, an emptied one as an explicit null so the
// column is cleared; "completion_note" only when `includesCompletionNote`. Never decoded.
struct TaskPatch
{
    QString title;
    QString notes;
    TaskStatus status = TaskStatus::todo;
    double position = 0;
    std::optional<QUuid> projectId;
    std::optional<QString> dueDate;
    std::optional<TaskPriority> priority;
    std::optional<Recurrence> recurrence;
    std::optional<QDateTime> remindAt;
    std::optional<ReminderKind> reminderKind;
    std::optional<QUuid> blockedBy;
    std::optional<QDateTime> completedAt;
    std::optional<QString> completionNote;
    bool includesCompletionNote = false;

    bool operator==(const TaskPatch &) const = default;

    static TaskPatch fromTask(const TaskItem &task, bool includesCompletionNote);
    QJsonObject toJson() const;
};

} // namespace tandro
