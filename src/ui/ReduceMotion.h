// ReduceMotion: whether the desktop asks for less motion, read where the settings portal gives it (GNOME's
// "enable-animations" under org.gnome.desktop.interface), else off. The app has no switch of its own; every
// animated view asks this one reader.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QVariant>

#include <optional>

namespace tandro {

class PortalSetting;

// Animations off means motion reduced; no answer, or an answer that is not a boolean, means motion as usual.
bool reducesMotion(const std::optional<QVariant> &enableAnimations);

// Main thread. Follows the portal's changes; tells only on a real change.
class ReduceMotion final : public QObject
{
    Q_OBJECT

public:
    explicit ReduceMotion(QDBusConnection bus, QObject *parent = nullptr);
    // On the session bus, made on first use.
    static ReduceMotion &shared();

    bool isOn() const { return m_isOn; }
    const PortalSetting &setting() const { return *m_setting; }

signals:
    void isOnChanged();

private:
    PortalSetting *m_setting; // child
    bool m_isOn = false;
};

} // namespace tandro
