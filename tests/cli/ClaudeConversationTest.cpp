// Tests of following a live Claude Code conversation through its events.
#include "cli/ClaudeConversation.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

using Update = ClaudeConversation::Update;

// The echoed lines in these tests carry neither id, so read() has to settle which unread message
// was taken without one.
const QUuid FirstMessage = QUuid::fromString(QStringLiteral("{6f1c1a52-0b7e-4f0e-9d3a-1a2b3c4d5e6f}"));
const QUuid SecondMessage = QUuid::fromString(QStringLiteral("{7a2d2b63-1c8f-4a1f-8e4b-2b3c4d5e6f70}"));

// One conversation reads the whole script, so every row's expectation builds on the rows above it,
// and moving or dropping a row changes what later rows should see.
TEST(ClaudeConversation, ScriptedSession)
{
    ClaudeConversation conversation;
    // Two messages are queued so the count can fall from 2 to 1 to 0. Only a replayed user line
    // with text takes one: the replayed tool result and the user line without isReplay both leave
    // it at 1.
    conversation.unread = {{FirstMessage, "first"}, {SecondMessage, "second"}};

    // The state expected right after the line is read. The running list follows the jobs live,
    // while waitingOn is a snapshot taken when a result arrives with jobs still running. It keeps
    // both names while t1 is killed and t2 completes, and empties at the next assistant line or
    // echoed message.
    struct Step
    {
        const char *line;
        Update update;
        qsizetype unread;
        QStringList running;
        QStringList waitingOn;
    };
    // A line must start with the brace to count: the same kind of event with a leading blank is
    // ignored. A repeated start of t1 keeps its first description, and the changed list replaces
    // the jobs, skipping the entry without an id. A result with jobs running means waiting, even
    // with a message unread; with no jobs and nothing unread it means finished(true). An echo that
    // arrives when nothing is unread still counts as delivered and leaves the count at 0.
    const Step steps[] = {
        {R"({"type":"system","subtype":"init","session_id":"abc"})", Update::ignored(), 2, {}, {}},
        {"Loading settings…", Update::ignored(), 2, {}, {}},
        {R"( {"type":"assistant","message":{}})", Update::ignored(), 2, {}, {}},
        {R"({"type":"user","isReplay":true,"message":{"role":"user","content":"first"}})",
         Update::delivered(),
         1,
         {},
         {}},
        {R"({"type":"user","isReplay":true,"message":{"content":[{"type":"tool_result","content":"ok"}]}})",
         Update::ignored(),
         1,
         {},
         {}},
        {R"({"type":"user","message":{"content":"typed by nobody"}})", Update::ignored(), 1, {}, {}},
        {R"({"type":"assistant","message":{"content":[{"type":"text","text":"On it"}]}})",
         Update::working(),
         1,
         {},
         {}},
        {R"({"type":"system","subtype":"task_started","is_backgrounded":true,"task_id":"t1","description":"npm run dev\nand more"})",
         Update::working(),
         1,
         {"npm run dev"},
         {}},
        {R"({"type":"system","subtype":"task_started","task_id":"t9","description":"foreground"})",
         Update::ignored(),
         1,
         {"npm run dev"},
         {}},
        {R"({"type":"system","subtype":"task_started","is_backgrounded":true,"task_id":"t1","description":"again"})",
         Update::working(),
         1,
         {"npm run dev"},
         {}},
        {R"({"type":"system","subtype":"background_tasks_changed","tasks":[{"task_id":"t1","description":"npm run dev"},{"task_id":"t2"},{"description":"no id"}]})",
         Update::working(),
         1,
         {"npm run dev", "a background task"},
         {}},
        {R"({"type":"result","subtype":"success","result":"Started the server."})",
         Update::waiting({"npm run dev", "a background task"}),
         1,
         {"npm run dev", "a background task"},
         {"npm run dev", "a background task"}},
        {R"({"type":"assistant","message":{}})", Update::working(), 1, {"npm run dev", "a background task"}, {}},
        {R"({"type":"result","subtype":"success"})",
         Update::waiting({"npm run dev", "a background task"}),
         1,
         {"npm run dev", "a background task"},
         {"npm run dev", "a background task"}},
        {R"({"type":"system","subtype":"task_updated","task_id":"t1","patch":{"status":"running"}})",
         Update::ignored(),
         1,
         {"npm run dev", "a background task"},
         {"npm run dev", "a background task"}},
        {R"({"type":"system","subtype":"task_updated","task_id":"t1","patch":{"status":"killed"}})",
         Update::working(),
         1,
         {"a background task"},
         {"npm run dev", "a background task"}},
        {R"({"type":"system","subtype":"task_notification","task_id":"t2","status":"completed"})",
         Update::working(),
         1,
         {},
         {"npm run dev", "a background task"}},
        {R"({"type":"user","isReplay":true,"message":{"role":"user","content":"second"}})",
         Update::delivered(),
         0,
         {},
         {}},
        {R"({"type":"result","subtype":"success","result":"Done."})", Update::finished(true), 0, {}, {}},
        {R"({"type":"user","isReplay":true,"message":{"content":"echo of a message sent elsewhere"}})",
         Update::delivered(),
         0,
         {},
         {}},
        {R"({"type":"stream_event","event":{}})", Update::ignored(), 0, {}, {}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.line);
        // Reading comes first because it changes the state that the checks below look at.
        EXPECT_EQ(conversation.read(QString::fromUtf8(step.line)), step.update);
        EXPECT_EQ(conversation.unread.size(), step.unread);
        // Only descriptions and their order are compared here; the job ids show indirectly,
        // through which job a later row removes.
        QStringList running;
        for (const BackgroundWork::Job &job : conversation.background.running) {
            running.append(job.description);
        }
        EXPECT_EQ(running, step.running);
        EXPECT_EQ(conversation.waitingOn, step.waitingOn);
    }
}

