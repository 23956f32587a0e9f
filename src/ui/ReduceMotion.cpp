// The desktop's reduce-motion setting.
#include "ui/ReduceMotion.h"

#include "ui/PortalSetting.h"

#include <QCoreApplication>

namespace tandro {

// Turns the portal's value into a flag that only a genuine boolean false switches on. ReduceMotion
// works it out again at each valueChanged() and emits only when the flag flips, so a first answer
// of true stays silent.
bool reducesMotion(const std::optional<QVariant> &enableAnimations)
{
    return enableAnimations && enableAnimations->typeId() == QMetaType::Bool && !enableAnimations->toBool();
}

ReduceMotion::ReduceMotion(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_setting(new PortalSetting(std::move(bus), QStringLiteral("org.gnome.desktop.interface"),
                                  QStringLiteral("enable-animations"), this))
{
    connect(m_setting, &PortalSetting::valueChanged, this, [this] {
        const bool on = reducesMotion(m_setting->value());
        if (on != m_isOn) {
            m_isOn = on;
            emit isOnChanged();
        }
    });
}

ReduceMotion &ReduceMotion::shared()
{
    // The application object owns it and the static pointer is never reset, so it must not be used
    // after the application is destroyed.
    static ReduceMotion *motion = new ReduceMotion(QDBusConnection::sessionBus(), qApp);
    return *motion;
}

} // namespace tandro
