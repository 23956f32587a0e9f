// The CLIs' health and usage checks: what this machine knows of Claude Code and Codex (installed, where, version,
// sign-in, models, problem) and the plan usage each reports, refreshed by probing the CLIs.
#include "listener/DelegateListenerController.h"

#include "cli/CLIConversation.h"
#include "cli/CLIHealthProbe.h"
#include "cli/CLILookup.h"
#include "cli/CLIRun.h"
#include "platform/TimeContext.h"

#include <QDir>

#include <memory>
#include <vector>

namespace tandro {
namespace {

// One check under way: its busy flag set from now to its end (unless the controller goes first), and its probes'
// stop tied to the controller's life as well, so they end when it goes.
class CheckUnderWay
{
public:
    using SetBusy = void (DelegateListenerController::*)(bool);

    CheckUnderWay(DelegateListenerController *controller, SetBusy setBusy, CancelToken stop, CancelToken lifetime)
        : m_controller(controller)
        , m_setBusy(setBusy)
        , m_stop(std::move(stop))
        , m_lifetime(std::move(lifetime))
        , m_link(m_lifetime.onCancel([stop = m_stop] { stop.cancel(); }))
    {
        (controller->*setBusy)(true);
    }
    ~CheckUnderWay()
    {
        m_lifetime.removeCallback(m_link);
        if (m_controller) {
            (m_controller->*m_setBusy)(false);
        }
    }
    CheckUnderWay(const CheckUnderWay &) = delete;
    CheckUnderWay &operator=(const CheckUnderWay &) = delete;

