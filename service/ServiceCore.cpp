// Start-up (data folder, lock, secrets, schema, servers) and request routing.
#include "service/ServiceCore.h"

#include "service/AgentApi.h"
#include "service/AgentKeys.h"
#include "service/Auth.h"
#include "service/Changelog.h"
#include "service/CrossUser.h"
#include "service/Delegations.h"
#include "service/DeleteEffects.h"
#include "service/FileLock.h"
#include "service/Migrations.h"
#include "service/Notifications.h"
#include "service/PasswordHasher.h"
#include "service/Previews.h"
#include "service/Procedures.h"
#include "service/Realtime.h"
#include "service/RestApi.h"
#include "service/RestError.h"
#include "service/RouteApi.h"
#include "service/RouteCredentials.h"
#include "service/Rows.h"
#include "service/RunEvents.h"
#include "service/Scheduler.h"
#include "service/Storage.h"
#include "service/Uploads.h"

#include "platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

namespace tandro::service {

// Builds the service inside one data folder, routes its requests and takes it down again. start()
// takes the folder's lock, loads the secrets, opens the database, then makes the parts in the
// order they need each other, fills the router and opens the port last. Parts hold references to
// earlier ones, so stop() removes users before what they use. Row changes travel from Rows through
// a callback to Realtime, and periodic work runs from the Scheduler. A start that fails anywhere
// goes through the same stop().
Q_LOGGING_CATEGORY(lcService, "tandro.service")

namespace {

// How often counts of refused and failed requests that have aged out are forgotten.
constexpr std::chrono::minutes LimitPrunePeriod{1};
// How often stored files are looked over for an owner whose account is gone (also once at every start).
constexpr std::chrono::hours OwnerlessFilesPeriod{1};

constexpr QLatin1StringView AuthPrefix("/auth/v1");
constexpr QLatin1StringView RestPrefix("/rest/v1");
constexpr QLatin1StringView RealtimePath("/realtime/v1/websocket");

// The REST table's own answers, in PostgREST's error form.
HttpResponse restError(const RouteError &error)
{
    // Missing and invalid tokens get one and the same answer, while an expired one has a code and
    // a header of its own, so a client can tell when to refresh. Kinds not listed here fall
    // through to the router's plain form.
    switch (error.kind) {
    case RouteError::Kind::expiredToken: {
        HttpResponse response =
            RestApi::errorResponse(RestError(401, QStringLiteral("PGRST303"), QStringLiteral("JWT expired")));
        response.setHeader("WWW-Authenticate", R"(Bearer error="invalid_token", error_description="JWT expired")");
        return response;
    }
    case RouteError::Kind::missingToken:
    case RouteError::Kind::invalidToken:
        return RestApi::errorResponse(
            RestError(401, QStringLiteral("PGRST301"), QStringLiteral("No suitable key or wrong key type")));
    case RouteError::Kind::endedSession:
        return RestApi::errorResponse(RestError(401, QStringLiteral("PGRST301"), error.message));
    case RouteError::Kind::tooLarge:
        return RestApi::errorResponse(
            RestError(413, QStringLiteral("PGRST413"), QStringLiteral("The request body is larger than 1 MiB.")));
    case RouteError::Kind::badJson:
        return RestApi::errorResponse(RestError(400, QStringLiteral("PGRST102"), error.message));
    case RouteError::Kind::databaseFailed:
    case RouteError::Kind::failed:
        return RestApi::errorResponse(RestError(500, QStringLiteral("XX000"), error.message));
    case RouteError::Kind::notFound:
    case RouteError::Kind::methodNotAllowed:
        // The status comes from the error, so both kinds share a code but keep their own HTTP
        // status.
        return RestApi::errorResponse(RestError(error.status, QStringLiteral("PGRST000"), error.message));
    }
    return HttpRouter::plainError(error);
}

// A clock given from outside (a test's), whose callbacks may come on any thread: each one runs on the service's
// worker thread, and the thread that fired it waits until it has.
class WorkerClock final : public SteadyClock
{
public:
    // Neither the clock nor the worker is owned; both have to outlive this object and the
    // callbacks it has scheduled.
    WorkerClock(SteadyClock &clock, QObject *worker)
        : m_clock(clock)
        , m_worker(worker)
    {}

