// Tests of transcript lines and session ids read from the agent CLIs' JSON events.
#include "cli/Transcript.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Turns single JSON events of the agent CLIs into readable transcript lines, clips long text and
// picks session ids out of raw log lines. Events of both forms, message blocks and completed
// items, go through the same function, so one table covers them. The clipping test calls the
// clipper directly and then through a command event, to show where the limit applies. Session ids
// are read from the unparsed line and depend on which runner wrote it.
TEST(TranscriptLines, EventTable)
{
    struct Case
    {
        const char *name;
        const char *event;
        // One event may give several lines, in the order of its blocks. An empty list means that
        // the event leaves no trace in the transcript.
        QStringList lines;
    };
    // Runs of white space shrink to one space, so each entry stays on one line. Blank text and
    // thinking blocks are skipped, but an empty reasoning item still gives its label. Tool input
    // is written as compact JSON with sorted keys, which puts "a" before "command". Parts of the
    // wrong type are left out instead of failing the event: an exit code of 1.5 isn't shown, and a
    // change without a path is passed over. In the to-do list only a real true ticks the box.
    const Case cases[] = {
        {"user text",
         R"({"type":"user","message":{"role":"user","content":"  Fix the\nbug  "}})",
         {"Sent to the agent: Fix the bug"}},
        {"assistant blocks",
         R"({"type":"assistant","message":{"content":[{"type":"text","text":"Looking at it."},)"
         R"({"type":"thinking","thinking":" \n "},{"type":"thinking","thinking":"Plan first"},)"
         R"({"type":"tool_use","name":"Bash","input":{"command":"ls src/","a":[1,true]}},)"
         R"({"type":"tool_use","input":"plain"},{"type":"image"},{"type":"text","text":"\t"},{"text":"no type"}]}})",
         {"Agent: Looking at it.", "Agent (thinking): Plan first",
          R"(Agent used Bash: {"a":[1,true],"command":"ls src/"})", "Agent used a tool: "}},
        {"tool results echoed as user",
         R"({"type":"user","message":{"content":[{"type":"tool_result","content":"done\nok"},)"
         R"({"type":"tool_result","content":[{"type":"text","text":"a"},{"type":"image"},{"type":"text","text":"b"}]},)"
         R"({"type":"tool_result","content":7},{"type":"text","text":"note"}]}})",
         {"Tool result: done ok", "Tool result: a b", "Tool result: ", "Tool result: note"}},
        {"user content neither text nor blocks", R"({"type":"user","message":{"content":5}})", {}},
        {"result",
         R"({"type":"result","subtype":"success","result":"All done.","usage":{}})",
         {"Final reply: All done."}},
        {"result without text", R"({"type":"result","subtype":"error_max_turns"})", {}},
        {"error", R"({"type":"error","message":"stream disconnected"})", {"Error: stream disconnected"}},
        {"item started", R"({"type":"item.started","item":{"type":"agent_message","text":"hi"}})", {}},
        {"agent message",
         R"({"type":"item.completed","item":{"id":"i1","type":"agent_message","text":"Done"}})",
         {"Agent: Done"}},
        {"empty reasoning",
         R"({"type":"item.completed","item":{"type":"reasoning","text":""}})",
         {"Agent (thinking): "}},
        {"command with exit and output",
         R"({"type":"item.completed","item":{"type":"command_execution","command":"make test","exit_code":2,)"
         R"("aggregated_output":"FAIL\n1 test"}})",
         {"Ran make test (exit 2) \u2192 FAIL 1 test"}},
        {"command without exit, blank output",
         R"({"type":"item.completed","item":{"type":"command_execution","command":"ls","aggregated_output":" \n\t"}})",
         {"Ran ls"}},
        {"command of unknown form, fractional exit",
         R"({"type":"item.completed","item":{"type":"command_execution","exit_code":1.5}})",
         {"Ran a command"}},
        {"file change",
         R"({"type":"item.completed","item":{"type":"file_change","changes":[{"path":"a.txt","kind":"add"},{"kind":"x"},{"path":"b/c.txt"}]}})",
         {"Changed files: a.txt, b/c.txt"}},
        {"file change without list", R"({"type":"item.completed","item":{"type":"file_change"}})", {"Changed files: "}},
        {"tool call",
         R"({"type":"item.completed","item":{"type":"mcp_tool_call","tool":"search","server":"docs"}})",
         {"Agent used search (docs)"}},
        {"tool call unnamed",
         R"({"type":"item.completed","item":{"type":"mcp_tool_call"}})",
         {"Agent used a tool (MCP)"}},
        {"to-do list",
         R"({"type":"item.completed","item":{"type":"todo_list","items":[{"text":"one","completed":true},{"text":"two","completed":false},{"completed":"yes"}]}})",
         {"Plan: [x] one; [ ] two; [ ] "}},
        {"item error",
         R"({"type":"item.completed","item":{"type":"error","message":"model refused"}})",
         {"Error: model refused"}},
        {"unknown item", R"({"type":"item.completed","item":{"type":"web_search","query":"x"}})", {}},
        {"item without type", R"({"type":"item.completed","item":{"text":"x"}})", {}},
        {"unknown event", R"({"type":"turn.completed","usage":{"input_tokens":1}})", {}},
        {"type not a string", R"({"type":3,"result":"x"})", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(eventTranscriptLines(test::object(c.event)), c.lines);
    }
}

TEST(TranscriptLines, ClipCountsCharacters)
{
    // 1500 characters is the longest line that stays whole.
    const QString exact(1500, u'x');
    EXPECT_EQ(clipTranscriptLine(exact), exact);

    const QString longText(1600, u'y');
    const QString clipped = clipTranscriptLine(longText);
    // The ellipsis counts towards the limit: 1499 + 1 = 1500.
    EXPECT_EQ(clipped, QString(1499, u'y') + QChar(0x2026));

    // A flag is one character of four UTF-16 units: 1,500 flags still fit, and a cut never splits one.
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    // 1500 flags take 6000 UTF-16 units, so a limit on QString::size() would cut them although
    // they are only 1500 characters to a reader.
    QString flags;
    for (int i = 0; i < 1500; ++i) {
        flags += flag;
    }
    EXPECT_EQ(clipTranscriptLine(flags), flags);
    const QString clippedFlags = clipTranscriptLine(flags + flag);
    // 1501 flags are one too many: 1499 stay at 4 units each, and the ellipsis adds 1, which makes
    // 5997.
    EXPECT_EQ(clippedFlags.size(), 1499 * 4 + 1);
    EXPECT_TRUE(clippedFlags.endsWith(flag + QChar(0x2026)));

    // Each piece of a command line is clipped on its own, so the line may exceed the limit.
    const QJsonObject command{{"type", "item.completed"},
                              {"item", QJsonObject{{"type", "command_execution"},
                                                   {"command", QString(1600, u'c')},
                                                   {"aggregated_output", QString(1600, u'o')}}}};
    const QStringList lines = eventTranscriptLines(command);
    ASSERT_EQ(lines.size(), 1);
    // "Ran " is 4, the clipped command 1500, the arrow with its spaces 3 and the clipped output
    // 1500, together 3007. The event has no exit code, which would add its own text.
    EXPECT_EQ(lines.first().size(), 4 + 1500 + 3 + 1500);
}

// Each runner has its own event: Codex gives "thread_id" in "thread.started", Claude gives
// "session_id" in the "init" subtype of "system". An id may hold letters, digits and the signs in
// "s-1.2:3_x", but not a slash, and it can't start with a hyphen. Whatever doesn't fit gives no
// id.
TEST(SessionIds, Table)
{
    struct Case
    {
        const char *name;
        // Raw text rather than a parsed object, because the form of the line matters too: a space
        // before the brace is enough to give no id, whereas the log transcript accepts such a
        // line.
        QString line;
        AIRunner runner;
        std::optional<QString> id;
    };
    // The longest id accepted. The row after it adds one "b" and gets no id at all, not a
    // shortened one.
    const QString longest(128, u'a');
    const Case cases[] = {
        {"codex thread", R"({"type":"thread.started","thread_id":"0199a213-81c0-7800-8aa1-bbab2a035a53"})",
         AIRunner::codex, "0199a213-81c0-7800-8aa1-bbab2a035a53"},
        {"claude init", R"({"type":"system","subtype":"init","session_id":"s-1.2:3_x","tools":[]})", AIRunner::claude,
         "s-1.2:3_x"},
        {"128 characters",
         QStringLiteral(R"({"type":"thread.started","thread_id":")") + longest + QStringLiteral("\"}"), AIRunner::codex,
         longest},
        {"129 characters",
         QStringLiteral(R"({"type":"thread.started","thread_id":")") + longest + QStringLiteral("b\"}"),
         AIRunner::codex, std::nullopt},
        {"slash in id", R"({"type":"thread.started","thread_id":"abc/def"})", AIRunner::codex, std::nullopt},
        {"leading hyphen", R"({"type":"system","subtype":"init","session_id":"-abc"})", AIRunner::claude, std::nullopt},
        {"claude status event", R"({"type":"system","subtype":"status","session_id":"abc"})", AIRunner::claude,
         std::nullopt},
        {"other runner's event", R"({"type":"system","subtype":"init","session_id":"abc"})", AIRunner::codex,
         std::nullopt},
        {"id not a string", R"({"type":"thread.started","thread_id":12345})", AIRunner::codex, std::nullopt},
        {"leading space", R"( {"type":"thread.started","thread_id":"abc"})", AIRunner::codex, std::nullopt},
        {"not JSON", "{type: thread.started}", AIRunner::codex, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sessionIdFromEvent(c.line, c.runner), c.id);
    }
}

} // namespace
} // namespace tandro
