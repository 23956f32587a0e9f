// Stopping the CLI probes: a stop kills the short command or the model conversation under way at once, SIGTERM or
// not, and a stop that came first starts no process.
#include "cli/CLIHealthProbe.h"

#include "cli/CLITestSupport.h"
#include "cli/FakeConversationCLI.h"
#include "cli/TestScripts.h"
#include "support/Pending.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// Signal 0 delivers nothing and just checks that the process can be signalled. The guard matters
// because kill(0, ...) addresses the caller's own process group and would succeed. A killed child
// counts as existing until it has been reaped.
bool processExists(pid_t pid)
{
    return pid > 0 && ::kill(pid, 0) == 0;
}

class ProbeStop : public ::testing::Test
{
protected:
    ProbeStop() { EXPECT_TRUE(m_dir.isValid()); }

    // A program that notes its process id in `pid`, then ignores SIGTERM for 20 s.
    QString stubborn() const
    {
        // exec keeps the shell's process id, so the id written by echo is that of the fixture
        // itself; without exec the test would watch the shell.
        return script("stubborn", "echo $$ > '" + path("pid").toUtf8() + "'\nexec '" +
                                      test::cliFixture(QStringLiteral("fake-process")).toUtf8() + "' ignore-term\n");
    }
    // A program that leaves the file `started` behind, whatever it is asked.
    QString marker() const { return script("marker", "touch '" + path("started").toUtf8() + "'\n"); }

    // Gives 0 while the file is missing or still empty, which processExists() takes as not
    // running, so a caller can keep polling.
    pid_t notedPid() const
    {
        QFile file(path("pid"));
        return file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().trimmed().toLongLong()) : 0;
    }
    bool started() const { return QFile::exists(path("started")); }

private:
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QString script(const char *name, const QByteArray &body) const { return test::writeScript(path(name), body); }

    QTemporaryDir m_dir;
};

constexpr ConversationTiming LongConversation{60.0, 30.0};

TEST_F(ProbeStop, AStopKillsTheCommandOrConversationUnderWay)
{
    // The hanging fake ignores SIGTERM too: only a kill ends it before its limit.
    test::FakeConversationCLI hanging(AIRunner::claude, "hang");
    struct Case
    {
        const char *name;
        std::function<QCoro::Task<>(CancelToken)> probe;
        std::function<pid_t()> pid;
    };
    // The probes are coroutine lambdas whose captures live in the closure, not in the coroutine
    // frame, so this array has to outlive the running probe.
    const Case cases[] = {
        {"command",
         [this](CancelToken stop) -> QCoro::Task<> {
             const QStringList arguments{QStringLiteral("--version")};
             const CLIResult result =
                 co_await runProbeCommand(stubborn(), arguments, QDir::tempPath(), processEnvironment(), 60.0, stop);
             EXPECT_TRUE(result.cancelled);
         },
         [this] { return notedPid(); }},
        {"conversation",
         [&hanging](CancelToken stop) -> QCoro::Task<> {
             const CLIPoll poll = co_await pollModelsAndUsage(
                 AIRunner::claude, hanging.fixture(), hanging.environment(), true, true, LongConversation, stop);
             EXPECT_EQ(poll, CLIPoll());
         },
         [&hanging] { return hanging.pid(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The probe gets a copy of the token, so cancelling this one works only if copies share
        // their state.
        const CancelToken stop;
        test::Pending<void> probe(c.probe(stop));
        pid_t pid = 0;
        ASSERT_TRUE(test::waitUntil([&] { return processExists(pid = c.pid()); }));
        // The probe must still be pending after 200 ms; otherwise it might have ended by itself
        // and the stop would prove nothing.
        EXPECT_FALSE(test::waitUntil([&probe] { return probe.isDone(); }, 200ms));

        stop.cancel();
        // 2 s is far below the 20 s for which the stubborn program ignores SIGTERM, so waiting for
        // a polite exit would fail here.
        EXPECT_TRUE(probe.waitDone(2s));
        EXPECT_TRUE(test::waitUntil([pid] { return !processExists(pid); }, 2s)) << "killed, not asked";
    }
}

TEST_F(ProbeStop, AStopThatCameFirstStartsNothing)
{
    const CancelToken stop;
    stop.cancel();
    const QStringList arguments{QStringLiteral("--version")};
    const CLIResult command =
        QCoro::waitFor(runProbeCommand(marker(), arguments, QDir::tempPath(), processEnvironment(), 20.0, stop));
    EXPECT_TRUE(command.cancelled);
    EXPECT_EQ(QCoro::waitFor(pollModelsAndUsage(AIRunner::codex, marker(), processEnvironment(), true, true,
                                                LongConversation, stop)),
              CLIPoll());
    const CLIHealth health = QCoro::waitFor(pollRunner(AIRunner::codex, marker(), QStringLiteral("/usr/bin:/bin"),
                                                       ProbeTiming{}, processEnvironment(), stop));
    EXPECT_FALSE(health.version.has_value());
    // The three probes share one marker file and it is checked last, so a start by any of them
    // shows.
    EXPECT_FALSE(started()) << "no probe process ran";
}

} // namespace
} // namespace tandro
