// Session and user JSON of the auth service.
#include "backend/AuthSession.h"

#include "platform/Json.h"
#include "platform/JsonKeys.h"

namespace tandro {
namespace {

constexpr QLatin1StringView KeyTokenType("token_type");
constexpr QLatin1StringView KeyExpiresIn("expires_in");

} // namespace

AuthUser AuthUser::fromJson(const QJsonObject &json)
{
    AuthUser user;
    user.id = json::requiredUuid(json, KeyId);
    // An account without an address (a phone sign-in) sends "" here.
    user.email = json::optionalString(json, KeyEmail);
    // An empty address becomes none, so callers have one case to test for instead of two.
    if (user.email && user.email->isEmpty()) {
        user.email.reset();
    }
    // toJson() returns this object as is, so a later change to id or email alone would not reach
    // the stored session.
    user.json = json;
    return user;
}

// Looks only at the three token fields; fromJson() also requires a user object, so a true here
// does not promise that parsing succeeds.
bool AuthSession::isSession(const QJsonObject &json)
{
    return json::hasValue(json, KeyAccessToken) && json::hasValue(json, KeyRefreshToken) &&
           json::hasValue(json, KeyExpiresIn);
}

AuthSession AuthSession::fromJson(const QJsonObject &json, const QDateTime &now)
{
    AuthSession session;
    session.accessToken = json::requiredString(json, KeyAccessToken);
    session.refreshToken = json::requiredString(json, KeyRefreshToken);
    session.tokenType = json::lenientString(json, KeyTokenType, QStringLiteral("bearer"));
    session.expiresIn = static_cast<qint64>(json::requiredDouble(json, KeyExpiresIn));
    const std::optional<double> expiresAt = json::optionalDouble(json, KeyExpiresAt);
    // With no "expires_at", a `now` of 1700000000 and 3600 seconds granted give 1700003600. The
    // service's own value wins when present.
    session.expiresAt = expiresAt ? static_cast<qint64>(*expiresAt) : now.toSecsSinceEpoch() + session.expiresIn;
    session.user = AuthUser::fromJson(json::requiredObject(json, KeyUser));
    return session;
}

QJsonObject AuthSession::toJson() const
{
    // Writing the absolute expiry matters: fromJson() would otherwise count the full lifetime
    // again from the moment a stored session is loaded.
    return QJsonObject{
        {KeyAccessToken, accessToken}, {KeyRefreshToken, refreshToken}, {KeyTokenType, tokenType},
        {KeyExpiresIn, expiresIn},     {KeyExpiresAt, expiresAt},       {KeyUser, user.toJson()},
    };
}

} // namespace tandro
