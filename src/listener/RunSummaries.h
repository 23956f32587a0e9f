// The pieces of a run's progress summary on this machine: where its output files live, the environment its CLI
// sees, how its result is judged, the texts and time it writes, and the processes of the summaries under way, which
// are stopped when the app quits or the user signs out.
#pragma once

#include "cli/CLIInvocation.h"
#include "cli/CLIRun.h"
#include "model/delegation/AIRunner.h"
#include "model/delegation/DelegateDispatch.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace tandro {

// The longest summary error written to a row.
inline constexpr qsizetype SummaryErrorLimit = 300;

// "Tandro/Run Summaries" under the user's cache folder ($XDG_CACHE_HOME, else ~/.cache). Not created here.
QString runSummariesFolder();

// A new output file of a summary of `dispatchId` in `folder`: the lower-case id, "-", 8 upper-case hexadecimal
// digits of a fresh random id, ".txt". Two summaries never share one.
QString summaryOutputFile(const QString &folder, const QUuid &dispatchId);

// The environment of a summary CLI: `base` with PATH from the search path (the executable's folder added) and no
// variable whose name begins with "BREVANTI_", not even one the app itself was started with.
Environment summaryEnvironment(const DelegateDispatch &dispatch, const QString &searchPath, const QString &executable,
                               Environment base);

// What a summary run came to: a reply, or the error sentence to write instead.
struct SummaryVerdict
{
    std::optional<QString> summary;
    std::optional<QString> error;

    bool operator==(const SummaryVerdict &) const = default;
};

// Judges a summary CLI's result, in this order: timed out ("The summary took too long."), not started ("Couldn't
// start <CLI>: <why>"), a clean exit with a reply (for Codex the output file's text, for Claude Code its standard
// output), else the CLI's failure sentence for `model`.
SummaryVerdict judgeSummary(AIRunner runner, const std::optional<QString> &model, const CLIResult &result,
                            const std::optional<QString> &outputFileText);

// A failure text as a row keeps it: redacted, then cut to 300 characters.
QString summaryErrorText(const QString &error);

// The time a summary answers its request with: now, or the request's own time when that is later. A request stamped
// by a device whose clock runs ahead is then answered once, not on every poll until the clocks meet.
QDateTime summarizedAtFor(const QDateTime &now, const std::optional<QDateTime> &requestedAt);

// The CLI processes of the summaries under way, by dispatch. stopAll() kills them at once (a summary has nothing
// worth a grace period) and remembers that it did, so their summaries write nothing: a summary cut short by a quit
// or a sign-out is not a failure of the run. Destroying the set kills what is left.
class SummaryProcesses
{
public:
    SummaryProcesses() = default;
    ~SummaryProcesses();
    SummaryProcesses(const SummaryProcesses &) = delete;
    SummaryProcesses &operator=(const SummaryProcesses &) = delete;

    void add(const QUuid &dispatchId, std::shared_ptr<CLIRun> run);
    // Forgets the run; true when stopAll() stopped it meanwhile.
    bool remove(const QUuid &dispatchId, const std::shared_ptr<CLIRun> &run);
    void stopAll();
    int count() const { return int(m_runs.size()); }

private:
    QMultiMap<QUuid, std::shared_ptr<CLIRun>> m_runs;
    QList<std::shared_ptr<CLIRun>> m_stopped;
};

} // namespace tandro
