// Probing an agent CLI's version, sign-in and models.
#include "cli/CLIHealthProbe.h"

#include "cli/CLILookup.h"
#include "cli/OutputText.h"
#include "platform/Json.h"
#include "platform/Text.h"

#include <QDir>
#include <QRegularExpression>

#include <memory>

namespace tandro {
namespace {

// Asks one CLI three questions in turn, and each answer fills more of a single CLIHealth. A
// version command that can't be started ends the probe, while a bad sign-in reading doesn't keep
// the model conversation from being tried. The stop token is looked at between the steps, so a
// cancelled probe returns what it has so far. The commands run through runProbeCommand, and the
// readers are plain functions over text, exit code and environment that keep no state between
// probes.
constexpr QLatin1StringView KeyLoggedIn("loggedIn"), KeyAuthMethod("authMethod"),
    KeySubscriptionType("subscriptionType");
constexpr QLatin1StringView CodexApiKeyVariable("CODEX_API_KEY");

QString firstLine(const QString &output)
{
    const QStringList lines = splitOutputLines(output);
    // Empty output becomes an empty string, in which no pattern matches, so the parsers need no
    // check of their own.
    return lines.isEmpty() ? QString() : lines.first();
}

QString signInSentence(AIRunner runner)
{
    switch (runner) {
    case AIRunner::claude:
        return QStringLiteral("Not signed in. Run `claude auth login` in Terminal.");
    case AIRunner::codex:
        return QStringLiteral("Not signed in. Run `codex login` in Terminal.");
    }
    return QString();
}

QStringList signInArguments(AIRunner runner)
{
    switch (runner) {
    case AIRunner::claude:
        // Each argument list belongs to one parser: Claude's answer is read as a JSON object,
        // Codex's as a line of prose. Change them together.
        return {QStringLiteral("auth"), QStringLiteral("status"), QStringLiteral("--json")};
    case AIRunner::codex:
        return {QStringLiteral("login"), QStringLiteral("status")};
    }
    return {};
}

} // namespace

QCoro::Task<CLIHealth> pollRunner(AIRunner runner, std::optional<QString> executable, QString searchPath,
                                  ProbeTiming timing)
{
    co_return co_await pollRunner(runner, std::move(executable), std::move(searchPath), timing, processEnvironment());
}

QCoro::Task<CLIHealth> pollRunner(AIRunner runner, std::optional<QString> executable, QString searchPath,
                                  ProbeTiming timing, Environment base, CancelToken stop)
{
    if (!executable) {
        co_return notFoundHealth();
    }
    // The children and signInReading share this one map, so the key that decides the sign-in state
    // is the key the CLI itself would see.
    const Environment environment = cliEnvironment(searchPath, *executable, std::move(base));
    const QString home = QDir::homePath();

    // Named first: GCC 12 cannot keep an initializer list's array alive across a co_await.
    const QStringList versionArguments{QStringLiteral("--version")};
    const CLIResult version =
        co_await runProbeCommand(*executable, versionArguments, home, environment, timing.commandTimeLimit, stop);
    // Only a failure to start counts as not installed. A version command that starts but fails or
    // times out goes on as installed, with no version unless its output still holds a number.
    if (version.launchError) {
        CLIHealth health = notFoundHealth();
        health.path = *executable;
        health.problem = QStringLiteral("Couldn't start it: ") + *version.launchError;
        co_return health;
    }
    CLIHealth health;
    health.installed = true;
    health.path = *executable;
    health.version = versionReading(version);
    health.models = {};
    health.discovery = CLIHealth::Discovery::unavailable;
    // A killed command returns a result like any other, so the token is asked here instead of
    // reading meaning into cut-off output.
    if (stop.isCancelled()) {
        co_return health;
    }

    const CLIResult signIn = co_await runProbeCommand(*executable, signInArguments(runner), home, environment,
                                                      timing.commandTimeLimit, stop);
    // The pair is spread over two fields, so the detail always belongs to the state it came with.
    std::tie(health.auth, health.authDetail) = signInReading(runner, signIn, environment);
    if (stop.isCancelled()) {
        co_return health;
    }

    const CLIPoll poll =
        co_await pollModelsAndUsage(runner, *executable, environment, true, false, timing.conversation, stop);
    // A list that is present but empty still counts as native discovery; only a poll without a
    // list leaves discovery unavailable and sets the problem.
    if (poll.models) {
        health.models = *poll.models;
        health.discovery = CLIHealth::Discovery::native;
    } else {
        health.problem = modelsMissingProblem(runner);
    }
    // Comes after the model step because it overwrites that step's sentence. Models that were
    // listed stay in the health even when the user is signed out; an unknown state leaves the
    // problem as it is.
    if (health.auth == CLIHealth::Auth::signedOut) {
        health.problem = signInSentence(runner);
    }
    co_return health;
}

QCoro::Task<CLIResult> runProbeCommand(QString executable, QStringList arguments, QString workingFolder,
                                       Environment environment, double timeLimit, CancelToken stop)
{
    CLIInvocation invocation;
    invocation.executable = std::move(executable);
    invocation.arguments = std::move(arguments);
    invocation.workingDirectory = std::move(workingFolder);
    invocation.environment = std::move(environment);
    // Shared ownership is what lets the stop callback find out whether the run still exists. With
    // no log path, the append flag has no effect.
    const auto run = std::make_shared<CLIRun>(std::move(invocation), std::nullopt, false, CLIRun::DefaultTailLimit);
    // kill() before run() marks the run cancelled, so a stop that came first starts nothing. Held weakly: a stop from
    // another thread may come as the run ends.
    const quint64 stopHook = stop.onCancel([weak = std::weak_ptr<CLIRun>(run)] {
        if (const std::shared_ptr<CLIRun> running = weak.lock()) {
            running->kill();
        }
    });
    CLIResult result = co_await run->run(timeLimit);
    // Takes the hook off again, so a token that outlives many commands doesn't gather callbacks of
    // finished runs.
    stop.removeCallback(stopHook);
    co_return result;
}

QString modelsMissingProblem(AIRunner runner)
{
    return displayName(runner) + QStringLiteral(" didn't list its models. Any model id it accepts can still be typed.");
}

std::optional<QString> parseCLIVersion(const QString &output)
{
    // Not anchored, so text around the number doesn't matter: "tool v1.20.3" gives "1.20.3" and
    // "2.1-beta" gives "2.1", while a lone "7" gives none. Being static, it is built once.
    static const QRegularExpression pattern(QStringLiteral("\\d+\\.\\d+(\\.\\d+)?"));
    const QRegularExpressionMatch match = pattern.match(firstLine(output));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured();
}

std::optional<QString> versionReading(const CLIResult &result)
{
    if (const std::optional<QString> version = parseCLIVersion(result.standardOutput)) {
        return version;
    }
    // Also reached when stdout does hold a version but not on its first line, since
    // parseCLIVersion looks no further.
    return parseCLIVersion(withoutNoise(result.output));
}

AuthReading signInReading(AIRunner runner, const CLIResult &result, const Environment &environment)
{
    const QString text =
        trimWhitespace(result.standardOutput).isEmpty() ? withoutNoise(result.output) : result.standardOutput;
    switch (runner) {
    case AIRunner::claude:
        return parseClaudeAuthStatus(text, result.exitCode);
    case AIRunner::codex: {
        const AuthReading reading = parseCodexLoginStatus(text, result.exitCode);
        // The key only overturns a reading that isn't signed in. A reading that is signed in keeps
        // its detail, while a sign-in by key has none.
        if (reading.first != CLIHealth::Auth::signedIn &&
            !trimWhitespace(environment.value(CodexApiKeyVariable)).isEmpty()) {
            return {CLIHealth::Auth::signedIn, std::nullopt};
        }
        return reading;
    }
    }
    return {CLIHealth::Auth::unknown, std::nullopt};
}

AuthReading parseClaudeAuthStatus(const QString &output, int exitCode)
{
    if (const auto status = parseJsonObjectLine(output)) {
        // A readable "loggedIn" outranks the exit code: true with exit code 1 is still signed in.
        // Output without a JSON object and an object without that value both fall through to the
        // exit-code rule at the end.
        if (const auto loggedIn = json::lenientBool(*status, KeyLoggedIn)) {
            if (!*loggedIn) {
                return {CLIHealth::Auth::signedOut, std::nullopt};
            }
            QStringList parts;
            // The order of the keys is the order shown: "oauth" and "pro" give "oauth · pro". An
            // absent key is skipped, so it leaves no stray separator.
            for (const QLatin1StringView key : {KeyAuthMethod, KeySubscriptionType}) {
                if (const auto part = json::lenientString(*status, key)) {
                    parts.append(*part);
                }
            }
            const QString detail = parts.join(QStringLiteral(" \u00b7 "));
            return {CLIHealth::Auth::signedIn, detail.isEmpty() ? std::nullopt : std::optional<QString>(detail)};
        }
    }
    return {exitCode != 0 ? CLIHealth::Auth::signedOut : CLIHealth::Auth::unknown, std::nullopt};
}

AuthReading parseCodexLoginStatus(const QString &output, int exitCode)
{
    if (exitCode != 0) {
        return {CLIHealth::Auth::signedOut, std::nullopt};
    }
    const QString line = firstLine(output);
    // Has to come before the search for "using ", because every path after it answers signed in.
    if (line.toLower().contains(QLatin1StringView("not logged in"))) {
        return {CLIHealth::Auth::signedOut, std::nullopt};
    }
    const qsizetype using_ = line.indexOf(QLatin1StringView("using "), 0, Qt::CaseInsensitive);
    if (using_ < 0) {
        return {CLIHealth::Auth::signedIn, std::nullopt};
    }
    // 6 is the length of "using ". In "Logged in using an API key" it is found at 10, so the
    // detail starts at 16: "an API key". The search ignores case but the cut is made in the
    // original line, which keeps its capitals.
    const QString detail = line.mid(using_ + 6).trimmed();
    return {CLIHealth::Auth::signedIn, detail.isEmpty() ? std::nullopt : std::optional<QString>(detail)};
}

} // namespace tandro
