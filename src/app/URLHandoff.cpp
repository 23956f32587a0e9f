// The hand-off of opened URLs from a second launch to the running instance.
#include "app/URLHandoff.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTimer>

#include <optional>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcHandoff, "tandro.app.handoff")

namespace tandro {
namespace {

constexpr QLatin1StringView OwnScheme("brevanti");

// Whether the process at the other end of a connected local socket runs as this user. The socket's permissions
// already keep other accounts out; this also covers a socket made in a shared folder by someone else.
bool peerIsThisUser(qintptr descriptor)
{
#ifdef SO_PEERCRED
    struct ucred credentials
    {};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return false;
    }
    return credentials.uid == ::geteuid();
#else
    Q_UNUSED(descriptor);
    return true;
#endif
}

std::optional<QUrl> absoluteURL(const QUrl &url)
{
    if (!url.isValid() || url.isRelative()) {
        return std::nullopt;
    }
    return url;
}

} // namespace

QString URLHandoff::defaultServerName()
{
    const QString name = QStringLiteral("tandro-url-%1").arg(::getuid());
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? name : QDir(runtime).filePath(name);
}

URLHandoff::URLHandoff(QString serverName, QObject *parent)
    : QObject(parent)
    , m_serverName(std::move(serverName))
    , m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &URLHandoff::accept);
}

URLHandoff::~URLHandoff()
{
    // Closing removes the socket file, so the next launch becomes the instance instead of calling a dead one.
    m_server->close();
}

bool URLHandoff::sendToRunningInstance(const QList<QUrl> &urls, const QString &serverName)
{
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(int(SendTimeout.count()))) {
        return false;
    }
    if (!peerIsThisUser(socket.socketDescriptor())) {
        qCWarning(lcHandoff) << "the hand-off socket belongs to another user; nothing was sent";
        return false;
    }
    QByteArray message;
    for (const QUrl &url : urls) {
        message += url.toEncoded() + '\n';
    }
    if (urls.isEmpty()) {
        message = ShowLine.toByteArray() + '\n';
    }
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(SendTimeout.count()))) {
            return false;
        }
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(int(SendTimeout.count()));
    }
    return true;
}

bool URLHandoff::listen()
{
    if (m_server->isListening()) {
        return true;
    }
    // Two launches at once must not both become the instance: the lock makes the look and the taking one step. It
    // sits beside the socket, which for a bare name is in the temporary folder, not in whatever folder this launch
    // was started from.
    QLockFile lock(QDir(QDir::tempPath()).absoluteFilePath(m_serverName) + QStringLiteral(".lock"));
    if (!lock.tryLock(int(SendTimeout.count()))) {
        qCWarning(lcHandoff) << "another launch is taking the hand-off socket";
        return false;
    }
    // A live instance answers. Listening would replace its socket (the server binds elsewhere and renames into
    // place), so its name is left alone; a socket that does not answer is what a crashed instance left behind.
    QLocalSocket probe;
    probe.connectToServer(m_serverName);
    if (probe.waitForConnected(int(SendTimeout.count()))) {
        probe.abort();
        return false;
    }
    if (!m_server->listen(m_serverName) && m_server->serverError() == QAbstractSocket::AddressInUseError) {
        QLocalServer::removeServer(m_serverName);
        m_server->listen(m_serverName);
    }
    if (!m_server->isListening()) {
        qCWarning(lcHandoff) << "opened links can't be taken from other launches:" << m_server->errorString();
        return false;
    }
    return true;
}

bool URLHandoff::isListening() const
{
    return m_server->isListening();
}

QString URLHandoff::socketPath() const
{
    return m_server->fullServerName();
}

void URLHandoff::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!peerIsThisUser(socket->socketDescriptor())) {
            qCWarning(lcHandoff) << "refused a hand-off from another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_buffers.insert(socket, QByteArray());
        auto *idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->start(IdleTimeout);
        connect(idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
        read(socket); // bytes may have come with the connection
    }
}

void URLHandoff::read(QLocalSocket *socket)
{
    const auto buffer = m_buffers.find(socket);
    if (buffer == m_buffers.end()) {
        return;
    }
    buffer->append(socket->readAll());
    qsizetype start = 0;
    QList<QUrl> urls;
    bool reopen = false;
    for (qsizetype end = buffer->indexOf('\n'); end >= 0; end = buffer->indexOf('\n', start)) {
        const QByteArray line = buffer->sliced(start, end - start).trimmed();
        if (line == ShowLine) {
            reopen = true;
        } else if (const std::optional<QUrl> url = absoluteURL(QUrl::fromEncoded(line, QUrl::StrictMode))) {
            urls.append(*url);
        }
        start = end + 1;
    }
    buffer->remove(0, start);
    if (buffer->size() > MaxMessageBytes) {
        qCWarning(lcHandoff) << "dropped a hand-off larger than" << MaxMessageBytes << "bytes";
        m_buffers.erase(buffer);
        socket->abort();
        return;
    }
    for (const QUrl &url : std::as_const(urls)) {
        emit urlOpened(url);
    }
    if (reopen) {
        emit reopenRequested();
    }
}

QList<QUrl> urlsFromArguments(const QStringList &arguments)
{
    QList<QUrl> urls;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const std::optional<QUrl> url = absoluteURL(QUrl(arguments[i], QUrl::StrictMode));
        // The parsed scheme is always lower case; the typed one must be too for our own scheme.
        const QStringView typedScheme = QStringView(arguments[i]).left(arguments[i].indexOf(u':'));
        if (url && url->scheme() == OwnScheme && typedScheme != OwnScheme) {
            continue;
        }
        if (url) {
            urls.append(*url);
        }
    }
    return urls;
}

} // namespace tandro
