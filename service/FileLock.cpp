// The lock's state, its password hash, and hosted file links behind it.
#include "service/FileLock.h"

#include "service/AgentApi.h"
#include "service/AgentKeys.h"
#include "service/Auth.h"
#include "service/CrossUser.h"
#include "service/Database.h"
#include "service/PasswordHasher.h"
#include "service/Rows.h"
#include "service/Storage.h"
#include "service/Timestamp.h"

#include <QJsonObject>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <algorithm>

namespace tandro::service {
namespace {

// Keeps an account's lock as one row holding a password hash, and decides for each hosted file
// link whether the file is served, refused or checked against that hash. Setting a password and
// checking one both go through m_hasher, whose callback answers the request in a later turn. What
// may change in between is held in two maps: m_latestLock says which lock request still counts,
// and m_checking says how many guesses are being hashed. A guess must pass both failure limiters
// before it is hashed, and only wrong ones are noted there afterwards.
constexpr qsizetype MaxPasswordLength = 1024;
// The charset tells browsers to send the password as UTF-8, which is how basicPassword() decodes
// it.
constexpr QByteArrayView Challenge(R"(Basic realm="Tandro files", charset="UTF-8")");

// Counts what a reader sees as characters, so "e" followed by a combining accent is one, and so is
// an emoji made of several code units. toNextBoundary() answers -1 past the end, which ends the
// loop; empty text counts 0.
qsizetype characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0) {
        ++count;
    }
    return count;
}

// Answers both a request without a password and one with a wrong password. The WWW-Authenticate
// header is what makes a browser ask for the password, again if need be.
HttpResponse unauthorized()
{
    HttpResponse response = agentError(401, QStringLiteral("This file is locked. Open it with its password."));
    response.setHeader("WWW-Authenticate", Challenge.toByteArray());
    return response;
}

// The password of a Basic Authorization header, or nothing when the header is no Basic one. The user name is not
// asked for: the lock has one password.
std::optional<QString> basicPassword(const HttpRequest &request)
{
    const QByteArray header = request.header("authorization").trimmed();
    // Only the scheme's name is compared in lower case. The credentials are cut from the original
    // header, since Base64 is case-sensitive.
    if (!header.toLower().startsWith("basic ")) {
        return std::nullopt;
    }
    const QByteArray decoded = QByteArray::fromBase64(header.mid(6).trimmed());
    // The first colon ends the user name, so a password may hold colons itself: "me:a:b" gives
    // "a:b", and ":abcd" gives "abcd" with no user name.
    const qsizetype colon = decoded.indexOf(':');
    if (colon < 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(decoded.mid(colon + 1));
}

} // namespace

FileLock::FileLock(Database &database, Rows &rows, const CrossUser &crossUser, const Auth &auth, AgentKeys &agentKeys,
                   Storage &storage, PasswordHasher &hasher)
    : m_db(database)
    , m_rows(rows)
    , m_crossUser(crossUser)
    , m_auth(auth)
    , m_agentKeys(agentKeys)
    , m_storage(storage)
    , m_hasher(hasher)
    , m_addressFailures(MaxFailuresPerAddress, FailureWindow)
    , m_accountFailures(MaxFailuresPerAccount, FailureWindow)
{}

FileLock::~FileLock() = default;

// The row itself is the lock: there is no separate flag. The primary key holds an account to one
// lock and is what the ON CONFLICT clause in lock() relies on.
QString FileLock::createStatements()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS file_locks (user_id TEXT PRIMARY KEY, password_hash TEXT NOT "
                          "NULL, updated_at TEXT NOT NULL) STRICT;\n");
}

// The lock's state and its removal answer at once. The PUT and file routes take the responder
// themselves, since their answers may have to wait for a hash.
void FileLock::install(HttpRouter &router)
{
    AgentApi::table(router)
        .add({.method = "GET",
              .path = QStringLiteral("/files/lock"),
              .handler =
                  AgentApi::handler([this](const RouteRequest &request) { return state(request.caller.userId); })})
        .add({.method = "PUT",
              .path = QStringLiteral("/files/lock"),
              .handler = [this](RouteRequest request, HttpResponder responder) { lock(request, responder); }})
        .add({.method = "DELETE",
              .path = QStringLiteral("/files/lock"),
              .handler = AgentApi::handler([this](const RouteRequest &request) {
                  // A lock still being hashed then finds 0 instead of its own order and saves
                  // nothing, so it can't bring the lock back after this unlock. Orders start at 1,
                  // so 0 never matches one.
                  m_latestLock.remove(request.caller.userId);
                  m_db.execute(QStringLiteral("DELETE FROM file_locks WHERE user_id = ?"), {request.caller.userId});
                  return state(request.caller.userId);
              })})
        .add({.method = "GET",
              .path = QStringLiteral("/files/{id}/**"),
              .auth = RouteAuth::none,
              .body = RouteBody::bytes,
              .bodyLimit = 0,
              .handler = [this](RouteRequest request, HttpResponder responder) { serveFile(request, responder); }});
}

