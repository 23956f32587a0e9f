// The one client of the backend: auth with the session inside, the REST query builder, realtime channels and
// storage, shared by every part of the app; and the widget's record of who is signed in.
#pragma once

#include "backend/AuthClient.h"
#include "backend/BackendConfig.h"
#include "backend/Http.h"
#include "backend/RealtimeClient.h"
#include "backend/RestQuery.h"
#include "backend/SessionStorage.h"
#include "backend/StorageBucket.h"
#include "platform/Async.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace tandro {

// Thread-safe: the session sits behind a lock inside the auth client, each request goes out on the calling
// thread's network manager, and realtime channels do their work on the client's thread. Every request carries the
// publishable key as "apikey" and the signed-in user's access token as the bearer (renewed first when it is about
// to expire); signed out, the bearer is the key when that is a legacy JWT, else none. A request the service refuses
// because that token had expired all the same is sent once more after a renewal.
//
// The client's thread (the one it lives on) runs the session's automatic refresh and the realtime socket.
class BackendClient final : public QObject, public RequestSender
{
    Q_OBJECT

public:
    BackendClient(BackendConfig config, std::shared_ptr<SessionStorage> storage,
                  SteadyClock &clock = SteadyClock::system(), QObject *parent = nullptr);
    ~BackendClient() override;

    const BackendConfig &config() const { return m_config; }
    AuthClient &auth() { return *m_auth; }
    RealtimeClient &realtime() { return *m_realtime; }
    const Http &http() const { return m_http; }

    RestTable from(const QString &table);
    // POST /rest/v1/rpc/<function> with the named arguments; filters apply to a set-returning function.
    RestQuery rpc(const QString &function, const QJsonObject &arguments = QJsonObject());
    StorageBucket storage(const QString &bucket);

    QCoro::Task<HttpResponse> sendAuthorized(HttpRequest request, CancelToken token) override;

private:
    void onAuthEvent(const AuthEvent &event);

    const BackendConfig m_config;
    const Http m_http;
    std::unique_ptr<AuthClient> m_auth;
    RealtimeClient *m_realtime; // child
    quint64 m_authObserver = 0;
};

// The one shared client, built on first use from the build settings (SiteLinks) with the session in the user's
// keyring, and kept for the life of the process. Concurrent first calls build it once. It lives on the
// application's main thread, which runs its background work.
BackendClient &makeBackendClient();

// Records in the group defaults shared with the widget who is signed in: "widget.userId" holds the id in upper
// case, or is removed when nobody is.
void writeWidgetUserId(const std::optional<QUuid> &userId);

} // namespace tandro
