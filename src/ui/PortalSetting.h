// PortalSetting: one setting of the desktop's settings portal (org.freedesktop.portal.Settings on the session bus),
// read once and followed through the portal's SettingChanged signal. Where there is no bus, no portal or no such
// setting, it has no value.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

class QDBusVariant;

namespace tandro {

// Main thread. The first read is asynchronous: valueChanged() tells when its answer (or a change) arrives.
class PortalSetting final : public QObject
{
    Q_OBJECT

public:
    PortalSetting(QDBusConnection bus, QString group, QString key, QObject *parent = nullptr);

    // The setting's value unwrapped from its variants; none until answered, and where the portal has none.
    const std::optional<QVariant> &value() const { return m_value; }
    // The first read has been answered, with a value or without one.
    bool isAnswered() const { return m_answered; }

signals:
    void valueChanged();
    void answered();

private slots:
    // Connected by name: Qt's D-Bus signal hook takes no member pointers.
    void portalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void setValue(std::optional<QVariant> value);

    QString m_group;
    QString m_key;
    std::optional<QVariant> m_value;
    bool m_answered = false;
};

} // namespace tandro
