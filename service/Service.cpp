// The service's public face: a worker thread running ServiceCore, started and stopped from the caller's thread.
#include "service/Service.h"

#include "service/ServiceCore.h"

#include "platform/Async.h"
#include "platform/Errors.h"

#include <QDir>
#include <QStandardPaths>
#include <QThread>

namespace tandro::service {

// Runs a ServiceCore on a thread of its own and passes calls to it with callOn, which returns once
// the work is done there. start() makes the thread and the core, then copies the URL and the
// publishable key back while the caller waits, so the getters read plain members without a lock.
// stop() undoes this in reverse. The outbox and the connection count live in m_shared, which the
// Service also holds, so they can be read while no core exists.
Service::Service(ServiceOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_shared(std::make_shared<ServiceShared>())
{}

Service::~Service()
{
    stop();
}

QString Service::defaultDataFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) {
        base = QDir::home().filePath(QStringLiteral(".local/share"));
    }
    return QDir(base).filePath(QStringLiteral("Tandro/service"));
}

QString Service::plainHttpWarning(const QHostAddress &host)
{
    if (host.isLoopback()) {
        return QString();
    }
    return QStringLiteral("Warning: the service listens on %1, beyond this computer, and speaks plain HTTP: passwords "
                          "and access tokens cross the network unencrypted. Put it behind an HTTPS proxy, or listen "
                          "on 127.0.0.1.")
        .arg(host.toString());
}

void Service::start()
{
    if (m_thread) {
        return;
    }
    m_thread = new QThread();
    m_thread->setObjectName(QStringLiteral("tandro-service"));
    m_thread->start();
    m_core = new ServiceCore(m_options, m_shared, m_installers);
    m_core->moveToThread(m_thread);

    QString failure;
    bool started = false;
    // The core starts on its own thread because the servers it creates belong to the thread that
    // makes them. Exceptions are caught there and carried back as text, to be thrown again on the
    // caller's thread.
    callOn(m_core, [this, &failure, &started] {
        try {
            m_core->start();
            m_url = m_core->url();
            m_publishableKey = m_core->publishableKey();
            started = true;
        } catch (const AppError &error) {
            failure = error.message();
        } catch (const std::exception &error) {
            failure = QStringLiteral("The service couldn't start: %1").arg(QString::fromUtf8(error.what()));
        }
    });
    if (!started) {
        // Removes the core and the thread, so a failed start leaves isRunning() false and start()
        // can be tried again.
        stop();
        throw AppError(failure);
    }
    m_dataFolder = m_options.dataFolder.isEmpty() ? defaultDataFolder() : m_options.dataFolder;
}

void Service::stop()
{
    if (!m_thread) {
        return;
    }
    ServiceCore *core = m_core;
    // Deleted on the worker thread, where its servers and database connection live, and before
    // quit(), while that thread's event loop can still run the call.
    callOn(core, [core] { delete core; });
    m_core = nullptr;
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_url = QUrl();
    m_publishableKey.clear();
}

bool Service::isRunning() const
{
    return m_thread != nullptr;
}

QUrl Service::url() const
{
    return m_url;
}

quint16 Service::port() const
{
    return m_url.isValid() ? quint16(m_url.port()) : 0;
}

QString Service::publishableKey() const
{
    return m_publishableKey;
}

QString Service::dataFolder() const
{
    // After a successful start this is the folder that was used, also once stopped; before that,
    // the one a start would use.
    return m_dataFolder.isEmpty() ? (m_options.dataFolder.isEmpty() ? defaultDataFolder() : m_options.dataFolder)
                                  : m_dataFolder;
}

void Service::addRoutes(RouteInstaller installer)
{
    // Kept even while running, since a later start() builds a new core from this list.
    m_installers.push_back(installer);
    if (!m_core) {
        return;
    }
    ServiceCore *core = m_core;
    callOn(core, [core, &installer] { core->addRoutes(installer); });
}

QList<OutboxMail> Service::outbox() const
{
    return m_shared->outbox.mails();
}

void Service::dropRealtimeConnections()
{
    if (!m_core) {
        return;
    }
    ServiceCore *core = m_core;
    callOn(core, [core] { core->dropRealtimeConnections(); });
}

int Service::realtimeConnectionCount() const
{
    return m_shared->realtimeConnections.load();
}

} // namespace tandro::service
