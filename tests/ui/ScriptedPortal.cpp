// The scripted settings portal.
#include "ScriptedPortal.h"

namespace tandro::test {

ScriptedPortal::ScriptedPortal(QDBusConnection bus)
    : m_bus(std::move(bus))
{
    // The object goes up before the name is claimed, so a client that sees the name finds the
    // object there. If the object fails, the name is not tried and registered stays false.
    registered = m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
                 m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

ScriptedPortal::~ScriptedPortal()
{
    m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    m_bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
}

void ScriptedPortal::change(const QString &group, const QString &key, const QVariant &value)
{
    // Stored before the signal goes out, so a Read made in answer to it gets the new value.
    values.insert(group + u'/' + key, value);
    emit SettingChanged(group, key, QDBusVariant(value));
}

QDBusVariant ScriptedPortal::Read(const QString &group, const QString &key)
{
    ++reads;
    const auto found = values.constFind(group + u'/' + key);
    if (found == values.cend()) {
        // The error is the reply; the empty value returned after it is not sent to the caller.
        sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                       QStringLiteral("Requested setting not found"));
        return {};
    }
    return QDBusVariant(QVariant::fromValue(QDBusVariant(*found)));
}

} // namespace tandro::test
