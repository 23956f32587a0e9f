// A small HTTP/1.1 server on QTcpServer: keep-alive, chunked and sized bodies with per-request limits enforced while
// reading, bodies kept in memory or streamed to a file, answers given now or later, a Date header on every answer,
// and websocket upgrades handed to QWebSocketServer after the request was checked. Lives on the service's worker
// thread.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QWebSocketServer;

namespace tandro::service {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// A request body received into a private file of the server's spool folder instead of memory. The file is removed
// when the last holder lets go of it, unless moveTo() took it away first.
class BodyFile
{
public:
    // `md5` is the digest of the whole file, taken while it was written.
    BodyFile(QString path, qint64 size, QByteArray md5);
    ~BodyFile();
    BodyFile(const BodyFile &) = delete;
    BodyFile &operator=(const BodyFile &) = delete;

    QString path() const { return m_path; }
    qint64 size() const { return m_size; }
    QByteArray md5() const { return m_md5; }
    // Renames the file to `target`, replacing any file there in one step; it is then the caller's. False when it
    // can't (the file stays here).
    bool moveTo(const QString &target);

private:
    QString m_path;
    qint64 m_size = 0;
    QByteArray m_md5;
    bool m_taken = false;
};

struct HttpRequest
{
    QByteArray method;                  // upper case as sent ("GET")
    QByteArray rawPath;                 // the target's path, still percent-encoded
    QString path;                       // the decoded path
    QByteArray rawQuery;                // after "?", still percent-encoded
    HeaderList headers;                 // names in lower case, in arrival order
    QByteArray body;                    // the body, unless it was streamed to `bodyFile`
    std::shared_ptr<BodyFile> bodyFile; // the body of a request admitted as streamed (null when it had none)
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

// The way to answer one request, at once or later, on the server's thread. Copies share one answer: the first
// respond() counts and later ones are ignored. When every copy is gone unanswered the client gets a 500, so a
// handler that loses track of a request never leaves its connection hanging. An answer for a client that has gone
// goes nowhere.
class HttpResponder
{
public:
    HttpResponder() = default;

    void respond(HttpResponse response) const;

private:
    friend class HttpServer;
    struct State;
    explicit HttpResponder(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {}

    std::shared_ptr<State> m_state;
};

// What the server does with a request once its head has arrived, decided before any body byte is read.
struct HttpAdmission
{
    // Set: the answer, given at once; the body is never read (the connection closes when one was announced).
    std::optional<HttpResponse> refusal;
    qint64 bodyLimit = 1024 * 1024;
    bool streamBody = false; // into a BodyFile instead of memory
    // The answer to a body past the limit; a plain 413 when unset.
    std::function<HttpResponse()> tooLarge;
    // Gets the whole request; answers through the responder, now or later.
    std::function<void(HttpRequest request, HttpResponder responder)> handler;

    static HttpAdmission refused(HttpResponse answer);
};

class HttpServer final : public QObject
{
    Q_OBJECT

public:
    using Admit = std::function<HttpAdmission(const HttpRequest &head)>;
    // Whether a websocket upgrade may proceed: nothing to accept it, else the answer that refuses it.
    using UpgradeCheck = std::function<std::optional<HttpResponse>(const HttpRequest &head)>;

    explicit HttpServer(QObject *parent = nullptr);
    ~HttpServer() override;

    void setAdmission(Admit admit) { m_admit = std::move(admit); }
    // Where streamed bodies are written (0700, on the same file system as where they are moved to). Must be set
    // before a route streams.
    void setSpoolFolder(const QString &folder) { m_spoolFolder = folder; }
    // The longest a request head may take to arrive from its first byte, however steadily it trickles in.
    void setHeadTimeout(std::chrono::milliseconds timeout) { m_headTimeout = timeout; }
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
    Admit m_admit;
    QString m_spoolFolder;
    std::chrono::milliseconds m_headTimeout{20000};
    QString m_upgradePath;
    UpgradeCheck m_upgradeCheck;
    QWebSocketServer *m_webSockets = nullptr;
};

// Standard reason phrases for the statuses the service answers with.
QByteArray reasonPhrase(int status);

} // namespace tandro::service
