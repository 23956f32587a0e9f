// The HTTP/1.1 connection state machine: head (peeked, so a websocket upgrade can be handed over untouched), body
// by length or chunks within the route's limit, answer, and the next request on the same connection.
#include "service/HttpServer.h"

#include "service/Timestamp.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocketServer>

namespace tandro::service {

Q_LOGGING_CATEGORY(logHttp, "tandro.service.http")

namespace {

constexpr qint64 MaxHeadBytes = 64 * 1024;
constexpr qint64 MaxTargetBytes = 16 * 1024;
constexpr int IdleTimeoutMs = 120 * 1000;

bool equalsIgnoringCase(QByteArrayView a, QByteArrayView b)
{
    return a.size() == b.size() && QByteArray(a.data(), a.size()).compare(b, Qt::CaseInsensitive) == 0;
}

// The value of the first header named `name` (case-insensitively), or null.
const QByteArray *findHeader(const HeaderList &headers, QByteArrayView name)
{
    for (const auto &[key, value] : headers) {
        if (equalsIgnoringCase(key, name)) {
            return &value;
        }
    }
    return nullptr;
}

HttpResponse jsonResponse(int status, const QJsonDocument &body)
{
    HttpResponse response;
    response.status = status;
    response.body = body.toJson(QJsonDocument::Compact);
    response.setHeader("Content-Type", "application/json; charset=utf-8");
    return response;
}

HttpResponse plainError(int status, const char *message)
{
    return HttpResponse::json(status, QJsonObject{{QStringLiteral("message"), QString::fromLatin1(message)}});
}

} // namespace

QByteArray HttpRequest::header(QByteArrayView name) const
{
    const QByteArray *value = findHeader(headers, name);
    return value ? *value : QByteArray();
}

QList<QByteArray> HttpRequest::headerValues(QByteArrayView name) const
{
    QList<QByteArray> values;
    for (const auto &[key, value] : headers) {
        if (equalsIgnoringCase(key, name)) {
            values.append(value);
        }
    }
    return values;
}

bool HttpRequest::hasHeader(QByteArrayView name) const
{
    return findHeader(headers, name) != nullptr;
}

std::optional<QString> HttpRequest::queryValue(QStringView name) const
{
    for (const QByteArray &pair : rawQuery.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArray key = QByteArray::fromPercentEncoding(equals < 0 ? pair : pair.left(equals));
        if (QString::fromUtf8(key) == name) {
            return QString::fromUtf8(QByteArray::fromPercentEncoding(equals < 0 ? QByteArray() : pair.mid(equals + 1)));
        }
    }
    return std::nullopt;
}

void HttpResponse::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &header : headers) {
        if (equalsIgnoringCase(header.first, name)) {
            header.second = value;
            return;
        }
    }
    headers.append({name, value});
}

QByteArray HttpResponse::header(QByteArrayView name) const
{
    const QByteArray *value = findHeader(headers, name);
    return value ? *value : QByteArray();
}

HttpResponse HttpResponse::json(int status, const QJsonObject &body)
{
    return jsonResponse(status, QJsonDocument(body));
}

HttpResponse HttpResponse::json(int status, const QJsonArray &body)
{
    return jsonResponse(status, QJsonDocument(body));
}

HttpResponse HttpResponse::empty(int status)
{
    HttpResponse response;
    response.status = status;
    return response;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Unknown";
    }
}

