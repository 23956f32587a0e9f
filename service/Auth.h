// The auth service under /auth/v1, speaking GoTrue's wire form for the flows Tandro uses: sign-up with or without
// e-mail confirmation, password, refresh-token and PKCE grants, e-mailed codes and links, password reset, user
// update and sign-out. It also verifies the access tokens every other part of the service trusts.
#pragma once

#include "service/HttpServer.h"
#include "service/Rows.h"
#include "service/Service.h"
#include "service/Timestamp.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace tandro::service {

class Database;
class Outbox;
class Secrets;

// The outcome of checking a bearer token.
struct TokenCheck
{
    enum class Status { valid, anonymous, missing, invalid, expired, sessionEnded };
    Status status = Status::missing;
    Caller caller;
    qint64 expiredSecondsAgo = 0;
};

class Auth
{
public:
    Auth(Database &database, Rows &rows, const Secrets &secrets, Outbox &outbox, const ServiceOptions &options);

    // Must be called once the service's address is known (links in mails point at it).
    void setServiceUrl(const QUrl &url) { m_serviceUrl = url; }
    // Creates the auth tables (idempotent).
    static QString createStatements();

    // Answers a request whose path lies under /auth/v1 (`path` is the rest, e.g. "/token").
    HttpResponse handle(const HttpRequest &request, const QString &path);

    // Checks a bearer token: the publishable key is anonymous; an access token must be signed by this service,
    // unexpired, and its session still open.
    TokenCheck verifyBearer(QByteArrayView token) const;
    // The bearer token of a request's Authorization header, or empty.
    static QByteArray bearerOf(const HttpRequest &request);

    // Forgets the user (the account is being deleted): its sessions end, so its access and refresh tokens stop
    // working at once, and its pending codes and links with it. Runs inside the caller's transaction.
    void removeUser(const QString &userId);

private:
    struct User;
    struct MailPlan;
    class Failure;

    HttpResponse signUp(const HttpRequest &request, const QJsonObject &body);
    HttpResponse token(const HttpRequest &request, const QJsonObject &body);
    HttpResponse passwordGrant(const QJsonObject &body);
    HttpResponse refreshGrant(const QJsonObject &body);
    HttpResponse pkceGrant(const QJsonObject &body);
    HttpResponse verifyPost(const HttpRequest &request, const QJsonObject &body);
    HttpResponse verifyGet(const HttpRequest &request);
    HttpResponse otp(const HttpRequest &request, const QJsonObject &body);
    HttpResponse recover(const HttpRequest &request, const QJsonObject &body);
    HttpResponse resend(const HttpRequest &request, const QJsonObject &body);
    HttpResponse getUser(const HttpRequest &request);
    HttpResponse updateUser(const HttpRequest &request, const QJsonObject &body);
    HttpResponse logout(const HttpRequest &request);

    std::optional<User> userByEmail(const QString &email) const;
    std::optional<User> userById(const QString &id) const;
    // The user whose `column` holds `value`.
    std::optional<User> userWhere(const QString &column, const QString &value) const;
    User createUser(const QString &email, const QString &passwordHash, const QJsonObject &metadata, bool confirmed);
    QJsonObject userJson(const User &user) const;
    QJsonObject issueSession(const QString &userId, const QString &method);
    QJsonObject sessionFor(const User &user, const QString &sessionId, const QByteArray &refreshToken,
                           const QString &method);
    QString hashPassword(const QString &password) const;
    bool verifyPassword(const QString &password, const QString &hash) const;
    // Sends a mail with a fresh code and link of `type`, unless one of its kind went out within the interval.
    void sendMail(const User &user, const QString &type, const QString &redirect, const QJsonObject &pkce,
                  const QString &toAddress = QString());
    // The user whose code or link of `type` this is; throws Failure (otp_expired) otherwise and counts failures.
    User consumeOtp(const HttpRequest &request, const QString &type, const QString &email, const QString &code,
                    const QString &tokenHash, bool *isPkce);
    QString allowedRedirect(const QString &requested) const;
    // Request checks that throw Failure: a well-formed e-mail address (answered normalised), a long enough
    // password, and a PKCE challenge with its method (optionalPkce: none when the body names neither).
    static QString validEmail(const QJsonValue &value);
    static void checkPasswordLength(const QString &password);
    static QJsonObject pkceFlow(const QJsonObject &body);
    static QJsonObject optionalPkce(const QJsonObject &body);
    void checkAddressLimit(const HttpRequest &request) const;
    void noteAddressFailure(const HttpRequest &request);
    std::optional<TokenCheck> requireUser(const HttpRequest &request, HttpResponse *refusal) const;
    HttpResponse failure(const HttpRequest &request, const Failure &error) const;

    Database &m_db;
    Rows &m_rows;
    const Secrets &m_secrets;
    Outbox &m_outbox;
    ServiceOptions m_options;
    QUrl m_serviceUrl;
    mutable QString m_dummyHash; // compared against for unknown e-mails, so timing doesn't tell who has an account
    QHash<QString, QList<Micros>> m_failuresByAddress;
};

} // namespace tandro::service
