// Final replies, blocked verdicts and failure sentences of ended agent runs.
#include "cli/RunOutcome.h"

#include "cli/CLITestSupport.h"
#include "cli/OutputText.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

// A single character, so a text cut to 299 plus this one is 300 long.
const QChar Ellipsis(0x2026);

// Joins the parts with line feeds and adds none at the end, so a single part stays as it is.
QString lines(std::initializer_list<const char *> parts)
{
    QStringList list;
    for (const char *part : parts) {
        list.append(QString::fromUtf8(part));
    }
    return list.join(u'\n');
}

TEST(RunOutcome, LostSessionMarkers)
{
    struct Case
    {
        const char *name;
        AIRunner runner;
        QString output;
        bool lost;
    };
    // A marker counts for its own runner alone: Claude Code's sentence in Codex output is no lost
    // session.
    const Case cases[] = {
        {"claude", AIRunner::claude, QStringLiteral("Error: No conversation found with session ID: abc"), true},
        {"codex", AIRunner::codex, QStringLiteral("thread/resume failed: no rollout found for thread id 0199"), true},
        {"the other runner's marker", AIRunner::codex, QStringLiteral("No conversation found with session ID: abc"),
         false},
        {"unrelated", AIRunner::claude, QStringLiteral("Error: rate limit"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isLostSessionError(c.runner, c.output), c.lost);
    }
}

// The runner decides where the reply comes from. Codex has its last message alone, so a result
// event in its output gives none. Claude Code has its last result event, with no step back to
// "First" when that one lacks text. Claude Code output without any event is taken whole and
// trimmed, which is how a crash text becomes the reply; events without a result give none.
TEST(RunOutcome, FinalReply)
{
    // Words, not one long run, which redaction would take for an encoded secret.
    const QString long4001 = QStringLiteral("r ").repeated(2000) + u'r';
    struct Case
    {
        const char *name;
        AIRunner runner;
        QString output;
        std::optional<QString> lastMessage;
        std::optional<QString> reply;
    };
    // A reply of 4,000 characters passes whole and one of 4,001 becomes 3,999 plus the ellipsis.
    // long4001 has blanks at its odd indexes, so its first 4,000 characters end in a blank that
    // trimming would take; the row swaps that blank for an x to stay at exactly 4,000. A blank
    // message is no reply, and redaction applies even when the secret is all there is.
    const Case cases[] = {
        {"codex without a last-message file", AIRunner::codex,
         lines({R"({"type":"result","result":"from output"})", "plain words"}), std::nullopt, std::nullopt},
        {"codex last message trimmed", AIRunner::codex, QString(), QStringLiteral("\n  All done.\n\n"),
         QStringLiteral("All done.")},
        {"claude last result event", AIRunner::claude,
         lines({R"({"type":"system","subtype":"init"})", R"({"type":"result","result":"First"})",
                R"({"type":"assistant"})", R"({"type":"result","result":"Second"})"}),
         std::nullopt, QStringLiteral("Second")},
        {"claude last result event without text", AIRunner::claude,
         lines({R"({"type":"result","result":"First"})", R"({"type":"result","subtype":"error_max_turns"})"}),
         std::nullopt, std::nullopt},
        {"claude crash text", AIRunner::claude, QStringLiteral("  Segmentation fault\n"), std::nullopt,
         QStringLiteral("Segmentation fault")},
        {"claude events without a result", AIRunner::claude,
         lines({R"(  {"type":"system","subtype":"init"})", R"({"type":"assistant"})"}), std::nullopt, std::nullopt},
        {"reply of 4,001 characters", AIRunner::codex, QString(), long4001, long4001.left(3999) + Ellipsis},
        {"reply of 4,000 characters", AIRunner::codex, QString(), long4001.left(4000).chopped(1) + u'x',
         long4001.left(4000).chopped(1) + u'x'},
        {"a secret alone", AIRunner::codex, QString(), QStringLiteral("sk-abcdefghijklmnop"),
         QStringLiteral("[redacted]")},
        {"blank", AIRunner::codex, QString(), QStringLiteral(" \n\t "), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runResultText(c.runner, c.output, c.lastMessage), c.reply);
    }
}

TEST(RunOutcome, BlockedMarker)
{
    struct Case
    {
        const char *text;
        bool blocked;
    };
    // The marker has to open the first line that isn't blank. Case, heading signs and emphasis
    // don't matter, and the emphasis may close before or after the colon, but the colon is
    // required: "Blocked because of x" is an ordinary reply.
    const Case cases[] = {
        {"**Blocked:** the API key is missing.", true},
        {"## BLOCKED: waiting on design", true},
        {"\n   \n\tblocked:   need access", true},
        {"__Blocked__: x", true},
        {"Not blocked: all good", false},
        {"Done.\nBlocked: this is the second line", false},
        {"Blocked because of x", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isBlockedMarker(QString::fromUtf8(c.text)), c.blocked);
    }
}

TEST(RunOutcome, BlockedVerdict)
{
    // Two of these make the message too long: 61 characters of opening, 150 of the first job and 2
    // of the separator leave room for 86 of the second before the cut at 299.
    const QString longJob(150, u'j');
    struct Case
    {
        const char *name;
        AIRunner runner;
        std::optional<QString> reply;
        // Jobs still open when the run ended; one is enough for a blocked verdict, even beside a
        // reply of "Done."
        QStringList waitingOn;
        BlockedVerdict verdict;
    };
    // At most three jobs are named and an ellipsis stands for the rest, so a, b, c and d read as
    // "a; b; c; …". A reply that carries the marker gives blocked() without a message, unlike open
    // work, which brings its own sentence.
    const Case cases[] = {
        {"one job",
         AIRunner::claude,
         QStringLiteral("Done."),
         {QStringLiteral("npm run dev")},
         BlockedVerdict::blocked(QStringLiteral("Claude Code stopped while it was still waiting on background work "
                                                "(npm run dev). Follow up to pick it up again."))},
        {"four jobs list three",
         AIRunner::claude,
         std::nullopt,
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")},
         BlockedVerdict::blocked(QStringLiteral("Claude Code stopped while it was still waiting on background work "
                                                "(a; b; c; \u2026). Follow up to pick it up again."))},
        {"long message is cut",
         AIRunner::codex,
         std::nullopt,
         {longJob, longJob},
         BlockedVerdict::blocked(
             QString(QStringLiteral("Codex stopped while it was still waiting on background work (") + longJob +
                     QStringLiteral("; ") + longJob)
                 .left(299) +
             Ellipsis)},
        {"marker in the reply",
         AIRunner::claude,
         QStringLiteral("**Blocked:** need a key"),
         {},
         BlockedVerdict::blocked()},
        {"plain reply", AIRunner::claude, QStringLiteral("All tests pass."), {}, BlockedVerdict::notBlocked()},
        {"no reply", AIRunner::codex, std::nullopt, {}, BlockedVerdict::notBlocked()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(blockedVerdict(c.runner, c.reply, c.waitingOn), c.verdict);
    }
}

TEST(RunOutcome, FailureDetailKeepsWhatSaysWhatWentWrong)
{
    // A result event counts as a failure by its error subtype or by is_error, either one being
    // enough: "Crashed" has is_error false and "API Error: 500" has the subtype success. The
    // result text comes first, then the errors. A turn.failed whose error is no object adds
    // nothing. Lines that aren't a JSON object with a type, such as the array and the broken JSON,
    // stay as plain text.
    const QString output = lines({
        R"({"type":"system","subtype":"init","session_id":"s1"})",
        R"({"type":"result","subtype":"success","is_error":false,"result":"All good"})",
        R"({"type":"result","subtype":"error_during_execution","is_error":false,"result":"Crashed","errors":["e1","e2"]})",
        R"({"type":"result","subtype":"success","is_error":true,"result":"API Error: 500"})",
        R"({"type":"error","message":"stream disconnected"})",
        R"({"type":"turn.failed","error":{"message":"turn broke"}})",
        R"({"type":"turn.failed","error":"not an object"})",
        "  plain stderr line",
        R"({"no":"type"})",
        R"(["an","array"])",
        R"({"type":"result", broken)",
    });
    // The pieces keep the order of the output, and a plain line keeps its leading blanks;
    // cliFailureText trims them for its sentence.
    EXPECT_EQ(failureDetail(output),
              lines({"Crashed", "e1", "e2", "API Error: 500", "stream disconnected", "turn broke",
                     "  plain stderr line", R"({"no":"type"})", R"(["an","array"])", R"({"type":"result", broken)"}));
}

// A warning takes the dash lines after it along, indented or not, and an event in between doesn't
// end that run. The first other line does, so "- not a hint" stays after "what happened". Without
// a warning before it, a dash line is ordinary text.
TEST(RunOutcome, FailureDetailLeavesOutNotesAndRepeats)
{
    struct Case
    {
        const char *name;
        QString output;
        QString detail;
    };
    // A backtrace heading works the same way for numbered frames and their "at" lines: text after
    // them is kept, and "1: first step failed" stays because no heading came before it. A log line
    // needs both a timestamp and a level to be dropped, with or without fractions of a second, in
    // UTC or with an offset.
    const Case cases[] = {
        {"warnings of either case and their hints",
         lines({"WARNING: odd home", "- do this", "  - or that", "warning: untrusted project", "Error: it broke"}),
         "Error: it broke"},
        {"an event between a warning and its hints",
         lines({"WARNING: approvals", R"({"type":"turn.started"})", "- review from the TUI", "kept"}), "kept"},
        {"a dash line without a warning stays", lines({"Steps:", "- step one"}), lines({"Steps:", "- step one"})},
        {"a line that ends the hints stays", lines({"warning: a", "- hint", "what happened", "- not a hint"}),
         lines({"what happened", "- not a hint"})},
        {"stack traces",
         lines({"Error: broke", "", "Stack backtrace:", "   0: <unknown>", "  11: main",
                "             at /rustc/abc/library/std/src/rt.rs:195:17", "after the trace"}),
         lines({"Error: broke", "after the trace"})},
        {"a numbered line without a trace stays", lines({"1: first step failed"}), "1: first step failed"},
        {"timestamped log lines of any level",
         lines({"2026-12-17T02:22:38.292672Z ERROR codex_models_manager::manager: failed to refresh available models: "
                "unexpected status 401 Unauthorized",
                "2026-12-17T02:22:39Z  WARN codex_core::config: not found, using defaults",
                "2026-12-17T02:22:40.1+01:00 INFO codex_exec: model not available", "Error: it broke"}),
         "Error: it broke"},
        {"a line that only begins with a date stays",
         lines({"2026-12-17 the build broke", "2026-12-17T02:22:38Z the build broke"}),
         lines({"2026-12-17 the build broke", "2026-12-17T02:22:38Z the build broke"})},
        {"exact repeats, from plain lines and events",
         lines({"No conversation found", R"({"type":"result","is_error":true,"errors":["No conversation found"]})",
                R"({"type":"error","message":"Reconnecting... waiting"})",
                R"({"type":"error","message":"Reconnecting... waiting"})", " No conversation found"}),
         lines({"No conversation found", "Reconnecting... waiting", " No conversation found"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Repeats are compared exactly, whether they come from events or plain lines: the copy in
        // the errors array goes, while the one with a leading blank stays as a different line.
        EXPECT_EQ(failureDetail(c.output), c.detail);
    }
}

// The sentences the recorded failures of the real CLIs read as.
TEST(RunOutcome, FailureSentencesOfRecordedRuns)
{
    const QString codexNetwork =
        QStringLiteral("Codex couldn't reach its service from this Mac. Check the Mac's connection and try again.");
    // Shared by the recordings with and without a backtrace, which must read the same once the
    // trace lines are dropped.
    const QString lostThread = QStringLiteral("Codex exited with code 1: Error: thread/resume: thread/resume failed: "
                                              "no rollout found for thread id 0199a213-81c0-7800-8aa1-bbab2a035a53 "
                                              "(code -32600)");
    struct Case
    {
        AIRunner runner;
        QString tool;
        const char *name;
        QString sentence;
    };
    const Case cases[] = {
        {AIRunner::codex, test::RecordedCodex, "exec-resume-lost", lostThread},
        {AIRunner::codex, test::RecordedCodex, "exec-resume-lost-backtrace", lostThread},
        {AIRunner::codex, test::RecordedCodex, "exec-missing-folder-backtrace",
         QStringLiteral("Codex exited with code 1: Error: No such file or directory (os error 2)")},
        {AIRunner::codex, test::RecordedCodex, "exec-signed-out",
         QStringLiteral("Codex isn't signed in on this Mac. Open Terminal, run codex login, then try again.")},
        {AIRunner::codex, test::RecordedCodex, "exec-offline", codexNetwork},
        {AIRunner::claude, test::RecordedClaude, "lost-session",
         QStringLiteral("Claude Code exited with code 1: No conversation found with session ID: "
                        "5b0c3f9e-2a41-4c1e-9d7a-3f1e2d4c5b6a")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CLIResult result = test::recordedResult(c.tool, QString::fromLatin1(c.name));
        EXPECT_EQ(cliFailureText(c.runner, std::nullopt, result.output, result.exitCode), c.sentence);
    }

    // The waiting lines alone say it: a long wait can push Codex's earlier reconnect messages out of the tail.
    QStringList waiting;
    // Keeps just the waiting lines, so no other line of the recording can supply the network
    // cause.
    for (const QString &line :
         splitOutputLines(test::recordedResult(test::RecordedCodex, "exec-offline").standardOutput)) {
        if (line.contains(QStringLiteral("waiting for network"))) {
            waiting.append(line);
        }
    }
    // Guards the check below: if the recording held no such lines, the joined text would be empty
    // and test something else.
    ASSERT_EQ(waiting.size(), 2);
    // The exit code 143 doesn't show, because a recognised cause replaces the "exited with code"
    // form.
    EXPECT_EQ(cliFailureText(AIRunner::codex, std::nullopt, waiting.join(u'\n'), 143), codexNetwork);
}

// The sentence is chosen by cause first, with sign-in ahead of a rate limit, and falls back to the
// exit code and a tail of the output. Like failureDetail, the search passes over log lines and
// successful events: a 401 in a log line or "rate limit" in a successful reply gives no sentence
// of its own.
TEST(RunOutcome, FailureSentence)
{
    const QString claudeSignIn = QStringLiteral(
        "Claude Code isn't signed in on this Mac. Open Terminal, run claude and sign in, then try again.");
    const QString codexSignIn =
        QStringLiteral("Codex isn't signed in on this Mac. Open Terminal, run codex login, then try again.");
    struct Case
    {
        const char *name;
        AIRunner runner;
        // Goes into the sentence in curly quotes; with none it reads "The model". The cause is
        // recognised without it too, from the output line alone.
        std::optional<QString> model;
        QString output;
        int exitCode;
        QString sentence;
    };
    // The word "model" and a marker such as "not found" must share a line; "loading model
    // settings" followed by "config file not found" stays a general failure. The general tail has
    // the last three lines that aren't blank, trimmed and joined by a middle dot, so "first" drops
    // out of four. Lines that begin with "error" in either case are preferred: two such lines are
    // shown and the three context lines are not.
    const Case cases[] = {
        {"claude sign-in event", AIRunner::claude, std::nullopt,
         QString::fromUtf8(R"({"type":"result","is_error":true,"result":"Invalid API key · Please run /login"})"), 1,
         claudeSignIn},
        {"codex sign-in marker in grave accents", AIRunner::codex, std::nullopt,
         QStringLiteral("Error: Not signed in. Please run `codex login` first."), 1, codexSignIn},
        {"sign-in wins over a rate limit", AIRunner::codex, std::nullopt,
         lines({"rate limit exceeded", "401 Unauthorized"}), 1, codexSignIn},
        {"a log line says nothing of the failure", AIRunner::codex, std::nullopt,
         lines({"2026-12-17T02:22:38.292672Z ERROR codex_models_manager::manager: failed to refresh available "
                "models: unexpected status 401 Unauthorized",
                "Error: No such file or directory (os error 2)"}),
         1, QStringLiteral("Codex exited with code 1: Error: No such file or directory (os error 2)")},
        {"model and marker on one line, model given", AIRunner::claude, QStringLiteral("claude-x"),
         QStringLiteral("Error: model claude-x not found"), 1,
         QStringLiteral("\u201Cclaude-x\u201D isn't available to Claude Code on this Mac. Pick another model for the "
                        "route, or leave it on the default.")},
        {"model and marker on one line, no model", AIRunner::codex, std::nullopt,
         R"({"type":"error","message":"The requested model does not exist."})", 1,
         QStringLiteral("The model isn't available to Codex on this Mac. Pick another model for the route, or leave "
                        "it on the default.")},
        {"model and marker on different lines", AIRunner::claude, std::nullopt,
         lines({"loading model settings", "config file not found"}), 2,
         QStringLiteral("Claude Code exited with code 2: loading model settings \u00B7 config file not found")},
        {"rate limit", AIRunner::codex, std::nullopt,
         R"({"type":"turn.failed","error":{"message":"429 Too Many Requests"}})", 1,
         QStringLiteral("Codex hit a usage or rate limit. Try again later.")},
        {"network", AIRunner::claude, std::nullopt, QStringLiteral("Error: getaddrinfo ENOTFOUND api.anthropic.com"), 1,
         QStringLiteral("Claude Code couldn't reach its service from this Mac. Check the Mac's connection and try "
                        "again.")},
        {"markers in a successful reply don't count", AIRunner::claude, std::nullopt,
         lines({R"({"type":"result","subtype":"success","result":"Fixed the rate limit and network error paths"})",
                "Killed"}),
         137, QStringLiteral("Claude Code exited with code 137: Killed")},
        {"tail keeps the last three lines, redacted", AIRunner::codex, std::nullopt,
         lines({"first", "  second  ", "", "using key sk-abcdefghijkl", "\tlast"}), 3,
         QStringLiteral("Codex exited with code 3: second \u00B7 using key [redacted] \u00B7 last")},
        {"only successful events", AIRunner::claude, std::nullopt,
         lines({R"({"type":"system","subtype":"init"})", R"({"type":"result","subtype":"success","result":"ok"})"}), 1,
         QStringLiteral("Claude Code exited with code 1 without saying why.")},
        {"error lines are preferred", AIRunner::codex, std::nullopt,
         lines({"Error: first", "context one", "ERROR: second", "context two", "context three"}), 1,
         QStringLiteral("Codex exited with code 1: Error: first \u00B7 ERROR: second")},
        {"a long tail is cut", AIRunner::claude, std::nullopt, QStringLiteral("w ").repeated(200), 1,
         QString(QStringLiteral("Claude Code exited with code 1: ") + QStringLiteral("w ").repeated(200)).left(299) +
             Ellipsis},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // In the longest row, 32 characters of opening and 400 of "w " make 432, cut to 299 plus
        // the ellipsis. The cut falls right after a "w", so no blank stands before the ellipsis.
        EXPECT_EQ(cliFailureText(c.runner, c.model, c.output, c.exitCode), c.sentence);
    }
}

} // namespace
} // namespace tandro
