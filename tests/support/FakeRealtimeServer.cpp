// The loopback realtime server of the tests that talk to the backend.
#include "support/FakeRealtimeServer.h"

#include <QJsonDocument>
#include <QTcpSocket>

namespace tandro::test {

// Plays the server's side of a realtime websocket: each text message is parsed as a JSON array,
// recorded, answered if it is a heartbeat, and then handed to onFrame, from where a test can
// answer through acceptJoin(), reply() or send(). A frame carries its event at index 3 and its
// payload at index 4. One socket is current at a time, and whatever is sent goes to it.
FakeRealtimeServer::FakeRealtimeServer(QObject *parent)
    : QObject(parent)
    , m_server(QStringLiteral("fake realtime"), QWebSocketServer::NonSecureMode)
{
    m_server.listen(QHostAddress::LocalHost, 0);
    // Kept apart from the server, so projectURL() still holds and the port can be taken again
    // after refuseHandshakes() closes it.
    m_port = m_server.serverPort();
    connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket *socket = m_server.nextPendingConnection()) {
            ++m_connections;
            m_requestURL = socket->requestUrl();
            // A new connection replaces the current one, which is cut off first.
            if (m_socket) {
                m_socket->abort();
            }
            m_socket = socket;
            connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
                const QJsonArray frame = QJsonDocument::fromJson(text.toUtf8()).array();
                // Text that is not a JSON array is recorded as an empty one, whose event reads as
                // an empty string.
                m_frames.append(frame);
                if (answerHeartbeats && frame.at(3).toString() == QLatin1String("heartbeat")) {
                    reply(frame, QStringLiteral("ok"), QJsonObject());
                }
                if (onFrame) {
                    onFrame(frame);
                }
            });
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

FakeRealtimeServer::~FakeRealtimeServer()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

QUrl FakeRealtimeServer::projectURL() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QList<QJsonArray> FakeRealtimeServer::framesOf(const QString &event) const
{
    QList<QJsonArray> result;
    for (const QJsonArray &frame : m_frames) {
        if (frame.at(3).toString() == event) {
            result.append(frame);
        }
    }
    return result;
}

void FakeRealtimeServer::send(const QJsonArray &frame)
{
    if (m_socket) {
        m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
    }
}

void FakeRealtimeServer::reply(const QJsonArray &frame, const QString &status, const QJsonObject &response)
{
    // The first three places are copied from the frame being answered, so the client can match the
    // reply to it.
    send(QJsonArray{frame.at(0), frame.at(1), frame.at(2), QStringLiteral("phx_reply"),
                    QJsonObject{{"status", status}, {"response", response}}});
}

void FakeRealtimeServer::acceptJoin(const QJsonArray &join, qint64 firstId)
{
    QJsonArray echoed;
    const QJsonArray bindings = join.at(4).toObject().value("config").toObject().value("postgres_changes").toArray();
    for (const QJsonValue binding : bindings) {
        QJsonObject entry = binding.toObject();
        // Ids follow the order of the bindings: with firstId 100, two bindings get 100 and 101.
        entry.insert("id", firstId++);
        echoed.append(entry);
    }
    reply(join, QStringLiteral("ok"), QJsonObject{{"postgres_changes", echoed}});
}

void FakeRealtimeServer::dropConnection()
{
    if (m_socket) {
        m_socket->abort();
    }
}

void FakeRealtimeServer::refuseHandshakes()
{
    dropConnection();
    // The websocket server has to give up the port before the plain TCP server can listen on it.
    m_server.close();
    m_refuser = std::make_unique<QTcpServer>();
    m_refuser->listen(QHostAddress::LocalHost, m_port);
    connect(m_refuser.get(), &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_refuser->nextPendingConnection()) {
            ++m_connections;
            socket->abort();
            socket->deleteLater();
        }
    });
}

} // namespace tandro::test
