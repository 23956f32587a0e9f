// The task row decodes strictly, encodes without absent keys, and edits write explicit nulls.
#include "model/TaskItem.h"

#include "model/BackendDates.h"
#include "platform/Errors.h"
#include "support/TestSupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Checks how a task travels between JSON and TaskItem, and how TaskPatch writes an edit. One
// complete row is the common starting point: tests decode it, or change a single key or field
// first, so a difference in the result comes from that change. TaskItem::toJson leaves out unset
// values while TaskPatch writes them as null, and the tests hold both to that. The last test
// covers the words used for the enumerations.
const char *const CompleteTaskRow = R"({
    "id": "11111111-2222-3333-4444-555555555555",
    "title": "Write the report", "notes": "", "status": "doing", "position": 1.5,
    "user_id": "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee",
    "project_id": "99999999-8888-7777-6666-555555555555",
    "due_date": "2025-02-03", "priority": "high", "recurrence": "weekdays",
    "remind_at": "2025-02-03 09:00:00.123456+00", "reminder_kind": "alarm",
    "blocked_by": "12345678-1234-1234-1234-123456789abc",
    "created_by": "agent", "agent_key_id": "abcdefab-cdef-abcd-efab-cdefabcdefab", "agent_label": "Claude",
    "completed_at": "2025-02-04T10:00:00Z", "completion_note": "Done well",
    "created_at": "2025-01-01T00:00:00Z", "updated_at": "2025-01-02T00:00:00.5Z",
    "unknown_column": 42
})";

// Parses the text anew on each call, so no test sees changes made by another.
QJsonObject row()
{
    return test::object(CompleteTaskRow);
}

TEST(TaskItem, DecodesACompleteRow)
{
    // The row also has a column the type does not know, which must not make decoding fail.
    const TaskItem task = TaskItem::fromJson(row());
    EXPECT_EQ(task.id, QUuid::fromString(u"11111111-2222-3333-4444-555555555555"));
    EXPECT_EQ(task.status, TaskStatus::doing);
    EXPECT_EQ(task.position, 1.5);
    EXPECT_EQ(task.dueDate, QStringLiteral("2025-02-03"));
    EXPECT_EQ(task.priority, TaskPriority::high);
    EXPECT_EQ(task.recurrence, Recurrence::weekdays);
    // The row writes this time with a space, six decimals and a short offset. All of that is
    // accepted, and .123456 is cut to 123 milliseconds, the precision of QDateTime.
    EXPECT_EQ(task.remindAt, test::utc("2025-02-03T09:00:00.123Z"));
    EXPECT_EQ(task.reminderKind, ReminderKind::alarm);
    EXPECT_EQ(task.createdBy, QStringLiteral("agent"));
    EXPECT_EQ(task.agentLabel, QStringLiteral("Claude"));
    EXPECT_EQ(task.completionNote, QStringLiteral("Done well"));
    // A single decimal is a fraction of a second, so .5 means 500 milliseconds and not 5.
    EXPECT_EQ(task.updatedAt, test::utc("2025-01-02T00:00:00.500Z"));
}

