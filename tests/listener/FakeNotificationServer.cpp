// A recording notification server on a private session bus.
#include "FakeNotificationServer.h"

namespace tandro::test::runs {

// Exports itself as a D-Bus object, then claims the service name, so a caller that sees the name
// finds the object already there. The order is undone in reverse on destruction. Calls from the
// bus land in Notify(), which records them in the order they arrive together with the id it
// answered.
FakeNotificationServer::FakeNotificationServer(QDBusConnection bus, QStringList capabilities)
    : m_bus(std::move(bus))
    , m_capabilities(std::move(capabilities))
{
    m_registered = m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
                   m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

FakeNotificationServer::~FakeNotificationServer()
{
    m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
}

QStringList FakeNotificationServer::GetCapabilities()
{
    return m_capabilities;
}

uint FakeNotificationServer::Notify(const QString &appName, uint replacesId, const QString &, const QString &summary,
                                    const QString &body, const QStringList &actions, const QVariantMap &, int)
{
    // Zero asks for a new notification: two such calls get 1 and 2. A call replacing 1 gets 1 back
    // and uses up no number, so the next new one is 3.
    const uint id = replacesId != 0 ? replacesId : m_nextId++;
    calls.append(Call{appName, replacesId, summary, body, actions, id});
    return id;
}

} // namespace tandro::test::runs
