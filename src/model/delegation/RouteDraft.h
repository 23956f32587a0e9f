// The editable form of a route and the body that creates or changes one through the agent API; the route the API
// answers with, and the one-time answer that carries a new token or secret.
#pragma once

#include "model/delegation/AIRunner.h"
#include "model/delegation/DelegationCoding.h"
#include "model/delegation/Webhook.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <optional>

namespace tandro {

// What the route editor edits. A new route starts with empty texts, the kind the user chose, runner claude, no
// listener and no parameters.
struct RouteDraft
{
    QString name;
    Webhook::Kind kind = Webhook::Kind::url;
    QString url; // a URL route's target; not sent for a Mac route
    AIRunner runner = AIRunner::claude;
    QString model;                   // empty: the CLI's default
    QString effort;                  // empty: the model's default
    std::optional<QUuid> listenerId; // absent: any Mac
    ParamMap params;

    bool operator==(const RouteDraft &) const = default;

    // The draft that edits a route: a missing runner becomes claude, missing model and effort empty texts.
    static RouteDraft fromWebhook(const Webhook &route);
};

// The body of creating (`includesKind` set) or changing a route; a route's kind never changes after creation.
// A URL route's body says nothing about runner, model, effort or listener, a Mac route's nothing about the URL;
// an empty model or effort and a missing listener are sent as null so a change clears them.
QJsonObject routeDraftBody(bool includesKind, const RouteDraft &draft);

// The answer to creating or changing a route: {"webhook": the route as now stored}. Decoding fails when "webhook"
// is missing, null or not a valid route row.
struct WebhookEnvelope
{
    Webhook webhook;

    bool operator==(const WebhookEnvelope &) const = default;

    static WebhookEnvelope fromJson(const QJsonObject &json);
};

// A route's new inbound token or signing secret, in the clear exactly once. It is shown and offered for copying,
// and never written to disk, the backend or a log. Every key may be missing or null; only a present non-text
// fails the decode.
struct RouteCredential
{
    std::optional<QString> token;
    std::optional<QString> secret;
    std::optional<QString> url;  // where prompts are posted with the token
    std::optional<QString> hint; // what the route keeps as its secret hint

    bool operator==(const RouteCredential &) const = default;

    static RouteCredential fromJson(const QJsonObject &json);
};

std::size_t qHash(const RouteDraft &draft, std::size_t seed = 0);
std::size_t qHash(const RouteCredential &credential, std::size_t seed = 0);

} // namespace tandro
