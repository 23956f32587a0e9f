// The service's routing of HTTP requests: tables of routes under path prefixes, each route naming its method, path
// pattern, the credentials it needs and how its body arrives. Credentials are checked from the request head, before
// any body byte is read; handlers get the whole request on the service's worker thread and may answer later.
#pragma once

#include "service/HttpServer.h"
#include "service/Rows.h"

#include <QHash>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <any>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandro::service {

class Auth;
class Secrets;

// What a route asks of the caller, checked by the router from the head.
enum class RouteAuth {
    none,         // anyone: mail links, signed URLs (whose signature the route checks in its `admit`)
    apiKey,       // the publishable key, as the "apikey" header or query parameter
    apiKeyCaller, // the publishable key, and a bearer that, unless it is the key itself, is a valid access token
    user,         // a valid access token as the bearer (the publishable key is not asked for)
};

// How a route's body arrives.
enum class RouteBody {
    bytes,  // in memory, as HttpRequest::body
    json,   // in memory and parsed: an object or array, or undefined when empty; anything else is refused
    stream, // written to a private file while it arrives (HttpRequest::bodyFile), never held in memory
};

struct RouteRequest
{
    HttpRequest http;
    // Named segments of the route's pattern ("{id}"), and the rest matched by a final "**" under the key "**" ("" or
    // starting with "/").
    QHash<QString, QString> params;
    Caller caller; // the verified user of apiKeyCaller and user routes; empty (anonymous) otherwise
    QJsonValue json{QJsonValue::Undefined}; // the body of RouteBody::json routes
    // The body limit: the route's, which its `admit` may lower for this request.
    qint64 bodyLimit = 0;
    // Whatever the route's `admit` worked out from the head, for its handler.
    std::any context;

    QString param(const QString &name) const { return params.value(name); }
};

// An answer the router gives itself (no such path, credentials refused, body too large or malformed, a handler that
// failed); each table words it in its own API's error form.
struct RouteError
{
    enum class Kind {
        notFound,
        methodNotAllowed,
        missingToken,
        invalidToken,
        expiredToken,
        endedSession,
        badJson,
        tooLarge,
        databaseFailed,
        failed,
    };
    Kind kind = Kind::failed;
    int status = 500;
    QString message; // a complete sentence
    qint64 expiredSecondsAgo = 0;
};

using RouteHandler = std::function<void(RouteRequest request, HttpResponder responder)>;
using ErrorForm = std::function<HttpResponse(const RouteError &error)>;

// A handler for routes that answer at once.
RouteHandler answerAtOnce(std::function<HttpResponse(const RouteRequest &request)> handler);

struct Route
{
    QByteArray method{}; // "GET", "POST", ...; a GET route answers HEAD too. Empty: every method.
    // Under the table's prefix, e.g. "/webhooks/{id}/token"; "{name}" matches one non-empty segment, a final "**"
    // matches the rest of the path, nothing included.
    QString path{};
    RouteAuth auth = RouteAuth::user;
    RouteBody body = RouteBody::json;
    qint64 bodyLimit = 1024 * 1024;
    // Optional: a look at the head once the router's checks passed, before any body byte is read. An answer here
    // refuses the request; it may also lower `bodyLimit` and leave `context` for the handler.
    std::function<std::optional<HttpResponse>(RouteRequest &head)> admit{};
    RouteHandler handler{};
};

// The routes under one path prefix, sharing an error form. Routes are tried in the order they were added; the first
// whose method and pattern match takes the request.
class RouteTable
{
public:
    RouteTable &add(Route route);

private:
    friend class HttpRouter;
    struct Entry
    {
        // Shared with the requests under way, so a route added meanwhile (which may move the entries) leaves them be.
        std::shared_ptr<const Route> route;
        QStringList segments; // the pattern split at "/"
    };

    QString m_prefix;
    ErrorForm m_errors;
    std::vector<Entry> m_entries;
};

// Lives on the service's worker thread, like everything it calls.
class HttpRouter
{
public:
    HttpRouter(const Auth &auth, const Secrets &secrets);

    // The table under `prefix` ("/api/agent"; "" for the root), made on first use. `errors` words the router's own
    // answers there (a {"message"} object when unset); a later non-empty one replaces it.
    RouteTable &table(const QString &prefix, ErrorForm errors = {});

    // The server's decision on a request head: a refusal, or how to read its body and whom to give it to.
    HttpAdmission admit(const HttpRequest &head) const;

    // The router's answers in their plainest form: {"code","message"} with the error's status.
    static HttpResponse plainError(const RouteError &error);

private:
    const RouteTable *tableFor(const QString &path) const;
    static HttpResponse answerFor(const RouteTable &table, const RouteError &error);
    std::optional<HttpResponse> checkAuth(RouteAuth auth, const RouteTable &table, RouteRequest &request) const;

    const Auth &m_auth;
    const Secrets &m_secrets;
    std::deque<RouteTable> m_tables; // stable addresses: callers keep references
};

} // namespace tandro::service
