// The report chain and its writers: stage, session and finish updates of running dispatches, one at a time in the
// order they were made, and the cancel of a dispatch.
#include "listener/DelegateListenerController.h"

#include "backend/BackendClient.h"
#include "listener/DispatchRun.h"
#include "listener/ListenerErrors.h"
#include "platform/TimeContext.h"

#include <QSet>

namespace tandro {
namespace {

constexpr QLatin1StringView Running("running");

QCoro::Task<> sendFinish(BackendClient *client, QUuid id, FinishPatch patch, std::optional<QString> requiredStatus)
{
    RestQuery update = client->from(DispatchesTable).update(patch.toJson()).eq(QStringLiteral("id"), id).returning();
    if (requiredStatus) {
        update.eq(QStringLiteral("status"), *requiredStatus);
    }
    co_await update.execute(CancelToken());
}

} // namespace

TaskHandle DelegateListenerController::queueReport(std::function<QCoro::Task<>()> write)
{
    const TaskHandle previous = m_reports;
    TaskHandle next = TaskHandle::start([previous, write = std::move(write)](CancelToken) -> QCoro::Task<> {
        co_await previous.finished();
        co_await write();
    });
    setReports(next);
    return next;
}

void DelegateListenerController::reportStage(const QUuid &dispatchId, const StagePatch &patch)
{
    queueReport([self = QPointer(this), client = m_client, dispatchId, patch] {
        return writeStage(self, client, dispatchId, patch);
    });
}

void DelegateListenerController::reportSessionId(const LiveSession &session)
{
    if (!session.sessionId) {
        return;
    }
    QList<QUuid> ids;
    for (const DelegateDispatch &dispatch : session.conversation()) {
        ids.append(dispatch.id);
    }
    queueReport(
        [client = m_client, ids, sessionId = *session.sessionId] { return writeSessionId(client, ids, sessionId); });
}

TaskHandle DelegateListenerController::queueFinishReport(QUuid id, FinishPatch patch,
                                                         std::optional<QString> requiredStatus)
{
    return queueReport([self = QPointer(this), client = m_client, id, patch = std::move(patch), requiredStatus] {
        return writeFinish(self, client, id, patch, requiredStatus);
    });
}

QCoro::Task<> DelegateListenerController::writeStage(QPointer<DelegateListenerController> self, BackendClient *client,
                                                     QUuid id, StagePatch patch)
{
    try {
        co_await client->from(DispatchesTable)
            .update(patch.toJson())
            .eq(QStringLiteral("id"), id)
            .eq(QStringLiteral("status"), Running)
            .returning()
            .execute(CancelToken());
    } catch (const CancelledError &) {
    } catch (const std::exception &error) {
        if (self) {
            self->setLastError(ProgressPrefix + failureSentence(error));
        }
    }
}

QCoro::Task<> DelegateListenerController::writeSessionId(BackendClient *client, QList<QUuid> ids, QString sessionId)
{
    // Made before the loop: GCC 12 destroys a braced temporary inside a co_await expression twice, which with a
    // shared string frees it twice.
    const QJsonObject patch = SessionPatch{sessionId}.toJson();
    for (const QUuid &id : ids) {
        try {
            co_await client->from(DispatchesTable)
                .update(patch)
                .eq(QStringLiteral("id"), id)
                .eq(QStringLiteral("status"), Running)
                .execute(CancelToken());
        } catch (const std::exception &) {
            // Dropped: the next dispatch of the conversation is still written.
        }
    }
}

QCoro::Task<> DelegateListenerController::writeFinish(QPointer<DelegateListenerController> self, BackendClient *client,
                                                      QUuid id, FinishPatch patch,
                                                      std::optional<QString> requiredStatus)
{
    QString failure;
    for (;;) {
        try {
            co_await sendFinish(client, id, patch, requiredStatus);
            co_return;
        } catch (const CancelledError &) {
            co_return;
        } catch (const std::exception &error) {
            failure = failureSentence(error);
        }
        if (!patch.outcome) {
            break;
        }
        // Sent once more without it: a backend that does not know the outcome still takes the rest of the finish.
        patch.outcome.reset();
    }
    if (self) {
        self->setLastError(OutcomePrefix + failure);
    }
}

QCoro::Task<> DelegateListenerController::finishRun(std::shared_ptr<LiveSession> session, QString status,
                                                    std::optional<QString> outcome, std::optional<int> exitCode,
                                                    std::optional<QString> error, std::optional<QString> result)
{
    if (session->finishReported) {
        co_return; // a wind-down that could not wait has finished it already
    }
    session->finishReported = true;
    QSet<QUuid> undelivered;
    for (const ClaudeConversation::Message &message : session->pending) {
        if (message.id != session->host.id) {
            undelivered.insert(message.id);
        }
    }
    const std::optional<qint64> code = exitCode ? std::optional<qint64>(*exitCode) : std::nullopt;
    // Queued together, so no other report lands between the finishes of one conversation.
    TaskHandle last;
    for (const DelegateDispatch &dispatch : session->conversation()) {
        FinishPatch patch;
        patch.finishedAt = TimeContext::now();
        patch.exitCode = code;
        if (status == u"done" && undelivered.contains(dispatch.id)) {
            patch.status = QStringLiteral("failed");
            patch.error = RunTexts::undelivered(dispatch.runner);
        } else {
            patch.status = status;
            patch.outcome = outcome;
            patch.error = error ? std::optional<QString>(error->left(FinishPatch::ErrorLimit)) : std::nullopt;
            patch.result = result;
        }
        last = queueFinishReport(dispatch.id, patch, std::nullopt);
    }
    emit sessionSettled();
    const QPointer self(this);
    co_await last.finished();
    if (self) {
        TaskHandle::start([self](CancelToken) -> QCoro::Task<> {
            if (self) {
                co_await self->checkUsage(true);
            }
        });
    }
}

QCoro::Task<> DelegateListenerController::cancelDispatch(DelegateDispatch dispatch)
{
    if (m_sessionOf.contains(dispatch.id)) {
        stopRun(dispatch, CanceledReason);
        co_return;
    }
    // Only a row still running is cancelled here: a run that finished a moment ago keeps its result.
    const FinishPatch patch{
        QStringLiteral("canceled"), std::nullopt, TimeContext::now(), std::nullopt, CanceledReason, std::nullopt};
    const TaskHandle report = queueFinishReport(dispatch.id, patch, Running);
    co_await report.finished();
}

} // namespace tandro
