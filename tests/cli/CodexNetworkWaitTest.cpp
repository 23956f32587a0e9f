// Ending a Codex turn that has been reconnecting for a minute, as the real Codex recorded offline does.
#include "cli/CodexNetworkWait.h"

#include "cli/CLITestSupport.h"
#include "cli/OutputText.h"
#include "cli/RunOutcome.h"
#include "platform/Async.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// The stdout lines of the recorded offline run: thread and turn start, five reconnects, then two waiting lines.
QStringList offlineRunLines()
{
    return splitOutputLines(test::recordedResult(test::RecordedCodex, QStringLiteral("exec-offline")).standardOutput);
}

TEST(CodexNetworkWait, RecognisesTheWaitingEvent)
{
    const QStringList recorded = offlineRunLines();
    ASSERT_EQ(recorded.size(), 9);
    struct Case
    {
        const char *name;
        QString line;
        bool waiting;
    };
    const Case cases[] = {
        {"the waiting event", recorded.at(7), true},
        {"a reconnect", recorded.at(2), false},
        {"the transport fallback item", recorded.at(6), false},
        {"turn started", recorded.at(1), false},
        {"the words outside an event", QStringLiteral("Reconnecting... waiting for network"), false},
        {"another type", QStringLiteral(R"({"type":"turn.failed","message":"waiting for network"})"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isWaitingForNetworkEvent(c.line), c.waiting);
    }
}

TEST(CodexNetworkWait, GivesUpOnceItHasBeenReconnectingForAMinute)
{
    TestClock clock;
    int giveUps = 0;
    CodexNetworkWait wait([&giveUps] { ++giveUps; }, clock);
    const QStringList recorded = offlineRunLines();
    wait.takeLine(recorded.at(0));
    wait.takeLine(recorded.at(1));
    EXPECT_FALSE(wait.isWaiting()) << "a turn under way is no wait";

    wait.takeLine(recorded.at(2)); // the first reconnect
    EXPECT_TRUE(wait.isWaiting());
    // The other reconnects, the transport fallback notice and the waiting reports go on with the wait, which counts
    // from the first reconnect.
    for (qsizetype i = 3; i < 9; ++i) {
        clock.advance(7s);
        wait.takeLine(recorded.at(i));
    }
    wait.takeLine(QStringLiteral("not an event"));
    clock.advance(17s);
    EXPECT_EQ(giveUps, 0);
    clock.advance(1s);
    EXPECT_EQ(giveUps, 1);
    EXPECT_TRUE(wait.hasGivenUp());

    wait.takeLine(recorded.at(7));
    clock.advance(120s);
    EXPECT_EQ(giveUps, 1) << "a turn is given up once";
}

TEST(CodexNetworkWait, AnyOtherEventEndsTheWait)
{
    TestClock clock;
    int giveUps = 0;
    const QString waiting = offlineRunLines().at(7);
    {
        CodexNetworkWait wait([&giveUps] { ++giveUps; }, clock, 10s);
        wait.takeLine(waiting);
        clock.advance(9s);
        wait.takeLine(QStringLiteral(R"({"type":"item.started","item":{"id":"item_1","type":"reasoning"}})"));
        EXPECT_FALSE(wait.isWaiting());
        clock.advance(20s);
        EXPECT_EQ(giveUps, 0);

        wait.takeLine(waiting);
        clock.advance(9s);
        EXPECT_EQ(giveUps, 0);
        EXPECT_EQ(clock.pendingCount(), 1);
    }
    EXPECT_EQ(clock.pendingCount(), 0) << "a watch that is gone gives up on nothing";
    clock.advance(10s);
    EXPECT_EQ(giveUps, 0);
}

// The recorded offline run replayed by a fake that, like the real Codex, never ends on its own: the watch ends the
// turn after its minute (on the test clock), and the turn reads as a network failure, not as a stop or a time-out.
TEST(CodexNetworkWait, EndsAnOfflineRunAsANetworkFailure)
{
    QObject lineContext; // made first, so lines still queued for it when the test ends are dropped with it
    TestClock clock;
    CLIInvocation invocation;
    invocation.executable = test::cliFixture(QStringLiteral("fake-recorded"));
    invocation.arguments = {QStringLiteral("exec"), QStringLiteral("--json"), QStringLiteral("-")};
    invocation.standardInput = QStringLiteral("Say hi");
    invocation.workingDirectory = QDir::tempPath();
    invocation.environment = {{"PATH", "/usr/bin:/bin"},
                              {"FAKE_RECORDED", test::recordedFolder(test::RecordedCodex)},
                              {"FAKE_RUN", "exec-offline"},
                              {"FAKE_HOLD", "1"}};
    CLIRun *run = nullptr;
    CodexNetworkWait wait([&run] { run->terminate(); }, clock);
    CLIRun runner(std::move(invocation), std::nullopt, false, CLIRun::DefaultTailLimit,
                  [&lineContext, &wait, &clock](const QString &line) {
                      // Lines arrive on the reading thread; the watch lives on this one.
                      postTo(&lineContext, [&wait, &clock, line] {
                          const bool wasWaiting = wait.isWaiting();
                          wait.takeLine(line);
                          if (!wasWaiting && wait.isWaiting()) {
                              clock.advance(60s);
                          }
                      });
                  });
    run = &runner;

    const CLIResult result = test::runToEnd(runner, 20);
    EXPECT_TRUE(wait.hasGivenUp());
    EXPECT_FALSE(result.timedOut);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(cliFailureText(AIRunner::codex, std::nullopt, result.output, result.exitCode),
              QStringLiteral("Codex couldn't reach its service from this Mac. Check the Mac's connection and try "
                             "again."));
}

} // namespace
} // namespace tandro
