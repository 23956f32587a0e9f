// The auth part of the backend client: sign-up, sign-in, e-mailed codes and reset links by proof-key exchange,
// password update, sign-out, the persisted session with its automatic refresh, and the stream of auth events.
#pragma once

#include "backend/AsyncQueue.h"
#include "backend/AuthSession.h"
#include "backend/BackendConfig.h"
#include "backend/BackendErrors.h"
#include "backend/Http.h"
#include "backend/SessionStorage.h"
#include "platform/Async.h"
#include "platform/EnumWords.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tandro {

enum class AuthEventKind {
    initialSession,
    signedIn,
    signedOut,
    tokenRefreshed,
    userUpdated,
    userDeleted,
    passwordRecovery,
    mfaChallengeVerified
};

inline constexpr EnumWords<AuthEventKind, 8> AuthEventWords{{{
    {AuthEventKind::initialSession, QLatin1StringView("INITIAL_SESSION")},
    {AuthEventKind::signedIn, QLatin1StringView("SIGNED_IN")},
    {AuthEventKind::signedOut, QLatin1StringView("SIGNED_OUT")},
    {AuthEventKind::tokenRefreshed, QLatin1StringView("TOKEN_REFRESHED")},
    {AuthEventKind::userUpdated, QLatin1StringView("USER_UPDATED")},
    {AuthEventKind::userDeleted, QLatin1StringView("USER_DELETED")},
    {AuthEventKind::passwordRecovery, QLatin1StringView("PASSWORD_RECOVERY")},
    {AuthEventKind::mfaChallengeVerified, QLatin1StringView("MFA_CHALLENGE_VERIFIED")},
}}};

struct AuthEvent
{
    AuthEventKind kind = AuthEventKind::initialSession;
    std::optional<AuthSession> session; // the session after the change; none when signed out

    bool operator==(const AuthEvent &) const = default;
};

// The kinds of e-mailed one-time codes.
enum class OtpType { signup, email, recovery, magicLink, invite, emailChange };

inline constexpr EnumWords<OtpType, 6> OtpTypeWords{{{
    {OtpType::signup, QLatin1StringView("signup")},
    {OtpType::email, QLatin1StringView("email")},
    {OtpType::recovery, QLatin1StringView("recovery")},
    {OtpType::magicLink, QLatin1StringView("magiclink")},
    {OtpType::invite, QLatin1StringView("invite")},
    {OtpType::emailChange, QLatin1StringView("email_change")},
}}};

enum class SignOutScope { local, global, others };

struct SignUpResult
{
    AuthUser user;
    std::optional<AuthSession> session; // none when the address must be confirmed first
};

class AuthClient;

// One listener's events, "INITIAL_SESSION" first (with the stored session, refreshed first when it had expired,
// or none), then every later change in order. Unregisters itself when destroyed. Move-only.
class AuthEventStream
{
public:
    AuthEventStream(AuthEventStream &&other) noexcept;
    AuthEventStream &operator=(AuthEventStream &&other) noexcept;
    ~AuthEventStream();

    // The next event; nothing once the client is gone. Throws CancelledError when `token` is cancelled first.
    QCoro::Task<std::optional<AuthEvent>> next(CancelToken token) const { return m_queue.next(std::move(token)); }

private:
    friend class AuthClient;
    AuthEventStream(std::function<void()> unregister, AsyncQueue<AuthEvent> queue);

    std::function<void()> m_unregister;
    AsyncQueue<AuthEvent> m_queue;
};

// The auth client. Thread-safe: the session is guarded by a lock, requests go out on the calling thread, and one
// refresh at a time runs however many callers need a fresh token (the others wait for it). Renewals always run on
// the client's thread, the one that called start(), whichever thread asked for them: a caller that stops waiting,
// because its token was cancelled or its thread's event loop ended, leaves the renewal to settle for the others.
//
// The session is loaded from `storage` by start(). An automatic refresh runs every 30 s on `clock`
// and renews the access token once it has 90 s or less left; `session()` renews one with 30 s or less left before
// handing it out. A refresh that fails for want of a network keeps the session; one the service refuses for good
// (the refresh token is unknown, used or expired) signs out with "SIGNED_OUT".
//
// Failures: AuthError (with the service's code) for refusals, NetworkError when no answer came, NotSignedInError
// for calls that need a session, CancelledError when the caller's token is cancelled.
class AuthClient
{
public:
    // The key of the session in `storage`, and of the verifier kept between a request for a link and its exchange.
    static constexpr QLatin1StringView SessionKey{"session"};
    static constexpr QLatin1StringView CodeVerifierKey{"code-verifier"};

    AuthClient(BackendConfig config, std::shared_ptr<SessionStorage> storage, SteadyClock &clock);
    ~AuthClient();

    // Loads the stored session and starts the automatic refresh on the calling thread, which becomes the client's
    // thread: its event loop runs every renewal from then on and must last as long as the client. Every call waits
    // for the stored session, so nothing proceeds before start().
    void start();
    AuthClient(const AuthClient &) = delete;
    AuthClient &operator=(const AuthClient &) = delete;

    AuthEventStream authStateChanges();

    // A new account. With confirmation on, the answer has no session and the service e-mails a link and a code.
    QCoro::Task<SignUpResult> signUp(QString email, QString password, CancelToken token);
    QCoro::Task<AuthSession> signIn(QString email, QString password, CancelToken token);
    // Checks an e-mailed code: "SIGNED_IN", and for a recovery code then "PASSWORD_RECOVERY".
    QCoro::Task<AuthSession> verifyOtp(QString email, QString code, OtpType type, CancelToken token);
    // E-mails a reset link (to `redirectTo` with a one-time code) and a code; keeps the proof-key verifier.
    QCoro::Task<> resetPasswordForEmail(QString email, QUrl redirectTo, CancelToken token);
    // Exchanges the code of an opened link with the kept verifier: "SIGNED_IN", and for a reset link then
    // "PASSWORD_RECOVERY". A link that carries an error throws it as an AuthError with the link's error code.
    QCoro::Task<AuthSession> sessionFromURL(QUrl url, CancelToken token);
    QCoro::Task<AuthSession> exchangeCodeForSession(QString authCode, CancelToken token);
    // Sets a new password for the signed-in user: "USER_UPDATED".
    QCoro::Task<AuthUser> updatePassword(QString password, CancelToken token);
    // Forgets the session here whatever the service answers ("SIGNED_OUT"); the service's refusal is not thrown.
    QCoro::Task<> signOut(SignOutScope scope, CancelToken token);

    // The session with a usable access token, renewed first when it is about to expire. NotSignedInError when
    // nobody is signed in.
    QCoro::Task<AuthSession> session(CancelToken token);
    // The access token for a request, renewed as in session(); none while signed out.
    QCoro::Task<std::optional<QString>> accessToken(CancelToken token);
    // Renews the session now (joining a renewal that is already running).
    QCoro::Task<AuthSession> refreshSession(CancelToken token);
    // The session as held right now, without any renewal; none while signed out or before it has been loaded.
    std::optional<AuthSession> currentSession() const;

    // Called on the emitting thread after every event, for the client's own parts (realtime tokens). Renewals emit
    // on the client's thread; sign-in, sign-out and the other calls on their caller's.
    using Observer = std::function<void(const AuthEvent &)>;
    quint64 addObserver(Observer observer);
    void removeObserver(quint64 id);

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

// The error of an auth answer with a failing status, read from either error body form the service uses.
AuthError authErrorFromResponse(const HttpResponse &response);

} // namespace tandro
