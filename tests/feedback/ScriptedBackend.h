// A scripted stand-in for the board's backend: each call waits until the test answers or fails it, so in-flight
// orders are exact; and the JSON of the requests and comments it answers with.
#pragma once

#include "feedback/FeedbackBoard.h"

#include "backend/BackendErrors.h"
#include "platform/Errors.h"
#include "support/Pending.h"

#include <QJsonArray>

#include <qcorosignal.h>

namespace tandro::test {

// One call the board sent, waiting for the test's answer.
class ScriptedCall final : public QObject
{
    Q_OBJECT

public:
    QString procedure;
    QJsonObject arguments;
    std::optional<QJsonValue> answer;
    std::exception_ptr error;
    bool settled = false;

    void settle()
    {
        settled = true;
        emit done();
    }

signals:
    void done();
};

class ScriptedBackend
{
public:
    ScriptedBackend() = default;
    ScriptedBackend(const ScriptedBackend &) = delete;
    // A backend that goes ends the calls it never answered, as the HTTP client aborts its requests in flight when it
    // is destroyed: a board's vote write outlives the board, and would otherwise wait for an answer forever.
    ScriptedBackend &operator=(ScriptedBackend &&other) noexcept
    {
        closeAll();
        m_calls = std::move(other.m_calls);
        return *this;
    }
    ~ScriptedBackend() { closeAll(); }

    FeedbackBoard::Call call()
    {
        return [this](QString procedure, QJsonObject arguments, CancelToken token) -> QCoro::Task<QJsonValue> {
            auto call = std::make_shared<ScriptedCall>();
            call->procedure = procedure;
            call->arguments = arguments;
            m_calls.append(call);
            const quint64 watch = token.onCancel([call] {
                if (!call->settled) {
                    call->error = std::make_exception_ptr(CancelledError());
                    call->settle();
                }
            });
            if (!call->settled) {
                co_await qCoro(call.get(), &ScriptedCall::done);
            }
            token.removeCallback(watch);
            if (call->error) {
                std::rethrow_exception(call->error);
            }
            co_return *call->answer;
        };
    }

    int count() const { return int(m_calls.size()); }
    ScriptedCall &at(int index) { return *m_calls[index]; }
    ScriptedCall &last() { return *m_calls.back(); }
    QList<QString> procedures() const
    {
        QList<QString> names;
        for (const auto &call : m_calls) {
            names.append(call->procedure);
        }
        return names;
    }

    void answer(int index, const QJsonValue &value)
    {
        m_calls[index]->answer = value;
        m_calls[index]->settle();
        drainEvents(); // the waiting coroutines resume from the event loop
    }
    void fail(int index, const QString &message)
    {
        m_calls[index]->error =
            std::make_exception_ptr(PostgrestError(400, QStringLiteral("P0001"), message, QString(), QString()));
        m_calls[index]->settle();
    }

private:
    void closeAll()
    {
        for (const auto &call : std::as_const(m_calls)) {
            if (!call->settled) {
                call->error = std::make_exception_ptr(CancelledError());
                call->settle();
            }
        }
        m_calls.clear();
    }

    QList<std::shared_ptr<ScriptedCall>> m_calls;
};

inline QUuid idFor(int n)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

inline QJsonObject postJson(int n, qint64 votes, bool voted = false, const char *status = "open")
{
    return QJsonObject{{QStringLiteral("id"), idFor(n).toString(QUuid::WithoutBraces)},
                       {QStringLiteral("title"), QStringLiteral("Post %1").arg(n)},
                       {QStringLiteral("body"), QString()},
                       {QStringLiteral("status"), QString::fromLatin1(status)},
                       {QStringLiteral("votes"), votes},
                       {QStringLiteral("comments"), 0},
                       {QStringLiteral("voted"), voted},
                       {QStringLiteral("mine"), false},
                       {QStringLiteral("created_at"), QStringLiteral("2026-03-01T10:00:00Z")},
                       {QStringLiteral("status_changed_at"), QJsonValue::Null}};
}

inline QJsonObject boardJson(const QJsonArray &posts, bool admin = false)
{
    return QJsonObject{{QStringLiteral("posts"), posts}, {QStringLiteral("is_admin"), admin}};
}

inline QJsonObject commentJson(int n)
{
    return QJsonObject{{QStringLiteral("id"), idFor(1000 + n).toString(QUuid::WithoutBraces)},
                       {QStringLiteral("body"), QStringLiteral("Comment %1").arg(n)},
                       {QStringLiteral("mine"), true},
                       {QStringLiteral("team"), false},
                       {QStringLiteral("created_at"), QStringLiteral("2026-03-01T10:00:00Z")}};
}

} // namespace tandro::test
