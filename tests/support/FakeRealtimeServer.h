// A loopback websocket server speaking just enough of the realtime protocol for the tests: it records every frame,
// lets the test answer, drop the connection, or refuse handshakes altogether.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>
#include <memory>

namespace tandro::test {

class FakeRealtimeServer final : public QObject
{
    Q_OBJECT

public:
    explicit FakeRealtimeServer(QObject *parent = nullptr);
    ~FakeRealtimeServer() override;

    // The project URL a client is configured with (its socket goes to ws://.../realtime/v1/websocket).
    QUrl projectURL() const;

    QList<QJsonArray> frames() const { return m_frames; }
    QList<QJsonArray> framesOf(const QString &event) const;
    int connectionCount() const { return m_connections; }
    bool isConnected() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }
    QUrl lastRequestURL() const { return m_requestURL; }

    void send(const QJsonArray &frame);
    // Replies ok to a join frame, echoing its registrations with the ids `firstId`, `firstId + 1`, ...
    void acceptJoin(const QJsonArray &join, qint64 firstId = 100);
    void reply(const QJsonArray &frame, const QString &status, const QJsonObject &response);
    void dropConnection();
    // From now on connections are refused before the websocket handshake; each attempt is still counted.
    void refuseHandshakes();

    // Heartbeats are answered unless this is false.
    bool answerHeartbeats = true;
    // Called for every frame received (after recording it).
    std::function<void(const QJsonArray &)> onFrame;

private:
    QWebSocketServer m_server;
    std::unique_ptr<QTcpServer> m_refuser;
    quint16 m_port = 0;
    QPointer<QWebSocket> m_socket;
    QList<QJsonArray> m_frames;
    int m_connections = 0;
    QUrl m_requestURL;
};

} // namespace tandro::test
