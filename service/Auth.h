// The auth service under /auth/v1, speaking GoTrue's wire form for the flows Tandro uses: sign-up with or without
// e-mail confirmation, password, refresh-token and PKCE grants, e-mailed codes and links, password reset, user
// update and sign-out. It also verifies the access tokens every other part of the service trusts.
#pragma once

#include "service/HttpServer.h"
#include "service/RateLimiter.h"
#include "service/Rows.h"
#include "service/Service.h"
#include "service/SignInGuard.h"
#include "service/Timestamp.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace tandro::service {

class Database;
class Outbox;
class PasswordHasher;
class Secrets;
struct PasswordResult;
struct PasswordWork;

// The outcome of checking a bearer token.
struct TokenCheck
{
    enum class Status { valid, anonymous, missing, invalid, expired, sessionEnded };
    Status status = Status::missing;
    Caller caller;
    qint64 expiredSecondsAgo = 0;
};

// Lives on the service's worker thread. Password hashing runs on the service's password pool, so requests that hash
// (sign-up, sign-in, password change) are answered later; everything else is answered at once.
class Auth
{
public:
    // `hasher` is the service's one pool for password work, shared with the other parts that check passwords.
    Auth(Database &database, Rows &rows, const Secrets &secrets, Outbox &outbox, PasswordHasher &hasher,
         const ServiceOptions &options);
    ~Auth();

    // Must be called once the service's address is known (links in mails point at it).
    void setServiceUrl(const QUrl &url) { m_serviceUrl = url; }
    // Creates the auth tables (idempotent).
    static QString createStatements();

    // Answers a request whose path lies under /auth/v1 (`path` is the rest, e.g. "/token"), now or later.
    void handle(const HttpRequest &request, const QString &path, const HttpResponder &responder);

    // Checks a bearer token: the publishable key is anonymous; an access token must be signed by this service,
    // unexpired, and its session still open.
    TokenCheck verifyBearer(QByteArrayView token) const;
    // The bearer token of a request's Authorization header, or empty.
    static QByteArray bearerOf(const HttpRequest &request);

    // Forgets the user (the account is being deleted): its sessions end, so its access and refresh tokens stop
    // working at once, and its pending codes and links with it. Runs inside the caller's transaction.
    void removeUser(const QString &userId);
    // Whether the account `userId` exists (was never deleted).
    bool hasUser(const QString &userId) const;

    // Forgets sign-in and code-verification counts that have aged out; the service's scheduler runs it.
    void pruneLimits();

private:
    struct User;
    struct MailPlan;
    class Failure;

    // What a request asks for, answered: synchronous handlers return their answer, the ones that hash answer
    // through the responder later and return nothing.
    std::optional<HttpResponse> route(const HttpRequest &request, const QString &path, const QJsonObject &body,
                                      const HttpResponder &responder);
    // Runs `step` and answers with what it returns or throws, in GoTrue's forms; nothing returned means `step`
    // has arranged an answer later.
    void answer(const HttpRequest &request, const HttpResponder &responder,
                const std::function<std::optional<HttpResponse>()> &step) const;
    // Starts password work on the pool and answers with what `then` makes of its result, back on this thread.
    // Throws Failure (429) when the pool is full.
    void afterPasswordWork(const HttpRequest &request, const HttpResponder &responder, PasswordWork work,
                           std::function<HttpResponse(const PasswordResult &)> then);

    std::optional<HttpResponse> signUp(const HttpRequest &request, const QJsonObject &body,
                                       const HttpResponder &responder);
    // Sign-up once the password is hashed (`passwordHash` empty when the address turned out to be taken).
    HttpResponse finishSignUp(const HttpRequest &request, const QJsonObject &body, const QString &passwordHash);
    std::optional<HttpResponse> token(const HttpRequest &request, const QJsonObject &body,
                                      const HttpResponder &responder);
    void passwordGrant(const HttpRequest &request, const QJsonObject &body, const HttpResponder &responder);
    HttpResponse refreshGrant(const QJsonObject &body);
    HttpResponse pkceGrant(const QJsonObject &body);
    HttpResponse verifyPost(const HttpRequest &request, const QJsonObject &body);
    HttpResponse verifyGet(const HttpRequest &request);
    HttpResponse otp(const HttpRequest &request, const QJsonObject &body);
    HttpResponse recover(const HttpRequest &request, const QJsonObject &body);
    HttpResponse resend(const HttpRequest &request, const QJsonObject &body);
    HttpResponse getUser(const HttpRequest &request);
    std::optional<HttpResponse> updateUser(const HttpRequest &request, const QJsonObject &body,
                                           const HttpResponder &responder);
    // The update once a new password (if any) is hashed.
    HttpResponse finishUpdateUser(const HttpRequest &request, const QJsonObject &body, const QString &userId,
                                  const QString &passwordHash);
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
    // Sends a mail with a fresh code and link of `type`, unless one of its kind went out within the interval.
    void sendMail(const User &user, const QString &type, const QString &redirect, const QJsonObject &pkce,
                  const QString &toAddress = QString());
    // The user whose code or link of `type` this is; throws Failure (otp_expired) otherwise and counts failures.
    // `mailedAt` gets when the mail that carried it went out.
    User consumeOtp(const HttpRequest &request, const QString &type, const QString &email, const QString &code,
                    const QString &tokenHash, bool *isPkce, Micros *mailedAt);
    // When the earlier confirmation mail of `userId` that carried the code or link stored as `tokenHash` went out,
    // while it is valid.
    std::optional<Micros> earlierConfirmation(const QString &userId, const QString &tokenHash) const;
    QString allowedRedirect(const QString &requested) const;
    // Request checks that throw Failure: a well-formed e-mail address (answered normalised), a long enough
    // password, and a PKCE challenge with its method (optionalPkce: none when the body names neither).
    static QString validEmail(const QJsonValue &value);
    // GoTrue's refusal of an address another account holds.
    static Failure emailTaken();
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
    PasswordHasher &m_hasher;
    SignInGuard m_signIns;
    RateLimiter m_codeFailures; // wrong codes and links per client address
    // The claims of access tokens whose signature held, by token: a token's claims never change, so its signature
    // and payload are read once rather than at every request; its expiry and session are judged at every use.
    mutable QHash<QByteArray, QJsonObject> m_signedClaims;
};

} // namespace tandro::service
