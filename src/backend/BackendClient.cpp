// The shared backend client and the widget's user id.
#include "backend/BackendClient.h"

#include "platform/DefaultsStore.h"
#include "platform/Json.h"
#include "platform/SiteLinks.h"
#include "platform/Text.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QThread>

Q_LOGGING_CATEGORY(lcBackend, "tandro.backend")

namespace tandro {
namespace {

constexpr QLatin1StringView WidgetUserIdKey("widget.userId");

// The keyring item names of the session ("Tandro" / "session", "code-verifier").
constexpr QLatin1StringView KeyringService("Tandro");

// An answer that refuses the request only because the bearer's access token had expired, in the REST service's
// form or the storage service's.
bool refusedForExpiredToken(const HttpResponse &response)
{
    return !response.isSuccess() && (postgrestErrorFromResponse(response).isExpiredToken() ||
                                     storageErrorFromResponse(response).isExpiredToken());
}

} // namespace

BackendClient::BackendClient(BackendConfig config, std::shared_ptr<SessionStorage> storage, SteadyClock &clock,
                             QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_http(clock)
    , m_auth(std::make_unique<AuthClient>(m_config, std::move(storage), clock))
{
    AuthClient *auth = m_auth.get();
    m_realtime = new RealtimeClient(
        m_config, clock, [auth](CancelToken token) { return auth->accessToken(std::move(token)); }, this);
    m_authObserver = m_auth->addObserver([this](const AuthEvent &event) { onAuthEvent(event); });
    // Queued, so that the work starts on whichever thread the client lives on by the time the loop runs.
    postTo(this, [auth] { auth->start(); });
}

BackendClient::~BackendClient()
{
    m_auth->removeObserver(m_authObserver);
}

void BackendClient::onAuthEvent(const AuthEvent &event)
{
    switch (event.kind) {
    case AuthEventKind::initialSession:
    case AuthEventKind::signedIn:
    case AuthEventKind::tokenRefreshed:
    case AuthEventKind::userUpdated:
    case AuthEventKind::passwordRecovery:
    case AuthEventKind::mfaChallengeVerified:
        if (event.session) {
            m_realtime->setAuth(event.session->accessToken);
        }
        break;
    case AuthEventKind::signedOut:
    case AuthEventKind::userDeleted:
        m_realtime->setAuth(std::nullopt);
        if (m_config.realtime.disconnectOnSessionLoss) {
            m_realtime->disconnectAll();
        }
        break;
    }
}

RestTable BackendClient::from(const QString &table)
{
    return RestTable(this, m_config.endpoint(QString(QStringLiteral("/rest/v1/") + table)), m_config.requestTimeout);
}

RestQuery BackendClient::rpc(const QString &function, const QJsonObject &arguments)
{
    HttpRequest request;
    request.method = "POST";
    request.url = m_config.endpoint(QString(QStringLiteral("/rest/v1/rpc/") + function));
    request.timeout = m_config.requestTimeout;
    request.body = json::compact(arguments);
    request.setHeader("Content-Type", "application/json");
    return RestQuery(this, std::move(request));
}

StorageBucket BackendClient::storage(const QString &bucket)
{
    return StorageBucket(this, m_config.endpoint(u"/storage/v1"), bucket, m_config.requestTimeout);
}

QCoro::Task<HttpResponse> BackendClient::sendAuthorized(HttpRequest request, CancelToken token)
{
    const std::optional<QString> accessToken = co_await m_auth->accessToken(token);
    token.throwIfCancelled();
    HttpRequest first = request;
    m_config.authorize(first, accessToken);
    HttpResponse response = co_await m_http.send(std::move(first), token);
    if (!accessToken || !refusedForExpiredToken(response)) {
        co_return response;
    }
    // The token was judged fresh here but had expired there (clocks apart, or it ran out in flight): renew it, or
    // take the one another caller renewed meanwhile, and send once more.
    std::optional<QString> renewed;
    if (const std::optional<AuthSession> current = m_auth->currentSession();
        current && current->accessToken != *accessToken) {
        renewed = current->accessToken;
    } else {
        try {
            renewed = (co_await m_auth->refreshSession(token)).accessToken;
        } catch (const AuthError &) {
            // The session cannot be renewed: the refusal stands.
        } catch (const NotSignedInError &) {
        }
        token.throwIfCancelled();
        if (!renewed) {
            co_return response;
        }
    }
    qCInfo(lcBackend) << "sending a request again with a renewed access token";
    m_config.authorize(request, renewed);
    co_return co_await m_http.send(std::move(request), token);
}

BackendClient &makeBackendClient()
{
    static BackendClient *const client = [] {
        BackendConfig config;
        config.projectURL = SiteLinks::backendProjectURL();
        config.publishableKey = SiteLinks::backendPublishableKey();
        auto storage = std::make_shared<KeyringSessionStorage>(KeyringService);
        auto *made = new BackendClient(config, storage);
        if (QCoreApplication *app = QCoreApplication::instance(); app && app->thread() != QThread::currentThread()) {
            storage->moveToThread(app->thread());
            made->moveToThread(app->thread());
        }
        return made;
    }();
    return *client;
}

void writeWidgetUserId(const std::optional<QUuid> &userId)
{
    DefaultsStore &group = DefaultsStore::group();
    if (userId) {
        group.setValue(WidgetUserIdKey, uuidText(*userId));
    } else {
        group.remove(WidgetUserIdKey);
    }
}

} // namespace tandro
