// Requests from any device of the account: the realtime channel on the user's dispatches (an insert wakes the queue
// drain, an update that carries a request for this machine wakes the request poll), the request poll itself (cancel
// and progress-summary requests), and the summary runs it starts.
#include "listener/DelegateListenerController.h"

#include "backend/BackendClient.h"
#include "cli/CLILookup.h"
#include "cli/ListenerError.h"
#include "cli/RunSummary.h"
#include "listener/ListenerErrors.h"
#include "listener/RunFiles.h"
#include "model/delegation/LenientList.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

namespace tandro {
namespace {

Q_LOGGING_CATEGORY(lcListenerRequests, "tandro.listener.requests")

// A chain of steered follow-ups is followed this far back, so a loop in the rows cannot hold a summary forever.
constexpr int SteeredChainLimit = 10;
// The newest rows with requests one poll looks at.
constexpr int RequestRowLimit = 20;

// Every insert of the account's dispatches wakes one drain, also a row meant for another machine: the drain reads
// the queue for itself. The next insert waits for that drain.
QCoro::Task<> readInserts(QPointer<DelegateListenerController> self, AsyncQueue<ChangeMessage> inserts,
                          CancelToken token)
{
    // The awaited value is named in a statement of its own, never awaited in a loop's condition: GCC 12 can resume
    // a coroutine with a broken frame there.
    for (;;) {
        const std::optional<ChangeMessage> change = co_await inserts.next(token);
        if (!change || token.isCancelled()) {
            co_return;
        }
        if (self) {
            co_await self->drain();
        }
    }
}

QCoro::Task<> readUpdates(QPointer<DelegateListenerController> self, AsyncQueue<ChangeMessage> updates,
                          QUuid listenerId, CancelToken token)
{
    for (;;) {
        const std::optional<ChangeMessage> change = co_await updates.next(token);
        if (!change || token.isCancelled()) {
            co_return;
        }
        if (self && DelegateListenerController::asksForRequest(change->record, listenerId)) {
            co_await self->handleRequests();
        }
    }
}

// isConnected follows the channel: false while the client rejoins it after a lost connection, true once it is back.
QCoro::Task<> followStatus(QPointer<DelegateListenerController> self, AsyncQueue<ChannelStatus> statuses,
                           CancelToken token)
{
    for (;;) {
        const std::optional<ChannelStatus> status = co_await statuses.next(token);
        if (!status || !self || token.isCancelled()) {
            co_return;
        }
        self->setIsConnected(*status == ChannelStatus::subscribed);
    }
}

QCoro::Task<> readToEnd(QCoro::Task<> reader)
{
    try {
        co_await std::move(reader);
    } catch (const CancelledError &) {
    } catch (const std::exception &error) {
        qCWarning(lcListenerRequests) << "a realtime reader ended:" << error.what();
    }
}

} // namespace

bool DelegateListenerController::asksForRequest(const QJsonObject &record, const QUuid &listenerId)
{
    const QJsonValue listener = record.value(QLatin1StringView("listener_id"));
    return listener.isString() && listener.toString().toLower() == uuidTextLower(listenerId) &&
           (record.value(QLatin1StringView("cancel_requested_at")).isString() ||
            record.value(QLatin1StringView("summary_requested_at")).isString());
}

QCoro::Task<> DelegateListenerController::listenForDispatches(QPointer<DelegateListenerController> self,
                                                              CancelToken token)
{
    while (self && !token.isCancelled()) {
        co_await self->subscribeDispatches(token);
        if (!self || token.isCancelled()) {
            co_return;
        }
        // A pass that failed at once and one that ran for hours both wait before the next.
        try {
            co_await sleepFor(*self->m_clock, self->m_timing.resubscribeDelay, token);
        } catch (const CancelledError &) {
        }
    }
}

QCoro::Task<> DelegateListenerController::subscribeDispatches(CancelToken token)
{
    if (!m_userId) {
        co_return;
    }
    const QPointer self(this);
    const QString name = QStringLiteral("delegate-listener-") + uuidTextLower(m_listenerId);
    const QString filter = QStringLiteral("user_id=eq.") + uuidTextLower(*m_userId);
    RealtimeClient &realtime = m_client->realtime();
    // A pass of loops just cancelled (switched off and on, another user) may not have left its channel yet. The
    // server knows a channel by its name alone, so that late leave would end the new one: it goes first.
    for (const std::shared_ptr<RealtimeChannel> &earlier : realtime.channels()) {
        if (earlier->name() != name) {
            continue;
        }
        try {
            co_await earlier->unsubscribe(token);
        } catch (const CancelledError &) {
            co_return;
        } catch (const std::exception &) {
        }
        if (!self) {
            co_return;
        }
    }
    const std::shared_ptr<RealtimeChannel> channel = realtime.channel(name);
    const AsyncQueue<ChangeMessage> inserts = channel->onPostgresChanges(
        PostgresChangeFilter{ChangeEvent::insert, QStringLiteral("public"), DispatchesTable, filter});
    const AsyncQueue<ChangeMessage> updates = channel->onPostgresChanges(
        PostgresChangeFilter{ChangeEvent::update, QStringLiteral("public"), DispatchesTable, filter});
    try {
        co_await channel->subscribe(token);
    } catch (const std::exception &) {
        // A refused or unanswered join is not the user's to see; the next pass tries again.
        if (self && !token.isCancelled()) {
            setIsConnected(false);
        }
        co_return;
    }
    if (self && !token.isCancelled()) {
        setIsConnected(true);
        // Inserts before the join reached no one, and the poll's drain may have read the queue just before them:
        // one drain now, or such a run would wait for the next poll.
        co_await drain();
    }
    if (!self || token.isCancelled()) {
        try {
            co_await channel->unsubscribe(token);
        } catch (const CancelledError &) {
        }
        co_return;
    }

    QCoro::Task<> insertReader = readToEnd(readInserts(self, inserts, token));
    QCoro::Task<> updateReader = readToEnd(readUpdates(self, updates, m_listenerId, token));
    QCoro::Task<> statusReader = readToEnd(followStatus(self, channel->statusChanges(), token));
    co_await std::move(insertReader);
    co_await std::move(updateReader);
    co_await std::move(statusReader);

    // A cancelled pass leaves isConnected to whoever cancelled it: new loops may be joining already.
    if (self && !token.isCancelled()) {
        setIsConnected(false);
    }
    try {
        co_await channel->unsubscribe(token);
    } catch (const CancelledError &) {
        // The leave went out; only its confirmation is not awaited.
    } catch (const std::exception &) {
    }
}

QCoro::Task<> DelegateListenerController::handleRequests()
{
    if (m_seams.handleRequests) {
        co_await m_seams.handleRequests();
        co_return;
    }
    if (!m_userId) {
        co_return;
    }
    const QPointer self(this);
    QList<DelegateDispatch> rows;
    try {
        const QStringList asked{condition::isNotNull(QStringLiteral("cancel_requested_at")),
                                condition::isNotNull(QStringLiteral("summary_requested_at"))};
        const RestResponse response = co_await m_client->from(DispatchesTable)
                                          .select()
                                          .eq(QStringLiteral("listener_id"), uuidTextLower(m_listenerId))
                                          .orFilter(asked)
                                          .order(QStringLiteral("updated_at"), SortOrder::descending)
                                          .limit(RequestRowLimit)
                                          .execute(m_lifetime);
        // One row this build cannot read must not keep every other request from being answered.
        rows = LenientList<DelegateDispatch>::fromJson(response.json()).items;
    } catch (const std::exception &) {
        co_return; // the next poll, or the next matching update, asks again
    }
    for (const DelegateDispatch &row : std::as_const(rows)) {
        if (!self) {
            co_return;
        }
        if (row.status == DelegateDispatch::Status::running && row.cancelRequestedAt) {
            co_await cancelDispatch(row);
            if (!self) {
                co_return;
            }
        }
        const bool unanswered =
            row.summaryRequestedAt && (!row.summarizedAt || *row.summarizedAt < *row.summaryRequestedAt);
        if (unanswered && !m_summarizing.contains(row.id)) {
            startSummary(row);
        }
    }
}

void DelegateListenerController::startSummary(const DelegateDispatch &dispatch)
{
    // Tested and inserted with no suspension between, so two overlapping polls never start two summaries.
    m_summarizing.insert(dispatch.id);
    emit summarizingChanged();
    TaskHandle::start([self = QPointer(this), dispatch](CancelToken) -> QCoro::Task<> {
        if (self) {
            co_await self->summarizeRun(dispatch);
        }
        if (self && self->m_summarizing.remove(dispatch.id)) {
            emit self->summarizingChanged();
        }
    });
}

QCoro::Task<QUuid> DelegateListenerController::transcriptDispatchId(DelegateDispatch dispatch)
{
    if (const auto host = m_sessionOf.constFind(dispatch.id); host != m_sessionOf.constEnd()) {
        co_return *host;
    }
    // A steered follow-up had no process of its own: its transcript is in the log of the dispatch that ran one.
    BackendClient *client = m_client;
    const CancelToken lifetime = m_lifetime;
    DelegateDispatch current = std::move(dispatch);
    for (int fetches = 0; fetches < SteeredChainLimit; ++fetches) {
        if (current.continuation != QLatin1StringView("steered") || !current.followUpOf) {
            break;
        }
        try {
            const RestResponse response = co_await client->from(DispatchesTable)
                                              .select()
                                              .eq(QStringLiteral("id"), uuidTextLower(*current.followUpOf))
                                              .single()
                                              .execute(lifetime);
            current = response.decodeObject<DelegateDispatch>();
        } catch (const std::exception &) {
            break; // the last row reached holds the transcript as far as this machine can tell
        }
    }
    co_return current.id;
}

QCoro::Task<> DelegateListenerController::summarizeRun(DelegateDispatch dispatch)
{
    const QPointer self(this);
    const AIRunner runner = dispatch.runner;
    const QUuid transcriptId = co_await transcriptDispatchId(dispatch);
    if (!self) {
        co_return;
    }
    const std::optional<QString> log = readLogTail(runFiles().logFile(transcriptId), SummaryLogTailBytes);
    const QString searchPath = co_await runSearchPath();
    if (!self) {
        co_return;
    }
    const QString &configured = runner == AIRunner::codex ? m_codexPath : m_claudePath;
    const std::optional<QString> executable = resolveRunnerExecutable(runner, configured, searchPath);
    // A missing CLI is the first thing to fix: without one no transcript would help.
    if (!executable) {
        co_await writeSummary(dispatch, std::nullopt, ListenerError::cliMissing(runner).message());
        co_return;
    }
    if (!log) {
        co_await writeSummary(dispatch, std::nullopt, QStringLiteral("This Mac has no transcript for this run."));
        co_return;
    }

    const QString folder = runSummariesFolder();
    if (QDir().mkpath(folder)) {
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QString outputFile = summaryOutputFile(folder, dispatch.id);
    const std::optional<QString> model = summaryModel(runner);
    CLIInvocation invocation;
    invocation.executable = *executable;
    invocation.arguments = summaryInvocation(runner, model, folder, outputFile);
    invocation.standardInput =
        summaryPrompt(dispatch.prompt, transcriptLinesFromLog(*log), summaryRunState(dispatch.status));
    invocation.workingDirectory = folder;
    invocation.environment = summaryEnvironment(dispatch, searchPath, *executable, processEnvironment());

    const auto cli = std::make_shared<CLIRun>(invocation, std::nullopt, false, CLIRun::DefaultTailLimit);
    m_summaryProcesses.add(dispatch.id, cli);
    const double limit = std::chrono::duration<double>(m_timing.summaryLimit).count();
    const CLIResult result = co_await cli->run(limit);
    const bool stoppedForExit = self && m_summaryProcesses.remove(dispatch.id, cli);
    if (!self || stoppedForExit) {
        removeTemporaryFile(outputFile);
        co_return;
    }
    std::optional<QString> written;
    if (runner == AIRunner::codex) {
        if (QFile file(outputFile); file.open(QIODevice::ReadOnly)) {
            written = QString::fromUtf8(file.readAll());
        }
    }
    const SummaryVerdict verdict = judgeSummary(runner, model, result, written);
    co_await writeSummary(dispatch, verdict.summary, verdict.error);
    removeTemporaryFile(outputFile);
}

QCoro::Task<> DelegateListenerController::writeSummary(DelegateDispatch dispatch, std::optional<QString> summary,
                                                       std::optional<QString> error)
{
    const QPointer self(this);
    const QDateTime at = summarizedAtFor(TimeContext::now(), dispatch.summaryRequestedAt);
    if (error) {
        error = summaryErrorText(*error);
    }
    const QJsonObject patch =
        summary ? SummaryPatch{summary, at, error}.toJson() : SummaryErrorPatch{at, error}.toJson();
    try {
        co_await m_client->from(DispatchesTable)
            .update(patch)
            .eq(QStringLiteral("id"), uuidTextLower(dispatch.id))
            .execute(m_lifetime);
    } catch (const CancelledError &) {
        co_return;
    } catch (const std::exception &failure) {
        if (self) {
            self->setLastError(SummaryPrefix + failureSentence(failure));
        }
    }
}

} // namespace tandro
