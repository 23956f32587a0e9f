// A private session bus for the tests.
#include "support/PrivateBus.h"

namespace tandro::test {

// Starts a dbus-daemon as a child process, reads the address it prints, and opens named
// connections to it, which the destructor closes before killing the daemon.
PrivateBus::PrivateBus()
{
    m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--print-address"),
                                                   QStringLiteral("--nofork"), QStringLiteral("--nopidfile")});
    if (!m_daemon.waitForStarted(5000)) {
        return;
    }
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
    }
    // Stays empty when no line came, and isRunning() is then false.
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    for (const QString &name : m_names) {
        QDBusConnection::disconnectFromBus(name);
    }
    m_daemon.kill();
    m_daemon.waitForFinished(5000);
}

QDBusConnection PrivateBus::connect(const QString &name)
{
    // Remembered so the destructor can close it.
    m_names.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

} // namespace tandro::test
