// The failures of the backend client: transport problems, and refusals of the auth, REST, storage and realtime
// services, each carrying the service's own code next to a sentence a user can read.
//
// Every message says first, in the app's own words, what failed ("Couldn't reach Tandro: ..." when no answer came,
// "Tandro's server refused the request: ..." for a refusal); a service's own text only ever follows those words,
// so it is never the whole sentence. Show a message as it stands.
#pragma once

#include "platform/Errors.h"

#include <QString>
#include <QStringList>

#include <exception>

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
    // No answer came, so the same request may well work when sent again.
    bool isRetryable() const { return true; }

private:
    Kind m_kind;
    QString m_detail;
};

// The auth service refused a request. `code` is the service's error code ("otp_expired",
// "over_email_send_rate_limit", "invalid_credentials", ...), empty when the answer named none; the sentence is the
// app's words with the service's message after them.
class AuthError : public AppError
{
public:
    AuthError(int status, const QString &code, const QString &serverMessage, QStringList weakPasswordReasons = {});
    // A failure this client finds itself (a link without a code): `sentence` is shown as it stands.
    static AuthError fromClient(const QString &code, const QString &sentence);

    int status() const { return m_status; }
    QString code() const { return m_code; }
    QString serverMessage() const { return m_serverMessage; }
    QStringList weakPasswordReasons() const { return m_weakPasswordReasons; }
    // 5xx and gateway failures: the request may work later, and a session must not be dropped over it.
    bool isRetryable() const;
    // The codes after which the session can never be refreshed again.
    bool endsSession() const;

private:
    AuthError(int status, const QString &code, const QString &serverMessage, QStringList weakPasswordReasons,
              const QString &sentence);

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

    // The query names a column the table lacks ("42703"): an older schema, which a caller may work around.
    bool isUnknownColumn() const;
    // The bearer's access token had expired: renewing the session and sending the request again can work.
    bool isExpiredToken() const;
    // The server failed rather than refused (5xx, a time-out, a lost database connection): the same request may
    // work later.
    bool isRetryable() const;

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

    // The bearer's access token had expired (not a signed URL's token, which a renewal cannot help).
    bool isExpiredToken() const;
    // The storage failed rather than refused (5xx, a time-out): the same request may work later.
    bool isRetryable() const;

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

// The app's `words` with a service's `detail` after a colon, ending in a full stop unless the detail already ends in
// punctuation; `words` alone (and a full stop) when the detail is empty.
QString withServerDetail(const QString &words, const QString &detail);

// Whether a failed backend call may work when sent again unchanged: no answer came (a time-out included), or a
// service failed rather than refused. False for cancellation and for everything else.
bool isRetryable(const std::exception &error);

} // namespace tandro
