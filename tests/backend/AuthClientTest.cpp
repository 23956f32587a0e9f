// The auth client against a scripted auth service: the requests of every flow, proof-key exchange, the order of
// auth events, the stored session and its renewal before expiry, and the service's error codes.
#include "backend/AuthClient.h"

#include "backend/Pkce.h"
#include "platform/TimeContext.h"
#include "support/FakeHttpServer.h"
#include "support/Pending.h"

#include <QThread>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <atomic>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeResponse;
using test::Pending;
using test::RecordedRequest;

// Has to equal the user id inside the bodies that test::sessionJson builds, since tests compare
// the id the client parsed with this one.
constexpr QLatin1StringView UserId("3f2504e0-4f89-11d3-9a0c-0305e82c3301");

TEST(Pkce, ChallengeIsTheS256OfTheVerifier)
{
    // Computed with another SHA-256 and base64url implementation (Python's hashlib and base64).
    EXPECT_EQ(codeChallenge(QStringLiteral("dBjftJeZ4CVP-mrPd3ooCuOz1ITa9oPt3ck-Q85AQYk")),
              QStringLiteral("YjtVH0NEUuZUhPQb8huL6ftmSiPB2yKN-hje2AMNPCs"));

    // Two verifiers are made because one alone can't show that they vary: a constant would pass
    // the length and character checks below.
    const QString first = makeCodeVerifier();
    const QString second = makeCodeVerifier();
    // 112 hex digits carry 56 bytes. Digits and the letters a to f also need no escaping, so the
    // verifier can go into a body or a store as it is.
    EXPECT_EQ(first.size(), 112);
    EXPECT_NE(first, second);
    for (const QChar c : first) {
        EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')) << int(c.unicode());
    }
}

// Error bodies come in several shapes, and each must end in the same three things: the status, a
// code callers can compare, and a sentence for the user.
TEST(AuthErrors, EveryBodyFormGivesTheCode)
{
    struct Case
    {
        const char *name;
        int status;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        // Taken from a textual "code", from "error_code" when "code" is a number, from the
        // x-sb-error-code header when the body isn't JSON, or from "error" in the OAuth form.
        QString code;
        // The service's own message is quoted with exactly one full stop at the end: the first
        // row's message has none and gains one, the second row's has one and keeps it. The 500 row
        // gets a general sentence instead, so "upstream failed" isn't shown.
        QString sentence;
    };
    const Case cases[] = {
        {"versioned body",
         403,
         R"({"code":"otp_expired","message":"Token has expired or is invalid"})",
         {},
         "otp_expired",
         "Tandro's sign-in service refused the request: Token has expired or is invalid."},
        {"legacy body",
         429,
         R"({"code":429,"error_code":"over_email_send_rate_limit","msg":"For security purposes, you can only request this after 42 seconds."})",
         {},
         "over_email_send_rate_limit",
         "Tandro's sign-in service refused the request: For security purposes, you can only request this after 42 "
         "seconds."},
        {"header only",
         500,
         "upstream failed",
         {{"x-sb-error-code", "unexpected_failure"}},
         "unexpected_failure",
         "Tandro's sign-in service ran into a problem. Try again in a moment."},
        {"oauth form",
         400,
         R"({"error":"invalid_request","error_description":"refresh_token required"})",
         {},
         "invalid_request",
         "Tandro's sign-in service refused the request: refresh_token required."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AuthError error = authErrorFromResponse(HttpResponse{c.status, c.headers, c.body});
        EXPECT_EQ(error.status(), c.status);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.message(), c.sentence);
    }

    // A refused password carries a list of reasons beside the code. A 422 would be refused again
    // if repeated, so it isn't retryable, while a 503 is, even with no headers and an empty body
    // to read.
    const AuthError weak = authErrorFromResponse(HttpResponse{
        422,
        {},
        R"({"code":"weak_password","message":"Password should be at least 6 characters.","weak_password":{"reasons":["length"]}})"});
    EXPECT_EQ(weak.weakPasswordReasons(), QStringList{QStringLiteral("length")});
    EXPECT_FALSE(weak.isRetryable());
    EXPECT_TRUE(authErrorFromResponse(HttpResponse{503, {}, {}}).isRetryable());
}

