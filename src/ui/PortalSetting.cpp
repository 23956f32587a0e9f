// Reading and following one setting of the desktop's settings portal.
#include "ui/PortalSetting.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace tandro {
namespace {

// Two paths feed one stored value: the change signal, and a single read sent from the constructor.
// Both strip the wrapping variants and end in setValue(), which stores and announces a value only
// when it differs from the one held. The answered flag follows the read alone, so a change signal
// can bring a value while isAnswered() is still false.
constexpr QLatin1StringView PortalService("org.freedesktop.portal.Desktop");
constexpr QLatin1StringView PortalPath("/org/freedesktop/portal/desktop");
constexpr QLatin1StringView PortalSettings("org.freedesktop.portal.Settings");

// The portal wraps the value in one variant, sometimes two (the older Read method).
QVariant unwrapped(QVariant value)
{
    while (value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

} // namespace

PortalSetting::PortalSetting(QDBusConnection bus, QString group, QString key, QObject *parent)
    : QObject(parent)
    , m_group(std::move(group))
    , m_key(std::move(key))
{
    // Without a bus answered() is never emitted, so an owner has to look at isAnswered() after
    // construction.
    if (!bus.isConnected()) {
        m_answered = true; // nobody to ask
        return;
    }
    // Hooked up before the read is sent, so that a change made in between is not missed.
    bus.connect(PortalService, PortalPath, PortalSettings, QStringLiteral("SettingChanged"), this,
                SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read =
        QDBusMessage::createMethodCall(PortalService, PortalPath, PortalSettings, QStringLiteral("Read"));
    read << m_group << m_key;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (!reply.isError()) {
            setValue(unwrapped(reply.argumentAt(0)));
        }
        // Set after setValue(), so a slot on valueChanged() still sees isAnswered() as false
        // during the first read. An error counts as an answer too.
        m_answered = true;
        emit answered();
        call->deleteLater();
    });
}

void PortalSetting::portalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    // The signal reports other settings of the portal as well; those are passed over.
    if (group == m_group && key == m_key) {
        setValue(unwrapped(value.variant()));
    }
}

void PortalSetting::setValue(std::optional<QVariant> value)
{
    if (value == m_value) {
        return;
    }
    m_value = std::move(value);
    emit valueChanged();
}

} // namespace tandro
