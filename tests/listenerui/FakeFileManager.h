// A desktop file manager for the tests, on a private bus: org.freedesktop.FileManager1's ShowItems, answered when
// the test says or refused at once; and a recorder of the addresses the desktop would open otherwise.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace tandro::test {

class FakeFileManager final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    static inline const QString Service = QStringLiteral("org.freedesktop.FileManager1");
    static inline const QString Path = QStringLiteral("/org/freedesktop/FileManager1");

    explicit FakeFileManager(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
        registered =
            m_bus.registerObject(Path, this, QDBusConnection::ExportAllSlots) && m_bus.registerService(Service);
    }
    ~FakeFileManager() override
    {
        m_bus.unregisterService(Service);
        m_bus.unregisterObject(Path);
    }

    // Answers the calls held so far.
    void answer()
    {
        for (const QDBusMessage &call : std::as_const(m_held)) {
            m_bus.send(call.createReply());
        }
        m_held.clear();
    }

    bool registered = false;
    bool refuses = false;
    QStringList shown;

public slots:
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId);
        shown += uris;
        if (refuses) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("No window for that."));
            return;
        }
        setDelayedReply(true);
        m_held.append(message());
    }

private:
    QDBusConnection m_bus;
    QList<QDBusMessage> m_held;
};

// Takes the place of the desktop's handler of file: addresses while it lives.
class OpenedFiles final : public QObject
{
    Q_OBJECT

public:
    OpenedFiles();
    ~OpenedFiles() override;

    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }
};

} // namespace tandro::test
