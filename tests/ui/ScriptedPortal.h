// A desktop settings portal for the tests, on a private bus: the portal's Settings interface with the values a
// test gives it, and its change signal.
#pragma once

#include "support/PrivateBus.h"
#include "support/TestSupport.h"
#include "ui/ReduceMotion.h"

#include <QDBusContext>
#include <QDBusVariant>
#include <QHash>
#include <QObject>

#include <memory>

namespace tandro::test {

// The desktop portal's Settings interface with the values a test gives it. Read answers as the portal's older
// method does, a variant inside a variant; an unknown setting answers with the portal's not-found error.
class ScriptedPortal final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    static inline const QString InterfaceGroup = QStringLiteral("org.gnome.desktop.interface");
    static inline const QString AnimationsKey = QStringLiteral("enable-animations");

    explicit ScriptedPortal(QDBusConnection bus);
    ~ScriptedPortal() override;

    // Sets the value and tells the portal's listeners, as the desktop does when the user changes it.
    void change(const QString &group, const QString &key, const QVariant &value);

    bool registered = false;
    QHash<QString, QVariant> values;
    int reads = 0;

public slots:
    QDBusVariant Read(const QString &group, const QString &key);

signals:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    QDBusConnection m_bus;
};

// A reader that answers "as usual": it has no bus, so no portal.
inline ReduceMotion &usualMotion()
{
    static ReduceMotion motion{QDBusConnection(QStringLiteral("tests-without-a-bus"))};
    return motion;
}

// A private bus whose portal says the desktop has animations off, and a reader of it: motion reduced, for the
// tests of what animated views do then. Null when no bus could be started.
struct ReducedMotion
{
    PrivateBus bus;
    std::unique_ptr<ScriptedPortal> portal;
    std::unique_ptr<ReduceMotion> motion;

    static std::unique_ptr<ReducedMotion> make()
    {
        auto reduced = std::make_unique<ReducedMotion>();
        if (!reduced->bus.isRunning()) {
            return nullptr;
        }
        reduced->portal = std::make_unique<ScriptedPortal>(reduced->bus.connect(QStringLiteral("reduced-portal")));
        reduced->portal->values.insert(ScriptedPortal::InterfaceGroup + u'/' + ScriptedPortal::AnimationsKey, false);
        reduced->motion = std::make_unique<ReduceMotion>(reduced->bus.connect(QStringLiteral("reduced-reader")));
        if (!waitUntil([&reduced] { return reduced->motion->isOn(); })) {
            return nullptr;
        }
        return reduced;
    }
};

} // namespace tandro::test
