// The queue drain and the runs it starts, on the listener's own state: the queue read and the guarded claim through
// its client, a launched run's live session from its claim to its release, a follow-up steered into a live
// conversation, the search path, and the run's files and notifications.
#include "listener/DelegateListenerController.h"

#include "cli/CLILookup.h"
#include "listener/DispatchRun.h"
#include "listener/ListenerErrors.h"
#include "listener/QueueDrain.h"
#include "listener/RunNotifications.h"
#include "listener/RunReads.h"
#include "platform/TimeContext.h"

#include <QDir>

namespace tandro {
namespace {

// Connects the queue drain and the runs to the listener through two hook tables, built on first
// use and kept. A drain reads queued rows, claims them and either launches a run or steers a
// follow-up into a live session; a launched run closes its session when it ends and drains again,
// so each release pulls in more work. Drains and runs can outlast the listener across a
// suspension, so they reach it through weak pointers that are tested at each use. Hooks that
// return a task throw a cancellation once the listener is gone, while plain reads and writes fall
// back to a default or do nothing.
constexpr QLatin1StringView QueuePrefix("Couldn't read the queue: ");
constexpr QLatin1StringView ClaimPrefix("Couldn't claim a run: ");

// A hook called after the listener has gone ends the run or drain that called it, as a cancellation would.
[[noreturn]] void listenerGone()
{
    throw CancelledError();
}

// A read that fails is recorded as the last error and then looks like an empty queue to the
// caller; only a cancellation travels on as an exception. The listener is a weak pointer because
// it may be destroyed while the request is awaited.
QCoro::Task<QList<DelegateDispatch>> readQueue(QPointer<DelegateListenerController> self, BackendClient *client,
                                               QUuid listenerId, int limit, CancelToken lifetime)
{
    try {
        co_return co_await fetchQueuedDispatches(*client, listenerId, limit, TimeContext::now(), lifetime);
    } catch (const CancelledError &) {
        // Rethrown ahead of the general handler, so a cancellation ends the drain and is not shown
        // as a queue error.
        throw;
    } catch (const std::exception &error) {
        if (self) {
            self->setLastError(QueuePrefix + failureSentence(error));
        }
    }
    co_return QList<DelegateDispatch>();
}

// Three answers come out of one request: a returned row means the claim was won, no row means it
// is not this listener's to run, and an exception means failed. Failed does not prove the row is
// unclaimed, since the request may have reached the backend before the answer was lost.
QCoro::Task<Claim> claimRow(QPointer<DelegateListenerController> self, BackendClient *client, QUuid listenerId,
                            QUuid dispatchId, CancelToken lifetime)
{
    const ClaimPatch patch{listenerId, TimeContext::now()};
    try {
        const std::optional<DelegateDispatch> won = co_await claimQueuedDispatch(*client, dispatchId, patch, lifetime);
        co_return won ? Claim::claimed(*won) : Claim::taken();
    } catch (const CancelledError &) {
        throw;
    } catch (const std::exception &error) {
        if (self) {
            self->setLastError(ClaimPrefix + failureSentence(error));
        }
    }
    co_return Claim::failed();
}

// The dispatch is taken by value so its prompt stays alive in the coroutine frame while the title
// is read. Nothing is caught here, so an exception from that read reaches the run that asked.
QCoro::Task<QString> subjectOf(BackendClient *client, DelegateDispatch dispatch, CancelToken lifetime)
{
    const std::optional<QString> title = co_await readTaskTitle(*client, dispatch.taskId, lifetime);
    co_return notificationSubject(title, dispatch.prompt);
}

// A launched run from its preparation to its release: the session leaves the listener's maps, and a drain fills
// the freed slot at once.
QCoro::Task<> runThenRelease(QPointer<DelegateListenerController> self, std::shared_ptr<const RunHooks> hooks,
                             DelegateDispatch dispatch, std::shared_ptr<LiveSession> session)
{
    try {
        co_await startRun(hooks, dispatch, session);
    } catch (const CancelledError &) {
    }
    // Tested after the await, since the listener can be destroyed while the run is going; there is
    // then no map to clean and no queue to drain.
    if (!self) {
        co_return;
    }
    // Comes before the drain, which weighs the running count against the limit: a session still
    // open would count against its own replacement.
    self->closeSession(dispatch.id);
    co_await self->drain();
}

} // namespace

QCoro::Task<> DelegateListenerController::drain()
{
    // A drain set in the seams replaces the whole queue pass, hooks included.
    if (m_seams.drain) {
        co_await m_seams.drain();
        co_return;
    }
    // The local shared pointer keeps the hooks alive through the await, even if the listener and
    // its cached copy go first.
    const std::shared_ptr<const DrainHooks> hooks = drainHooks();
    co_await drainQueue(hooks, m_lifetime);
}

QCoro::Task<QString> DelegateListenerController::runSearchPath()
{
    if (m_searchPath) {
        // A copy: QCoro moves from a non-const lvalue given to co_return, which would empty the cached path.
        const QString known = *m_searchPath;
        co_return known;
    }
    // After the await this coroutine may touch members only through the weak pointer; the path
    // itself is a local, so the caller gets its answer even when the listener is gone.
    const QPointer self(this);
    // Two callers before the first answer each work it out; the last to finish keeps its value.
    const QString path = co_await cliSearchPath(homeFolder());
    if (self) {
        self->setSearchPath(path);
    }
    co_return path;
}

RunFiles DelegateListenerController::runFiles() const
{
    // Built afresh from the folder setting on each call; an empty setting means the
    // default-constructed location.
    return m_runFilesFolder.isEmpty() ? RunFiles() : RunFiles(m_runFilesFolder);
}

QString DelegateListenerController::logFile(const QUuid &dispatchId) const
{
    return runFiles().logFile(dispatchId);
}

QString DelegateListenerController::homeFolder() const
{
    return m_homeFolder.isEmpty() ? QDir::homePath() : m_homeFolder;
}

NotificationSink &DelegateListenerController::notificationSink()
{
    if (!m_notifications) {
        // Made on the first notification, so creating the listener touches no bus.
        m_notifications = std::make_shared<DBusNotificationSink>();
        // Called only where the sink is created: connecting the same sink again would deliver each
        // click twice. A sink that was already set is not connected from here.
        forwardNotificationClicks();
    }
    return *m_notifications;
}

void DelegateListenerController::forwardNotificationClicks()
{
    // Only a desktop's sink can be clicked; a recording one has nothing to forward.
    if (auto *desktop = dynamic_cast<DBusNotificationSink *>(m_notifications.get())) {
        // With the listener as receiver, Qt drops the connection when the listener is destroyed,
        // even if the shared sink lives on.
        connect(desktop, &DBusNotificationSink::activated, this, &DelegateListenerController::notificationActivated);
    }
}

std::shared_ptr<const DrainHooks> DelegateListenerController::drainHooks()
{
    if (m_drainHooks) {
        return m_drainHooks;
    }
    // Every hook holds the listener weakly: a drain outliving it stops at its next row and writes nothing.
    const QPointer self(this);
    auto hooks = std::make_shared<DrainHooks>();
    // These reads look at the listener on each call, so a setting changed during a drain is seen
    // at the next check. With the listener gone they answer in the direction that stops work: not
    // enabled, no user, quitting.
    hooks->isEnabled = [self] { return self && self->m_isEnabled; };
    hooks->hasUser = [self] { return self && self->m_userId.has_value(); };
    hooks->isQuitting = [self] { return !self || self->m_isQuitting; };
    hooks->maxConcurrentRuns = [self] { return self ? self->m_maxConcurrentRuns : MinRuns; };
    hooks->runningCount = [self] { return self ? int(self->m_running.size()) : 0; };
    hooks->listenerId = [self] { return self ? self->m_listenerId : QUuid(); };
    // This flag and the run-again flag below live on the listener, so overlapping drains started
    // by different releases see the same pair.
    hooks->draining = [self] { return self && self->m_draining; };
    hooks->setDraining = [self](bool value) {
        if (self) {
            self->setDraining(value);
        }
    };
    hooks->drainAgain = [self] { return self && self->m_drainAgain; };
    hooks->setDrainAgain = [self](bool value) {
        if (self) {
            self->setDrainAgain(value);
        }
    };
    // Test and insert happen in one call with no suspension between them, so of two passes offered
    // the same row the first gets true and the second false. A missing listener also gives false,
    // which keeps the row from being tried.
    hooks->markAttempted = [self](const QUuid &id) {
        if (!self || self->m_gate.attempted.contains(id)) {
            return false;
        }
        self->m_gate.attempted.insert(id);
        emit self->gateChanged();
        return true;
    };
    hooks->unmarkAttempted = [self](const QUuid &id) {
        if (self) {
            self->m_gate.attempted.remove(id);
            emit self->gateChanged();
        }
    };
    // Answers true when the listener is gone, so the row counts as already tried.
    hooks->wasAttempted = [self](const QUuid &id) { return !self || self->m_gate.attempted.contains(id); };
    hooks->forgetAttempted = [self](const QSet<QUuid> &ids) {
        // The overlap test keeps the change signal quiet when none of the ids are in the gate.
        if (self && self->m_gate.attempted.intersects(ids)) {
            self->m_gate.attempted.subtract(ids);
            emit self->gateChanged();
        }
    };
    hooks->claimsInDoubt = [self] { return self ? self->m_gate.inDoubt : QSet<QUuid>(); };
    hooks->setClaimInDoubt = [self](const QUuid &id, bool inDoubt) {
        // Setting the state a row already has returns early, so the signal marks real changes
        // only.
        if (!self || self->m_gate.inDoubt.contains(id) == inDoubt) {
            return;
        }
        if (inDoubt) {
            self->m_gate.inDoubt.insert(id);
        } else {
            self->m_gate.inDoubt.remove(id);
        }
        emit self->gateChanged();
    };
    hooks->liveHostOf = [self](const QUuid &dispatchId) -> std::optional<QUuid> {
        if (!self) {
            return std::nullopt;
        }
        const auto host = self->m_sessionOf.constFind(dispatchId);
        return host == self->m_sessionOf.constEnd() ? std::nullopt : std::optional<QUuid>(*host);
    };
    hooks->hasOpenSession = [self](const QUuid &hostId) {
        // Being in the map is not enough: a run marks its session closed before it reports its
        // outcome, and the session is still listed while that report is awaited.
        const std::shared_ptr<LiveSession> session = self ? self->m_sessions.value(hostId) : nullptr;
        return session && !session->isClosed;
    };
    // A plain function, not a coroutine: a missing listener throws at the call itself, and the
    // arguments are copied into the frame of readQueue.
    hooks->fetchQueued = [self](int limit) {
        if (!self) {
            listenerGone();
        }
        return readQueue(self, self->m_client, self->m_listenerId, limit, self->m_lifetime);
    };
    hooks->previousRuns = [self](QSet<QUuid> ids) {
        if (!self) {
            listenerGone();
        }
        return self->previousRuns(std::move(ids));
    };
    hooks->claim = [self](DelegateDispatch row) {
        if (!self) {
            listenerGone();
        }
        return claimRow(self, self->m_client, self->m_listenerId, row.id, self->m_lifetime);
    };
    hooks->readRows = [self](QSet<QUuid> ids) {
        if (!self) {
            listenerGone();
        }
        return fetchDispatches(*self->m_client, std::move(ids), self->m_lifetime);
    };
    hooks->holdClaim = [self]() -> std::shared_ptr<void> {
        // Returned as a void pointer, so the drain only holds it; the shared pointer still
        // destroys the real claim object when its last copy is dropped.
        return self ? std::make_shared<ClaimInFlight>(self->beginClaim()) : nullptr;
    };
    hooks->launchRun = [self](DelegateDispatch dispatch) {
        if (self) {
            self->launchRun(dispatch);
        }
    };
    hooks->steerFollowUp = [self](DelegateDispatch followUp, QUuid hostId) {
        if (self) {
            self->steerFollowUp(followUp, hostId);
        }
    };
    hooks->loadRecent = [self] {
        if (!self) {
            listenerGone();
        }
        return self->loadRecent();
    };
    m_drainHooks = hooks;
    return m_drainHooks;
}

std::shared_ptr<const RunHooks> DelegateListenerController::runHooks()
{
    if (m_runHooks) {
        return m_runHooks;
    }
    // Every hook holds the listener weakly: a run outliving it ends at its next read and writes nothing.
    const QPointer self(this);
    auto hooks = std::make_shared<RunHooks>();
    // Clock, files and home folder are taken once, when the hooks are first built, so they must be
    // set before the first launch or steer. Later changes do not reach runs that use these cached
    // hooks.
    hooks->clock = m_clock;
    hooks->files = runFiles();
    hooks->homeFolder = homeFolder();
    // Returns a snapshot. A run reads it once in startRun, so new paths or a new default folder
    // apply to later runs. If the listener is gone, the run gets default settings and then ends at
    // its route check, whose hook throws the cancellation that runThenRelease catches.
    hooks->settings = [self] {
        if (!self) {
            return RunSettings();
        }
        return RunSettings{self->m_health, self->m_claudePath, self->m_codexPath, self->m_defaultFolder,
                           self->m_listenerId};
    };
    hooks->reportStage = [self](const QUuid &dispatchId, const StagePatch &patch) {
        if (self) {
            self->reportStage(dispatchId, patch);
        }
    };
    hooks->reportSessionId = [self](const LiveSession &session) {
        if (self) {
            self->reportSessionId(session);
        }
    };
    // The task's answer tells whether the backend took the ending; on false the run withholds its
    // success notification.
    hooks->finishRun = [self](std::shared_ptr<LiveSession> session, RunEnding ending) {
        if (!self) {
            listenerGone();
        }
        return self->finishRun(std::move(session), ending.status, ending.outcome, ending.exitCode, ending.error,
                               ending.result);
    };
    // Checked before each turn, by the id of the dispatch that opened the session. A missing
    // listener reads as no stop asked, and the run then ends at a later hook that throws.
    hooks->stopReason = [self](const QUuid &hostId) -> std::optional<QString> {
        if (!self) {
            return std::nullopt;
        }
        const auto reason = self->m_stopReasons.constFind(hostId);
        return reason == self->m_stopReasons.constEnd() ? std::nullopt : std::optional<QString>(*reason);
    };
    hooks->liveSessionOf = [self](const QUuid &dispatchId) -> std::shared_ptr<LiveSession> {
        if (!self) {
            return nullptr;
        }
        // Two lookups, dispatch to host and host to session. If B was steered into A's
        // conversation, B maps to A, so a follow-up of B finds A's session. A closed session is
        // returned too, as its session id can still be resumed.
        const auto host = self->m_sessionOf.constFind(dispatchId);
        return host == self->m_sessionOf.constEnd() ? nullptr : self->m_sessions.value(*host);
    };
    hooks->routeRefusal = [self](DelegateDispatch dispatch) {
        if (!self) {
            listenerGone();
        }
        return routeRefusal(*self->m_client, std::move(dispatch), self->m_listenerId, self->m_lifetime);
    };
    hooks->applyProjectFolder = [self](DelegateDispatch dispatch) {
        if (!self) {
            listenerGone();
        }
        return applyProjectFolder(*self->m_client, std::move(dispatch), self->m_listenerId, self->m_lifetime);
    };
    hooks->searchPath = [self] {
        if (!self) {
            listenerGone();
        }
        return self->runSearchPath();
    };
    hooks->previousRuns = [self](QSet<QUuid> ids) {
        if (!self) {
            listenerGone();
        }
        return self->previousRuns(std::move(ids));
    };
    hooks->routeName = [self](DelegateDispatch dispatch) {
        if (!self) {
            listenerGone();
        }
        return self->routeNameForDispatch(std::move(dispatch));
    };
    hooks->notificationSubject = [self](DelegateDispatch dispatch) {
        if (!self) {
            listenerGone();
        }
        return subjectOf(self->m_client, std::move(dispatch), self->m_lifetime);
    };
    hooks->postNotification = [self](const QUuid &dispatchId, const QString &title, const QString &body) {
        if (self) {
            self->notificationSink().post(RunNotification::make(dispatchId, title, body));
        }
    };
    m_runHooks = hooks;
    return m_runHooks;
}

void DelegateListenerController::launchRun(const DelegateDispatch &dispatch)
{
    // The session is opened before the task starts, so it exists for the stop below and for the
    // run itself.
    const std::shared_ptr<LiveSession> session = openSession(dispatch);
    // Quitting alone does not stop a new run; one of the two stop flags must be set as well. The
    // stop is asked for before the task starts because the run looks for a stop reason ahead of
    // its first turn.
    if (m_isQuitting && (m_stopRunsOnQuit || m_quitStopsEveryRun)) {
        // Its claim was on its way when the quit stopped the runs: it is stopped too, before it starts a process
        // that would outlive the app.
        stopRun(dispatch, QuitReason);
    }
    // Everything is captured by value and passed on to a free coroutine, so the run does not
    // depend on this call or on the listener staying alive. The task's own token goes unused; a
    // stop is looked for through the hooks.
    TaskHandle::start([self = QPointer(this), hooks = runHooks(), dispatch, session](CancelToken) {
        return runThenRelease(self, hooks, dispatch, session);
    });
}

void DelegateListenerController::steerFollowUp(const DelegateDispatch &followUp, const QUuid &hostId)
{
    // Looked up again here because the drain's own check may be out of date by the time this is
    // called.
    const std::shared_ptr<LiveSession> session = m_sessions.value(hostId);
    if (!session || session->isClosed) {
        launchRun(followUp); // the conversation ended since the drain looked
        return;
    }
    // Recorded before the message is delivered, so lookups by the follow-up's id already lead to
    // the host. The follow-up opens no session of its own.
    m_sessionOf.insert(followUp.id, hostId);
    emit sessionOfChanged();
    // The returned task posts the "Follow-up sent to" notification on its own.
    tandro::steerFollowUp(runHooks(), followUp, session);
}

} // namespace tandro
