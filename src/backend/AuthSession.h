// The signed-in session as the auth service hands it out: tokens, their expiry and the user they belong to.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace tandro {

// The user object of the auth service. Only the id and e-mail address are read; the whole object is kept so a
// stored session round-trips unchanged.
struct AuthUser
{
    QUuid id;
    std::optional<QString> email;
    QJsonObject json;

    bool operator==(const AuthUser &) const = default;

    // Strict: the id must be a UUID string.
    static AuthUser fromJson(const QJsonObject &json);
    QJsonObject toJson() const { return json; }
};

struct AuthSession
{
    QString accessToken;
    QString refreshToken;
    QString tokenType;
    qint64 expiresIn = 0; // seconds the access token was granted for
    qint64 expiresAt = 0; // Unix seconds
    AuthUser user;

    bool operator==(const AuthSession &) const = default;

    // A session answer has an access token, a refresh token and "expires_in"; anything else (such as the bare user
    // that a sign-up awaiting confirmation returns) is none.
    static bool isSession(const QJsonObject &json);
    // Strict. Without "expires_at" the expiry is counted from `now`.
    static AuthSession fromJson(const QJsonObject &json, const QDateTime &now);
    QJsonObject toJson() const;

    // Whether the access token expires within `margin` seconds of `now` (or already has).
    bool expiresWithin(qint64 margin, const QDateTime &now) const
    {
        return expiresAt - margin <= now.toSecsSinceEpoch();
    }
};

} // namespace tandro
