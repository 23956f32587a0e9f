// Sentences and classifications of the backend client's failures.
#include "backend/BackendErrors.h"

#include <utility>

namespace tandro {
namespace {

// Turns a failure's kind, or its status and the service's text, into the sentence AppError is
// built with, and reads the stored status and codes back to say whether a retry, a token renewal
// or the end of the session is due. The service errors share serviceSentence() for wording and
// isRetryableStatus() for the status test. The free isRetryable() finds the concrete class and
// leaves the answer to its own method.
QString networkSentence(NetworkError::Kind kind)
{
    switch (kind) {
    case NetworkError::Kind::timedOut:
        return QStringLiteral("Couldn't reach Tandro: the server didn't answer in time.");
    case NetworkError::Kind::unreachable:
        return QStringLiteral("Couldn't reach Tandro: check your internet connection and try again.");
    case NetworkError::Kind::failed:
        return QStringLiteral("Couldn't reach Tandro: the connection to the server broke off. Try again.");
    }
    // Reached only by a value outside the enum. Without a default, compilers that check switches
    // can point out a new kind that has no sentence.
    return QString();
}

// Server failures a later try may get past, gateway failures and time-outs; not "not implemented" and the like.
bool isRetryableStatus(int status)
{
    // 408 is the only 4xx here, so a 429 counts as a refusal. 501 and 505 to 519 fall between the
    // ranges.
    return status == 408 || status == 500 || (status >= 502 && status <= 504) || (status >= 520 && status <= 530);
}

// The services as the user knows them.
constexpr QLatin1StringView AuthService("Tandro's sign-in service");
constexpr QLatin1StringView RestService("Tandro's server");
constexpr QLatin1StringView StorageService("Tandro's file storage");

// A refusal or failure of one of the services.
QString serviceSentence(QLatin1StringView service, int status, const QString &detail)
{
    // Any status below 500 reads as a refusal, 0 included. A 503 without detail gives "Tandro's
    // server ran into a problem. Try again in a moment."; the hint starts with a space because
    // withServerDetail() has already set the full stop.
    if (status >= 500) {
        const QString sentence = withServerDetail(service + QLatin1StringView(" ran into a problem"), detail);
        return detail.trimmed().isEmpty() ? sentence + QLatin1StringView(" Try again in a moment.") : sentence;
    }
    return withServerDetail(service + QLatin1StringView(" refused the request"), detail);
}

QString realtimeSentence(RealtimeError::Kind kind, const QString &reason)
{
    switch (kind) {
    case RealtimeError::Kind::refused:
        return reason.trimmed().isEmpty() ? QStringLiteral("Live updates were refused by the server.")
                                          : withServerDetail(QStringLiteral("Live updates were refused"), reason);
    case RealtimeError::Kind::timedOut:
        return QStringLiteral("Live updates couldn't start: the server didn't answer in time.");
    case RealtimeError::Kind::closed:
        return QStringLiteral("Live updates stopped because the connection to the server closed.");
    }
    return QString();
}

} // namespace

QString withServerDetail(const QString &words, const QString &detail)
{
    // Trimmed first, so a detail of spaces alone counts as empty, and back() below always has a
    // character to read.
    const QString text = detail.trimmed();
    if (text.isEmpty()) {
        return words + u'.';
    }
    const QChar last = text.back();
    const bool ends = last == u'.' || last == u'!' || last == u'?';
    return words + QStringLiteral(": ") + text + (ends ? QString() : QStringLiteral("."));
}

// A pointer dynamic_cast gives null on a mismatch, and the four classes don't derive from each
// other, so the order of the tests doesn't matter. NotSignedInError and RealtimeError match none
// and end in false.
bool isRetryable(const std::exception &error)
{
    if (const auto *network = dynamic_cast<const NetworkError *>(&error)) {
        return network->isRetryable();
    }
    if (const auto *rest = dynamic_cast<const PostgrestError *>(&error)) {
        return rest->isRetryable();
    }
    if (const auto *storage = dynamic_cast<const StorageError *>(&error)) {
        return storage->isRetryable();
    }
    if (const auto *auth = dynamic_cast<const AuthError *>(&error)) {
        return auth->isRetryable();
    }
    return false;
}

NetworkError::NetworkError(Kind kind, const QString &detail)
    : AppError(networkSentence(kind))
    , m_kind(kind)
    , m_detail(detail)
{}

// The sentence is made from the status and message only, so moving the reasons in the same call
// can't disturb it.
AuthError::AuthError(int status, const QString &code, const QString &serverMessage, QStringList weakPasswordReasons)
    : AuthError(status, code, serverMessage, std::move(weakPasswordReasons),
                serviceSentence(AuthService, status, serverMessage))
{}

AuthError::AuthError(int status, const QString &code, const QString &serverMessage, QStringList weakPasswordReasons,
                     const QString &sentence)
    : AppError(sentence)
    , m_status(status)
    , m_code(code)
    , m_serverMessage(serverMessage)
    , m_weakPasswordReasons(std::move(weakPasswordReasons))
{}

AuthError AuthError::fromClient(const QString &code, const QString &sentence)
{
    // Status 0 keeps isRetryable() false, while endsSession() still goes by the code given here.
    return AuthError(0, code, QString(), QStringList(), sentence);
}

bool AuthError::isRetryable() const
{
    return isRetryableStatus(m_status);
}

bool AuthError::endsSession() const
{
    // Decided by the exact code, whatever the status: a 503 without one of these codes leaves the
    // session alone.
    return m_code == QLatin1String("session_not_found") || m_code == QLatin1String("session_expired") ||
           m_code == QLatin1String("refresh_token_not_found") ||
           m_code == QLatin1String("refresh_token_already_used") || m_code == QLatin1String("user_not_found");
}

NotSignedInError::NotSignedInError()
    : AppError(QStringLiteral("You're not signed in. Sign in and try again."))
{}

PostgrestError::PostgrestError(int status, const QString &code, const QString &serverMessage, const QString &details,
                               const QString &hint)
    : AppError(serviceSentence(RestService, status, serverMessage))
    , m_status(status)
    , m_code(code)
    , m_serverMessage(serverMessage)
    , m_details(details)
    , m_hint(hint)
{}

bool PostgrestError::isUnknownColumn() const
{
    return m_code == QLatin1String("42703");
}

// Needs the 401 as well as one of the two signs, so "PGRST301" counts only when the message
// contains "JWT expired".
bool PostgrestError::isExpiredToken() const
{
    // "PGRST303" says it outright; older services answer "PGRST301" for every bad token, expired ones included.
    return m_status == 401 && (m_code == QLatin1String("PGRST303") ||
                               m_serverMessage.contains(QLatin1String("JWT expired"), Qt::CaseInsensitive));
}

bool PostgrestError::isRetryable() const
{
    // A lost database connection ("08...") and a statement time-out ("57014") are failures whatever the status.
    return isRetryableStatus(m_status) || m_code.startsWith(QLatin1String("08")) || m_code == QLatin1String("57014");
}

// The body's status code picks the wording when there is one: HTTP 400 with "500" reads as a
// problem, not a refusal. Text that isn't a number becomes 0 and reads as a refusal.
StorageError::StorageError(int status, const QString &statusCode, const QString &code, const QString &serverMessage)
    : AppError(serviceSentence(StorageService, statusCode.isEmpty() ? status : statusCode.toInt(), serverMessage))
    , m_status(status)
    , m_statusCode(statusCode)
    , m_code(code)
    , m_serverMessage(serverMessage)
{}

bool StorageError::isExpiredToken() const
{
    // The storage checks the bearer itself and answers "403" with its JWT library's text; a signed URL's own
    // expired token is a "400".
    return m_statusCode == QLatin1String("403") &&
           (m_serverMessage.contains(QLatin1String("\"exp\" claim"), Qt::CaseInsensitive) ||
            m_serverMessage.contains(QLatin1String("expired"), Qt::CaseInsensitive));
}

bool StorageError::isRetryable() const
{
    // Either status is enough: HTTP 400 with "503" is retryable. An empty or non-numeric code
    // becomes 0, which never is.
    return isRetryableStatus(m_status) || isRetryableStatus(m_statusCode.toInt());
}

RealtimeError::RealtimeError(Kind kind, const QString &reason)
    : AppError(realtimeSentence(kind, reason))
    , m_kind(kind)
    , m_reason(reason)
{}

} // namespace tandro
