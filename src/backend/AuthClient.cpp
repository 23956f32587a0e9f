// The auth client: requests of the auth service, the session kept under a lock and in storage, its renewal, and
// the event fan-out.
#include "backend/AuthClient.h"

#include "backend/BackendErrors.h"
#include "backend/Pkce.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/TimeContext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QThread>
#include <QUrlQuery>

#include <map>
#include <utility>
#include <vector>

// Requests to the auth service are built by `authRequest` and sent through `call`, which turns a
// refusal into an exception; a new session then goes to `adoptSession`, which sets it in memory,
// writes it to storage and only then announces it. `start()` begins the load of the stored session
// and the periodic renewal, and calls that wait for `loaded` stay suspended until that load has
// ended. Callers needing a renewal meet in `sharedRefresh` and share one request, and `generation`
// decides whether its result still applies. The coroutines hold `Core` by shared pointer, so that
// state can outlive the client. Its mutex is not held across a co_await.
Q_LOGGING_CATEGORY(lcAuth, "tandro.backend.auth")

namespace tandro {
namespace {

// The error format this client reads: {"code": "<error code>", "message": ...}.
constexpr QByteArrayView ApiVersion("2024-01-01");
// With this tick and the margin below, a session with 100 seconds left is not yet due; at the next
// tick it has about 70 left and is renewed. Should that fail, the tick at about 40 seconds tries
// again before the session counts as expired at 30.
constexpr std::chrono::seconds AutoRefreshTick{30};
constexpr qint64 AutoRefreshMargin = 90; // seconds left when the tick renews
// Smaller than the automatic margin on purpose of use: a session with 60 seconds left is still
// handed to callers as it is, while the tick already renews it. Only below 30 seconds does a
// caller have to wait for a renewal.
constexpr qint64 ExpiryMargin = 30;      // seconds left when a session counts as expired
constexpr QLatin1StringView RecoverySuffix("/recovery");

constexpr QLatin1StringView KeyPassword("password");
constexpr QLatin1StringView KeyCodeChallenge("code_challenge");
constexpr QLatin1StringView KeyCodeChallengeMethod("code_challenge_method");
constexpr QLatin1StringView KeyAuthCode("auth_code");
constexpr QLatin1StringView KeyCodeVerifier("code_verifier");
constexpr QLatin1StringView KeyErrorCode("error_code");
constexpr QLatin1StringView KeyMsg("msg");
constexpr QLatin1StringView KeyErrorDescription("error_description");
constexpr QLatin1StringView KeyWeakPassword("weak_password");
constexpr QLatin1StringView KeyReasons("reasons");

QString scopeWord(SignOutScope scope)
{
    switch (scope) {
    case SignOutScope::local:
        return QStringLiteral("local");
    case SignOutScope::global:
        return QStringLiteral("global");
    case SignOutScope::others:
        return QStringLiteral("others");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers
    // that warn about unhandled enumerators point here when a scope is added.
    return QString();
}

} // namespace

// The state shared by the client, its coroutines and its streams. The const members are set once
// and read without the lock; the session, the generation, the running renewal, `home` and both
// maps are read and changed under `mutex`. `loaded` has a lock of its own and is never replaced.
struct AuthClient::Core
{
    Core(BackendConfig configValue, std::shared_ptr<SessionStorage> storageValue, SteadyClock &clockValue)
        : config(std::move(configValue))
        , http(clockValue)
        , storage(std::move(storageValue))
        , clock(&clockValue)
    {}

    struct Listener
    {
        AsyncQueue<AuthEvent> queue;
        // Changed under the core's mutex together with the push of the first event, so a stream
        // begins with INITIAL_SESSION whatever happens meanwhile.
        bool started = false; // INITIAL_SESSION delivered; later events go straight in
    };

    const BackendConfig config;
    const Http http;
    const std::shared_ptr<SessionStorage> storage;
    // Not owned: the clock passed to the constructor must live as long as the renewal loop can
    // still be sleeping on it.
    SteadyClock *const clock;
    const CancelToken lifetime; // cancelled when the client goes

