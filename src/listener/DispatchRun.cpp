// A dispatch's run from its preparation to its outcome.
#include "listener/DispatchRun.h"

#include "backend/AsyncQueue.h"
#include "cli/CLILookup.h"
#include "cli/CodexNetworkWait.h"
#include "cli/DispatchInvocation.h"
#include "cli/ListenerError.h"
#include "cli/RunOutcome.h"
#include "cli/RunSummary.h"
#include "cli/SecretRedaction.h"
#include "listener/RunNotifications.h"
#include "listener/RunReads.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"

#include <QFile>

#include <algorithm>

namespace tandro {
namespace {

constexpr qsizetype TurnTailLimit = 65536;
// Lines a turn's reading thread may get ahead of the main thread; beyond it the agent's output waits in its pipe.
constexpr int LineBacklog = 512;

constexpr QLatin1StringView StageStarting("starting");
constexpr QLatin1StringView StageFinishing("finishing");
constexpr QLatin1StringView Resumed("resumed");
constexpr QLatin1StringView Fresh("fresh");
constexpr QLatin1StringView Steered("steered");
constexpr QLatin1StringView Done("done");
constexpr QLatin1StringView Failed("failed");
constexpr QLatin1StringView Canceled("canceled");
constexpr QLatin1StringView Blocked("blocked");

// What the preparation worked out, kept for the whole run.
struct PreparedRun
{
    DelegateDispatch dispatch; // after the project-folder rule
    std::optional<CLIHealth> health;
    std::optional<QString> executable;
    QString homeFolder;
    QString searchPath;
    std::optional<QString> lastMessageFile; // Codex only
    std::optional<QString> resumeSession;
    std::optional<QString> continuation;
    ClaudeConversation::Message firstMessage;
    QString fallbackFolder;
};

bool isSuccessful(const CLIResult &result)
{
    return !result.launchError && !result.timedOut && !result.cancelled && result.exitCode == 0;
}

QString couldNotStart(AIRunner runner)
{
    return QStringLiteral("Couldn't start ") + displayName(runner);
}

QStringList messageTexts(const QList<ClaudeConversation::Message> &messages)
{
    QStringList texts;
    texts.reserve(messages.size());
    for (const ClaudeConversation::Message &message : messages) {
        texts.append(message.text);
    }
    return texts;
}

QString stopReasonOf(const RunHooks &hooks, const QUuid &hostId)
{
    return hooks.stopReason(hostId).value_or(RunTexts::stopped);
}

// The turn's invocation, or the sentence refusing it. Kept out of the coroutines: a refusal is caught here, in
// plain code, so no exception is handled inside a coroutine frame.
std::optional<QString> buildInvocation(const PreparedRun &run, const QList<ClaudeConversation::Message> &messages,
                                       const std::optional<QString> &resume, CLIInvocation &invocation)
{
    try {
        invocation =
            CLIInvocation::forDispatch(run.dispatch, run.executable, run.health, run.fallbackFolder, run.homeFolder,
                                       run.searchPath, run.lastMessageFile, messageTexts(messages), resume);
    } catch (const ListenerError &error) {
        return error.message();
    }
    return std::nullopt;
}

// Sets the run's fallback folder from the default folder setting, or gives the sentence refusing the setting.
std::optional<QString> chooseFallbackFolder(const QString &defaultFolder, PreparedRun &run)
{
    try {
        run.fallbackFolder = fallbackFolder(defaultFolder, run.homeFolder);
    } catch (const ListenerError &error) {
        return error.message();
    }
    return std::nullopt;
}

// A run that ends before any process: closed to follow-ups, failed with the sentence, told as "Couldn't start".
QCoro::Task<> failBeforeProcess(std::shared_ptr<const RunHooks> hooks, std::shared_ptr<LiveSession> session,
                                std::optional<QString> lastMessageFile, QString sentence)
{
    const DelegateDispatch host = session->host;
    session->isClosed = true;
    // Named, not a temporary of the co_await expression: GCC 12 can destroy such a temporary twice.
    const RunEnding ending{Failed, std::nullopt, std::nullopt, sentence, std::nullopt};
    co_await hooks->finishRun(session, ending);
    hooks->postNotification(host.id, couldNotStart(host.runner), sentence);
    removeTemporaryFile(lastMessageFile);
}

// Takes a turn's lines in order, on the main thread, until the stream is closed and empty; a Codex turn's lines
// also go to the watch of its wait for the network.
QCoro::Task<> followOutput(std::shared_ptr<const RunHooks> hooks, AsyncQueue<QString> lines,
                           std::shared_ptr<LiveSession> session, std::shared_ptr<CodexNetworkWait> networkWait)
{
    for (;;) {
        const std::optional<QString> line = co_await lines.next(CancelToken());
        if (!line) {
            break;
        }
        if (networkWait) {
            networkWait->takeLine(*line);
        }
        handleRunLine(*hooks, session, *line);
    }
}

// Closes a turn's line stream when the turn's frame ends, however it ends.
struct StreamCloser
{
    AsyncQueue<QString> lines;
    ~StreamCloser() { lines.close(); }
};

// One turn's process, from its start to its end with every line handled. The process's output is read on the
// runner's own thread; lines reach this thread through the stream.
QCoro::Task<CLIResult> runTurn(std::shared_ptr<const RunHooks> hooks, std::shared_ptr<LiveSession> session,
                               CLIInvocation invocation, bool appendLog, std::function<void()> onStart)
{
    const DelegateDispatch &host = session->host;
    AsyncQueue<QString> lines;
    auto cli = std::make_shared<CLIRun>(std::move(invocation), hooks->files.logFile(host.id), appendLog, TurnTailLimit,
                                        [lines](const QString &line) { lines.pushWaiting(line, LineBacklog); });
    // Codex without its service says it waits for the network and waits for as long as that lasts: past the watch's
    // limit the turn's process is ended, and the turn fails as the network failure its output tells.
    std::shared_ptr<CodexNetworkWait> networkWait;
    if (host.runner == AIRunner::codex) {
        const std::weak_ptr<CLIRun> weak = cli;
        networkWait = std::make_shared<CodexNetworkWait>(
            [weak] {
                if (const std::shared_ptr<CLIRun> turn = weak.lock()) {
                    turn->terminate();
                }
            },
            hooks->steadyClock());
    }
    QCoro::Task<> reader = followOutput(hooks, lines, session, networkWait);
    // Should this frame go before the turn ends, the reading thread must not stay blocked on a full stream.
    const StreamCloser closer{lines};
    session->cli = cli;
    session->interrupting = false;

    SteadyClock &clock = hooks->steadyClock();
    const Nanoseconds left = session->deadline - clock.now();
    const double limit = std::max(1.0, std::chrono::duration<double>(left).count());
    const CLIResult result = co_await cli->run(limit, std::move(onStart));
    lines.close();
    co_await std::move(reader);
    co_return result;
}

// The outcome of the run after its last turn (none: stopped before its first).
QCoro::Task<> finishOutcome(std::shared_ptr<const RunHooks> hooks, std::shared_ptr<LiveSession> session,
                            PreparedRun run, std::optional<CLIResult> last)
{
    const DelegateDispatch &dispatch = run.dispatch;
    const AIRunner runner = dispatch.runner;
    session->isClosed = true;

    RunEnding ending;
    std::optional<QString> title;
    std::optional<QString> body; // none with a title: the subject
    if (!last) {
        ending = RunEnding{Canceled, std::nullopt, std::nullopt, stopReasonOf(*hooks, dispatch.id), std::nullopt};
    } else if (isSuccessful(*last)) {
        for (const DelegateDispatch &member : session->conversation()) {
            hooks->reportStage(member.id, StagePatch(StageFinishing));
        }
        std::optional<QString> lastMessage;
        if (run.lastMessageFile) {
            QFile file(*run.lastMessageFile);
            if (file.open(QIODevice::ReadOnly)) {
                lastMessage = QString::fromUtf8(file.readAll());
            }
        }
        const std::optional<QString> result = runResultText(runner, last->standardOutput, lastMessage);
        const BlockedVerdict verdict = blockedVerdict(runner, result, session->claude.waitingOn);
        if (verdict.isBlocked) {
            ending = RunEnding{Done, Blocked, 0, verdict.message, result};
            title = displayName(runner) + QStringLiteral(" needs you");
            if (verdict.message || result) {
                body = notificationExcerpt(verdict.message ? *verdict.message : *result);
            }
        } else {
            ending = RunEnding{Done, std::nullopt, 0, std::nullopt, result};
            title = displayName(runner) + QStringLiteral(" finished");
        }
    } else if (last->cancelled) {
        ending = RunEnding{Canceled, std::nullopt, last->exitCode, stopReasonOf(*hooks, dispatch.id), std::nullopt};
    } else {
        QString failure;
        if (last->launchError) {
            failure = couldNotStart(runner) + QStringLiteral(": ") + *last->launchError;
        } else if (last->timedOut) {
            failure = RunTexts::timeLimit(session->claude.waitingOn);
        } else {
            failure = cliFailureText(runner, dispatch.model, last->output, last->exitCode);
        }
        const QString redacted = redactSecrets(failure);
        ending = RunEnding{Failed, std::nullopt, last->exitCode, redacted, std::nullopt};
        title = displayName(runner) + QStringLiteral(" failed");
        body = notificationExcerpt(redacted);
    }

    const bool isTaken = co_await hooks->finishRun(session, ending);
    // A run the backend holds as ended already is not told as a success: the row says otherwise.
    if (!isTaken && ending.status == Done) {
        title.reset();
    }
    if (title) {
        if (!body) {
            const QString subject = co_await hooks->notificationSubject(dispatch);
            body = title->endsWith(QStringLiteral(" needs you")) ? notificationExcerpt(subject) : subject;
        }
        hooks->postNotification(dispatch.id, *title, *body);
    }
    removeTemporaryFile(run.lastMessageFile);
}

// The turns of a prepared run and its outcome.
QCoro::Task<> runDispatch(std::shared_ptr<const RunHooks> hooks, std::shared_ptr<LiveSession> session, PreparedRun run)
{
    const DelegateDispatch &dispatch = run.dispatch;
    const AIRunner runner = dispatch.runner;
    SteadyClock &clock = hooks->steadyClock();
    session->deadline = clock.now() + std::chrono::duration_cast<Nanoseconds>(hooks->runLimit);

    int turn = 0;
    std::optional<QString> resume = run.resumeSession;
    std::optional<QString> continuation = run.continuation;
    QList<ClaudeConversation::Message> opening;
    opening.append(run.firstMessage);
    std::optional<CLIResult> last;

    for (;;) {
        // A stop asked for before or between turns.
        if (hooks->stopReason(dispatch.id)) {
            break;
        }
        QList<ClaudeConversation::Message> messages = opening + session->pending;
        session->pending.clear();

        CLIInvocation invocation;
        const std::optional<QString> refusal = buildInvocation(run, messages, resume, invocation);
        if (refusal) {
            co_await failBeforeProcess(hooks, session, run.lastMessageFile, *refusal);
            co_return;
        }
        // A reply an earlier turn (or an earlier run of this dispatch) left must never pass for this turn's.
        removeTemporaryFile(run.lastMessageFile);

        session->claude = ClaudeConversation();
        if (runner == AIRunner::claude) {
            session->claude.unread = messages;
        }

        // "working" once per run: a resumed turn reports it when the CLI names the conversation, so a run whose
        // conversation is gone never claims to work; any other turn when its process has started.
        bool armed = false;
        if (!session->reportedWorking) {
            if (resume) {
                const std::weak_ptr<LiveSession> weak = session;
                session->onSession = [hooks, weak, id = dispatch.id, continuation] {
                    if (const std::shared_ptr<LiveSession> live = weak.lock()) {
                        live->reportedWorking = true;
                        StagePatch patch(StageWorking);
                        patch.startedAt = TimeContext::now();
                        patch.sessionId = live->sessionId;
                        patch.continuation = continuation;
                        hooks->reportStage(id, patch);
                    }
                };
            } else {
                session->reportedWorking = true;
                armed = true;
            }
        }
        auto onStart = [hooks, armed, id = dispatch.id, continuation] {
            if (!armed) {
                return;
            }
            StagePatch patch(StageWorking);
            patch.startedAt = TimeContext::now();
            patch.continuation = continuation;
            hooks->reportStage(id, patch);
        };

        const CLIResult result = co_await runTurn(hooks, session, std::move(invocation), turn != 0, onStart);

        session->cli.reset();
        session->onSession = nullptr;
        session->closeCheck.cancel();
        session->waitLimit.cancel();
        if (runner == AIRunner::claude) {
            // What the CLI never acknowledged goes first in the next turn.
            session->pending = session->claude.unread + session->pending;
        }

        if (turn == 0 && resume && !isSuccessful(result) && !result.cancelled &&
            isLostSessionError(runner, result.output)) {
            if (runner == AIRunner::codex) {
                // Codex took the turn's messages at its start and lost them with the conversation: the follow-ups
                // among them go to the fresh turn too, or they would later be reported done unread.
                session->pending = messages + session->pending;
            }
            session->pending.removeIf(
                [&](const ClaudeConversation::Message &message) { return message.id == dispatch.id; });
            opening.clear();
            opening.append(ClaudeConversation::Message{dispatch.id, dispatch.prompt});
            resume.reset();
            turn = 1;
            continuation = Fresh;
            last = result;
            continue;
        }
        last = result;
        if ((isSuccessful(result) || result.interrupted) && !session->pending.isEmpty() && session->sessionId &&
            session->deadline > clock.now()) {
            ++turn;
            resume = session->sessionId;
            opening.clear();
            continue;
        }
        break;
    }
    co_await finishOutcome(hooks, session, std::move(run), last);
}

} // namespace

QString RunTexts::timeLimit(const QStringList &waitingOn)
{
    QString note;
    if (!waitingOn.isEmpty()) {
        note = QStringLiteral(", still waiting on background work (") + waitingOn.mid(0, 2).join(QStringLiteral("; ")) +
               u')';
    }
    return QStringLiteral("Stopped after 120 minutes without finishing") + note + u'.';
}

QString RunTexts::undelivered(AIRunner runner)
{
    return QStringLiteral("The conversation ended before this follow-up could reach ") + displayName(runner) + u'.';
}

QCoro::Task<> startRun(std::shared_ptr<const RunHooks> hooks, DelegateDispatch dispatch,
                       std::shared_ptr<LiveSession> session)
{
    const RunSettings settings = hooks->settings();
    PreparedRun run;
    run.health = settings.health.entry(dispatch.runner);
    session->runModel = normalizedModelId(dispatch.model, run.health);
    StagePatch starting(StageStarting);
    starting.runModel = session->runModel;
    starting.cliVersion = run.health ? run.health->version : std::nullopt;
    hooks->reportStage(dispatch.id, starting);

    const std::optional<QString> lastMessageFile =
        dispatch.runner == AIRunner::codex ? std::optional<QString>(hooks->files.lastMessageFile(dispatch.id))
                                           : std::nullopt;
    const std::optional<QString> routeRefused = co_await hooks->routeRefusal(dispatch);
    if (routeRefused) {
        co_await failBeforeProcess(hooks, session, lastMessageFile, *routeRefused);
        co_return;
    }

    dispatch = co_await hooks->applyProjectFolder(dispatch);
    run.searchPath = co_await hooks->searchPath();
    const QString &configured = dispatch.runner == AIRunner::codex ? settings.codexPath : settings.claudePath;
    run.homeFolder = hooks->homeFolder;
    run.executable = resolveRunnerExecutable(dispatch.runner, configured, run.searchPath, run.homeFolder);
    run.lastMessageFile = lastMessageFile;

    if (dispatch.followUpOf) {
        const std::shared_ptr<LiveSession> earlier = hooks->liveSessionOf(*dispatch.followUpOf);
        if (earlier && earlier->sessionId && earlier->host.runner == dispatch.runner) {
            run.resumeSession = earlier->sessionId;
            run.continuation = Resumed;
        } else {
            QSet<QUuid> ids;
            ids.insert(*dispatch.followUpOf);
            const QMap<QUuid, followUps::Previous> previous = co_await hooks->previousRuns(ids);
            const auto found = previous.constFind(*dispatch.followUpOf);
            const followUps::Plan plan = followUps::plan(
                dispatch, std::nullopt, found == previous.constEnd() ? std::nullopt : std::optional(*found),
                settings.listenerId);
            if (plan.kind == followUps::Plan::Kind::resume) {
                run.resumeSession = plan.session;
                run.continuation = Resumed;
            } else {
                run.continuation = Fresh;
            }
        }
    }
    const bool resumesWithOwnText = run.resumeSession && nonBlank(dispatch.followUpPrompt);
    run.firstMessage = {dispatch.id, resumesWithOwnText ? *dispatch.followUpPrompt : dispatch.prompt};

    const std::optional<QString> folderRefusal = chooseFallbackFolder(settings.defaultFolder, run);
    if (folderRefusal) {
        co_await failBeforeProcess(hooks, session, lastMessageFile, *folderRefusal);
        co_return;
    }

    const std::optional<QString> routeName = co_await hooks->routeName(dispatch);
    const QString subject = co_await hooks->notificationSubject(dispatch);
    hooks->postNotification(dispatch.id, QStringLiteral("Sent to ") + displayName(dispatch.runner),
                            sentNotificationBody(routeName, dispatch.model, subject));

    run.dispatch = std::move(dispatch);
    co_await runDispatch(hooks, session, std::move(run));
}

TaskHandle steerFollowUp(const std::shared_ptr<const RunHooks> &hooks, const DelegateDispatch &followUp,
                         const std::shared_ptr<LiveSession> &session)
{
    session->attached.append(followUp);
    const RunSettings settings = hooks->settings();
    const std::optional<CLIHealth> &health = settings.health.entry(followUp.runner);
    StagePatch working(StageWorking);
    working.runModel = session->runModel;
    working.cliVersion = health ? health->version : std::nullopt;
    working.startedAt = TimeContext::now();
    working.sessionId = session->sessionId;
    working.continuation = Steered;
    hooks->reportStage(followUp.id, working);

    const Nanoseconds extended = hooks->steadyClock().now() + std::chrono::duration_cast<Nanoseconds>(hooks->runLimit);
    session->deadline = std::max(session->deadline, extended);
    if (session->cli) {
        session->cli->extendDeadline(std::chrono::duration<double>(hooks->runLimit).count());
    }
    hooks->reportSessionId(*session);
    deliverMessage(*session, ClaudeConversation::Message{followUp.id, followUp.followUpText()});
    return notifyFollowUpSent(hooks, followUp);
}

} // namespace tandro
