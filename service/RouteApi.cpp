// The route paths of the agent API.
#include "service/RouteApi.h"

#include "platform/JsonKeys.h"
#include "service/AgentApi.h"
#include "service/Auth.h"
#include "service/Dispatches.h"
#include "service/HttpRouter.h"
#include "service/RouteCredentials.h"
#include "service/Rows.h"
#include "service/Timestamp.h"

#include "model/delegation/DelegateOverrides.h"
#include "model/delegation/DelegationCoding.h"
#include "model/delegation/RouteDraft.h"
#include "platform/Text.h"

#include <QJsonArray>
#include <QUuid>

#include <any>
#include <functional>
#include <utility>

namespace tandro::service {
namespace {

// Registers the agent API's route paths and carries out each request. Creating and changing a
// route share one pipeline: the JSON body is laid over a RouteDraft, the draft is checked as a
// whole, and rowValues turns it into the stored columns. The credential paths store a token or
// secret through RouteCredentials and put its hint on the route's row in the same write. The
// inbound path works in two stages: `admit` counts the post and resolves the bearer token to an
// owner, then the handler queues a dispatch for that owner. Refusals raised inside handlers travel
// as exceptions.
constexpr QLatin1StringView KeyListener("listener_id");

// A prompt is stored as the dispatch's brief, whose column holds at most this many characters.
constexpr int MaxPromptLength = 65536;

AgentApiError noSuchRoute()
{
    return AgentApiError(404, QStringLiteral("There's no such route."));
}

// The lower-case form of a route id in a path, or nothing when it is no UUID.
std::optional<QString> routeIdOf(const QString &text)
{
    // Inbound posts compare this form as plain text with the id stored beside the token, so an
    // upper-case id in a path has to be folded before it can match.
    const auto id = parseUuid(text);
    return id ? std::optional(uuidTextLower(*id)) : std::nullopt;
}

// A text or null (an absent key counts as null); anything else is refused with `sentence`.
std::optional<QString> optionalText(const QJsonValue &value, const QString &sentence)
{
    // Nothing means "cleared" to the callers. A number such as 5 is refused rather than converted,
    // since toString() on it would give an empty text and look like a deliberate clearing.
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (!value.isString()) {
        throw badRequest(sentence);
    }
    return value.toString();
}

// An http or https address whose host has a dot, with nothing a URL can't hold.
bool isPostableUrl(const QString &text)
{
    // The limit is inclusive: 2048 characters pass and 2049 don't. Spaces are tested on the raw
    // text, before QUrl gets a chance to interpret it.
    if (text.isEmpty() || text.contains(u' ') || text.size() > 2048) {
        return false;
    }
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && url.host().contains(u'.');
}

// The row of the caller's route `id` (from the path), or 404.
QJsonObject routeRow(Rows &rows, const QString &userId, const QString &pathId)
{
    // A malformed id and an id that has no row for this user end in the same 404, so the answer
    // doesn't reveal whether somebody else's route exists. Inside a write, the exception also ends
    // the steps that would have followed.
    const auto id = routeIdOf(pathId);
    if (!id) {
        throw noSuchRoute();
    }
    const auto found = rows.serverSelect(RoutesTable, userId, Rows::equals(QStringLiteral("id"), *id));
    if (found.empty()) {
        throw noSuchRoute();
    }
    return found.front();
}

// The draft a stored route reads as, so a change can be checked as a whole.
RouteDraft draftOf(const QJsonObject &row)
{
    RouteDraft draft;
    draft.name = row.value(KeyName).toString();
    draft.kind = row.value(KeyKind).toString() == u"mac" ? Webhook::Kind::mac : Webhook::Kind::url;
    draft.url = row.value(KeyUrl).toString();
    // A URL route stores null here, which reads as an empty text. The fallback only fills the
    // draft's field in that case, because rowValues writes null again for a URL route.
    draft.runner = runnerFromWire(row.value(KeyRunner).toString()).value_or(AIRunner::claude);
    draft.model = row.value(KeyModel).toString();
    draft.effort = row.value(KeyEffort).toString();
    const QString listener = row.value(KeyListener).toString();
    // An unset listenerId stands for any Mac. A stored null reads as an empty text and so leaves
    // it unset.
    if (!listener.isEmpty()) {
        draft.listenerId = QUuid::fromString(listener);
    }
    const QJsonObject params = row.value(KeyParams).toObject();
    for (auto it = params.begin(); it != params.end(); ++it) {
        draft.params.insert(it.key(), it.value().toString());
    }
    return draft;
}

// Lays the keys present in `body` over `draft`; the kind is the caller's to judge. Keys of the other kind of route
// are not read.
void applyBody(RouteDraft &draft, const QJsonObject &body)
{
    // An absent key keeps what the draft has, while a null overwrites it with an empty text.
    // Whether an empty name is acceptable is left to checkDraft, so applyBody must be followed by
    // it.
    if (body.contains(KeyName)) {
        const auto name = optionalText(body.value(KeyName), QStringLiteral("Give it a name."));
        draft.name = trimWhitespace(name.value_or(QString()));
    }
    // The draft's kind has to be set before this call, because it chooses which keys are looked
    // at. A `url` sent to a Mac route is ignored without an error, and so is a `runner` sent to a
    // URL route.
    if (draft.kind == Webhook::Kind::mac) {
        // Unlike the text keys, the runner can't be cleared to nothing: whatever runnerFromWire
        // doesn't recognise is refused, and a value that isn't text reaches it as an empty text.
        if (body.contains(KeyRunner)) {
            const auto runner = runnerFromWire(body.value(KeyRunner).toString());
            if (!runner) {
                throw badRequest(QStringLiteral("A Mac route runs Claude Code or Codex."));
            }
            draft.runner = *runner;
        }
        const QString modelSentence = QStringLiteral("A model id is letters, digits and . _ : / - [ ] — like opus or "
                                                     "gpt-6-sol.");
        if (body.contains(KeyModel)) {
            draft.model = coding::trimBlanks(optionalText(body.value(KeyModel), modelSentence).value_or(QString()));
        }
        if (body.contains(KeyEffort)) {
            draft.effort = optionalText(body.value(KeyEffort), QStringLiteral("An effort is one lowercase word, like "
                                                                              "high."))
                               .value_or(QString());
        }
        if (body.contains(KeyListener)) {
            const QString sentence = QStringLiteral("Choose one of your Macs for this route, or any Mac.");
            const auto listener = optionalText(body.value(KeyListener), sentence);
            // Reset first, so that a null listener leaves the route open to any Mac instead of
            // keeping the earlier choice.
            draft.listenerId.reset();
            if (listener) {
                const QUuid id = QUuid::fromString(*listener);
                // QUuid also reads the form in braces, which has 38 characters; the length check
                // admits just the 36-character form. isNull() catches both unreadable text and the
                // all-zero UUID.
                if (id.isNull() || listener->size() != 36) {
                    throw badRequest(sentence);
                }
                draft.listenerId = id;
            }
        }
    } else if (body.contains(KeyUrl)) {
        draft.url = optionalText(body.value(KeyUrl), QStringLiteral("Add the URL to post to.")).value_or(QString());
    }
    if (body.contains(KeyParams)) {
        const QJsonValue value = body.value(KeyParams);
        const QString sentence = QStringLiteral("Route parameters are names with text values.");
        if (!value.isObject() && !value.isNull()) {
            throw badRequest(sentence);
        }
        // Parameters are replaced as a set, not merged: a route with a=1 and b=2 that is sent
        // {"a": "3"} ends up with a=3 alone. A null passes the check above and becomes an empty
        // object, which clears them all.
        draft.params.clear();
        const QJsonObject params = value.toObject();
        for (auto it = params.begin(); it != params.end(); ++it) {
            if (!it.value().isString()) {
                throw badRequest(sentence);
            }
            draft.params.insert(it.key(), it.value().toString());
        }
    }
}

// The checks of the route editor, then what only the service can judge.
void checkDraft(Rows &rows, const QString &userId, const RouteDraft &draft)
{
    // The shared rules come first and supply their own sentence for the 400. The checks after this
    // one can then concentrate on the address and on the listener's owner.
    if (const auto problem = validateRouteDraft(draft)) {
        throw badRequest(*problem);
    }
    if (draft.kind == Webhook::Kind::url) {
        if (!isPostableUrl(draft.url)) {
            throw badRequest(QStringLiteral("Add the URL to post to."));
        }
        return;
    }
    // The id's form was settled when the body was read; this asks whether the listener is among
    // the caller's own. No listener needs no lookup, as any Mac will do.
    if (draft.listenerId) {
        const auto mine =
            rows.serverSelect(QStringLiteral("delegate_listeners"), userId,
                              Rows::equals(QStringLiteral("id"), draft.listenerId->toString(QUuid::WithoutBraces)));
        if (mine.empty()) {
            throw badRequest(QStringLiteral("Choose one of your Macs for this route, or any Mac."));
        }
    }
}

// The stored values of a checked draft; a URL route keeps nothing of a Mac route's and the other way round.
QJsonObject rowValues(const RouteDraft &draft)
{
    // Neither the kind nor the position is among these values. A change therefore leaves both
    // columns alone, and creation has to add them itself. Clearing the other kind's columns here
    // means leftovers in a draft, such as the fallback runner of a URL route, don't reach the row.
    const bool mac = draft.kind == Webhook::Kind::mac;
    return QJsonObject{
        {KeyName, draft.name},
        {KeyUrl, mac ? QString() : draft.url},
        {KeyRunner, mac ? QJsonValue(toWire(draft.runner)) : QJsonValue(QJsonValue::Null)},
        {KeyModel, mac ? textOrNull(coding::trimBlanks(draft.model)) : QJsonValue(QJsonValue::Null)},
        {KeyEffort, mac ? textOrNull(draft.effort) : QJsonValue(QJsonValue::Null)},
        {KeyListener, mac && draft.listenerId ? QJsonValue(draft.listenerId->toString(QUuid::WithoutBraces))
                                              : QJsonValue(QJsonValue::Null)},
        {KeyParams, coding::paramsToJson(draft.params)},
    };
}

QJsonObject bodyObject(const RouteRequest &request)
{
    // Arrays, bare texts, null and a missing body are all refused here. A path where the body is
    // optional must test for that before calling.
    if (!request.json.isObject()) {
        throw badRequest(QStringLiteral("Send the route as a JSON object."));
    }
    return request.json.toObject();
}

HttpResponse routeAnswer(int status, const QJsonObject &row)
{
    // Creation and change answer the same shape, the whole row under one key, and differ only in
    // the status.
    return HttpResponse::json(status, QJsonObject{{QStringLiteral("webhook"), row}});
}

// A new credential of the caller's route `pathId` of kind `kind` (else 400 with `wrongKind`): `mint` stores it and
// answers its hint and what the answer shows once; the route keeps the hint. One transaction.
HttpResponse credentialAnswer(Rows &rows, const QString &userId, const QString &pathId, QStringView kind,
                              const QString &wrongKind,
                              const std::function<std::pair<QString, QJsonObject>(const QString &routeId)> &mint)
{
    // Declared outside the write because the lambda returns nothing; it is filled as the last
    // step, so an exception on the way leaves no answer to send.
    QJsonObject answer;
    rows.write([&] {
        const QJsonObject row = routeRow(rows, userId, pathId);
        // The kind is checked before `mint` runs, since minting replaces the route's stored
        // credential. A request for the wrong kind must not cost the route the one it has.
        if (row.value(KeyKind).toString() != kind) {
            throw badRequest(wrongKind);
        }
        // The id is taken from the row that was found rather than from the path, so the credential
        // is stored under exactly the text the route itself carries.
        const QString routeId = row.value(QStringLiteral("id")).toString();
        auto [hint, shown] = mint(routeId);
        // Storing the credential and updating the hint belong together: if only one of them took
        // effect, the route would show the ending of a credential that is no longer in force.
        rows.serverUpdate(RoutesTable, userId, Rows::equals(QStringLiteral("id"), routeId),
                          QJsonObject{{KeySecretHint, hint}});
        shown.insert(QStringLiteral("hint"), hint);
        answer = shown;
    });
    return HttpResponse::json(200, answer);
}

// One answer for every inbound limit, per address or per route, so a refusal tells nothing about which one.
HttpResponse tooManyPrompts()
{
    return agentError(429, QStringLiteral("Too many prompts came from here. Try again in a minute."));
}
} // namespace

// The rows and credentials are held by reference and must outlive this object. `baseUrl` is kept
// as a function and called for each minted token, so the inbound URL follows the address that is
// current then.
RouteApi::RouteApi(Rows &rows, RouteCredentials &credentials, std::function<QUrl()> baseUrl)
    : m_rows(rows)
    , m_credentials(credentials)
    , m_baseUrl(std::move(baseUrl))
{}

void RouteApi::pruneLimits()
{
    // One reading of the clock serves both limiters, so they are pruned against the same moment.
    const Micros now = nowMicros();
    m_inbound.prune(now);
    m_inboundPerRoute.prune(now);
}

// The handlers capture `this`, so the object has to stay alive for as long as the router can call
// them.
void RouteApi::install(HttpRouter &router)
{
    RouteTable &table = AgentApi::table(router);
    table.add({.method = "POST",
               .path = QStringLiteral("/webhooks"),
               .handler = AgentApi::handler([this](const RouteRequest &request) {
                   const QString &userId = request.caller.userId;
                   const QJsonObject body = bodyObject(request);
                   const auto kind = webhookKindFromWire(body.value(KeyKind).toString());
                   // A kind that is missing or isn't text reads as an empty text, so the type is
                   // tested as well as the parsed value.
                   if (!kind || !body.value(KeyKind).isString()) {
                       throw badRequest(QStringLiteral("A route is a Mac route or a URL route."));
                   }
                   RouteDraft draft;
                   // Set before applyBody, which reads different keys for each kind.
                   draft.kind = *kind;
                   applyBody(draft, body);
                   checkDraft(m_rows, userId, draft);
                   QJsonObject created;
                   // The highest position is read in the same write as the insert, so that no
                   // other creation comes between the two. Positions 1, 2 and 5 give 6, gaps
                   // aren't filled, and a user's first route gets 1.
                   m_rows.write([&] {
                       double last = 0;
                       for (const QJsonObject &row : m_rows.serverSelect(RoutesTable, userId, FilterNode())) {
                           last = std::max(last, row.value(QStringLiteral("position")).toDouble());
                       }
                       QJsonObject values = rowValues(draft);
                       values.insert(KeyKind, toWire(*kind));
                       values.insert(QStringLiteral("position"), last + 1);
                       created = m_rows.serverInsert(RoutesTable, userId, values);
                   });
                   return routeAnswer(201, created);
               })});
    table.add({.method = "PATCH",
               .path = QStringLiteral("/webhooks/{id}"),
               .handler = AgentApi::handler([this](const RouteRequest &request) {
                   const QString &userId = request.caller.userId;
                   const QJsonObject body = bodyObject(request);
                   const QJsonObject row = routeRow(m_rows, userId, request.param(QStringLiteral("id")));
                   // Repeating the stored kind is allowed, so a client may send back a whole route
                   // it has read. A different kind is refused, as the stored columns and the
                   // credential belong to the old one.
                   if (body.contains(KeyKind) && body.value(KeyKind) != row.value(KeyKind)) {
                       throw badRequest(QStringLiteral("A route's kind can't change; make a new route instead."));
                   }
                   // The stored row is the base, so a body with one key is still judged as a
                   // complete route. This means a rename is also refused if the route's stored
                   // listener is no longer one of the caller's.
                   RouteDraft draft = draftOf(row);
                   applyBody(draft, body);
                   checkDraft(m_rows, userId, draft);
                   const auto updated = m_rows.serverUpdate(
                       RoutesTable, userId,
                       Rows::equals(QStringLiteral("id"), row.value(QStringLiteral("id")).toString()),
                       rowValues(draft));
                   if (updated.empty()) { // deleted meanwhile
                       throw noSuchRoute();
                   }
                   return routeAnswer(200, updated.front());
               })});
    table.add({.method = "POST",
               .path = QStringLiteral("/webhooks/{id}/token"),
               .handler = AgentApi::handler([this](const RouteRequest &request) {
                   const QString &userId = request.caller.userId;
                   return credentialAnswer(
                       m_rows, userId, request.param(QStringLiteral("id")), u"mac",
                       QStringLiteral("Only a Mac route takes prompts with a token; a URL route signs its posts with "
                                      "a secret."),
                       [&](const QString &routeId) {
                           // Minting replaces the route's earlier token, so posts that still carry
                           // the old one are refused from then on.
                           const RouteCredentials::Minted minted = m_credentials.mintToken(userId, routeId);
                           // The answer holds the token in the clear, while the hint travels
                           // separately to be kept on the row. The base address loses its trailing
                           // slash so that the path can be appended without doubling it.
                           return std::pair{
                               minted.hint,
                               QJsonObject{{QStringLiteral("token"), minted.credential},
                                           {QStringLiteral("url"),
                                            QString(m_baseUrl().toString(QUrl::StripTrailingSlash) + AgentApi::Prefix +
                                                    QStringLiteral("/inbound/") + routeId)}}};
                       });
               })});
    table.add({.method = "PUT",
               .path = QStringLiteral("/webhooks/{id}/secret"),
               .handler = AgentApi::handler([this](const RouteRequest &request) {
                   const QString &userId = request.caller.userId;
                   // A request without a body is valid and asks the service to make the secret, as
                   // does an object whose secret is absent or null. A body that is literally null
                   // isn't undefined and gets a 400.
                   const QJsonObject body = request.json.isUndefined() ? QJsonObject() : bodyObject(request);
                   const QString rule = QStringLiteral("A secret is at least 16 characters, without spaces.");
                   const auto given = optionalText(body.value(KeySecret), rule);
                   if (given) {
                       // isSpace() covers tabs, line breaks and other Unicode white space as well
                       // as the plain space.
                       const bool hasSpace =
                           std::any_of(given->begin(), given->end(), [](QChar c) { return c.isSpace(); });
                       // Lengths from 16 to 512 pass, both ends included. The secret is otherwise
                       // taken as given, without trimming.
                       if (given->size() < 16 || hasSpace || given->size() > 512) {
                           throw badRequest(rule);
                       }
                   }
                   return credentialAnswer(
                       m_rows, userId, request.param(QStringLiteral("id")), u"url",
                       QStringLiteral("Only a URL route signs its posts with a secret; a Mac route takes prompts with "
                                      "a token."),
                       [&](const QString &routeId) {
                           const RouteCredentials::Minted minted = m_credentials.setSecret(userId, routeId, given);
                           return std::pair{minted.hint, QJsonObject{{KeySecret, minted.credential}}};
                       });
               })});
    table.add({.method = "DELETE",
               .path = QStringLiteral("/webhooks/{id}/secret"),
               .handler = AgentApi::handler([this](const RouteRequest &request) {
                   const QString &userId = request.caller.userId;
                   // The credential and its hint go in one write, so the row doesn't keep showing
                   // a hint for something deleted. When nothing is stored, the delete matches no
                   // row and the answer is still 204.
                   m_rows.write([&] {
                       const QJsonObject row = routeRow(m_rows, userId, request.param(QStringLiteral("id")));
                       const QString routeId = row.value(QStringLiteral("id")).toString();
                       m_credentials.remove(userId, {routeId});
                       m_rows.serverUpdate(RoutesTable, userId, Rows::equals(QStringLiteral("id"), routeId),
                                           QJsonObject{{KeySecretHint, QJsonValue::Null}});
                   });
                   return HttpResponse::empty(204);
               })});
    // These posts carry no user's access token, so `admit` does all the authentication. The body
    // limit leaves room for the longest prompt: 65,536 UTF-16 units take at most three bytes each
    // in UTF-8, 196,608 bytes in all, against 262,144 allowed, as long as the JSON doesn't escape
    // much of it.
    table.add(
        {.method = "POST",
         .path = QStringLiteral("/inbound/{id}"),
         .auth = RouteAuth::none,
         .bodyLimit = 256 * 1024,
         .admit = [this](RouteRequest &head) -> std::optional<HttpResponse> {
             // Counted before the token is looked at, so guessing tokens is as slow as flooding a route.
             const QString address = head.http.peer.toString();
             // The same moment is used for checking and noting in both limiters.
             const Micros now = nowMicros();
             if (!m_inbound.allows(address, now)) {
                 return tooManyPrompts();
             }
             // Noted before the token is judged, so wrong guesses use up the address's allowance
             // too. A post already turned away by the limit isn't noted again.
             m_inbound.note(address, now);
             const QByteArray bearer = Auth::bearerOf(head.http);
             const auto routeId = routeIdOf(head.param(QStringLiteral("id")));
             // The prefix and length are tested before the token is hashed and looked up, which
             // spares the database obvious misfits. Minted tokens have 47 characters, well below
             // the bound.
             const auto owner = bearer.startsWith("bvt_") && bearer.size() <= 200
                                    ? m_credentials.tokenOwner(QString::fromLatin1(bearer))
                                    : std::nullopt;
             // A malformed id, an unknown token and a valid token for a different route all get
             // the same 401, so the answer doesn't show which part was wrong.
             if (!routeId || !owner || owner->routeId != *routeId) {
                 return agentError(401, QStringLiteral("This needs the route's token as the bearer token."));
             }
             // A token used from many addresses at once still queues a route's work at a bounded pace. Only posts
             // with the right token count, so guessing can't use up what the route may take.
             if (!m_inboundPerRoute.allows(owner->routeId, now)) {
                 return tooManyPrompts();
             }
             m_inboundPerRoute.note(owner->routeId, now);
             // Hands the resolved owner to the handler, which relies on finding exactly this type
             // in the context.
             head.context = *owner;
             return std::nullopt;
         },
         .handler = AgentApi::handler([this](const RouteRequest &request) {
             // The cast throws if the context holds anything else, so `admit` must not let a post
             // through without setting it. The user and route come from the token, not from the
             // body.
             const auto owner = std::any_cast<RouteCredentials::TokenOwner>(request.context);
             const QJsonValue prompt = request.json.toObject().value(QStringLiteral("prompt"));
             // Trimming serves only to detect a blank prompt; the text is queued as it was sent.
             // The size counts UTF-16 units, so an emoji outside the basic plane counts as two.
             if (!prompt.isString() || prompt.toString().trimmed().isEmpty() ||
                 prompt.toString().size() > MaxPromptLength) {
                 throw badRequest(QStringLiteral("Send the work as {\"prompt\": text} of up to 65,536 characters."));
             }
             QJsonObject dispatch;
             m_rows.write([&] {
                 // The route is read again inside the write because it may have been deleted since
                 // `admit` ran. The lookup and the queueing then see the same state, and a
                 // vanished route answers like an unknown token.
                 const auto routes =
                     m_rows.serverSelect(RoutesTable, owner.userId, Rows::equals(QStringLiteral("id"), owner.routeId));
                 if (routes.empty() || routes.front().value(KeyKind).toString() != u"mac") {
                     throw AgentApiError(401, QStringLiteral("This needs the route's token as the bearer token."));
                 }
                 // No overrides: whatever else the body holds, a token's work runs as the route says.
                 dispatch = queueDispatch(m_rows, owner.userId,
                                          DispatchRequest{.routeId = owner.routeId,
                                                          .taskId = std::nullopt,
                                                          .source = QStringLiteral("token"),
                                                          .prompt = prompt.toString(),
                                                          .overrides = {},
                                                          .message = {}});
             });
             // Success means the work is queued, not that it has run; the id is that of the new
             // dispatch.
             return HttpResponse::json(
                 201, QJsonObject{{QStringLiteral("dispatch_id"), dispatch.value(QStringLiteral("id"))},
                                  {QStringLiteral("queued"), true}});
         })});
}

} // namespace tandro::service