    Nanoseconds now() const override { return m_clock.now(); }
    quint64 schedule(Nanoseconds deadline, std::function<void()> fire) override
    {
        // The callback is moved into the wrapper, which is what the outer clock fires. callOn then
        // holds the firing thread until the worker has run it, so a test that advances its clock
        // sees the finished result.
        return m_clock.schedule(deadline, [worker = m_worker, fire = std::move(fire)] { callOn(worker, fire); });
    }
    void unschedule(quint64 id) override { m_clock.unschedule(id); }

private:
    SteadyClock &m_clock;
    QObject *m_worker;
};

} // namespace

ServiceCore::ServiceCore(ServiceOptions options, std::shared_ptr<ServiceShared> shared,
                         std::vector<RouteInstaller> installers)
    : m_options(std::move(options))
    , m_shared(std::move(shared))
    , m_installers(std::move(installers))
{}

ServiceCore::~ServiceCore()
{
    stop();
}

QString ServiceCore::publishableKey() const
{
    return m_secrets ? m_secrets->publishableKey() : QString();
}

void ServiceCore::addRoutes(RouteInstaller installer)
{
    // Before start() there is no router and the installer is only kept; afterwards it runs now and
    // is kept as well, so another start() of this core runs it again.
    if (m_router) {
        installer(*m_router);
    }
    m_installers.push_back(std::move(installer));
}

void ServiceCore::addBuiltInRoutes()
{
    // Auth and REST parse their own bodies; they get them as bytes, with the path under their prefix.
    const auto under = [](const RouteRequest &request, const QString &prefix) {
        // Cuts the prefix off: "/rest/v1/tasks" under "/rest/v1" becomes "/tasks".
        return request.http.path.mid(prefix.size());
    };
    // Auth answers the requests that hash a password later, once the hashing pool is done.
    const RouteHandler toAuth = [this, under](RouteRequest request, HttpResponder responder) {
        m_auth->handle(request.http, under(request, AuthPrefix), responder);
    };
    // The gateway asks for the publishable key on auth paths, except those a browser opens from a mail.
    RouteTable &auth = m_router->table(AuthPrefix);
    const std::pair<const char *, const char *> publicAuthPaths[] = {
        {"GET", "/verify"}, {"", "/callback"}, {"", "/authorize"}, {"", "/.well-known/**"}, {"", "/health"}};
    for (const auto &[method, path] : publicAuthPaths) {
        auth.add({.method = method,
                  .path = QString::fromLatin1(path),
                  .auth = RouteAuth::none,
                  .body = RouteBody::bytes,
                  .handler = toAuth});
    }
    // The paths not listed above need the publishable key; toAuth is the same handler for both
    // groups, so only the gate differs.
    auth.add({.path = QStringLiteral("/**"), .auth = RouteAuth::apiKey, .body = RouteBody::bytes, .handler = toAuth});

    m_router->table(RestPrefix, restError)
        .add({.path = QStringLiteral("/**"),
              .auth = RouteAuth::apiKeyCaller,
              .body = RouteBody::bytes,
              .handler = answerAtOnce([this, under](const RouteRequest &request) {
                  const QString path = under(request, RestPrefix);
                  // A request for exactly "/rest/v1" leaves an empty path, which is passed on as
                  // "/".
                  return m_rest->handle(request.http, path.isEmpty() ? QStringLiteral("/") : path, request.caller);
              })});

    m_storage->addRoutes(*m_router);
    m_agentApi->install(*m_router);
    m_uploads->install(*m_router);
    m_fileLock->install(*m_router);
    m_previews->install(*m_router);
    m_agentKeys->install(*m_router);
    m_routeApi->install(*m_router);
    m_delegations->install(*m_router);
    Changelog::install(*m_router);

    m_router->table(QString()).add(
        {.method = "GET",
         .path = QStringLiteral("/"),
         .auth = RouteAuth::none,
         .handler = answerAtOnce([](const RouteRequest &) {
             return HttpResponse::json(200, QJsonObject{{QStringLiteral("name"), QStringLiteral("tandro-service")}});
         })});
}

void ServiceCore::start()
{
    const QString folder = m_options.dataFolder.isEmpty() ? Service::defaultDataFolder() : m_options.dataFolder;
    try {
        if (!QDir().mkpath(folder) ||
            !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            throw AppError(QStringLiteral("The data folder %1 can't be created or made private.").arg(folder));
        }
        // Taken before the secrets and the database are touched and released last in stop(), so a
        // second service on the same folder fails here instead of sharing its files.
        m_lock = std::make_unique<QLockFile>(QDir(folder).filePath(QStringLiteral("service.lock")));
        m_lock->setStaleLockTime(0); // a crashed service's lock is stale once its process is gone
        if (!m_lock->tryLock(0)) {
            // Read before the reset below, which destroys the object that holds the error.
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
            Migrations::run(m_db);
        } catch (const SqlError &error) {
            // The SQL detail goes to the log only; the caller gets a sentence that names the
            // folder.
            qCWarning(lcService) << "The database failed to open:" << error.what();
            throw AppError(QStringLiteral("The service's database in %1 can't be opened.").arg(folder));
        }

        // Rows exists well before m_realtime is made and outlives it in stop(), so the callback
        // checks for null. Changes written in those stretches are not published.
        m_rows = std::make_unique<Rows>(m_db, [this](const std::vector<ChangeEvent> &events) {
            if (m_realtime) {
                m_realtime->publish(events);
            }
        });
        m_routeCredentials = std::make_unique<RouteCredentials>(m_db, folder);
        installDeleteEffects(*m_rows, m_routeCredentials.get());
        installNotificationEffects(*m_rows);
        installRunEvents(*m_rows);
        // One pool for every password check, so its bound on threads and memory holds for the whole service.
        m_passwords = std::make_unique<PasswordHasher>(m_options.passwordHashCost);
        m_auth = std::make_unique<Auth>(m_db, *m_rows, *m_secrets, m_shared->outbox, *m_passwords, m_options);
        m_procedures =
            std::make_unique<Procedures>(m_db, *m_rows, BoardStaff{m_options.boardAdmins, m_options.boardTeam});
        m_rest = std::make_unique<RestApi>(*m_rows, *m_procedures);
        // The account check goes through m_auth at the time of the call, so Storage needs no
        // reference to Auth.
        m_storage = std::make_unique<Storage>(m_db, *m_secrets, folder,
                                              [this](const QString &userId) { return m_auth->hasUser(userId); });
        m_storage->prepare();
        // What an account deletion forgets besides the user's rows; the auth user goes last.
        m_agentApi = std::make_unique<AgentApi>(*m_rows);
        // An eraser returns a function for work to be done later, and an empty one when there is
        // none. Storage is the one here that hands back such a function, as it does in
        // removeWhatNoAccountOwns().
        m_agentApi->addAccountEraser([this](const QString &userId) {
            m_procedures->removeUser(userId);
            return std::function<void()>();
        });
        m_agentApi->addAccountEraser([this](const QString &userId) { return m_storage->removeOwner(userId); });
        m_agentApi->addAccountEraser([this](const QString &userId) {
            m_auth->removeUser(userId);
            return std::function<void()>();
        });
        m_agentApi->addAccountEraser([this](const QString &userId) {
            m_routeCredentials->removeUser(userId);
            return std::function<void()>();
        });
        m_crossUser = std::make_unique<CrossUser>(m_db);
        // Attachments: tickets and the lock go with the account.
        m_uploads = std::make_unique<Uploads>(
            m_db, *m_rows, *m_storage, [this] { return m_options.publicUrl.isEmpty() ? m_url : m_options.publicUrl; });
        m_agentKeys = std::make_unique<AgentKeys>(*m_rows, *m_crossUser);
        m_fileLock =
            std::make_unique<FileLock>(m_db, *m_rows, *m_crossUser, *m_auth, *m_agentKeys, *m_storage, *m_passwords);
        m_previews = std::make_unique<Previews>(m_options.previewLoopbackPort);
        m_agentApi->addAccountEraser([this](const QString &userId) {
            m_uploads->removeOwner(userId);
            m_fileLock->removeOwner(userId);
            return std::function<void()>();
        });
        m_routeApi = std::make_unique<RouteApi>(*m_rows, *m_routeCredentials, [this] {
            return m_options.publicUrl.isEmpty() ? m_url : m_options.publicUrl;
        });
        m_delegations = std::make_unique<Delegations>(*m_rows, *m_crossUser, *m_routeCredentials, m_options.sharedUse);
        // Comes before any pass is scheduled and before the port opens, so no send of this run can
        // be under way yet.
        m_delegations->failInterruptedSends();
        if (m_options.passClock) {
            // Made before the scheduler that refers to it, and destroyed after it in stop().
            // Without a clock in the options the system's is used directly.
            m_passClock = std::make_unique<WorkerClock>(*m_options.passClock, this);
        }
        m_scheduler = std::make_unique<Scheduler>(m_passClock ? *m_passClock : SteadyClock::system());
        m_scheduler->add(QStringLiteral("limits"), LimitPrunePeriod, [this] {
            m_auth->pruneLimits();
            m_rest->pruneLimits();
            m_fileLock->pruneLimits();
            m_previews->pruneLimits();
            m_routeApi->pruneLimits();
            m_delegations->pruneLimits();
            m_procedures->pruneLimits();
        });
        m_delegations->schedule(*m_scheduler);
        removeWhatNoAccountOwns();
        m_scheduler->add(QStringLiteral("ownerless files"), OwnerlessFilesPeriod,
                         [this] { removeWhatNoAccountOwns(); });
        // Created on the worker thread as a child of this core, but stop() deletes it by hand,
        // since it refers to m_auth and m_secrets, which go earlier than Qt would delete children.
        m_realtime = new Realtime(*m_auth, *m_secrets, m_options.realtimeIdleTimeout, this);
        std::shared_ptr<ServiceShared> shared = m_shared;
        // Captures the shared counters themselves, not this core, so the listener depends on
        // nothing that stop() takes apart.
        m_realtime->setCountListener([shared](int count) { shared->realtimeConnections = count; });

        m_router = std::make_unique<HttpRouter>(*m_auth, *m_secrets);
        addBuiltInRoutes();
        // Installers run after the built-in routes and before listen(), so the first request
        // already finds the complete router.
        for (const RouteInstaller &installer : m_installers) {
            installer(*m_router);
        }

        const QString spool = QDir(folder).filePath(QStringLiteral("spool"));
        if (!QDir().mkpath(spool) ||
            !QFile::setPermissions(spool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            throw AppError(QStringLiteral("The folder %1 can't be created or made private.").arg(spool));
        }
        // Bodies of requests cut off by a crash.
        for (const QString &left : QDir(spool).entryList({QStringLiteral("body-*")}, QDir::Files)) {
            // The folder lock is held, so no other running service can own these files, and this
            // one has not begun to take requests.
            QFile::remove(QDir(spool).filePath(left));
        }
        m_http = new HttpServer(this);
        // The router judges a request by its head, through admit().
        m_http->setAdmission([this](const HttpRequest &head) { return m_router->admit(head); });
        m_http->setSpoolFolder(spool);
        m_http->setHeadTimeout(m_options.requestHeadTimeout);
        m_http->setWebSocketUpgrade(
            RealtimePath, [this](const HttpRequest &head) { return m_realtime->checkUpgrade(head); },
            m_realtime->server());
        QString error;
        // The last step that can refuse to start: everything a request may reach exists by now,
        // and a taken port ends up in the catch below.
        if (!m_http->listen(m_options.host, m_options.port, &error)) {
            throw AppError(QStringLiteral("The service can't listen on %1 port %2: %3.")
                               .arg(m_options.host.toString())
                               .arg(m_options.port)
                               .arg(error));
        }
        m_url = QUrl();
        m_url.setScheme(QStringLiteral("http"));
        m_url.setHost(m_options.host.toString());
        // Read back from the server, not from the options: with port 0 the system picks one, say
        // 54321, and the URL has to carry that number.
        m_url.setPort(m_http->port());
        m_auth->setServiceUrl(m_url);
    } catch (...) {
        // Takes down whatever was built so far and frees the lock, then passes the original error
        // on to the caller.
        stop();
        throw;
    }
}

void ServiceCore::removeWhatNoAccountOwns()
{
    constexpr int Batch = 100;
    try {
        // Asks again after each batch until nothing is found: 250 owners take rounds of 100, 100
        // and 50, then an empty one. The loop ends only because a removed owner no longer turns up
        // in the query.
        for (QStringList owners = m_crossUser->ownersWithoutAccount(Batch); !owners.isEmpty();
             owners = m_crossUser->ownersWithoutAccount(Batch)) {
            for (const QString &owner : owners) {
                std::function<void()> removeFiles;
                // Each owner has a transaction of its own, so a failure leaves the owners before
                // it done. The function handed back by Storage runs after the commit; if the
                // transaction fails, it isn't run at all.
                m_db.transaction([&] {
                    removeFiles = m_storage->removeOwner(owner);
                    m_uploads->removeOwner(owner);
                });
                removeFiles();
            }
            qCInfo(lcService) << "Stored files of deleted accounts were removed:" << owners.size();
        }
    } catch (const SqlError &error) {
        // Tried again at the next turn; a start goes on without it.
        qCWarning(lcService) << "Files of deleted accounts couldn't be removed:" << error.what();
    }
}

// Works on a core that is fully started, half started or already stopped, because pointers are
// checked or reset and end up null. That is why the catch in start() and the destructor can both
// call it.
void ServiceCore::stop()
{
    m_scheduler.reset(); // first: no pass runs against what goes next
    if (m_http) {
        // The HTTP server goes before Realtime and the router: it was given Realtime's websocket
        // server as a plain pointer, and its callbacks call into both.
        m_http->close();
        delete m_http;
        m_http = nullptr;
    }
    if (m_realtime) {
        delete m_realtime;
        m_realtime = nullptr;
    }
    // Before the parts its results call back into: it waits for the running work and drops what it hadn't delivered.
    m_passwords.reset();
    // Only now, as the scheduler destroyed above held a reference to it.
    m_passClock.reset();
    // Handlers reach the parts below through this core, so the routes go before the parts do.
    m_router.reset();
    m_delegations.reset();
    m_previews.reset();
    m_fileLock.reset();
    m_uploads.reset();
    m_routeApi.reset();
    m_agentKeys.reset();
    m_agentApi.reset();
    m_storage.reset();
    m_crossUser.reset();
    m_rest.reset();
    m_procedures.reset();
    m_auth.reset();
    // Rows goes before the route credentials, which its delete effects point to, and both go
    // before the database they work on is closed.
    m_rows.reset();
    m_routeCredentials.reset();
    m_db.close();
    m_secrets.reset();
    if (m_lock) {
        // Freed after the database is closed, so another service can take the folder only when
        // nothing here uses its files any more.
        m_lock->unlock();
        m_lock.reset();
    }
    // The counters outlive this core, so the count is set back here instead of staying at its last
    // value.
    m_shared->realtimeConnections = 0;
    m_url = QUrl();
}

void ServiceCore::dropRealtimeConnections()
{
    if (m_realtime) {
        m_realtime->dropAll();
    }
}

} // namespace tandro::service
