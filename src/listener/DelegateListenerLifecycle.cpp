// Following the user, switching listening on and off, the poll and heartbeat loops, registration, the orphan pass,
// stopping runs, quitting and the sign-out wind-down.
#include "listener/DelegateListenerController.h"

#include "backend/BackendClient.h"
#include "listener/ListenerErrors.h"
#include "platform/Observable.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"
#include "store/SessionController.h"

#include <QLoggingCategory>

namespace tandro {
namespace {

Q_LOGGING_CATEGORY(lcListener, "tandro.listener")

// Runs one child of the loops to its end: its cancellation is the loops' own, and a failure ends only that child.
QCoro::Task<> loopChild(QCoro::Task<> child)
{
    try {
        co_await std::move(child);
    } catch (const CancelledError &) {
    } catch (const std::exception &error) {
        qCWarning(lcListener) << "a listener loop ended:" << error.what();
    }
}

// A sleep between two rounds of a loop: cancelling it only ends the pause; the loop ends at its next check.
QCoro::Task<> pause(SteadyClock &clock, std::chrono::milliseconds duration, CancelToken token)
{
    try {
        co_await sleepFor(clock, duration, std::move(token));
    } catch (const CancelledError &) {
    }
}

} // namespace

void DelegateListenerController::setUser(std::optional<QUuid> userId)
{
    if (userId == m_userId) {
        return;
    }
    const std::optional<QUuid> old = m_userId;
    ++m_userGeneration;
    publish(this, m_userId, userId, &DelegateListenerController::userIdChanged);
    cancelLoops();
    stopEveryRun(SignedOutReason);
    m_summaryProcesses.stopAll();
    // After a sign-out the wind-down has registered the old row off while the session still held; a write now
    // would go out without one.
    if (old && old != m_woundDownUser) {
        startRegistration(false, *old);
    }
    m_woundDownUser.reset();
    setRecent({});
    setGate(DispatchGate());
    if (userId && m_isEnabled) {
        startLoops();
    }
}

void DelegateListenerController::setEnabled(bool on)
{
    if (on == m_isEnabled) {
        return;
    }
    publish(this, m_isEnabled, on, &DelegateListenerController::isEnabledChanged);
    writeSetting("enabled", on);
    if (on) {
        // Run notifications need no permission from the desktop's notification service, so there is none to ask.
        if (m_userId) {
            startLoops();
        }
        return;
    }
    cancelLoops();
    if (m_userId) {
        startRegistration(false, *m_userId);
    }
    startTrailingBeat();
}

void DelegateListenerController::startLoops()
{
    cancelLoops();
    // Taken before the first drain can claim anything: every row claimed from here on is this process's own.
    const QDateTime started = TimeContext::now();
    TaskHandle::start([self = QPointer(this), started](CancelToken) -> QCoro::Task<> {
        if (self) {
            co_await self->failOrphanedRuns(started);
        }
    });
    setLoops(TaskHandle::start([self = QPointer(this)](CancelToken token) -> QCoro::Task<> {
        if (!self) {
            co_return;
        }
        // The three children run side by side; the loops end when all three have.
        QCoro::Task<> realtime = loopChild(self->realtimeLoop(token));
        QCoro::Task<> poll = loopChild(pollLoop(self, token));
        QCoro::Task<> heartbeat = loopChild(heartbeatLoop(self, token));
        co_await std::move(realtime);
        co_await std::move(poll);
        co_await std::move(heartbeat);
    }));
}

void DelegateListenerController::cancelLoops()
{
    if (m_loops.id() != 0) {
        m_loops.cancel();
        setLoops(TaskHandle());
    }
    setIsConnected(false);
}

QCoro::Task<> DelegateListenerController::pollLoop(QPointer<DelegateListenerController> self, CancelToken token)
{
    while (self && !token.isCancelled()) {
        co_await self->drain();
        if (!self || token.isCancelled()) {
            co_return;
        }
        co_await self->handleRequests();
        if (!self) {
            co_return;
        }
        co_await pause(*self->m_clock, self->m_timing.pollInterval, token);
    }
}

QCoro::Task<> DelegateListenerController::heartbeatLoop(QPointer<DelegateListenerController> self, CancelToken token)
{
    if (!self) {
        co_return;
    }
    co_await self->checkHealth();
    if (!self) {
        co_return;
    }
    co_await self->checkUsage(false);
    int beats = 0;
    while (self && !token.isCancelled()) {
        if (const std::optional<QUuid> user = self->m_userId) {
            co_await self->registerListener(true, *user);
            if (!self) {
                co_return;
            }
        }
        co_await pause(*self->m_clock, self->m_timing.beatInterval, token);
        if (!self || token.isCancelled()) {
            co_return;
        }
        ++beats;
        if (beats % self->m_timing.healthEveryBeats == 0) {
            co_await self->checkHealth();
        } else if (beats % self->m_timing.usageEveryBeats == 0) {
            co_await self->checkUsage(false);
        }
    }
}

QCoro::Task<> DelegateListenerController::realtimeLoop(CancelToken token)
{
    if (m_seams.realtimeLoop) {
        co_await m_seams.realtimeLoop(std::move(token));
    } else {
        co_await listenForDispatches(QPointer(this), std::move(token));
    }
}

QCoro::Task<> DelegateListenerController::checkHealth()
{
    if (m_seams.checkHealth) {
        co_await m_seams.checkHealth();
        co_return;
    }
    co_await checkHealthNow();
}

QCoro::Task<> DelegateListenerController::checkUsage(bool reregister)
{
    if (m_seams.checkUsage) {
        co_await m_seams.checkUsage(reregister);
        co_return;
    }
    co_await checkUsageNow(reregister);
}

ListenerRow DelegateListenerController::makeRow(bool enabled, QUuid userId) const
{
    ListenerHealth health = m_health;
    for (const AIRunner runner : {AIRunner::claude, AIRunner::codex}) {
        if (std::optional<CLIHealth> &entry = health.entry(runner)) {
            const auto usage = m_usage.constFind(runner);
            entry->usage = usage == m_usage.constEnd() ? std::nullopt : std::optional<CLIUsage>(*usage);
        }
    }
    return ListenerRow{m_listenerId, hostName(), enabled, health, userId, TimeContext::now()};
}

QCoro::Task<> DelegateListenerController::registerListener(bool enabled, QUuid userId)
{
    const QPointer self(this);
    const ListenerRow row = makeRow(enabled, userId);
    // Named, not a braced temporary of the co_await expression: GCC 12 can destroy such a temporary twice.
    const UpsertOptions onId{QStringLiteral("id")};
    try {
        co_await m_client->from(QStringLiteral("delegate_listeners")).upsert(row.toJson(), onId).execute(m_lifetime);
    } catch (const CancelledError &) {
        co_return;
    } catch (const std::exception &error) {
        if (self) {
            self->setLastError(ReachPrefix + failureSentence(error));
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    setLastHeartbeat(TimeContext::now());
    if (m_lastError && m_lastError->startsWith(ReachPrefix)) {
        setLastError(std::nullopt);
    }
}

TaskHandle DelegateListenerController::startRegistration(bool enabled, QUuid userId)
{
    return TaskHandle::start([self = QPointer(this), enabled, userId](CancelToken) -> QCoro::Task<> {
        if (self) {
            co_await self->registerListener(enabled, userId);
        }
    });
}

QCoro::Task<> DelegateListenerController::failOrphanedRuns(std::optional<QDateTime> claimedBefore)
{
    const QPointer self(this);
    const QDateTime cutOff = claimedBefore.value_or(TimeContext::now());
    try {
        co_await waitForClaims();
    } catch (const CancelledError &) {
        co_return;
    }
    if (!self) {
        co_return;
    }
    const FinishPatch patch{
        QStringLiteral("failed"), std::nullopt, TimeContext::now(), std::nullopt, QuitReason, std::nullopt};
    RestQuery update = m_client->from(DispatchesTable)
                           .update(patch.toJson())
                           .eq(QStringLiteral("listener_id"), uuidTextLower(m_listenerId))
                           .eq(QStringLiteral("status"), QStringLiteral("running"));
    // The claims of this process, made since the cut-off, are left alone: the held ids alone cannot cover a claim
    // that reaches the backend before this update while its answer, and so its session, is still on the way here.
    update.orFilter(
        {condition::isNull(QStringLiteral("claimed_at")), condition::lt(QStringLiteral("claimed_at"), cutOff)});
    if (!m_sessionOf.isEmpty()) {
        const QStringList held = lowercasedIds(m_sessionOf);
        update.notIn(QStringLiteral("id"), QList<FilterValue>(held.begin(), held.end()));
    }
    if (m_seams.beforeOrphanUpdate) {
        co_await m_seams.beforeOrphanUpdate();
        if (!self) {
            co_return;
        }
    }
    try {
        co_await update.execute(m_lifetime);
    } catch (const std::exception &) {
        // The orphans stay "running" until the loops start again.
    }
}

QCoro::Task<> DelegateListenerController::waitForClaims()
{
    while (m_claimsInFlight > 0) {
        co_await sleepUntilSignal(&DelegateListenerController::claimsSettled, std::chrono::minutes(10));
    }
}

QCoro::Task<bool> DelegateListenerController::sleepUntilSignal(void (DelegateListenerController::*signal)(),
                                                               Nanoseconds limit)
{
    const CancelToken lifetime = m_lifetime;
    const CancelToken wake;
    const QMetaObject::Connection connection = connect(this, signal, this, [wake] { wake.cancel(); });
    const quint64 goneHook = lifetime.onCancel([wake] { wake.cancel(); });
    bool woke = false;
    try {
        co_await sleepFor(*m_clock, limit, wake);
    } catch (const CancelledError &) {
        woke = true;
    }
    if (lifetime.isCancelled()) {
        throw CancelledError(); // the controller is gone: nothing of it may be touched
    }
    lifetime.removeCallback(goneHook);
    disconnect(connection);
    co_return woke;
}

void DelegateListenerController::startTrailingBeat()
{
    if (m_running.isEmpty() || m_trailingBeat.isRunning()) {
        return;
    }
    setTrailingBeat(TaskHandle::start([self = QPointer(this)](CancelToken token) -> QCoro::Task<> {
        while (self && !self->m_running.isEmpty() && !token.isCancelled()) {
            co_await pause(*self->m_clock, self->m_timing.beatInterval, token);
            if (!self || token.isCancelled()) {
                break;
            }
            if (!self->m_running.isEmpty() && self->m_userId) {
                co_await self->registerListener(self->m_isEnabled, *self->m_userId);
            }
        }
        if (self && self->m_trailingBeat.token() == token) {
            self->setTrailingBeat(TaskHandle());
        }
    }));
}

void DelegateListenerController::stopRun(const DelegateDispatch &dispatch, const QString &reason)
{
    const auto host = m_sessionOf.constFind(dispatch.id);
    if (host == m_sessionOf.constEnd()) {
        return;
    }
    const std::shared_ptr<LiveSession> session = m_sessions.value(*host);
    if (!session) {
        return;
    }
    if (!m_stopReasons.contains(*host)) {
        m_stopReasons.insert(*host, reason);
        emit stopReasonsChanged();
    }
    // cancel() also covers a stop that comes as a turn is about to start: that turn then starts nothing.
    if (session->cli) {
        session->cli->cancel();
    }
}

QList<QUuid> DelegateListenerController::stopEveryRun(const QString &reason)
{
    QList<QUuid> hosts;
    for (const DelegateDispatch &dispatch : QList<DelegateDispatch>(m_running)) {
        stopRun(dispatch, reason);
        const QUuid host = m_sessionOf.value(dispatch.id);
        if (!host.isNull() && !hosts.contains(host)) {
            hosts.append(host);
        }
    }
    return hosts;
}

void DelegateListenerController::stopEveryRunForQuit()
{
    setIsQuitting();
    m_quitStopsEveryRun = true;
    stopEveryRun(QuitReason);
}

QCoro::Task<> DelegateListenerController::waitUntilIdle()
{
    const QPointer self(this);
    setIsQuitting();
    while (self && (!m_running.isEmpty() || m_draining)) {
        co_await pause(*m_clock, m_timing.idleCheckInterval, CancelToken());
    }
}

QCoro::Task<> DelegateListenerController::stopRunsForQuit()
{
    // Nothing new is claimed from here on, and no loop starts another drain.
    setIsQuitting();
    cancelLoops();
    // A probe is only a question to a CLI: nothing is lost by ending it, and it must not outlive the application.
    stopProbes();
    QList<QUuid> stopped = m_stopRunsOnQuit ? stopEveryRun(QuitReason) : QList<QUuid>();
    // Runs already stopped (a quit the system asks for stops them whatever the setting says) are settled too: a
    // process that ignores the stop would otherwise outlive the app, its row left running.
    for (const QUuid &host : m_stopReasons.keys()) {
        if (!stopped.contains(host)) {
            stopped.append(host);
        }
    }
    m_summaryProcesses.stopAll();
    const TaskHandle registration = m_userId && m_isEnabled ? startRegistration(false, *m_userId) : TaskHandle();
    try {
        co_await settleRuns(stopped, QuitReason, m_timing.quitFinishWait);
    } catch (const CancelledError &) {
    }
    co_await registration.finished();
}

QCoro::Task<> DelegateListenerController::windDown(std::optional<QUuid> userId)
{
    const QPointer self(this);
    const std::optional<QUuid> user = userId ? userId : m_userId;
    cancelLoops();
    m_trailingBeat.cancel();
    setTrailingBeat(TaskHandle());
    stopProbes();
    const QList<QUuid> stopped = stopEveryRun(SignedOutReason);
    m_summaryProcesses.stopAll();
    const TaskHandle registration = user ? startRegistration(false, *user) : TaskHandle();
    try {
        co_await settleRuns(stopped, SignedOutReason, m_timing.signOutFinishWait);
    } catch (const CancelledError &) {
        co_return;
    }
    co_await registration.finished();
    if (self) {
        self->m_woundDownUser = user;
    }
}

void DelegateListenerController::attachSession(SessionController &session)
{
    if (m_session && m_signOutHook != 0) {
        m_session->removeSignOutHook(m_signOutHook);
    }
    m_session = &session;
    m_signOutHook = session.addSignOutHook(
        [self = QPointer(this)](std::optional<QUuid> userId) { return windDownHook(self, std::move(userId)); });
}

QCoro::Task<> DelegateListenerController::windDownHook(QPointer<DelegateListenerController> self,
                                                       std::optional<QUuid> userId)
{
    if (self) {
        co_await self->windDown(std::move(userId));
    }
}

QCoro::Task<> DelegateListenerController::settleRuns(QList<QUuid> hosts, QString reason, std::chrono::milliseconds wait)
{
    const auto unfinished = [this, &hosts] {
        QList<std::shared_ptr<LiveSession>> sessions;
        for (const QUuid &host : hosts) {
            const std::shared_ptr<LiveSession> session = m_sessions.value(host);
            if (session && !session->finishReported) {
                sessions.append(session);
            }
        }
        return sessions;
    };
    const Nanoseconds deadline = m_clock->now() + wait;
    while (!unfinished().isEmpty() && m_clock->now() < deadline) {
        co_await sleepUntilSignal(&DelegateListenerController::sessionSettled, deadline - m_clock->now());
    }
    for (const std::shared_ptr<LiveSession> &session : unfinished()) {
        session->finishReported = true;
        const FinishPatch patch{QStringLiteral("canceled"),
                                std::nullopt,
                                TimeContext::now(),
                                std::nullopt,
                                m_stopReasons.value(session->host.id, reason).left(FinishPatch::ErrorLimit),
                                std::nullopt};
        for (const DelegateDispatch &dispatch : session->conversation()) {
            queueFinishReport(dispatch.id, patch, std::nullopt);
        }
        // Its own end would come too late to write anything; the agent and what it started go now.
        if (session->cli) {
            session->cli->kill();
        }
    }
    const TaskHandle last = m_reports;
    co_await last.finished();
}

} // namespace tandro