// Dropping the pending order as well keeps a hash that finishes later from writing a lock row for
// the deleted account.
void FileLock::removeOwner(const QString &userId)
{
    m_latestLock.remove(userId);
    m_db.execute(QStringLiteral("DELETE FROM file_locks WHERE user_id = ?"), {userId});
}

void FileLock::pruneLimits()
{
    const Micros now = nowMicros();
    m_addressFailures.prune(now);
    m_accountFailures.prune(now);
}

// Nothing means the account is unlocked; callers use that as the test, not an empty hash.
std::optional<QString> FileLock::passwordHash(const QString &userId) const
{
    const auto rows = m_db.query(QStringLiteral("SELECT password_hash FROM file_locks WHERE user_id = ?"), {userId});
    if (rows.empty()) {
        return std::nullopt;
    }
    return rows.front()[0].toString();
}

// Reads the table afresh, so it shows what the last finished change left, whichever request made
// it.
HttpResponse FileLock::state(const QString &userId) const
{
    const qint64 files = qint64(m_rows
                                    .serverSelect(QStringLiteral("task_attachments"), userId,
                                                  Rows::equals(QStringLiteral("kind"), QStringLiteral("file")))
                                    .size());
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("locked"), passwordHash(userId).has_value()},
                                               {QStringLiteral("files"), files}});
}

// Checks the password's form, queues its hash and saves the result only if no later lock or unlock
// of the account came in meanwhile. Body JSON that is missing or no object turns into an empty
// object here and ends in the first 400.
void FileLock::lock(const RouteRequest &request, const HttpResponder &responder)
{
    const QJsonValue value = request.json.toObject().value(QStringLiteral("password"));
    if (!value.isString()) {
        responder.respond(agentError(400, QStringLiteral("The request needs a password.")));
        return;
    }
    const QString password = value.toString();
    if (characterCount(password) < MinPasswordLength) {
        responder.respond(agentError(400, QStringLiteral("Use at least 4 characters.")));
        return;
    }
    // The lower bound counts visible characters, while this one counts UTF-16 code units, which
    // bounds the text handed to the hasher.
    if (password.size() > MaxPasswordLength) {
        responder.respond(agentError(400, QStringLiteral("That password is longer than 1,024 characters.")));
        return;
    }
    const QString userId = request.caller.userId;
    // Two locks sent as orders 7 and 8 leave 8 in m_latestLock. Whichever hash finishes first, 7
    // doesn't match and only 8 is saved.
    const quint64 order = ++m_lockRequests;
    const bool queued = m_hasher.submit(
        PasswordWork{.password = password, .checkAgainst = std::nullopt, .makeHash = true, .favoured = true},
        [this, userId, order, responder](const PasswordResult &result) {
            if (m_latestLock.value(userId) != order) {
                responder.respond(state(userId)); // a later request decided; this one answers what it left
                return;
            }
            m_latestLock.remove(userId);
            // Without a hash nothing is written, so an earlier lock stays in force with its old
            // password.
            if (result.hash.isEmpty()) {
                responder.respond(agentError(500, QStringLiteral("The password couldn't be saved. Please try again.")));
                return;
            }
            // This runs after the route's handler has returned, outside the router's own catch
            // blocks, so a database failure has to be answered here.
            try {
                m_db.execute(QStringLiteral("INSERT INTO file_locks (user_id, password_hash, updated_at) VALUES (?, ?, "
                                            "?) ON CONFLICT (user_id) DO UPDATE SET password_hash = excluded."
                                            "password_hash, updated_at = excluded.updated_at"),
                             {userId, result.hash, storedTimestamp(nowMicros())});
                responder.respond(state(userId));
            } catch (const SqlError &) {
                responder.respond(agentError(500, QStringLiteral("The password couldn't be saved. Please try again.")));
            }
        });
    // A refused request never enters m_latestLock, so an earlier one still hashing keeps its
    // claim.
    if (!queued) {
        responder.respond(agentError(429, QStringLiteral("The service is busy. Please try again in a moment.")));
        return;
    }
    m_latestLock.insert(userId, order); // the result comes in a later turn, never during submit()
}

