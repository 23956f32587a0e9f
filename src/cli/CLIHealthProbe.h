// The health probe of one agent CLI: can it start, where is it, which version, is the user signed in, which models
// does it offer. Three steps in turn: the version command, the sign-in command, and a model conversation.
#pragma once

#include "cli/CLIConversation.h"
#include "cli/CLIInvocation.h"
#include "cli/CLIRun.h"
#include "model/delegation/AIRunner.h"
#include "model/delegation/CLIHealth.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>
#include <utility>

namespace tandro {

// The time limits of one probe.
struct ProbeTiming
{
    double commandTimeLimit = 20.0; // each of the version and sign-in commands, in seconds
    ConversationTiming conversation;

    bool operator==(const ProbeTiming &) const = default;
};

// Probes the CLI at `executable` (as CLI lookup resolved it; none when it found nothing) with the environment of
// cliEnvironment(searchPath, executable), in the user's home folder. Never throws: every failure ends up in the
// health, with at most one sentence in `problem` (a sign-in problem wins over a missing model list). Usage is
// never filled here. Without an executable nothing is started and the answer is notFoundHealth().
QCoro::Task<CLIHealth> pollRunner(AIRunner runner, std::optional<QString> executable, QString searchPath,
                                  ProbeTiming timing = {});
// The same with `base` in place of this application's environment, the one agent runs start from too. Cancelling
// `stop` kills the step under way at once and starts no further one; the answer is then incomplete, for a caller
// that drops it.
QCoro::Task<CLIHealth> pollRunner(AIRunner runner, std::optional<QString> executable, QString searchPath,
                                  ProbeTiming timing, Environment base, CancelToken stop = CancelToken());

// Runs one short command through its own CLIRun: no stdin, no log, no line callback. Cancelling `stop` kills it at
// once (a cancelled result); a stop that came before starts nothing.
QCoro::Task<CLIResult> runProbeCommand(QString executable, QStringList arguments, QString workingFolder,
                                       Environment environment, double timeLimit = 20.0,
                                       CancelToken stop = CancelToken());

// The problem of a CLI that listed no models: its name and " didn't list its models. Any model id it accepts can
// still be typed."
QString modelsMissingProblem(AIRunner runner);

// The first version number (digits, a dot, digits, optionally a dot and digits) on the first non-empty line.
std::optional<QString> parseCLIVersion(const QString &output);

using AuthReading = std::pair<CLIHealth::Auth, std::optional<QString>>; // the state and how the user is signed in

// The version a version command printed: read from its stdout first, since a CLI may warn on stderr before it, then
// from all of its output without warnings and their hints (OutputNoise).
std::optional<QString> versionReading(const CLIResult &result);

// The sign-in state a sign-in command reports, read from its stdout when that holds anything but blanks, else from all
// of its output without warnings and their hints. A Codex that "login status" does not call signed in still counts as
// signed in with a non-blank "CODEX_API_KEY" in `environment` (the environment its runs get): runs use the key, the
// status ignores it, and Codex itself treats a key of blanks as none.
AuthReading signInReading(AIRunner runner, const CLIResult &result, const Environment &environment);

// Claude Code's "auth status --json": "loggedIn" decides, with "authMethod" and "subscriptionType" as the detail;
// output that says neither is signed out on a failing exit code, else unknown.
AuthReading parseClaudeAuthStatus(const QString &output, int exitCode);
// Codex's "login status": signed out on a failing exit code or a first line saying "not logged in"; otherwise
// signed in, with what follows "using " on that line as the detail.
AuthReading parseCodexLoginStatus(const QString &output, int exitCode);

} // namespace tandro
