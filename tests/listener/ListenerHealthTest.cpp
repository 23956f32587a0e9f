// The CLIs' health and usage checks with the fake CLIs on the test clock: not-found records, which CLIs a usage check
// asks, a model list that comes later, limits kept or replaced, busy checks, a hanging version command, versions as
// real CLIs print them, probes ended by a quit, a sign-out or the listener going, the heartbeat's cadence with the
// real checks, and the registered row against the local service.
#include "CLICheckSupport.h"
#include "ListenerServiceFixture.h"

#include <QSignalSpy>

#include <algorithm>
#include <csignal>

namespace tandro::test {
namespace {

using namespace std::chrono_literals;

// Starts the listener's real checks against fake CLI processes and compares three traces of them:
// the controller's health and usage, the lines each fake CLI logged, and the rows written to the
// server. A typical test seeds a health record through signedIn() and healthOf(), runs one check
// and looks at what changed. The listener's sleeps are on the test clock, so its loops stand still
// until a test calls advance(). The last fixture repeats the checks against the local service and
// reads the row back.
bool processExists(pid_t pid)
{
    // Signal 0 is not delivered; it only asks whether the pid could be signalled. The pid > 0 test
    // matters because kill(0, 0) addresses the caller's own process group and would succeed,
    // making an unread pid look alive. An exited child still counts until its parent has reaped
    // it.
    return pid > 0 && ::kill(pid, 0) == 0;
}

// Whether the process is a fake CLI holding a model conversation (and not one of its short commands).
bool isConversation(pid_t pid)
{
    // The kernel's record of the arguments is gone once the process is, so a failed open means no
    // conversation.
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return pid > 0 && file.open(QIODevice::ReadOnly) && file.readAll().contains("stream-json");
}

int linesContaining(const QStringList &lines, const QString &text)
{
    // Counts lines, not occurrences: a line that holds the text twice adds one.
    return int(
        std::count_if(lines.cbegin(), lines.cend(), [&text](const QString &line) { return line.contains(text); }));
}

QStringList modelIds(const CLIHealth &health)
{
    QStringList ids;
    for (const CLIModel &model : health.models) {
        ids.append(model.id);
    }
    return ids;
}

// A CLI as a health check left it: there, signed in, version 1.0.0, its models not listed.
CLIHealth signedIn(AIRunner runner, const QString &path)
{
    CLIHealth health;
    health.installed = true;
    health.path = path;
    health.version = QStringLiteral("1.0.0");
    health.auth = CLIHealth::Auth::signedIn;
    health.discovery = CLIHealth::Discovery::unavailable;
    health.problem = modelsMissingProblem(runner);
    return health;
}

// The other runner is left without a record, so a usage check that follows has just this CLI to
// ask.
ListenerHealth healthOf(AIRunner runner, const CLIHealth &record)
{
    ListenerHealth health;
    health.entry(runner) = record;
    return health;
}

// The plan differs from the "max" and "plus" that the fake CLIs report, so a test can tell limits
// that were kept from limits that were read anew.
CLIUsage oldUsage()
{
    CLIUsage usage;
    usage.plan = QStringLiteral("old plan");
    usage.limits = {UsageLimit{QStringLiteral("session"), QStringLiteral("Session"), 80, std::nullopt, 300}};
    usage.checkedAt = utc("2026-03-01T08:00:00Z");
    return usage;
}

class ListenerHealthTest : public ListenerFixture
{
protected:
    ListenerHealthTest()
    {
        // Set in the constructor, before a test body makes its first listener.
        realChecks = true;
        timing.probes = ProbeTiming{10.0, ConversationTiming{3.0, 0.5}};
        // The client's own timers (request time-outs, the session's refresh) go to the real clock, so whatever
        // sleeps on the test clock is the listener's.
        BackendConfig config;
        config.projectURL = server.url();
        config.publishableKey = QStringLiteral("test-key");
        client =
            std::make_unique<BackendClient>(config, std::make_shared<MemorySessionStorage>(), SteadyClock::system());
    }

    // A listener whose CLIs are nowhere, until a test names them.
    DelegateListenerController &made()
    {
        // A test then names just the CLI it is about; a health check records the other as not
        // found.
        DelegateListenerController &fresh = makeListener();
        fresh.setClaudePath(cli.missing());
        fresh.setCodexPath(cli.missing());
        return fresh;
    }