// The prefix decides which check applies: "bv_" marks an agent key, anything else is verified as
// an access token. Either must belong to the file's owner; a valid credential of another account
// doesn't open the file.
bool FileLock::hasOwnersBearer(const HttpRequest &request, const QString &owner)
{
    const QByteArray bearer = Auth::bearerOf(request);
    if (bearer.isEmpty()) {
        return false;
    }
    if (bearer.startsWith("bv_")) {
        const auto key = m_agentKeys.callerOf(request);
        return key && key->userId == owner;
    }
    const TokenCheck check = m_auth.verifyBearer(bearer);
    return check.status == TokenCheck::Status::valid && check.caller.userId == owner;
}

// Finds the file and its owner, serves it at once when the owner has no lock or the bearer is the
// owner's, and otherwise has the Basic password checked. Each reason for not finding the file
// gives the same 404, so the answer doesn't tell which one it was.
void FileLock::serveFile(const RouteRequest &request, const HttpResponder &responder)
{
    // Parsing and printing gives the id one spelling, lower case and without braces, for the
    // lookups below. Text that is no UUID becomes the null UUID, which the next line turns away
    // without a lookup.
    const QString id = QUuid::fromString(request.param(QStringLiteral("id"))).toString(QUuid::WithoutBraces);
    const auto found = QUuid::fromString(id).isNull() ? std::nullopt : m_crossUser.attachmentById(id);
    const HttpResponse missing = agentError(404, QStringLiteral("That file doesn't exist."));
    if (!found) {
        responder.respond(missing);
        return;
    }
    const QString owner = found->userId;
    const auto rows =
        m_rows.serverSelect(QStringLiteral("task_attachments"), owner, Rows::equals(QStringLiteral("id"), id));
    const QJsonValue path = rows.empty() ? QJsonValue() : rows.front().value(QStringLiteral("storage_path"));
    if (!path.isString() || rows.front().value(QStringLiteral("kind")).toString() != u"file") {
        responder.respond(missing);
        return;
    }
    const QString storagePath = path.toString();
    // The row names the object, but only its owner's object is served through the owner's link and lock.
    const auto object = m_storage.objectInfo(storagePath);
    if (!object || object->owner != owner) {
        responder.respond(missing);
        return;
    }
    const auto hash = passwordHash(owner);
    // The bearer is looked at only when there is a lock. A missing or foreign one is no refusal
    // yet, as the password may still open the file.
    if (!hash || hasOwnersBearer(request.http, owner)) {
        responder.respond(m_storage.serve(request.http, storagePath, owner));
        return;
    }
    const auto password = basicPassword(request.http);
    if (!password) {
        responder.respond(unauthorized());
        return;
    }
    const Micros now = nowMicros();
    // The owner is part of the key, so failures from one address against one account don't count
    // against another. The "|" and the address also keep it apart from accountKey, which shares
    // m_checking.
    const QString addressKey = owner + u'|' + request.http.peer.toString();
    const QString accountKey = owner;
    // Asks for room for this guess and those still hashing: with two in flight under a key, the
    // third asks for 3.
    if (!m_addressFailures.allows(addressKey, now, 1 + m_checking.value(addressKey)) ||
        !m_accountFailures.allows(accountKey, now, 1 + m_checking.value(accountKey))) {
        // At least one second, so that Retry-After is never 0 even when only unfinished checks
        // fill the limit.
        const qint64 wait = std::max({qint64(1), m_addressFailures.secondsUntilAllowed(addressKey, now),
                                      m_accountFailures.secondsUntilAllowed(accountKey, now)});
        HttpResponse response = agentError(429, QStringLiteral("Too many wrong passwords. Try again later."));
        response.setHeader("Retry-After", QByteArray::number(wait));
        responder.respond(response);
        return;
    }
    // Counted in the same turn as the check above, before the hash starts.
    const auto settle = [this, addressKey, accountKey](bool failed) {
        for (const QString &key : {addressKey, accountKey}) {
            if (--m_checking[key] <= 0) {
                m_checking.remove(key);
            }
        }
        if (failed) {
            const Micros at = nowMicros();
            m_addressFailures.note(addressKey, at);
            m_accountFailures.note(accountKey, at);
        }
    };
    ++m_checking[addressKey];
    ++m_checking[accountKey];
    // The callback outlives the request this method was given by reference, so it needs a copy of
    // its own.
    const HttpRequest http = request.http;
    const bool queued =
        m_hasher.submit(PasswordWork{.password = *password, .checkAgainst = *hash},
                        [this, http, storagePath, owner, settle, responder](const PasswordResult &result) {
                            settle(!result.matches);
                            if (!result.matches) {
                                responder.respond(unauthorized());
                                return;
                            }
                            responder.respond(m_storage.serve(http, storagePath, owner));
                        });
    if (!queued) {
        // The guess was never judged, so its count is taken back without noting a failure.
        settle(false);
        responder.respond(agentError(429, QStringLiteral("The service is busy. Please try again in a moment.")));
    }
}

} // namespace tandro::service
