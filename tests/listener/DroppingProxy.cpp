// The relay that can lose one answer.
#include "DroppingProxy.h"

#include <gtest/gtest.h>

namespace tandro::test {

// Pairs each accepted client socket with a new socket to the upstream and copies bytes between
// them through handlers that hold a reference to the pair's Connection. Client bytes pass the
// match first, which may mark the connection; when the upstream then answers on a marked
// connection, both sockets are aborted instead of relaying. Entries stay in m_connections until
// the proxy is destroyed, which keeps those references valid. Call dropAnswers() before the
// request is sent, since the match is made as its bytes arrive.
DroppingProxy::DroppingProxy(QUrl upstream, QObject *parent)
    : QObject(parent)
    , m_upstream(std::move(upstream))
{
    connect(&m_server, &QTcpServer::newConnection, this, &DroppingProxy::onConnection);
    // Port 0 lets the system choose a free port, which url() then reads back from the server.
    EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
}

DroppingProxy::~DroppingProxy()
{
    m_server.close();
    // abort() emits disconnected at once and its handler reads the Connection, so the sockets are
    // closed here while m_connections still exists. Left to member destruction, the list would go
    // before m_server and its client sockets.
    for (const std::unique_ptr<Connection> &connection : m_connections) {
        if (connection->client) {
            connection->client->abort();
        }
        if (connection->upstream) {
            connection->upstream->abort();
        }
    }
}

QUrl DroppingProxy::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

void DroppingProxy::onConnection()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        // Held by pointer so that the Connection keeps its address when the vector grows; the
        // handlers below capture it by reference.
        m_connections.push_back(std::make_unique<Connection>());
        Connection &connection = *m_connections.back();
        auto *upstream = new QTcpSocket(this);
        connection.client = client;
        connection.upstream = upstream;
        connect(client, &QTcpSocket::readyRead, this, [this, &connection] { onClientData(connection); });
        connect(upstream, &QTcpSocket::readyRead, this, [this, &connection] { onUpstreamData(connection); });
        connect(upstream, &QTcpSocket::connected, this, [&connection] {
            connection.upstream->write(connection.toUpstream);
            connection.toUpstream.clear();
        });
        // Either side hanging up closes the other.
        connect(client, &QTcpSocket::disconnected, this, [&connection] {
            if (connection.upstream) {
                connection.upstream->disconnectFromHost();
            }
        });
        connect(upstream, &QTcpSocket::disconnected, this, [&connection] {
            if (connection.client) {
                connection.client->disconnectFromHost();
            }
        });
        // The upstream URL must name its port: port() gives -1 without one, which the cast turns
        // into 65535.
        upstream->connectToHost(m_upstream.host(), quint16(m_upstream.port()));
    }
}

void DroppingProxy::onClientData(Connection &connection)
{
    const QByteArray bytes = connection.client->readAll();
    // A request's line and headers arrive in one read over loopback; a websocket's frames never match, as a client
    // masks them.
    if (m_toDrop > 0 && m_match && m_match(bytes)) {
        // Counted down when the request is seen, while m_dropped goes up only once its answer
        // arrives.
        --m_toDrop;
        connection.dropsAnswer = true;
    }
    if (connection.upstream->state() == QAbstractSocket::ConnectedState) {
        connection.upstream->write(bytes);
    } else {
        connection.toUpstream += bytes;
    }
}

void DroppingProxy::onUpstreamData(Connection &connection)
{
    const QByteArray bytes = connection.upstream->readAll();
    if (!connection.dropsAnswer) {
        connection.client->write(bytes);
        return;
    }
    // The service has carried the request out and answers: the client never hears it.
    ++m_dropped;
    connection.client->abort();
    connection.upstream->abort();
}

} // namespace tandro::test
