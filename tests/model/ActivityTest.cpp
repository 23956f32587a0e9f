// Activity rows: lenient decoding with its few hard failures, encoding, every sentence the history shows, the
// reminder label and the actor's name.
#include "model/Activity.h"

#include "model/BackendDates.h"
#include "platform/Errors.h"
#include "platform/TimeContext.h"
#include "support/TestSupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Checks how activity rows travel between JSON, the Activity struct and the wording shown to
// people. Decoding tests start from one small JSON row, replace or drop a single key, and look at
// the decoded value or the exception. Sentence tests go the other way: a table row becomes an
// Activity through activityFor, and expectSentences compares the sentence made from it. Tests
// whose wording depends on today, the time zone or the language hold a ScopedTimeContext while
// they run, and those tables give other results without it.
const char *const MinimalActivityRow = R"({
    "id": "11111111-2222-3333-4444-555555555555",
    "user_id": "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee",
    "entity_id": "99999999-8888-7777-6666-555555555555",
    "created_at": "2025-03-12T14:00:00.000Z"
})";

// Parses the text anew on each call, so a test can change its copy without touching the row the
// next case starts from.
QJsonObject minimalRow()
{
    return test::object(MinimalActivityRow);
}

// The row holds three ids and a time and nothing else, so each value checked here, apart from
// createdAt, is what the decoder fills in for a key that is not there.
TEST(Activity, DecodesAMinimalRowWithDefaults)
{
    const Activity activity = Activity::fromJson(minimalRow());
    EXPECT_EQ(activity.entity, Activity::Entity::task);
    // Qt compares a null and an empty string as equal, so this accepts either. A missing title is
    // therefore plain empty text and not an absent value, unlike field and device, which are
    // optionals.
    EXPECT_EQ(activity.title, QString());
    EXPECT_EQ(activity.action, Activity::Action::updated);
    EXPECT_EQ(activity.field, std::nullopt);
    EXPECT_EQ(activity.actor, Activity::Actor::user);
    EXPECT_EQ(activity.device, std::nullopt);
    EXPECT_EQ(activity.source, Activity::Source::app);
    EXPECT_EQ(activity.createdAt, test::utc("2025-03-12T14:00:00Z"));
}