// Runs a real client against a scripted service on a fake HTTP server, with time that moves only
// by advance() and a session store in memory. The service reads the fields below at each request,
// so a test steers it by changing them between calls.
class AuthClientTest : public ::testing::Test
{
protected:
    AuthClientTest()
        : time("UTC", QLocale(QLocale::English, QLocale::UnitedStates), test::utc("2026-09-01T10:00:00Z"))
    {
        // The handler keeps a pointer to the fixture and reads its fields when a request comes in,
        // not now, so later changes to them take effect.
        server.setHandler([this](const RecordedRequest &request) { return answer(request); });
    }

    // Builds a client on whatever `storage` points to at this moment, so a test that wants a
    // stored session or a new store must set it up first. Called again, it replaces the earlier
    // client, which is gone before the new one starts.
    void start()
    {
        BackendConfig config;
        config.projectURL = server.url();
        config.publishableKey = QStringLiteral("sb_publishable_abcdefghijklmnopqrstuvwxyz01234");
        auth = std::make_unique<AuthClient>(config, storage, clock);
        auth->start();
    }

    qint64 nowSeconds() const { return TimeContext::now().toSecsSinceEpoch(); }

    // Moves the wall clock and the steady clock together.
    void advance(std::chrono::seconds by)
    {
        // The wall clock goes first, so anything the steady clock's advance sets off already sees
        // the new time when it works out how long a token has left.
        time.setNow(TimeContext::now().addSecs(by.count()));
        clock.advance(by);
    }

    // A small auth service: rotating refresh tokens, sessions of `lifetime` seconds.
    std::optional<FakeResponse> answer(const RecordedRequest &request)
    {
        const QUrlQuery query(QString::fromLatin1(request.query()));
        const QJsonObject body = test::parsedObject(request.body);
        const QByteArray path = request.path();
        // Must be tested before the general token branch below, which would hand a new session to
        // any refresh token. Only the latest one is good: after a sign-in `issued` is 1 and
        // refresh-1 is accepted; that renewal makes it 2, and refresh-1 is then refused with a
        // 400.
        if (path == "/auth/v1/token" && query.queryItemValue("grant_type") == "refresh_token") {
            // No response means the server holds the request until answerHeld(). `issued` stays as
            // it was, so a test that answers by hand must raise it itself.
            if (holdRefresh) {
                return std::nullopt;
            }
            if (body.value("refresh_token").toString() != QStringLiteral("refresh-%1").arg(issued)) {
                return FakeResponse::json(
                    400, R"({"code":"refresh_token_already_used","message":"Invalid Refresh Token: Already Used"})");
            }
            return issue();
        }
        // What is left here are the password and pkce grants and one-time codes. Their credentials
        // aren't checked; tests look at the recorded requests instead.
        if (path == "/auth/v1/token" || path == "/auth/v1/verify") {
            return issue();
        }
        if (path == "/auth/v1/signup") {
            // With confirmation required the answer is a bare user without tokens, which the
            // client must tell apart from a session.
            if (confirmationRequired) {
                return FakeResponse::json(200, userJson());
            }
            return issue();
        }
        if (path == "/auth/v1/user") {
            return FakeResponse::json(200, userJson());
        }
        if (path == "/auth/v1/logout") {
            return FakeResponse{logoutStatus, {}, QByteArray()};
        }
        if (path == "/auth/v1/recover") {
            return FakeResponse::json(200, "{}");
        }
        // A request to a path the service doesn't know gets an error rather than an empty success,
        // so a wrong address shows up as a failed call.
        return FakeResponse::json(404, R"({"code":"not_found","message":"Not found"})");
    }

    // Cuts the user out of a session body, so the user and signup answers describe the same person
    // as the sessions do. The tokens and the time passed in are thrown away with the rest.
    static QByteArray userJson()
    {
        const QJsonObject user = test::parsedObject(test::sessionJson("x", "y", 0)).value("user").toObject();
        return QJsonDocument(user).toJson(QJsonDocument::Compact);
    }

