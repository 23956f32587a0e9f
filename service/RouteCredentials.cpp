// Route tokens by hash and route secrets sealed under the data folder's key.
#include "service/RouteCredentials.h"

#include "service/Database.h"
#include "service/Secrets.h"

#include "platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QVariant>

#include <sodium.h>

#include <sys/stat.h>

namespace tandro::service {
namespace {

// Keeps one credential per route in its own table and answers lookups on it. Tokens go in as a
// hash and are found again by hashing what a caller presents; secrets are encrypted with the key
// file's key, since signing needs the original text back. Both ways of making a credential end in
// the same upsert, so a new one displaces the old whatever its kind. The key is loaded at
// construction, before any secret can be sealed or opened.
constexpr const char *KeyFile = "route-secrets.key";
constexpr int CredentialRandomBytes = 32; // 43 URL-safe characters
constexpr QLatin1StringView KindToken("token");
constexpr QLatin1StringView KindSecret("secret");

// Creation is tried first and reading is the fallback, so there is no separate existence check
// whose result could go stale before the file is made.
QByteArray readOrCreateKey(const QString &path)
{
    QByteArray fresh(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    randombytes_buf(fresh.data(), size_t(fresh.size()));
    if (createPrivateFile(path, fresh, QStringLiteral("The service's route key file"))) {
        return fresh;
    }
    // This key was never used because the file couldn't be created, so it is wiped before the
    // existing one is read.
    sodium_memzero(fresh.data(), size_t(fresh.size()));
    const QByteArray native = QFile::encodeName(path);
    ::chmod(native.constData(), 0600);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw AppError(QStringLiteral("The service's route key file %1 can't be read.").arg(path));
    }
    const QByteArray key = file.readAll();
    // A wrong size is an error rather than a reason to write a new key: with another key, the
    // secrets already sealed could no longer be opened.
    if (key.size() != crypto_secretbox_KEYBYTES) {
        throw AppError(QStringLiteral("The service's route key file %1 is damaged; routes' signing secrets can't be "
                                      "read without it.")
                           .arg(path));
    }
    return key;
}

} // namespace

// The key is read while members are initialised, so a missing or damaged key file stops
// construction and no half-ready object exists. The database must outlive this object.
RouteCredentials::RouteCredentials(Database &database, const QString &folder)
    : m_db(database)
    , m_key(readOrCreateKey(QDir(folder).filePath(QString::fromLatin1(KeyFile))))
{}

RouteCredentials::~RouteCredentials()
{
    sodium_memzero(m_key.data(), size_t(m_key.size()));
}

QString RouteCredentials::createStatements()
{
    // One credential per route: minting a token or setting a secret replaces the one before.
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS \"route_credentials\" (\"route_id\" TEXT NOT NULL PRIMARY KEY, \"user_id\" TEXT "
        "NOT NULL, \"kind\" TEXT NOT NULL, \"token_hash\" TEXT, \"sealed_secret\" BLOB, \"hint\" TEXT NOT NULL) "
        "STRICT;\n"
        "CREATE UNIQUE INDEX IF NOT EXISTS \"route_credentials_token_hash\" ON \"route_credentials\" "
        "(\"token_hash\");\n"
        "CREATE INDEX IF NOT EXISTS \"route_credentials_user\" ON \"route_credentials\" (\"user_id\");\n");
}

// A token ending in "wxyz" gives "bvt_…wxyz", and a chosen secret "correct-horse-battery" gives
// "…tery".
QString RouteCredentials::hintOf(const QString &credential)
{
    // Our own prefixes tell nothing; of a secret the user chose, only its end is shown.
    const bool ours = credential.startsWith(QStringLiteral("bvt_")) || credential.startsWith(QStringLiteral("bvs_"));
    return (ours ? credential.left(4) : QString()) + QStringLiteral("…") + credential.right(4);
}

// The token itself isn't stored, so the returned value is the one chance to show it. The sealed
// column stays null.
RouteCredentials::Minted RouteCredentials::mintToken(const QString &userId, const QString &routeId)
{
    const QString token = QStringLiteral("bvt_") + QString::fromLatin1(randomToken(CredentialRandomBytes));
    const QString hint = hintOf(token);
    store(userId, routeId, KindToken, sha256Hex(token.toUtf8()), QVariant(), hint);
    return {token, hint};
}

