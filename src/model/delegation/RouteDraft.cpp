// Route drafts, their request bodies and the agent API's answers about routes.
#include "model/delegation/RouteDraft.h"

#include "platform/Hashing.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"

namespace tandro {
namespace {

// Converts a stored route to an editable draft, a draft to a request body, and the API's answers
// to values. The draft holds plain values where the route has optionals, and routeDraftBody turns
// empty texts back into null. Of the two answers, the envelope leaves its nested row to
// Webhook::fromJson, while the credential reads four independent optional texts.
constexpr QLatin1StringView KeyWebhook("webhook");

QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

} // namespace

RouteDraft RouteDraft::fromWebhook(const Webhook &route)
{
    RouteDraft draft;
    draft.name = route.name;
    draft.kind = route.kind;
    draft.url = route.url;
    draft.listenerId = route.listenerId;
    draft.params = route.params;
    // After this a route without a runner cannot be told from a claude one, so saving an untouched
    // Mac draft writes claude.
    draft.runner = route.runner.value_or(AIRunner::claude);
    draft.model = route.model.value_or(QString());
    draft.effort = route.effort.value_or(QString());
    return draft;
}

// The draft's kind selects the keys even when the kind itself is not sent, so a change must carry
// the kind the route already has.
QJsonObject routeDraftBody(bool includesKind, const RouteDraft &draft)
{
    QJsonObject body;
    body.insert(KeyName, trimWhitespace(draft.name));
    if (includesKind) {
        body.insert(KeyKind, toWire(draft.kind));
    }
    switch (draft.kind) {
    case Webhook::Kind::url:
        body.insert(KeyUrl, draft.url);
        break;
    case Webhook::Kind::mac:
        body.insert(KeyRunner, toWire(draft.runner));
        // Trimming comes before the test for empty, so a model that trims to nothing is sent as
        // null. The effort is sent as it stands.
        body.insert(KeyModel, textOrNull(coding::trimBlanks(draft.model)));
        body.insert(KeyEffort, textOrNull(draft.effort));
        // The agent API keys listeners by their lower-case id.
        body.insert(KeyListenerId,
                    draft.listenerId ? QJsonValue(uuidTextLower(*draft.listenerId)) : QJsonValue(QJsonValue::Null));
        break;
    }
    body.insert(KeyParams, coding::paramsToJson(draft.params));
    return body;
}

WebhookEnvelope WebhookEnvelope::fromJson(const QJsonObject &json)
{
    return WebhookEnvelope{Webhook::fromJson(json::requiredObject(json, KeyWebhook))};
}

RouteCredential RouteCredential::fromJson(const QJsonObject &json)
{
    RouteCredential credential;
    credential.token = json::optionalString(json, KeyToken);
    credential.secret = json::optionalString(json, KeySecret);
    credential.url = json::optionalString(json, KeyUrl);
    credential.hint = json::optionalString(json, KeyHint);
    return credential;
}

// Covers the eight fields operator== compares, with the two enums hashed through their wire words.
std::size_t qHash(const RouteDraft &draft, std::size_t seed)
{
    return qHashMulti(seed, draft.name, WebhookKindWords.word(draft.kind), draft.url, AIRunnerWords.word(draft.runner),
                      draft.model, draft.effort, hashOptional(draft.listenerId),
                      qHashRange(draft.params.constKeyValueBegin(), draft.params.constKeyValueEnd()));
}

std::size_t qHash(const RouteCredential &credential, std::size_t seed)
{
    return qHashMulti(seed, hashOptional(credential.token), hashOptional(credential.secret),
                      hashOptional(credential.url), hashOptional(credential.hint));
}

} // namespace tandro
