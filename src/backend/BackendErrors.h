// The failures of the backend client: transport problems, and refusals of the auth, REST, storage and realtime
// services, each carrying the service's own code next to a sentence a user can read.
#pragma once

#include "platform/Errors.h"

#include <QString>
#include <QStringList>

namespace tandro {

// The request never got an HTTP answer: no connection, a broken one, or no answer within the time-out.
class NetworkError : public AppError
{
public:
    enum class Kind { timedOut, unreachable, failed };

    NetworkError(Kind kind, const QString &detail);

    Kind kind() const { return m_kind; }
    // The transport's own description, for logs only.
    QString detail() const { return m_detail; }

private:
    Kind m_kind;
    QString m_detail;
};

// The auth service refused a request. `code` is the service's error code ("otp_expired",
// "over_email_send_rate_limit", "invalid_credentials", ...), empty when the answer named none; the sentence is the
// service's message, made a complete sentence.
class AuthError : public AppError
{
public:
    AuthError(int status, const QString &code, const QString &serverMessage, QStringList weakPasswordReasons = {});

    int status() const { return m_status; }
    QString code() const { return m_code; }
    QString serverMessage() const { return m_serverMessage; }
    QStringList weakPasswordReasons() const { return m_weakPasswordReasons; }
    // 5xx and gateway failures: the request may work later, and a session must not be dropped over it.
    bool isRetryable() const;
    // The codes after which the session can never be refreshed again.
    bool endsSession() const;

private:
    int m_status;
    QString m_code;
    QString m_serverMessage;
    QStringList m_weakPasswordReasons;
};

// An auth call that needs a session ran while nobody was signed in.
class NotSignedInError : public AppError
{
public:
    NotSignedInError();
};

// The REST service refused a request. `code` is a PostgreSQL SQLSTATE ("42703": unknown column, "23505": unique
// violation) or a PostgREST code ("PGRST116"); empty when the body carried none.
class PostgrestError : public AppError
{
public:
    PostgrestError(int status, const QString &code, const QString &serverMessage, const QString &details,
                   const QString &hint);

    int status() const { return m_status; }
    QString code() const { return m_code; }
    QString serverMessage() const { return m_serverMessage; }
    QString details() const { return m_details; }
    QString hint() const { return m_hint; }

private:
    int m_status;
    QString m_code;
    QString m_serverMessage;
    QString m_details;
    QString m_hint;
};

// The storage service refused a request. Storage answers HTTP 400 for most refusals and puts the meaningful status
// in `statusCode` ("404", "409", "403", "413").
class StorageError : public AppError
{
public:
    StorageError(int status, const QString &statusCode, const QString &code, const QString &serverMessage);

    int status() const { return m_status; }
    QString statusCode() const { return m_statusCode; }
    QString code() const { return m_code; }
    QString serverMessage() const { return m_serverMessage; }

private:
    int m_status;
    QString m_statusCode;
    QString m_code;
    QString m_serverMessage;
};

// A realtime channel could not be joined or was closed by the server. `reason` is the server's text when it gave
// one ("InvalidJWTToken: Token has expired 12 seconds ago").
class RealtimeError : public AppError
{
public:
    enum class Kind { refused, timedOut, closed };

    RealtimeError(Kind kind, const QString &reason);

    Kind kind() const { return m_kind; }
    QString reason() const { return m_reason; }

private:
    Kind m_kind;
    QString m_reason;
};

// A service message turned into a sentence: trimmed, first letter capitalised, ending in a full stop unless it
// already ends in punctuation. Empty text gives `fallback`.
QString serverSentence(const QString &message, const QString &fallback);

} // namespace tandro