    // Counts up before it builds the body, so the first session holds access-1 and refresh-1. The
    // session starts at the pinned wall clock and runs for `lifetime` seconds, read at this
    // moment; a change to `lifetime` doesn't touch sessions already given out.
    FakeResponse issue()
    {
        ++issued;
        return FakeResponse::json(200,
                                  test::sessionJson(QStringLiteral("access-%1").arg(issued),
                                                    QStringLiteral("refresh-%1").arg(issued), nowSeconds(), lifetime));
    }

    // Takes one event off the stream. Events queue up in order, so a test must read past those it
    // doesn't care about, such as the initial session, before it checks a later one.
    std::optional<AuthEvent> nextEvent(AuthEventStream &stream) { return test::run(stream.next(CancelToken())); }

    // Keeps the order of arrival. Callers that want one request use value(0), which gives an empty
    // request when none came, so their checks fail instead of reading past the end.
    QList<RecordedRequest> requestsTo(QByteArrayView path) const
    {
        QList<RecordedRequest> result;
        for (const RecordedRequest &request : server.requests()) {
            if (request.path() == path) {
                result.append(request);
            }
        }
        return result;
    }

    // Only of use before start(), since the client is meant to find the session there when it
    // starts.
    void storeSession(const QByteArray &json) { storage->setValue(AuthClient::SessionKey, json); }

    // Declared first, so the time is pinned before the other members are built and released after
    // they are gone. In the same way `auth`, declared after the server, the clock and the storage,
    // is destroyed before them.
    ScopedTimeContext time;
    FakeHttpServer server;
    TestClock clock;
    std::shared_ptr<MemorySessionStorage> storage = std::make_shared<MemorySessionStorage>();
    std::unique_ptr<AuthClient> auth;
    // The number of the latest session, and with it the one refresh token the service accepts. At
    // 0 that is refresh-0, which only a session stored by a test can hold.
    int issued = 0;
    qint64 lifetime = 3600;
    bool holdRefresh = false;
    bool confirmationRequired = false;
    int logoutStatus = 204;
};

// Walks one client through a whole life while one listener watches. The tokens count along: the
// sign-in gives access-1, the renewal access-2 and the recovery code access-3, so each
// Authorization header checked at the end shows which session was current for that request.
TEST_F(AuthClientTest, EventsComeInOrderStartingWithTheInitialSession)
{
    start();
    AuthEventStream stream = auth->authStateChanges();
    std::optional<AuthEvent> event = nextEvent(stream);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, AuthEventKind::initialSession);
    EXPECT_FALSE(event->session);

    test::run(auth->signIn("ada@example.com", "correct horse", CancelToken()));
    event = nextEvent(stream);
    EXPECT_EQ(event->kind, AuthEventKind::signedIn);
    EXPECT_EQ(event->session->accessToken, QStringLiteral("access-1"));
    EXPECT_EQ(event->session->user.id, QUuid::fromString(UserId));
    EXPECT_EQ(event->session->user.email, QStringLiteral("ada@example.com"));

    test::run(auth->refreshSession(CancelToken()));
    event = nextEvent(stream);
    EXPECT_EQ(event->kind, AuthEventKind::tokenRefreshed);
    EXPECT_EQ(event->session->accessToken, QStringLiteral("access-2"));

    // Changing the password brings no new tokens, so the session stays at access-2 and the
    // listener hears of the user only.
    test::run(auth->updatePassword("new secret", CancelToken()));
    EXPECT_EQ(nextEvent(stream)->kind, AuthEventKind::userUpdated);

    // A recovery code signs the user in like any other, so two events follow, and signedIn must
    // come before passwordRecovery: a listener then already has the session when it is told to ask
    // for a new password.
    test::run(auth->verifyOtp("ada@example.com", "12345678", OtpType::recovery, CancelToken()));
    EXPECT_EQ(nextEvent(stream)->kind, AuthEventKind::signedIn);
    EXPECT_EQ(nextEvent(stream)->kind, AuthEventKind::passwordRecovery);

    test::run(auth->signOut(SignOutScope::local, CancelToken()));
    event = nextEvent(stream);
    EXPECT_EQ(event->kind, AuthEventKind::signedOut);
    EXPECT_FALSE(event->session);

    // What each flow sent.
    const auto tokens = requestsTo("/auth/v1/token");
    // Two, not three: the one-time code went to the verify path, so only the sign-in and the
    // renewal are here.
    ASSERT_EQ(tokens.size(), 2);
    EXPECT_EQ(tokens[0].query(), "grant_type=password");
    EXPECT_EQ(test::parsedObject(tokens[0].body),
              test::object(R"({"email":"ada@example.com","password":"correct horse"})"));
    EXPECT_EQ(tokens[1].query(), "grant_type=refresh_token");
    EXPECT_EQ(test::parsedObject(tokens[1].body), test::object(R"({"refresh_token":"refresh-1"})"));
    EXPECT_EQ(tokens[0].header("X-Supabase-Api-Version"), "2024-01-01");
    EXPECT_EQ(tokens[0].header("Content-Type"), "application/json;charset=UTF-8");
    EXPECT_FALSE(tokens[0].hasHeader("Authorization")); // a publishable key is no bearer

    const auto user = requestsTo("/auth/v1/user").value(0);
    EXPECT_EQ(user.method, "PUT");
    EXPECT_EQ(user.header("Authorization"), "Bearer access-2");
    EXPECT_EQ(test::parsedObject(user.body), test::object(R"({"password":"new secret"})"));

    EXPECT_EQ(test::parsedObject(requestsTo("/auth/v1/verify").value(0).body),
              test::object(R"({"type":"recovery","email":"ada@example.com","token":"12345678"})"));

    const auto logout = requestsTo("/auth/v1/logout").value(0);
    EXPECT_EQ(logout.query(), "scope=local");
    EXPECT_EQ(logout.header("Authorization"), "Bearer access-3");
    EXPECT_FALSE(storage->value(AuthClient::SessionKey).has_value());
}

