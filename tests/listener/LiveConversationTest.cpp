// A live conversation on the test clock, with a scripted fake CLI that prints only what each test feeds it: when a
// Claude Code turn's input closes (at once, after the close check, after the wait limit), the "waiting" and
// "working" reports around background work, and the interrupt of a Codex turn for follow-ups. The line handler's
// bookkeeping (session ids, delivery, the waiting text, the follow-up notification) is also driven line by line.
#include "RunTestSupport.h"

#include "cli/DispatchInvocation.h"
#include "listener/LiveConversation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::runs::claimed;
using test::runs::cliFixture;
using test::runs::RunFixture;

const QString ClaudeSession = QStringLiteral("5f1c2a3e-0000-4000-8000-000000000001");
const QString CodexThread = QStringLiteral("0199a213-81c0-7800-8aa1-bbab2a035a53");
// How long a test watches for something that must not happen.
constexpr std::chrono::milliseconds Settle = 400ms;

QString compactLine(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString initLine(const QString &session = ClaudeSession)
{
    return compactLine({{"type", "system"}, {"subtype", "init"}, {"session_id", session}});
}

QString threadLine(const QString &thread = CodexThread)
{
    return compactLine({{"type", "thread.started"}, {"thread_id", thread}});
}

// Claude Code reading a message back from its input.
QString replayLine(const QString &text)
{
    return compactLine(
        {{"type", "user"}, {"isReplay", true}, {"message", QJsonObject{{"role", "user"}, {"content", text}}}});
}

QString assistantLine()
{
    return compactLine(
        {{"type", "assistant"},
         {"message", QJsonObject{{"role", "assistant"},
                                 {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "On it."}}}}}}});
}

QString resultLine(const QString &text = QStringLiteral("Done."))
{
    return compactLine({{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"result", text}});
}

QString backgroundLine(const QStringList &descriptions)
{
    QJsonArray tasks;
    for (qsizetype i = 0; i < descriptions.size(); ++i) {
        tasks.append(QJsonObject{{"task_id", QStringLiteral("b%1").arg(i + 1)}, {"description", descriptions.at(i)}});
    }
    return compactLine({{"type", "system"}, {"subtype", "background_tasks_changed"}, {"tasks", tasks}});
}

class LiveConversationTest : public RunFixture
{
protected:
    LiveConversationTest()
    {
        settings.claudePath = cliFixture(QStringLiteral("fake-scripted-agent"));
        settings.codexPath = cliFixture(QStringLiteral("fake-scripted-agent"));
        hooks()->clock = &clock;
    }

    ~LiveConversationTest() override
    {
        // Cancelled waits end through the event loop, before the clock they sleep on goes.
        test::drainEvents();
    }

    DelegateDispatch scripted(int n, AIRunner runner = AIRunner::claude) const
    {
        DelegateDispatch dispatch = claimed(n, runner);
        dispatch.params.insert(QStringLiteral("script"), script.path());
        return dispatch;
    }

    DelegateDispatch followUpOf(const DelegateDispatch &host, int n, const QString &text) const
    {
        DelegateDispatch followUp = scripted(n, host.runner);
        followUp.followUpOf = host.id;
        followUp.followUpPrompt = text;
        return followUp;
    }

    // Starts the dispatch's run as its host; the test then drives it.
    std::shared_ptr<LiveSession> launch(const DelegateDispatch &dispatch)
    {
        auto session = std::make_shared<LiveSession>(dispatch);
        live.insert(dispatch.id, session);
        running.emplace(startRun(hooks(), dispatch, session));
        return session;
    }

    // Waits until turn `n`'s process runs and has read its arguments.
    bool turnStarted(int n, const std::shared_ptr<LiveSession> &session) const
    {
        return test::waitUntil([&] { return QFile::exists(pathOf("args", n)) && session->cli != nullptr; }, 5s);
    }

    void feed(int turn, const QStringList &lines) const
    {
        QFile file(pathOf("feed", turn));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(QString(lines.join(u'\n') + u'\n').toUtf8()); // one write: the fake never sees half of it
    }