class HttpServer::Connection final : public QObject
{
public:
    Connection(QTcpSocket *socket, HttpServer *server)
        : QObject(server)
        , m_socket(socket)
        , m_server(server)
    {
        socket->setParent(this);
        m_idle.setSingleShot(true);
        m_idle.setInterval(IdleTimeoutMs);
        connect(&m_idle, &QTimer::timeout, this, [this] { m_socket->abort(); });
        connect(socket, &QTcpSocket::readyRead, this, [this] { process(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { finish(); });
        m_idle.start();
        process();
    }

private:
    enum class State { head, sizedBody, chunkSize, chunkData, chunkDataEnd, chunkTrailer, closing, handedOver };

    void finish()
    {
        if (m_state == State::handedOver) {
            return;
        }
        m_state = State::closing;
        deleteLater();
    }

    void process()
    {
        m_idle.start();
        while (m_state != State::closing && m_state != State::handedOver) {
            if (!step()) {
                break;
            }
        }
    }

    // One step of the state machine; false when it needs more bytes.
    bool step()
    {
        switch (m_state) {
        case State::head:
            return readHead();
        case State::sizedBody:
            if (!readRemaining()) {
                return false;
            }
            if (m_remaining == 0) {
                dispatch();
            }
            return true;
        case State::chunkSize: {
            if (!m_socket->canReadLine()) {
                return lineTooLong();
            }
            const QByteArray line = m_socket->readLine().trimmed();
            const qsizetype semicolon = line.indexOf(';');
            bool ok = false;
            const qint64 size = (semicolon < 0 ? line : line.left(semicolon)).toLongLong(&ok, 16);
            if (!ok || size < 0) {
                respondAndClose(plainError(400, "The request's chunked body is malformed."));
                return false;
            }
            if (size == 0) {
                m_state = State::chunkTrailer;
                return true;
            }
            if (m_request.body.size() + size > m_limit) {
                respondAndClose(tooLarge());
                return false;
            }
            m_remaining = size;
            m_state = State::chunkData;
            return true;
        }
        case State::chunkData:
            if (!readRemaining()) {
                return false;
            }
            if (m_remaining == 0) {
                m_state = State::chunkDataEnd;
            }
            return true;
        case State::chunkDataEnd: {
            if (!m_socket->canReadLine()) {
                return lineTooLong();
            }
            m_socket->readLine();
            m_state = State::chunkSize;
            return true;
        }
        case State::chunkTrailer: {
            if (!m_socket->canReadLine()) {
                return lineTooLong();
            }
            const QByteArray line = m_socket->readLine();
            if (line.trimmed().isEmpty()) {
                dispatch();
            }
            return true;
        }
        case State::closing:
        case State::handedOver:
            return false;
        }
        return false;
    }

    // Adds what has arrived of the m_remaining body bytes to the request; false when nothing has.
    bool readRemaining()
    {
        const QByteArray chunk = m_socket->read(m_remaining);
        if (chunk.isEmpty()) {
            return false;
        }
        m_request.body += chunk;
        m_remaining -= chunk.size();
        return true;
    }

    bool lineTooLong()
    {
        if (m_socket->bytesAvailable() > 4096) {
            respondAndClose(plainError(400, "The request's chunked body is malformed."));
        }
        return false;
    }

    bool readHead()
    {
        const QByteArray peeked = m_socket->peek(MaxHeadBytes + 4);
        qsizetype end = peeked.indexOf("\r\n\r\n");
        qsizetype terminator = 4;
        if (end < 0) {
            end = peeked.indexOf("\n\n");
            terminator = 2;
        }
        if (end < 0) {
            if (peeked.size() > MaxHeadBytes) {
                respondAndClose(plainError(431, "The request's headers are too large."));
            }
            return false;
        }
        // Leading blank lines between requests are allowed.
        if (end == 0) {
            m_socket->read(terminator);
            return true;
        }
        const QByteArray head = peeked.left(end);
        m_request = HttpRequest();
        m_request.peer = m_socket->peerAddress();
        if (!parseHead(head)) {
            return false;
        }
        if (isUpgrade()) {
            handOver();
            return false;
        }
        m_socket->read(end + terminator);
        return startBody();
    }

    bool parseHead(const QByteArray &head)
    {
        QList<QByteArray> lines = head.split('\n');
        for (QByteArray &line : lines) {
            if (line.endsWith('\r')) {
                line.chop(1);
            }
        }
        const QList<QByteArray> requestLine = lines.front().split(' ');
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
            respondAndClose(plainError(400, "The request line is malformed."));
            return false;
        }
        m_request.method = requestLine[0];
        QByteArray target = requestLine[1];
        if (target.size() > MaxTargetBytes) {
            respondAndClose(plainError(414, "The request's address is too long."));
            return false;
        }
        if (target.startsWith("http://") || target.startsWith("https://")) {
            const qsizetype slash = target.indexOf('/', target.indexOf("//") + 2);
            target = slash < 0 ? QByteArray("/") : target.mid(slash);
        }
        if (!target.startsWith('/')) {
            respondAndClose(plainError(400, "The request's address is malformed."));
            return false;
        }
        const qsizetype question = target.indexOf('?');
        m_request.rawPath = question < 0 ? target : target.left(question);
        m_request.rawQuery = question < 0 ? QByteArray() : target.mid(question + 1);
        m_request.path = QUrl::fromPercentEncoding(m_request.rawPath);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray &line = lines[i];
            if (line.isEmpty()) {
                continue;
            }
            if (line.front() == ' ' || line.front() == '\t') {
                respondAndClose(plainError(400, "The request's headers are malformed."));
                return false;
            }
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                respondAndClose(plainError(400, "The request's headers are malformed."));
                return false;
            }
            m_request.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
        }
        const QByteArray connection = m_request.header("connection").toLower();
        if (requestLine[2] == "HTTP/1.0") {
            m_keepAlive = connection.contains("keep-alive");
        } else {
            m_keepAlive = !connection.contains("close");
        }
        return true;
    }

    bool isUpgrade() const
    {
        return m_server->m_webSockets && m_request.method == "GET" &&
               m_request.header("upgrade").toLower() == "websocket" && m_request.path == m_server->m_upgradePath;
    }

    void handOver()
    {
        if (m_server->m_upgradeCheck) {
            if (const auto refusal = m_server->m_upgradeCheck(m_request)) {
                m_keepAlive = false;
                m_socket->read(m_socket->bytesAvailable());
                respondAndClose(*refusal);
                return;
            }
        }
        m_state = State::handedOver;
        m_idle.stop();
        disconnect(m_socket, nullptr, this, nullptr);
        QTcpSocket *socket = m_socket;
        socket->setParent(nullptr);
        m_server->m_webSockets->handleConnection(socket);
        deleteLater();
    }

    bool startBody()
    {
        const QByteArray transfer = m_request.header("transfer-encoding").toLower();
        const QByteArray length = m_request.header("content-length");
        m_limit = m_server->m_bodyLimit ? m_server->m_bodyLimit(m_request) : 1024 * 1024;
        if (!transfer.isEmpty() && transfer != "identity") {
            if (!transfer.endsWith("chunked")) {
                respondAndClose(plainError(501, "The request's transfer encoding isn't supported."));
                return false;
            }
            sendContinue();
            m_state = State::chunkSize;
            return true;
        }
        if (!length.isEmpty()) {
            bool ok = false;
            const qint64 size = length.toLongLong(&ok);
            if (!ok || size < 0) {
                respondAndClose(plainError(400, "The request's Content-Length is malformed."));
                return false;
            }
            if (size > m_limit) {
                respondAndClose(tooLarge());
                return false;
            }
            if (size == 0) {
                dispatch();
                return true;
            }
            sendContinue();
            m_remaining = size;
            m_state = State::sizedBody;
            return true;
        }
        dispatch();
        return true;
    }

    void sendContinue()
    {
        if (m_request.header("expect").toLower() == "100-continue") {
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
    }

    HttpResponse tooLarge() const
    {
        if (m_server->m_tooLarge) {
            return m_server->m_tooLarge(m_request);
        }
        return plainError(413, "The request's body is too large.");
    }

    void dispatch()
    {
        HttpResponse response;
        try {
            response = m_server->m_handler ? m_server->m_handler(m_request) : plainError(404, "Not found.");
        } catch (const std::exception &error) {
            qCWarning(logHttp) << "A request failed unexpectedly:" << m_request.method << m_request.path
                               << error.what();
            response = plainError(500, "The service failed to answer this request.");
        }
        write(response);
        if (!m_keepAlive) {
            m_state = State::closing;
            m_socket->disconnectFromHost();
            return;
        }
        m_state = State::head;
    }

    void respondAndClose(const HttpResponse &response)
    {
        m_keepAlive = false;
        write(response);
        m_state = State::closing;
        m_socket->disconnectFromHost();
    }

    void write(const HttpResponse &response)
    {
        QByteArray out =
            "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        for (const auto &[name, value] : response.headers) {
            if (equalsIgnoringCase(name, "content-length") || equalsIgnoringCase(name, "date") ||
                equalsIgnoringCase(name, "connection")) {
                continue;
            }
            out += name + ": " + value + "\r\n";
        }
        out += "Date: " + httpDate() + "\r\n";
        if (response.status != 204 && response.status != 304 && response.status >= 200) {
            out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        }
        out += m_keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
        out += "\r\n";
        if (m_request.method != "HEAD" && response.status != 204 && response.status != 304) {
            out += response.body;
        }
        m_socket->write(out);
    }

    QTcpSocket *m_socket;
    HttpServer *m_server;
    QTimer m_idle;
    State m_state = State::head;
    HttpRequest m_request;
    qint64 m_remaining = 0;
    qint64 m_limit = 0;
    bool m_keepAlive = true;
};

HttpServer::HttpServer(QObject *parent)
    : QObject(parent)
{}

HttpServer::~HttpServer()
{
    close();
}

void HttpServer::setWebSocketUpgrade(const QString &path, UpgradeCheck check, QWebSocketServer *sockets)
{
    m_upgradePath = path;
    m_upgradeCheck = std::move(check);
    m_webSockets = sockets;
}

bool HttpServer::listen(const QHostAddress &host, quint16 port, QString *error)
{
    close();
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            new Connection(socket, this);
        }
    });
    if (!m_server->listen(host, port)) {
        if (error) {
            *error = m_server->errorString();
        }
        delete m_server;
        m_server = nullptr;
        return false;
    }
    return true;
}

void HttpServer::close()
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    // Connections are children of this server; drop the open ones.
    const auto connections = findChildren<Connection *>(Qt::FindDirectChildrenOnly);
    for (Connection *connection : connections) {
        delete connection;
    }
}

quint16 HttpServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

} // namespace tandro::service
