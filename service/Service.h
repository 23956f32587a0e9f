// The local backend service as a library: auth, REST, realtime and storage on one loopback port, rows in SQLite.
// The app starts it in-process as its embedded backend; tests start it on port 0 with a temporary data folder.
#pragma once

#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QThread;

namespace tandro {
class SteadyClock;
}

namespace tandro::service {

class HttpRouter;
class ServiceCore;
struct ServiceShared;

// Adds a module's routes to the service's router; runs on the service's worker thread (see Service::addRoutes).
using RouteInstaller = std::function<void(HttpRouter &router)>;

// How hard password hashing works. `interactive` is libsodium's Argon2id interactive limit, the production choice;
// `minimum` is the cheapest Argon2id setting, for test suites that sign many users up.
enum class PasswordHashCost { interactive, minimum };

struct ServiceOptions
{
    // Where the database, the secrets and stored files live; created (0700) when missing. Empty: defaultDataFolder().
    QString dataFolder;
    QHostAddress host = QHostAddress::LocalHost;
    quint16 port = 0; // 0 picks a free port; read it back with Service::port()

    // Sign-up answers without a session and mails a confirmation link and code when on; with a session when off.
    bool requireEmailConfirmation = false;
    PasswordHashCost passwordHashCost = PasswordHashCost::interactive;

    std::chrono::seconds accessTokenLifetime{3600};
    // How long an e-mailed code or link stays valid.
    std::chrono::seconds otpLifetime{3600};
    // The least time between two mails of one kind to one address ("over_email_send_rate_limit" inside it).
    std::chrono::seconds mailInterval{60};
    // How long the code a PKCE link hands back (after the link is opened) may wait before it is exchanged.
    std::chrono::seconds flowStateLifetime{300};
    // A rotated refresh token used again within this time (a retried request whose answer was lost) is honoured
    // once more by rotating the session's current token; later it is refused as already used.
    std::chrono::seconds refreshTokenReuseInterval{10};
    // A realtime socket that sends nothing (not even a heartbeat) for this long is closed.
    std::chrono::seconds realtimeIdleTimeout{60};
    // The longest an HTTP request head may take to arrive, counted from its first byte.
    std::chrono::milliseconds requestHeadTimeout{20000};

    // Where e-mailed links may send the user after /verify: an entry matches exactly, or as a prefix when it ends
    // in "**". Anything else goes to siteUrl (empty: the service's own address).
    QStringList redirectAllowList{QStringLiteral("brevanti://**")};
    QString siteUrl;

    // The address clients know the service by, in the links it hands out (hosted files, upload URLs); it must equal
    // the app's web site address byte for byte. Empty: the service's own address.
    QUrl publicUrl;
    // Tests only: link previews may fetch loopback addresses on this port (0: never), so tests can serve pages.
    // Every other loopback, private or link-local address stays refused.
    quint16 previewLoopbackPort = 0;

    // Started for shared use, serving more than one person: URL routes may not post to loopback, private,
    // link-local or unique-local addresses. Off, the service serves one person, for whom an automation server on
    // this machine or network is a real target.
    bool sharedUse = false;
    // Who runs the feature-request board, by account e-mail: admins set statuses and delete anything; the team's
    // comments carry the badge. Nobody unless named.
    QStringList boardAdmins;
    QStringList boardTeam;
    // Tests only: the clock of the periodic passes (expiry, scheduled sends); null for the system's. It may call
    // back on any thread: the passes still run on the service's worker thread, and its caller waits for them.
    SteadyClock *passClock = nullptr;
};

// One e-mail the service would have sent. There is no mail server: mails go to "outbox.jsonl" (0600) in the data
// folder and, for tests running the service in-process, to Service::outbox().
struct OutboxMail
{
    QString to;
    QString kind; // "signup", "recovery", "magiclink", "email_change"
    QString subject;
    QString body;
    QString code; // the one-time code the mail carries (8 digits)
    QString link; // the verification link the mail carries
    QDateTime sentAt;

    bool operator==(const OutboxMail &) const = default;
};

// Owns the service's worker thread, on which the HTTP and websocket servers and the SQLite connection live, so a
// busy or blocked caller thread never stalls it. Every public function may be called from the thread that made the
// Service; they are safe while the service runs.
//
// The publishable key and the signing secret of access tokens are generated once per data folder and kept there
// (0600); one data folder serves one running service at a time.
class Service final : public QObject
{
    Q_OBJECT

public:
    explicit Service(ServiceOptions options = {}, QObject *parent = nullptr);
    ~Service() override; // stops the service

    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    // Opens the data folder and starts listening; returns once requests are answered. Throws AppError with a
    // complete sentence when it cannot (port in use, data folder unwritable or in use, database unreadable).
    // Starting a running service does nothing.
    void start();
    // Closes every connection and the database. Safe to call twice; the service can be started again.
    void stop();
    bool isRunning() const;

    // The base URL, e.g. "http://127.0.0.1:54321"; auth is under "/auth/v1", REST under "/rest/v1", realtime at
    // "/realtime/v1/websocket", storage under "/storage/v1". Empty while stopped.
    QUrl url() const;
    quint16 port() const;
    // The key clients send as "apikey" (and as the bearer token while signed out).
    QString publishableKey() const;
    QString dataFolder() const;

    // Adds HTTP routes: `installer` runs on the worker thread with the service's router, now if the service is
    // running and at every later start. Handlers it adds run on that thread too and may answer later through their
    // responder; they must not block it.
    void addRoutes(RouteInstaller installer);

    // The latest mails written since start (at most 1,000), oldest first. For in-process tests only; no HTTP
    // endpoint exposes it.
    QList<OutboxMail> outbox() const;

    // Test hooks: drop every realtime websocket at once (as a network failure would), and count the open ones.
    void dropRealtimeConnections();
    int realtimeConnectionCount() const;

    // The data folder used when the options name none: "Tandro/service" under the user's data location.
    static QString defaultDataFolder();
    // The warning to show before listening on `host`: empty for loopback addresses; for any other, a sentence
    // saying that access tokens and passwords then cross the network as plain HTTP.
    static QString plainHttpWarning(const QHostAddress &host);

private:
    ServiceOptions m_options;
    QThread *m_thread = nullptr;             // owned; runs m_core
    ServiceCore *m_core = nullptr;           // lives on m_thread; deleted there
    std::shared_ptr<ServiceShared> m_shared; // the outbox and counters, read from both threads
    std::vector<RouteInstaller> m_installers;
    QUrl m_url;
    QString m_publishableKey;
    QString m_dataFolder;
};

} // namespace tandro::service