// The sign-in happened before anyone listened. Its signedIn event isn't replayed; the listener
// gets an initialSession that already holds the session.
TEST_F(AuthClientTest, LateListenersStartWithTheCurrentSession)
{
    start();
    test::run(auth->signIn("ada@example.com", "pw", CancelToken()));
    AuthEventStream late = auth->authStateChanges();
    const std::optional<AuthEvent> first = nextEvent(late);
    EXPECT_EQ(first->kind, AuthEventKind::initialSession);
    EXPECT_EQ(first->session->accessToken, QStringLiteral("access-1"));
}

TEST_F(AuthClientTest, StoredSessionsAtStart)
{
    struct Case
    {
        const char *name;
        qint64 expiresIn;  // of the stored session, from now
        // Only zero or not matters: any other value stores a refresh token the service doesn't
        // know, and the service then answers 400 by itself.
        int refreshStatus; // 0: the service renews it
        std::optional<QString> initialToken;
        bool storedAfterwards;
    };
    const Case cases[] = {
        {"valid: reported as it is", 3000, 0, QStringLiteral("stored-access"), true},
        {"expired: renewed before it is reported", -10, 0, QStringLiteral("access-1"), true},
        {"expired and the renewal refused: signed out", -10, 400, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Makes refresh-0, the token stored below, the one the service accepts, and access-1 the
        // result of a renewal, whatever the row before did.
        issued = 0;
        storage = std::make_shared<MemorySessionStorage>();
        // The start time is worked back from the wanted expiry. For 3000 the session began 600 s
        // ago and has 3000 s left; for -10 it began 3610 s ago and ran out 10 s ago.
        storeSession(test::sessionJson("stored-access", c.refreshStatus ? "unknown" : "refresh-0",
                                       nowSeconds() - 3600 + c.expiresIn, 3600));
        start();
        AuthEventStream stream = auth->authStateChanges();
        const std::optional<AuthEvent> first = nextEvent(stream);
        EXPECT_EQ(first->kind, AuthEventKind::initialSession);
        EXPECT_EQ(first->session ? std::optional<QString>(first->session->accessToken) : std::nullopt, c.initialToken);
        EXPECT_EQ(storage->value(AuthClient::SessionKey).has_value(), c.storedAfterwards);
        if (c.initialToken == QStringLiteral("access-1")) {
            // The rotated refresh token is what is kept.
            EXPECT_TRUE(storage->value(AuthClient::SessionKey)->contains("\"refresh-1\""));
        }
    }
}

// The two steps close in on the moment of renewal: with 120 s left nothing may be sent, with 90 s
// left the renewal must come without any caller asking.
TEST_F(AuthClientTest, RenewsBeforeTheTokenExpires)
{
    lifetime = 150;
    start();
    AuthEventStream stream = auth->authStateChanges();
    nextEvent(stream);
    test::run(auth->signIn("ada@example.com", "pw", CancelToken()));
    nextEvent(stream);

    advance(30s); // 120 s left: not yet
    // Gives a renewal that was wrongly started the chance to reach the server, so the count below
    // means something.
    test::drainEvents();
    EXPECT_EQ(requestsTo("/auth/v1/token").size(), 1);

    advance(30s); // 90 s left: renewed by the tick
    const std::optional<AuthEvent> refreshed = nextEvent(stream);
    EXPECT_EQ(refreshed->kind, AuthEventKind::tokenRefreshed);
    EXPECT_EQ(refreshed->session->accessToken, QStringLiteral("access-2"));
    // The new expiry counts from the renewal, not from the sign-in: a minute has passed since
    // 10:00:00, so it is 10:01:00 plus 150 s, 10:03:30.
    EXPECT_EQ(auth->currentSession()->expiresAt, nowSeconds() + 150);
}

// Refresh tokens work once, so two renewals side by side would have the second refused. Callers
// that arrive while one is out must wait for it instead of sending their own.
TEST_F(AuthClientTest, CallersNeedingAFreshTokenShareOneRenewal)
{
    lifetime = 20; // inside the 30 s margin: every caller wants a renewal
    start();
    test::run(auth->signIn("ada@example.com", "pw", CancelToken()));
    holdRefresh = true;
    const Pending<AuthSession> first(auth->session(CancelToken()));
    const Pending<std::optional<QString>> second(auth->accessToken(CancelToken()));
    // Has its own token, so that cancelling reaches this one caller and leaves the other two
    // waiting.
    CancelToken impatient;
    const Pending<AuthSession> third(auth->session(impatient));
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }));
    impatient.cancel(); // giving up waiting must not stop the renewal for the others
    EXPECT_THROW(third.get(), CancelledError);

    lifetime = 3600;
    // The answer is written by hand, so the service's count is moved to 2 by hand as well, in step
    // with refresh-2.
    ++issued;
    server.answerHeld(FakeResponse::json(200, test::sessionJson("access-2", "refresh-2", nowSeconds(), 3600)));
    EXPECT_EQ(first.get().accessToken, QStringLiteral("access-2"));
    EXPECT_EQ(second.get(), QStringLiteral("access-2"));
    EXPECT_EQ(requestsTo("/auth/v1/token").size(), 2); // the sign-in and one renewal
}

