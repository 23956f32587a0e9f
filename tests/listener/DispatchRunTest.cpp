// Whole runs of the fake agent CLI: how each way a run can end is written and told, stops at every point of a run,
// the Codex reply file, and the fresh retry of a conversation the CLI lost.
#include "RunTestSupport.h"

#include "cli/CodexNetworkWait.h"
#include "cli/ListenerError.h"
#include "cli/TestScripts.h"
#include "listener/RunReads.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::runs::claimed;
using test::runs::cliFixture;
using test::runs::RunFixture;

// Drives whole runs of the fake agent CLI and checks what they leave behind. A test builds a
// dispatch with claimed(), sets fixture state such as settings, runLimit, refusal, previous or
// stopReasons, and then lets runToEnd carry the run to its end; that state and the onStage and
// onSessionWrite callbacks must be in place before the run starts. Afterwards the ending, stage
// reports and log are looked up by dispatch id, while notifications is one list shared by all runs
// of a test. Tests that loop over cases therefore take a new number for each dispatch and empty
// notifications on each pass.
class DispatchRunTest : public RunFixture
{};

// A launcher that finds its executable but can't start it: the interpreter it names does not exist.
QString unstartableAgent(const QTemporaryDir &folder)
{
    // The script lives in the caller's temporary folder, so the returned path is good only as long
    // as that QTemporaryDir exists.
    const QString path = folder.filePath(QStringLiteral("broken-agent"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The file exists and is executable, so looking it up succeeds; only the exec fails, because
    // the kernel can't find the interpreter named here.
    file.write("#!/nonexistent/interpreter\n");
    file.close();
    // Without the execute permission the file would be turned down for its mode, and the missing
    // interpreter would never come into play.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

TEST_F(DispatchRunTest, EachEndingIsWrittenAndToldOnce)
{
    QTemporaryDir tools;
    const QString broken = unstartableAgent(tools);
    // One row is one run and what it must leave. For the two rows the loop picks out by name, only
    // status and outcome of `ending` count: their error and exit code are checked there piece by
    // piece, and their `body` stays unused.
    struct Case
    {
        const char *name;
        AIRunner runner;
        const char *fake;
        std::optional<QString> model;
        bool launchFails;
        RunEnding ending;
        QString title; // empty: no end notification
        QString body;
    };
    const QString subject = QStringLiteral("The submit button does nothing.");
    // The ending's error holds this text whole, while the notification body is cut to 180
    // characters. At 131 characters it is under that limit, so left(180) changes nothing here.
    const QString backgroundMessage =
        QStringLiteral("Claude Code stopped while it was still waiting on background work (npm run dev; tail -f "
                       "server.log). Follow up to pick it up again.");
    // A blocked run still has status "done" and exit code 0; only its outcome tells it from a
    // finished one. The refused invocation has no exit code at all, while the launch failure is
    // expected to carry -1.
    const Case cases[] = {
        {"done", AIRunner::claude, "ok", std::nullopt, false,
         RunEnding{"done", std::nullopt, 0, std::nullopt, QStringLiteral("Done with turn 1.")},
         QStringLiteral("Claude Code finished"), subject},
        {"done on Codex, the reply from its file", AIRunner::codex, "ok", std::nullopt, false,
         RunEnding{"done", std::nullopt, 0, std::nullopt, QStringLiteral("Reply to: Fix the login form")},
         QStringLiteral("Codex finished"), subject},
        {"blocked by the reply's marker", AIRunner::claude, "blocked", std::nullopt, false,
         RunEnding{"done", QStringLiteral("blocked"), 0, std::nullopt,
                   QStringLiteral("BLOCKED: the staging key is missing.")},
         QStringLiteral("Claude Code needs you"), QStringLiteral("BLOCKED: the staging key is missing.")},
        {"blocked by background work", AIRunner::claude, "background", std::nullopt, false,
         RunEnding{"done", QStringLiteral("blocked"), 0, backgroundMessage, QStringLiteral("Started the servers.")},
         QStringLiteral("Claude Code needs you"), backgroundMessage.left(180)},
        {"invocation refused", AIRunner::claude, "ok", QStringLiteral("-bad model"), false,
         RunEnding{"failed", std::nullopt, std::nullopt, ListenerError::invalidModel("-bad model").message(),
                   std::nullopt},
         QStringLiteral("Couldn't start Claude Code"), ListenerError::invalidModel("-bad model").message()},
        {"launch failure", AIRunner::codex, "ok", std::nullopt, true,
         RunEnding{"failed", std::nullopt, std::nullopt, std::nullopt, std::nullopt}, QStringLiteral("Codex failed"),
         QString()},
        {"non-zero exit, redacted", AIRunner::claude, "fail", std::nullopt, false,
         RunEnding{"failed", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         QStringLiteral("Claude Code failed"), QString()},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        notifications = {};
        // Set on every pass, so the broken launcher of one row does not stay behind for the next.
        settings.codexPath = c.launchFails ? broken : cliFixture(QStringLiteral("fake-agent"));
        DelegateDispatch dispatch = claimed(++n, c.runner, QString::fromLatin1(c.fake));
        dispatch.model = c.model;
        runToEnd(dispatch);

        const std::optional<RunEnding> ending = endingOf(dispatch.id);
        ASSERT_TRUE(ending.has_value());
        EXPECT_EQ(ending->status, c.ending.status);
        EXPECT_EQ(ending->outcome, c.ending.outcome);
        // The name is a const char *, so it is wrapped in a QString to compare the text and not
        // the addresses.
        if (QString(c.name) == "launch failure") {
            ASSERT_TRUE(ending->error.has_value());
            EXPECT_TRUE(ending->error->startsWith(QStringLiteral("Couldn't start Codex: ")))
                << ending->error->toStdString();
            // The error is optional text, but the exit code must be there: an empty optional would
            // not equal -1.
            EXPECT_EQ(ending->exitCode, -1);
            EXPECT_EQ(notifications.posted().constLast().body, ending->error->left(180));
        } else if (QString(c.name) == "non-zero exit, redacted") {
            ASSERT_TRUE(ending->error.has_value());
            EXPECT_TRUE(ending->error->contains(QStringLiteral("[redacted]"))) << ending->error->toStdString();
            // The marker shows that something was replaced; this shows that the raw value is gone
            // too. The notification is checked separately, since its body is a text of its own
            // that could still carry it.
            EXPECT_FALSE(ending->error->contains(QStringLiteral("Zx81nd7Yq2"))) << ending->error->toStdString();
            EXPECT_EQ(ending->exitCode, 2);
            EXPECT_FALSE(notifications.posted().constLast().body.contains(QStringLiteral("Zx81nd7Yq2")));
            // Counted in graphemes, whereas left(180) above counts UTF-16 units. The two agree for
            // plain ASCII text.
            EXPECT_LE(graphemeCount(notifications.posted().constLast().body), 180);
        } else {
            EXPECT_EQ(*ending, c.ending);
            EXPECT_EQ(notifications.posted().constLast().body, c.body);
        }
        EXPECT_EQ(notifications.posted().constLast().title, c.title);
        // "Sent to" comes first unless the invocation was refused before.
        const bool refused = c.title.startsWith(QStringLiteral("Couldn't start"));
        // Two in every row, the refused invocation included: "Sent to" first, then the ending. The
        // folder and route refusals tested further down post the ending alone.
        EXPECT_EQ(notifications.posted().size(), 2);
        EXPECT_EQ(notifications.posted().constFirst().title, QStringLiteral("Sent to ") + displayName(c.runner));
        // "working" is reported only once a process runs. The launch failure needs its own flag
        // here, because its title is "Codex failed" and so does not count as refused.
        EXPECT_EQ(stageWordsOf(dispatch.id).contains(QStringLiteral("working")), !refused && !c.launchFails);
        // A blocked run passes through "finishing" as well, since its status is "done"; failed
        // runs skip it.
        EXPECT_EQ(stageWordsOf(dispatch.id).contains(QStringLiteral("finishing")), c.ending.status == "done");
        EXPECT_FALSE(QFile::exists(hooks()->files.lastMessageFile(dispatch.id)));
    }
}

// The backend holds the run as ended already (it failed it meanwhile): a success is not told, a failure still is.
TEST_F(DispatchRunTest, AnEndingTheBackendDidNotTakeIsNeverToldAsASuccess)
{
    // Makes the fixture answer each write of an ending as not taken. The write is still recorded,
    // which is why endingOf has a value below.
    finishTaken = false;
    struct Case
    {
        const char *fake;
        QStringList titles;
    };
    const Case cases[] = {
        {"ok", {QStringLiteral("Sent to Claude Code")}},
        {"blocked", {QStringLiteral("Sent to Claude Code")}},
        {"fail", {QStringLiteral("Sent to Claude Code"), QStringLiteral("Claude Code failed")}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fake);
        notifications = {};
        const DelegateDispatch dispatch = claimed(++n, AIRunner::claude, QString::fromLatin1(c.fake));
        runToEnd(dispatch);
        ASSERT_TRUE(endingOf(dispatch.id).has_value());
        QStringList titles;
        for (const RunNotification &notification : notifications.posted()) {
            titles.append(notification.title);
        }
        // Comparing the whole list checks the order and also that nothing else was posted: for
        // "ok" and "blocked" the list stops after "Sent to".
        EXPECT_EQ(titles, c.titles);
    }
}

// Codex without its service, replayed from the real one recorded offline: it says it waits for the network and would
// wait for ever. Once that wait has lasted the watch's limit on the run's clock, the turn's process is ended and the
// run fails with the network sentence, not the time limit's.
TEST_F(DispatchRunTest, ACodexTurnThatWaitsTooLongForTheNetworkFailsAsANetworkFailure)
{
    QTemporaryDir tools;
    // The variables are exported because exec replaces the shell with the replay script, which
    // sees them only through its environment; "$@" hands on the arguments the run gave to Codex.
    settings.codexPath =
        test::writeScript(tools.filePath(QStringLiteral("codex")),
                          "FAKE_RECORDED='" + test::fixturePath(QStringLiteral("cli/recorded/codex-0.177.3")).toUtf8() +
                              "' FAKE_RUN=exec-offline FAKE_HOLD=1; export FAKE_RECORDED FAKE_RUN FAKE_HOLD\nexec '" +
                              test::fixturePath(QStringLiteral("cli/fake-recorded")).toUtf8() + "' \"$@\"\n");
    TestClock clock;
    // From here the run's waits move only when the test calls advance(), so the limit is reached
    // without waiting for it. The clock is declared before `running` and so outlives it.
    hooks()->clock = &clock;
    const DelegateDispatch dispatch = claimed(1, AIRunner::codex);
    auto session = std::make_shared<LiveSession>(dispatch);
    live.insert(dispatch.id, session);
    // Started by hand, with its session entered in `live`, because the test has to act in the
    // middle of the run; runToEnd would return only after it.
    const test::Pending<void> running(startRun(hooks(), dispatch, session));

    // The watch's give-up is the one thing on the run's clock: it waits from Codex's first reconnect.
    ASSERT_TRUE(test::waitUntil([&] { return clock.pendingCount() == 1; }, 20s)) << logOf(dispatch.id).toStdString();
    // Stops one second short of the limit, and the second advance lands exactly on it. Together
    // they pin the give-up to the limit, neither earlier nor later.
    clock.advance(CodexNetworkWait::DefaultLimit - 1s);
    // A give-up that came too early would resume from the event loop, so the loop has to run
    // before isDone() can prove anything.
    test::drainEvents();
    EXPECT_FALSE(running.isDone());
    clock.advance(1s);
    ASSERT_TRUE(running.waitDone(20s));

    const std::optional<RunEnding> ending = endingOf(dispatch.id);
    ASSERT_TRUE(ending.has_value());
    EXPECT_EQ(ending->status, QStringLiteral("failed"));
    EXPECT_EQ(ending->error, QStringLiteral("Codex couldn't reach its service from this Mac. Check the Mac's "
                                            "connection and try again."));
    EXPECT_EQ(ending->exitCode, 1) << "the recorded Codex's own exit on being asked to stop";
    EXPECT_EQ(notifications.posted().constLast().title, QStringLiteral("Codex failed"));
    // No wait is left on the run's clock once the run is over, neither the watch's nor another.
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(DispatchRunTest, TheTimeLimitFailsTheRunWithTheFixedText)
{
    runLimit = 1s; // the deadline is at least a second away
    const DelegateDispatch dispatch = claimed(1, AIRunner::codex, QStringLiteral("sleep"));
    runToEnd(dispatch);
    const std::optional<RunEnding> ending = endingOf(dispatch.id);
    ASSERT_TRUE(ending.has_value());
    EXPECT_EQ(ending->status, QStringLiteral("failed"));
    // The limit in this test was one second, yet the text says 120 minutes: the sentence is fixed
    // and not worked out from runLimit.
    EXPECT_EQ(ending->error, QStringLiteral("Stopped after 120 minutes without finishing."));
    // An ending without an exit code passes too, as an empty optional differs from 0.
    EXPECT_NE(ending->exitCode, 0);
    EXPECT_EQ(notifications.posted().constLast().title, QStringLiteral("Codex failed"));
    // Of the three names given, two are listed and "c" is dropped without a sign of it.
    EXPECT_EQ(RunTexts::timeLimit({"a", "b", "c"}),
              QStringLiteral("Stopped after 120 minutes without finishing, still waiting on background work (a; b)."));
}

TEST_F(DispatchRunTest, AStopEndsTheRunCanceledWithItsReasonWhereverItComes)
{
    struct Case
    {
        const char *name;
        const char *fake;
        const char *stopAtStage; // the stage report during which the stop comes; null: before the run
        bool hasExitCode;
    };
    // The first two stops come before there is a process, so those runs end without an exit code
    // and without a log. The third comes when the agent is already running and has to be ended.
    const Case cases[] = {
        {"before the run", "ok", nullptr, false},
        {"while preparing", "ok", "starting", false},
        {"as the process starts", "sleep", "working", true},
    };
    const QString reason = QStringLiteral("Canceled from Tandro.");
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        notifications = {};
        const DelegateDispatch dispatch = claimed(++n, AIRunner::claude, QString::fromLatin1(c.fake));
        const QString pidFile = home.filePath(QStringLiteral("pid-%1").arg(n));
        // The copy keeps the dispatch's id, so everything can still be looked up by dispatch.id;
        // it only adds the file that shows whether an agent process was started.
        DelegateDispatch withPid = dispatch;
        withPid.params.insert(QStringLiteral("pid_file"), pidFile);
        if (!c.stopAtStage) {
            stopReasons.insert(dispatch.id, reason);
        }
        onStage = [&](const QUuid &id, const StagePatch &patch) {
            if (c.stopAtStage && id == dispatch.id && patch.stage == QLatin1StringView(c.stopAtStage)) {
                // The reason is stored before cancel(), so it is already there when the ended
                // process makes the run look for why it ended.
                stopReasons.insert(id, reason);
                // At "starting" the session may have no CLI yet. Then the stored reason alone must
                // end the run.
                if (const std::shared_ptr<LiveSession> session = live.value(id); session && session->cli) {
                    session->cli->cancel();
                }
            }
        };
        runToEnd(withPid);
        // The callback holds references to this pass's case and must not be called once the pass
        // is over.
        onStage = nullptr;

        const std::optional<RunEnding> ending = endingOf(dispatch.id);
        ASSERT_TRUE(ending.has_value());
        EXPECT_EQ(ending->status, QStringLiteral("canceled"));
        EXPECT_EQ(ending->error, reason);
        EXPECT_EQ(ending->exitCode.has_value(), c.hasExitCode);
        EXPECT_FALSE(ending->result.has_value());
        // No end notification; only the "Sent to" of a run that got that far.
        for (const RunNotification &notification : notifications.posted()) {
            // A run stopped early may have posted nothing; the loop then has nothing to check,
            // which is right as well.
            EXPECT_TRUE(notification.title.startsWith(QStringLiteral("Sent to "))) << notification.title.toStdString();
        }
        // A missing file means that no agent ran, which is what the first two rows expect, so
        // failing to open it is no error here.
        if (QFile pid(pidFile); pid.open(QIODevice::ReadOnly)) {
            EXPECT_TRUE(c.hasExitCode) << "a process was started";
            const pid_t group = pid.readAll().trimmed().toInt();
            // The whole process group is checked, so children of the agent count too. It is polled
            // because the processes may take a moment to disappear after the run has ended.
            EXPECT_TRUE(test::waitUntil([&] { return !test::runs::groupAlive(group); }, 3s));
        }
        EXPECT_EQ(QFile::exists(hooks()->files.logFile(dispatch.id)), c.hasExitCode)
            << "a process ran only when stopped late";
    }
}

TEST_F(DispatchRunTest, AStopDuringATurnLeavesNoProcessAndWinsOverTheTimeLimit)
{
    // Short enough that the deadline passes while the stopped agent is still lingering, so both a
    // stop and a time limit apply when the run ends.
    runLimit = 1s;
    const DelegateDispatch dispatch = claimed(1, AIRunner::claude, QStringLiteral("stubborn"));
    DelegateDispatch withPid = dispatch;
    const QString pidFile = home.filePath(QStringLiteral("pid"));
    withPid.params.insert(QStringLiteral("pid_file"), pidFile);
    onSessionWrite = [&](const LiveSession &session) {
        // The agent has set itself to ignore the polite signal; the deadline passes while it lingers.
        stopReasons.insert(session.host.id, QStringLiteral("Stopped on the Mac."));
        session.cli->cancel();
    };
    // The 15 seconds are how long the test waits, not the run's limit, which stays at one second.
    runToEnd(withPid, 15s);
    const std::optional<RunEnding> ending = endingOf(dispatch.id);
    ASSERT_TRUE(ending.has_value());
    // The stop came first and decides the ending; the time limit would have given "failed" and the
    // sentence about 120 minutes.
    EXPECT_EQ(ending->status, QStringLiteral("canceled"));
    EXPECT_EQ(ending->error, QStringLiteral("Stopped on the Mac."));
    QFile pid(pidFile);
    // An assertion that ends the test: without the file there would be no process group to check,
    // and an empty read would turn into 0.
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    const pid_t group = pid.readAll().trimmed().toInt();
    EXPECT_TRUE(test::waitUntil([&] { return !test::runs::groupAlive(group); }, 3s)) << "no agent process is left";
    EXPECT_EQ(notifications.titles(), QStringList{QStringLiteral("Sent to Claude Code")});
}

TEST_F(DispatchRunTest, ARefusedDefaultFolderFailsTheRunBeforeAnyProcess)
{
    settings.defaultFolder = QStringLiteral("~/missing");
    DelegateDispatch dispatch = claimed(1);
    dispatch.params.insert(QStringLiteral("cwd"), QStringLiteral("~")); // a fine folder of its own changes nothing
    const QString pidFile = home.filePath(QStringLiteral("pid"));
    dispatch.params.insert(QStringLiteral("pid_file"), pidFile);
    const std::shared_ptr<LiveSession> session = runToEnd(dispatch);

    const QString sentence = QStringLiteral("The folder ~/missing doesn't exist on this Mac.");
    // The parentheses keep the macro from splitting the argument at the commas inside the braces.
    // All fields are compared, so this also checks that there is no exit code and no result.
    EXPECT_EQ(endingOf(dispatch.id), (RunEnding{"failed", std::nullopt, std::nullopt, sentence, std::nullopt}));
    EXPECT_EQ(notifications.titles(), QStringList{QStringLiteral("Couldn't start Claude Code")});
    EXPECT_EQ(notifications.posted().constFirst().body, sentence);
    // A run that fails before it has a process must still close its session, or the session would
    // look live to later follow-ups.
    EXPECT_TRUE(session->isClosed);
    EXPECT_FALSE(QFile::exists(pidFile)) << "no process was started";
    EXPECT_EQ(stageWordsOf(dispatch.id), QStringList{QStringLiteral("starting")});
}

TEST_F(DispatchRunTest, ARouteRefusalFailsTheRunBeforeAnyProcess)
{
    refusal = RouteRefusals::otherMachine;
    const DelegateDispatch dispatch = claimed(1, AIRunner::codex);
    // A reply file is planted to show that it is removed on this early way out too, although Codex
    // never ran.
    QFile stale(hooks()->files.lastMessageFile(dispatch.id));
    // QFile creates no folders, so the folder must exist before open(); constructing the QFile
    // above does not touch the disk yet.
    QDir().mkpath(hooks()->files.folder());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    runToEnd(dispatch);
    EXPECT_EQ(endingOf(dispatch.id),
              (RunEnding{"failed", std::nullopt, std::nullopt, RouteRefusals::otherMachine, std::nullopt}));
    EXPECT_EQ(notifications.titles(), QStringList{QStringLiteral("Couldn't start Codex")});
    EXPECT_FALSE(QFile::exists(hooks()->files.lastMessageFile(dispatch.id)));
    EXPECT_TRUE(logOf(dispatch.id).isEmpty());
}

TEST_F(DispatchRunTest, AStaleCodexReplyIsNeverReadAsTheRunsOwn)
{
    // This fake turn succeeds without writing a reply file, so the planted text is the only one
    // the run could pick up.
    const DelegateDispatch dispatch = claimed(1, AIRunner::codex, QStringLiteral("no-reply"));
    QDir().mkpath(hooks()->files.folder());
    QFile stale(hooks()->files.lastMessageFile(dispatch.id));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("An old reply of an earlier run.");
    stale.close();

    runToEnd(dispatch);
    const std::optional<RunEnding> ending = endingOf(dispatch.id);
    ASSERT_TRUE(ending.has_value());
    EXPECT_EQ(ending->status, QStringLiteral("done"));
    // No result at all, not the planted text: a missing reply leaves the run "done" and its result
    // empty.
    EXPECT_EQ(ending->result, std::nullopt);
    EXPECT_FALSE(QFile::exists(hooks()->files.lastMessageFile(dispatch.id)));
}

TEST_F(DispatchRunTest, ALostClaudeConversationIsRetriedFreshWithTheFullPromptInTheSameLog)
{
    const QUuid earlier = test::runs::runId(5, 99);
    // The earlier run is only in `previous`, not in `live`, so its conversation id has to come
    // from a read. It is of the same runner and listener and is done, so the run first tries to
    // resume it.
    previous.insert(earlier, followUps::Previous{earlier, AIRunner::claude, DelegateDispatch::Status::done,
                                                 test::runs::ThisListener,
                                                 QStringLiteral("5f1c2a3e-0000-4000-8000-000000000001")});
    DelegateDispatch dispatch = claimed(1, AIRunner::claude, QStringLiteral("lost"));
    dispatch.followUpOf = earlier;
    dispatch.followUpPrompt = QStringLiteral("Also fix the footer.");
    runToEnd(dispatch);

    const std::optional<RunEnding> ending = endingOf(dispatch.id);
    ASSERT_TRUE(ending.has_value());
    EXPECT_EQ(ending->status, QStringLiteral("done"));
    EXPECT_EQ(ending->result, QStringLiteral("Done with turn 1."));
    QStringList continuations;
    for (const StagePatch &patch : stagesOf(dispatch.id)) {
        if (patch.stage == QStringLiteral("working")) {
            // A "working" report without a continuation is kept as an empty entry, so it would
            // show up in the comparison below and not vanish.
            continuations.append(patch.continuation.value_or(QString()));
        }
    }
    EXPECT_EQ(continuations, QStringList{QStringLiteral("fresh")}) << "the lost resume never reported working";
    const QString log = logOf(dispatch.id);
    EXPECT_TRUE(log.contains(QStringLiteral("No conversation found with session ID"))) << "the log was appended to";
    EXPECT_TRUE(log.contains(QStringLiteral("Fix the login form")));
    // Both texts were checked to be present above. Otherwise indexOf could return -1 for the first
    // one and this comparison would pass without meaning anything.
    EXPECT_LT(log.indexOf(QStringLiteral("No conversation found")), log.indexOf(QStringLiteral("Fix the login form")));
}

TEST_F(DispatchRunTest, FollowUpsSteeredBeforeALostCodexConversationReachTheFreshTurn)
{
    const QUuid earlier = test::runs::runId(5, 99);
    previous.insert(earlier, followUps::Previous{earlier, AIRunner::codex, DelegateDispatch::Status::done,
                                                 test::runs::ThisListener,
                                                 QStringLiteral("0199a213-81c0-7800-8aa1-bbab2a035a53")});
    DelegateDispatch host = claimed(1, AIRunner::codex, QStringLiteral("lost"));
    host.followUpOf = earlier;
    host.followUpPrompt = QStringLiteral("Also fix the footer.");
    DelegateDispatch followUp = claimed(2, AIRunner::codex);
    followUp.followUpOf = host.id;
    followUp.followUpPrompt = QStringLiteral("And the header colour.");

    std::shared_ptr<LiveSession> session;
    // Steers the follow-up in while the host is still preparing, before the resume has been tried,
    // so its text must survive the lost conversation. The session is taken from `live` because the
    // local `session` is null until runToEnd returns.
    onStage = [&](const QUuid &id, const StagePatch &patch) {
        if (id == host.id && patch.stage == QStringLiteral("starting")) {
            steerFollowUp(hooks(), followUp, live.value(host.id));
        }
    };
    session = runToEnd(host);

    ASSERT_EQ(session->attached.size(), 1);
    EXPECT_TRUE(pendingAtFinish.isEmpty()) << "the follow-up's message reached the CLI";
    const QString log = logOf(host.id);
    // The log holds the input of both attempts. The last "STDIN:" starts that of the fresh turn,
    // so text sent only to the lost one can't satisfy the checks below.
    const qsizetype fresh = log.lastIndexOf(QStringLiteral("STDIN:"));
    // With -1, mid() would return the whole log and mix the two attempts.
    ASSERT_GE(fresh, 0);
    const QString freshInput = log.mid(fresh);
    EXPECT_TRUE(freshInput.contains(QStringLiteral("Fix the login form"))) << freshInput.toStdString();
    EXPECT_TRUE(freshInput.contains(QStringLiteral("And the header colour."))) << freshInput.toStdString();
    EXPECT_FALSE(freshInput.contains(QStringLiteral("Also fix the footer.")))
        << "the host's own follow-up text gives way to its prompt";
    EXPECT_EQ(endingOf(host.id)->status, QStringLiteral("done"));
    // The follow-up never reports "starting", as it rides on the host's process and has no run of
    // its own.
    EXPECT_EQ(stageWordsOf(followUp.id), (QStringList{QStringLiteral("working"), QStringLiteral("finishing")}));
}

TEST_F(DispatchRunTest, ALiveSameRunnerConversationIsResumedWithoutAReadAndItsFollowUpText)
{
    const QUuid earlier = test::runs::runId(5, 99);
    auto earlierSession = std::make_shared<LiveSession>(claimed(99));
    earlierSession->sessionId = QStringLiteral("5f1c2a3e-0000-4000-8000-000000000001");
    // The earlier session is over and can take no more messages, but it still knows its
    // conversation id, which is what the new run needs.
    earlierSession->isClosed = true;
    live.insert(earlier, earlierSession);
    DelegateDispatch dispatch = claimed(1);
    dispatch.followUpOf = earlier;
    dispatch.followUpPrompt = QStringLiteral("Also fix the footer.");
    runToEnd(dispatch);

    // The session in `live` already gives the runner and the conversation id, so the earlier run
    // is not read, unlike in the lost conversations above.
    EXPECT_EQ(previousReads, 0);
    const QList<StagePatch> working = [&] {
        QList<StagePatch> found;
        for (const StagePatch &patch : stagesOf(dispatch.id)) {
            if (patch.stage == QStringLiteral("working")) {
                found.append(patch);
            }
        }
        return found;
    }();
    // Ends the test when the list is empty, since first() needs an element.
    ASSERT_EQ(working.size(), 1);
    EXPECT_EQ(working.first().continuation, QStringLiteral("resumed"));
    EXPECT_EQ(working.first().sessionId, earlierSession->sessionId);
    const QString log = logOf(dispatch.id);
    EXPECT_TRUE(log.contains(QStringLiteral("Also fix the footer."))) << log.toStdString();
    // A resumed conversation already holds the prompt, so only the follow-up text is sent. A fresh
    // turn gets it the other way round.
    EXPECT_FALSE(log.contains(QStringLiteral("Fix the login form"))) << log.toStdString();
}

} // namespace
} // namespace tandro
