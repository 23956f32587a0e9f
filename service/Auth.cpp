// GoTrue-compatible auth: users with Argon2id password hashes, sessions with rotating refresh tokens (stored as
// hashes), e-mailed codes and links (stored as hashes, with expiry and attempt limits), PKCE flows.
#include "service/Auth.h"

#include "service/Database.h"
#include "service/EmailAddress.h"
#include "service/JsonText.h"
#include "service/Outbox.h"
#include "service/PasswordHasher.h"
#include "service/RestError.h"
#include "service/Secrets.h"

#include "platform/Errors.h"
#include "platform/Text.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>

#include <sodium.h>

namespace tandro::service {

// Answers the auth requests for accounts, sessions, mailed codes and PKCE sign-ins, and checks
// bearer tokens. handle parses the body and route picks the step, which returns a response or
// throws a Failure; answer turns either into the one reply. Steps that need password hashing
// return nothing, and their second half runs later through afterPasswordWork, where it reads the
// account again. sendMail stores the hash of a code that consumeOtp later spends, and issueSession
// then opens a session whose row verifyBearer looks for. The auth_ tables hold the shared state,
// next to in-memory limits and a cache of verified claims.
Q_LOGGING_CATEGORY(lcAuth, "tandro.service.auth")

namespace {

// newCode computes ten to this power in a quint32, so it can't go above 9: 10^9 fits below
// 4294967296, 10^10 doesn't.
constexpr int CodeDigits = 8;
// Counted per account and token slot in the attempts column: with 4 wrong tries stored, the fifth
// clears the code.
constexpr int MaxCodeAttempts = 5;
// Counted per client network address, unlike MaxCodeAttempts, so trying codes against many
// accounts from one place adds up too.
constexpr int MaxAddressFailures = 30;
constexpr std::chrono::seconds AddressWindow{10 * 60};
// Access tokens whose claims are kept after their signature was checked once.
constexpr qsizetype MaxSignedClaims = 512;
// Compared with QString::size(), which counts UTF-16 units: a character outside the basic plane
// counts as two.
constexpr int MinPasswordLength = 6;
// Longer addresses can't be valid; counting them cut keeps the guard's keys small whatever a client sends.
constexpr int MaxEmailLength = 320;

// Sent back whenever a request carries the version header, whatever version that header names.
constexpr QLatin1StringView ApiVersion("2024-01-01");

// Widened to 64 bits because callers multiply by 1000000 to compare with Micros: 3600 seconds
// become 3600000000, which no longer fits 32 bits.
qint64 seconds(std::chrono::seconds value)
{
    return qint64(value.count());
}

bool isValidEmail(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return email.size() <= 255 && pattern.match(email).hasMatch();
}

// Gives 56 lower-case hex digits. Mailed links carry this value, while the database holds a
// SHA-256 over these digits.
QString sha224Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha224).toHex());
}

QString newCode()
{
    quint32 limit = 1;
    for (int i = 0; i < CodeDigits; ++i) {
        limit *= 10;
    }
    // Padded on the left, because the draw can be small: 4217 becomes "00004217". The code is text
    // from here on, and reading it as a number would lose the zeros that are part of its hash.
    return QString::number(randombytes_uniform(limit)).rightJustified(CodeDigits, u'0');
}

// Tells a NULL column (never happened) from a stored time, so callers can test the optional rather
// than compare with 0.
std::optional<Micros> optionalMicros(const QVariant &value)
{
    if (value.isNull()) {
        return std::nullopt;
    }
    return parseTimestamp(value.toString());
}

