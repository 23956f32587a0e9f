// A dbus-daemon of the test's own, so what a test registers or reads never reaches the desktop's session bus.
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tandro::test {

class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    // Where a child process finds the bus (its DBUS_SESSION_BUS_ADDRESS).
    const QString &address() const { return m_address; }
    // A new connection to the bus under `name`.
    QDBusConnection connect(const QString &name);

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

} // namespace tandro::test
