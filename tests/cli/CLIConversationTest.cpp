// Tests of the line conversations with the agent CLIs: the reply tests, the line buffer, and whole conversations
// against fake CLIs (split and batched replies, early exits, hangs, error replies).
#include "cli/CLIConversation.h"

#include "cli/FakeConversationCLI.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>

#include <QCoroTask>

#include <gtest/gtest.h>

#include <thread>

namespace tandro {
namespace {

using cliConversation::ConversationState;
using cliConversation::Found;
using cliConversation::LineTest;

// Compared whole with the problem text of a poll, so any change to the wording, the dash included,
// has to be made on both sides.
constexpr QStringView CodexNoPlan(
    u"Codex has no plan limits to show \u2014 it's signed in with an API key, or it couldn't reach ChatGPT.");

LineTest startsWith(const char *prefix)
{
    // The lambda owns a QString copy of the prefix, so the returned test does not depend on the
    // caller's pointer staying valid.
    return [text = QString::fromLatin1(prefix)](const QString &line) { return line.startsWith(text); };
}

TEST(ConversationLines, RepliesAreAssembledAndTaken)
{
    // Each test has one slot at the same position in found(): slot 0 waits for id 2, slot 1 for id
    // 3.
    ConversationState state({startsWith("{\"id\":2"), startsWith("{\"id\":3")});
    // The id 1 line is complete but matches neither test; the id 2 line has no newline yet, so it
    // stays in the buffer.
    EXPECT_FALSE(state.feed("{\"id\":1,\"result\":{}}\n{\"id\":2,\"res"));
    EXPECT_EQ(state.found(), (Found{std::nullopt, std::nullopt})) << "a partial line is not tested";
    // Still false although slot 0 is now filled: feed returns true only once no slot is empty.
    EXPECT_FALSE(state.feed("ult\":{}}\r\n"));
    EXPECT_EQ(state.found(), (Found{QStringLiteral("{\"id\":2,\"result\":{}}\r"), std::nullopt}))
        << "a reply split across reads is assembled; its carriage return stays";
    // The first line passes the test of slot 0 again but changes nothing there; the second fills
    // slot 1, which completes the set.
    EXPECT_TRUE(state.feed("{\"id\":2,\"second\":true}\n{\"id\":3}\n"));
    EXPECT_EQ(state.found(), (Found{QStringLiteral("{\"id\":2,\"result\":{}}\r"), QStringLiteral("{\"id\":3}")}))
        << "a filled slot is never overwritten";
}

TEST(ConversationLines, OneLineCanFillSeveralSlots)
{
    // A line is offered to each open slot and not used up by the first match: "both" starts with
    // "both" and also with "bo".
    ConversationState state({startsWith("both"), startsWith("bo")});
    EXPECT_TRUE(state.feed("both\n"));
    EXPECT_EQ(state.found(), (Found{QStringLiteral("both"), QStringLiteral("both")}));

    // With no tests there is nothing to wait for, so feed reports completion even for text without
    // a newline.
    ConversationState nothingAwaited({});
    EXPECT_TRUE(nothingAwaited.feed("anything"));
}

TEST(ConversationLines, OverlongUnfinishedLineIsDropped)
{
    QList<qsizetype> lengths;
    // The test notes the length of each line it is asked about, which shows what the buffer let
    // through.
    ConversationState state({[&lengths](const QString &line) {
        lengths.append(line.size());
        return line == u"after";
    }});
    // A buffer filled exactly to the limit is kept, so the newline fed next turns it into one line
    // of that full length.
    EXPECT_FALSE(state.feed(QByteArray(ConversationState::BufferLimit, 'x')));
    EXPECT_FALSE(state.feed("\n"));
    EXPECT_EQ(lengths, QList<qsizetype>{ConversationState::BufferLimit}) << "4 MiB exactly is still a line";

    lengths.clear();
    // One byte past the limit discards the unfinished text. What follows is then read as a fresh
    // line, so the test sees the 5 characters of "after" and no leftover y.
    EXPECT_FALSE(state.feed(QByteArray(ConversationState::BufferLimit + 1, 'y')));
    EXPECT_TRUE(state.feed("after\n"));
    EXPECT_EQ(lengths, QList<qsizetype>{5}) << "the dropped bytes never reach a test";
}

TEST(ConversationLines, FinishesOnce)
{
    ConversationState state({startsWith("a")});
    QStringList events;
    int resumed = 0;
    state.setOnFinish([&events] { events.append(QStringLiteral("stop")); });
    // The counter and the event list have no lock: this relies on just one of the competing finish
    // calls running the callbacks.
    state.setResume([&](Found found) {
        events.append(QStringLiteral("resume"));
        ++resumed;
        EXPECT_EQ(found, Found{QStringLiteral("abc")});
    });
    state.feed("abc\n");
    // Two threads race to finish, and a later call comes after both. The join must precede the
    // checks, since the other thread may be the one that runs the callbacks.
    std::thread other([&state] { state.finish(); });
    state.finish();
    other.join();
    state.finish();
    EXPECT_TRUE(state.isDone());
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(events, (QStringList{"stop", "resume"})) << "the process is stopped before the caller resumes";
}

TEST(ReplyTests, JsonRpcReplies)
{
    struct Case
    {
        // The id is the one being waited for, which need not be the one in the line.
        const char *line;
        int id;
        bool isReply;
    };
    // An id followed by a comma counts even when nested, but an id that closes its object counts
    // only at the top level: {"id":3} inside params is refused. The string "3" is not the number
    // 3, and a log line that merely contains the text is no reply.
    const Case cases[] = {
        {R"({"id":2,"result":{"data":[]}})", 2, true},
        {R"({"jsonrpc":"2.0","id":2,"result":{}})", 2, true},
        {R"({"method":"progress","params":{"id":2,"x":1}})", 2, true}, // "id":2, anywhere counts
        {R"({"error":{"code":-32600,"message":"authentication required"},"id":3})", 3, true},
        {R"({"result":{},"id":3})", 3, true},
        {R"({"error":{"code":1}, "id" : 3 })", 3, true},
        {R"({"id":1,"result":{}})", 2, false},
        {R"({"error":{"code":-32600},"id":2})", 3, false},
        {R"({"id":"3","result":{}})", 3, false},
        {R"({"method":"x","params":{"id":3}})", 3, false},
        {R"(log: request "id":3})", 3, false},
        {"", 3, false},
    };
    for (const Case &c : cases) {
        // The checks share one source line, so the trace is what tells which row failed.
        SCOPED_TRACE(c.line);
        EXPECT_EQ(isJSONRPCReply(QString::fromUtf8(c.line), c.id), c.isReply);
    }
}

TEST(ReplyTests, ClaudeReplies)
{
    // The type comes last here and first in the usage reply below, so the order of the keys must
    // not matter.
    EXPECT_TRUE(isClaudeModelsReply(
        R"({"response":{"request_id":"brevanti-models","subtype":"success"},"type":"control_response"})"));
    EXPECT_FALSE(isClaudeModelsReply(R"({"type":"control_response","response":{"request_id":"brevanti-usage"}})"));
    // The right id is not enough: a control_request is refused, as only a control_response
    // answers.
    EXPECT_FALSE(isClaudeModelsReply(R"({"type":"control_request","request_id":"brevanti-models"})"));
    EXPECT_TRUE(isClaudeUsageReply(R"({"type":"control_response","response":{"request_id":"brevanti-usage"}})"));
    // Both expected texts are present, but the line is not JSON.
    EXPECT_FALSE(isClaudeUsageReply(R"(control_response "request_id":"brevanti-usage")"));
}

// Conversations against the fake CLIs, with short limits so a hang costs about a second.
class Conversation : public ::testing::Test
{
protected:
    // The first number is the limit on the whole wait, the second the delay between SIGTERM and
    // SIGKILL, both in seconds.
    static constexpr ConversationTiming Short{2.0, 1.0};
    // A limit no answered conversation comes near, however busy the machine: ending before it means the answers,
    // not the limit, ended the wait.
    static constexpr ConversationTiming Patient{30.0, 3.0};
    // The limit of Patient in milliseconds; the two have to change together, or the elapsed checks
    // lose their meaning.
    static constexpr qint64 PatientLimitMs = 30000;

