// Route matching, the credential checks made from the head, and the wrapping of handlers with body parsing and
// error answers in each table's form.
#include "service/HttpRouter.h"

#include "service/Auth.h"
#include "service/Database.h"
#include "service/Secrets.h"

#include <QJsonDocument>
#include <QLoggingCategory>

namespace tandro::service {

// Turns a request's head into either a refusal or an admission that carries the body limit and the
// handler to run once the body is there. The head picks the table with the longest fitting prefix,
// then the first route in it that fits path and method, then passes the credential check and the
// route's own check. Only after that is a body accepted and, for JSON routes, parsed. Errors found
// on the way become a RouteError that the table's own form, or the plain one, writes out. Tables
// must stay in place while requests are open, because admissions point to them.
Q_LOGGING_CATEGORY(lcRouter, "tandro.service.router")

namespace {

// The part of `path` under `prefix` ("" for the prefix itself), or nothing when it lies elsewhere.
std::optional<QStringView> under(QStringView path, const QString &prefix)
{
    if (prefix.isEmpty()) {
        return path;
    }
    if (path == prefix) {
        return QStringView();
    }
    if (path.startsWith(prefix) && path.size() > prefix.size() && path[prefix.size()] == u'/') {
        return path.mid(prefix.size());
    }
    return std::nullopt;
}

// Whether `path` fits the pattern `segments`; fills `params` with what its named segments and "**" took.
bool matches(const QStringList &segments, QStringView path, QHash<QString, QString> &params)
{
    qsizetype position = 0;
    for (const QString &segment : segments) {
        // Takes whatever is left, even nothing, and ends the match, so it only makes sense as the
        // last segment.
        if (segment == u"**") {
            params.insert(QStringLiteral("**"), path.mid(position).toString());
            return true;
        }
        if (position >= path.size() || path[position] != u'/') {
            return false;
        }
        const qsizetype next = path.indexOf(u'/', position + 1);
        const qsizetype end = next < 0 ? path.size() : next;
        const QStringView part = path.mid(position + 1, end - position - 1);
        if (segment.size() > 2 && segment.startsWith(u'{') && segment.endsWith(u'}')) {
            if (part.isEmpty()) {
                return false;
            }
            params.insert(segment.mid(1, segment.size() - 2), part.toString());
        } else if (part != segment) {
            return false;
        }
        position = end;
    }
    // Path left over means no fit: "/files/lock/" isn't "/files/lock".
    return position == path.size();
}

// A route without a method takes them all, and a GET route also answers HEAD.
bool methodFits(const QByteArray &routeMethod, const QByteArray &method)
{
    return routeMethod.isEmpty() || routeMethod == method || (routeMethod == "GET" && method == "HEAD");
}

// Has its own fixed form, a message and a hint, and doesn't go through the table's error form.
HttpResponse apiKeyRefusal(const char *message, const char *hint)
{
    return HttpResponse::json(401, QJsonObject{{QStringLiteral("message"), QString::fromLatin1(message)},
                                               {QStringLiteral("hint"), QString::fromLatin1(hint)}});
}

RouteError routeError(RouteError::Kind kind, int status, const QString &message)
{
    RouteError error;
    error.kind = kind;
    error.status = status;
    error.message = message;
    return error;
}

} // namespace

// For handlers that have their answer when they return. If one throws, nothing has been sent yet,
// and the exception reaches the catch blocks in admit(), which answer it.
RouteHandler answerAtOnce(std::function<HttpResponse(const RouteRequest &request)> handler)
{
    return [handler = std::move(handler)](RouteRequest request, HttpResponder responder) {
        responder.respond(handler(request));
    };
}

// Routes are tried in the order they are added, so a narrow path has to come before a pattern that
// also fits it.
RouteTable &RouteTable::add(Route route)
{
    Entry entry;
    entry.segments = route.path.split(u'/');
    // The split leaves an empty text before the leading slash, which goes. So "" ends up with no
    // segments and fits the bare prefix, while "/" keeps one empty segment and fits the prefix
    // followed by a slash.
    if (!entry.segments.isEmpty() && entry.segments.front().isEmpty()) {
        entry.segments.removeFirst();
    }
    // Shared, so that an admission waiting for its body can hold the route itself. The path was
    // split above, before this move empties it.
    entry.route = std::make_shared<const Route>(std::move(route));
    m_entries.push_back(std::move(entry));
    return *this;
}

HttpRouter::HttpRouter(const Auth &auth, const Secrets &secrets)
    : m_auth(auth)
    , m_secrets(secrets)
{}

// Returns the existing table for a prefix, so several parts of the service can add routes to the
// same one. A call without an error form leaves the form set earlier as it is.
RouteTable &HttpRouter::table(const QString &prefix, ErrorForm errors)
{
    for (RouteTable &table : m_tables) {
        if (table.m_prefix == prefix) {
            if (errors) {
                table.m_errors = std::move(errors);
            }
            return table;
        }
    }
    RouteTable &table = m_tables.emplace_back();
    table.m_prefix = prefix;
    table.m_errors = std::move(errors);
    return table;
}

// With tables "/a" and "/a/b", the path "/a/b/c" goes to "/a/b". The choice is final: if that
// table has no fitting route, the shorter one isn't tried.
const RouteTable *HttpRouter::tableFor(const QString &path) const
{
    const RouteTable *best = nullptr;
    for (const RouteTable &table : m_tables) {
        if (under(path, table.m_prefix) && (!best || table.m_prefix.size() > best->m_prefix.size())) {
            best = &table;
        }
    }
    return best;
}

HttpResponse HttpRouter::answerFor(const RouteTable &table, const RouteError &error)
{
    return table.m_errors ? table.m_errors(error) : plainError(error);
}

// Used for tables without a form of their own, and when no table covers the path.
HttpResponse HttpRouter::plainError(const RouteError &error)
{
    static const QHash<RouteError::Kind, QString> codes{
        {RouteError::Kind::notFound, QStringLiteral("not_found")},
        {RouteError::Kind::methodNotAllowed, QStringLiteral("method_not_allowed")},
        {RouteError::Kind::missingToken, QStringLiteral("no_authorization")},
        {RouteError::Kind::invalidToken, QStringLiteral("bad_jwt")},
        {RouteError::Kind::expiredToken, QStringLiteral("bad_jwt")},
        {RouteError::Kind::endedSession, QStringLiteral("session_not_found")},
        {RouteError::Kind::badJson, QStringLiteral("bad_json")},
        {RouteError::Kind::tooLarge, QStringLiteral("request_too_large")},
        {RouteError::Kind::databaseFailed, QStringLiteral("unexpected_failure")},
        {RouteError::Kind::failed, QStringLiteral("unexpected_failure")},
    };
    return HttpResponse::json(error.status, QJsonObject{{QStringLiteral("code"), codes.value(error.kind)},
                                                        {QStringLiteral("message"), error.message}});
}

// Returns the refusal, or nothing when the request may go on, and fills request.caller when a
// token is valid. Kinds that need an API key check it before any token.
std::optional<HttpResponse> HttpRouter::checkAuth(RouteAuth auth, const RouteTable &table, RouteRequest &request) const
{
    if (auth == RouteAuth::none) {
        return std::nullopt;
    }
    if (auth == RouteAuth::apiKey || auth == RouteAuth::apiKeyCaller) {
        // The query parameter counts only when the header is missing or empty.
        QByteArray key = request.http.header("apikey");
        if (key.isEmpty()) {
            key = request.http.queryValue(u"apikey").value_or(QString()).toUtf8();
        }
        if (key.isEmpty()) {
            return apiKeyRefusal("No API key found in request", "No `apikey` request header or url param was found.");
        }
        if (!m_secrets.isPublishableKey(key)) {
            return apiKeyRefusal("Invalid API key", "Double check your Supabase `anon` or `service_role` API key.");
        }
        if (auth == RouteAuth::apiKey) {
            return std::nullopt;
        }
    }
    const TokenCheck check = m_auth.verifyBearer(Auth::bearerOf(request.http));
    const auto refuse = [&](RouteError::Kind kind, const QString &message) {
        RouteError error = routeError(kind, 401, message);
        // Passed along so that a table's error form can say how long ago the token expired.
        error.expiredSecondsAgo = check.expiredSecondsAgo;
        return answerFor(table, error);
    };
    switch (check.status) {
    case TokenCheck::Status::valid:
        request.caller = check.caller;
        return std::nullopt;
    case TokenCheck::Status::missing:
    case TokenCheck::Status::anonymous:
        // With apiKeyCaller the token is optional: without one, or with an anonymous one, the
        // request goes on and request.caller stays unset. A token that is invalid, expired or of
        // an ended session is still refused below.
        if (auth == RouteAuth::apiKeyCaller) {
            return std::nullopt;
        }
        return refuse(RouteError::Kind::missingToken, QStringLiteral("Sign in first: this needs your access token."));
    case TokenCheck::Status::invalid:
        return refuse(RouteError::Kind::invalidToken, QStringLiteral("The access token isn't valid."));
    case TokenCheck::Status::expired:
        return refuse(RouteError::Kind::expiredToken, QStringLiteral("The access token has expired."));
    case TokenCheck::Status::sessionEnded:
        return refuse(RouteError::Kind::endedSession, QStringLiteral("The session of this token has ended."));
    }
    // Reached only by a status outside the cases above, and refuses it rather than letting it
    // through.
    return refuse(RouteError::Kind::invalidToken, QStringLiteral("The access token isn't valid."));
}

// Judges a request by its head alone, so a refused one is answered before its body is taken in.
HttpAdmission HttpRouter::admit(const HttpRequest &head) const
{
    const RouteTable *table = tableFor(head.path);
    if (!table) {
        return HttpAdmission::refused(
            plainError(routeError(RouteError::Kind::notFound, 404, QStringLiteral("Not found."))));
    }
    // Always has a value here, since tableFor() chose this table by the same test.
    const QStringView sub = *under(head.path, table->m_prefix);
    const RouteTable::Entry *chosen = nullptr;
    QHash<QString, QString> params;
    QList<QByteArray> allowed;
    for (const RouteTable::Entry &entry : table->m_entries) {
        QHash<QString, QString> found;
        if (!matches(entry.segments, sub, found)) {
            continue;
        }
        // The path fits but the method doesn't, so the search goes on: another route may hold the
        // same path for this method. The methods passed over decide between 404 and 405 and fill
        // the Allow header.
        if (!methodFits(entry.route->method, head.method)) {
            allowed.append(entry.route->method);
            continue;
        }
        chosen = &entry;
        params = std::move(found);
        break;
    }
    if (!chosen) {
        if (allowed.isEmpty()) {
            return HttpAdmission::refused(
                answerFor(*table, routeError(RouteError::Kind::notFound, 404, QStringLiteral("Not found."))));
        }
        HttpResponse refusal = answerFor(
            *table,
            routeError(
                RouteError::Kind::methodNotAllowed, 405,
                QStringLiteral("This address doesn't take a %1 request.").arg(QString::fromLatin1(head.method))));
        refusal.setHeader("Allow", allowed.join(", "));
        return HttpAdmission::refused(refusal);
    }

    const std::shared_ptr<const Route> shared = chosen->route;
    const Route &route = *shared;
    RouteRequest request;
    request.http = head;
    request.params = std::move(params);
    request.bodyLimit = route.bodyLimit;
    // Comes before the route's own check, which can therefore rely on request.caller.
    if (auto refusal = checkAuth(route.auth, *table, request)) {
        return HttpAdmission::refused(std::move(*refusal));
    }
    if (route.admit) {
        try {
            if (auto refusal = route.admit(request)) {
                return HttpAdmission::refused(std::move(*refusal));
            }
        } catch (const std::exception &error) {
            qCWarning(lcRouter) << "A request head couldn't be judged:" << head.method << table->m_prefix
                                << error.what();
            return HttpAdmission::refused(
                answerFor(*table, routeError(RouteError::Kind::failed, 500,
                                             QStringLiteral("The service failed to answer this request."))));
        }
    }

    HttpAdmission admission;
    // Whatever the route's check left in request.bodyLimit, the route's own limit is the ceiling:
    // from 1000, a check may go down to 200, but 5000 still gives 1000.
    admission.bodyLimit = std::min(request.bodyLimit, route.bodyLimit);
    admission.streamBody = route.body == RouteBody::stream;
    admission.tooLarge = [table, limit = admission.bodyLimit] {
        // Whole mebibytes are named as such: 5242880 reads "5 MiB", while 1572864 reads "1572864
        // bytes".
        const QString size = limit >= 1024 * 1024 && limit % (1024 * 1024) == 0
                                 ? QStringLiteral("%1 MiB").arg(limit / (1024 * 1024))
                                 : QStringLiteral("%1 bytes").arg(limit);
        return answerFor(*table, routeError(RouteError::Kind::tooLarge, 413,
                                            QStringLiteral("The request body is larger than %1.").arg(size)));
    };
    request.http.body.clear();
    // Keeps the caller and params found from the head until the body arrives. It moves the request
    // out when it runs, so it can run only once.
    admission.handler = [table, route = shared, request = std::move(request)](HttpRequest whole,
                                                                              HttpResponder responder) mutable {
        request.http = std::move(whole);
        // An empty body isn't an error: request.json stays unset, and a handler that needs fields
        // has to check for them.
        if (route->body == RouteBody::json && !request.http.body.isEmpty()) {
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(request.http.body, &parseError);
            // The document must be an object or an array at the top; a bare number or string is
            // refused here too.
            if (parseError.error != QJsonParseError::NoError || document.isNull()) {
                responder.respond(answerFor(*table, routeError(RouteError::Kind::badJson, 400,
                                                               QStringLiteral("The request body isn't valid JSON."))));
                return;
            }
            request.json = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
        }
        // Copied first, because the request is moved into the handler and the warning below still
        // needs the method.
        const QByteArray method = request.http.method;
        // Covers only what the handler throws before it returns. Work that finishes in a later
        // callback has to catch and answer its own errors, as FileLock::lock() does.
        try {
            route->handler(std::move(request), responder);
        } catch (const SqlError &error) {
            qCWarning(lcRouter) << "A database statement failed:" << error.what();
            responder.respond(answerFor(*table, routeError(RouteError::Kind::databaseFailed, 500,
                                                           QStringLiteral("The service's database failed; nothing was "
                                                                          "changed."))));
        } catch (const std::exception &error) {
            qCWarning(lcRouter) << "A request failed unexpectedly:" << method << table->m_prefix << error.what();
            responder.respond(
                answerFor(*table, routeError(RouteError::Kind::failed, 500,
                                             QStringLiteral("The service failed to answer this request."))));
        }
    };
    return admission;
}

} // namespace tandro::service
