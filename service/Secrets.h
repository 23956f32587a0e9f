// The per-data-folder secrets (publishable key, token signing secret) and the signed tokens made with them: HS256
// JSON web tokens for access tokens and storage URLs, each purpose with its own derived key so one can never pass
// for another.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace tandro::service {

class Secrets
{
public:
    // Reads "secrets.json" in `folder`, or creates it (0600) with fresh random values. Throws AppError.
    static Secrets loadOrCreate(const QString &folder);

    QString publishableKey() const { return m_publishableKey; }

    enum class Purpose { accessToken, storageUrl };

    // A compact HS256 token of `claims`.
    QByteArray sign(Purpose purpose, const QJsonObject &claims) const;
    // The claims of a token whose header is HS256 and whose signature holds; nothing otherwise. Expiry is the
    // caller's to judge.
    std::optional<QJsonObject> verify(Purpose purpose, QByteArrayView token) const;

    // Constant-time comparison with the publishable key.
    bool isPublishableKey(QByteArrayView text) const;

private:
    QByteArray keyFor(Purpose purpose) const;

    QString m_publishableKey;
    QByteArray m_signingSecret;
};

// Creates the private file `path` (0600) holding `bytes`, unless it exists: false then, and nothing is written.
// Throws AppError naming `what` ("The service's secrets file") when it can't be created or written; a half-written
// file is removed.
bool createPrivateFile(const QString &path, QByteArrayView bytes, const QString &what);

// Random bytes as URL-safe base64 without padding.
QByteArray randomToken(int bytes);
// Lower-case hexadecimal SHA-256 of `data`.
QString sha256Hex(QByteArrayView data);
// Constant-time equality of two byte strings.
bool constantTimeEquals(QByteArrayView a, QByteArrayView b);

} // namespace tandro::service
