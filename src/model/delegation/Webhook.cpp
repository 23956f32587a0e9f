// Route rows and their target label.
#include "model/delegation/Webhook.h"

#include "model/BackendDates.h"
#include "platform/Hashing.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"

#include <QStringList>
#include <QUrl>

namespace tandro {

// Converts route rows to and from JSON and derives the one-line label of a route's target.
// Decoding fills gaps first, so the label can rely on a definite kind, while runner, model and
// effort stay optional and are left out of the label when absent. A field added to the struct
// belongs in both conversions and in qHash.
Webhook Webhook::fromJson(const QJsonObject &json)
{
    Webhook route;
    route.id = json::requiredUuid(json, KeyId);
    // The substitute is random, so two decodings of the same row without this key do not compare
    // equal.
    route.userId = json::optionalUuid(json, KeyUserId).value_or(QUuid::createUuid());
    route.name = json::requiredString(json, KeyName);
    route.url = json::optionalString(json, KeyUrl).value_or(QString());
    route.position = json::optionalDouble(json, KeyPosition).value_or(0);
    route.lastUsedAt = optionalTimestamp(json, KeyLastUsedAt);
    route.createdAt = optionalTimestamp(json, KeyCreatedAt).value_or(TimeContext::now());
    route.kind = json::lenientWord(json, KeyKind, WebhookKindWords).value_or(Kind::url);
    // Unlike the kind, an unknown runner has no default here: it stays absent, and targetLabel
    // then says "Mac".
    route.runner = json::lenientWord(json, KeyRunner, AIRunnerWords);
    route.model = json::optionalString(json, KeyModel);
    route.effort = json::optionalString(json, KeyEffort);
    route.listenerId = json::optionalUuid(json, KeyListenerId);
    route.params = coding::lenientParams(json, KeyParams);
    route.secretHint = json::optionalString(json, KeySecretHint);
    return route;
}

QJsonObject Webhook::toJson() const
{
    QJsonObject json;
    json.insert(KeyId, uuidText(id));
    json.insert(KeyName, name);
    json.insert(KeyUrl, url);
    json.insert(KeyPosition, position);
    json.insert(KeyKind, toWire(kind));
    // Written by hand because the value has to go through toWire first.
    if (runner) {
        json.insert(KeyRunner, toWire(*runner));
    }
    json::insertIfPresent(json, KeyModel, model);
    json::insertIfPresent(json, KeyEffort, effort);
    json.insert(KeyParams, coding::paramsToJson(params));
    json.insert(KeyUserId, uuidText(userId));
    insertTimestampIfPresent(json, KeyLastUsedAt, lastUsedAt);
    json.insert(KeyCreatedAt, encodeBackendDate(createdAt));
    json::insertIfPresent(json, KeySecretHint, secretHint);
    json::insertIfPresent(json, KeyListenerId, listenerId);
    return json;
}

QString Webhook::targetLabel(const std::optional<QString> &macName) const
{
    switch (kind) {
    case Kind::url: {
        // Strict parsing does not repair a malformed address. Text that fails to parse, or has no
        // host, is returned as entered, so the label is empty only if the text is.
        const QUrl parsed(url, QUrl::StrictMode);
        if (!parsed.isValid()) {
            return url;
        }
        // FullyEncoded gives an international host name in its ASCII form, not in its Unicode
        // letters.
        QString host = parsed.host(QUrl::FullyEncoded);
        if (host.isEmpty()) {
            return url;
        }
        return host.remove(QStringLiteral("www."));
    }
    case Kind::mac: {
        // With no runner, model, effort or Mac name the result is "Mac on your Mac".
        QStringList parts{runner ? displayName(*runner) : QStringLiteral("Mac")};
        if (model) {
            parts.append(*model);
        }
        if (effort) {
            parts.append(*effort);
        }
        return parts.join(PartSeparator) + QStringLiteral(" on ") + macName.value_or(QStringLiteral("your Mac"));
    }
    }
    // Both kinds return above. The kind must never hold another value, because reaching this point
    // is undefined behaviour.
    Q_UNREACHABLE();
    return url;
}

std::size_t qHash(const Webhook &route, std::size_t seed)
{
    return qHashMulti(
        seed, route.id, route.userId, route.name, route.url, route.position, hashOptional(route.lastUsedAt),
        route.createdAt, WebhookKindWords.word(route.kind), hashOptional(route.runner), hashOptional(route.model),
        hashOptional(route.effort), hashOptional(route.listenerId),
        qHashRange(route.params.constKeyValueBegin(), route.params.constKeyValueEnd()), hashOptional(route.secretHint));
}

} // namespace tandro
