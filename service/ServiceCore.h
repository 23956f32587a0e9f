// The running service on its worker thread: data folder, database, secrets, the HTTP and websocket servers, and
// the routing of requests to auth, REST, storage and realtime. Made, used and deleted on the worker thread only.
#pragma once

#include "service/Database.h"
#include "service/HttpRouter.h"
#include "service/HttpServer.h"
#include "service/Outbox.h"
#include "service/Secrets.h"
#include "service/Service.h"

#include <QLockFile>
#include <QObject>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandro::service {

class AgentApi;
class AgentKeys;
class Auth;
class CrossUser;
class Delegations;
class FileLock;
class PasswordHasher;
class Previews;
class Uploads;
class Procedures;
class Realtime;
class RestApi;
class RouteApi;
class RouteCredentials;
class Rows;
class Scheduler;
class Storage;

// What the caller's thread reads while the worker runs.
struct ServiceShared
{
    Outbox outbox;
    std::atomic<int> realtimeConnections{0};
};

class ServiceCore final : public QObject
{
    Q_OBJECT

public:
    ServiceCore(ServiceOptions options, std::shared_ptr<ServiceShared> shared,
                std::vector<RouteInstaller> installers = {});
    ~ServiceCore() override;

    // Throws AppError with a complete sentence.
    void start();
    void stop();

    QUrl url() const { return m_url; }
    QString publishableKey() const;
    void dropRealtimeConnections();

    // Runs `installer` on the router now (when started) and at every later start.
    void addRoutes(RouteInstaller installer);

private:
    void addBuiltInRoutes();
    // Removes stored objects and upload tickets whose account is gone, with their files.
    void removeWhatNoAccountOwns();

    ServiceOptions m_options;
    std::shared_ptr<ServiceShared> m_shared;
    std::unique_ptr<QLockFile> m_lock;
    Database m_db;
    std::optional<Secrets> m_secrets;
    std::unique_ptr<Rows> m_rows;
    std::unique_ptr<CrossUser> m_crossUser;
    std::unique_ptr<Scheduler> m_scheduler;
    std::unique_ptr<PasswordHasher> m_passwords;
    std::unique_ptr<Auth> m_auth;
    std::unique_ptr<Procedures> m_procedures;
    std::unique_ptr<RestApi> m_rest;
    std::unique_ptr<Storage> m_storage;
    std::unique_ptr<AgentApi> m_agentApi;
    // Attachments: uploads, the file lock with its hosted links, link previews.
    std::unique_ptr<Uploads> m_uploads;
    std::unique_ptr<FileLock> m_fileLock;
    std::unique_ptr<Previews> m_previews;
    // Agent keys, routes and their credentials.
    std::unique_ptr<RouteCredentials> m_routeCredentials;
    std::unique_ptr<AgentKeys> m_agentKeys;
    std::unique_ptr<RouteApi> m_routeApi;
    // Delegation: the delegate request, scheduled sends and expiry, on the passes' clock.
    std::unique_ptr<Delegations> m_delegations;
    std::unique_ptr<SteadyClock> m_passClock;
    std::unique_ptr<HttpRouter> m_router;
    std::vector<RouteInstaller> m_installers;
    Realtime *m_realtime = nullptr; // child
    HttpServer *m_http = nullptr;   // child
    QUrl m_url;
};

} // namespace tandro::service