QJsonObject parseObjectText(const QString &text)
{
    // Text that isn't JSON, or whose root isn't an object, yields an empty object and no error.
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString objectText(const QJsonObject &object)
{
    return QString::fromUtf8(compactJson(QJsonDocument(object)));
}

QString percent(const QString &value)
{
    // Percent-encoding leaves ASCII only, so the Latin-1 conversion loses nothing, and an & or #
    // inside a value can't split the URL it is put into.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Which stored token a verification type checks.
struct TokenSlot
{
    // The three names are joined into SQL text, since a column can't be a bound parameter; they
    // have to stay constants and never come from a request.
    QString tokenColumn;
    QString sentColumn;
    QString attemptsColumn;
};

// This slot alone has a second store, auth_earlier_confirmations, for codes that a newer
// confirmation mail pushed out. sendMail and consumeOtp recognize it by its token column.
const TokenSlot ConfirmationSlot{QStringLiteral("confirmation_token"), QStringLiteral("confirmation_sent_at"),
                                 QStringLiteral("confirmation_attempts")};
// Shared by password recovery and sign-in mails: sending one replaces the other's code, and both
// wait for the same mail interval.
const TokenSlot RecoverySlot{QStringLiteral("recovery_token"), QStringLiteral("recovery_sent_at"),
                             QStringLiteral("recovery_attempts")};
// The code in this slot was mailed to the new address, so consumeOtp finds its account by
// email_change and not by email.
const TokenSlot EmailChangeSlot{QStringLiteral("email_change_token"), QStringLiteral("email_change_sent_at"),
                                QStringLiteral("email_change_attempts")};

// Lists the slots in the order consumeOtp tries them. It has to agree with slotForMail, which
// decides where a mailed code is stored.
QList<TokenSlot> slotsFor(const QString &type)
{
    if (type == u"signup" || type == u"invite") {
        return {ConfirmationSlot};
    }
    if (type == u"recovery" || type == u"magiclink") {
        return {RecoverySlot};
    }
    // The type "email" doesn't say whether the account was confirmed when the mail went out, so
    // both places are tried, the confirmation first.
    if (type == u"email") {
        return {ConfirmationSlot, RecoverySlot};
    }
    if (type == u"email_change") {
        return {EmailChangeSlot};
    }
    // An empty list marks an unknown type, which consumeOtp refuses with 400.
    return {};
}

TokenSlot slotForMail(const QString &kind)
{
    if (kind == u"recovery" || kind == u"magiclink") {
        return RecoverySlot;
    }
    if (kind == u"email_change") {
        return EmailChangeSlot;
    }
    // "signup" ends here, as would a kind not named above.
    return ConfirmationSlot;
}

bool isPkceChallengeText(const QString &text)
{
    // These are the characters and lengths RFC 7636 allows. An S256 challenge is 32 bytes in
    // unpadded base64url, which makes exactly 43 characters, the lower bound.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$"));
    return pattern.match(text).hasMatch();
}

// The session method a verified code or link of `type` signs in with.
QString sessionMethod(const QString &type)
{
    return type == u"recovery" ? QStringLiteral("recovery") : QStringLiteral("otp");
}

} // namespace

// One auth_users row as userWhere read it. It is a snapshot: after a write the row has to be
// loaded again, as the methods below do before they answer. The token hashes and attempt counters
// are left out; consumeOtp reads those itself.
struct Auth::User
{
    QString id;
    QString email;
    // Empty when the column is NULL, as for accounts that otp created without a password.
    QString passwordHash;
    // Unset until a mailed code or link is accepted, unless the account was created as confirmed.
    std::optional<Micros> confirmedAt;
    std::optional<Micros> confirmationSentAt;
    std::optional<Micros> recoverySentAt;
    std::optional<Micros> emailChangeSentAt;
    std::optional<Micros> lastSignInAt;
    // The address waiting for its confirmation; email stays in force until consumeOtp copies this
    // one over it.
    QString newEmail;
    QJsonObject metadata;
    Micros createdAt = 0;
    Micros updatedAt = 0;
};

// The refusal that steps throw to end a request. It doesn't derive from std::exception, so a
// handler for that type won't catch it; answer and verifyGet name it explicitly.
class Auth::Failure
{
public:
    Failure(int status, QString code, QString message, QJsonObject extra = {})
        : status(status)
        , code(std::move(code))
        , message(std::move(message))
        , extra(std::move(extra))
    {}
    int status;
    QString code;
    QString message;
    // Starting content of the error body, such as the reasons for a weak password; failure adds
    // its own keys and overwrites equal ones.
    QJsonObject extra;
    qint64 retryAfter = 0; // seconds, for a Retry-After header; 0 for none
};

namespace {

// userWhere reads the result by position, so a column added or moved here needs the same change in
// its indexes.
constexpr QLatin1StringView UserColumns(
    "id, email, password_hash, email_confirmed_at, confirmation_sent_at, recovery_sent_at, email_change_sent_at, "
    "last_sign_in_at, email_change, user_metadata, created_at, updated_at");

} // namespace

Auth::Auth(Database &database, Rows &rows, const Secrets &secrets, Outbox &outbox, PasswordHasher &hasher,
           const ServiceOptions &options)
    : m_db(database)
    , m_rows(rows)
    , m_secrets(secrets)
    , m_outbox(outbox)
    , m_options(options)
    , m_hasher(hasher)
    , m_codeFailures(MaxAddressFailures, AddressWindow)
{}

Auth::~Auth() = default;

void Auth::pruneLimits()
{
    const Micros now = nowMicros();
    m_signIns.prune(now);
    m_codeFailures.prune(now);
}

// Each statement has IF NOT EXISTS, so the text can run against a database that already has the
// tables. That also means an edited column list doesn't reach an existing table; it needs a
// migration of its own.
QString Auth::createStatements()
{
    // The three token columns are indexed because a mailed link names no account: consumeOtp finds
    // the user by the hash alone. The tables declare no foreign keys, so whoever deletes a user or
    // a session has to delete the dependent rows as well. STRICT makes SQLite refuse values of the
    // wrong type.
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS auth_users ("
        " id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, password_hash TEXT,"
        " email_confirmed_at TEXT,"
        " confirmation_token TEXT, confirmation_sent_at TEXT, confirmation_attempts INTEGER NOT NULL DEFAULT 0,"
        " recovery_token TEXT, recovery_sent_at TEXT, recovery_attempts INTEGER NOT NULL DEFAULT 0,"
        " email_change TEXT, email_change_token TEXT, email_change_sent_at TEXT,"
        " email_change_attempts INTEGER NOT NULL DEFAULT 0,"
        " last_sign_in_at TEXT, user_metadata TEXT NOT NULL DEFAULT '{}',"
        " created_at TEXT NOT NULL, updated_at TEXT NOT NULL) STRICT;\n"
        "CREATE INDEX IF NOT EXISTS auth_users_confirmation ON auth_users (confirmation_token);\n"
        "CREATE INDEX IF NOT EXISTS auth_users_recovery ON auth_users (recovery_token);\n"
        "CREATE INDEX IF NOT EXISTS auth_users_email_change ON auth_users (email_change_token);\n"
        "CREATE TABLE IF NOT EXISTS auth_sessions ("
        " id TEXT PRIMARY KEY, user_id TEXT NOT NULL, created_at TEXT NOT NULL, refreshed_at TEXT,"
        " method TEXT NOT NULL) STRICT;\n"
        "CREATE INDEX IF NOT EXISTS auth_sessions_user ON auth_sessions (user_id);\n"
        "CREATE TABLE IF NOT EXISTS auth_refresh_tokens ("
        " token_hash TEXT PRIMARY KEY, session_id TEXT NOT NULL, user_id TEXT NOT NULL, parent_hash TEXT,"
        " revoked INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, revoked_at TEXT) STRICT;\n"
        "CREATE INDEX IF NOT EXISTS auth_refresh_tokens_session ON auth_refresh_tokens (session_id);\n"
        "CREATE TABLE IF NOT EXISTS auth_flow_states ("
        " id TEXT PRIMARY KEY, user_id TEXT NOT NULL, code_challenge TEXT NOT NULL,"
        " code_challenge_method TEXT NOT NULL, authentication_method TEXT NOT NULL, auth_code_hash TEXT,"
        " created_at TEXT NOT NULL, auth_code_issued_at TEXT) STRICT;\n"
        "CREATE INDEX IF NOT EXISTS auth_flow_states_user ON auth_flow_states (user_id);\n"
        // The codes of confirmation mails that a later one followed, each valid until it expires (stored as the
        // confirmation token is).
        "CREATE TABLE IF NOT EXISTS auth_earlier_confirmations ("
        " token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL, sent_at TEXT NOT NULL) STRICT;\n"
        "CREATE INDEX IF NOT EXISTS auth_earlier_confirmations_user ON auth_earlier_confirmations (user_id);\n");
}

QByteArray Auth::bearerOf(const HttpRequest &request)
{
    const QByteArray header = request.header("authorization");
    // Seven is the length of "bearer ", compared without regard to case. A header with the scheme
    // but nothing after it gives an empty array, which verifyBearer reports as missing.
    if (header.size() > 7 && header.left(7).toLower() == "bearer ") {
        return header.mid(7).trimmed();
    }
    return QByteArray();
}

// Opens no transaction of its own, so a caller that needs all five deletions or none has to wrap
// the call in one.
void Auth::removeUser(const QString &userId)
{
    for (const char *table :
         {"auth_flow_states", "auth_refresh_tokens", "auth_sessions", "auth_earlier_confirmations"}) {
        // The names come from the fixed list above, and each of those tables has a user_id column.
        // A new auth table with rows per user belongs in that list, or its rows outlive the
        // account.
        m_db.execute(QStringLiteral("DELETE FROM %1 WHERE user_id = ?").arg(QLatin1String(table)), {userId});
    }
    m_db.execute(QStringLiteral("DELETE FROM auth_users WHERE id = ?"), {userId});
}

bool Auth::hasUser(const QString &userId) const
{
    return !m_db.query(QStringLiteral("SELECT 1 FROM auth_users WHERE id = ?"), {userId}).empty();
}

// Goes from the cheapest test to the dearest: presence, publishable key, signature, claims,
// expiry, and last the session row in the database. The status names the first test that failed,
// so sessionEnded implies a correctly signed token that hasn't expired.
TokenCheck Auth::verifyBearer(QByteArrayView token) const
{
    TokenCheck check;
    if (token.isEmpty()) {
        check.status = TokenCheck::Status::missing;
        return check;
    }
    // A publishable key identifies no user, so it is recognized before it could fail as a bad
    // signature.
    if (m_secrets.isPublishableKey(token)) {
        check.status = TokenCheck::Status::anonymous;
        return check;
    }
    std::optional<QJsonObject> claims;
    const QByteArray key = token.toByteArray();
    // Only the outcome of the signature check is reused. Expiry and the session are tested again
    // below on each call, so a cached token stops working at the same moment as an uncached one.
    if (const auto known = m_signedClaims.constFind(key); known != m_signedClaims.cend()) {
        claims = *known;
    } else {
        claims = m_secrets.verify(Secrets::Purpose::accessToken, token);
        if (claims) {
            // Bounded: the tokens of the people signed in now fit, and a caller minting tokens can't fill memory.
            if (m_signedClaims.size() >= MaxSignedClaims) {
                // Drops the whole cache and not one entry; the tokens still in use are simply
                // verified again at their next request.
                m_signedClaims.clear();
            }
            m_signedClaims.insert(key, *claims);
        }
    }
    // A correct signature isn't enough: audience and role both have to be the values that
    // sessionFor writes.
    if (!claims || claims->value(QStringLiteral("aud")).toString() != u"authenticated" ||
        claims->value(QStringLiteral("role")).toString() != u"authenticated") {
        check.status = TokenCheck::Status::invalid;
        return check;
    }
    const auto userId = parseUuid(claims->value(QStringLiteral("sub")).toString());
    const QString sessionId = claims->value(QStringLiteral("session_id")).toString();
    const qint64 expiresAt = claims->value(QStringLiteral("exp")).toInteger();
    // toInteger() gives 0 for a missing or non-numeric exp, so a token without an expiry is
    // refused and not treated as endless.
    if (!userId || sessionId.isEmpty() || expiresAt <= 0) {
        check.status = TokenCheck::Status::invalid;
        return check;
    }
    const qint64 now = nowMicros() / 1000000;
    // The token is already expired in the second that exp names: with exp 1000 it passes at 999
    // and fails at 1000, then with expiredSecondsAgo 0.
    if (expiresAt <= now) {
        check.status = TokenCheck::Status::expired;
        check.expiredSecondsAgo = now - expiresAt;
        return check;
    }
    // Rewritten in lower case, because the ids in the tables are stored that way and SQLite
    // compares text by case.
    check.caller.userId = uuidTextLower(*userId);
    check.caller.sessionId = sessionId;
    check.caller.email = claims->value(QStringLiteral("email")).toString();
    check.caller.expiresAt = expiresAt;
    // Looking up the session makes logout take effect at once: without this query a deleted
    // session's access token would work until its exp. The user id has to match as well, so a
    // session id alone proves nothing.
    const auto open = m_db.query(QStringLiteral("SELECT 1 FROM auth_sessions WHERE id = ? AND user_id = ?"),
                                 {sessionId, check.caller.userId});
    check.status = open.empty() ? TokenCheck::Status::sessionEnded : TokenCheck::Status::valid;
    return check;
}

// Builds the error in one of two shapes, depending on the version header. For a weak password, a
// versioned request gets code "weak_password" and message; another gets code 422, error_code
// "weak_password" and msg.
HttpResponse Auth::failure(const HttpRequest &request, const Failure &error) const
{
    const bool versioned = request.hasHeader("x-supabase-api-version");
    QJsonObject body = error.extra;
    if (versioned) {
        body.insert(QStringLiteral("code"), error.code);
        body.insert(QStringLiteral("message"), error.message);
    } else {
        body.insert(QStringLiteral("code"), error.status);
        body.insert(QStringLiteral("error_code"), error.code);
        body.insert(QStringLiteral("msg"), error.message);
    }
    HttpResponse response = HttpResponse::json(error.status, body);
    response.setHeader("x-sb-error-code", error.code.toUtf8());
    if (error.retryAfter > 0) {
        response.setHeader("Retry-After", QByteArray::number(error.retryAfter));
    }
    if (versioned) {
        response.setHeader("X-Supabase-Api-Version", QByteArray(ApiVersion.data(), ApiVersion.size()));
    }
    return response;
}

// Runs a step and sends its one reply, whether it returned or threw. It is used twice for password
// requests: once around the step that starts the work and once around its continuation.
void Auth::answer(const HttpRequest &request, const HttpResponder &responder,
                  const std::function<std::optional<HttpResponse>()> &step) const
{
    HttpResponse response;
    try {
        // No value means that the step has handed the responder on. Replying here as well would
        // answer the request twice.
        std::optional<HttpResponse> given = step();
        if (!given) {
            return; // answered later
        }
        response = std::move(*given);
        if (request.hasHeader("x-supabase-api-version")) {
            response.setHeader("X-Supabase-Api-Version", QByteArray(ApiVersion.data(), ApiVersion.size()));
        }
    } catch (const Failure &error) {
        response = failure(request, error);
    } catch (const RestError &error) {
        // Keeps the status the REST layer chose but replaces its code, so clients see the auth
        // error format.
        response = failure(request, Failure(error.status, QStringLiteral("unexpected_failure"), error.message));
    } catch (const AppError &error) {
        response = failure(request, Failure(500, QStringLiteral("unexpected_failure"), error.message()));
    } catch (const SqlError &error) {
        // The database's own message goes to the log only; the client gets a fixed sentence
        // without SQL detail.
        qCWarning(lcAuth) << "A database statement failed:" << error.what();
        response = failure(request, Failure(500, QStringLiteral("unexpected_failure"),
                                            QStringLiteral("The service's database failed; nothing was changed.")));
    } catch (const std::exception &error) {
        // Answers given later run from the event loop, which no exception may reach.
        qCWarning(lcAuth) << "An auth request failed unexpectedly:" << error.what();
        response = failure(request, Failure(500, QStringLiteral("unexpected_failure"),
                                            QStringLiteral("The service failed to answer this request.")));
    }
    // Outside the try block, so an exception thrown while sending isn't turned into a second
    // reply.
    responder.respond(response);
}

void Auth::handle(const HttpRequest &request, const QString &path, const HttpResponder &responder)
{
    // Parsing and routing both run inside answer, so a Failure from either becomes an ordinary
    // error response.
    answer(request, responder, [&] {
        QJsonObject body;
        // An empty or blank body counts as an empty object, which lets GET requests and a logout
        // without a body through. The body is parsed before the path is looked at, so malformed
        // JSON gives 400 even for an unknown path.
        if (!request.body.trimmed().isEmpty()) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
            // An array or another non-object root is well-formed JSON but is refused too, since
            // the steps read named fields.
            if (error.error != QJsonParseError::NoError || !document.isObject()) {
                throw Failure(400, QStringLiteral("bad_json"),
                              QStringLiteral("Could not parse request body as JSON: %1").arg(error.errorString()));
            }
            body = document.object();
        }
        return route(request, path, body, responder);
    });
}

