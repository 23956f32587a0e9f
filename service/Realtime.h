// Realtime over websockets at /realtime/v1/websocket, Phoenix protocol 2 (arrays) or 1 (objects): channel joins
// with postgres_changes registrations, each authorised against the channel token's user whatever its filter says;
// one change message per committed row change to each of the owner's channels with a matching registration, in
// commit order; heartbeats, token updates, leave, and expiry. Lives on the service's worker thread.
#pragma once

#include "service/HttpServer.h"
#include "service/Rows.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;
class QWebSocket;
class QWebSocketServer;

namespace tandro::service {

class Auth;
class Secrets;

class Realtime final : public QObject
{
    Q_OBJECT

public:
    Realtime(const Auth &auth, const Secrets &secrets, std::chrono::seconds idleTimeout, QObject *parent = nullptr);
    ~Realtime() override;

    QWebSocketServer *server() const { return m_server; }
    // The gateway's check of an upgrade request: the publishable key must come along.
    std::optional<HttpResponse> checkUpgrade(const HttpRequest &head) const;

    // Sends committed changes to their owners' channels.
    void publish(const std::vector<ChangeEvent> &events);
    // Drops every socket at once, as a network failure would.
    void dropAll();
    int connectionCount() const { return int(m_clients.size()); }
    // Told the connection count whenever it changes.
    void setCountListener(std::function<void(int)> listener) { m_countListener = std::move(listener); }

private:
    struct Binding
    {
        qint64 id = 0;
        QString event; // "*", "INSERT", "UPDATE", "DELETE"
        QString table;
    };
    struct Channel
    {
        QString topic;
        QString joinRef;
        QString userId;
        QByteArray accessToken;
        qint64 expiresAt = 0;
        std::vector<Binding> bindings;
    };
    struct Client
    {
        QWebSocket *socket = nullptr;
        bool arrays = true;   // protocol 2
        bool closing = false; // dropped for reading too slowly; sends nothing more
        QHash<QString, Channel> channels;
        QHash<QString, int> channelsPerUser; // how many of `channels` belong to each user
        QElapsedTimer lastHeard;
    };

    void accept();
    void receive(Client &client, const QString &text);
    void join(Client &client, const QJsonValue &joinRef, const QJsonValue &ref, const QString &topic,
              const QJsonObject &payload);
    void leave(Client &client, const QJsonValue &joinRef, const QJsonValue &ref, const QString &topic);
    void updateToken(Client &client, const QString &topic, const QJsonObject &payload);
    void closeChannel(Client &client, const QString &topic, const QString &message);
    void send(Client &client, const QJsonValue &joinRef, const QJsonValue &ref, const QString &topic,
              const QString &event, const QJsonObject &payload);
    void reply(Client &client, const QJsonValue &joinRef, const QJsonValue &ref, const QString &topic, bool ok,
               const QJsonObject &response);
    void sweep();
    void forget(QWebSocket *socket);
    // Channels enter and leave a client only through these, which keep m_byUser in step.
    void addChannel(Client &client, Channel channel);
    std::optional<Channel> removeChannel(Client &client, const QString &topic);
    void countChanged();

    const Auth &m_auth;
    const Secrets &m_secrets;
    std::chrono::seconds m_idleTimeout;
    QWebSocketServer *m_server = nullptr;
    QTimer *m_sweep = nullptr;
    std::vector<std::unique_ptr<Client>> m_clients;
    QHash<QString, QSet<Client *>> m_byUser; // channels' users to their clients
    QHash<QString, QJsonArray> m_columns;    // the realtime "columns" list of each table
    std::function<void(int)> m_countListener;
    int m_sweepCount = 0;
};

} // namespace tandro::service
