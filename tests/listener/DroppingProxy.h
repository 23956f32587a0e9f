// A loopback relay in front of the local service that passes every byte both ways, but can drop the answers to
// chosen requests: the service gets each request and carries it out, and the client sees its connection close
// before any answer, as when a reply is lost on its way back.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace tandro::test {

class DroppingProxy final : public QObject
{
public:
    // Given the first bytes of a request as the client sent them (its request line and headers).
    using Match = std::function<bool(const QByteArray &request)>;

    explicit DroppingProxy(QUrl upstream, QObject *parent = nullptr);
    ~DroppingProxy() override;

    QUrl url() const; // http://127.0.0.1:<port>
    // Drops the answers to the next `count` requests that `match` picks; later requests pass.
    void dropAnswers(Match match, int count)
    {
        m_match = std::move(match);
        m_toDrop = count;
    }
    int dropped() const { return m_dropped; }

private:
    struct Connection
    {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> upstream;
        QByteArray toUpstream; // held until the upstream connection is open
        bool dropsAnswer = false;
    };

    void onConnection();
    void onClientData(Connection &connection);
    void onUpstreamData(Connection &connection);

    QTcpServer m_server;
    QUrl m_upstream;
    Match m_match;
    int m_toDrop = 0;
    int m_dropped = 0;
    std::vector<std::unique_ptr<Connection>> m_connections;
};

} // namespace tandro::test
