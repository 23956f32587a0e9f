// The credentials of routes, kept apart from the REST tables: a Mac route's inbound token, stored only as the
// SHA-256 of the token, and a URL route's signing secret, which must sign every post and is therefore sealed
// (libsodium secretbox) under a key kept in the data folder, outside the database. Neither is ever answered again
// after the one answer that made it. Lives on the service's worker thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace tandro::service {

class Database;

class RouteCredentials
{
public:
    // Reads the sealing key "route-secrets.key" in `folder`, or creates it (0600). Throws AppError.
    RouteCredentials(Database &database, const QString &folder);
    ~RouteCredentials();
    RouteCredentials(const RouteCredentials &) = delete;
    RouteCredentials &operator=(const RouteCredentials &) = delete;

    // The table's statement, for the schema step that adds it.
    static QString createStatements();

    // A credential in the clear, as answered once, and the hint the route keeps of it.
    struct Minted
    {
        QString credential;
        QString hint;
    };

    // Replaces whatever credential the route had with a new inbound token ("bvt_" + 43 URL-safe characters); the
    // old one stops at once.
    Minted mintToken(const QString &userId, const QString &routeId);
    // Replaces whatever credential the route had with a signing secret: `given` as it is, or a new "bvs_" + 43
    // URL-safe characters.
    Minted setSecret(const QString &userId, const QString &routeId, const std::optional<QString> &given);
    void remove(const QString &userId, const QStringList &routeIds);
    void removeUser(const QString &userId);

    // The route and owner whose inbound token is `token` (compared by its SHA-256), or nothing.
    struct TokenOwner
    {
        QString routeId;
        QString userId;
    };
    std::optional<TokenOwner> tokenOwner(const QString &token) const;
    // The route's signing secret in the clear, for signing a post; nothing when it has none.
    std::optional<QByteArray> secret(const QString &userId, const QString &routeId) const;

    // "bvs_…wxyz" for a credential the service made; "…wxyz" for a secret the user chose.
    static QString hintOf(const QString &credential);

private:
    void store(const QString &userId, const QString &routeId, const QString &kind, const QVariant &tokenHash,
               const QVariant &sealed, const QString &hint);

    Database &m_db;
    QByteArray m_key; // the sealing key; wiped on destruction
};

} // namespace tandro::service