// Matches path and method together, so a known path with the wrong method falls through to the 404
// at the end. An empty result, meaning an answer that comes later, can arise from /signup, the
// password grant of /token and PUT /user.
std::optional<HttpResponse> Auth::route(const HttpRequest &request, const QString &path, const QJsonObject &body,
                                        const HttpResponder &responder)
{
    const QByteArray &method = request.method;
    if (path == u"/signup" && method == "POST") {
        return signUp(request, body, responder);
    }
    if (path == u"/token" && method == "POST") {
        return token(request, body, responder);
    }
    if (path == u"/verify" && method == "POST") {
        return verifyPost(request, body);
    }
    if (path == u"/verify" && method == "GET") {
        return verifyGet(request);
    }
    if ((path == u"/otp" || path == u"/magiclink") && method == "POST") {
        return otp(request, body);
    }
    if (path == u"/recover" && method == "POST") {
        return recover(request, body);
    }
    if (path == u"/resend" && method == "POST") {
        return resend(request, body);
    }
    if (path == u"/user" && method == "GET") {
        return getUser(request);
    }
    if (path == u"/user" && method == "PUT") {
        return updateUser(request, body, responder);
    }
    if (path == u"/logout" && method == "POST") {
        return logout(request);
    }
    // Needs no token and touches no table.
    if (path == u"/health" && method == "GET") {
        return HttpResponse::json(
            200, QJsonObject{{QStringLiteral("name"), QStringLiteral("GoTrue")},
                             {QStringLiteral("description"), QStringLiteral("Tandro's local auth service")}});
    }
    throw Failure(404, QStringLiteral("not_found"), QStringLiteral("Not found."));
}

// Hands the hashing to m_hasher and finishes the request when the result arrives. By then the step
// has returned and its locals are gone, so `then` must own what it needs; request and responder
// are captured by copy for the same reason.
void Auth::afterPasswordWork(const HttpRequest &request, const HttpResponder &responder, PasswordWork work,
                             std::function<HttpResponse(const PasswordResult &)> then)
{
    const bool started = m_hasher.submit(
        std::move(work), [this, request, responder, then = std::move(then)](const PasswordResult &result) {
            // Wrapped in answer again, because the first call has already ended and couldn't catch
            // what `then` throws.
            answer(request, responder, [&] { return std::optional<HttpResponse>(then(result)); });
        });
    // A refused submission will never call back, so the request is ended here; the exception
    // reaches the answer call still running around the step.
    if (!started) {
        Failure busy(429, QStringLiteral("over_request_rate_limit"),
                     QStringLiteral("The service is busy checking other passwords; try again in a few seconds."));
        busy.retryAfter = 2;
        throw busy;
    }
}

std::optional<Auth::User> Auth::userByEmail(const QString &email) const
{
    // Normalizes the address itself, so callers may pass one as typed. This works because
    // addresses are stored in normalized form.
    return userWhere(QStringLiteral("email"), normalizedEmail(email));
}

std::optional<Auth::User> Auth::userById(const QString &id) const
{
    return userWhere(QStringLiteral("id"), id);
}

std::optional<Auth::User> Auth::userWhere(const QString &column, const QString &value) const
{
    // `column` is one of the user columns named in this file, never request text.
    const auto rows = m_db.query(QStringLiteral("SELECT ") + UserColumns + QStringLiteral(" FROM auth_users WHERE ") +
                                     column + QStringLiteral(" = ?"),
                                 {value});
    if (rows.empty()) {
        return std::nullopt;
    }
    // The positions follow UserColumns: r[0] is id and r[11] is updated_at.
    const SqlRow &r = rows.front();
    User user;
    user.id = r[0].toString();
    user.email = r[1].toString();
    user.passwordHash = r[2].toString();
    user.confirmedAt = optionalMicros(r[3]);
    user.confirmationSentAt = optionalMicros(r[4]);
    user.recoverySentAt = optionalMicros(r[5]);
    user.emailChangeSentAt = optionalMicros(r[6]);
    user.lastSignInAt = optionalMicros(r[7]);
    user.newEmail = r[8].toString();
    user.metadata = parseObjectText(r[9].toString());
    // A time that can't be parsed becomes 0 here, whereas the optional times above stay unset.
    user.createdAt = parseTimestamp(r[10].toString()).value_or(0);
    user.updatedAt = parseTimestamp(r[11].toString()).value_or(0);
    return user;
}

// Expects an address already normalized and checked by validEmail. The UNIQUE email column makes
// the insert fail for a duplicate, so callers look the address up first.
Auth::User Auth::createUser(const QString &email, const QString &passwordHash, const QJsonObject &metadata,
                            bool confirmed)
{
    const Micros now = nowMicros();
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The user and the settings row are written together, so a failing second insert leaves no
    // account without settings.
    m_rows.write([&] {
        // An empty hash is stored as NULL, the mark of an account without a password.
        m_db.execute(QStringLiteral("INSERT INTO auth_users (id, email, password_hash, email_confirmed_at, "
                                    "user_metadata, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                     {id, email, passwordHash.isEmpty() ? QVariant() : QVariant(passwordHash),
                      confirmed ? QVariant(storedTimestamp(now)) : QVariant(), objectText(metadata),
                      storedTimestamp(now), storedTimestamp(now)});
        // Every account starts with its settings row, so the app's first upsert merges into known defaults.
        m_rows.serverInsert(QStringLiteral("user_settings"), id, QJsonObject());
    });
    // Reads back the stored row, so the result carries exactly what later requests will see. The
    // dereference relies on the insert above having succeeded.
    return *userById(id);
}

// Builds the public form of an account. The password hash is deliberately absent: this object goes
// into responses as it is.
QJsonObject Auth::userJson(const User &user) const
{
    const QString created = authTimestamp(user.createdAt);
    const QString updated = authTimestamp(user.updatedAt);
    // The identity id is derived from a fixed namespace and the user id, so it is the same in each
    // answer without a column to store it.
    QJsonObject identity{
        {QStringLiteral("identity_id"),
         QUuid::createUuidV5(QUuid(QStringLiteral("6ba7b811-9dad-11d1-80b4-00c04fd430c8")), user.id)
             .toString(QUuid::WithoutBraces)},
        {QStringLiteral("id"), user.id},
        {QStringLiteral("user_id"), user.id},
        {QStringLiteral("identity_data"), QJsonObject{{QStringLiteral("sub"), user.id},
                                                      {QStringLiteral("email"), user.email},
                                                      {QStringLiteral("email_verified"), user.confirmedAt.has_value()},
                                                      {QStringLiteral("phone_verified"), false}}},
        {QStringLiteral("provider"), QStringLiteral("email")},
        {QStringLiteral("created_at"), created},
        {QStringLiteral("updated_at"), updated},
        {QStringLiteral("email"), user.email},
    };
    if (user.lastSignInAt) {
        identity.insert(QStringLiteral("last_sign_in_at"), authTimestamp(*user.lastSignInAt));
    }
    QJsonObject json{
        {QStringLiteral("id"), user.id},
        {QStringLiteral("aud"), QStringLiteral("authenticated")},
        {QStringLiteral("role"), QStringLiteral("authenticated")},
        {QStringLiteral("email"), user.email},
        {QStringLiteral("phone"), QString()},
        {QStringLiteral("app_metadata"),
         QJsonObject{{QStringLiteral("provider"), QStringLiteral("email")},
                     {QStringLiteral("providers"), QJsonArray{QStringLiteral("email")}}}},
        {QStringLiteral("user_metadata"), user.metadata},
        {QStringLiteral("identities"), QJsonArray{identity}},
        {QStringLiteral("created_at"), created},
        {QStringLiteral("updated_at"), updated},
        {QStringLiteral("is_anonymous"), false},
    };
    // Times that were never set are left out and not sent as null, so a client can test for the
    // key.
    if (user.confirmedAt) {
        json.insert(QStringLiteral("email_confirmed_at"), authTimestamp(*user.confirmedAt));
        json.insert(QStringLiteral("confirmed_at"), authTimestamp(*user.confirmedAt));
    }
    if (user.confirmationSentAt) {
        json.insert(QStringLiteral("confirmation_sent_at"), authTimestamp(*user.confirmationSentAt));
    }
    if (user.recoverySentAt) {
        json.insert(QStringLiteral("recovery_sent_at"), authTimestamp(*user.recoverySentAt));
    }
    if (user.emailChangeSentAt) {
        json.insert(QStringLiteral("email_change_sent_at"), authTimestamp(*user.emailChangeSentAt));
    }
    if (user.lastSignInAt) {
        json.insert(QStringLiteral("last_sign_in_at"), authTimestamp(*user.lastSignInAt));
    }
    if (!user.newEmail.isEmpty()) {
        json.insert(QStringLiteral("new_email"), user.newEmail);
    }
    return json;
}

// Opens a new session for an existing user and returns its tokens. Callers have checked the
// credentials by now; this method asks for no proof, and it dereferences the user without a test.
QJsonObject Auth::issueSession(const QString &userId, const QString &method)
{
    const Micros now = nowMicros();
    const QString sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The plain token exists in this call and its answer; the table gets the hash, so a token
    // can't be read back later.
    const QByteArray refreshToken = randomToken(32);
    // The session, its first refresh token and the sign-in time are stored together. parent_hash
    // stays NULL, as this token replaces none.
    m_db.transaction([&] {
        m_db.execute(QStringLiteral("INSERT INTO auth_sessions (id, user_id, created_at, refreshed_at, method) "
                                    "VALUES (?, ?, ?, ?, ?)"),
                     {sessionId, userId, storedTimestamp(now), storedTimestamp(now), method});
        m_db.execute(QStringLiteral("INSERT INTO auth_refresh_tokens (token_hash, session_id, user_id, created_at) "
                                    "VALUES (?, ?, ?, ?)"),
                     {sha256Hex(refreshToken), sessionId, userId, storedTimestamp(now)});
        m_db.execute(QStringLiteral("UPDATE auth_users SET last_sign_in_at = ?, updated_at = ? WHERE id = ?"),
                     {storedTimestamp(now), storedTimestamp(now), userId});
    });
    // The user is loaded after the update, so the JSON shows this sign-in as last_sign_in_at.
    return sessionFor(*userById(userId), sessionId, refreshToken, method);
}