RouteCredentials::Minted RouteCredentials::setSecret(const QString &userId, const QString &routeId,
                                                     const std::optional<QString> &given)
{
    const QString secret =
        given ? *given : QStringLiteral("bvs_") + QString::fromLatin1(randomToken(CredentialRandomBytes));
    const QByteArray plain = secret.toUtf8();
    // The blob is laid out as nonce, authentication code, then ciphertext as long as the secret's
    // UTF-8. A 16-character ASCII secret takes 24 + 16 + 16 = 56 bytes.
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    // Each sealing needs a fresh nonce, because using one twice under the same key would break the
    // encryption. It isn't secret and is stored in front so that it can be found for opening.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char *>(plain.data()),
                          quint64(plain.size()), nonce, reinterpret_cast<const unsigned char *>(m_key.constData()));
    const QString hint = hintOf(secret);
    // The hash is null here. SQLite's unique index treats nulls as distinct, so many routes can
    // have secrets side by side.
    store(userId, routeId, KindSecret, QVariant(), sealed, hint);
    return {secret, hint};
}

void RouteCredentials::store(const QString &userId, const QString &routeId, const QString &kind,
                             const QVariant &tokenHash, const QVariant &sealed, const QString &hint)
{
    // A conflict on the route overwrites both credential columns, so a token's hash can't survive
    // beside a new secret. The final condition leaves a row belonging to another user unchanged,
    // without raising an error.
    m_db.execute(QStringLiteral("INSERT INTO \"route_credentials\" (\"route_id\", \"user_id\", \"kind\", "
                                "\"token_hash\", \"sealed_secret\", \"hint\") VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT "
                                "(\"route_id\") DO UPDATE SET \"kind\" = excluded.\"kind\", \"token_hash\" = "
                                "excluded.\"token_hash\", \"sealed_secret\" = excluded.\"sealed_secret\", \"hint\" = "
                                "excluded.\"hint\" WHERE \"user_id\" = excluded.\"user_id\""),
                 {routeId, userId, kind, tokenHash, sealed, hint});
}

void RouteCredentials::remove(const QString &userId, const QStringList &routeIds)
{
    // The user is part of the condition, so an id of somebody else's route deletes nothing. An
    // empty list does nothing.
    for (const QString &routeId : routeIds) {
        m_db.execute(QStringLiteral("DELETE FROM \"route_credentials\" WHERE \"user_id\" = ? AND \"route_id\" = ?"),
                     {userId, routeId});
    }
}

void RouteCredentials::removeUser(const QString &userId)
{
    m_db.execute(QStringLiteral("DELETE FROM \"route_credentials\" WHERE \"user_id\" = ?"), {userId});
}

// The account is the result of this lookup, not an input to it. The unique index on the hash means
// at most one row can match.
std::optional<RouteCredentials::TokenOwner> RouteCredentials::tokenOwner(const QString &token) const
{
    // Across accounts by the hash alone: the token is the only thing the caller proves.
    const auto rows = m_db.query(QStringLiteral("SELECT \"route_id\", \"user_id\" FROM \"route_credentials\" WHERE "
                                                "\"kind\" = 'token' AND \"token_hash\" = ?"),
                                 {sha256Hex(token.toUtf8())});
    if (rows.empty()) {
        return std::nullopt;
    }
    return TokenOwner{rows.front()[0].toString(), rows.front()[1].toString()};
}

// Nothing is returned for a route without a credential, for one that holds a token, and for a blob
// that can't be opened, so callers can't tell these apart.
std::optional<QByteArray> RouteCredentials::secret(const QString &userId, const QString &routeId) const
{
    const auto rows = m_db.query(QStringLiteral("SELECT \"sealed_secret\" FROM \"route_credentials\" WHERE "
                                                "\"kind\" = 'secret' AND \"user_id\" = ? AND \"route_id\" = ?"),
                                 {userId, routeId});
    if (rows.empty()) {
        return std::nullopt;
    }
    const QByteArray sealed = rows.front()[0].toByteArray();
    // Shorter than 24 + 16 = 40 bytes can't hold a nonce and an authentication code, and would
    // make the plain size below negative.
    if (sealed.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)) {
        return std::nullopt;
    }
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    QByteArray plain(sealed.size() - int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES), Qt::Uninitialized);
    // The length passed leaves out the nonce but includes the authentication code. The code is
    // verified as part of opening, so an altered blob fails here instead of yielding wrong bytes.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   quint64(sealed.size()) - crypto_secretbox_NONCEBYTES, nonce,
                                   reinterpret_cast<const unsigned char *>(m_key.constData())) != 0) {
        return std::nullopt; // sealed under another key: the key file was replaced
    }
    return plain;
}

} // namespace tandro::service