    mutable QMutex mutex;
    bool started = false;
    // Made by start() on the client's thread, which runs every renewal; gone with the client.
    QObject *home = nullptr;
    std::optional<AuthSession> session;
    quint64 generation = 0; // moves on every sign-in and sign-out, so a late renewal cannot undo either
    // Says that the load has ended, not that it found a session: it is settled with true after a
    // failed read as well.
    SharedOutcome<bool> loaded;
    // Holds a value only while a renewal is under way; its presence is what makes later callers
    // join instead of starting another.
    std::optional<SharedOutcome<AuthSession>> refreshing;
    std::map<quint64, Listener> listeners;
    // Ids start at 1 and only count up, so the id of a removed listener is not given to a new one,
    // and a late removal cannot hit the wrong entry.
    quint64 nextListener = 1;
    std::map<quint64, Observer> observers;
    quint64 nextObserver = 1;
};

namespace {

using Core = AuthClient::Core;
using Observer = AuthClient::Observer;

// Builds a request without sending it. With no `body` the request gets neither content nor a
// content type, as for the sign-out; `accessToken` is given for calls made in a user's name and
// left out for those that obtain a session.
HttpRequest authRequest(const Core &core, QByteArray method, const QString &path, const QueryItems &query,
                        const std::optional<QJsonObject> &body, const std::optional<QString> &accessToken)
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = withQuery(core.config.endpoint(QString(QStringLiteral("/auth/v1") + path)), query);
    request.timeout = core.config.requestTimeout;
    core.config.authorize(request, accessToken);
    request.setHeader("X-Supabase-Api-Version", ApiVersion.toByteArray());
    request.setHeader("Accept", "application/json");
    if (body) {
        request.setHeader("Content-Type", "application/json;charset=UTF-8");
        request.body = json::compact(*body);
    }
    return request;
}

// The parameters are taken by value because they must stay alive in the coroutine while it is
// suspended. A caller gets back successful answers only, so it can go straight on to parsing the
// body.
QCoro::Task<HttpResponse> call(std::shared_ptr<Core> core, HttpRequest request, CancelToken token)
{
    HttpResponse response = co_await core->http.send(std::move(request), token);
    // An answer that arrives after the cancellation is thrown away here, before a caller can adopt
    // a session from it.
    token.throwIfCancelled();
    if (!response.isSuccess()) {
        throw authErrorFromResponse(response);
    }
    co_return response;
}

QJsonObject bodyObject(const HttpResponse &response)
{
    return json::parseObject(response.body);
}

void emitEvent(const std::shared_ptr<Core> &core, const AuthEvent &event)
{
    // The observers are copied under the lock and called after it is released: QMutex is not
    // recursive, so an observer that calls back into the client, say for `currentSession()`, would
    // otherwise deadlock. For the same reason an observer removed while an event is going out may
    // still receive that one event.
    std::vector<Observer> observers;
    {
        QMutexLocker locker(&core->mutex);
        for (auto &entry : core->listeners) {
            if (entry.second.started) {
                // Pushing with the lock held is fine: `push` never waits for room, and the reader
                // resumes through its own event loop rather than inside this call. Listeners that
                // have not started are passed over, since their INITIAL_SESSION will carry the
                // session as it is by then.
                entry.second.queue.push(event);
            }
        }
        for (const auto &entry : core->observers) {
            observers.push_back(entry.second);
        }
    }
    qCDebug(lcAuth).noquote() << "event" << AuthEventWords.text(event.kind);
    for (const Observer &observer : observers) {
        observer(event);
    }
}

QCoro::Task<> persist(std::shared_ptr<Core> core, std::optional<AuthSession> session)
{
    // No session means the stored one is deleted, so a later start does not bring back a user who
    // signed out.
    if (session) {
        co_await core->storage->write(AuthClient::SessionKey, json::compact(session->toJson()));
    } else {
        co_await core->storage->remove(AuthClient::SessionKey);
    }
}

// Takes a new session (sign-in, verify, exchange), stores it and tells the listeners.
QCoro::Task<AuthSession> adoptSession(std::shared_ptr<Core> core, AuthSession session, std::vector<AuthEventKind> kinds)
{
    {
        QMutexLocker locker(&core->mutex);
        core->session = session;
        // Moved in the same locked step as the session. A renewal started at generation 4 finds 5
        // when it returns and leaves the new session alone.
        ++core->generation;
    }
    // Storage comes before the events, so whoever reacts to an event finds the session already
    // written. If the write throws, no event goes out, though the session in memory has changed.
    co_await persist(core, session);
    for (const AuthEventKind kind : kinds) {
        emitEvent(core, AuthEvent{kind, session});
    }
    co_return session;
}

// Forgets the session of generation `generation` (any, when none is given); tells the listeners "SIGNED_OUT".
QCoro::Task<> dropSession(std::shared_ptr<Core> core, std::optional<quint64> generation)
{
    {
        QMutexLocker locker(&core->mutex);
        // A renewal passes the generation it started with, so its refusal cannot sign out a user
        // who has signed in again since. A sign-out passes none and drops whatever session is
        // there, and it announces SIGNED_OUT even when there was none.
        if (generation && *generation != core->generation) {
            co_return;
        }
        core->session.reset();
        ++core->generation;
    }
    co_await persist(core, std::nullopt);
    emitEvent(core, AuthEvent{AuthEventKind::signedOut, std::nullopt});
}

// One renewal with the refresh token of generation `generation`; settles `outcome` for everyone waiting on it.
QCoro::Task<> runRefresh(std::shared_ptr<Core> core, SharedOutcome<AuthSession> outcome, QString refreshToken,
                         quint64 generation)
{
    std::optional<AuthSession> session;
    // The exception is kept for later because C++ does not allow co_await inside a catch handler,
    // and the failure path may have to await `dropSession`.
    std::exception_ptr failure;
    try {
        HttpRequest request = authRequest(*core, "POST", QStringLiteral("/token"),
                                          QueryItems{{QStringLiteral("grant_type"), KeyRefreshToken}},
                                          QJsonObject{{KeyRefreshToken, refreshToken}}, std::nullopt);
        // Sent with the client's own `lifetime` token, not a caller's: the request is stopped by
        // the end of the client, while a single caller giving up has no effect on it.
        const HttpResponse response = co_await call(core, std::move(request), core->lifetime);
        session = AuthSession::fromJson(bodyObject(response), TimeContext::now());
    } catch (...) {
        failure = std::current_exception();
    }

    bool current = false;
    bool expired = true;
    {
        QMutexLocker locker(&core->mutex);
        // Clearing the running renewal and setting the new session happen under one lock. Anyone
        // calling `sharedRefresh` therefore sees either the renewal to join or the renewed
        // session, and cannot start a second request with the old refresh token in between.
        core->refreshing.reset();
        current = core->generation == generation;
        if (current && session) {
            core->session = session;
        }
        // Margin 0 asks whether the access token has really run out, not whether it soon will.
        // Only the failure path below uses the answer.
        expired = !core->session || core->session->expiresWithin(0, TimeContext::now());
    }
    if (session) {
        if (!current) {
            // Signed out or in again meanwhile: this renewal belongs to a session that is gone.
            outcome.fail(std::make_exception_ptr(NotSignedInError()));
            co_return;
        }
        // The outcome is settled last, so a caller that resumes with the renewed session finds it
        // stored and the TOKEN_REFRESHED event already sent.
        co_await persist(core, session);
        emitEvent(core, AuthEvent{AuthEventKind::tokenRefreshed, session});
        outcome.succeed(*session);
        co_return;
    }

    bool endsSession = false;
    try {
        std::rethrow_exception(failure);
    } catch (const AuthError &error) {
        qCInfo(lcAuth).noquote() << "renewal refused:" << error.status() << error.code();
        // Two kinds of refusal end the session: one that says so itself, and one that is not worth
        // retrying once the access token has run out. With, say, 60 seconds left, the second kind
        // leaves the session in place, because its access token can still be used.
        endsSession = error.endsSession() || (!error.isRetryable() && expired);
    } catch (...) {
        // No answer: the session stays for the next try.
    }
    if (endsSession) {
        co_await dropSession(core, generation);
    }
    // Everyone waiting gets the original exception, whether or not the session was dropped.
    outcome.fail(failure);
}

// Runs `work` on the client's thread: at once when already there (or before start(), when there is no such thread
// yet), else queued to its event loop.
void runOnHome(const std::shared_ptr<Core> &core, std::function<void()> work)
{
    {
        // The lock is held through the post, because the destructor takes `home` away under the
        // same lock: the object cannot be deleted between the check and the post.
        QMutexLocker locker(&core->mutex);
        if (core->home && core->home->thread() != QThread::currentThread()) {
            postTo(core->home, std::move(work));
            return;
        }
    }
    // Called with the lock released, since the renewal started this way locks the same mutex
    // itself.
    work();
}

QCoro::Task<AuthSession> sharedRefresh(std::shared_ptr<Core> core, CancelToken token)
{
    std::optional<SharedOutcome<AuthSession>> outcome;
    QString refreshToken;
    quint64 generation = 0;
    bool start = false;
    {
        // Looking for a running renewal and registering a new one is a single locked step. If
        // three callers arrive together, the first creates the outcome and sets `start`, the other
        // two copy it, and one request goes out for all three.
        QMutexLocker locker(&core->mutex);
        if (!core->session) {
            throw NotSignedInError();
        }
        if (!core->refreshing) {
            core->refreshing.emplace();
            start = true;
            // Read together with the generation, so that the two describe the same session even if
            // a sign-in follows right after the unlock.
            refreshToken = core->session->refreshToken;
            generation = core->generation;
        }
        outcome = core->refreshing;
    }
    if (start) {
        // Runs on its own, on the client's thread: a caller that gives up waiting, or whose thread ends, neither
        // stops the renewal for the others nor leaves it unsettled.
        runOnHome(core, [core, outcome = *outcome, refreshToken, generation] {
            runRefresh(core, outcome, refreshToken, generation);
        });
    }
    // Ends with the renewed session, the failure of the renewal, or CancelledError for this caller
    // alone when its own token is cancelled.
    AuthSession session = co_await outcome->wait(token);
    token.throwIfCancelled();
    co_return session;
}

QCoro::Task<> loadStoredSession(std::shared_ptr<Core> core)
{
    try {
        std::optional<AuthSession> stored;
        const std::optional<QByteArray> bytes = co_await core->storage->read(AuthClient::SessionKey);
        // Removing the stored bytes needs a co_await, which a catch handler may not contain, so
        // the handler only leaves this flag.
        bool unreadable = false;
        if (bytes) {
            try {
                stored = AuthSession::fromJson(json::parseObject(*bytes), TimeContext::now());
            } catch (const DecodeError &) {
                unreadable = true;
            }
        }
        if (unreadable) {
            qCWarning(lcAuth) << "the stored session is unreadable and was dropped";
            co_await core->storage->remove(AuthClient::SessionKey);
        }
        {
            QMutexLocker locker(&core->mutex);
            // This cannot overwrite a newer session: the calls that sign in or out wait for
            // `loaded` first, and that is settled only at the end of this function.
            core->session = stored;
        }
        // Renewed before `loaded` is settled, so callers waiting for the load do not first see a
        // session that is about to expire.
        if (stored && stored->expiresWithin(ExpiryMargin, TimeContext::now())) {
            try {
                co_await sharedRefresh(core, core->lifetime);
            } catch (const CancelledError &) {
                // Cancellation means the client is going away. It has to leave the whole load
                // instead of being logged as a failed renewal by the next handler.
                throw;
            } catch (const std::exception &) {
                // Offline at start: the stored session stays, and the next tick tries again.
                qCInfo(lcAuth) << "the stored session could not be renewed at start";
            }
        }
    } catch (const CancelledError &) {
    } catch (const std::exception &error) {
        qCWarning(lcAuth) << "loading the stored session failed:" << error.what();
    }
    // Reached on every path above, including a failed read and a cancellation. Without it, the
    // calls waiting for the load would stay suspended; after a failed read they go on as signed
    // out.
    core->loaded.succeed(true);
}

QCoro::Task<> autoRefreshLoop(std::shared_ptr<Core> core)
{
    try {
        // The first sleep begins only after the load, which does its own renewal when the stored
        // session is close to its end.
        co_await core->loaded.wait(core->lifetime);
        for (;;) {
            co_await sleepFor(*core->clock, AutoRefreshTick, core->lifetime);
            bool due = false;
            {
                QMutexLocker locker(&core->mutex);
                // A renewal already under way is left to those waiting for it, and the loop simply
                // looks again at the next tick.
                due = core->session && !core->refreshing &&
                      core->session->expiresWithin(AutoRefreshMargin, TimeContext::now());
            }
            if (!due) {
                continue;
            }
            try {
                co_await sharedRefresh(core, core->lifetime);
            } catch (const CancelledError &) {
                throw;
            } catch (const std::exception &) {
                // Logged by the renewal; the next tick tries again while a session remains.
            }
        }
    } catch (const CancelledError &) {
    } catch (const std::exception &error) {
        qCWarning(lcAuth) << "the automatic renewal stopped:" << error.what();
    }
}

QCoro::Task<> deliverInitialSession(std::shared_ptr<Core> core, quint64 listenerId)
{
    try {
        co_await core->loaded.wait(core->lifetime);
    } catch (const CancelledError &) {
        co_return;
    }
    // The first event and the `started` flag change under the lock that `emitEvent` also takes. An
    // event is therefore either reflected in the session sent here or pushed after it, and none
    // slips in ahead of INITIAL_SESSION.
    QMutexLocker locker(&core->mutex);
    const auto it = core->listeners.find(listenerId);
    // The stream may have been destroyed, and its entry erased, while the load was still running.
    if (it == core->listeners.end()) {
        co_return;
    }
    it->second.queue.push(AuthEvent{AuthEventKind::initialSession, core->session});
    it->second.started = true;
}

// Gives a session fit for a request. With 60 seconds left it is returned without a network call;
// with 20 left the caller waits for a renewal, either joined or started here.
QCoro::Task<AuthSession> validSession(std::shared_ptr<Core> core, CancelToken token)
{
    co_await core->loaded.wait(token);
    std::optional<AuthSession> session;
    {
        QMutexLocker locker(&core->mutex);
        session = core->session;
    }
    if (!session) {
        throw NotSignedInError();
    }
    if (!session->expiresWithin(ExpiryMargin, TimeContext::now())) {
        co_return *session;
    }
    co_return co_await sharedRefresh(core, token);
}

struct PkcePair
{
    QString verifier;
    QString challenge;
};

// Makes the pair for a flow that finishes through a link. The challenge goes out with the request,
// while the verifier stays in storage until `exchangeCodeForSession` reads it back. Sign-up and
// password reset use the same storage key, so the link of the latest request is the one that can
// be completed.
QCoro::Task<PkcePair> startProofKey(std::shared_ptr<Core> core, bool recovery)
{
    PkcePair pair;
    pair.verifier = makeCodeVerifier();
    pair.challenge = codeChallenge(pair.verifier);
    // The suffix carries the purpose of the link across a restart: a verifier "abc" is stored as
    // "abc/recovery" for a password reset, and the exchange then knows to announce a password
    // recovery.
    const QString stored = recovery ? pair.verifier + RecoverySuffix : pair.verifier;
    co_await core->storage->write(AuthClient::CodeVerifierKey, stored.toUtf8());
    co_return pair;
}

} // namespace

// Looks for the code in the body's two code fields, then in the header, then in the OAuth field,
// and takes the first that is not empty. For {"error": "invalid_request", "error_description":
// "Bad link"} the code becomes "invalid_request" and the message "Bad link".
AuthError authErrorFromResponse(const HttpResponse &response)
{
    // A gateway page or an empty body gives an empty object: the status and the header code are all there is.
    const QJsonObject body = QJsonDocument::fromJson(response.body).object();
    const auto text = [&body](QLatin1StringView key) { return json::lenientString(body, key, QString()); };
    QString code = text(KeyCode);
    if (code.isEmpty()) {
        code = text(KeyErrorCode);
    }
    if (code.isEmpty()) {
        code = QString::fromUtf8(response.header("x-sb-error-code"));
    }
    if (code.isEmpty()) {
        code = text(KeyError); // the OAuth form: {"error": "invalid_request", "error_description": ...}
    }
    QString message;
    // The order runs from the fullest text to the barest: the OAuth error word serves as the
    // message only when the answer has no sentence to offer.
    for (const QLatin1StringView key : {KeyMessage, KeyMsg, KeyErrorDescription, KeyError}) {
        message = text(key);
        if (!message.isEmpty()) {
            break;
        }
    }
    QStringList reasons;
    // A missing key gives an undefined value, which is not an object, so the reasons stay empty
    // for other errors.
    if (const QJsonValue weak = body.value(KeyWeakPassword); weak.isObject()) {
        for (const QJsonValue reason : weak.toObject().value(KeyReasons).toArray()) {
            reasons.append(reason.toString());
        }
    }
    return AuthError(response.status, code, message, reasons);
}

AuthEventStream::AuthEventStream(std::function<void()> unregister, AsyncQueue<AuthEvent> queue)
    : m_unregister(std::move(unregister))
    , m_queue(std::move(queue))
{}

// The source's callback is replaced with an empty one, because a std::function that was merely
// moved from is left in an unspecified state, and its destructor could then unregister the
// listener this stream has taken over.
AuthEventStream::AuthEventStream(AuthEventStream &&other) noexcept
    : m_unregister(std::exchange(other.m_unregister, nullptr))
    , m_queue(other.m_queue)
{}

AuthEventStream &AuthEventStream::operator=(AuthEventStream &&other) noexcept
{
    if (this != &other) {
        // The listener held so far is unregistered first; otherwise the core would go on filling a
        // queue that nobody reads.
        if (m_unregister) {
            m_unregister();
        }
        m_unregister = std::exchange(other.m_unregister, nullptr);
        m_queue = other.m_queue;
    }
    return *this;
}

AuthEventStream::~AuthEventStream()
{
    if (m_unregister) {
        m_unregister();
    }
}

AuthClient::AuthClient(BackendConfig config, std::shared_ptr<SessionStorage> storage, SteadyClock &clock)
    : m_core(std::make_shared<Core>(std::move(config), std::move(storage), clock))
{}

void AuthClient::start()
{
    {
        QMutexLocker locker(&m_core->mutex);
        if (m_core->started) {
            return;
        }
        // Set together with `home` before the coroutines below begin, because the load may already
        // need a renewal, and that is sent to the thread of `home`. A second call returns above,
        // so there is one loop per client.
        m_core->started = true;
        m_core->home = new QObject();
    }
    loadStoredSession(m_core);
    autoRefreshLoop(m_core);
}

AuthClient::~AuthClient()
{
    // Ends the renewal loop, the waits for the load and a renewal request in flight. Those
    // coroutines hold the core themselves, so they can still finish after the client is gone.
    m_core->lifetime.cancel();
    QMutexLocker locker(&m_core->mutex);
    for (auto &entry : m_core->listeners) {
        // Readers still receive the events already queued, and then the end of the stream.
        entry.second.queue.close();
    }
    m_core->listeners.clear();
    m_core->observers.clear();
    // A renewal still queued for the client's thread will never run: its waiters learn it here.
    if (m_core->refreshing) {
        // Waiters resume through their own event loops, so none of their code runs here under the
        // lock. If a running renewal settles the same outcome later, that is ignored, as the first
        // result stands.
        m_core->refreshing->fail(std::make_exception_ptr(CancelledError()));
    }
    if (QObject *home = std::exchange(m_core->home, nullptr)) {
        // A QObject may only be deleted directly on the thread it lives on; from another thread
        // the deletion is handed to that thread's event loop.
        if (home->thread() == QThread::currentThread()) {
            delete home;
        } else {
            home->deleteLater();
        }
    }
}

AuthEventStream AuthClient::authStateChanges()
{
    AsyncQueue<AuthEvent> queue;
    quint64 id = 0;
    {
        QMutexLocker locker(&m_core->mutex);
        id = m_core->nextListener++;
        m_core->listeners.emplace(id, Core::Listener{queue, false});
    }
    // Must follow the registration, as it looks the listener up by id. If the load has already
    // ended, the first event is queued without a wait.
    deliverInitialSession(m_core, id);
    // Weak, so a stream kept after the client does not keep the core alive; its unregistering then
    // does nothing.
    const std::weak_ptr<Core> weak = m_core;
    return AuthEventStream(
        [weak, id] {
            if (const std::shared_ptr<Core> core = weak.lock()) {
                QMutexLocker locker(&core->mutex);
                core->listeners.erase(id);
            }
        },
        queue);
}

QCoro::Task<SignUpResult> AuthClient::signUp(QString email, QString password, CancelToken token)
{
    const std::shared_ptr<Core> core = m_core;
    co_await core->loaded.wait(token);
    const PkcePair pkce = co_await startProofKey(core, false);
    // Writing the verifier may have taken a while, so a cancellation in that time is caught before
    // the request goes out.
    token.throwIfCancelled();
    const QJsonObject body{
        {KeyEmail, email},
        {KeyPassword, password},
        {KeyData, QJsonObject()},
        {KeyCodeChallenge, pkce.challenge},
        {KeyCodeChallengeMethod, QStringLiteral("s256")},
    };
    HttpRequest request = authRequest(*core, "POST", QStringLiteral("/signup"), QueryItems(), body, std::nullopt);
    const HttpResponse response = co_await call(core, std::move(request), token);
    const QJsonObject answer = bodyObject(response);
    SignUpResult result;
    // The service answers in one of three shapes: a whole session, which signs the user in at
    // once; a bare user, recognised by its text id; or a user inside an outer object. In the last
    // two, `result.session` stays empty and no event is sent.
    if (AuthSession::isSession(answer)) {
        const std::vector<AuthEventKind> kinds{AuthEventKind::signedIn};
        result.session = co_await adoptSession(core, AuthSession::fromJson(answer, TimeContext::now()), kinds);
        result.user = result.session->user;
    } else if (answer.value(KeyId).isString()) {
        result.user = AuthUser::fromJson(answer);
    } else {
        result.user = AuthUser::fromJson(json::requiredObject(answer, KeyUser));
    }
    co_return result;
}

QCoro::Task<AuthSession> AuthClient::signIn(QString email, QString password, CancelToken token)
{
    const std::shared_ptr<Core> core = m_core;
    co_await core->loaded.wait(token);
    HttpRequest request = authRequest(*core, "POST", QStringLiteral("/token"),
                                      QueryItems{{QStringLiteral("grant_type"), QStringLiteral("password")}},
                                      QJsonObject{{KeyEmail, email}, {KeyPassword, password}}, std::nullopt);
    const HttpResponse response = co_await call(core, std::move(request), token);
    const std::vector<AuthEventKind> kinds{AuthEventKind::signedIn};
    co_return co_await adoptSession(core, AuthSession::fromJson(bodyObject(response), TimeContext::now()), kinds);
}

QCoro::Task<AuthSession> AuthClient::verifyOtp(QString email, QString code, OtpType type, CancelToken token)
{
    const std::shared_ptr<Core> core = m_core;
    co_await core->loaded.wait(token);
    const QJsonObject body{{KeyType, OtpTypeWords.text(type)}, {KeyEmail, email}, {KeyToken, code}};
    HttpRequest request = authRequest(*core, "POST", QStringLiteral("/verify"), QueryItems(), body, std::nullopt);
    const HttpResponse response = co_await call(core, std::move(request), token);
    std::vector<AuthEventKind> kinds{AuthEventKind::signedIn};
    // Recovery sends two events in this order, so a listener already knows the signed-in user when
    // it is told to ask for a new password.
    if (type == OtpType::recovery) {
        kinds.push_back(AuthEventKind::passwordRecovery);
    }
    co_return co_await adoptSession(core, AuthSession::fromJson(bodyObject(response), TimeContext::now()), kinds);
}

QCoro::Task<> AuthClient::resetPasswordForEmail(QString email, QUrl redirectTo, CancelToken token)
{
    const std::shared_ptr<Core> core = m_core;
    co_await core->loaded.wait(token);
    const PkcePair pkce = co_await startProofKey(core, true);
    token.throwIfCancelled();
    QueryItems query;
    if (!redirectTo.isEmpty()) {
        query.append({QStringLiteral("redirect_to"), redirectTo.toString(QUrl::FullyEncoded)});
    }
    const QJsonObject body{
        {KeyEmail, email},
        {KeyCodeChallenge, pkce.challenge},
        {KeyCodeChallengeMethod, QStringLiteral("s256")},
    };
    HttpRequest request = authRequest(*core, "POST", QStringLiteral("/recover"), query, body, std::nullopt);
    co_await call(core, std::move(request), token);
}

QCoro::Task<AuthSession> AuthClient::sessionFromURL(QUrl url, CancelToken token)
{
    const QUrlQuery query(url);
    // Taken in encoded form so that an escaped "&" or "=" inside a value does not split it; each
    // value is decoded when it is read.
    const QUrlQuery fragment(url.fragment(QUrl::FullyEncoded));
    // Errors are looked for in both the query and the fragment, and before the code, so a refused
    // link reports the service's reason instead of a missing code. Status 0 marks an error that
    // came without an HTTP answer.
    for (const QUrlQuery &part : {query, fragment}) {
        const QString errorCode = part.queryItemValue(KeyErrorCode, QUrl::FullyDecoded);
        const QString error = part.queryItemValue(KeyError, QUrl::FullyDecoded);
        if (!errorCode.isEmpty() || !error.isEmpty()) {
            QString description = part.queryItemValue(KeyErrorDescription, QUrl::FullyDecoded);
            // QUrlQuery leaves "+" as it is, so "Link+has+expired" has to be turned into "Link has
            // expired" here.
            description.replace(u'+', u' ');
            throw AuthError(0, errorCode.isEmpty() ? error : errorCode, description);
        }
    }
    const QString code = query.queryItemValue(KeyCode, QUrl::FullyDecoded);
    if (code.isEmpty()) {
        throw AuthError::fromClient(QString(), QStringLiteral("This link doesn't hold a sign-in code."));
    }
    co_return co_await exchangeCodeForSession(code, std::move(token));
}

QCoro::Task<AuthSession> AuthClient::exchangeCodeForSession(QString authCode, CancelToken token)
{
    const std::shared_ptr<Core> core = m_core;
    co_await core->loaded.wait(token);
    const std::optional<QByteArray> stored = co_await core->storage->read(CodeVerifierKey);
    token.throwIfCancelled();
    if (!stored || stored->isEmpty()) {
        throw AuthError::fromClient(QStringLiteral("pkce_code_verifier_not_found"),
                                    QStringLiteral("This link only works on the device that asked for it."));
    }
    QString verifier = QString::fromUtf8(*stored);
    const bool recovery = verifier.endsWith(RecoverySuffix);
    if (recovery) {
        // Cuts the 9 characters of the suffix, so that "abc/recovery" is sent as "abc", the
        // verifier its challenge was made from.
        verifier.chop(RecoverySuffix.size());
    }
    HttpRequest request = authRequest(*core, "POST", QStringLiteral("/token"),
                                      QueryItems{{QStringLiteral("grant_type"), QStringLiteral("pkce")}},
                                      QJsonObject{{KeyAuthCode, authCode}, {KeyCodeVerifier, verifier}}, std::nullopt);
    const HttpResponse response = co_await call(core, std::move(request), token);
    const AuthSession session = AuthSession::fromJson(bodyObject(response), TimeContext::now());
    // Removed only after the answer has been received and parsed: a failed request leaves the
    // verifier in place, and the same link can be tried again.
    co_await core->storage->remove(CodeVerifierKey);
    std::vector<AuthEventKind> kinds{AuthEventKind::signedIn};
    if (recovery) {
        kinds.push_back(AuthEventKind::passwordRecovery);
    }
    co_return co_await adoptSession(core, session, kinds);
}

QCoro::Task<AuthUser> AuthClient::updatePassword(QString password, CancelToken token)
{
    const std::shared_ptr<Core> core = m_core;
    const AuthSession session = co_await validSession(core, token);
    token.throwIfCancelled();
    HttpRequest request = authRequest(*core, "PUT", QStringLiteral("/user"), QueryItems(),
                                      QJsonObject{{KeyPassword, password}}, session.accessToken);
    const HttpResponse response = co_await call(core, std::move(request), token);
    const AuthUser user = AuthUser::fromJson(bodyObject(response));
    std::optional<AuthSession> updated;
    {
        QMutexLocker locker(&core->mutex);
        // The user may have signed out or changed while the request ran, so the ids are compared.
        // Only `user` is replaced in the current session, which keeps any tokens renewed in the
        // meantime; the copy taken at the start may hold older ones.
        if (core->session && core->session->user.id == user.id) {
            core->session->user = user;
            updated = core->session;
        }
    }
    if (updated) {
        co_await persist(core, updated);
        emitEvent(core, AuthEvent{AuthEventKind::userUpdated, updated});
    }
    co_return user;
}

QCoro::Task<> AuthClient::signOut(SignOutScope scope, CancelToken token)
{
    const std::shared_ptr<Core> core = m_core;
    co_await core->loaded.wait(token);
    const std::optional<AuthSession> session = currentSession();
    if (session) {
        try {
            HttpRequest request = authRequest(*core, "POST", QStringLiteral("/logout"),
                                              QueryItems{{QStringLiteral("scope"), scopeWord(scope)}}, std::nullopt,
                                              session->accessToken);
            co_await call(core, std::move(request), token);
        } catch (const CancelledError &) {
            // Signing out here still happens below.
        } catch (const AppError &) {
            // An expired or revoked session answers 401/403/404; this device forgets it all the same.
            qCInfo(lcAuth) << "the service did not confirm the sign-out";
        }
    }
    // Signing out the other devices leaves this one alone: its session and verifier stay, and no
    // event is sent.
    if (scope != SignOutScope::others) {
        co_await core->storage->remove(CodeVerifierKey);
        co_await dropSession(core, std::nullopt);
    }
    // A cancellation is reported only now, after the local sign-out is complete, so a caller that
    // gives up is still signed out on this device.
    token.throwIfCancelled();
}

QCoro::Task<AuthSession> AuthClient::session(CancelToken token)
{
    co_return co_await validSession(m_core, std::move(token));
}

QCoro::Task<std::optional<QString>> AuthClient::accessToken(CancelToken token)
{
    const std::shared_ptr<Core> core = m_core;
    co_await core->loaded.wait(token);
    // Being signed out is a normal answer here, given as nothing, where `session()` throws
    // NotSignedInError.
    if (!currentSession()) {
        co_return std::nullopt;
    }
    const AuthSession session = co_await validSession(core, token);
    co_return session.accessToken;
}

// Renews however much time the session has left, but joins a renewal already under way rather than
// sending another.
QCoro::Task<AuthSession> AuthClient::refreshSession(CancelToken token)
{
    const std::shared_ptr<Core> core = m_core;
    co_await core->loaded.wait(token);
    co_return co_await sharedRefresh(core, token);
}

// Does not wait for the load, so it gives nothing until the stored session has been read, and the
// session it gives may have expired.
std::optional<AuthSession> AuthClient::currentSession() const
{
    QMutexLocker locker(&m_core->mutex);
    return m_core->session;
}

// The observer runs on whichever thread emits the event and inside that call, so it should return
// quickly. Keep the id: it is the only way to remove the observer before the client goes.
quint64 AuthClient::addObserver(Observer observer)
{
    QMutexLocker locker(&m_core->mutex);
    const quint64 id = m_core->nextObserver++;
    m_core->observers.emplace(id, std::move(observer));
    return id;
}

void AuthClient::removeObserver(quint64 id)
{
    QMutexLocker locker(&m_core->mutex);
    m_core->observers.erase(id);
}

} // namespace tandro