// Signs a fresh access token for a session that is already stored and writes nothing itself, which
// is why both a new sign-in and a refresh can use it.
QJsonObject Auth::sessionFor(const User &user, const QString &sessionId, const QByteArray &refreshToken,
                             const QString &method)
{
    // One reading of the clock serves iat, exp and expires_at, so they agree: at second 1000 with
    // a lifetime of 3600, both exp and expires_at are 4600.
    const qint64 now = nowMicros() / 1000000;
    const qint64 lifetime = seconds(m_options.accessTokenLifetime);
    const QString issuer = m_serviceUrl.toString(QUrl::StripTrailingSlash) + QStringLiteral("/auth/v1");
    // verifyBearer depends on aud, role, sub, session_id and exp as written here; changing one of
    // them on one side makes new tokens invalid. User data is copied in as of now, so a changed
    // address or metadata shows up with the next token.
    const QJsonObject claims{
        {QStringLiteral("iss"), issuer},
        {QStringLiteral("sub"), user.id},
        {QStringLiteral("aud"), QStringLiteral("authenticated")},
        {QStringLiteral("exp"), now + lifetime},
        {QStringLiteral("iat"), now},
        {QStringLiteral("email"), user.email},
        {QStringLiteral("phone"), QString()},
        {QStringLiteral("app_metadata"),
         QJsonObject{{QStringLiteral("provider"), QStringLiteral("email")},
                     {QStringLiteral("providers"), QJsonArray{QStringLiteral("email")}}}},
        {QStringLiteral("user_metadata"), user.metadata},
        {QStringLiteral("role"), QStringLiteral("authenticated")},
        {QStringLiteral("aal"), QStringLiteral("aal1")},
        {QStringLiteral("amr"),
         QJsonArray{QJsonObject{{QStringLiteral("method"), method}, {QStringLiteral("timestamp"), now}}}},
        {QStringLiteral("session_id"), sessionId},
        {QStringLiteral("is_anonymous"), false},
    };
    return QJsonObject{
        {QStringLiteral("access_token"), QString::fromLatin1(m_secrets.sign(Secrets::Purpose::accessToken, claims))},
        {QStringLiteral("token_type"), QStringLiteral("bearer")},
        {QStringLiteral("expires_in"), lifetime},
        {QStringLiteral("expires_at"), now + lifetime},
        {QStringLiteral("refresh_token"), QString::fromLatin1(refreshToken)},
        {QStringLiteral("user"), userJson(user)},
    };
}