TEST(TaskItem, StrictDecoding)
{
    struct Case
    {
        const char *name;
        const char *key;
        QJsonValue value; // Undefined: remove the key
        bool ok;
    };
    const Case cases[] = {
        {"null priority", "priority", QJsonValue::Null, true},
        {"missing due day", "due_date", QJsonValue::Undefined, true},
        {"null reminder kind", "reminder_kind", QJsonValue::Null, true},
        {"lower-case uuid", "id", QStringLiteral("11111111-2222-3333-4444-5555555555aa"), true},
        {"missing created_by", "created_by", QJsonValue::Undefined, false},
        {"null status", "status", QJsonValue::Null, false},
        {"unknown status", "status", QStringLiteral("archived"), false},
        {"capitalised status", "status", QStringLiteral("Todo"), false},
        {"unknown recurrence", "recurrence", QStringLiteral("hourly"), false},
        {"unknown priority", "priority", QStringLiteral("urgent"), false},
        {"position as text", "position", QStringLiteral("1"), false},
        {"malformed uuid", "user_id", QStringLiteral("not-a-uuid"), false},
        {"day as timestamp", "created_at", QStringLiteral("2025-01-01"), false},
        {"missing updated_at", "updated_at", QJsonValue::Undefined, false},
        {"notes null", "notes", QJsonValue::Null, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the complete row each time, so just the one key can cause the outcome.
        const QJsonObject json = test::withKey(row(), c.key, c.value);
        if (c.ok) {
            EXPECT_NO_THROW(TaskItem::fromJson(json));
        } else {
            EXPECT_THROW(TaskItem::fromJson(json), DecodeError);
        }
    }
}

TEST(TaskItem, RoundTripsAndLeavesAbsentValuesOut)
{
    const TaskItem task = TaskItem::fromJson(row());
    // Compares decoded tasks and not texts, since the written form may differ: created_at gains
    // its three decimals below.
    EXPECT_EQ(TaskItem::fromJson(task.toJson()), task);
    EXPECT_EQ(task.toJson().value(QLatin1StringView("id")).toString(),
              QStringLiteral("11111111-2222-3333-4444-555555555555"));
    EXPECT_EQ(task.toJson().value(QLatin1StringView("created_at")).toString(),
              QStringLiteral("2025-01-01T00:00:00.000Z"));

    TaskItem bare = task;
    bare.projectId.reset();
    bare.dueDate.reset();
    bare.remindAt.reset();
    bare.priority.reset();
    bare.completionNote.reset();
    const QJsonObject json = bare.toJson();
    // Unset values are left out altogether, not written as null.
    for (const char *key : {"project_id", "due_date", "remind_at", "priority", "completion_note"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(json.contains(QLatin1StringView(key)));
    }
    // The missing keys decode to empty fields again, so nothing is lost by leaving them out.
    EXPECT_EQ(TaskItem::fromJson(json), bare);
}

TEST(TaskItem, EqualityAndHashCoverEveryField)
{
    const TaskItem task = TaskItem::fromJson(row());
    TaskItem other = task;
    EXPECT_EQ(qHash(task), qHash(other));
    // One millisecond is the smallest step QDateTime can hold, so comparing whole seconds would
    // miss it.
    other.updatedAt = other.updatedAt.addMSecs(1);
    EXPECT_NE(task, other);
    // Unequal values may share a hash in general; this checks that the changed time does enter it.
    EXPECT_NE(qHash(task), qHash(other));
    // Goes back to the original first, so that the reminder kind is the only difference.
    other = task;
    other.reminderKind.reset();
    EXPECT_NE(task, other);
}

TEST(TaskPatch, WritesExplicitNullsAndTheCompletionNoteRule)
{
    TaskItem task = TaskItem::fromJson(row());
    task.dueDate.reset();
    task.projectId.reset();

    // The task still has a completion note here; the false argument alone keeps it out of the
    // patch.
    const QJsonObject withoutNote = TaskPatch::fromTask(task, false).toJson();
    // A cleared field is written as an explicit null, which sets it apart from a key that is not
    // sent. TaskItem::toJson would drop it.
    EXPECT_TRUE(withoutNote.value(QLatin1StringView("due_date")).isNull());
    EXPECT_TRUE(withoutNote.contains(QLatin1StringView("due_date")));
    EXPECT_TRUE(withoutNote.value(QLatin1StringView("project_id")).isNull());
    EXPECT_FALSE(withoutNote.contains(QLatin1StringView("completion_note")));
    // The id, the owner, the origin of the task and its creation and update times are not part of
    // an edit.
    for (const char *key : {"id", "user_id", "created_by", "agent_key_id", "agent_label", "created_at", "updated_at"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(withoutNote.contains(QLatin1StringView(key)));
    }
    EXPECT_EQ(withoutNote.value(QLatin1StringView("status")).toString(), QStringLiteral("doing"));
    // The row has this id in small letters; the patch writes it in capitals.
    EXPECT_EQ(withoutNote.value(QLatin1StringView("blocked_by")).toString(),
              QStringLiteral("12345678-1234-1234-1234-123456789ABC"));
    // The row has twenty known keys. Without the seven listed above and the completion note twelve
    // remain, so a field added to the patch has to be counted here too.
    EXPECT_EQ(withoutNote.size(), 12);

    EXPECT_EQ(TaskPatch::fromTask(task, true).toJson().value(QLatin1StringView("completion_note")).toString(),
              QStringLiteral("Done well"));
    task.completionNote.reset();
    // With the note included but empty, the key must be there and hold null, unlike the first
    // patch, where it is missing.
    const QJsonObject clearedNote = TaskPatch::fromTask(task, true).toJson();
    ASSERT_TRUE(clearedNote.contains(QLatin1StringView("completion_note")));
    EXPECT_TRUE(clearedNote.value(QLatin1StringView("completion_note")).isNull());
}

TEST(TaskEnumerations, WordsAreExactAndInDeclarationOrder)
{
    EXPECT_EQ(TaskStatusWords.fromWord(u"todo"), TaskStatus::todo);
    // Matching is case-sensitive, and an unknown word gives an empty optional rather than an
    // exception.
    EXPECT_EQ(TaskStatusWords.fromWord(u"TODO"), std::nullopt);
    EXPECT_EQ(toWire(Recurrence::weekdays), QStringLiteral("weekdays"));
    // The order runs from backlog to done, so code that walks through the statuses relies on how
    // they are declared.
    const auto statuses = TaskStatusWords.all();
    EXPECT_EQ(statuses.front(), TaskStatus::backlog);
    EXPECT_EQ(statuses.back(), TaskStatus::done);
}

} // namespace
} // namespace tandro
