// Start-up (data folder, lock, secrets, schema, servers) and request routing.
#include "service/ServiceCore.h"

#include "service/Auth.h"
#include "service/DeleteEffects.h"
#include "service/Procedures.h"
#include "service/Realtime.h"
#include "service/RestApi.h"
#include "service/RestError.h"
#include "service/Rows.h"
#include "service/Schema.h"
#include "service/Storage.h"

#include "platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

namespace tandro::service {

Q_LOGGING_CATEGORY(logService, "tandro.service")

namespace {

constexpr int SchemaVersion = 1;
constexpr qint64 JsonBodyLimit = 1024 * 1024;

const QString AuthPrefix = QStringLiteral("/auth/v1");
const QString RestPrefix = QStringLiteral("/rest/v1");
const QString StoragePrefix = QStringLiteral("/storage/v1");
const QString RealtimePath = QStringLiteral("/realtime/v1/websocket");

// The part of `path` after `prefix` when it lies under it ("" for the prefix itself).
std::optional<QString> under(const QString &path, const QString &prefix)
{
    if (path == prefix) {
        return QString();
    }
    if (path.startsWith(prefix + u'/')) {
        return path.mid(prefix.size());
    }
    return std::nullopt;
}

// Auth paths a browser opens from a mail, without the gateway's key.
bool isPublicAuthPath(const QString &path, const QByteArray &method)
{
    return (path == u"/verify" && method == "GET") || path == u"/callback" || path == u"/authorize" ||
           path.startsWith(QStringLiteral("/.well-known/")) || path == u"/health";
}

} // namespace

ServiceCore::ServiceCore(ServiceOptions options, std::shared_ptr<ServiceShared> shared)
    : m_options(std::move(options))
    , m_shared(std::move(shared))
{}

ServiceCore::~ServiceCore()
{
    stop();
}

QString ServiceCore::publishableKey() const
{
    return m_secrets ? m_secrets->publishableKey() : QString();
}

void ServiceCore::addRoute(const QString &prefix, RouteHandler handler)
{
    m_routes.emplace_back(prefix, std::move(handler));
}

void ServiceCore::migrate()
{
    m_db.transaction([&] {
        const int version = int(m_db.query(QStringLiteral("PRAGMA user_version")).front().front().toLongLong());
        if (version > SchemaVersion) {
            throw AppError(QStringLiteral("The service's database was written by a newer version of Tandro; update "
                                          "Tandro to open it."));
        }
        m_db.executeScript(Schema::createStatements() + Auth::createStatements() + Storage::createStatements() +
                           Procedures::createStatements());
        m_db.executeScript(QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion));
    });
}

void ServiceCore::start()
{
    const QString folder = m_options.dataFolder.isEmpty() ? Service::defaultDataFolder() : m_options.dataFolder;
    try {
        if (!QDir().mkpath(folder) ||
            !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            throw AppError(QStringLiteral("The data folder %1 can't be created or made private.").arg(folder));
        }
        m_lock = std::make_unique<QLockFile>(QDir(folder).filePath(QStringLiteral("service.lock")));
        m_lock->setStaleLockTime(0); // a crashed service's lock is stale once its process is gone
        if (!m_lock->tryLock(0)) {
            const bool inUse = m_lock->error() == QLockFile::LockFailedError;
            m_lock.reset();
            throw AppError(
                inUse ? QStringLiteral("The data folder %1 is in use by another running Tandro service.").arg(folder)
                      : QStringLiteral("The data folder %1 can't be written.").arg(folder));
        }
        m_shared->outbox.setFolder(folder);
        m_secrets = Secrets::loadOrCreate(folder);

        try {
            m_db.open(QDir(folder).filePath(QStringLiteral("service.sqlite3")));
            migrate();
        } catch (const SqlError &error) {
            qCWarning(logService) << "The database failed to open:" << error.what();
            throw AppError(QStringLiteral("The service's database in %1 can't be opened.").arg(folder));
        }

        m_rows = std::make_unique<Rows>(m_db, [this](const std::vector<ChangeEvent> &events) {
            if (m_realtime) {
                m_realtime->publish(events);
            }
        });
        installDeleteEffects(*m_rows);
        m_auth = std::make_unique<Auth>(m_db, *m_rows, *m_secrets, m_shared->outbox, m_options);
        m_procedures = std::make_unique<Procedures>(m_db, *m_rows);
        m_rest = std::make_unique<RestApi>(*m_rows, *m_procedures);
        m_storage = std::make_unique<Storage>(m_db, *m_secrets, *m_auth, folder);
        m_storage->prepare();
        m_realtime = new Realtime(*m_auth, *m_secrets, m_options.realtimeIdleTimeout, this);
        std::shared_ptr<ServiceShared> shared = m_shared;
        m_realtime->setCountListener([shared](int count) { shared->realtimeConnections = count; });

        m_http = new HttpServer(this);
        m_http->setHandler([this](const HttpRequest &request) { return route(request); });
        m_http->setBodyLimit([this](const HttpRequest &head) { return bodyLimit(head); });
        m_http->setTooLarge([this](const HttpRequest &head) { return tooLarge(head); });
        m_http->setWebSocketUpgrade(
            RealtimePath, [this](const HttpRequest &head) { return m_realtime->checkUpgrade(head); },
            m_realtime->server());
        QString error;
        if (!m_http->listen(m_options.host, m_options.port, &error)) {
            throw AppError(QStringLiteral("The service can't listen on %1 port %2: %3.")
                               .arg(m_options.host.toString())
                               .arg(m_options.port)
                               .arg(error));
        }
        m_url = QUrl();
        m_url.setScheme(QStringLiteral("http"));
        m_url.setHost(m_options.host.toString());
        m_url.setPort(m_http->port());
        m_auth->setServiceUrl(m_url);
    } catch (...) {
        stop();
        throw;
    }
}

