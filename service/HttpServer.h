// A small HTTP/1.1 server on QTcpServer: keep-alive, chunked and sized bodies with per-route limits enforced while
// reading, a Date header on every answer, and websocket upgrades handed to QWebSocketServer after the request was
// checked. Lives on the service's worker thread.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QWebSocketServer;

namespace tandro::service {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest
{
    QByteArray method;   // upper case as sent ("GET")
    QByteArray rawPath;  // the target's path, still percent-encoded
    QString path;        // the decoded path
    QByteArray rawQuery; // after "?", still percent-encoded
    HeaderList headers;  // names in lower case, in arrival order
    QByteArray body;
    QHostAddress peer;

    // The first value of a header (names compare case-insensitively), or empty.
    QByteArray header(QByteArrayView name) const;
    // Every value of a repeated header, in order.
    QList<QByteArray> headerValues(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    // A query parameter's decoded value (the first), or nothing.
    std::optional<QString> queryValue(QStringView name) const;
};

struct HttpResponse
{
    int status = 200;
    HeaderList headers;
    QByteArray body;

    void setHeader(const QByteArray &name, const QByteArray &value);
    QByteArray header(QByteArrayView name) const;

    static HttpResponse json(int status, const QJsonObject &body);
    static HttpResponse json(int status, const QJsonArray &body);
    static HttpResponse empty(int status);
};

class HttpServer final : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;
    // The largest body a request (judged by its head) may carry, and the answer when it carries more.
    using BodyLimit = std::function<qint64(const HttpRequest &head)>;
    using TooLarge = std::function<HttpResponse(const HttpRequest &head)>;
    // Whether a websocket upgrade may proceed: nothing to accept it, else the answer that refuses it.
    using UpgradeCheck = std::function<std::optional<HttpResponse>(const HttpRequest &head)>;

    explicit HttpServer(QObject *parent = nullptr);
    ~HttpServer() override;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    void setBodyLimit(BodyLimit limit) { m_bodyLimit = std::move(limit); }
    void setTooLarge(TooLarge answer) { m_tooLarge = std::move(answer); }
    // Upgrades on `path` go through `check`, then to `sockets` (which must outlive this server's connections).
    void setWebSocketUpgrade(const QString &path, UpgradeCheck check, QWebSocketServer *sockets);

    // Returns false and fills `error` when the address cannot be bound.
    bool listen(const QHostAddress &host, quint16 port, QString *error);
    void close();
    quint16 port() const;

private:
    class Connection;
    friend class Connection;

    QTcpServer *m_server = nullptr;
    Handler m_handler;
    BodyLimit m_bodyLimit;
    TooLarge m_tooLarge;
    QString m_upgradePath;
    UpgradeCheck m_upgradeCheck;
    QWebSocketServer *m_webSockets = nullptr;
};

// Standard reason phrases for the statuses the service answers with.
QByteArray reasonPhrase(int status);

} // namespace tandro::service