    const CancelToken &stop() const { return m_stop; }

private:
    const QPointer<DelegateListenerController> m_controller;
    const SetBusy m_setBusy;
    const CancelToken m_stop;
    const CancelToken m_lifetime;
    const quint64 m_link;
};

double inSeconds(std::chrono::milliseconds duration)
{
    return std::chrono::duration<double>(duration).count();
}

// One CLI's usage probe: its version command, limited on the listener's clock, then one conversation for its models
// and usage. A version command that fails, hangs or says something else only costs the version.
QCoro::Task<CLIPoll> pollForUsage(AIRunner runner, QString executable, QString searchPath, SteadyClock *clock,
                                  ListenerTiming timing, CancelToken stop)
{
    const Environment environment = cliEnvironment(searchPath, executable);
    CLIInvocation invocation;
    invocation.executable = executable;
    invocation.arguments = QStringList{QStringLiteral("--version")};
    invocation.workingDirectory = QDir::homePath();
    invocation.environment = environment;
    const auto version = std::make_shared<CLIRun>(std::move(invocation), std::nullopt, false, CLIRun::DefaultTailLimit);

    // The runner's own deadline stays as a backstop; this one follows the clock the listener's waits use.
    const TaskHandle limit =
        TaskHandle::start([version, clock, after = timing.versionTimeLimit](CancelToken token) -> QCoro::Task<> {
            co_await sleepFor(*clock, after, token);
            version->cancel();
        });
    const quint64 stopHook = stop.onCancel([weak = std::weak_ptr<CLIRun>(version)] {
        if (const std::shared_ptr<CLIRun> running = weak.lock()) {
            running->kill();
        }
    });
    const CLIResult result = co_await version->run(inSeconds(timing.versionTimeLimit));
    limit.cancel();
    stop.removeCallback(stopHook);

    CLIPoll poll;
    if (!stop.isCancelled()) {
        poll =
            co_await pollModelsAndUsage(runner, executable, environment, true, true, timing.probes.conversation, stop);
    }
    if (!result.launchError && !result.timedOut && !result.cancelled && result.exitCode == 0) {
        // Read as the health probe reads it: a CLI may warn on stderr before it prints its version.
        poll.version = versionReading(result);
    }
    co_return poll;
}

} // namespace

void DelegateListenerController::stopProbes()
{
    m_probeStop.cancel();
    m_probeStop = CancelToken();
}

QCoro::Task<> DelegateListenerController::checkHealthNow()
{
    if (m_isCheckingHealth) {
        co_return;
    }
    const CheckUnderWay check(this, &DelegateListenerController::setIsCheckingHealth, m_probeStop, m_lifetime);
    const CancelToken &stop = check.stop();
    const QPointer self(this);

    // Worked out afresh each time: the folders the user's login shell adds may have changed.
    setSearchPath(std::nullopt);
    const QString searchPath = co_await runSearchPath();
    if (!self || stop.isCancelled()) {
        co_return;
    }
    const std::optional<QString> claude = resolveRunnerExecutable(AIRunner::claude, m_claudePath, searchPath);
    const std::optional<QString> codex = resolveRunnerExecutable(AIRunner::codex, m_codexPath, searchPath);
    // Both probes are under way once made; they are awaited in the fixed order.
    QCoro::Task<CLIHealth> claudeProbe =
        pollRunner(AIRunner::claude, claude, searchPath, m_timing.probes, processEnvironment(), stop);
    QCoro::Task<CLIHealth> codexProbe =
        pollRunner(AIRunner::codex, codex, searchPath, m_timing.probes, processEnvironment(), stop);
    const CLIHealth claudeHealth = co_await std::move(claudeProbe);
    const CLIHealth codexHealth = co_await std::move(codexProbe);
    if (!self || stop.isCancelled()) {
        co_return;
    }
    setHealth(ListenerHealth{claudeHealth, codexHealth, TimeContext::now()});
    if (m_isEnabled && m_userId) {
        co_await registerListener(true, *m_userId);
    }
}

QCoro::Task<> DelegateListenerController::checkUsageNow(bool reregister)
{
    if (m_isCheckingUsage) {
        co_return;
    }
    const CheckUnderWay check(this, &DelegateListenerController::setIsCheckingUsage, m_probeStop, m_lifetime);
    const CancelToken &stop = check.stop();
    const QPointer self(this);

    const QString searchPath = co_await runSearchPath();
    if (!self || stop.isCancelled()) {
        co_return;
    }
    // Only a CLI that is there and signed in can say anything about its plan; the sign-in is not asked again.
    std::vector<QCoro::Task<>> probes;
    for (const AIRunner runner : {AIRunner::claude, AIRunner::codex}) {
        const std::optional<CLIHealth> &record = m_health.entry(runner);
        if (record && record->installed && record->auth == CLIHealth::Auth::signedIn && record->path) {
            probes.push_back(readUsage(self, runner, *record->path, searchPath, stop));
        } else {
            m_usage.remove(runner);
            emit usageChanged();
        }
    }
    for (QCoro::Task<> &probe : probes) {
        co_await std::move(probe);
    }
    if (!self || stop.isCancelled()) {
        co_return;
    }
    if (reregister && m_isEnabled && m_userId) {
        co_await registerListener(true, *m_userId);
    }
}

QCoro::Task<> DelegateListenerController::readUsage(QPointer<DelegateListenerController> self, AIRunner runner,
                                                    QString executable, QString searchPath, CancelToken stop)
{
    if (!self) {
        co_return;
    }
    const CLIPoll poll = co_await pollForUsage(runner, std::move(executable), std::move(searchPath), self->m_clock,
                                               self->m_timing, stop);
    if (self && !stop.isCancelled()) {
        self->applyUsage(runner, poll);
    }
}

void DelegateListenerController::applyUsage(AIRunner runner, const CLIPoll &poll)
{
    // Without an answer the last limits stay on screen; an answer with a problem replaces them.
    if (poll.usage) {
        m_usage.insert(runner, *poll.usage);
        emit usageChanged();
    }
    if (std::optional<CLIHealth> &record = m_health.entry(runner)) {
        if (poll.version) {
            record->version = *poll.version;
        }
        if (poll.models) {
            record->models = *poll.models;
            record->discovery = CLIHealth::Discovery::native;
            // The list is here now; any other problem still holds.
            if (record->problem == modelsMissingProblem(runner)) {
                record->problem.reset();
            }
        }
    }
    // One change of health per answer, whether or not anything in it changed.
    emit healthChanged();
}

} // namespace tandro