    // Runs one poll to its end, with the fake's fixture standing in for the CLI, and blocks the
    // test while the event loop keeps turning. The time taken goes to m_elapsed.
    CLIPoll poll(test::FakeConversationCLI &fake, AIRunner runner, bool models, bool usage,
                 ConversationTiming timing = Short)
    {
        QElapsedTimer timer;
        timer.start();
        CLIPoll result =
            QCoro::waitFor(pollModelsAndUsage(runner, fake.fixture(), fake.environment(), models, usage, timing));
        m_elapsed = timer.elapsed();
        return result;
    }

    // Milliseconds taken by the latest poll; each call overwrites it, so check it before polling
    // again.
    qint64 m_elapsed = 0;
};

TEST_F(Conversation, ClaudeModelsAndUsage)
{
    // The same expectations hold for all three scenarios: how the replies are cut into reads must
    // not affect the result.
    const char *scenarios[] = {"normal", "split", "batched"};
    for (const char *scenario : scenarios) {
        SCOPED_TRACE(scenario);
        // A new fake for each pass keeps the log to the lines of this scenario.
        test::FakeConversationCLI fake(AIRunner::claude, scenario);
        const CLIPoll result = poll(fake, AIRunner::claude, true, true, Patient);
        EXPECT_LT(m_elapsed, PatientLimitMs) << "both replies came: no waiting for the limit";
        // ASSERT rather than EXPECT guards the optional and the list size, because the lines below
        // dereference and index them.
        ASSERT_TRUE(result.models.has_value());
        ASSERT_EQ(result.models->size(), 2);
        EXPECT_EQ(result.models->at(0).id, "default");
        EXPECT_TRUE(result.models->at(0).isDefault);
        EXPECT_EQ(result.models->at(1).name, "Sonnet");
        ASSERT_TRUE(result.usage.has_value());
        EXPECT_EQ(result.usage->plan, "max");
        ASSERT_EQ(result.usage->limits.size(), 2);
        EXPECT_EQ(result.usage->limits.at(1).title, QStringLiteral("Weekly \u00b7 Opus"));
        EXPECT_FALSE(result.version.has_value());

        // The log starts with the arguments, followed by the lines the fake received on its input,
        // in the order they were written.
        const QStringList log = fake.logLines();
        ASSERT_GE(log.size(), 3);
        EXPECT_EQ(log.at(0),
                  "args:-p --input-format stream-json --output-format stream-json --verbose --no-session-persistence");
        // These request ids are the ones isClaudeModelsReply and isClaudeUsageReply look for, so a
        // rename has to reach both the requests and the reply tests.
        EXPECT_EQ(log.at(1),
                  R"(in:{"type":"control_request","request_id":"brevanti-models","request":{"subtype":"initialize"}})");
        EXPECT_EQ(
            log.at(2),
            R"(in:{"type":"control_request","request_id":"brevanti-usage","request":{"subtype":"get_usage","skip_behaviors":true}})");
    }
}

TEST_F(Conversation, CodexModelsAndUsage)
{
    const char *scenarios[] = {"normal", "split", "batched"};
    for (const char *scenario : scenarios) {
        SCOPED_TRACE(scenario);
        test::FakeConversationCLI fake(AIRunner::codex, scenario);
        const CLIPoll result = poll(fake, AIRunner::codex, true, true, Patient);
        EXPECT_LT(m_elapsed, PatientLimitMs);
        ASSERT_TRUE(result.models.has_value());
        ASSERT_EQ(result.models->size(), 2) << "the hidden model is left out";
        EXPECT_EQ(result.models->at(0).efforts, (QList<QString>{"low", "medium", "high"}));
        EXPECT_EQ(result.models->at(1).id, "gpt-5-mini");
        ASSERT_TRUE(result.usage.has_value());
        EXPECT_EQ(result.usage->plan, "plus");
        ASSERT_EQ(result.usage->limits.size(), 2);
        EXPECT_EQ(result.usage->limits.at(0).title, "5-hour");
        EXPECT_EQ(result.usage->limits.at(1).title, "Weekly");

        const QStringList log = fake.logLines();
        ASSERT_GE(log.size(), 5);
        EXPECT_EQ(log.at(0), "args:app-server");
        // Id 1 belongs to the handshake; ids 2 and 3 mark the model and usage requests, so the
        // replies can be told apart in whatever order they come.
        EXPECT_EQ(
            log.at(1),
            R"(in:{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"brevanti_mac","title":"Tandro","version":"1.0"}}})");
        // A notification: it carries no id and gets no reply, and it goes out after initialize and
        // before the first real request.
        EXPECT_EQ(log.at(2), R"(in:{"jsonrpc":"2.0","method":"initialized","params":{}})");
        EXPECT_EQ(log.at(3), R"(in:{"jsonrpc":"2.0","id":2,"method":"model/list","params":{}})");
        EXPECT_EQ(log.at(4), R"(in:{"jsonrpc":"2.0","id":3,"method":"account/rateLimits/read","params":{}})");
    }
}

TEST_F(Conversation, OnlyTheAskedRequestsAreWritten)
{
    test::FakeConversationCLI codex(AIRunner::codex);
    // Without the usage request, usage has to stay empty and its method must not show up in the
    // log either.
    const CLIPoll models = poll(codex, AIRunner::codex, true, false);
    EXPECT_TRUE(models.models.has_value());
    EXPECT_FALSE(models.usage.has_value());
    EXPECT_FALSE(codex.logLines().join(u'\n').contains(u"rateLimits")) << codex.logLines().join(u'\n').toStdString();

    test::FakeConversationCLI claude(AIRunner::claude);
    // The mirror case with the other CLI: only usage is asked for, so the models request must be
    // absent.
    const CLIPoll usage = poll(claude, AIRunner::claude, false, true);
    EXPECT_FALSE(usage.models.has_value());
    EXPECT_TRUE(usage.usage.has_value());
    EXPECT_FALSE(claude.logLines().join(u'\n').contains(u"brevanti-models"));
}

TEST_F(Conversation, CodexErrorReplyWithIdLastEndsTheWait)
{
    // This reply has its id after the error object, the form that is recognised only as a
    // top-level id.
    test::FakeConversationCLI fake(AIRunner::codex, "usage-error");
    const CLIPoll result = poll(fake, AIRunner::codex, true, true, Patient);
    EXPECT_LT(m_elapsed, PatientLimitMs) << "the error reply is the awaited reply";
    // An error reply still gives a usage value, with a problem text and no limits; a reply that
    // never comes leaves usage empty.
    ASSERT_TRUE(result.usage.has_value());
    EXPECT_EQ(result.usage->problem, CodexNoPlan);
    EXPECT_TRUE(result.usage->limits.isEmpty());
    EXPECT_TRUE(result.models.has_value());
}

TEST_F(Conversation, EarlyExitReturnsAtOnce)
{
    for (const AIRunner runner : {AIRunner::claude, AIRunner::codex}) {
        SCOPED_TRACE(toWire(runner).toStdString());
        test::FakeConversationCLI fake(runner, "early-exit");
        const CLIPoll result = poll(fake, runner, true, true, Patient);
        // Nothing was answered, so the result equals a default CLIPoll, and the exit itself ends
        // the wait instead of the 30 s limit.
        EXPECT_EQ(result, CLIPoll{});
        EXPECT_LT(m_elapsed, PatientLimitMs);
    }
}

TEST_F(Conversation, MissingCLIReturnsAtOnce)
{
    // There is no fake to hand to poll(), so this test makes the call and takes the time itself.
    QElapsedTimer timer;
    timer.start();
    const CLIPoll result = QCoro::waitFor(
        pollModelsAndUsage(AIRunner::codex, QStringLiteral("/nonexistent/codex"), Environment{}, true, true, Patient));
    EXPECT_EQ(result, CLIPoll{});
    EXPECT_LT(timer.elapsed(), PatientLimitMs);
}

TEST_F(Conversation, EmptyModelListIsNoList)
{
    test::FakeConversationCLI fake(AIRunner::claude, "empty-models");
    const CLIPoll result = poll(fake, AIRunner::claude, true, false);
    // An answer with no models gives an empty optional, not an optional holding an empty list.
    EXPECT_FALSE(result.models.has_value());
}

TEST_F(Conversation, OneMissingReplyWaitsForTheLimitAndKeepsTheOther)
{
    test::FakeConversationCLI fake(AIRunner::codex, "no-usage");
    const CLIPoll result = poll(fake, AIRunner::codex, true, true, {1.0, 1.0});
    // The limit is 1000 ms; the lower bound of 900 leaves room for a timer that fires a little
    // early.
    EXPECT_GE(m_elapsed, 900);
    // Far from the limit on a busy machine, far from the 30 s default that would mean the limit was not taken.
    EXPECT_LT(m_elapsed, PatientLimitMs / 2);
    EXPECT_TRUE(result.models.has_value());
    EXPECT_FALSE(result.usage.has_value());
}

TEST_F(Conversation, HangEndsAtTheLimitWithTermThenKill)
{
    test::FakeConversationCLI fake(AIRunner::codex, "hang");
    // A limit of 1 s and a kill delay of 1.5 s, long enough to observe the process alive between
    // the two signals.
    const CLIPoll result = poll(fake, AIRunner::codex, true, true, {1.0, 1.5});
    EXPECT_EQ(result, CLIPoll{}) << "the initialize answer does not end the wait";
    EXPECT_GE(m_elapsed, 900);
    EXPECT_LT(m_elapsed, PatientLimitMs / 2);

    ASSERT_TRUE(test::waitUntil([&fake] { return fake.notedSignals().contains(u"TERM"); }, std::chrono::seconds(3)))
        << "SIGTERM comes as the conversation ends";
    // This clock starts only when the test notices the SIGTERM, so it measures less than the full
    // 1500 ms; the bound of 900 allows for noticing it up to 600 ms late.
    QElapsedTimer sinceTerm;
    sinceTerm.start();
    EXPECT_TRUE(fake.isAlive()) << "a CLI that ignores SIGTERM lives until the kill";
    ASSERT_TRUE(test::waitUntil([&fake] { return !fake.isAlive(); }, std::chrono::seconds(6)));
    EXPECT_GE(sinceTerm.elapsed(), 900) << "SIGKILL waits for the kill delay";
}

TEST_F(Conversation, CLIThatLingersAfterAnsweringIsStopped)
{
    test::FakeConversationCLI fake(AIRunner::claude, "linger");
    // The long limit shows that the answers end the wait, and the short kill delay of 0.5 s keeps
    // the cleanup brief.
    const CLIPoll result = poll(fake, AIRunner::claude, true, true, {30.0, 0.5});
    EXPECT_LT(m_elapsed, PatientLimitMs);
    EXPECT_TRUE(result.models.has_value());
    EXPECT_TRUE(result.usage.has_value());
    EXPECT_TRUE(test::waitUntil([&fake] { return fake.notedSignals().contains(u"TERM"); }, std::chrono::seconds(3)));
    // The poll can return before the process is gone, so its end is waited for rather than checked
    // once.
    EXPECT_TRUE(test::waitUntil([&fake] { return !fake.isAlive(); }, std::chrono::seconds(5)));
}

} // namespace
} // namespace tandro