// Draws the line between tolerated and rejected input. A string the decoder does not know falls
// back to a default, while a wrong JSON type, a malformed id or a bad time makes the whole row
// fail.
TEST(Activity, LenientWordsAndHardFailures)
{
    struct Case
    {
        const char *name;
        const char *key;
        QJsonValue value; // Undefined: remove the key
        bool ok;
        // Called for rows with ok set, so those must supply one: calling an empty std::function
        // throws. Failing rows pass nullptr because there is no decoded activity to look at.
        std::function<bool(const Activity &)> check;
    };
    // Words match by exact case: "Project" is not "project" and so ends up as the default, task.
    // The same key can be lenient and strict: entity "Project" decodes, but entity true throws. An
    // optional id is no exception to the id rule, since agent_key_id may be missing but
    // "not-a-uuid" still fails the row.
    const Case cases[] = {
        {"entity with a capital letter is a task", "entity", QStringLiteral("Project"), true,
         [](const Activity &a) { return a.entity == Activity::Entity::task; }},
        {"entity project", "entity", QStringLiteral("project"), true,
         [](const Activity &a) { return a.entity == Activity::Entity::project; }},
        {"unknown action is an update", "action", QStringLiteral("archived"), true,
         [](const Activity &a) { return a.action == Activity::Action::updated; }},
        {"null action is an update", "action", QJsonValue::Null, true,
         [](const Activity &a) { return a.action == Activity::Action::updated; }},
        {"unknown field is none", "field", QStringLiteral("colour"), true,
         [](const Activity &a) { return !a.field.has_value(); }},
        {"actor agent", "actor", QStringLiteral("agent"), true,
         [](const Activity &a) { return a.actor == Activity::Actor::agent; }},
        {"unknown actor is the user", "actor", QStringLiteral("robot"), true,
         [](const Activity &a) { return a.actor == Activity::Actor::user; }},
        {"device ipad", "device", QStringLiteral("ipad"), true,
         [](const Activity &a) { return a.device == DeviceKind::ipad; }},
        {"unknown device is none", "device", QStringLiteral("watch"), true,
         [](const Activity &a) { return !a.device.has_value(); }},
        {"source widget", "source", QStringLiteral("widget"), true,
         [](const Activity &a) { return a.source == Activity::Source::widget; }},
        {"unknown source is the app", "source", QStringLiteral("web"), true,
         [](const Activity &a) { return a.source == Activity::Source::app; }},
        {"null title is empty", "title", QJsonValue::Null, true, [](const Activity &a) { return a.title.isEmpty(); }},
        {"agent key id", "agent_key_id", QStringLiteral("abcdefab-cdef-abcd-efab-cdefabcdefab"), true,
         [](const Activity &a) { return a.agentKeyId.has_value(); }},
        {"missing created_at", "created_at", QJsonValue::Undefined, false, nullptr},
        {"malformed created_at", "created_at", QStringLiteral("yesterday"), false, nullptr},
        {"missing id", "id", QJsonValue::Undefined, false, nullptr},
        {"null user id", "user_id", QJsonValue::Null, false, nullptr},
        {"malformed entity_id", "entity_id", QStringLiteral("99999999-8888"), false, nullptr},
        {"malformed agent_key_id", "agent_key_id", QStringLiteral("not-a-uuid"), false, nullptr},
        {"title of the wrong type", "title", 5, false, nullptr},
        {"entity of the wrong type", "entity", true, false, nullptr},
        {"new value of the wrong type", "new_value", 3, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes one key of a fresh minimal row, so a failure points at that key and no
        // case depends on the order of the table.
        const QJsonObject row = test::withKey(minimalRow(), c.key, c.value);
        if (c.ok) {
            Activity activity;
            // Must be the fatal form: after a throw the activity would still be
            // default-constructed, and the check below could pass on its defaults.
            ASSERT_NO_THROW(activity = Activity::fromJson(row));
            EXPECT_TRUE(c.check(activity));
        } else {
            EXPECT_THROW(Activity::fromJson(row), DecodeError);
        }
    }
}

// Goes through both extremes, a row with no optional value set and one with all of the optionals
// set, because a key lost in encoding shows up only when its value is present.
TEST(Activity, EncodesWithoutAbsentValuesAndDecodesBack)
{
    Activity activity = Activity::fromJson(minimalRow());
    activity.title = QStringLiteral("Ship it");
    activity.action = Activity::Action::created;
    const QJsonObject sparse = activity.toJson();
    // Absent optionals must leave no key at all. A key holding null would fail this check too,
    // since contains looks at the key and not at its value.
    for (const char *key : {"field", "device", "old_value", "new_value", "agent_label", "agent_key_id"}) {
        EXPECT_FALSE(sparse.contains(QLatin1StringView(key))) << key;
    }
    EXPECT_EQ(sparse.value(QLatin1StringView("id")).toString(), QStringLiteral("11111111-2222-3333-4444-555555555555"));
    // Times are written in UTC with three millisecond digits, even when these are zero.
    EXPECT_EQ(sparse.value(QLatin1StringView("created_at")).toString(), QStringLiteral("2025-03-12T14:00:00.000Z"));
    EXPECT_EQ(Activity::fromJson(sparse), activity);

    activity.field = Activity::Field::reminder;
    // The optional is set but its text is empty, which is not the same as the absent value in the
    // sparse case above.
    activity.oldValue = QString();
    activity.newValue = QStringLiteral("2025-03-13T13:00:00.000Z \u00B7 urgent");
    activity.actor = Activity::Actor::agent;
    activity.device = DeviceKind::iphone;
    activity.source = Activity::Source::agent;
    activity.agentLabel = QStringLiteral("Claude");
    activity.agentKeyId = QUuid::fromString(u"abcdefab-cdef-abcd-efab-cdefabcdefab");
    const QJsonObject full = activity.toJson();
    EXPECT_EQ(full.value(QLatin1StringView("field")).toString(), QStringLiteral("reminder"));
    // Ids are written in capitals although this one was given in small letters. The row's own id
    // consists of digits, so the check on it above cannot show this.
    EXPECT_EQ(full.value(QLatin1StringView("agent_key_id")).toString(),
              QStringLiteral("ABCDEFAB-CDEF-ABCD-EFAB-CDEFABCDEFAB"));
    EXPECT_EQ(Activity::fromJson(full), activity);
}

// One table row: the parts of an activity that vary between sentences and the exact text expected.
// For both values none means absent and text("") means present but empty, and the tables use the
// two separately.
struct SentenceCase
{
    const char *name;
    Activity::Entity entity;
    Activity::Action action;
    std::optional<Activity::Field> field;
    std::optional<QString> oldValue;
    std::optional<QString> newValue;
    Activity::Actor actor;
    const char *expected;
};

// The title is the same in all cases, so a sentence shows where its words come from: "Plan trip"
// where a value was expected means the title stood in for it. Device, source and agent label keep
// their defaults.
Activity activityFor(const SentenceCase &c)
{
    Activity activity;
    activity.id = QUuid::fromString(u"11111111-2222-3333-4444-555555555555");
    activity.entity = c.entity;
    activity.title = QStringLiteral("Plan trip");
    activity.action = c.action;
    activity.field = c.field;
    activity.oldValue = c.oldValue;
    activity.newValue = c.newValue;
    activity.actor = c.actor;
    activity.createdAt = test::utc("2025-03-12T14:00:00Z");
    return activity;
}

// Shared loop of the sentence tests. The trace adds the case name to a failure, which would
// otherwise point at this one line for the whole table.
void expectSentences(const std::vector<SentenceCase> &cases)
{
    for (const SentenceCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The expected text holds curly quotes and middle dots, so it has to be read as UTF-8;
        // Latin-1 would turn each of them into several wrong characters.
        EXPECT_EQ(activitySentence(activityFor(c)), QString::fromUtf8(c.expected));
    }
}

// Gives a set optional even for "", which lets a table tell an empty value from none.
std::optional<QString> text(const char *value)
{
    return QString::fromUtf8(value);
}

// Converts to whichever optional a column has, so the same word serves for a field, a value, a
// device or a label.
constexpr auto none = std::nullopt;
using E = Activity::Entity;
using A = Activity::Action;
using F = Activity::Field;
constexpr auto user = Activity::Actor::user;
constexpr auto agent = Activity::Actor::agent;

// The action is looked at before the field: the created row carries a name field and still reads
// as created, not renamed. The restored row comes from an agent, yet its sentence is worded as for
// a person.
TEST(ActivitySentence, Projects)
{
    // A rename without values shows how the two sides differ: the old name has no substitute and
    // stays “”, while the new name falls back to the title. A title field belongs to tasks, so on
    // a project it gives the general "Edited" sentence, as does no field.
    expectSentences({
        {"created", E::project, A::created, F::name, none, none, user, "Created project “Plan trip”"},
        {"deleted", E::project, A::deleted, none, none, none, user, "Deleted project “Plan trip”"},
        {"restored", E::project, A::restored, none, none, none, agent, "Restored project “Plan trip”"},
        {"recoloured", E::project, A::updated, F::color, text("red"), text("blue"), user,
         "Recoloured project “Plan trip”"},
        {"renamed", E::project, A::updated, F::name, text("Trip"), text("Plan trip"), user,
         "Renamed project “Trip” to “Plan trip”"},
        {"renamed without values", E::project, A::updated, F::name, none, none, user,
         "Renamed project “” to “Plan trip”"},
        {"another field", E::project, A::updated, F::title, none, none, user, "Edited project “Plan trip”"},
        {"no field", E::project, A::updated, none, none, none, user, "Edited project “Plan trip”"},
    });
}

// Here the actor does change the wording: a task created by an agent is "Suggested", one created
// by the user is "Added".
TEST(ActivitySentence, TaskLifecycleAndPlainFields)
{
    // An empty new value counts as removal, as in the project and blocked rows. Words outside the
    // known set do as well: priority "High" with a capital reads as cleared, and recurrence
    // "hourly" as stopped. Missing names get a general phrase, such as "its project", "an agent"
    // or "a file". The reminder row holds text that is no timestamp, so it is shown as it stands
    // and this test needs no fixed clock.
    expectSentences({
        {"suggested by an agent", E::task, A::created, none, none, none, agent, "Suggested “Plan trip”"},
        {"added by the user", E::task, A::created, F::title, none, none, user, "Added “Plan trip”"},
        {"deleted", E::task, A::deleted, none, none, none, user, "Deleted “Plan trip”"},
        {"restored", E::task, A::restored, none, none, none, user, "Restored “Plan trip”"},
        {"renamed", E::task, A::updated, F::title, text("Trip"), text("Plan trip"), user,
         "Renamed “Trip” to “Plan trip”"},
        {"renamed without an old value", E::task, A::updated, F::title, none, text("New"), user, "Renamed “” to “New”"},
        {"renamed without a new value", E::task, A::updated, F::title, text("Old"), none, user,
         "Renamed “Old” to “Plan trip”"},
        {"notes", E::task, A::updated, F::notes, text("a"), text("b"), user, "Edited notes on “Plan trip”"},
        {"moved to a project", E::task, A::updated, F::project, text("Home"), text("Work"), user,
         "Moved “Plan trip” to Work"},
        {"left a project", E::task, A::updated, F::project, text("Home"), none, user, "Removed “Plan trip” from Home"},
        {"left a project, empty new value, no old value", E::task, A::updated, F::project, none, text(""), user,
         "Removed “Plan trip” from its project"},
        {"priority high", E::task, A::updated, F::priority, none, text("high"), user,
         "Set “Plan trip” to high priority"},
        {"priority low", E::task, A::updated, F::priority, none, text("low"), user, "Set “Plan trip” to low priority"},
        {"priority capitalised", E::task, A::updated, F::priority, none, text("High"), user,
         "Cleared priority on “Plan trip”"},
        {"priority cleared", E::task, A::updated, F::priority, text("medium"), none, user,
         "Cleared priority on “Plan trip”"},
        {"repeats weekdays", E::task, A::updated, F::recurrence, none, text("weekdays"), user,
         "Repeats weekdays: “Plan trip”"},
        {"repeats monthly", E::task, A::updated, F::recurrence, none, text("monthly"), user,
         "Repeats monthly: “Plan trip”"},
        {"stopped repeating", E::task, A::updated, F::recurrence, text("daily"), text("hourly"), user,
         "Stopped repeating “Plan trip”"},
        {"blocked", E::task, A::updated, F::blocked, none, text("Book flights"), user,
         "“Plan trip” is blocked by “Book flights”"},
        {"unblocked", E::task, A::updated, F::blocked, text("Book flights"), text(""), user, "Unblocked “Plan trip”"},
        {"reminder cleared", E::task, A::updated, F::reminder, text("x"), none, user,
         "Cleared the reminder on “Plan trip”"},
        {"reminder with a display label", E::task, A::updated, F::reminder, none, text("Tomorrow 9:00 AM · urgent"),
         user, "Reminder Tomorrow 9:00 AM · urgent: “Plan trip”"},
        {"delegated", E::task, A::updated, F::delegate, none, text("Build box"), user,
         "Delegated “Plan trip” to Build box"},
        {"delegated without a route", E::task, A::updated, F::delegate, none, none, agent,
         "Delegated “Plan trip” to an agent"},
        {"link attached", E::task, A::updated, F::link, none, text("https://example.com"), user,
         "Attached a link to “Plan trip”"},
        {"link removed", E::task, A::updated, F::link, text("https://example.com"), none, user,
         "Removed a link from “Plan trip”"},
        {"file attached", E::task, A::updated, F::file, none, text("map.pdf"), user, "Attached map.pdf to “Plan trip”"},
        {"file removed", E::task, A::updated, F::file, text("map.pdf"), none, user, "Removed map.pdf from “Plan trip”"},
        {"file removed without a name", E::task, A::updated, F::file, none, none, user,
         "Removed a file from “Plan trip”"},
        {"a project field on a task", E::task, A::updated, F::color, none, text("red"), user, "Edited “Plan trip”"},
        {"no field", E::task, A::updated, none, none, none, user, "Edited “Plan trip”"},
    });
}

TEST(ActivitySentence, StatusMoves)
{
    // Status words are matched by exact case, so "Done" is no status and gets the same general
    // sentence as a missing new value.
    expectSentences({
        {"draft to todo", E::task, A::updated, F::status, text("draft"), text("todo"), user, "Accepted “Plan trip”"},
        {"done to todo", E::task, A::updated, F::status, text("done"), text("todo"), user, "Reopened “Plan trip”"},
        {"doing to todo", E::task, A::updated, F::status, text("doing"), text("todo"), user,
         "Moved “Plan trip” to Todo"},
        {"none to todo", E::task, A::updated, F::status, none, text("todo"), user, "Moved “Plan trip” to Todo"},
        {"to doing", E::task, A::updated, F::status, text("todo"), text("doing"), user, "Started “Plan trip”"},
        {"to done", E::task, A::updated, F::status, text("doing"), text("done"), agent, "Marked “Plan trip” done"},
        {"to backlog", E::task, A::updated, F::status, text("todo"), text("backlog"), user,
         "Moved “Plan trip” to Backlog"},
        {"to draft", E::task, A::updated, F::status, text("todo"), text("draft"), user, "Moved “Plan trip” to Draft"},
        {"to a word that is no status", E::task, A::updated, F::status, text("todo"), text("Done"), user,
         "Changed status of “Plan trip”"},
        {"no new value", E::task, A::updated, F::status, text("todo"), none, user, "Changed status of “Plan trip”"},
    });
}

TEST(ActivitySentence, DueDaysAndTimestampReminders)
{
    // Must stay in scope for the whole table. It sets now to 10:00 on 12 March 2025 in New York,
    // which makes 2025-03-13 "tomorrow" and leaves 2026 as the year that has to be spelled out.
    ScopedTimeContext context("America/New_York", QLocale(QLocale::English, QLocale::UnitedStates),
                              test::utc("2025-03-12T10:00:00-04:00"));
    // Day labels are put in small letters inside the sentence, months included, hence "jul 4". A
    // due value that is not written as year-month-day reads as a cleared date. The reminder time
    // is 13:00 UTC, four hours ahead of New York on that day, so it becomes 9:00 AM tomorrow.
    expectSentences({
        {"due tomorrow", E::task, A::updated, F::due, none, text("2025-03-13"), user, "Due tomorrow: “Plan trip”"},
        {"due today", E::task, A::updated, F::due, none, text("2025-03-12"), user, "Due today: “Plan trip”"},
        {"due this year", E::task, A::updated, F::due, none, text("2025-07-04"), user, "Due jul 4: “Plan trip”"},
        {"due next year", E::task, A::updated, F::due, none, text("2026-01-02"), user, "Due jan 2, 2026: “Plan trip”"},
        {"due value that is no day", E::task, A::updated, F::due, none, text("03/13/2025"), user,
         "Cleared due date on “Plan trip”"},
        {"due cleared", E::task, A::updated, F::due, text("2025-03-10"), none, user, "Cleared due date on “Plan trip”"},
        {"reminder at a backend time", E::task, A::updated, F::reminder, none,
         text("2025-03-13T13:00:00.000Z · urgent"), user, "Reminder Tomorrow 9:00 AM · urgent: “Plan trip”"},
    });
}

// Covers the label on its own, outside a sentence: a leading backend time is turned into local
// wording, and whatever follows the separator is kept.
TEST(Activity, ReminderLabel)
{
    // The zone and clock decide both parts of the label: 22:00 UTC on 12 March is 18:00 in New
    // York, still the same day, so it reads "6:00 PM" without a day word.
    ScopedTimeContext context("America/New_York", QLocale(QLocale::English, QLocale::UnitedStates),
                              test::utc("2025-03-12T10:00:00-04:00"));
    struct Case
    {
        const char *value;
        const char *expected;
    };
    // The second value has a space for the T and a two-digit offset, and is still read as a time.
    // Text in front of the separator that is no time comes back unchanged, and so does the empty
    // string.
    const Case cases[] = {
        {"2025-03-12T22:00:00Z", "6:00 PM"},
        {"2025-03-13 13:00:00+00 · urgent", "Tomorrow 9:00 AM · urgent"},
        {"Friday 9:00 · urgent", "Friday 9:00 · urgent"},
        {"", ""},
        {"2025-03-12T22:00:00Z·urgent", "2025-03-12T22:00:00Z·urgent"}, // no spaces: not a separator
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(activityReminderLabel(QString::fromUtf8(c.value)), QString::fromUtf8(c.expected));
    }
}

TEST(Activity, ActorLabel)
{
    struct Case
    {
        const char *name;
        Activity::Actor actor;
        std::optional<DeviceKind> device;
        Activity::Source source;
        std::optional<QString> agentLabel;
        const char *expected;
    };
    // For an agent the label wins, even an empty one, and device and source add nothing; without a
    // label it is "Agent". For a person it is the device name, or "You" without one, followed by
    // "widget" when the source is the widget. A person's agent label is ignored, as the "x" row
    // shows.
    const Case cases[] = {
        {"agent with a label", agent, DeviceKind::mac, Activity::Source::widget, text("Codex"), "Codex"},
        {"agent with an empty label", agent, none, Activity::Source::agent, text(""), ""},
        {"agent through the widget, no label", agent, none, Activity::Source::widget, none, "Agent"},
        {"person on a Mac", user, DeviceKind::mac, Activity::Source::app, none, "Mac"},
        {"person on an iPad", user, DeviceKind::ipad, Activity::Source::agent, none, "iPad"},
        {"person through the iPhone widget", user, DeviceKind::iphone, Activity::Source::widget, text("x"),
         "iPhone widget"},
        {"person, no device, widget", user, none, Activity::Source::widget, none, "You widget"},
        {"person, no device", user, none, Activity::Source::app, none, "You"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Ids, title and time stay unset: the label has to come from the four values copied below.
        Activity activity;
        activity.actor = c.actor;
        activity.device = c.device;
        activity.source = c.source;
        activity.agentLabel = c.agentLabel;
        EXPECT_EQ(activityActorLabel(activity), QString::fromUtf8(c.expected));
    }
}

} // namespace
} // namespace tandro