// The renewal belongs to the client and not to whoever asked first. If it were tied to the asking
// thread, the thread's end would leave it unsettled and later callers waiting forever.
TEST_F(AuthClientTest, ARenewalAskedForOnAThreadThatEndsStillSettles)
{
    lifetime = 20; // inside the 30 s margin: asking for the session renews it
    start();
    test::run(auth->signIn("ada@example.com", "pw", CancelToken()));
    holdRefresh = true;

    // A worker thread asks for the session, which starts the renewal, then gives up and ends while it is out.
    std::atomic<bool> renewalOut{false};
    std::atomic<bool> gaveUp{false};
    // The request has to be out before the worker cancels, or there would be no renewal to outlive
    // it. The worker therefore waits for `renewalOut`, which is set once the server holds the
    // request.
    std::unique_ptr<QThread> worker(QThread::create([this, &renewalOut, &gaveUp] {
        CancelToken token;
        const Pending<AuthSession> asked(auth->session(token));
        test::waitUntil([&] { return renewalOut.load(); });
        token.cancel();
        gaveUp = asked.waitDone(2s);
    }));
    worker->start();
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }));
    renewalOut = true;
    ASSERT_TRUE(test::waitUntil([&] { return worker->isFinished(); }));
    worker->wait();
    EXPECT_TRUE(gaveUp.load());

    // Answered after the asking thread is gone, the renewal still settles for everyone else.
    lifetime = 3600;
    ++issued;
    server.answerHeld(FakeResponse::json(200, test::sessionJson("access-2", "refresh-2", nowSeconds(), 3600)));
    // The time limit turns a renewal that never settles into a failure. The count after it shows
    // that this call got the result of the held request and didn't send another.
    EXPECT_EQ(test::run(auth->session(CancelToken()), 2s).accessToken, QStringLiteral("access-2"));
    EXPECT_EQ(requestsTo("/auth/v1/token").size(), 2);
}