    QStringList linesOf(const char *kind, int turn) const
    {
        QFile file(pathOf(kind, turn));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    bool inputClosed(int turn, std::chrono::milliseconds within) const
    {
        return test::waitUntil([&] { return linesOf("stdin", turn).contains(QStringLiteral("<EOF>")); }, within);
    }

    bool stdinHolds(int turn, const QString &text) const
    {
        return test::waitUntil(
            [&] {
                const QStringList lines = linesOf("stdin", turn);
                return std::any_of(lines.cbegin(), lines.cend(),
                                   [&](const QString &line) { return line.contains(text); });
            },
            5s);
    }

    bool finished() const { return running && running->waitDone(10s); }

    QList<StagePatch> stagesWith(const QUuid &id, const QString &stage) const
    {
        QList<StagePatch> found;
        for (const StagePatch &patch : stagesOf(id)) {
            if (patch.stage == stage) {
                found.append(patch);
            }
        }
        return found;
    }

    QString pathOf(const char *kind, int turn) const
    {
        return script.filePath(QStringLiteral("%1-%2").arg(QLatin1StringView(kind)).arg(turn));
    }

    TestClock clock;
    QTemporaryDir script;
    std::optional<test::Pending<void>> running;
};

TEST_F(LiveConversationTest, AClaudeTurnWithNothingUnreadClosesItsInputAtTheResult)
{
    const DelegateDispatch host = scripted(1);
    const std::shared_ptr<LiveSession> session = launch(host);
    ASSERT_TRUE(turnStarted(1, session));
    feed(1, {initLine(), replayLine(host.prompt), assistantLine(), resultLine()});

    // The clock never moves: only the result can have closed the input.
    ASSERT_TRUE(finished());
    EXPECT_TRUE(inputClosed(1, 0ms));
    EXPECT_FALSE(QFile::exists(pathOf("args", 2))) << "one turn";
    EXPECT_EQ(endingOf(host.id), (RunEnding{"done", std::nullopt, 0, std::nullopt, QStringLiteral("Done.")}));
}

TEST_F(LiveConversationTest, AFollowUpWrittenJustBeforeTheResultIsGivenTheCloseCheck)
{
    enum class Then {
        replayed,        // the CLI reads it back within the check
        unread,          // it never does: the input closes at 120 s, the follow-up goes with the next turn
        anotherFollowUp, // a second follow-up written meanwhile also cancels the check
    };
    const std::pair<const char *, Then> cases[] = {
        {"read back", Then::replayed}, {"never read", Then::unread}, {"another follow-up", Then::anotherFollowUp}};
    int n = 0;
    for (const auto &[name, then] : cases) {
        SCOPED_TRACE(name);
        script.remove();
        ASSERT_TRUE(QDir().mkpath(script.path()));
        finishes.clear();
        n += 10;
        const DelegateDispatch host = scripted(n);
        const DelegateDispatch first = followUpOf(host, n + 1, QStringLiteral("Also fix the footer."));
        const DelegateDispatch second = followUpOf(host, n + 2, QStringLiteral("And the header."));
        const std::shared_ptr<LiveSession> session = launch(host);
        ASSERT_TRUE(turnStarted(1, session));
        feed(1, {initLine(), replayLine(host.prompt), assistantLine()});
        ASSERT_TRUE(test::waitUntil([&] { return session->claude.unread.isEmpty(); }));

        steerFollowUp(hooks(), first, session);
        ASSERT_TRUE(stdinHolds(1, QStringLiteral("Also fix the footer.")));
        feed(1, {resultLine()});
        ASSERT_TRUE(test::waitUntil([&] { return session->closeCheck.isRunning(); }));
        EXPECT_FALSE(inputClosed(1, Settle)) << "the turn is over, but a follow-up is unread";

        switch (then) {
        case Then::replayed:
            feed(1, {replayLine(first.followUpText())});
            ASSERT_TRUE(test::waitUntil([&] { return session->claude.unread.isEmpty(); }));
            break;
        case Then::anotherFollowUp:
            steerFollowUp(hooks(), second, session);
            ASSERT_TRUE(stdinHolds(1, QStringLiteral("And the header.")));
            break;
        case Then::unread:
            clock.advance(119s);
            EXPECT_FALSE(inputClosed(1, Settle));
            clock.advance(1s);
            ASSERT_TRUE(inputClosed(1, 5s)) << "closed at 120 s";
            ASSERT_TRUE(turnStarted(2, session));
            EXPECT_TRUE(linesOf("args", 2).join(u' ').contains(QStringLiteral("--resume ") + ClaudeSession));
            ASSERT_TRUE(stdinHolds(2, QStringLiteral("Also fix the footer.")));
            EXPECT_EQ(linesOf("stdin", 2).value(0), claudeUserMessageLine(first.followUpText()).trimmed())
                << "the unread follow-up is the next turn's message";
            feed(2, {initLine(), replayLine(first.followUpText()), resultLine()});
            break;
        }
        if (then != Then::unread) {
            test::drainEvents();
            clock.advance(120s);
            EXPECT_FALSE(inputClosed(1, Settle)) << "the check was cancelled";
            // The agent answers what it read; then nothing is unread and the turn's end closes the input.
            QStringList rest;
            if (then == Then::anotherFollowUp) {
                rest << replayLine(first.followUpText()) << replayLine(second.followUpText());
            }
            rest << assistantLine() << resultLine();
            feed(1, rest);
        }
        ASSERT_TRUE(finished());
        EXPECT_EQ(QFile::exists(pathOf("args", 2)), then == Then::unread) << "a second turn only for the unread";
        EXPECT_EQ(endingOf(host.id)->status, QStringLiteral("done"));
        EXPECT_TRUE(pendingAtFinish.isEmpty()) << "every follow-up reached the CLI";
    }
}

TEST_F(LiveConversationTest, BackgroundWorkIsReportedAsWaitingUntilTheAgentWorksAgainOrTheWaitLimit)
{
    const DelegateDispatch host = scripted(1);
    const DelegateDispatch followUp = followUpOf(host, 2, QStringLiteral("Also fix the footer."));
    const std::shared_ptr<LiveSession> session = launch(host);
    ASSERT_TRUE(turnStarted(1, session));
    feed(1, {initLine(), replayLine(host.prompt)});
    steerFollowUp(hooks(), followUp, session);
    feed(1, {replayLine(followUp.followUpText())});
    ASSERT_TRUE(test::waitUntil([&] { return session->claude.unread.isEmpty(); }));

    const QStringList jobs{QStringLiteral("npm run dev"), QStringLiteral("tail -f server.log")};
    feed(1, {backgroundLine(jobs), resultLine(QStringLiteral("Started the servers."))});
    ASSERT_TRUE(test::waitUntil([&] { return !stagesWith(host.id, QStringLiteral("waiting")).isEmpty(); }));
    StagePatch waiting(QStringLiteral("waiting"));
    waiting.waitingOn = QStringLiteral("npm run dev\ntail -f server.log");
    for (const QUuid &id : {host.id, followUp.id}) {
        EXPECT_EQ(stagesWith(id, QStringLiteral("waiting")), QList<StagePatch>{waiting}) << "one report each";
    }
    EXPECT_FALSE(inputClosed(1, Settle)) << "the agent waits for its jobs with its input open";

    feed(1, {assistantLine()});
    StagePatch workingAgain(QStringLiteral("working"));
    workingAgain.clearsWaiting = true;
    ASSERT_TRUE(test::waitUntil([&] { return stagesWith(host.id, QStringLiteral("working")).contains(workingAgain); }));
    for (const QUuid &id : {host.id, followUp.id}) {
        EXPECT_EQ(stagesWith(id, QStringLiteral("working")).count(workingAgain), 1);
        EXPECT_EQ(stagesOf(id).constLast(), workingAgain) << "waiting_on goes back to null";
    }
    test::drainEvents();
    clock.advance(3600s);
    EXPECT_FALSE(inputClosed(1, Settle)) << "a wait that ended earlier closes nothing";

    feed(1, {resultLine(QStringLiteral("Still waiting on the servers."))});
    ASSERT_TRUE(test::waitUntil([&] { return stagesWith(host.id, QStringLiteral("waiting")).size() == 2; }));
    clock.advance(3599s);
    EXPECT_FALSE(inputClosed(1, Settle));
    clock.advance(1s);
    ASSERT_TRUE(inputClosed(1, 5s)) << "closed after 3,600 s of waiting";
    ASSERT_TRUE(finished());
    const std::optional<RunEnding> ending = endingOf(host.id);
    ASSERT_TRUE(ending.has_value());
    EXPECT_EQ(ending->status, QStringLiteral("done"));
    EXPECT_EQ(ending->outcome, QStringLiteral("blocked")) << "it stopped while its jobs still ran";
}

TEST_F(LiveConversationTest, ACodexFollowUpBeforeTheSessionIdInterruptsTheTurnOnceAtTheId)
{
    const DelegateDispatch host = scripted(1, AIRunner::codex);
    const DelegateDispatch first = followUpOf(host, 2, QStringLiteral("Also fix the footer."));
    const DelegateDispatch second = followUpOf(host, 3, QStringLiteral("And the header."));
    const std::shared_ptr<LiveSession> session = launch(host);
    ASSERT_TRUE(turnStarted(1, session));
    ASSERT_TRUE(inputClosed(1, 5s)) << "Codex took its prompt";

    steerFollowUp(hooks(), first, session);
    steerFollowUp(hooks(), second, session);
    feed(1, {compactLine({{"type", "turn.started"}})});
    EXPECT_FALSE(test::waitUntil([&] { return QFile::exists(pathOf("signals", 1)); }, Settle))
        << "no interrupt before the CLI names its session";
    EXPECT_FALSE(session->interrupting);

    feed(1, {threadLine()});
    ASSERT_TRUE(test::waitUntil([&] { return !linesOf("signals", 1).isEmpty(); }));
    feed(1, {threadLine()}); // the id again, while the process still runs
    test::waitUntil([] { return false; }, Settle);
    feed(1, {QStringLiteral("@exit 130")});

    ASSERT_TRUE(turnStarted(2, session));
    EXPECT_EQ(linesOf("signals", 1), QStringList{QStringLiteral("INT")}) << "interrupted once";
    const QStringList resumeArgs = linesOf("args", 2);
    const qsizetype resume = resumeArgs.indexOf(QStringLiteral("resume"));
    ASSERT_GE(resume, 0) << resumeArgs.join(u' ').toStdString();
    EXPECT_TRUE(resumeArgs.mid(resume).contains(CodexThread));
    ASSERT_TRUE(inputClosed(2, 5s));
    EXPECT_EQ(linesOf("stdin", 2), (QStringList{QStringLiteral("Also fix the footer."), QStringLiteral("---"),
                                                QStringLiteral("And the header."), QStringLiteral("<EOF>")}))
        << "the pending messages, in order, and nothing else";
    feed(2, {threadLine(), QStringLiteral("@exit 0")});

    ASSERT_TRUE(finished());
    EXPECT_EQ(endingOf(host.id)->status, QStringLiteral("done"));
    EXPECT_TRUE(pendingAtFinish.isEmpty());
    EXPECT_EQ(sessionWrites.count({host.id, CodexThread}), 1) << "the id, seen three times, is written once";
}

// The line handler alone, on a session whose turn has a process that never runs.
class LineHandlerTest : public RunFixture
{
protected:
    LineHandlerTest() { hooks()->clock = &clock; }
    ~LineHandlerTest() override { test::drainEvents(); }

