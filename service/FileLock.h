// The file lock of an account and the hosted file links it guards. Unlocked, a hosted file's link opens for anyone
// who has it; locked, only with the owner's agent key, the owner's session token, or the lock's password by HTTP
// Basic. The password is kept only as an Argon2id hash, and wrong passwords are limited per account and address.
#pragma once

#include "service/HttpRouter.h"
#include "service/RateLimiter.h"
#include "service/Service.h"

#include <QHash>
#include <QString>

#include <memory>

namespace tandro::service {

class AgentKeys;
class Auth;
class CrossUser;
class Database;
class PasswordHasher;
class Rows;
class Storage;

class FileLock
{
public:
    // Wrong passwords allowed per window: from one address for one account, and for one account from anywhere.
    static constexpr int MaxFailuresPerAddress = 5;
    static constexpr int MaxFailuresPerAccount = 20;
    static constexpr std::chrono::seconds FailureWindow{300};
    static constexpr int MinPasswordLength = 4;

    FileLock(Database &database, Rows &rows, const CrossUser &crossUser, const Auth &auth, AgentKeys &agentKeys,
             Storage &storage, PasswordHasher &hasher);
    ~FileLock();

    static QString createStatements();
    void install(HttpRouter &router);
    // Forgets the lock of a deleted account, inside the deletion's transaction.
    void removeOwner(const QString &userId);
    void pruneLimits();

private:
    HttpResponse state(const QString &userId) const;
    void lock(const RouteRequest &request, const HttpResponder &responder);
    void serveFile(const RouteRequest &request, const HttpResponder &responder);
    std::optional<QString> passwordHash(const QString &userId) const;
    // Whether the request's bearer is the owner's agent key or one of the owner's access tokens.
    bool hasOwnersBearer(const HttpRequest &request, const QString &owner);

    Database &m_db;
    Rows &m_rows;
    const CrossUser &m_crossUser;
    const Auth &m_auth;
    AgentKeys &m_agentKeys;
    Storage &m_storage;
    PasswordHasher &m_hasher;
    RateLimiter m_addressFailures;
    RateLimiter m_accountFailures;
    // Passwords being checked now, per address key and per account: each counts as a failure until its hash says
    // otherwise, so guesses sent together can't all start before the first is judged.
    QHash<QString, int> m_checking;
    // The latest lock request of each account whose password is being hashed, by arrival: a lock or unlock that
    // came later wins over one still hashing.
    QHash<QString, quint64> m_latestLock;
    quint64 m_lockRequests = 0;
};

} // namespace tandro::service