// A 503 says nothing about the refresh token, so the caller gets an error but the session stays.
// Compare the 400 in StoredSessionsAtStart, which refuses the token and ends the session.
TEST_F(AuthClientTest, RenewalWithoutAnswerKeepsTheSession)
{
    start();
    test::run(auth->signIn("ada@example.com", "pw", CancelToken()));
    server.setHandler([](const RecordedRequest &) { return FakeResponse{503, {}, "down"}; });
    EXPECT_THROW(test::run(auth->refreshSession(CancelToken())), AuthError);
    ASSERT_TRUE(auth->currentSession());
    EXPECT_EQ(auth->currentSession()->accessToken, QStringLiteral("access-1"));
}

TEST_F(AuthClientTest, SignUpWithAndWithoutASession)
{
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "confirmation required" : "signed in at once");
        confirmationRequired = confirm;
        // A new store for each round, or the session kept by the first would be found at the start
        // of the second and currentSession() would not be empty.
        storage = std::make_shared<MemorySessionStorage>();
        start();
        AuthEventStream stream = auth->authStateChanges();
        nextEvent(stream);
        const SignUpResult result = test::run(auth->signUp("ada@example.com", "secret1", CancelToken()));
        EXPECT_EQ(result.user.id, QUuid::fromString(UserId));
        EXPECT_EQ(result.session.has_value(), !confirm);
        EXPECT_EQ(auth->currentSession().has_value(), !confirm);

        const QJsonObject sent = test::parsedObject(server.requests().last().body);
        EXPECT_EQ(sent.value("email").toString(), QStringLiteral("ada@example.com"));
        EXPECT_EQ(sent.value("data").toObject(), QJsonObject());
        EXPECT_EQ(sent.value("code_challenge_method").toString(), QStringLiteral("s256"));
        // The challenge sent must come from the verifier that was kept, since the service will
        // later compare the two; a mismatch would make the confirmation link useless.
        EXPECT_EQ(sent.value("code_challenge").toString(),
                  codeChallenge(QString::fromUtf8(*storage->value(AuthClient::CodeVerifierKey))));
        if (!confirm) {
            EXPECT_EQ(nextEvent(stream)->kind, AuthEventKind::signedIn);
        }
    }
}