    static std::shared_ptr<CLIRun> idleRun() { return std::make_shared<CLIRun>(CLIInvocation()); }

    TestClock clock;
};

TEST_F(LineHandlerTest, ASessionIdIsWrittenWhenNewAndTheHookRunsOnce)
{
    const QString other = QStringLiteral("5f1c2a3e-0000-4000-8000-000000000002");
    for (const AIRunner runner : {AIRunner::claude, AIRunner::codex}) {
        SCOPED_TRACE(displayName(runner).toStdString());
        sessionWrites.clear();
        const QString a = runner == AIRunner::codex ? CodexThread : ClaudeSession;
        const auto idLine = [runner](const QString &id) {
            return runner == AIRunner::codex ? threadLine(id) : initLine(id);
        };
        auto session = std::make_shared<LiveSession>(claimed(1, runner));
        int hookRuns = 0;
        session->onSession = [&] { ++hookRuns; };
        for (const QString &line :
             {QStringLiteral("not json"), idLine(a), idLine(a), idLine(other), idLine(other), idLine(a),
              QStringLiteral("{\"type\":\"thread.started\",\"thread_id\":\"-bad\"}")}) {
            handleRunLine(*hooks(), session, line);
        }
        const QList<std::pair<QUuid, QString>> expected{
            {session->host.id, a}, {session->host.id, other}, {session->host.id, a}};
        EXPECT_EQ(sessionWrites, expected) << "written when it changes, never twice in a row";
        EXPECT_EQ(hookRuns, 1);
        EXPECT_EQ(session->sessionId, a);
    }
}

TEST_F(LineHandlerTest, AFollowUpWithNoOpenTurnWaitsForTheNextAndCodexInterruptsOnlyOnceTheIdIsKnown)
{
    struct Case
    {
        const char *name;
        AIRunner runner;
        bool hasTurn;
        bool knowsSession;
        bool interrupts;
    };
    const Case cases[] = {
        {"Claude Code between turns", AIRunner::claude, false, true, false},
        {"Claude Code, input not open", AIRunner::claude, true, true, false},
        {"Codex before its id", AIRunner::codex, true, false, false},
        {"Codex between turns", AIRunner::codex, false, true, false},
        {"Codex with its id", AIRunner::codex, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LiveSession session(claimed(1, c.runner));
        if (c.hasTurn) {
            session.cli = idleRun();
        }
        if (c.knowsSession) {
            session.sessionId = ClaudeSession;
        }
        const ClaudeConversation::Message message{test::runs::runId(5, 2), QStringLiteral("Also fix the footer.")};
        deliverMessage(session, message);
        EXPECT_EQ(session.pending, QList<ClaudeConversation::Message>{message});
        EXPECT_TRUE(session.claude.unread.isEmpty());
        EXPECT_EQ(session.interrupting, c.interrupts);
    }
}

TEST_F(LineHandlerTest, TheWaitingTextHoldsOneJobALineCutTo500Characters)
{
    // The CLI's reader keeps job descriptions to 160 characters; these jobs make texts of the lengths named.
    const QString filler = QStringLiteral("watch the build of the web front end and report ").repeated(4);
    const auto jobsOfLength = [&](int length) {
        QStringList jobs;
        int left = length;
        while (left > 0) {
            if (!jobs.isEmpty()) {
                --left; // the line feed before this job
            }
            const int take = std::min(160, left);
            jobs.append(filler.left(take - 1) + u'x'); // never ends in a space that the reader would trim
            left -= take;
        }
        return jobs;
    };
    struct Case
    {
        int length;
        bool isCut;
    };
    for (const Case c : {Case{499, false}, Case{500, false}, Case{501, true}, Case{700, true}}) {
        SCOPED_TRACE(c.length);
        stages.clear();
        const QStringList jobs = jobsOfLength(c.length);
        const QString joined = jobs.join(u'\n');
        ASSERT_EQ(joined.size(), c.length);
        auto session = std::make_shared<LiveSession>(claimed(1));
        session->attached.append(claimed(2));
        session->cli = idleRun();
        handleRunLine(*hooks(), session, backgroundLine(jobs));
        handleRunLine(*hooks(), session, resultLine());

        const QString expected = c.isCut ? joined.left(499) + QChar(0x2026) : joined;
        ASSERT_EQ(stages.size(), 2) << "the host and its follow-up";
        for (const auto &[id, patch] : stages) {
            EXPECT_EQ(patch.stage, QStringLiteral("waiting"));
            EXPECT_EQ(patch.waitingOn, expected);
        }
        EXPECT_EQ(stages.constFirst().first, session->host.id);
        EXPECT_EQ(stages.constLast().first, session->attached.constFirst().id);
        EXPECT_TRUE(session->waitLimit.isRunning());
        session->waitLimit.cancel();
    }
    EXPECT_EQ(waitingText({QStringLiteral("deploy with key sk-ant-api03-Zx81nd7Yq2LmC4vR9tB6wE3pK0sJ5hF")}),
              QStringLiteral("deploy with key [redacted]"));
}

TEST_F(LineHandlerTest, SteeringAFollowUpPostsItsNotification)
{
    for (const AIRunner runner : {AIRunner::claude, AIRunner::codex}) {
        SCOPED_TRACE(displayName(runner).toStdString());
        notifications = {};
        auto session = std::make_shared<LiveSession>(claimed(1, runner));
        DelegateDispatch followUp = claimed(2, runner);
        followUp.followUpOf = session->host.id;
        followUp.prompt = QStringLiteral("Tidy the settings page\nThe toggles are misaligned.");
        followUp.followUpPrompt = QStringLiteral("Also fix the footer.");
        const TaskHandle told = steerFollowUp(hooks(), followUp, session);
        test::run(told.finished());

        EXPECT_EQ(notifications.titles(), QStringList{QStringLiteral("Follow-up sent to ") + displayName(runner)});
        EXPECT_EQ(notifications.posted().constFirst().dispatchId, followUp.id);
        EXPECT_EQ(notifications.posted().constFirst().body, QStringLiteral("The toggles are misaligned."));
        EXPECT_EQ(session->pending.size(), 1) << "no turn runs: the message waits for the next";
    }
}

} // namespace
} // namespace tandro
