// The output files, environment, verdict, texts and processes of run summaries.
#include "listener/RunSummaries.h"

#include "cli/DispatchInvocation.h"
#include "cli/RunOutcome.h"
#include "cli/SecretRedaction.h"
#include "listener/RunFiles.h"
#include "platform/Text.h"

#include <QDir>

#include <algorithm>

namespace tandro {

// Holds the steps around a summary's CLI process: a fresh output file and a filtered environment
// before it, then a verdict on its result and the error text and time to store. These are free
// functions that share no state. SummaryProcesses alone keeps some: the runs under way, and those
// stopAll() ended. A run is added first and removed when it is over, and the answer of remove()
// tells whether its verdict should be dropped.
QString runSummariesFolder()
{
    return userBaseFolder("XDG_CACHE_HOME", QStringLiteral(".cache")) + QStringLiteral("/Tandro/Run Summaries");
}

QString summaryOutputFile(const QString &folder, const QUuid &dispatchId)
{
    const QString random = uuidText(QUuid::createUuid()).left(8).toUpper();
    return folder + u'/' + uuidTextLower(dispatchId) + u'-' + random + QStringLiteral(".txt");
}

Environment summaryEnvironment(const DelegateDispatch &dispatch, const QString &searchPath, const QString &executable,
                               Environment base)
{
    Environment environment = cliRunEnvironment(dispatch, searchPath, executable, std::move(base));
    // Removed last, so the names go whether they came from `base` or were added by
    // cliRunEnvironment.
    environment.removeIf([](const auto &entry) { return entry.key().startsWith(QLatin1StringView("BREVANTI_")); });
    return environment;
}

SummaryVerdict judgeSummary(AIRunner runner, const std::optional<QString> &model, const CLIResult &result,
                            const std::optional<QString> &outputFileText)
{
    if (result.timedOut) {
        return {std::nullopt, QStringLiteral("The summary took too long.")};
    }
    if (result.launchError) {
        return {std::nullopt,
                QStringLiteral("Couldn't start ") + displayName(runner) + QStringLiteral(": ") + *result.launchError};
    }
    // A cancelled run is no success even with exit code 0. A clean exit without a reply also falls
    // through to the failure text.
    if (result.exitCode == 0 && !result.cancelled) {
        const std::optional<QString> reply =
            runResultText(runner, result.standardOutput, runner == AIRunner::codex ? outputFileText : std::nullopt);
        if (reply) {
            return {reply, std::nullopt};
        }
    }
    return {std::nullopt, cliFailureText(runner, model, result.output, result.exitCode)};
}

QString summaryErrorText(const QString &error)
{
    // Redaction must come before the cut: a secret cut in half might no longer be recognised.
    return redactSecrets(error).left(SummaryErrorLimit);
}

QDateTime summarizedAtFor(const QDateTime &now, const std::optional<QDateTime> &requestedAt)
{
    // At 10:00, a request stamped 10:05 gives 10:05 and one stamped 9:55 gives 10:00.
    return requestedAt && *requestedAt > now ? *requestedAt : now;
}

SummaryProcesses::~SummaryProcesses()
{
    stopAll();
}

void SummaryProcesses::add(const QUuid &dispatchId, std::shared_ptr<CLIRun> run)
{
    // The map takes several runs for one dispatch; a second one does not replace the first.
    m_runs.insert(dispatchId, std::move(run));
}

bool SummaryProcesses::remove(const QUuid &dispatchId, const std::shared_ptr<CLIRun> &run)
{
    // Removes this run only, leaving others of the same dispatch. The stopped mark is used up too,
    // so a second call returns false.
    m_runs.remove(dispatchId, run);
    return m_stopped.removeAll(run) > 0;
}

void SummaryProcesses::stopAll()
{
    for (const std::shared_ptr<CLIRun> &run : std::as_const(m_runs)) {
        // cancel() first, so a run whose process has not started yet never starts one; kill() ends one at once.
        run->cancel();
        run->kill();
        m_stopped.append(run);
    }
    m_runs.clear();
}

} // namespace tandro