// Follows a reset from the request to the link. The verifier is kept on the device and only its
// challenge is sent; the link brings back a code, and the exchange sends the code with the
// verifier to prove that both ends are the same device.
TEST_F(AuthClientTest, ResetLinkIsExchangedWithTheKeptVerifier)
{
    start();
    AuthEventStream stream = auth->authStateChanges();
    nextEvent(stream);
    test::run(auth->resetPasswordForEmail("ada@example.com", QUrl("brevanti://reset-password"), CancelToken()));
    const RecordedRequest recover = requestsTo("/auth/v1/recover").value(0);
    EXPECT_EQ(recover.query(), "redirect_to=brevanti://reset-password");
    const QString stored = QString::fromUtf8(*storage->value(AuthClient::CodeVerifierKey));
    ASSERT_TRUE(stored.endsWith(QStringLiteral("/recovery")));
    // Drops the nine characters of "/recovery". The suffix is a note in the store only: both the
    // challenge and the exchange use the verifier without it.
    const QString verifier = stored.chopped(9);
    EXPECT_EQ(test::parsedObject(recover.body), (QJsonObject{{"email", "ada@example.com"},
                                                             {"code_challenge", codeChallenge(verifier)},
                                                             {"code_challenge_method", "s256"}}));

    const AuthSession session =
        test::run(auth->sessionFromURL(QUrl("brevanti://reset-password?code=0b5c3d2e-auth-code"), CancelToken()));
    EXPECT_EQ(session.accessToken, QStringLiteral("access-1"));
    const RecordedRequest exchange = requestsTo("/auth/v1/token").value(0);
    EXPECT_EQ(exchange.query(), "grant_type=pkce");
    EXPECT_EQ(test::parsedObject(exchange.body),
              (QJsonObject{{"auth_code", "0b5c3d2e-auth-code"}, {"code_verifier", verifier}}));
    EXPECT_EQ(nextEvent(stream)->kind, AuthEventKind::signedIn);
    EXPECT_EQ(nextEvent(stream)->kind, AuthEventKind::passwordRecovery);
    EXPECT_FALSE(storage->value(AuthClient::CodeVerifierKey).has_value()); // single use
}

TEST_F(AuthClientTest, LinksThatCannotBeExchanged)
{
    start();
    struct Case
    {
        const char *url;
        // Rows that fail for another reason still keep a verifier, so that its absence can't be
        // what they report.
        bool storeVerifier;
        QString code;
        QString sentence;
    };
    // The error may stand in the fragment or in the query, and error_code wins over the broader
    // error. Plus signs in the description become spaces; without a description the sentence
    // simply ends earlier. A link with neither an error nor a code gives an empty code.
    const Case cases[] = {
        {"brevanti://reset-password#error=access_denied&error_code=otp_expired"
         "&error_description=Email+link+is+invalid+or+has+expired",
         true, "otp_expired", "Tandro's sign-in service refused the request: Email link is invalid or has expired."},
        {"brevanti://reset-password?error=access_denied&error_code=otp_expired", true, "otp_expired",
         "Tandro's sign-in service refused the request."},
        {"brevanti://reset-password?code=abc", false, "pkce_code_verifier_not_found",
         "This link only works on the device that asked for it."},
        {"brevanti://reset-password", true, "", "This link doesn't hold a sign-in code."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        if (c.storeVerifier) {
            storage->setValue(AuthClient::CodeVerifierKey, "v/recovery");
        } else {
            storage->removeValue(AuthClient::CodeVerifierKey);
        }
        try {
            test::run(auth->sessionFromURL(QUrl(QString::fromLatin1(c.url)), CancelToken()));
            // Without this a call that returns normally would skip the catch block and the row
            // would pass unchecked.
            ADD_FAILURE() << "expected an AuthError";
        } catch (const AuthError &error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.message(), c.sentence);
        }
    }
    // Checked once for all rows: each of these links is turned down on the device, before any
    // request is made.
    EXPECT_TRUE(server.requests().isEmpty());
}

// The user asked to leave, so a 403 from the service must neither throw nor keep anything: the
// event, the current session and the store all have to show it gone.
TEST_F(AuthClientTest, SignOutForgetsTheSessionWhateverTheServiceSays)
{
    logoutStatus = 403;
    start();
    test::run(auth->signIn("ada@example.com", "pw", CancelToken()));
    AuthEventStream stream = auth->authStateChanges();
    nextEvent(stream);
    EXPECT_NO_THROW(test::run(auth->signOut(SignOutScope::local, CancelToken())));
    EXPECT_EQ(nextEvent(stream)->kind, AuthEventKind::signedOut);
    EXPECT_FALSE(auth->currentSession());
    EXPECT_FALSE(storage->value(AuthClient::SessionKey));
    // The two calls differ once signed out: session() has nothing to return and throws, while
    // accessToken() answers with no token, so a caller can go on without one.
    EXPECT_THROW(test::run(auth->session(CancelToken())), NotSignedInError);
    EXPECT_EQ(test::run(auth->accessToken(CancelToken())), std::nullopt);
}

} // namespace
} // namespace tandro
