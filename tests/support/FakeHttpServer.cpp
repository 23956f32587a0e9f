// The loopback HTTP server of the tests that talk to the backend.
#include "support/FakeHttpServer.h"

#include <QDateTime>

namespace tandro::test {

// Accepts loopback connections, cuts each socket's byte stream into whole requests, records them
// and passes each to the handler. The handler's response is written back at once; when it gives
// none, the request is held until answerHeld() takes it. Bytes wait in a buffer kept per socket,
// so a request split over several reads is recorded once, when its last byte is in. The lookups on
// a recorded request work on the raw header list and target, with nothing decoded.
QByteArray RecordedRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return QByteArray();
}

// Tells a header sent with an empty value from a missing one; header() gives an empty array for
// both.
bool RecordedRequest::hasHeader(QByteArrayView name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

QByteArray RecordedRequest::path() const
{
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? target : target.first(mark);
}

QByteArray RecordedRequest::query() const
{
    // For "/items?a=1" the mark is 6, so path() gives "/items" and this gives "a=1".
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? QByteArray() : target.sliced(mark + 1);
}

FakeResponse FakeResponse::json(int status, const QByteArray &body, QList<std::pair<QByteArray, QByteArray>> headers)
{
    headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json; charset=utf-8"));
    return FakeResponse{status, std::move(headers), body};
}

FakeHttpServer::FakeHttpServer(QObject *parent)
    : QObject(parent)
{
    // Port 0 lets the system pick a free port, which url() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            m_connections.insert(socket, Connection());
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                ++m_closedConnections;
                m_connections.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

FakeHttpServer::~FakeHttpServer()
{
    // The sockets die with the server below, after the members their handlers touch.
    for (QTcpSocket *socket : m_connections.keys()) {
        // Disconnected first, because abort() can emit disconnected, and that handler would count
        // the closing and change m_connections.
        socket->disconnect(this);
        socket->abort();
    }
    m_server.close();
}

QUrl FakeHttpServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

int FakeHttpServer::count(QByteArrayView method, QByteArrayView path) const
{
    int result = 0;
    for (const RecordedRequest &request : m_requests) {
        if (request.method == method && request.path() == path) {
            ++result;
        }
    }
    return result;
}

int FakeHttpServer::heldCount() const
{
    int result = 0;
    for (const auto &entry : m_held) {
        // The pointer is null once the client's socket has been deleted, so requests whose client
        // has gone are not counted.
        if (entry.first) {
            ++result;
        }
    }
    return result;
}

void FakeHttpServer::answerHeld(const FakeResponse &response)
{
    // Entries whose socket is gone are dropped on the way, so the response reaches the oldest
    // request that still has one.
    while (!m_held.isEmpty()) {
        const auto entry = m_held.takeFirst();
        if (entry.first) {
            respond(entry.first, entry.second, response);
            return;
        }
    }
}

void FakeHttpServer::onReadyRead(QTcpSocket *socket)
{
    Connection &connection = m_connections[socket];
    connection.buffer += socket->readAll();
    // One read may bring part of a request or several at once, so the loop runs until what is left
    // is incomplete.
    for (;;) {
        const qsizetype headerEnd = connection.buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            return;
        }
        const QList<QByteArray> lines = connection.buffer.first(headerEnd).split('\n');
        RecordedRequest request;
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                continue;
            }
            const QByteArray name = line.first(colon).trimmed();
            const QByteArray value = line.sliced(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                contentLength = value.toLongLong();
            }
        }
        // With the blank line found at 60 and a Content-Length of 5, 60 + 4 + 5 = 69 bytes are
        // needed; with fewer, the buffer stays untouched and the headers are parsed again on the
        // next read.
        if (connection.buffer.size() < headerEnd + 4 + contentLength) {
            return;
        }
        request.body = connection.buffer.mid(headerEnd + 4, contentLength);
        connection.buffer.remove(0, headerEnd + 4 + contentLength);
        // Recorded before the handler runs, so held requests are in requests() and count() too.
        m_requests.append(request);

        const std::optional<FakeResponse> response =
            m_handler ? m_handler(request) : std::optional<FakeResponse>(FakeResponse{404, {}, QByteArray()});
        if (response) {
            respond(socket, request, *response);
        } else {
            m_held.append({QPointer<QTcpSocket>(socket), request});
        }
    }
}

void FakeHttpServer::respond(QTcpSocket *socket, const RecordedRequest &request, const FakeResponse &response)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Answer\r\n";
    bool hasDate = false;
    for (const auto &[name, value] : response.headers) {
        out += name + ": " + value + "\r\n";
        hasDate = hasDate || name.compare("Date", Qt::CaseInsensitive) == 0;
    }
    if (!hasDate) {
        out += "Date: Tue, 01 Sep 2026 10:00:00 GMT\r\n";
    }
    // The length is that of the full body even for HEAD, whose body is left out below.
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
    if (request.method != "HEAD") {
        out += response.body;
    }
    socket->write(out);
}

} // namespace tandro::test
