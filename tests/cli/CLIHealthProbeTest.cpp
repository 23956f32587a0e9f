// Tests of the CLI health probe: version and sign-in readings, and whole probes against fake CLIs.
#include "cli/CLIHealthProbe.h"

#include "cli/CLITestSupport.h"
#include "cli/FakeConversationCLI.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <QCoroTask>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using Auth = CLIHealth::Auth;

TEST(ProbeReadings, Versions)
{
    struct Case
    {
        const char *output;
        std::optional<QString> version;
    };
    const Case cases[] = {
        {"2.0.14 (Claude Code)\n", "2.0.14"},
        {"codex-cli 0.46.0\n", "0.46.0"},
        {"v1.2.3.4", "1.2.3"},
        {"1.2", "1.2"},
        {"\n\r\n\nversion 3.1.0\n", "3.1.0"},
        {"  \n3.1.0\n", std::nullopt}, // a line of blanks is not empty
        {"starting up\n2.0.14\n", std::nullopt},
        {"no digits here", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        // The output itself serves as the trace, so a failing row is known by its text.
        SCOPED_TRACE(c.output);
        EXPECT_EQ(parseCLIVersion(QString::fromUtf8(c.output)), c.version);
    }
}

// A boolean loggedIn settles the state whatever the exit code: {"loggedIn":true} with exit code 1
// is still signed in. Without such a boolean the exit code decides, where 0 gives unknown and the
// 1 and 2 used here give signed out. The detail joins authMethod and subscriptionType with a
// middle dot, or uses the one that is there. A value that isn't a string, such as 7, is skipped,
// and a signed-out reading has no detail.
TEST(ProbeReadings, ClaudeSignIn)
{
    struct Case
    {
        const char *output;
        int exitCode;
        Auth auth;
        std::optional<QString> detail;
    };
    const Case cases[] = {
        {R"({"loggedIn":true,"authMethod":"claude.ai","subscriptionType":"max","email":"a@b.c"})", 0, Auth::signedIn,
         QStringLiteral("claude.ai \u00b7 max")},
        {R"({"subscriptionType":"pro","loggedIn":true})", 0, Auth::signedIn, "pro"},
        {R"({"loggedIn":true,"authMethod":7})", 0, Auth::signedIn, std::nullopt},
        {"{\"loggedIn\":true}\n", 1, Auth::signedIn, std::nullopt},
        {R"({"loggedIn":false,"authMethod":"claude.ai"})", 0, Auth::signedOut, std::nullopt},
        {R"({"loggedIn":"yes"})", 0, Auth::unknown, std::nullopt},
        {R"({"loggedIn":"yes"})", 2, Auth::signedOut, std::nullopt},
        {"Logged in as someone", 0, Auth::unknown, std::nullopt},
        {"error: unknown command 'auth'", 1, Auth::signedOut, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        // State and detail are compared as one value, so a right state with a wrong detail fails
        // too.
        EXPECT_EQ(parseClaudeAuthStatus(QString::fromUtf8(c.output), c.exitCode), AuthReading(c.auth, c.detail));
    }
}

// For Codex the exit code comes first: with 1, even "Logged in using ChatGPT" is signed out. With
// 0, the first line that is not empty counts, and "Not logged in" there means signed out, while no
// output at all means signed in. The detail is the trimmed text after "using", found in any letter
// case; if only blanks follow, there is none. The last row reads signed in because this parser
// doesn't skip warnings; signInReading deals with them before the status is read.
TEST(ProbeReadings, CodexSignIn)
{
    struct Case
    {
        const char *output;
        int exitCode;
        Auth auth;
        std::optional<QString> detail;
    };
    const Case cases[] = {
        {"Logged in using ChatGPT\n", 0, Auth::signedIn, "ChatGPT"},
        {"\nLogged in USING an API key - sk-proj-***\n", 0, Auth::signedIn, "an API key - sk-proj-***"},
        {"Logged in\n", 0, Auth::signedIn, std::nullopt},
        {"Logged in using   \n", 0, Auth::signedIn, std::nullopt},
        {"Not logged in\n", 0, Auth::signedOut, std::nullopt},
        {"Logged in using ChatGPT\n", 1, Auth::signedOut, std::nullopt},
        {"", 0, Auth::signedIn, std::nullopt},
        {"warning: config\nNot logged in", 0, Auth::signedIn, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(parseCodexLoginStatus(QString::fromUtf8(c.output), c.exitCode), AuthReading(c.auth, c.detail));
    }
}

// Builds by hand the result of a run that ended with exit code 0. As in a real run, output holds
// both streams together, so a line found there but not in standardOutput plays the part of stderr.
CLIResult printed(const char *standardOutput, const char *output)
{
    CLIResult result;
    result.exitCode = 0;
    result.standardOutput = QString::fromUtf8(standardOutput);
    result.output = QString::fromUtf8(output);
    return result;
}

// What the real CLIs print, read the way the probe reads it: Codex warns on stderr before its version and before its
// sign-in status when its home lies under the system temporary folder, and prints the status on stderr too.
TEST(ProbeReadings, RealOutputWithWarnings)
{
    using test::recordedResult;
    // versionReading is given the whole result, not one text, because it may have to turn from
    // standardOutput to the merged output.
    EXPECT_EQ(versionReading(recordedResult(test::RecordedCodex, "version")), "0.177.3");
    EXPECT_EQ(versionReading(recordedResult(test::RecordedClaude, "version")), "2.1.348");

    struct Case
    {
        const char *name;
        AIRunner runner;
        CLIResult result;
        Environment environment;
        Auth auth;
        std::optional<QString> detail;
    };
    // One recording, "login-status-api-key-env", is read under three environments below: signed in
    // with this key, signed out with no key or a key of blanks. The reading depends on the
    // variables the CLI runs with as well as on what it printed.
    const Environment withKey{{"CODEX_API_KEY", "sk-made-up"}};
    const Case cases[] = {
        {"codex signed in with ChatGPT",
         AIRunner::codex,
         recordedResult(test::RecordedCodex, "login-status-chatgpt"),
         {},
         Auth::signedIn,
         "ChatGPT"},
        {"codex with CODEX_API_KEY only", AIRunner::codex,
         recordedResult(test::RecordedCodex, "login-status-api-key-env"), withKey, Auth::signedIn, std::nullopt},
        {"codex with a saved login and CODEX_API_KEY keeps its detail", AIRunner::codex,
         recordedResult(test::RecordedCodex, "login-status-chatgpt"), withKey, Auth::signedIn, "ChatGPT"},
        {"codex without the key",
         AIRunner::codex,
         recordedResult(test::RecordedCodex, "login-status-api-key-env"),
         {},
         Auth::signedOut,
         std::nullopt},
        {"codex with a key of blanks, which Codex ignores",
         AIRunner::codex,
         recordedResult(test::RecordedCodex, "login-status-api-key-env"),
         {{"CODEX_API_KEY", " \t "}},
         Auth::signedOut,
         std::nullopt},
        {"CODEX_API_KEY means nothing to Claude Code", AIRunner::claude,
         recordedResult(test::RecordedClaude, "auth-status-signed-out"), withKey, Auth::signedOut, std::nullopt},
        {"claude with an API key",
         AIRunner::claude,
         recordedResult(test::RecordedClaude, "auth-status-api-key"),
         {},
         Auth::signedIn,
         "api_key"},
        {"claude JSON on stdout behind a warning on stderr",
         AIRunner::claude,
         printed("{\"loggedIn\":true}\n", "warning: settings ignored\n{\"loggedIn\":true}\n"),
         {},
         Auth::signedIn,
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(signInReading(c.runner, c.result, c.environment), AuthReading(c.auth, c.detail));
    }
}

// Standard output is read first: with "tool 2.0.0" there, the 1.0.0 that stands earlier in the
// merged output is passed over. In the second row it is empty, so the merged output is read
// without the warning and the "- " hint below it, which leaves "tool 1.2.3". The third row finds
// nothing either way, since "starting" holds no number.
TEST(ProbeReadings, VersionFallsBackToTheOutputWithoutWarnings)
{
    struct Case
    {
        const char *name;
        const char *standardOutput;
        const char *output;
        std::optional<QString> version;
    };
    const Case cases[] = {
        {"stdout wins", "tool 2.0.0\n", "tool 1.0.0\ntool 2.0.0\n", "2.0.0"},
        {"on stderr behind a warning and its hints", "", "WARNING: odd setup\n- try this\ntool 1.2.3\n", "1.2.3"},
        {"stdout without a version", "starting\n", "warning: a\nstarting\n", std::nullopt},
        {"nothing at all", "", "", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(versionReading(printed(c.standardOutput, c.output)), c.version);
    }
}

// One timing for the whole probes below, both those that go through probe() and the replayed ones
// that call pollRunner themselves.
constexpr ProbeTiming QuickProbe{10.0, {1.5, 1.0}};

// Runs a whole probe and blocks until its coroutine has finished. QCoro::waitFor runs a Qt event
// loop meanwhile, without which the coroutine would not be resumed by its children's signals. The
// search path holds only two system folders, so tools installed elsewhere on the machine are not
// on it.
CLIHealth probe(AIRunner runner, std::optional<QString> executable)
{
    return QCoro::waitFor(pollRunner(runner, std::move(executable), QStringLiteral("/usr/bin:/bin"), QuickProbe));
}

// Without a path there is nothing to start, and the whole result must equal notFoundHealth().
TEST(HealthProbe, WithoutExecutable)
{
    EXPECT_EQ(probe(AIRunner::claude, std::nullopt), notFoundHealth());
    // The sentence is checked separately, because the comparison above uses the same function and
    // would go along with a changed text.
    EXPECT_EQ(notFoundHealth().problem, "Not found on this Mac.");
}

// The file is there but can't be started, which shows only at launch. The result must keep the
// path and give the reason, and be the same as notFoundHealth() otherwise.
TEST(HealthProbe, ExecutableThatCannotStart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("codex"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\necho never\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner); // not executable

    const CLIHealth health = probe(AIRunner::codex, path);
    EXPECT_FALSE(health.installed);
    EXPECT_EQ(health.path, path);
    // ASSERT, not EXPECT, since the next lines dereference problem and that needs a value.
    ASSERT_TRUE(health.problem.has_value());
    EXPECT_TRUE(health.problem->startsWith(QStringLiteral("Couldn't start it: ")));
    // The reason after the colon comes from the launch, so the test asks only that there is one.
    EXPECT_GT(health.problem->size(), QStringLiteral("Couldn't start it: ").size());
    // Sets the two fields that may differ back to their not-found values, then compares everything
    // else at once, so the version, sign-in and models need not be named one by one.
    CLIHealth rest = health;
    rest.path.reset();
    rest.problem = notFoundHealth().problem;
    EXPECT_EQ(rest, notFoundHealth()) << "nothing else is tried or filled";
}

// The plain case from end to end: each answer of the fake has to land in its own field, and with a
// sign-in and a model list both present no problem is reported.
TEST(HealthProbe, SignedInWithModels)
{
    // Kept alive to the end of the test, because its log is read after the probe has finished.
    test::FakeConversationCLI claude(AIRunner::claude);
    const QString executable = claude.wrapper();
    const CLIHealth health = probe(AIRunner::claude, executable);
    EXPECT_TRUE(health.installed);
    EXPECT_EQ(health.path, executable);
    EXPECT_EQ(health.version, "2.0.14");
    EXPECT_EQ(health.auth, Auth::signedIn);
    EXPECT_EQ(health.authDetail, QStringLiteral("claude.ai \u00b7 max"));
    // Stops here on a wrong count, since at(0) below needs an entry.
    ASSERT_EQ(health.models.size(), 2);
    EXPECT_EQ(health.models.at(0).id, "default");
    EXPECT_EQ(health.discovery, CLIHealth::Discovery::native);
    EXPECT_FALSE(health.problem.has_value());
    EXPECT_FALSE(health.usage.has_value());

    // The log shows how the fake was called, so the questions asked are checked along with the
    // answers taken from them.
    const QStringList log = claude.logLines();
    EXPECT_TRUE(log.contains("args:--version"));
    EXPECT_TRUE(log.contains("args:auth status --json"));
    EXPECT_FALSE(log.join(u'\n').contains(u"brevanti-usage")) << "the probe never asks for usage";
}

// A health holds one sentence at most, and being signed out goes before a missing model list:
// "signed-out-silent" has both and reports only the sign-in. A missing version or a failing
// version command gives no sentence.
TEST(HealthProbe, ProblemSentences)
{
    struct Case
    {
        const char *name;
        AIRunner runner;
        const char *scenario;
        Auth auth;
        qsizetype models;
        std::optional<QString> problem;
        // A row that leaves this out expects 2.0.14. The last but one row spells out std::nullopt
        // to say that no version may be read.
        std::optional<QString> version = QStringLiteral("2.0.14");
    };
    const Case cases[] = {
        {"signed out keeps its models", AIRunner::claude, "signed-out", Auth::signedOut, 2,
         "Not signed in. Run `claude auth login` in Terminal."},
        {"signed out without models", AIRunner::codex, "signed-out-silent", Auth::signedOut, 0,
         "Not signed in. Run `codex login` in Terminal.", "0.46.0"},
        {"signed in without models", AIRunner::codex, "early-exit", Auth::signedIn, 0,
         "Codex didn't list its models. Any model id it accepts can still be typed.", "0.46.0"},
        {"Claude Code without models", AIRunner::claude, "no-models", Auth::signedIn, 0,
         "Claude Code didn't list its models. Any model id it accepts can still be typed."},
        {"no version is no problem", AIRunner::claude, "no-version", Auth::signedIn, 2, std::nullopt, std::nullopt},
        {"failing version command", AIRunner::claude, "version-fails", Auth::signedIn, 2, std::nullopt, "2.1.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeConversationCLI fake(c.runner, c.scenario);
        const CLIHealth health = probe(c.runner, fake.wrapper());
        EXPECT_TRUE(health.installed);
        EXPECT_EQ(health.version, c.version);
        EXPECT_EQ(health.auth, c.auth);
        EXPECT_EQ(health.models.size(), c.models);
        // Discovery follows the number of models: a list that arrived makes it native, an empty
        // one unavailable.
        EXPECT_EQ(health.discovery, c.models > 0 ? CLIHealth::Discovery::native : CLIHealth::Discovery::unavailable);
        EXPECT_EQ(health.problem, c.problem);
    }
}

// Whole probes of the recorded CLIs, replayed: versions despite Codex's warning on stderr, and Codex signed in by
// CODEX_API_KEY though "login status" says it is not.
TEST(HealthProbe, RecordedCLIs)
{
    struct Case
    {
        const char *name;
        AIRunner runner;
        QString tool;
        // Name of the recorded sign-in answer, passed to the fake in FAKE_SIGN_IN.
        const char *signIn;
        std::optional<QString> apiKey;
        QString version;
        Auth auth;
        std::optional<QString> problem;
    };
    const QString codexWithoutModels =
        QStringLiteral("Codex didn't list its models. Any model id it accepts can still be typed.");
    const Case cases[] = {
        {"claude", AIRunner::claude, test::RecordedClaude, "auth-status-api-key", std::nullopt, "2.1.348",
         Auth::signedIn,
         QStringLiteral("Claude Code didn't list its models. Any model id it accepts can still be typed.")},
        {"codex with CODEX_API_KEY", AIRunner::codex, test::RecordedCodex, "login-status-api-key-env",
         QStringLiteral("sk-made-up"), "0.177.3", Auth::signedIn, codexWithoutModels},
        {"codex without", AIRunner::codex, test::RecordedCodex, "login-status-api-key-env", std::nullopt, "0.177.3",
         Auth::signedOut, QStringLiteral("Not signed in. Run `codex login` in Terminal.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row and given to the probe as its base environment, so a
        // CODEX_API_KEY set on the machine can't sign Codex in for the row that expects it signed
        // out.
        Environment base{{"PATH", "/usr/bin:/bin"},
                         {"FAKE_RECORDED", test::recordedFolder(c.tool)},
                         {"FAKE_SIGN_IN", QString::fromLatin1(c.signIn)}};
        // A row without a key leaves the variable out instead of setting it to an empty text.
        if (c.apiKey) {
            base.insert(QStringLiteral("CODEX_API_KEY"), *c.apiKey);
        }
        // Calls pollRunner directly because probe() has no parameter for an environment.
        const CLIHealth health = QCoro::waitFor(pollRunner(c.runner, test::cliFixture(QStringLiteral("fake-recorded")),
                                                           QStringLiteral("/usr/bin:/bin"), QuickProbe, base));
        EXPECT_TRUE(health.installed);
        EXPECT_EQ(health.version, c.version);
        EXPECT_EQ(health.auth, c.auth);
        // The replays yield no models, so the signed-in rows end in the sentence about models. The
        // signed-out row names only the sign-in, by the same precedence as in ProblemSentences.
        EXPECT_EQ(health.problem, c.problem);
    }
}

} // namespace
} // namespace tandro