// The counterpart of the script's ending: no job is running, but one message is still unread when
// the result comes, so the turn finishes with false instead of true.
TEST(ClaudeConversation, TurnEndsBeforeEveryFollowUpWasEchoed)
{
    ClaudeConversation conversation;
    conversation.unread = {{FirstMessage, "first"}, {SecondMessage, "second"}};
    EXPECT_EQ(conversation.read(R"({"type":"user","isReplay":true,"message":{"content":"first"}})"),
              Update::delivered());
    EXPECT_EQ(conversation.unread, (QList<ClaudeConversation::Message>{{SecondMessage, "second"}}))
        << "the oldest message is the one taken";
    EXPECT_EQ(conversation.read(R"({"type":"result","result":"x"})"), Update::finished(false));
}

// A job is named by its first line that has text, trimmed and cut to 160 characters.
TEST(BackgroundJobs, Descriptions)
{
    struct Case
    {
        const char *name;
        QJsonObject task;
        QString description;
    };
    const Case cases[] = {
        {"three lines", QJsonObject{{"description", "\n  Build the app\nthen test\nthen ship"}}, "Build the app"},
        {"carriage returns", QJsonObject{{"description", "Watch\r\nfiles"}}, "Watch"},
        {"200 characters", QJsonObject{{"description", QString(200, u'd')}}, QString(160, u'd')},
        {"blank", QJsonObject{{"description", " \n\t "}}, "a background task"},
        {"not a string", QJsonObject{{"description", 3}}, "a background task"},
        {"missing", QJsonObject{}, "a background task"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(backgroundJobDescription(c.task), c.description);
    }
}

// apply() reports whether an event concerned the jobs, and an event it turns down must leave the
// list as it was.
TEST(BackgroundJobs, NonBackgroundEventsLeaveJobsAlone)
{
    BackgroundWork work;
    // The running job is t1 because two of the events below name it, and a loose reading of either
    // would remove or change it.
    work.running = {{"t1", "server"}};
    // Each event misses on one point: the wrong type, a foreground task, a numeric id, a status
    // that doesn't end a job, a status outside the patch, no task id, or an unrelated subtype.
    const char *events[] = {
        R"({"type":"assistant","subtype":"background_tasks_changed","tasks":[]})",
        R"({"type":"system","subtype":"task_started","is_backgrounded":false,"task_id":"t2"})",
        R"({"type":"system","subtype":"task_started","is_backgrounded":true,"task_id":2})",
        R"({"type":"system","subtype":"task_updated","task_id":"t1","patch":{"status":"paused"}})",
        R"({"type":"system","subtype":"task_updated","task_id":"t1","status":"completed"})",
        R"({"type":"system","subtype":"task_notification"})",
        R"({"type":"system","subtype":"init"})",
    };
    // The same list goes through all the events, so a job lost to one of them would also fail the
    // checks of those after it.
    for (const char *event : events) {
        SCOPED_TRACE(event);
        EXPECT_FALSE(work.apply(test::object(event)));
        EXPECT_EQ(work.running, (QList<BackgroundWork::Job>{{"t1", "server"}}));
    }
    // A changed list that is not a list of objects empties the jobs: the CLI said what runs, and it is nothing
    // this reader can name.
    EXPECT_TRUE(work.apply(test::object(R"({"type":"system","subtype":"background_tasks_changed","tasks":[1]})")));
    EXPECT_TRUE(work.running.isEmpty());
}

} // namespace
} // namespace tandro