void ServiceCore::stop()
{
    if (m_http) {
        m_http->close();
        delete m_http;
        m_http = nullptr;
    }
    if (m_realtime) {
        delete m_realtime;
        m_realtime = nullptr;
    }
    m_storage.reset();
    m_rest.reset();
    m_procedures.reset();
    m_auth.reset();
    m_rows.reset();
    m_db.close();
    m_secrets.reset();
    if (m_lock) {
        m_lock->unlock();
        m_lock.reset();
    }
    m_shared->realtimeConnections = 0;
    m_url = QUrl();
}

void ServiceCore::dropRealtimeConnections()
{
    if (m_realtime) {
        m_realtime->dropAll();
    }
}

std::optional<HttpResponse> ServiceCore::requireApiKey(const HttpRequest &request) const
{
    QByteArray key = request.header("apikey");
    if (key.isEmpty()) {
        key = request.queryValue(u"apikey").value_or(QString()).toUtf8();
    }
    if (key.isEmpty()) {
        return HttpResponse::json(
            401, QJsonObject{{QStringLiteral("message"), QStringLiteral("No API key found in request")},
                             {QStringLiteral("hint"), QStringLiteral("No `apikey` request header or url param was "
                                                                     "found.")}});
    }
    if (!m_secrets->isPublishableKey(key)) {
        return HttpResponse::json(
            401, QJsonObject{{QStringLiteral("message"), QStringLiteral("Invalid API key")},
                             {QStringLiteral("hint"), QStringLiteral("Double check your Supabase `anon` or "
                                                                     "`service_role` API key.")}});
    }
    return std::nullopt;
}

HttpResponse ServiceCore::rest(const HttpRequest &request, const QString &path)
{
    const TokenCheck check = m_auth->verifyBearer(Auth::bearerOf(request));
    switch (check.status) {
    case TokenCheck::Status::valid:
        return m_rest->handle(request, path, check.caller);
    case TokenCheck::Status::missing:
    case TokenCheck::Status::anonymous:
        return m_rest->handle(request, path, Caller());
    case TokenCheck::Status::expired: {
        HttpResponse response =
            RestApi::errorResponse(RestError(401, QStringLiteral("PGRST303"), QStringLiteral("JWT expired")));
        response.setHeader("WWW-Authenticate", R"(Bearer error="invalid_token", error_description="JWT expired")");
        return response;
    }
    case TokenCheck::Status::invalid:
        return RestApi::errorResponse(
            RestError(401, QStringLiteral("PGRST301"), QStringLiteral("No suitable key or wrong key type")));
    case TokenCheck::Status::sessionEnded:
        return RestApi::errorResponse(
            RestError(401, QStringLiteral("PGRST301"), QStringLiteral("The session of this token has ended.")));
    }
    return RestApi::errorResponse(RestError(401, QStringLiteral("PGRST301"), QStringLiteral("Invalid token")));
}

HttpResponse ServiceCore::route(const HttpRequest &request)
{
    const QString &path = request.path;
    try {
        if (const auto sub = under(path, AuthPrefix)) {
            if (!isPublicAuthPath(*sub, request.method)) {
                if (auto refusal = requireApiKey(request)) {
                    return *refusal;
                }
            }
            return m_auth->handle(request, *sub);
        }
        if (const auto sub = under(path, RestPrefix)) {
            if (auto refusal = requireApiKey(request)) {
                return *refusal;
            }
            return rest(request, sub->isEmpty() ? QStringLiteral("/") : *sub);
        }
        if (const auto sub = under(path, StoragePrefix)) {
            return m_storage->handle(request, *sub);
        }
        for (const auto &[prefix, handler] : m_routes) {
            if (under(path, prefix)) {
                return handler(request);
            }
        }
        if (path == u"/" && (request.method == "GET" || request.method == "HEAD")) {
            return HttpResponse::json(200, QJsonObject{{QStringLiteral("name"), QStringLiteral("tandro-service")}});
        }
        return HttpResponse::json(404, QJsonObject{{QStringLiteral("message"), QStringLiteral("Not found.")}});
    } catch (const SqlError &error) {
        qCWarning(logService) << "A database statement failed:" << error.what();
        if (under(path, RestPrefix)) {
            return RestApi::errorResponse(RestError(500, QStringLiteral("XX000"),
                                                    QStringLiteral("The service's database failed; nothing was "
                                                                   "changed.")));
        }
        return HttpResponse::json(
            500, QJsonObject{{QStringLiteral("message"), QStringLiteral("The service's database failed; nothing was "
                                                                        "changed.")}});
    }
}

qint64 ServiceCore::bodyLimit(const HttpRequest &head) const
{
    if (const auto sub = under(head.path, StoragePrefix)) {
        return Storage::bodyLimit(head, *sub);
    }
    return JsonBodyLimit;
}

HttpResponse ServiceCore::tooLarge(const HttpRequest &head) const
{
    if (under(head.path, StoragePrefix)) {
        return Storage::tooLarge();
    }
    if (under(head.path, RestPrefix)) {
        return RestApi::errorResponse(
            RestError(413, QStringLiteral("PGRST413"), QStringLiteral("The request body is larger than 1 MiB.")));
    }
    return HttpResponse::json(
        413, QJsonObject{{QStringLiteral("code"), QStringLiteral("request_too_large")},
                         {QStringLiteral("message"), QStringLiteral("The request body is larger than 1 MiB.")}});
}

} // namespace tandro::service
