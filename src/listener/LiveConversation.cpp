// Following a live conversation line by line and delivering follow-ups into it.
#include "listener/LiveConversation.h"

#include "cli/CLIRun.h"
#include "cli/DispatchInvocation.h"
#include "cli/OutputText.h"
#include "cli/SecretRedaction.h"
#include "cli/Transcript.h"
#include "listener/DispatchRun.h"
#include "listener/ListenerRecords.h"

namespace tandro {
namespace {

constexpr QLatin1StringView StageWaiting("waiting");
constexpr int WaitingTextLimit = 500;

// Closes the turn's input once the close check has run its course. The run is held weakly: a turn that ended
// meanwhile is not kept alive for it.
QCoro::Task<> closeAfterCheck(SteadyClock *clock, std::weak_ptr<CLIRun> cli, CancelToken token)
{
    co_await sleepFor(*clock, ConversationTimes::closeCheck, token);
    token.throwIfCancelled();
    if (const std::shared_ptr<CLIRun> run = cli.lock()) {
        run->closeInput();
    }
}

// Closes the turn's input when the agent still waits on its background jobs at the end of the wait limit.
QCoro::Task<> closeAfterWaiting(SteadyClock *clock, std::weak_ptr<LiveSession> session, std::weak_ptr<CLIRun> cli,
                                CancelToken token)
{
    co_await sleepFor(*clock, ConversationTimes::waitLimit, token);
    token.throwIfCancelled();
    const std::shared_ptr<LiveSession> live = session.lock();
    if (!live || live->claude.waitingOn.isEmpty()) {
        co_return;
    }
    if (const std::shared_ptr<CLIRun> run = cli.lock()) {
        run->closeInput();
    }
}

TaskHandle startCloseCheck(const RunHooks &hooks, std::weak_ptr<CLIRun> cli)
{
    SteadyClock *clock = &hooks.steadyClock();
    return TaskHandle::start(
        [clock, cli = std::move(cli)](CancelToken token) { return closeAfterCheck(clock, cli, std::move(token)); });
}

// The agent works again after waiting: the whole conversation is "working" and its "waiting_on" cleared.
void reportWorkingAgain(const RunHooks &hooks, LiveSession &session)
{
    session.waitLimit.cancel();
    session.waitLimit = TaskHandle();
    StagePatch working(StageWorking);
    working.clearsWaiting = true;
    for (const DelegateDispatch &member : session.conversation()) {
        hooks.reportStage(member.id, working);
    }
}

// The agent's turn ended on background jobs: the whole conversation is "waiting" on them, for the wait limit.
void reportWaiting(const RunHooks &hooks, const std::shared_ptr<LiveSession> &session, const QStringList &descriptions,
                   const std::shared_ptr<CLIRun> &cli)
{
    StagePatch waiting(StageWaiting);
    waiting.waitingOn = waitingText(descriptions);
    for (const DelegateDispatch &member : session->conversation()) {
        hooks.reportStage(member.id, waiting);
    }
    session->waitLimit.cancel();
    SteadyClock *clock = &hooks.steadyClock();
    session->waitLimit = TaskHandle::start([clock, weakSession = std::weak_ptr<LiveSession>(session),
                                            weakRun = std::weak_ptr<CLIRun>(cli)](CancelToken token) {
        return closeAfterWaiting(clock, weakSession, weakRun, std::move(token));
    });
}

QCoro::Task<> postFollowUpSent(std::shared_ptr<const RunHooks> hooks, DelegateDispatch followUp)
{
    const QString subject = co_await hooks->notificationSubject(followUp);
    hooks->postNotification(followUp.id, QStringLiteral("Follow-up sent to ") + displayName(followUp.runner), subject);
}

} // namespace

QString waitingText(const QStringList &descriptions)
{
    return cutToCharacters(redactSecrets(descriptions.join(u'\n')), WaitingTextLimit);
}

void handleRunLine(const RunHooks &hooks, const std::shared_ptr<LiveSession> &session, const QString &line)
{
    LiveSession &live = *session;
    const AIRunner runner = live.host.runner;
    if (const std::optional<QString> id = sessionIdFromEvent(line, runner)) {
        if (live.sessionId != id) {
            live.sessionId = id;
            hooks.reportSessionId(live);
        }
        if (live.onSession) {
            const std::function<void()> once = std::move(live.onSession);
            live.onSession = nullptr;
            once();
        }
        // A follow-up that came before the CLI named its session interrupts the turn now.
        interruptForPending(live);
    }
    if (runner != AIRunner::claude || !live.cli) {
        return;
    }
    const bool wasWaiting = !live.claude.waitingOn.isEmpty();
    const ClaudeConversation::Update update = live.claude.read(line);
    if (wasWaiting && live.claude.waitingOn.isEmpty()) {
        reportWorkingAgain(hooks, live);
    }
    switch (update.kind) {
    case ClaudeConversation::Update::Kind::finished:
        live.closeCheck.cancel();
        if (update.allDelivered) {
            live.cli->closeInput();
        } else {
            // The CLI may still read the follow-ups written just before its turn ended; give it the time to.
            live.closeCheck = startCloseCheck(hooks, live.cli);
        }
        break;
    case ClaudeConversation::Update::Kind::waiting:
        live.closeCheck.cancel();
        reportWaiting(hooks, session, update.descriptions, live.cli);
        break;
    case ClaudeConversation::Update::Kind::delivered:
        live.closeCheck.cancel();
        break;
    case ClaudeConversation::Update::Kind::working:
    case ClaudeConversation::Update::Kind::ignored:
        break;
    }
}

void deliverMessage(LiveSession &session, ClaudeConversation::Message message)
{
    if (session.host.runner == AIRunner::codex) {
        session.pending.append(std::move(message));
        interruptForPending(session);
        return;
    }
    if (session.cli && session.cli->send(claudeUserMessageLine(message.text))) {
        session.claude.unread.append(std::move(message));
        session.closeCheck.cancel();
        return;
    }
    session.pending.append(std::move(message));
}

void interruptForPending(LiveSession &session)
{
    if (session.host.runner != AIRunner::codex || session.pending.isEmpty() || !session.sessionId || !session.cli ||
        session.interrupting) {
        return;
    }
    session.interrupting = true;
    session.cli->interrupt();
}

TaskHandle notifyFollowUpSent(std::shared_ptr<const RunHooks> hooks, DelegateDispatch followUp)
{
    return TaskHandle::start([hooks = std::move(hooks), followUp = std::move(followUp)](CancelToken) {
        return postFollowUpSent(hooks, followUp);
    });
}

} // namespace tandro
