// DelegateListenerController: the Delegate Listener of this machine. It keeps the listener's settings and
// observable state, follows the signed-in user, registers this machine in "delegate_listeners", fails the runs an
// earlier process left behind, stops runs with a reason, and writes every stage, session and finish update of a
// running dispatch through one ordered report chain.
#pragma once

#include "cli/CLIHealthProbe.h"
#include "cli/FollowUps.h"
#include "listener/DispatchGate.h"
#include "listener/ListenerRecords.h"
#include "listener/LiveSession.h"
#include "listener/RunFiles.h"
#include "listener/RunSummaries.h"
#include "model/delegation/AIRunner.h"
#include "model/delegation/CLIHealth.h"
#include "model/delegation/DelegateDispatch.h"
#include "model/delegation/DelegateListener.h"
#include "platform/Async.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tandro {

class BackendClient;
class DefaultsStore;
class NotificationSink;
class SessionController;
struct DrainHooks;
struct RunHooks;

// The listener's pauses and bounds, in one place so tests can shrink them.
struct ListenerTiming
{
    std::chrono::milliseconds pollInterval{20'000};     // between queue drains
    std::chrono::milliseconds beatInterval{60'000};     // between registrations, also after switching off
    std::chrono::milliseconds idleCheckInterval{250};   // how often a quit looks for the last run's end
    std::chrono::milliseconds signOutFinishWait{3'000}; // stopped runs get this long to write their own finish
    std::chrono::milliseconds quitFinishWait{2'500};    // the same on quit, inside the app's 3 s race
    int usageEveryBeats = 5;                            // usage read on every 5th beat...
    int healthEveryBeats = 30;                          // ...and health instead on every 30th
    std::chrono::milliseconds resubscribeDelay{10'000}; // after each pass of the realtime channel
    std::chrono::milliseconds summaryLimit{180'000};    // a summary run's time
    std::chrono::milliseconds versionTimeLimit{20'000}; // the usage check's version command
    ProbeTiming probes;                                 // the health probe's commands and both checks' conversations
};

// Stand-ins for the listener's own work, for tests that want a part of it counted, held or left out. Each entry
// that is set runs in place of the real work; each one left empty runs the real work.
struct ListenerSeams
{
    // One round of the queue drain and claim.
    std::function<QCoro::Task<>()> drain;
    // One pass of the request poll for cancel and summary requests.
    std::function<QCoro::Task<>()> handleRequests;
    // The realtime channel "delegate-listener-<id>" until cancelled.
    std::function<QCoro::Task<>(CancelToken)> realtimeLoop;
    // The CLIs' health and usage checks.
    std::function<QCoro::Task<>()> checkHealth;
    std::function<QCoro::Task<>(bool reregister)> checkUsage;

    // Awaited by the orphan pass right before it sends its update (as well as the update, not in place of it), so
    // a test can let a claim land first.
    std::function<QCoro::Task<>()> beforeOrphanUpdate;
};

struct ListenerOptions
{
    BackendClient *client = nullptr;   // null: makeBackendClient()
    DefaultsStore *defaults = nullptr; // null: DefaultsStore::app()
    SteadyClock *clock = nullptr;      // null: SteadyClock::system()
    ListenerTiming timing;
    ListenerSeams seams;
    // The name of this machine's listener row; null: the pretty host name of the system, else its host name,
    // else "Mac".
    std::function<QString()> hostName;

    // Where runs keep their logs, the home folder their working folders must lie in, and where their notifications
    // go. Empty: the user's state folder, the user's home folder, and the desktop's notification server (reached
    // on the first notification).
    QString runFilesFolder;
    QString homeFolder;
    std::shared_ptr<NotificationSink> notifications;
};

// One per process, on the main thread, created idle: it reads its settings and nothing else. Listening starts when
// setUser hands it a user while it is enabled, or setEnabled switches it on while a user is set.
//
// Contract:
// - Observable fields publish only when a whole new value differs from the stored one; changes made in place to a
//   collection (gate, sessions, sessionOf, stopReasons, summarizing, one member of health) always publish.
// - Settings are written under "delegateListener.*" on every assignment, equal or not; the enabled switch only
//   through setEnabled, the listener id only when it is made.
// - Every stage, session and finish write of a running dispatch goes through the report chain: each write waits for
//   the one made before it, so they reach the backend one at a time, in the order they were made. A failed write
//   never stops the chain; it leaves its sentence in lastError (session writes fail silently).
// - Reads and updates carry no user filter: the backend's row security answers for the signed-in user only, and
//   this machine's listener rows are keyed by user and id, so two accounts on one machine never meet.
// - Signing out winds the listener down while the session is still valid (it is a sign-out hook of the session):
//   runs are stopped, given a bounded time to finish, any missing finish is written and what is left is killed,
//   and the row is registered off. The setUser(none) that follows has nothing left to write.
// - A quit stops claiming at once (isQuitting, loops cancelled) and, within its bound, leaves no stopped run
//   without a finish.
class DelegateListenerController final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(bool stopRunsOnQuit READ stopRunsOnQuit WRITE setStopRunsOnQuit NOTIFY stopRunsOnQuitChanged)
    Q_PROPERTY(bool reduceMenuBarMotion READ reduceMenuBarMotion WRITE setReduceMenuBarMotion NOTIFY
                   reduceMenuBarMotionChanged)
    Q_PROPERTY(QString claudePath READ claudePath WRITE setClaudePath NOTIFY claudePathChanged)
    Q_PROPERTY(QString codexPath READ codexPath WRITE setCodexPath NOTIFY codexPathChanged)
    Q_PROPERTY(QString defaultFolder READ defaultFolder WRITE setDefaultFolder NOTIFY defaultFolderChanged)
    Q_PROPERTY(int maxConcurrentRuns READ maxConcurrentRuns WRITE setMaxConcurrentRuns NOTIFY maxConcurrentRunsChanged)
    Q_PROPERTY(
        QString claudeSummaryModel READ claudeSummaryModel WRITE setClaudeSummaryModel NOTIFY claudeSummaryModelChanged)
    Q_PROPERTY(
        QString codexSummaryModel READ codexSummaryModel WRITE setCodexSummaryModel NOTIFY codexSummaryModelChanged)
    Q_PROPERTY(bool isCheckingHealth READ isCheckingHealth NOTIFY isCheckingHealthChanged)
    Q_PROPERTY(bool isCheckingUsage READ isCheckingUsage NOTIFY isCheckingUsageChanged)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(bool draining READ draining NOTIFY drainingChanged)
    Q_PROPERTY(bool drainAgain READ drainAgain NOTIFY drainAgainChanged)
    Q_PROPERTY(bool isQuitting READ isQuitting NOTIFY isQuittingChanged)

public:
    static constexpr int MinRuns = 1;
    static constexpr int MaxRuns = 20;
    static constexpr int DefaultRuns = 5;

    // Why a run was stopped; the sentence becomes the stopped dispatch's error.
    static constexpr QLatin1StringView SignedOutReason{"Tandro on the Mac was signed out."};
    static constexpr QLatin1StringView QuitReason{"Tandro on the Mac quit while this was running."};
    static constexpr QLatin1StringView CanceledReason{"Canceled from Tandro."};
    static constexpr QLatin1StringView StoppedReason{"Stopped on the Mac."};

    // The prefixes of lastError: what failed, before the failure's own sentence.
    static constexpr QLatin1StringView ReachPrefix{"Couldn't reach Tandro: "};
    static constexpr QLatin1StringView ProgressPrefix{"Couldn't report a run's progress: "};
    static constexpr QLatin1StringView OutcomePrefix{"Couldn't report how a run went: "};

    explicit DelegateListenerController(ListenerOptions options = {}, QObject *parent = nullptr);
    ~DelegateListenerController() override;

    // Settings.
    bool isEnabled() const { return m_isEnabled; }
    bool stopRunsOnQuit() const { return m_stopRunsOnQuit; }
    bool reduceMenuBarMotion() const { return m_reduceMenuBarMotion; }
    QString claudePath() const { return m_claudePath; }
    QString codexPath() const { return m_codexPath; }
    QString defaultFolder() const { return m_defaultFolder; }
    int maxConcurrentRuns() const { return m_maxConcurrentRuns; }
    QString claudeSummaryModel() const { return m_claudeSummaryModel; }
    QString codexSummaryModel() const { return m_codexSummaryModel; }

    void setStopRunsOnQuit(bool value);
    void setReduceMenuBarMotion(bool value);
    void setClaudePath(const QString &value);
    void setCodexPath(const QString &value);
    void setDefaultFolder(const QString &value);
    // Clamped to 1 to 20; raising it starts one drain round so free slots fill at once.
    void setMaxConcurrentRuns(int value);
    void setClaudeSummaryModel(const QString &value);
    void setCodexSummaryModel(const QString &value);

    // State.
    const std::optional<QUuid> &userId() const { return m_userId; }
    const ListenerHealth &health() const { return m_health; }
    bool isCheckingHealth() const { return m_isCheckingHealth; }
    const QMap<AIRunner, CLIUsage> &usage() const { return m_usage; }
    bool isCheckingUsage() const { return m_isCheckingUsage; }
    const QList<DelegateDispatch> &running() const { return m_running; }
    const QMap<QUuid, QDateTime> &startedAt() const { return m_startedAt; }
    const QList<DelegateDispatch> &recent() const { return m_recent; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    const std::optional<QDateTime> &lastHeartbeat() const { return m_lastHeartbeat; }
    bool isConnected() const { return m_isConnected; }
    QUuid listenerId() const { return m_listenerId; }
    const DispatchGate &gate() const { return m_gate; }
    const std::optional<QString> &searchPath() const { return m_searchPath; }
    const TaskHandle &loops() const { return m_loops; }
    bool draining() const { return m_draining; }
    bool drainAgain() const { return m_drainAgain; }
    bool isQuitting() const { return m_isQuitting; }
    const QMap<QUuid, std::shared_ptr<LiveSession>> &sessions() const { return m_sessions; }
    const QMap<QUuid, QUuid> &sessionOf() const { return m_sessionOf; }
    const QMap<QUuid, QString> &stopReasons() const { return m_stopReasons; }
    const QSet<QUuid> &summarizing() const { return m_summarizing; }
    const TaskHandle &reports() const { return m_reports; }
    const TaskHandle &trailingBeat() const { return m_trailingBeat; }
    const QMap<QUuid, QString> &routeNames() const { return m_routeNames; }

    // Whole-value assignments of state other parts of the listener keep (published when they differ).
    void setHealth(ListenerHealth value);
    void setIsCheckingHealth(bool value);
    void setUsage(QMap<AIRunner, CLIUsage> value);
    void setIsCheckingUsage(bool value);
    void setLastError(std::optional<QString> value);
    void setIsConnected(bool value);
    void setSearchPath(std::optional<QString> value);
    void setDraining(bool value);
    void setDrainAgain(bool value);
    void setGate(DispatchGate value);
    void setSummarizing(QSet<QUuid> value);
    void setRecent(QList<DelegateDispatch> value);
    void setLastHeartbeat(std::optional<QDateTime> value);

    // This machine's name as its listener row carries it: the given or system name, "Mac" when that is blank.
    QString hostName() const;
    // Where the run of a dispatch keeps its log on this machine; the file exists only when this machine ran it.
    QString logFile(const QUuid &dispatchId) const;

    // The model a progress summary of the runner's dispatches uses: the setting when it is a valid model id (spaces
    // and tabs trimmed), else the default.
    std::optional<QString> summaryModel(AIRunner runner) const;
    // "haiku" for Claude Code; for Codex the health's first model ending in "-luna", else containing "-mini".
    std::optional<QString> defaultSummaryModel(AIRunner runner) const;

    // Ids as lower-case canonical texts, in the collection's order: the value of an in-list filter.
    static QStringList lowercasedIds(const QSet<QUuid> &ids);
    template <typename V>
    static QStringList lowercasedIds(const QMap<QUuid, V> &map)
    {
        return lowercasedIds(map.keys());
    }
    static QStringList lowercasedIds(const QList<QUuid> &ids);

    // Lifecycle.
    // Follows the signed-in user: a change stops the loops and every run, registers the old user's row off, empties
    // recent and the gate, and starts the loops again for a new user while enabled.
    void setUser(std::optional<QUuid> userId);
    void setEnabled(bool on);
    // Upserts this machine's row; a failure is left in lastError, never thrown.
    QCoro::Task<> registerListener(bool enabled, QUuid userId);
    // Fails this listener's "running" rows that no live session of this process holds, once no claim is in flight:
    // those claimed before `claimedBefore` (none: now) and those with no claim time. The loops pass the moment they
    // started, so a row this process claims meanwhile is never failed, even when its claim reaches the backend
    // before this update and its session is not open yet.
    QCoro::Task<> failOrphanedRuns(std::optional<QDateTime> claimedBefore = std::nullopt);
    // Stops a dispatch's live session through its CLI run; the first reason recorded for a session wins. Writes
    // nothing: the run's own end finishes the dispatch "canceled" with the reason.
    void stopRun(const DelegateDispatch &dispatch, const QString &reason);
    // Sets isQuitting and cancels the loops, stops the runs when stop-runs-on-quit is on and, within the quit bound,
    // awaits the finishes of every stopped run (also one stopped before), writes any missing one and kills what is
    // left; then registers the row off.
    QCoro::Task<> stopRunsForQuit();
    // A quit the system asks for, which waits for no run: sets isQuitting and stops every run with the quit reason
    // whatever stop-runs-on-quit says, also a run whose claim is still on its way.
    void stopEveryRunForQuit();
    // Sets isQuitting and returns once nothing runs and no drain is under way.
    QCoro::Task<> waitUntilIdle();
    // The sign-out wind-down for `userId` (the user signing out): cancels the loops, stops the runs with the
    // sign-out reason, awaits their finishes for at most the sign-out bound, writes any missing finish and kills its
    // process group, and registers the row off, all while the session still holds.
    QCoro::Task<> windDown(std::optional<QUuid> userId);
    // Registers windDown as a sign-out hook of `session` (removed when either goes).
    void attachSession(SessionController &session);

    // One drain round: the queued dispatches meant for this machine are claimed and run, or steered into the live
    // conversation they follow up (the drain seam instead, when one is set).
    QCoro::Task<> drain();
    // The PATH for the CLIs' processes, worked out on first need and kept until a health check clears it.
    QCoro::Task<QString> runSearchPath();

    // CLI health and usage.
    // The full check: both CLIs looked up again and probed side by side for version, sign-in and models; health
    // replaced, then the row registered while listening with a user. Returns at once while one is under way.
    QCoro::Task<> checkHealth();
    // The lighter check: version, models and usage of each CLI the last health check found installed and signed in
    // (any other loses its usage entry); usage and those parts of health updated as each answers, then, with
    // `reregister`, the row registered while listening with a user. Returns at once while one is under way.
    QCoro::Task<> checkUsage(bool reregister);
    // Kills the processes of the checks under way, which then change nothing; later checks run as usual.
    void stopProbes();

    // Live sessions: a launched run's registration and its end. openSession puts the dispatch into running,
    // startedAt, sessions and sessionOf; closeSession takes the host and its follow-ups out again and forgets the
    // stop reason.
    std::shared_ptr<LiveSession> openSession(const DelegateDispatch &host);
    void closeSession(const QUuid &hostId);

    // A claim under way: the orphan pass waits until none is, so a row claimed a moment before its session is
    // opened is never failed as an orphan. Hold it from before the claim is sent until the session is open (or the
    // claim failed).
    class ClaimInFlight
    {
    public:
        ClaimInFlight() = default;
        explicit ClaimInFlight(DelegateListenerController *controller);
        ~ClaimInFlight();
        ClaimInFlight(ClaimInFlight &&other) noexcept;
        ClaimInFlight &operator=(ClaimInFlight &&other) noexcept;
        ClaimInFlight(const ClaimInFlight &) = delete;
        ClaimInFlight &operator=(const ClaimInFlight &) = delete;

    private:
        QPointer<DelegateListenerController> m_controller;
    };
    ClaimInFlight beginClaim() { return ClaimInFlight(this); }
    int claimsInFlight() const { return m_claimsInFlight; }

    // Reports. reportStage and reportSessionId queue their writes and return at once; finishRun and
    // cancelDispatch return once their finish writes have been made (written or refused).
    void reportStage(const QUuid &dispatchId, const StagePatch &patch);
    void reportSessionId(const LiveSession &session);
    // Finishes every dispatch of the conversation in order. With "done", a follow-up whose message never reached
    // the CLI fails instead. Then a usage check with re-registration starts. True when the backend took the host's
    // finish; false when it was refused, matched no row (the backend holds the run as ended already, and keeps what
    // it holds), or a wind-down had finished the run before.
    QCoro::Task<bool> finishRun(std::shared_ptr<LiveSession> session, QString status, std::optional<QString> outcome,
                                std::optional<int> exitCode, std::optional<QString> error,
                                std::optional<QString> result);
    // A cancel request: a live dispatch is stopped with "Canceled from Tandro."; any other is finished "canceled"
    // when it is still running (a run that just finished keeps its result).
    QCoro::Task<> cancelDispatch(DelegateDispatch dispatch);

    // Requests and summaries.
    static constexpr QLatin1StringView SummaryPrefix{"Couldn't write a run's summary: "};
    // The request poll (the seam when a test sets one): this listener's 20 most recently updated rows that carry a
    // request; a running row whose cancel was asked for is cancelled, and an unanswered summary request starts a
    // summary unless one of that dispatch is under way. Rows that fail to decode are skipped; a failed read is
    // dropped, as the next poll asks again.
    QCoro::Task<> handleRequests();
    // One summary of the dispatch's run, its reply or failure written to the row. Never fails to its caller; a
    // summary stopped by a quit or a sign-out writes nothing.
    QCoro::Task<> summarizeRun(DelegateDispatch dispatch);
    // The dispatch whose log holds the transcript: the host of a steered follow-up's live session, else the end of
    // its chain of steered follow-ups, followed for at most 10 fetches.
    QCoro::Task<QUuid> transcriptDispatchId(DelegateDispatch dispatch);
    // Writes a summary, or the error (redacted, cut to 300) when there is none, and answers the request.
    QCoro::Task<> writeSummary(DelegateDispatch dispatch, std::optional<QString> summary, std::optional<QString> error);
    int summaryProcessCount() const { return m_summaryProcesses.count(); }
    // Whether an updated dispatch row (its new record) asks `listenerId` for something: its "listener_id" names that
    // listener in any letter case, and "cancel_requested_at" or "summary_requested_at" is set. Only strings count.
    static bool asksForRequest(const QJsonObject &record, const QUuid &listenerId);

    // Reads.
    // The account's 8 newest dispatches into recent; rows that fail to decode are left out, a failed read keeps the
    // list, and an answer for a user who is no longer signed in is dropped.
    QCoro::Task<> loadRecent();
    // The account's route names; a failed read keeps the names known.
    QCoro::Task<> loadRouteNames();
    std::optional<QString> routeName(const QUuid &routeId) const;
    QCoro::Task<std::optional<QString>> routeNameForDispatch(DelegateDispatch dispatch);
    // The earlier dispatches of follow-ups by id; empty without ids, and empty on a failed read.
    QCoro::Task<QMap<QUuid, followUps::Previous>> previousRuns(QSet<QUuid> ids);

signals:
    void isEnabledChanged();
    void stopRunsOnQuitChanged();
    void reduceMenuBarMotionChanged();
    void claudePathChanged();
    void codexPathChanged();
    void defaultFolderChanged();
    void maxConcurrentRunsChanged();
    void claudeSummaryModelChanged();
    void codexSummaryModelChanged();
    void userIdChanged();
    void healthChanged();
    void isCheckingHealthChanged();
    void usageChanged();
    void isCheckingUsageChanged();
    void runningChanged();
    void startedAtChanged();
    void recentChanged();
    void lastErrorChanged();
    void lastHeartbeatChanged();
    void isConnectedChanged();
    void gateChanged();
    void searchPathChanged();
    void loopsChanged();
    void drainingChanged();
    void drainAgainChanged();
    void isQuittingChanged();
    void sessionsChanged();
    void sessionOfChanged();
    void stopReasonsChanged();
    void summarizingChanged();
    void reportsChanged();
    void trailingBeatChanged();
    void routeNamesChanged();
    // A session's finish was queued, or the session closed: what a wind-down waits for.
    void sessionSettled();
    // No claim is in flight any more: what the orphan pass waits for.
    void claimsSettled();
    // The user clicked a run's notification: the shell shows the panel.
    void notificationActivated(QUuid dispatchId);

private:
    void loadSettings();
    void writeSetting(const char *key, const QVariant &value);
    void startLoops();
    void cancelLoops();
    void startTrailingBeat();
    // A registration of its own, left to run to its end.
    TaskHandle startRegistration(bool enabled, QUuid userId);
    // Stops every running dispatch with `reason`; gives the hosts of the sessions stopped.
    QList<QUuid> stopEveryRun(const QString &reason);
    void setIsQuitting();
    void setLoops(TaskHandle value);
    void setReports(TaskHandle value);
    void setTrailingBeat(TaskHandle value);
    void setRouteNames(QMap<QUuid, QString> value);
    ListenerRow makeRow(bool enabled, QUuid userId) const;

    static QCoro::Task<> pollLoop(QPointer<DelegateListenerController> self, CancelToken token);
    static QCoro::Task<> heartbeatLoop(QPointer<DelegateListenerController> self, CancelToken token);
    QCoro::Task<> realtimeLoop(CancelToken token);
    static QCoro::Task<> windDownHook(QPointer<DelegateListenerController> self, std::optional<QUuid> userId);
    // Sleeps until `signal` is emitted or `limit` passes on the clock; true when the signal came. Throws
    // CancelledError when the controller goes meanwhile.
    QCoro::Task<bool> sleepUntilSignal(void (DelegateListenerController::*signal)(), Nanoseconds limit);

    // The report chain: a new task that waits for the last one, then runs `write`.
    TaskHandle queueReport(std::function<QCoro::Task<>()> write);
    // The writers behind the chain. They hold the patch, and the controller and the client only weakly: the chain
    // outlives its controller by design and may outlive the client, whose writes not yet sent then never are.
    static QCoro::Task<> writeStage(QPointer<DelegateListenerController> self, QPointer<BackendClient> client, QUuid id,
                                    StagePatch patch);
    static QCoro::Task<> writeSessionId(QPointer<BackendClient> client, QList<QUuid> ids, QString sessionId);
    // Whether the backend took a finish write, filled in by the write.
    struct FinishReceipt
    {
        bool isTaken = false;
    };
    static QCoro::Task<> writeFinish(QPointer<DelegateListenerController> self, QPointer<BackendClient> client,
                                     QUuid id, FinishPatch patch, std::optional<QString> requiredStatus,
                                     std::shared_ptr<FinishReceipt> receipt);
    // Queues one finish write; `requiredStatus` narrows it to a row still in that status (and a row that has left
    // it is no failure). Without it, a write that matches no row fails: the row ended before, and keeps what it holds.
    TaskHandle queueFinishReport(QUuid id, FinishPatch patch, std::optional<QString> requiredStatus,
                                 std::shared_ptr<FinishReceipt> receipt = nullptr);
    // Whether a stage write that matched no row means a failure: its dispatch still runs here, unfinished.
    bool isRunningUnfinished(const QUuid &dispatchId) const;

    // Stops the given sessions' runs with `reason`, waits at most `wait` for their finishes, then writes the
    // missing ones, kills what is left and waits for the report chain.
    QCoro::Task<> settleRuns(QList<QUuid> hosts, QString reason, std::chrono::milliseconds wait);
    QCoro::Task<> waitForClaims();

    // The realtime channel and the summaries. The channel loop holds the controller weakly and makes a new channel
    // the resubscribe delay after each pass ends; a pass keeps isConnected in step with the channel's status.
    static QCoro::Task<> listenForDispatches(QPointer<DelegateListenerController> self, CancelToken token);
    QCoro::Task<> subscribeDispatches(CancelToken token);
    // Starts the summary of a dispatch not being summarised yet; its id stays in summarizing until it returns.
    void startSummary(const DelegateDispatch &dispatch);
    SummaryProcesses m_summaryProcesses;
    // CLI health and usage. The checks under way take m_probeStop when they start; stopProbes cancels it and
    // puts a fresh one in its place.
    QCoro::Task<> checkHealthNow();
    QCoro::Task<> checkUsageNow(bool reregister);
    // One CLI's usage probe, applied when it answers (unless it was stopped or the controller is gone).
    static QCoro::Task<> readUsage(QPointer<DelegateListenerController> self, AIRunner runner, QString executable,
                                   QString searchPath, CancelToken stop);
    void applyUsage(AIRunner runner, const CLIPoll &poll);
    CancelToken m_probeStop;

    // The queue drain and the runs it starts, on this controller's own state, client and files.
    std::shared_ptr<const DrainHooks> drainHooks();
    std::shared_ptr<const RunHooks> runHooks();
    void launchRun(const DelegateDispatch &dispatch);
    void steerFollowUp(const DelegateDispatch &followUp, const QUuid &hostId);
    QString homeFolder() const;
    // Where runs keep their logs, and summaries read them.
    RunFiles runFiles() const;
    NotificationSink &notificationSink();
    void forwardNotificationClicks();
    std::shared_ptr<const DrainHooks> m_drainHooks;
    std::shared_ptr<const RunHooks> m_runHooks;
    const QString m_runFilesFolder;
    const QString m_homeFolder;
    std::shared_ptr<NotificationSink> m_notifications;

    BackendClient *m_client;
    DefaultsStore *m_defaults;
    SteadyClock *m_clock;
    const ListenerTiming m_timing;
    const ListenerSeams m_seams;
    const std::function<QString()> m_hostName;
    mutable std::optional<QString> m_cachedHostName;
    const CancelToken m_lifetime;
    QUuid m_listenerId;
    QPointer<SessionController> m_session;
    quint64 m_signOutHook = 0;
    // The user whose row the sign-out wind-down already registered off: setUser(none) then writes nothing.
    std::optional<QUuid> m_woundDownUser;
    // Counts changes of user, so an answer read for an earlier user is recognised and dropped.
    quint64 m_userGeneration = 0;
    int m_claimsInFlight = 0;

    bool m_isEnabled = false;
    bool m_stopRunsOnQuit = true;
    bool m_reduceMenuBarMotion = false;
    QString m_claudePath;
    QString m_codexPath;
    QString m_defaultFolder;
    int m_maxConcurrentRuns = DefaultRuns;
    QString m_claudeSummaryModel;
    QString m_codexSummaryModel;
    std::optional<QUuid> m_userId;
    ListenerHealth m_health;
    bool m_isCheckingHealth = false;
    QMap<AIRunner, CLIUsage> m_usage;
    bool m_isCheckingUsage = false;
    QList<DelegateDispatch> m_running;
    QMap<QUuid, QDateTime> m_startedAt;
    QList<DelegateDispatch> m_recent;
    std::optional<QString> m_lastError;
    std::optional<QDateTime> m_lastHeartbeat;
    bool m_isConnected = false;
    DispatchGate m_gate;
    std::optional<QString> m_searchPath;
    TaskHandle m_loops;
    bool m_draining = false;
    bool m_drainAgain = false;
    bool m_isQuitting = false;
    // This quit stops every run, whatever stop-runs-on-quit says.
    bool m_quitStopsEveryRun = false;
    QMap<QUuid, std::shared_ptr<LiveSession>> m_sessions;
    QMap<QUuid, QUuid> m_sessionOf;
    QMap<QUuid, QString> m_stopReasons;
    QSet<QUuid> m_summarizing;
    TaskHandle m_reports;
    TaskHandle m_trailingBeat;
    QMap<QUuid, QString> m_routeNames;
};

} // namespace tandro
