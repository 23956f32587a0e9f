// The report chain and its writers: stage, session and finish updates of running dispatches, one at a time in the
// order they were made, and the cancel of a dispatch.
#include "listener/DelegateListenerController.h"

#include "backend/BackendClient.h"
#include "listener/DispatchRun.h"
#include "listener/ListenerErrors.h"
#include "platform/Json.h"
#include "platform/TimeContext.h"

#include <QJsonArray>
#include <QSet>

namespace tandro {
namespace {

constexpr QLatin1StringView Running("running");

// The rows the finish changed.
QCoro::Task<qsizetype> sendFinish(QPointer<BackendClient> client, QUuid id, FinishPatch patch,
                                  std::optional<QString> requiredStatus)
{
    if (!client) {
        throw CancelledError();
    }
    RestQuery update = client->from(DispatchesTable).update(patch.toJson()).eq(QStringLiteral("id"), id).returning();
    if (requiredStatus) {
        update.eq(QStringLiteral("status"), *requiredStatus);
    }
    const RestResponse response = co_await update.execute(CancelToken());
    co_return response.rows().size();
}

// Why a write of a run matched no row, from the run's row as the backend holds it now. The backend never reopens
// a run that has ended, so its status there is the one that stands.
QCoro::Task<QString> unmatchedWriteSentence(QPointer<BackendClient> client, QUuid id)
{
    std::optional<QString> status;
    try {
        if (!client) {
            throw CancelledError();
        }
        const RestResponse response = co_await client->from(DispatchesTable)
                                          .select(QStringLiteral("status"))
                                          .eq(QStringLiteral("id"), id)
                                          .limit(1)
                                          .execute(CancelToken());
        const QJsonArray rows = response.rows();
        if (rows.isEmpty()) {
            co_return QStringLiteral("Tandro no longer has this run.");
        }
        status = json::lenientString(rows.first().toObject(), QLatin1StringView("status"));
    } catch (const CancelledError &) {
        throw;
    } catch (const std::exception &) {
    }
    if (!status) {
        co_return QStringLiteral("Tandro didn't take it.");
    }
    co_return QStringLiteral("Tandro already shows this run as ") + *status + u'.';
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
    queueReport([self = QPointer(this), client = QPointer(m_client), dispatchId, patch] {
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
    queueReport([client = QPointer(m_client), ids, sessionId = *session.sessionId] {
        return writeSessionId(client, ids, sessionId);
    });
}

TaskHandle DelegateListenerController::queueFinishReport(QUuid id, FinishPatch patch,
                                                         std::optional<QString> requiredStatus,
                                                         std::shared_ptr<FinishReceipt> receipt)
{
    return queueReport([self = QPointer(this), client = QPointer(m_client), id, patch = std::move(patch),
                        requiredStatus,
                        receipt] { return writeFinish(self, client, id, patch, requiredStatus, receipt); });
}

bool DelegateListenerController::isRunningUnfinished(const QUuid &dispatchId) const
{
    const auto host = m_sessionOf.constFind(dispatchId);
    if (host == m_sessionOf.constEnd()) {
        return false;
    }
    const std::shared_ptr<LiveSession> session = m_sessions.value(*host);
    return session && !session->finishReported;
}

QCoro::Task<> DelegateListenerController::writeStage(QPointer<DelegateListenerController> self,
                                                     QPointer<BackendClient> client, QUuid id, StagePatch patch)
{
    if (!client) {
        co_return;
    }
    try {
        const RestResponse response = co_await client->from(DispatchesTable)
                                          .update(patch.toJson())
                                          .eq(QStringLiteral("id"), id)
                                          .eq(QStringLiteral("status"), Running)
                                          .returning()
                                          .execute(CancelToken());
        if (!response.rows().isEmpty()) {
            co_return;
        }
    } catch (const CancelledError &) {
        co_return;
    } catch (const std::exception &error) {
        if (self) {
            self->setLastError(ProgressPrefix + failureSentence(error));
        }
        co_return;
    }
    // It matched no row. A stage that comes after its run's own finish is meant to; one of a run that still goes on
    // here finds its row ended on the backend.
    if (!self || !self->isRunningUnfinished(id)) {
        co_return;
    }
    const QString sentence = co_await unmatchedWriteSentence(client, id);
    if (self) {
        self->setLastError(ProgressPrefix + sentence);
    }
}

QCoro::Task<> DelegateListenerController::writeSessionId(QPointer<BackendClient> client, QList<QUuid> ids,
                                                         QString sessionId)
{
    // Made before the loop: GCC 12 destroys a braced temporary inside a co_await expression twice, which with a
    // shared string frees it twice.
    const QJsonObject patch = SessionPatch{sessionId}.toJson();
    for (const QUuid &id : ids) {
        if (!client) {
            co_return;
        }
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

QCoro::Task<> DelegateListenerController::writeFinish(QPointer<DelegateListenerController> self,
                                                      QPointer<BackendClient> client, QUuid id, FinishPatch patch,
                                                      std::optional<QString> requiredStatus,
                                                      std::shared_ptr<FinishReceipt> receipt)
{
    std::optional<QString> failure; // none after a write that went through and matched no row
    for (;;) {
        try {
            const qsizetype matched = co_await sendFinish(client, id, patch, requiredStatus);
            if (matched > 0 || requiredStatus) {
                if (receipt) {
                    receipt->isTaken = matched > 0;
                }
                co_return;
            }
            failure.reset();
            break;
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
    if (!failure) {
        // The run ended on the backend before: what it holds there stands, and this finish is not written over it.
        failure = co_await unmatchedWriteSentence(client, id);
    }
    if (self) {
        self->setLastError(OutcomePrefix + *failure);
    }
}

QCoro::Task<bool> DelegateListenerController::finishRun(std::shared_ptr<LiveSession> session, QString status,
                                                        std::optional<QString> outcome, std::optional<int> exitCode,
                                                        std::optional<QString> error, std::optional<QString> result)
{
    if (session->finishReported) {
        co_return false; // a wind-down that could not wait has finished it already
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
    const auto hostReceipt = std::make_shared<FinishReceipt>();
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
        last = queueFinishReport(dispatch.id, patch, std::nullopt,
                                 dispatch.id == session->host.id ? hostReceipt : nullptr);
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
    co_return hostReceipt->isTaken;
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