    CLICheckEnvironment cli;
};

TEST_F(ListenerHealthTest, NoCLIGivesNotFoundRecordsAndAUsageCheckStillReregisters)
{
    DelegateListenerController &controller = made();
    controller.setUsage({{AIRunner::claude, oldUsage()}, {AIRunner::codex, oldUsage()}});
    controller.setEnabled(true);
    controller.setUser(ListenerUser);
    // The loops start with a health check, which writes the row, then a usage check, then the beat's own write.
    ASSERT_TRUE(waitForUpserts(2));
    ASSERT_TRUE(waitUntil([&] { return !controller.isCheckingHealth() && !controller.isCheckingUsage(); }));
    // The test clock has not moved since the check, so its time equals now exactly.
    EXPECT_EQ(controller.health(), (ListenerHealth{notFoundHealth(), notFoundHealth(), TimeContext::now()}));
    EXPECT_TRUE(controller.usage().isEmpty());

    // A usage check asks only what the last health check found: a CLI named since is left alone.
    FakeConversationCLI claude(AIRunner::claude);
    // Set after the health check on purpose: the record still says not found, and that record, not
    // the path, decides whether the CLI is asked.
    controller.setClaudePath(claude.wrapper());
    controller.setUsage({{AIRunner::claude, oldUsage()}});
    // Taken once the starting checks are over. With the clock standing still no beat can add a
    // write, so the one extra row belongs to the call below.
    const int before = upserts();
    run(controller.checkUsage(true));
    EXPECT_TRUE(controller.usage().isEmpty());
    EXPECT_EQ(claude.logLines(), QStringList()) << "no process was started";
    EXPECT_EQ(upserts(), before + 1) << "asked to, it registers the row";
    const QJsonObject sent = lastUpsert().value(QStringLiteral("health")).toObject();
    EXPECT_EQ(ListenerHealth::fromJson(sent), controller.health()) << "two not-found records and no usage";
}

// A write needs both the switch and a user, and each case takes away one of the two. The checks
// are called directly, since they must still refresh the fields when nothing may be written.
TEST_F(ListenerHealthTest, NothingIsWrittenWhileOffOrWithoutAUser)
{
    struct Case
    {
        const char *name;
        bool enabled;
        bool user;
    };
    const Case cases[] = {{"switched off", false, true}, {"signed out", true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DelegateListenerController &controller = made();
        controller.setEnabled(c.enabled);
        controller.setUser(c.user ? std::optional<QUuid>(ListenerUser) : std::nullopt);
        // Read after the setters, so that the comparison covers the two checks alone.
        const int before = upserts();
        run(controller.checkHealth());
        run(controller.checkUsage(true));
        EXPECT_EQ(controller.health().checkedAt, TimeContext::now()) << "the fields are still refreshed";
        EXPECT_EQ(upserts(), before);
        controller.setEnabled(false);
    }
}

// Each case spoils one thing in a record that is otherwise ready, so that alone explains why the
// CLI is not asked. The seeded usage must then be removed rather than left to go stale, while the
// health record stays as it was.
TEST_F(ListenerHealthTest, UsageIsAskedOnlyOfACLIThatIsThereAndSignedIn)
{
    FakeConversationCLI claude(AIRunner::claude);
    const CLIHealth ready = signedIn(AIRunner::claude, claude.wrapper());
    struct Case
    {
        const char *name;
        // Takes the optional itself and not the record in it, so that a case can also remove the
        // record altogether.
        std::function<void(std::optional<CLIHealth> &)> change;
    };
    const Case cases[] = {
        {"not installed", [](std::optional<CLIHealth> &record) { record->installed = false; }},
        {"signed out", [](std::optional<CLIHealth> &record) { record->auth = CLIHealth::Auth::signedOut; }},
        {"sign-in unknown", [](std::optional<CLIHealth> &record) { record->auth = CLIHealth::Auth::unknown; }},
        {"no path", [](std::optional<CLIHealth> &record) { record->path.reset(); }},
        {"no record", [](std::optional<CLIHealth> &record) { record.reset(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DelegateListenerController &controller = made();
        std::optional<CLIHealth> record = ready;
        c.change(record);
        ListenerHealth health;
        health.claude = record;
        controller.setHealth(health);
        controller.setUsage({{AIRunner::claude, oldUsage()}});
        // Created after the seeding calls, so the signal counted comes from the check.
        QSignalSpy usageChanges(&controller, &DelegateListenerController::usageChanged);
        run(controller.checkUsage(false));
        EXPECT_FALSE(controller.usage().contains(AIRunner::claude));
        EXPECT_GE(usageChanges.count(), 1);
        EXPECT_EQ(controller.health(), health);
    }
    // One fake CLI serves the cases above, so its empty log speaks for them together. This has to
    // be read before the check below, which does start it.
    EXPECT_EQ(claude.logLines(), QStringList()) << "none of them was asked anything";

    // The same record unspoiled: the CLI is asked now, which shows that the cases above were
    // turned away by their one change and not by the setup.
    DelegateListenerController &controller = made();
    controller.setHealth(healthOf(AIRunner::claude, ready));
    run(controller.checkUsage(false));
    EXPECT_EQ(controller.usage().value(AIRunner::claude).plan, u"max");
    EXPECT_EQ(linesContaining(claude.logLines(), QStringLiteral("args:auth")), 0) << "the sign-in is not asked again";
    EXPECT_EQ(linesContaining(claude.logLines(), QStringLiteral("brevanti-usage")), 1);
}

// The problem is cleared only when it is the missing-models sentence for this very runner. A
// Claude Code record holding the Codex sentence keeps it, as it keeps a start failure, even though
// the model list itself is filled in each time.
TEST_F(ListenerHealthTest, AModelListThatComesLaterClearsOnlyItsOwnProblem)
{
    struct Case
    {
        const char *name;
        std::optional<QString> problem;
        std::optional<QString> after;
    };
    const Case cases[] = {
        {"the models were missing", modelsMissingProblem(AIRunner::claude), std::nullopt},
        {"the Codex sentence is not Claude Code's", modelsMissingProblem(AIRunner::codex),
         modelsMissingProblem(AIRunner::codex)},
        {"another problem", QStringLiteral("Couldn't start it: busy."), QStringLiteral("Couldn't start it: busy.")},
        {"no problem", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeConversationCLI claude(AIRunner::claude);
        DelegateListenerController &controller = made();
        CLIHealth record = signedIn(AIRunner::claude, claude.wrapper());
        record.problem = c.problem;
        controller.setHealth(healthOf(AIRunner::claude, record));
        // Watches from after setHealth(), so the single change expected below is the check's own:
        // models, discovery, problem and the version, from 1.0.0 to 2.0.14, arrive in one signal.
        QSignalSpy healthChanges(&controller, &DelegateListenerController::healthChanged);
        run(controller.checkUsage(false));
        ASSERT_TRUE(controller.health().claude.has_value());
        const CLIHealth &after = *controller.health().claude;
        EXPECT_EQ(modelIds(after), (QStringList{"default", "sonnet"}));
        EXPECT_EQ(after.discovery, CLIHealth::Discovery::native);
        EXPECT_EQ(after.problem, c.after);
        EXPECT_EQ(after.version, u"2.0.14");
        EXPECT_FALSE(after.usage.has_value()) << "usage lives in the usage map alone";
        EXPECT_EQ(controller.usage().value(AIRunner::claude).plan, u"max");
        EXPECT_EQ(healthChanges.count(), 1) << "one change of health per answer";
    }
}

// Three outcomes for limits already held: an answer with usage replaces them (plan "plus"), one
// without usage leaves the old value equal to oldUsage(), and a failed one leaves a problem with
// neither plan nor limits.
TEST_F(ListenerHealthTest, AnAnswerWithoutUsageKeepsTheLimitsAndOneWithAProblemReplacesThem)
{
    struct Case
    {
        const char *scenario;
        bool kept;
        std::optional<QString> plan;
        bool problem;
    };
    const Case cases[] = {
        {"normal", false, QStringLiteral("plus"), false},
        {"no-usage", true, QStringLiteral("old plan"), false},
        {"usage-error", false, std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        FakeConversationCLI codex(AIRunner::codex, c.scenario);
        DelegateListenerController &controller = made();
        controller.setHealth(healthOf(AIRunner::codex, signedIn(AIRunner::codex, codex.wrapper())));
        controller.setUsage({{AIRunner::codex, oldUsage()}});
        run(controller.checkUsage(false));
        ASSERT_TRUE(controller.usage().contains(AIRunner::codex));
        const CLIUsage usage = controller.usage().value(AIRunner::codex);
        EXPECT_EQ(usage == oldUsage(), c.kept);
        EXPECT_EQ(usage.plan, c.plan);
        EXPECT_EQ(usage.problem.has_value(), c.problem);
        if (c.problem) {
            EXPECT_TRUE(usage.limits.isEmpty()) << "the old limits are not shown beside the problem";
        }
    }
}

TEST_F(ListenerHealthTest, ASecondCallWhileOneRunsReturnsAtOnce)
{
    for (const bool health : {true, false}) {
        SCOPED_TRACE(health ? "health" : "usage");
        // Its model conversation never answers, so the first check stays busy until the conversation's limit.
        FakeConversationCLI claude(AIRunner::claude, "hang");
        DelegateListenerController &controller = made();
        controller.setClaudePath(claude.wrapper());
        // The usage check needs this record, as it asks only a CLI known to be there and signed
        // in; the health check finds the CLI through the path set above.
        controller.setHealth(healthOf(AIRunner::claude, signedIn(AIRunner::claude, claude.wrapper())));
        Pending<void> first(health ? controller.checkHealth() : controller.checkUsage(true));
        // Waits for the conversation and not merely for a process, since the short commands run
        // first and would end by themselves. From here the first check is sure to be busy.
        ASSERT_TRUE(waitUntil([&claude] { return isConversation(claude.pid()); }));

        // Looked at without waiting: the call has to be complete by the time it returns, with the
        // first one still under way.
        Pending<void> second(health ? controller.checkHealth() : controller.checkUsage(true));
        EXPECT_TRUE(second.isDone()) << "it neither waits nor queues";
        EXPECT_FALSE(first.isDone());
        EXPECT_TRUE(health ? controller.isCheckingHealth() : controller.isCheckingUsage());

        ASSERT_TRUE(first.waitDone(10s));
        EXPECT_FALSE(health ? controller.isCheckingHealth() : controller.isCheckingUsage());
        // Either kind of check asks for the version once, so a second line would mean that the
        // refused call had started a probe too.
        EXPECT_EQ(linesContaining(claude.logLines(), QStringLiteral("args:--version")), 1) << "one probe only";
    }
}

// The limit is crossed in two steps, 19 s and then 1 s, to pin it from both sides. The check must
// outlive the stopped command: the old version stays, and the models and the usage are still
// fetched.
TEST_F(ListenerHealthTest, AHangingVersionCommandStopsAtTwentySeconds)
{
    FakeConversationCLI claude(AIRunner::claude);
    QTemporaryDir files;
    const QString pidFile = files.filePath(QStringLiteral("version-pid"));
    DelegateListenerController &controller = made();
    controller.setHealth(
        healthOf(AIRunner::claude, signedIn(AIRunner::claude, cli.hangingVersion(claude.wrapper(), pidFile))));
    Pending<void> check(controller.checkUsage(false));
    pid_t version = 0;
    ASSERT_TRUE(waitUntil([&] {
        QFile file(pidFile);
        // A file that is missing or still empty gives 0, which processExists() rejects, so the
        // wait goes on until the command has written its pid and runs.
        version = file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().trimmed().toLongLong()) : 0;
        return processExists(version);
    }));

    advance(19s);
    // The short wait gives a stop that came too early time to show itself; running into the
    // time-out is the expected result.
    EXPECT_FALSE(waitUntil([&check] { return check.isDone(); }, 300ms)) << "still waiting at 19 s";
    EXPECT_TRUE(processExists(version));

    // Brings the total to exactly 20 s on the test clock.
    advance(1s);
    ASSERT_TRUE(check.waitDone(10s));
    EXPECT_FALSE(processExists(version)) << "stopped at 20 s";
    const CLIHealth &after = *controller.health().claude;
    EXPECT_EQ(after.version, u"1.0.0") << "the version is not refreshed";
    EXPECT_EQ(modelIds(after), (QStringList{"default", "sonnet"})) << "the models are still asked for";
    EXPECT_EQ(controller.usage().value(AIRunner::claude).plan, u"max") << "and the usage";
}

// Every record starts at 1.0.0. The first two cases must move away from it, which proves the
// printed version was read; the failing command must leave it, so a failure does not wipe a
// version known before.
TEST_F(ListenerHealthTest, TheVersionIsReadAsTheCLIPrintsIt)
{
    struct Case
    {
        const char *name;
        AIRunner runner;
        std::function<QString()> executable;
        QString version;
    };
    // Lives outside the table because its case captures it by reference and calls it later, inside
    // the loop.
    FakeConversationCLI failing(AIRunner::claude, "version-fails");
    const Case cases[] = {
        {"Claude Code as recorded", AIRunner::claude, [this] { return cli.recorded(QStringLiteral("claude-2.1.348")); },
         QStringLiteral("2.1.348")},
        {"Codex warns on stderr first", AIRunner::codex,
         [this] { return cli.recorded(QStringLiteral("codex-0.177.3")); }, QStringLiteral("0.177.3")},
        {"a version command that fails", AIRunner::claude, [&failing] { return failing.wrapper(); },
         QStringLiteral("1.0.0")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DelegateListenerController &controller = made();
        controller.setHealth(healthOf(c.runner, signedIn(c.runner, c.executable())));
        run(controller.checkUsage(false));
        EXPECT_EQ(controller.health().entry(c.runner)->version, c.version);
    }
}

// Runs both kinds of check against each of three endings. In each case the probe process must be
// gone and the check's coroutine finished, well before the conversation's own limit; where the
// listener survives, its state must be untouched and usable.
TEST_F(ListenerHealthTest, ProbesEndWithAQuitASignOutOrTheListener)
{
    enum class End { quit, signOut, listenerGone };
    struct Case
    {
        const char *name;
        bool health;
        End end;
    };
    const Case cases[] = {
        {"health check, quit", true, End::quit},
        {"health check, sign-out", true, End::signOut},
        {"health check, listener gone", true, End::listenerGone},
        {"usage check, quit", false, End::quit},
        {"usage check, sign-out", false, End::signOut},
        {"usage check, listener gone", false, End::listenerGone},
    };
    // Far beyond what the test waits: only a stop ends these conversations in time.
    timing.probes.conversation = ConversationTiming{60.0, 10.0};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // It ignores SIGTERM: only a kill ends it.
        FakeConversationCLI claude(AIRunner::claude, "hang");
        DelegateListenerController &controller = made();
        controller.setClaudePath(claude.wrapper());
        const ListenerHealth before = healthOf(AIRunner::claude, signedIn(AIRunner::claude, claude.wrapper()));
        controller.setHealth(before);
        Pending<void> check(c.health ? controller.checkHealth() : controller.checkUsage(true));
        ASSERT_TRUE(waitUntil([&claude] { return isConversation(claude.pid()); }));
        // Kept aside so that the wait below follows this one process, whatever the fake CLI
        // reports later.
        const pid_t probe = claude.pid();

        switch (c.end) {
        case End::quit:
            run(controller.stopRunsForQuit());
            break;
        case End::signOut:
            run(controller.windDown(std::nullopt));
            break;
        case End::listenerGone:
            // Destroys the controller while its check is suspended. The controller reference is
            // dangling from here on.
            this->listener.reset();
            break;
        }
        EXPECT_TRUE(waitUntil([probe] { return !processExists(probe); }, 2s)) << "killed at once";
        // The pending check outlives the listener and still has to complete, so whoever awaits it
        // is not left hanging.
        ASSERT_TRUE(check.waitDone(2s));
        // The remaining checks read the controller, which no longer exists in this case.
        if (c.end == End::listenerGone) {
            continue;
        }
        EXPECT_FALSE(c.health ? controller.isCheckingHealth() : controller.isCheckingUsage());
        // The probe had already got as far as the conversation, and a full health check would also
        // have recorded Codex as not found. An unchanged record shows that partial findings are
        // thrown away.
        EXPECT_EQ(controller.health(), before) << "a stopped check changes nothing";
        EXPECT_TRUE(controller.usage().isEmpty());

        // The next check runs as usual.
        controller.setClaudePath(cli.missing());
        run(controller.checkHealth());
        EXPECT_EQ(controller.health().claude, notFoundHealth());
    }
}

// Steps through thirty beats one at a time, counting row writes after each and the CLIs' log lines
// at the end. The sign-in query stands for a health check and the usage query for a usage check,
// as neither check makes the other's query.
TEST_F(ListenerHealthTest, TheHeartbeatChecksHealthEvery30thBeatAndUsageEveryOther5th)
{
    FakeConversationCLI claude(AIRunner::claude);
    FakeConversationCLI codex(AIRunner::codex);
    DelegateListenerController &controller = made();
    controller.setClaudePath(claude.wrapper());
    controller.setCodexPath(codex.wrapper());
    controller.setEnabled(true);
    controller.setUser(ListenerUser);
    // Settled: the beat's writes made, no check under way, the poll and the heartbeat both asleep.
    const auto settled = [&](int writes) {
        return waitUntil(
            [&] {
                // Both sleeps must be on the clock before it moves again; a loop not yet asleep
                // would miss the advance, and the beat would be lost.
                return upserts() == writes && !controller.isCheckingHealth() && !controller.isCheckingUsage() &&
                       clock.pendingCount() == 2;
            },
            10s);
    };
    const auto count = [&] {
        return std::pair(linesContaining(claude.logLines(), QStringLiteral("args:auth status")),
                         linesContaining(claude.logLines(), QStringLiteral("brevanti-usage")));
    };
    ASSERT_TRUE(settled(2)) << "the health check's write and the beat's";
    EXPECT_EQ(count(), std::pair(1, 1)) << "both checks once at the start";

    for (int beat = 1; beat <= 30; ++beat) {
        advance(60s);
        // Two writes at the start and one per beat: 3 after the first, 31 after the 29th. The 30th
        // makes two, its own and the health check's, which gives 33. Usage checks add none.
        ASSERT_TRUE(settled(2 + beat + (beat == 30 ? 1 : 0))) << "beat " << beat;
    }
    // Health is 1 + 1. Usage is 1 + 5, for beats 5, 10, 15, 20 and 25; the 30th is a fifth beat
    // too, but its health check takes the place of the usage check.
    EXPECT_EQ(count(), std::pair(2, 6)) << "health on the 30th beat; usage on the 5th to the 25th";
    EXPECT_EQ(linesContaining(codex.logLines(), QStringLiteral("args:login status")), 2);
    EXPECT_EQ(linesContaining(codex.logLines(), QStringLiteral("rateLimits")), 6);
}

// Runs the real checks with the fixture's own timing and the local service as the backend, so the
// row is stored and read back for real.
class ListenerHealthServiceTest : public ListenerServiceFixture
{
protected:
    ListenerHealthServiceTest() { realChecks = true; }

    CLICheckEnvironment cli;
};

TEST_F(ListenerHealthServiceTest, TheRegisteredRowCarriesTheHealthAndUsageFound)
{
    const Account ada = signUp(QStringLiteral("ada@example.com"));
    // A second client of the same account reads the row, so the test sees what the service stored
    // and not what the listener holds.
    BackendClient &phone = signIn(ada);
    FakeConversationCLI claude(AIRunner::claude);
    FakeConversationCLI codex(AIRunner::codex);
    DelegateListenerController &listener = makeListener(*ada.client);
    listener.setClaudePath(claude.wrapper());
    listener.setCodexPath(codex.wrapper());
    listener.setEnabled(true);
    listener.setUser(ada.id);

    // The health check writes the row first; the beat after the first usage check adds the usage.
    const auto row = [&] {
        // Fetches anew on each call. A row not there yet yields a default value, which is why the
        // wait below tests contains() before it looks inside.
        return DelegateListener::fromJson(
            rows(phone, QStringLiteral("delegate_listeners")).value(listener.listenerId()));
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            // Waits for the usage and not just for the row, because the first write carries health
            // alone.
            return rows(phone, QStringLiteral("delegate_listeners")).contains(listener.listenerId()) &&
                   row().health.codex && row().health.codex->usage;
        },
        15s));
    // One copy for the checks that follow, so a later write cannot change the row between them.
    const ListenerHealth seen = row().health;
    ASSERT_TRUE(seen.claude && seen.codex);
    EXPECT_EQ(seen.checkedAt, listener.health().checkedAt);
    EXPECT_EQ(seen.claude->version, u"2.0.14");
    EXPECT_EQ(seen.claude->auth, CLIHealth::Auth::signedIn);
    EXPECT_EQ(modelIds(*seen.claude), (QStringList{"default", "sonnet"}));
    // The two are joined only in the row: the controller keeps usage in its own map, and the last
    // check confirms that its health record stays without it.
    EXPECT_EQ(seen.claude->usage, listener.usage().value(AIRunner::claude));
    EXPECT_EQ(seen.claude->usage->plan, u"max");
    EXPECT_EQ(seen.codex->version, u"0.46.0");
    EXPECT_EQ(modelIds(*seen.codex).first(), u"gpt-5-codex");
    EXPECT_EQ(seen.codex->usage->plan, u"plus");
    EXPECT_FALSE(listener.health().claude->usage.has_value()) << "the controller's own health holds no usage";
}

} // namespace
} // namespace tandro::test