// Returns the requested target if the configuration permits it, else the site URL, or the
// service's own URL when no site is set. It doesn't report a refusal: the caller simply gets the
// fallback.
QString Auth::allowedRedirect(const QString &requested) const
{
    const QString fallback =
        m_options.siteUrl.isEmpty() ? m_serviceUrl.toString(QUrl::StripTrailingSlash) : m_options.siteUrl;
    if (requested.isEmpty()) {
        return fallback;
    }
    // The target goes into a Location header and into mailed links: only a well-formed absolute URL of printable
    // ASCII qualifies, so no line break or other control character can end the header and start another.
    const bool printable = std::all_of(requested.begin(), requested.end(),
                                       [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
    const QUrl url(requested, QUrl::StrictMode);
    if (!printable || !url.isValid() || url.scheme().isEmpty()) {
        return fallback;
    }
    for (const QString &entry : m_options.redirectAllowList) {
        // An entry ending in two stars permits targets that begin with the text before them; an
        // entry without stars has to match in full.
        if (entry.endsWith(QStringLiteral("**")) ? requested.startsWith(entry.chopped(2)) : requested == entry) {
            return requested;
        }
    }
    if (!m_options.siteUrl.isEmpty() && requested.startsWith(m_options.siteUrl)) {
        return requested;
    }
    return fallback;
}

// Only asks whether the client may try again; noteAddressFailure does the counting, so an accepted
// code uses up none of the allowance.
void Auth::checkAddressLimit(const HttpRequest &request) const
{
    if (!m_codeFailures.allows(request.peer.toString(), nowMicros())) {
        throw Failure(429, QStringLiteral("over_request_rate_limit"), QStringLiteral("Request rate limit reached"));
    }
}

void Auth::noteAddressFailure(const HttpRequest &request)
{
    m_codeFailures.note(request.peer.toString(), nowMicros());
}

// Makes a new code for an account, stores its hash in the slot of the mail's kind and writes the
// mail. An empty pkce object means a plain link, and an empty toAddress means the account's own
// address. Throws a 429 Failure when the previous mail of the slot is too recent.
void Auth::sendMail(const User &user, const QString &type, const QString &redirect, const QJsonObject &pkce,
                    const QString &toAddress)
{
    const TokenSlot slot = slotForMail(type);
    const Micros now = nowMicros();
    // The last mail of this kind: rate-limited per address.
    const auto rows = m_db.query(
        QStringLiteral("SELECT ") + slot.sentColumn + QStringLiteral(" FROM auth_users WHERE id = ?"), {user.id});
    if (!rows.empty()) {
        if (const auto last = optionalMicros(rows.front().front())) {
            // The elapsed time is cut to whole seconds, so the wait is never understated: with an
            // interval of 60 and a mail 20.5 seconds ago, 60 - 20 leaves 40. The sent time
            // survives when a code is used up, so the interval applies then too.
            const qint64 wait = seconds(m_options.mailInterval) - (now - *last) / 1000000;
            if (wait > 0) {
                throw Failure(
                    429, QStringLiteral("over_email_send_rate_limit"),
                    QStringLiteral("For security purposes, you can only request this after %1 seconds.").arg(wait));
            }
        }
    }
    // For an address change the code has to reach the new address, while user.email is still the
    // old one.
    const QString address = toAddress.isEmpty() ? user.email : toAddress;
    const QString code = newCode();
    // The address is hashed with the code, so the same digits are worth nothing for another
    // account. consumeOtp rebuilds this from what the user types and must join the two in the same
    // order.
    const QString hash = sha224Hex(address + code);
    const bool isPkce = !pkce.isEmpty();
    // The prefix tells verifyGet to answer with an auth code rather than with tokens. It isn't
    // part of the stored hash, and consumeOtp cuts it off before looking the link up.
    const QString linkToken = (isPkce ? QStringLiteral("pkce_") : QString()) + hash;
    const QString link = m_serviceUrl.toString(QUrl::StripTrailingSlash) + QStringLiteral("/auth/v1/verify?token=") +
                         percent(linkToken) + QStringLiteral("&type=") + percent(type) +
                         QStringLiteral("&redirect_to=") + percent(allowedRedirect(redirect));

    static const QHash<QString, QString> subjects{
        {QStringLiteral("signup"), QStringLiteral("Confirm your signup")},
        {QStringLiteral("recovery"), QStringLiteral("Reset your password")},
        {QStringLiteral("magiclink"), QStringLiteral("Your sign-in code")},
        {QStringLiteral("email_change"), QStringLiteral("Confirm your new e-mail address")},
    };
    OutboxMail mail;
    mail.to = address;
    mail.kind = type;
    mail.subject = subjects.value(type, QStringLiteral("Your code"));
    mail.code = code;
    mail.link = link;
    mail.sentAt = toDateTime(now);
    mail.body = QStringLiteral("%1\n\nYour code is %2.\n\nOr follow this link: %3\n\nThe code and the link work once, "
                               "within %4 minutes.\n")
                    .arg(mail.subject, code, link)
                    .arg(seconds(m_options.otpLifetime) / 60);
    // A confirmation mailed again leaves the earlier mails' codes and links working until each expires, with their
    // PKCE flows: a second sign-up for an address, whoever sends it, can't take the owner's first mail from them.
    // Other kinds of mail replace the code before them. Mails go out at most once an interval, which bounds them.
    const bool keepsEarlier = slot.tokenColumn == ConfirmationSlot.tokenColumn;
    // Stored times are compared as text in the statements below, so the stored form has to sort in
    // time order.
    const QString oldestValid = storedTimestamp(now - seconds(m_options.otpLifetime) * 1000000);
    m_db.transaction([&] {
        if (keepsEarlier) {
            // Expired codes are cleared first, so the table doesn't grow with each repeated mail.
            m_db.execute(QStringLiteral("DELETE FROM auth_earlier_confirmations WHERE user_id = ? AND sent_at < ?"),
                         {user.id, oldestValid});
            // Moves the present code, if it is still valid, to the earlier ones before the update
            // below overwrites it; in the other order it would be lost. Its own sent time goes
            // with it, so it expires when it would have anyway.
            m_db.execute(
                QStringLiteral("INSERT OR IGNORE INTO auth_earlier_confirmations (token_hash, user_id, "
                               "sent_at) SELECT confirmation_token, id, confirmation_sent_at FROM auth_users "
                               "WHERE id = ? AND confirmation_token IS NOT NULL AND confirmation_sent_at >= ?"),
                {user.id, oldestValid});
        }
        // Resetting the counter gives the new code its full number of tries. The link's hash is
        // hashed once more, so the stored text can't itself be used as a link.
        m_db.execute(QStringLiteral("UPDATE auth_users SET ") + slot.tokenColumn + QStringLiteral(" = ?, ") +
                         slot.sentColumn + QStringLiteral(" = ?, ") + slot.attemptsColumn +
                         QStringLiteral(" = 0, updated_at = ? WHERE id = ?"),
                     {sha256Hex(hash.toLatin1()), storedTimestamp(now), storedTimestamp(now), user.id});
        // Confirmation flows are dropped only once they have expired, since an earlier mail that
        // still works needs the challenge it was sent with.
        if (isPkce && keepsEarlier) {
            m_db.execute(QStringLiteral("DELETE FROM auth_flow_states WHERE user_id = ? AND authentication_method = ? "
                                        "AND created_at < ?"),
                         {user.id, type, oldestValid});
        } else if (isPkce) {
            m_db.execute(QStringLiteral("DELETE FROM auth_flow_states WHERE user_id = ? AND authentication_method = ?"),
                         {user.id, type});
        }
        if (isPkce) {
            // created_at takes the same `now` as the slot's sent time. verifyGet matches the two
            // for equality to pair a link with its flow, so they have to stay the same value. The
            // auth code's hash is still NULL and comes when the link is opened.
            m_db.execute(QStringLiteral("INSERT INTO auth_flow_states (id, user_id, code_challenge, "
                                        "code_challenge_method, authentication_method, created_at) "
                                        "VALUES (?, ?, ?, ?, ?, ?)"),
                         {QUuid::createUuid().toString(QUuid::WithoutBraces), user.id,
                          pkce.value(QStringLiteral("code_challenge")).toString(),
                          pkce.value(QStringLiteral("code_challenge_method")).toString(), type, storedTimestamp(now)});
        }
        // Written inside the transaction: a mail that can't be written undoes the new code, so no code exists
        // that no mail carries.
        m_outbox.send(mail);
    });
}

// Asks for hash and account together, so a code matches only for the user it was mailed to. The
// result is that mail's own sent time.
std::optional<Micros> Auth::earlierConfirmation(const QString &userId, const QString &tokenHash) const
{
    const auto rows = m_db.query(
        QStringLiteral("SELECT sent_at FROM auth_earlier_confirmations WHERE token_hash = ? AND user_id = ?"),
        {tokenHash, userId});
    return rows.empty() ? std::nullopt : optionalMicros(rows.front().front());
}

// Checks a typed code (email and code given) or a link (tokenHash given, code empty) and uses it
// up. On success the address counts as confirmed, *isPkce says whether the link had the PKCE
// prefix, and *mailedAt is when the accepted mail was sent. Otherwise it throws, with one common
// error for an unknown account, a wrong code and an expired one.
Auth::User Auth::consumeOtp(const HttpRequest &request, const QString &type, const QString &email, const QString &code,
                            const QString &tokenHash, bool *isPkce, Micros *mailedAt)
{
    // Tested before the account is looked up, so a blocked client can't use up the tries of
    // someone's code.
    checkAddressLimit(request);
    const QList<TokenSlot> candidates = slotsFor(type);
    if (candidates.isEmpty()) {
        throw Failure(400, QStringLiteral("validation_failed"), QStringLiteral("Verify requires a verification type"));
    }
    // Prepared once and thrown from two places below; the wording depends on whether a link or a
    // typed code was given.
    const Failure expired(403, QStringLiteral("otp_expired"),
                          code.isEmpty() ? QStringLiteral("Email link is invalid or has expired")
                                         : QStringLiteral("Token has expired or is invalid"));
    *isPkce = false;
    std::optional<User> user;
    QString linkHash = tokenHash;
    if (linkHash.startsWith(QStringLiteral("pkce_"))) {
        *isPkce = true;
        // Five is the length of "pkce_"; what remains is the hash as sendMail made it.
        linkHash = linkHash.mid(5);
    }
    const Micros now = nowMicros();
    // `continue` means that this slot didn't match and the next may; leaving the loop means that
    // none did.
    for (const TokenSlot &slot : candidates) {
        QString expected;
        if (!code.isEmpty()) {
            const QString address = normalizedEmail(email);
            // The code was hashed with the address it was sent to, so for a change the account is
            // looked up by the pending address.
            const bool toNewAddress = slot.tokenColumn == EmailChangeSlot.tokenColumn;
            user = userWhere(toNewAddress ? QStringLiteral("email_change") : QStringLiteral("email"), address);
            if (!user) {
                continue;
            }
            // Repeats sendMail's two steps: SHA-224 over the address and the eight digits, then
            // SHA-256 over the hex text. Trimming forgives spaces copied along with the code.
            expected = sha256Hex(sha224Hex(address + code.trimmed()).toLatin1());
        } else {
            expected = sha256Hex(linkHash.toLatin1());
            user = userWhere(slot.tokenColumn, expected);
            // The link may come from a confirmation mail that a later one replaced; its hash is
            // then only in the table of earlier confirmations.
            if (!user && slot.tokenColumn == ConfirmationSlot.tokenColumn) {
                const auto rows = m_db.query(
                    QStringLiteral("SELECT user_id FROM auth_earlier_confirmations WHERE token_hash = ?"), {expected});
                user = rows.empty() ? std::nullopt : userById(rows.front().front().toString());
            }
            if (!user) {
                continue;
            }
        }
        const auto rows =
            m_db.query(QStringLiteral("SELECT ") + slot.tokenColumn + QStringLiteral(", ") + slot.sentColumn +
                           QStringLiteral(", ") + slot.attemptsColumn + QStringLiteral(" FROM auth_users WHERE id = ?"),
                       {user->id});
        const QString stored = rows.front()[0].toString();
        auto sentAt = optionalMicros(rows.front()[1]);
        // A NULL token was used up or cancelled, so there is nothing to compare with, and no wrong
        // try is counted.
        if (stored.isEmpty() || !sentAt) {
            continue;
        }
        // The comparison takes the same time wherever the first difference lies, so its duration
        // tells nothing about the stored hash.
        bool matches = constantTimeEquals(stored.toLatin1(), expected.toLatin1());
        bool isEarlier = false;
        if (!matches && slot.tokenColumn == ConfirmationSlot.tokenColumn) {
            if (const auto earlier = earlierConfirmation(user->id, expected)) {
                // Replaces the newest mail's time with that of the mail the code came from,
                // because the expiry test below has to measure that one.
                sentAt = earlier;
                matches = isEarlier = true;
            }
        }
        if (!matches) {
            // A wrong code counts against this address's code, which dies after a few tries (the earlier
            // confirmations' with it).
            const qint64 attempts = rows.front()[2].toLongLong() + 1;
            // Clearing the token ends the code even for the right digits, so a new mail is needed.
            // The sent time stays, and with it the wait before that mail.
            if (attempts >= MaxCodeAttempts) {
                m_db.transaction([&] {
                    m_db.execute(QStringLiteral("UPDATE auth_users SET ") + slot.tokenColumn +
                                     QStringLiteral(" = NULL, ") + slot.attemptsColumn +
                                     QStringLiteral(" = 0 WHERE id = ?"),
                                 {user->id});
                    m_db.execute(QStringLiteral("DELETE FROM auth_earlier_confirmations WHERE user_id = ?"),
                                 {user->id});
                });
            } else {
                m_db.execute(QStringLiteral("UPDATE auth_users SET ") + slot.attemptsColumn +
                                 QStringLiteral(" = ? WHERE id = ?"),
                             {attempts, user->id});
            }
            continue;
        }
        // A code of exactly the allowed age still works. Both sides are in microseconds.
        if (now - *sentAt > seconds(m_options.otpLifetime) * 1000000) {
            if (isEarlier) {
                // Only this earlier code is removed; the newest mail's code stays usable.
                m_db.execute(QStringLiteral("DELETE FROM auth_earlier_confirmations WHERE token_hash = ?"), {expected});
            } else {
                m_db.execute(QStringLiteral("UPDATE auth_users SET ") + slot.tokenColumn +
                                 QStringLiteral(" = NULL WHERE id = ?"),
                             {user->id});
            }
            throw expired;
        }
        if (slot.tokenColumn == EmailChangeSlot.tokenColumn) {
            // The new address may have been taken since the mail went out: the change can't happen any more.
            const auto target =
                m_db.query(QStringLiteral("SELECT email_change FROM auth_users WHERE id = ?"), {user->id});
            const QString address = target.empty() ? QString() : target.front().front().toString();
            // The address may already belong to this same account, which is no conflict, hence the
            // comparison of ids.
            const auto holder = userByEmail(address);
            if (holder && holder->id != user->id) {
                // Drops the pending change together with its code, since the same link could only
                // fail again.
                m_db.execute(QStringLiteral("UPDATE auth_users SET email_change = NULL, email_change_token = NULL, "
                                            "email_change_attempts = 0 WHERE id = ?"),
                             {user->id});
                throw emailTaken();
            }
        }
        // One use only.
        m_db.transaction([&] {
            // COALESCE keeps the time of the first confirmation when an already confirmed user
            // signs in with a mailed code.
            m_db.execute(QStringLiteral("UPDATE auth_users SET ") + slot.tokenColumn + QStringLiteral(" = NULL, ") +
                             slot.attemptsColumn +
                             QStringLiteral(" = 0, email_confirmed_at = COALESCE(email_confirmed_at, ?), "
                                            "updated_at = ? WHERE id = ?"),
                         {storedTimestamp(now), storedTimestamp(now), user->id});
            if (slot.tokenColumn == EmailChangeSlot.tokenColumn) {
                // SQLite reads the right-hand sides from the old row, so email gets the pending
                // address although the same statement clears it. Being in the transaction, the
                // change can't happen without the code being used up.
                m_db.execute(QStringLiteral("UPDATE auth_users SET email = email_change, email_change = NULL "
                                            "WHERE id = ?"),
                             {user->id});
            }
            // Confirmed now: no earlier confirmation mail signs anyone in any more.
            m_db.execute(QStringLiteral("DELETE FROM auth_earlier_confirmations WHERE user_id = ?"), {user->id});
        });
        *mailedAt = *sentAt;
        // Loaded again, so the caller sees the new address and the confirmation time.
        return *userById(user->id);
    }
    // Reached when no slot matched, and counted once per request even when the type has two slots.
    noteAddressFailure(request);
    throw expired;
}

// Returns the error for the caller to throw, so both places that find a taken address answer
// alike.
Auth::Failure Auth::emailTaken()
{
    return Failure(422, QStringLiteral("email_exists"),
                   QStringLiteral("A user with this email address has already been registered"));
}

// Returns the normalized address and throws if it isn't usable. A value that isn't a string reads
// as empty and fails the pattern.
QString Auth::validEmail(const QJsonValue &value)
{
    const QString email = normalizedEmail(value.toString());
    if (!isValidEmail(email)) {
        throw Failure(400, QStringLiteral("validation_failed"),
                      QStringLiteral("Unable to validate email address: invalid format"));
    }
    if (hasHiddenCharacter(email)) {
        throw Failure(400, QStringLiteral("validation_failed"),
                      QStringLiteral("This email address contains an invisible or control character. Type the "
                                     "address again without it."));
    }
    return email;
}

void Auth::checkPasswordLength(const QString &password)
{
    if (password.size() < MinPasswordLength) {
        // The extra object names the failed rule in machine-readable form next to the sentence.
        throw Failure(422, QStringLiteral("weak_password"),
                      QStringLiteral("Password should be at least %1 characters.").arg(MinPasswordLength),
                      QJsonObject{{QStringLiteral("weak_password"),
                                   QJsonObject{{QStringLiteral("reasons"), QJsonArray{QStringLiteral("length")}}}}});
    }
}

// Needs both fields, and returns them ready for sendMail to store. The method is lower-cased, so
// "S256" from a client equals the "s256" that pkceGrant looks for.
QJsonObject Auth::pkceFlow(const QJsonObject &body)
{
    const QString challenge = body.value(QStringLiteral("code_challenge")).toString();
    const QString method = body.value(QStringLiteral("code_challenge_method")).toString().toLower();
    if (!isPkceChallengeText(challenge) || (method != u"s256" && method != u"plain")) {
        throw Failure(400, QStringLiteral("validation_failed"),
                      QStringLiteral("PKCE flow requires code_challenge_method and code_challenge"));
    }
    return QJsonObject{{QStringLiteral("code_challenge"), challenge},
                       {QStringLiteral("code_challenge_method"), method}};
}

// With neither field given, the result is empty, which sendMail takes as a plain link. With just
// one of them, pkceFlow throws, so a half-filled request isn't silently treated as having no PKCE.
QJsonObject Auth::optionalPkce(const QJsonObject &body)
{
    const bool named = !body.value(QStringLiteral("code_challenge")).toString().isEmpty() ||
                       !body.value(QStringLiteral("code_challenge_method")).toString().isEmpty();
    return named ? pkceFlow(body) : QJsonObject();
}

// Checks all input before the slow hashing; the account itself is made in finishSignUp once the
// hash is there.
std::optional<HttpResponse> Auth::signUp(const HttpRequest &request, const QJsonObject &body,
                                         const HttpResponder &responder)
{
    const QString email = validEmail(body.value(QStringLiteral("email")));
    const QString password = body.value(QStringLiteral("password")).toString();
    if (password.isEmpty()) {
        throw Failure(400, QStringLiteral("validation_failed"), QStringLiteral("Signup requires a valid password"));
    }
    checkPasswordLength(password);
    // Called for its exception only: a bad challenge should fail now and not after the hashing.
    // finishSignUp reads the values again.
    optionalPkce(body);
    if (const auto existing = userByEmail(email); existing && existing->confirmedAt) {
        return finishSignUp(request, body, QString()); // no password to store: nothing to hash
    }
    // There is no old hash to compare with; the work is just to make a new one.
    afterPasswordWork(request, responder, PasswordWork{password, std::nullopt, true},
                      [this, request, body](const PasswordResult &result) {
                          // An empty hash must stop here: createUser would take it for an account
                          // without a password.
                          if (result.hash.isEmpty()) {
                              throw Failure(500, QStringLiteral("unexpected_failure"),
                                            QStringLiteral("The password couldn't be stored: the service ran out of "
                                                           "memory."));
                          }
                          return finishSignUp(request, body, result.hash);
                      });
    return std::nullopt;
}

// Second half of signUp. It works from the request body again, because nothing but the hash comes
// back from the password work.
HttpResponse Auth::finishSignUp(const HttpRequest &request, const QJsonObject &body, const QString &passwordHash)
{
    const QString email = validEmail(body.value(QStringLiteral("email")));
    const QJsonObject pkce = optionalPkce(body);
    const QJsonObject metadata = body.value(QStringLiteral("data")).toObject();
    const QString redirect = request.queryValue(u"redirect_to").value_or(QString());
    const bool confirm = m_options.requireEmailConfirmation;

    // Looked up again: another sign-up for the address may have finished while this password was hashed.
    if (const auto existing = userByEmail(email)) {
        // Without confirmation mails a sign-up would return a session, which a taken address can't
        // get, so here the client is told plainly.
        if (existing->confirmedAt && !confirm) {
            throw Failure(422, QStringLiteral("user_already_exists"), QStringLiteral("User already registered"));
        }
        // Someone signing up with a taken address learns nothing: the answer looks like a fresh sign-up.
        User decoy = *existing;
        // The real id stays private: the answer gets a random one, and the times and pending
        // address of the existing account are replaced or removed below.
        decoy.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        decoy.confirmedAt.reset();
        decoy.lastSignInAt.reset();
        decoy.emailChangeSentAt.reset();
        decoy.recoverySentAt.reset();
        decoy.newEmail.clear();
        decoy.confirmationSentAt = nowMicros();
        decoy.metadata = metadata;
        decoy.createdAt = decoy.updatedAt = nowMicros();
        QJsonObject json = userJson(decoy);
        if (existing->confirmedAt) {
            json.insert(QStringLiteral("identities"), QJsonArray());
            return HttpResponse::json(200, json);
        }
        // Unconfirmed: only the confirmation goes out again. Whoever this is, the owner or not, the first sign-up's
        // password and data stay and its mail keeps working until it expires: a later sign-up can't make an account
        // that isn't confirmed yet its own.
        sendMail(*existing, QStringLiteral("signup"), redirect, pkce);
        return HttpResponse::json(200, json);
    }

    // When no confirmation is required, the account starts out confirmed and can sign in straight
    // away.
    const User user = createUser(email, passwordHash, metadata, !confirm);
    if (confirm) {
        sendMail(user, QStringLiteral("signup"), redirect, pkce);
        // Loaded again, because sendMail has just written the confirmation_sent_at that the answer
        // shows.
        return HttpResponse::json(200, userJson(*userById(user.id)));
    }
    // The account signed in from this client: guesses at it from elsewhere won't hold this client back.
    m_signIns.succeeded(email.left(MaxEmailLength), request.peer.toString(), nowMicros());
    return HttpResponse::json(200, issueSession(user.id, QStringLiteral("password")));
}

// The grant type comes from the query string, not from the body. The password grant alone answers
// later, hence its empty result.
std::optional<HttpResponse> Auth::token(const HttpRequest &request, const QJsonObject &body,
                                        const HttpResponder &responder)
{
    const QString grant = request.queryValue(u"grant_type").value_or(QString());
    if (grant == u"password") {
        passwordGrant(request, body, responder);
        return std::nullopt;
    }
    if (grant == u"refresh_token") {
        return refreshGrant(body);
    }
    if (grant == u"pkce") {
        return pkceGrant(body);
    }
    throw Failure(400, QStringLiteral("invalid_credentials"), QStringLiteral("unsupported_grant_type"));
}

// Checks a password and opens a session. The brake is asked first, then the hash is checked by the
// hasher, and the result is reported back to m_signIns so that the next attempt is judged by it.
void Auth::passwordGrant(const HttpRequest &request, const QJsonObject &body, const HttpResponder &responder)
{
    const QString email = normalizedEmail(body.value(QStringLiteral("email")).toString());
    const QString password = body.value(QStringLiteral("password")).toString();
    const QString account = email.left(MaxEmailLength);
    const QString client = request.peer.toString();
    // Refused before any hashing, so a braked client can't keep the hasher busy. The wait goes
    // into the sentence and into the Retry-After header.
    if (const auto wait = m_signIns.wait(account, client, nowMicros())) {
        Failure braked(429, QStringLiteral("over_request_rate_limit"),
                       QStringLiteral("Too many failed sign-in attempts. For security purposes, you can try again "
                                      "after %1 seconds.")
                           .arg(*wait));
        braked.retryAfter = *wait;
        throw braked;
    }
    const auto user = email.isEmpty() ? std::nullopt : userByEmail(email);
    // An unknown address is checked against a decoy hash, so the answer's timing doesn't tell who has an account.
    const QString storedHash = user ? user->passwordHash : QString();
    // Tells the hasher whether this client has signed in to the account before, so that its work
    // can be told from strangers' guesses.
    const bool known = m_signIns.isKnown(account, client, nowMicros());
    afterPasswordWork(
        request, responder, PasswordWork{password, storedHash, false, known},
        [this, account, client, storedHash, userId = user ? user->id : QString()](const PasswordResult &result) {
            const Failure invalid(400, QStringLiteral("invalid_credentials"),
                                  QStringLiteral("Invalid login credentials"));
            // Looked up again: the account may have changed its password or gone while this one was checked.
            const auto current = userId.isEmpty() ? std::nullopt : userById(userId);
            // The hash has to be the one that was checked: if the password changed in the
            // meantime, the old one no longer opens a session. All these cases give the same
            // answer and count as failures.
            if (!result.matches || !current || current->passwordHash != storedHash) {
                m_signIns.failed(account, client, nowMicros());
                throw invalid;
            }
            // Recorded before the confirmation test, because the password was right whatever comes
            // next.
            m_signIns.succeeded(account, client, nowMicros());
            // Told only to someone who knows the password, so a guesser doesn't learn that the
            // account exists but is unconfirmed.
            if (!current->confirmedAt) {
                throw Failure(400, QStringLiteral("email_not_confirmed"), QStringLiteral("Email not confirmed"));
            }
            return HttpResponse::json(200, issueSession(current->id, QStringLiteral("password")));
        });
}

// Swaps a refresh token for a new one and a new access token within the same session. Each token
// works once, apart from the short grace for a lost answer.
HttpResponse Auth::refreshGrant(const QJsonObject &body)
{
    const QJsonValue value = body.value(QStringLiteral("refresh_token"));
    // A missing token is answered in the OAuth error form, with error and error_description, and
    // not in the shape that failure builds.
    if (!value.isString() || value.toString().isEmpty()) {
        HttpResponse response = HttpResponse::json(
            400, QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_request")},
                             {QStringLiteral("error_description"), QStringLiteral("refresh_token required")}});
        response.setHeader("x-sb-error-code", "validation_failed");
        return response;
    }
    const QString token = value.toString();
    // Tokens outside 12 to 512 characters are refused before they are hashed and looked up.
    if (token.size() < 12 || token.size() > 512) {
        throw Failure(400, QStringLiteral("validation_failed"), QStringLiteral("Refresh token is not valid"));
    }
    const QString hash = sha256Hex(token.toUtf8());
    const auto rows = m_db.query(QStringLiteral("SELECT session_id, user_id, revoked, revoked_at FROM "
                                                "auth_refresh_tokens WHERE token_hash = ?"),
                                 {hash});
    if (rows.empty()) {
        throw Failure(400, QStringLiteral("refresh_token_not_found"),
                      QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
    }
    const QString sessionId = rows.front()[0].toString();
    const QString userId = rows.front()[1].toString();
    const Micros now = nowMicros();
    // The token that this call will revoke: normally the one presented, but its successor when a
    // retry is accepted.
    QString rotateHash = hash;
    if (rows.front()[2].toLongLong() != 0) {
        // A rotated token used again: a retried request whose answer was lost gets the session's current token
        // rotated once more; anything later is reuse, and the whole session ends.
        const auto revokedAt = optionalMicros(rows.front()[3]);
        // Looks for the direct successor, still unused. Say A was rotated to B: A again in time
        // finds B, revokes it and issues C. A once more finds B revoked and no other child, so the
        // session ends.
        const auto active = m_db.query(QStringLiteral("SELECT token_hash FROM auth_refresh_tokens WHERE "
                                                      "session_id = ? AND revoked = 0 AND parent_hash = ?"),
                                       {sessionId, hash});
        // A retry exactly at the end of the interval still counts; a missing revocation time
        // doesn't.
        const bool withinInterval =
            revokedAt && now - *revokedAt <= seconds(m_options.refreshTokenReuseInterval) * 1000000;
        if (!withinInterval || active.empty()) {
            // Removing the session row also stops its access tokens, since verifyBearer looks for
            // that row.
            m_db.transaction([&] {
                m_db.execute(QStringLiteral("DELETE FROM auth_refresh_tokens WHERE session_id = ?"), {sessionId});
                m_db.execute(QStringLiteral("DELETE FROM auth_sessions WHERE id = ?"), {sessionId});
            });
            throw Failure(400, QStringLiteral("refresh_token_already_used"),
                          QStringLiteral("Invalid Refresh Token: Already Used"));
        }
        rotateHash = active.front().front().toString();
    }
    const auto user = userById(userId);
    const auto session = m_db.query(QStringLiteral("SELECT method FROM auth_sessions WHERE id = ?"), {sessionId});
    // The token can outlast its user or session in the table, so both are checked before a new one
    // is issued.
    if (!user || session.empty()) {
        throw Failure(400, QStringLiteral("session_not_found"), QStringLiteral("Session not found"));
    }
    const QByteArray fresh = randomToken(32);
    // Revoking and issuing belong together: done halfway, the session would have no usable token
    // or two. parent_hash links the new token to the one it replaces, which the retry test above
    // depends on.
    m_db.transaction([&] {
        m_db.execute(QStringLiteral("UPDATE auth_refresh_tokens SET revoked = 1, revoked_at = ? WHERE token_hash = ?"),
                     {storedTimestamp(now), rotateHash});
        m_db.execute(QStringLiteral("INSERT INTO auth_refresh_tokens (token_hash, session_id, user_id, parent_hash, "
                                    "created_at) VALUES (?, ?, ?, ?, ?)"),
                     {sha256Hex(fresh), sessionId, userId, rotateHash, storedTimestamp(now)});
        m_db.execute(QStringLiteral("UPDATE auth_sessions SET refreshed_at = ? WHERE id = ?"),
                     {storedTimestamp(now), sessionId});
    });
    // Session id and method are carried over, so the token still says how the user originally
    // signed in.
    return HttpResponse::json(200, sessionFor(*user, sessionId, fresh, session.front().front().toString()));
}

// Second half of a PKCE sign-in: exchanges the auth code that verifyGet put into the redirect for
// a session, provided the client knows the verifier behind the stored challenge.
HttpResponse Auth::pkceGrant(const QJsonObject &body)
{
    const QString code = body.value(QStringLiteral("auth_code")).toString();
    const QString verifier = body.value(QStringLiteral("code_verifier")).toString();
    if (code.isEmpty() || verifier.isEmpty()) {
        throw Failure(400, QStringLiteral("validation_failed"),
                      QStringLiteral("invalid request: both auth code and code verifier should be non-empty"));
    }
    const auto rows = m_db.query(QStringLiteral("SELECT id, user_id, code_challenge, code_challenge_method, "
                                                "authentication_method, auth_code_issued_at FROM auth_flow_states "
                                                "WHERE auth_code_hash = ?"),
                                 {sha256Hex(code.toUtf8())});
    if (rows.empty()) {
        throw Failure(404, QStringLiteral("flow_state_not_found"),
                      QStringLiteral("invalid flow state, no valid flow state found"));
    }
    const SqlRow &flow = rows.front();
    const auto issuedAt = optionalMicros(flow[5]);
    // The age counts from when the link was opened, not from when the mail was sent. An expired
    // flow is deleted at once.
    if (!issuedAt || nowMicros() - *issuedAt > seconds(m_options.flowStateLifetime) * 1000000) {
        m_db.execute(QStringLiteral("DELETE FROM auth_flow_states WHERE id = ?"), {flow[0]});
        throw Failure(422, QStringLiteral("flow_state_expired"),
                      QStringLiteral("invalid flow state, flow state has expired"));
    }
    const QString challenge = flow[2].toString();
    const QString method = flow[3].toString();
    QString computed = verifier;
    // For s256 the challenge is the SHA-256 of the verifier in base64url without padding, so
    // padding left on here would make each comparison fail. For plain, the verifier itself is
    // compared.
    if (method == u"s256") {
        computed = QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                           .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    }
    if (!constantTimeEquals(computed.toLatin1(), challenge.toLatin1())) {
        throw Failure(400, QStringLiteral("bad_code_verifier"),
                      QStringLiteral("code challenge does not match previously saved code verifier"));
    }
    // Deleted before the session is opened, so the code can't be exchanged a second time. The
    // fields read from the row stay valid, as `rows` is a copy in memory.
    m_db.execute(QStringLiteral("DELETE FROM auth_flow_states WHERE id = ?"), {flow[0]});
    const QString type = flow[4].toString();
    return HttpResponse::json(200, issueSession(flow[1].toString(), sessionMethod(type)));
}

// Accepts either a token hash alone or a code with its address; mixing them or leaving one out is
// a 400 before consumeOtp counts anything.
HttpResponse Auth::verifyPost(const HttpRequest &request, const QJsonObject &body)
{
    const QString type = body.value(QStringLiteral("type")).toString();
    const QString email = body.value(QStringLiteral("email")).toString();
    const QString code = body.value(QStringLiteral("token")).toString();
    const QString tokenHash = body.value(QStringLiteral("token_hash")).toString();
    if (!tokenHash.isEmpty() && (!code.isEmpty() || !email.isEmpty())) {
        throw Failure(400, QStringLiteral("validation_failed"),
                      QStringLiteral("Verify requires either a token or a token hash"));
    }
    if (tokenHash.isEmpty() && (code.isEmpty() || email.isEmpty())) {
        throw Failure(400, QStringLiteral("validation_failed"),
                      QStringLiteral("Verify requires a token and an email address"));
    }
    bool isPkce = false;
    Micros mailedAt = 0;
    const User user = consumeOtp(request, type, email, code, tokenHash, &isPkce, &mailedAt);
    return HttpResponse::json(200, issueSession(user.id, sessionMethod(type)));
}

// Opened from a mailed link in a browser, so a Failure is reported through the redirect and not as
// JSON. Other exceptions still go to answer.
HttpResponse Auth::verifyGet(const HttpRequest &request)
{
    const QString type = request.queryValue(u"type").value_or(QString());
    const QString token = request.queryValue(u"token").value_or(QString());
    const QString redirect = allowedRedirect(request.queryValue(u"redirect_to").value_or(QString()));
    // Adds the query with ? or, if the target already has one, with &: "code=x" on a target ending
    // in "?a=1" gives "?a=1&code=x". Status 303 makes the browser fetch the target with GET.
    const auto redirectTo = [](QString target, const QString &query, const QString &fragment) {
        HttpResponse response = HttpResponse::empty(303);
        if (!query.isEmpty()) {
            target += (target.contains(u'?') ? u'&' : u'?') + query;
        }
        if (!fragment.isEmpty()) {
            target += u'#' + fragment;
        }
        response.setHeader("Location", target.toUtf8());
        return response;
    };
    // Determined before the try block, because the handler below needs it even when consumeOtp
    // throws before setting it.
    bool isPkce = token.startsWith(QStringLiteral("pkce_"));
    try {
        if (token.isEmpty()) {
            throw Failure(403, QStringLiteral("otp_expired"), QStringLiteral("Email link is invalid or has expired"));
        }
        Micros mailedAt = 0;
        const User user = consumeOtp(request, type, QString(), QString(), token, &isPkce, &mailedAt);
        if (isPkce) {
            // The redirect carries just this one-time code, which is stored as a hash; the tokens
            // are handed out in pkceGrant. In the statement below, the comparison in ORDER BY
            // yields 1 for the flow made with this mail, so it sorts before newer ones.
            const QString authCode = QUuid::createUuid().toString(QUuid::WithoutBraces);
            // The flow begun with the mail whose link this is (written in the same moment), else the latest.
            const int updated = m_db.execute(
                QStringLiteral("UPDATE auth_flow_states SET auth_code_hash = ?, auth_code_issued_at = ? WHERE id = "
                               "(SELECT id FROM auth_flow_states WHERE user_id = ? AND authentication_method = ? "
                               "ORDER BY created_at = ? DESC, created_at DESC LIMIT 1)"),
                {sha256Hex(authCode.toUtf8()), storedTimestamp(nowMicros()), user.id,
                 type == u"email" ? QStringLiteral("magiclink") : type, storedTimestamp(mailedAt)});
            if (updated == 0) {
                throw Failure(404, QStringLiteral("flow_state_not_found"),
                              QStringLiteral("invalid flow state, no valid flow state found"));
            }
            return redirectTo(redirect, QStringLiteral("code=") + authCode, QString());
        }
        // Without PKCE the tokens go straight into the redirect, in the fragment, which a browser
        // doesn't send to the target's server.
        const QJsonObject session = issueSession(user.id, sessionMethod(type));
        const QString fragment =
            QStringLiteral("access_token=%1&expires_at=%2&expires_in=%3&refresh_token=%4&sb=&token_type=bearer&type=%5")
                .arg(session.value(QStringLiteral("access_token")).toString())
                .arg(session.value(QStringLiteral("expires_at")).toInteger())
                .arg(session.value(QStringLiteral("expires_in")).toInteger())
                .arg(session.value(QStringLiteral("refresh_token")).toString(), percent(type));
        return redirectTo(redirect, QString(), fragment);
    } catch (const Failure &error) {
        // Both values are filled in by a single arg call, which replaces in one pass: escapes such
        // as %20 in the description aren't taken for place markers.
        const QString description = percent(error.message);
        const QString parameters = QStringLiteral("error=access_denied&error_code=%1&error_description=%2&sb=")
                                       .arg(percent(error.code), description);
        // A PKCE client looks for its result in the query, so it gets the error there and in the
        // fragment; others get the fragment only.
        return redirectTo(redirect, isPkce ? parameters : QString(), parameters);
    }
}

HttpResponse Auth::otp(const HttpRequest &request, const QJsonObject &body)
{
    const QString email = validEmail(body.value(QStringLiteral("email")));
    // The local name hides the method createUser, which is why the call below is written with
    // this->. A missing field counts as true.
    const bool createUser = body.value(QStringLiteral("create_user")).toBool(true);
    const QString redirect = request.queryValue(u"redirect_to").value_or(QString());
    QJsonObject pkce;
    // A null challenge counts as absent. Once there is a challenge, pkceFlow insists on a valid
    // method too.
    if (body.contains(QStringLiteral("code_challenge")) && !body.value(QStringLiteral("code_challenge")).isNull()) {
        pkce = pkceFlow(body);
    }
    auto user = userByEmail(email);
    if (!user) {
        if (!createUser) {
            throw Failure(422, QStringLiteral("otp_disabled"), QStringLiteral("Signups not allowed for otp"));
        }
        // Created without a password and unconfirmed; the mailed code then both confirms the
        // address and signs in.
        user = this->createUser(email, QString(), body.value(QStringLiteral("data")).toObject(), false);
    }
    // The kind decides the slot: an unconfirmed account gets a confirmation code, a confirmed one
    // a sign-in code. The type "email" accepts either.
    sendMail(*user, user->confirmedAt ? QStringLiteral("magiclink") : QStringLiteral("signup"), redirect, pkce);
    return HttpResponse::json(200, QJsonObject());
}

HttpResponse Auth::recover(const HttpRequest &request, const QJsonObject &body)
{
    const QString email = validEmail(body.value(QStringLiteral("email")));
    const QJsonObject pkce = optionalPkce(body);
    // An unknown address gets the same empty answer, so the form doesn't tell who has an account.
    if (const auto user = userByEmail(email)) {
        sendMail(*user, QStringLiteral("recovery"), request.queryValue(u"redirect_to").value_or(QString()), pkce);
    }
    return HttpResponse::json(200, QJsonObject());
}

HttpResponse Auth::resend(const HttpRequest &request, const QJsonObject &body)
{
    const QString type = body.value(QStringLiteral("type")).toString();
    // Normalized but not validated: a malformed address finds no account and gets the same empty
    // answer as an unknown one.
    const QString email = normalizedEmail(body.value(QStringLiteral("email")).toString());
    if (type != u"signup" && type != u"email_change") {
        throw Failure(400, QStringLiteral("validation_failed"),
                      QStringLiteral("Missing one of these types: signup, "
                                     "email_change"));
    }
    const QString redirect = request.queryValue(u"redirect_to").value_or(QString());
    if (type == u"signup") {
        // A confirmed account has nothing to confirm, so no mail goes out, and the answer doesn't
        // say so. The mail is sent without PKCE, so its link leads to tokens in the fragment.
        if (const auto user = userByEmail(email); user && !user->confirmedAt) {
            sendMail(*user, type, redirect, QJsonObject());
        }
    } else {
        // Found by the pending address, which the code has to be hashed with and mailed to; hence
        // newEmail as the last argument.
        if (const auto user = userWhere(QStringLiteral("email_change"), email)) {
            sendMail(*user, type, redirect, QJsonObject(), user->newEmail);
        }
    }
    return HttpResponse::json(200, QJsonObject());
}

// Returns the check for a valid token, or else nothing and the response to send in *refusal.
// Callers return that response themselves; nothing is thrown.
std::optional<TokenCheck> Auth::requireUser(const HttpRequest &request, HttpResponse *refusal) const
{
    const TokenCheck check = verifyBearer(bearerOf(request));
    // 401 means that no user's token came with the request, 403 that one came but can't be used.
    // The switch has no default, so compilers can warn when a new status isn't handled.
    switch (check.status) {
    case TokenCheck::Status::valid:
        return check;
    case TokenCheck::Status::missing:
    case TokenCheck::Status::anonymous:
        *refusal = failure(request, Failure(401, QStringLiteral("no_authorization"),
                                            QStringLiteral("This endpoint requires a valid Bearer token")));
        return std::nullopt;
    case TokenCheck::Status::invalid:
    case TokenCheck::Status::expired:
        *refusal = failure(request, Failure(403, QStringLiteral("bad_jwt"),
                                            check.status == TokenCheck::Status::expired
                                                ? QStringLiteral("invalid JWT: unable to parse or verify signature, "
                                                                 "token has invalid claims: token is expired")
                                                : QStringLiteral("invalid JWT: unable to parse or verify signature, "
                                                                 "signature is invalid")));
        return std::nullopt;
    case TokenCheck::Status::sessionEnded:
        *refusal = failure(request, Failure(403, QStringLiteral("session_not_found"),
                                            QStringLiteral("Session from session_id claim in JWT does not exist")));
        return std::nullopt;
    }
    return std::nullopt;
}

HttpResponse Auth::getUser(const HttpRequest &request)
{
    HttpResponse refusal;
    const auto check = requireUser(request, &refusal);
    if (!check) {
        return refusal;
    }
    const auto user = userById(check->caller.userId);
    // The session is open but its account is gone.
    if (!user) {
        throw Failure(403, QStringLiteral("user_not_found"),
                      QStringLiteral("User from sub claim in JWT does not exist"));
    }
    return HttpResponse::json(200, userJson(*user));
}

// Changes password, metadata or address of the signed-in user. Only a new password needs the
// hasher; the other changes are made at once.
std::optional<HttpResponse> Auth::updateUser(const HttpRequest &request, const QJsonObject &body,
                                             const HttpResponder &responder)
{
    HttpResponse refusal;
    const auto check = requireUser(request, &refusal);
    if (!check) {
        return refusal;
    }
    const auto user = userById(check->caller.userId);
    if (!user) {
        throw Failure(403, QStringLiteral("user_not_found"),
                      QStringLiteral("User from sub claim in JWT does not exist"));
    }
    // Tested by presence and not by content: an empty or non-string password goes on to the length
    // check and is refused there.
    if (!body.contains(QStringLiteral("password"))) {
        return finishUpdateUser(request, body, user->id, QString());
    }
    const QString password = body.value(QStringLiteral("password")).toString();
    checkPasswordLength(password);
    // The caller holds a session: its work goes ahead of strangers' guesses.
    afterPasswordWork(request, responder, PasswordWork{password, user->passwordHash, true, true},
                      [this, request, body, userId = user->id](const PasswordResult &result) {
                          // The new password was checked against the old hash in the same work, so
                          // a match means that it isn't new.
                          if (result.matches) {
                              throw Failure(422, QStringLiteral("same_password"),
                                            QStringLiteral("New password should be different from the old "
                                                           "password."));
                          }
                          if (result.hash.isEmpty()) {
                              throw Failure(500, QStringLiteral("unexpected_failure"),
                                            QStringLiteral("The password couldn't be stored: the service ran out of "
                                                           "memory."));
                          }
                          return finishUpdateUser(request, body, userId, result.hash);
                      });
    return std::nullopt;
}

HttpResponse Auth::finishUpdateUser(const HttpRequest &request, const QJsonObject &body, const QString &userId,
                                    const QString &passwordHash)
{
    // Looked up again, since the account may have been deleted while the password was hashed.
    const auto user = userById(userId);
    if (!user) {
        throw Failure(403, QStringLiteral("user_not_found"),
                      QStringLiteral("User from sub claim in JWT does not exist"));
    }
    const Micros now = nowMicros();
    // An empty hash means that no new password was asked for.
    if (!passwordHash.isEmpty()) {
        m_db.execute(QStringLiteral("UPDATE auth_users SET password_hash = ?, updated_at = ? WHERE id = ?"),
                     {passwordHash, storedTimestamp(now), user->id});
    }
    // Merges at the top level, where null removes a key: {"a":1,"b":2} changed with
    // {"a":null,"c":3} gives {"b":2,"c":3}. A nested object is replaced as a whole.
    if (body.value(QStringLiteral("data")).isObject()) {
        QJsonObject metadata = user->metadata;
        const QJsonObject changes = body.value(QStringLiteral("data")).toObject();
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            if (it.value().isNull()) {
                metadata.remove(it.key());
            } else {
                metadata.insert(it.key(), it.value());
            }
        }
        m_db.execute(QStringLiteral("UPDATE auth_users SET user_metadata = ?, updated_at = ? WHERE id = ?"),
                     {objectText(metadata), storedTimestamp(now), user->id});
    }
    if (body.contains(QStringLiteral("email"))) {
        const QString email = validEmail(body.value(QStringLiteral("email")));
        // Sending the present address again changes nothing and mails nothing.
        if (email != user->email) {
            if (userByEmail(email)) {
                throw emailTaken();
            }
            // Stored before the mail goes out, because consumeOtp finds the account by this column
            // when the code comes back. The sign-in address doesn't change yet.
            m_db.execute(QStringLiteral("UPDATE auth_users SET email_change = ? WHERE id = ?"), {email, user->id});
            sendMail(*userById(user->id), QStringLiteral("email_change"),
                     request.queryValue(u"redirect_to").value_or(QString()), QJsonObject(), email);
        }
    }
    // Loaded once more, so the answer shows all the changes, including a pending new_email.
    return HttpResponse::json(200, userJson(*userById(user->id)));
}

HttpResponse Auth::logout(const HttpRequest &request)
{
    HttpResponse refusal;
    const auto check = requireUser(request, &refusal);
    if (!check) {
        return refusal;
    }
    // Without a scope, all of the user's sessions end.
    const QString scope = request.queryValue(u"scope").value_or(QStringLiteral("global"));
    const QString userId = check->caller.userId;
    const QString sessionId = check->caller.sessionId;
    // Refresh tokens and sessions go together, so no refresh token is left without its session.
    // Access tokens of the deleted sessions fail at their next verifyBearer, well before they
    // would expire.
    m_db.transaction([&] {
        if (scope == u"local") {
            m_db.execute(QStringLiteral("DELETE FROM auth_refresh_tokens WHERE session_id = ?"), {sessionId});
            m_db.execute(QStringLiteral("DELETE FROM auth_sessions WHERE id = ?"), {sessionId});
        } else if (scope == u"others") {
            m_db.execute(QStringLiteral("DELETE FROM auth_refresh_tokens WHERE user_id = ? AND session_id <> ?"),
                         {userId, sessionId});
            m_db.execute(QStringLiteral("DELETE FROM auth_sessions WHERE user_id = ? AND id <> ?"),
                         {userId, sessionId});
        } else {
            // Also reached for a scope with an unknown name, which therefore ends all sessions,
            // the caller's included.
            m_db.execute(QStringLiteral("DELETE FROM auth_refresh_tokens WHERE user_id = ?"), {userId});
            m_db.execute(QStringLiteral("DELETE FROM auth_sessions WHERE user_id = ?"), {userId});
        }
    });
    return HttpResponse::empty(204);
}

} // namespace tandro::service
