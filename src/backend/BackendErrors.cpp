// Sentences and classifications of the backend client's failures.
#include "backend/BackendErrors.h"

#include <utility>

namespace tandro {
namespace {

QString networkSentence(NetworkError::Kind kind)
{
    switch (kind) {
    case NetworkError::Kind::timedOut:
        return QStringLiteral("The server didn't answer in time. Check your connection and try again.");
    case NetworkError::Kind::unreachable:
        return QStringLiteral("Couldn't reach the server. Check your connection and try again.");
    case NetworkError::Kind::failed:
        return QStringLiteral("The connection to the server failed. Try again.");
    }
    return QString();
}

QString realtimeSentence(RealtimeError::Kind kind, const QString &reason)
{
    switch (kind) {
    case RealtimeError::Kind::refused:
        return serverSentence(reason.isEmpty() ? QString() : QStringLiteral("Live updates were refused: ") + reason,
                              QStringLiteral("Live updates were refused by the server."));
    case RealtimeError::Kind::timedOut:
        return QStringLiteral("Live updates couldn't start: the server didn't answer in time.");
    case RealtimeError::Kind::closed:
        return QStringLiteral("Live updates stopped because the connection to the server closed.");
    }
    return QString();
}

} // namespace

QString serverSentence(const QString &message, const QString &fallback)
{
    QString text = message.trimmed();
    if (text.isEmpty()) {
        return fallback;
    }
    text[0] = text[0].toUpper();
    const QChar last = text.back();
    if (last != u'.' && last != u'!' && last != u'?') {
        text += u'.';
    }
    return text;
}

NetworkError::NetworkError(Kind kind, const QString &detail)
    : AppError(networkSentence(kind))
    , m_kind(kind)
    , m_detail(detail)
{}

AuthError::AuthError(int status, const QString &code, const QString &serverMessage, QStringList weakPasswordReasons)
    : AppError(serverSentence(serverMessage, QStringLiteral("The sign-in service couldn't complete the request.")))
    , m_status(status)
    , m_code(code)
    , m_serverMessage(serverMessage)
    , m_weakPasswordReasons(std::move(weakPasswordReasons))
{}

bool AuthError::isRetryable() const
{
    return (m_status >= 500 && m_status <= 504) || (m_status >= 520 && m_status <= 530);
}

bool AuthError::endsSession() const
{
    return m_code == QLatin1String("session_not_found") || m_code == QLatin1String("session_expired") ||
           m_code == QLatin1String("refresh_token_not_found") ||
           m_code == QLatin1String("refresh_token_already_used") || m_code == QLatin1String("user_not_found");
}

NotSignedInError::NotSignedInError()
    : AppError(QStringLiteral("You're not signed in. Sign in and try again."))
{}

PostgrestError::PostgrestError(int status, const QString &code, const QString &serverMessage, const QString &details,
                               const QString &hint)
    : AppError(serverSentence(serverMessage, QStringLiteral("The server couldn't complete the request. Try again.")))
    , m_status(status)
    , m_code(code)
    , m_serverMessage(serverMessage)
    , m_details(details)
    , m_hint(hint)
{}

StorageError::StorageError(int status, const QString &statusCode, const QString &code, const QString &serverMessage)
    : AppError(serverSentence(serverMessage, QStringLiteral("The file storage couldn't complete the request.")))
    , m_status(status)
    , m_statusCode(statusCode)
    , m_code(code)
    , m_serverMessage(serverMessage)
{}

RealtimeError::RealtimeError(Kind kind, const QString &reason)
    : AppError(realtimeSentence(kind, reason))
    , m_kind(kind)
    , m_reason(reason)
{}

} // namespace tandro
