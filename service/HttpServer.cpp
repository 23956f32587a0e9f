// The HTTP/1.1 connection state machine: head (peeked, so a websocket upgrade can be handed over untouched) within
// a deadline, admission before any body byte is read, body by length or chunks within the admitted limit (into
// memory or a spool file), the answer (now or later), and the next request once that answer has mostly left.
#include "service/HttpServer.h"

#include "service/HttpHeaders.h"
#include "service/JsonText.h"
#include "service/Timestamp.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocketServer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <sys/socket.h>

namespace tandro::service {

Q_LOGGING_CATEGORY(lcHttp, "tandro.service.http")

namespace {

constexpr qint64 MaxHeadBytes = 64 * 1024;
constexpr qint64 MaxTargetBytes = 16 * 1024;
constexpr qint64 MaxChunkLineBytes = 4096;
constexpr qint64 MaxTrailerBytes = 16 * 1024;
constexpr int IdleTimeoutMs = 120 * 1000;
// What the socket takes in ahead of the request being worked on. Past it, the kernel holds further bytes and TCP
// slows the client down, so a client pipelining requests whose answers it doesn't read can't fill memory.
constexpr qint64 ReadBufferBytes = 256 * 1024;
constexpr qint64 BodyReadBytes = 256 * 1024;
// The next request is read only once the previous answer is down to this much unsent output.
constexpr qint64 OutputLowWatermark = 64 * 1024;
// After a last answer the connection swallows what the client still sends (a body nobody will read), so closing
// doesn't reset the connection before the client has read the answer: while bytes keep coming at least every
// LingerIdleMs, up to LingerMaxMs and LingerMaxBytes in all.
constexpr int LingerIdleMs = 2000;
constexpr qint64 LingerMaxMs = 30 * 1000;
constexpr qint64 LingerMaxBytes = 64 * 1024 * 1024;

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
    response.body = compactJson(body);
    response.setHeader("Content-Type", "application/json; charset=utf-8");
    return response;
}

HttpResponse plainError(int status, const char *message)
{
    return HttpResponse::json(status, QJsonObject{{QStringLiteral("message"), QString::fromLatin1(message)}});
}

HttpResponse failedAnswer()
{
    return plainError(500, "The service failed to answer this request.");
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A chunk size or Content-Length in `base`: the value, saturated at the largest qint64 when it is larger still, or
// nothing when the text is not a number. Saturating keeps a size near 2^63 (or past 2^64) from wrapping around the
// limit check.
std::optional<qint64> parseSize(QByteArrayView text, int base)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    constexpr qint64 Max = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (const char c : text) {
        const int digit = base == 16 ? hexValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value > (Max - digit) / base ? Max : value * base + digit;
    }
    return value;
}

} // namespace

BodyFile::BodyFile(QString path, qint64 size, QByteArray md5)
    : m_path(std::move(path))
    , m_size(size)
    , m_md5(std::move(md5))
{}

BodyFile::~BodyFile()
{
    if (!m_taken) {
        QFile::remove(m_path);
    }
}

bool BodyFile::moveTo(const QString &target)
{
    // rename(2) replaces the target in one step; QFile::rename would refuse an existing target.
    if (std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(target).constData()) != 0) {
        qCWarning(lcHttp) << "A streamed body couldn't be moved into place:" << qt_error_string(errno);
        return false;
    }
    m_taken = true;
    return true;
}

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
            return textFromUtf8(QByteArray::fromPercentEncoding(equals < 0 ? QByteArray() : pair.mid(equals + 1)));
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

HttpAdmission HttpAdmission::refused(HttpResponse answer)
{
    HttpAdmission admission;
    admission.refusal = std::move(answer);
    return admission;
}

struct HttpResponder::State
{
    std::function<void(HttpResponse)> deliver;
    bool answered = false;

    ~State()
    {
        if (!answered && deliver) {
            qCWarning(lcHttp) << "A request was dropped without an answer.";
            deliver(failedAnswer());
        }
    }
};

void HttpResponder::respond(HttpResponse response) const
{
    if (!m_state || m_state->answered) {
        return;
    }
    m_state->answered = true;
    m_state->deliver(std::move(response));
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
    case 408:
        return "Request Timeout";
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
        socket->setReadBufferSize(ReadBufferBytes);
        m_idle.setSingleShot(true);
        m_idle.setInterval(IdleTimeoutMs);
        connect(&m_idle, &QTimer::timeout, this, [this] { m_socket->abort(); });
        m_headDeadline.setSingleShot(true);
        m_headDeadline.setInterval(server->m_headTimeout);
        connect(&m_headDeadline, &QTimer::timeout, this,
                [this] { respondAndClose(plainError(408, "The request's headers took too long to arrive.")); });
        m_linger.setSingleShot(true);
        m_linger.setInterval(LingerIdleMs);
        connect(&m_linger, &QTimer::timeout, this, [this] { m_socket->abort(); });
        connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { onBytesWritten(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { finish(); });
        m_idle.start();
        process();
    }

    ~Connection() override { dropSpool(); }

private:
    enum class State {
        head,
        sizedBody,
        chunkSize,
        chunkData,
        chunkDataEnd,
        chunkTrailer,
        answering, // the handler has the request
        flushing,  // answered; the next request waits until the answer has mostly left
        closing,   // a last answer goes out, then what the client still sends is swallowed until it closes
        handedOver,
    };

    void finish()
    {
        if (m_state == State::handedOver) {
            return;
        }
        m_state = State::closing;
        dropSpool();
        deleteLater();
    }

    void onReadyRead()
    {
        m_idle.start();
        if (m_state == State::closing) {
            swallow();
            return;
        }
        process();
    }

    void onBytesWritten()
    {
        m_idle.start();
        if (m_state == State::flushing && m_socket->bytesToWrite() <= OutputLowWatermark) {
            m_state = State::head;
            process();
        } else if (m_state == State::closing && m_socket->bytesToWrite() == 0) {
            halfClose();
        }
    }

    void process()
    {
        // An answer given while a step runs (a handler answering at once) must not start a second loop.
        if (m_processing) {
            return;
        }
        m_processing = true;
        while (step()) {
        }
        m_processing = false;
    }

    // One step of the state machine; false when it needs more bytes or has to wait.
    bool step()
    {
        switch (m_state) {
        case State::head:
            return readHead();
        case State::sizedBody:
            if (!readBody()) {
                return false;
            }
            if (m_remaining == 0) {
                finishBody();
            }
            return true;
        case State::chunkSize:
            return readChunkSize();
        case State::chunkData:
            if (!readBody()) {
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
            if (!m_socket->readLine().trimmed().isEmpty()) {
                respondAndClose(plainError(400, "The request's chunked body is malformed."));
                return false;
            }
            m_state = State::chunkSize;
            return true;
        }
        case State::chunkTrailer: {
            if (!m_socket->canReadLine()) {
                return lineTooLong();
            }
            const QByteArray line = m_socket->readLine();
            m_trailerBytes += line.size();
            if (m_trailerBytes > MaxTrailerBytes) {
                respondAndClose(plainError(431, "The request's trailer fields are too large."));
                return false;
            }
            if (line.trimmed().isEmpty()) {
                finishBody();
            }
            return true;
        }
        case State::answering:
        case State::flushing:
        case State::closing:
        case State::handedOver:
            return false;
        }
        return false;
    }

    bool readChunkSize()
    {
        if (!m_socket->canReadLine()) {
            return lineTooLong();
        }
        const QByteArray line = m_socket->readLine().trimmed();
        const qsizetype semicolon = line.indexOf(';');
        const auto size = parseSize(QByteArrayView(line).first(semicolon < 0 ? line.size() : semicolon).trimmed(), 16);
        if (!size) {
            respondAndClose(plainError(400, "The request's chunked body is malformed."));
            return false;
        }
        if (*size == 0) {
            m_state = State::chunkTrailer;
            return true;
        }
        // m_received never passes m_limit, so this difference can't overflow.
        if (*size > m_limit - m_received) {
            respondAndClose(tooLarge());
            return false;
        }
        m_remaining = *size;
        m_state = State::chunkData;
        return true;
    }

    // Moves what has arrived of the m_remaining body bytes into the body; false when nothing has.
    bool readBody()
    {
        const qint64 wanted = std::min({m_remaining, m_socket->bytesAvailable(), BodyReadBytes});
        if (wanted <= 0) {
            return false;
        }
        const QByteArray chunk = m_socket->read(wanted);
        if (chunk.isEmpty()) {
            return false;
        }
        if (m_spool) {
            if (m_spool->write(chunk) != chunk.size()) {
                qCWarning(lcHttp) << "A streamed body couldn't be written:" << m_spool->errorString();
                respondAndClose(plainError(500, "The service couldn't store the request's body."));
                return false;
            }
            m_spoolHash.addData(chunk);
        } else {
            m_request.body += chunk;
        }
        m_remaining -= chunk.size();
        m_received += chunk.size();
        return true;
    }

    bool lineTooLong()
    {
        if (m_socket->bytesAvailable() > MaxChunkLineBytes) {
            respondAndClose(plainError(400, "The request's chunked body is malformed."));
        }
        return false;
    }

    bool readHead()
    {
        // Blank lines before a request are allowed.
        while (m_socket->bytesAvailable() > 0) {
            char first = 0;
            if (m_socket->peek(&first, 1) != 1 || (first != '\r' && first != '\n')) {
                break;
            }
            m_socket->skip(1);
        }
        if (m_socket->bytesAvailable() == 0) {
            return false;
        }
        // The whole head has one deadline from its first byte: bytes trickling in don't extend it.
        if (!m_headDeadline.isActive()) {
            m_headDeadline.start();
        }
        const QByteArray peeked = m_socket->peek(MaxHeadBytes + 4);
        const qsizetype from = std::max<qsizetype>(0, m_headScanned - 3);
        const qsizetype crlf = peeked.indexOf("\r\n\r\n", from);
        const qsizetype lf = peeked.indexOf("\n\n", from);
        qsizetype end = crlf;
        qsizetype terminator = 4;
        if (lf >= 0 && (crlf < 0 || lf < crlf)) {
            end = lf;
            terminator = 2;
        }
        if (end < 0) {
            m_headScanned = peeked.size();
            if (peeked.size() > MaxHeadBytes) {
                respondAndClose(plainError(431, "The request's headers are too large."));
            }
            return false;
        }
        m_headDeadline.stop();
        m_headScanned = 0;
        m_request = HttpRequest();
        m_request.peer = m_socket->peerAddress();
        if (!parseHead(peeked.left(end))) {
            return false;
        }
        if (isUpgrade()) {
            handOver();
            return false;
        }
        m_socket->skip(end + terminator);
        return admit();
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
        m_answerMethod = m_request.method;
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
                m_socket->skip(m_socket->bytesAvailable());
                respondAndClose(*refusal);
                return;
            }
        }
        m_state = State::handedOver;
        m_idle.stop();
        disconnect(m_socket, nullptr, this, nullptr);
        QTcpSocket *socket = m_socket;
        socket->setParent(nullptr);
        socket->setReadBufferSize(0); // the websocket layer reads whole frames and bounds messages itself
        m_server->m_webSockets->handleConnection(socket);
        deleteLater();
    }

    // Decides on the request from its head alone, then reads its body, if any, within the admitted limit.
    bool admit()
    {
        try {
            m_admission = m_server->m_admit ? m_server->m_admit(m_request)
                                            : HttpAdmission::refused(plainError(404, "Not found."));
        } catch (const std::exception &error) {
            qCWarning(lcHttp) << "A request head couldn't be judged:" << m_request.method << m_request.path
                              << error.what();
            m_admission = HttpAdmission::refused(failedAnswer());
        }
        const QByteArray transfer = m_request.header("transfer-encoding").toLower();
        const QByteArray length = m_request.header("content-length");
        const bool chunked = !transfer.isEmpty() && transfer != "identity";
        if (m_admission.refusal) {
            // An announced body stays unread: the connection ends after the answer.
            if (chunked || (!length.isEmpty() && length != "0")) {
                respondAndClose(*m_admission.refusal);
                return false;
            }
            answer(m_exchange, *m_admission.refusal, false);
            return m_state == State::head;
        }
        m_limit = m_admission.bodyLimit;
        m_received = 0;
        m_trailerBytes = 0;
        if (chunked) {
            if (!transfer.endsWith("chunked")) {
                respondAndClose(plainError(501, "The request's transfer encoding isn't supported."));
                return false;
            }
            if (!openSpool()) {
                return false;
            }
            sendContinue();
            m_state = State::chunkSize;
            return true;
        }
        if (!length.isEmpty()) {
            const auto size = parseSize(length, 10);
            if (!size) {
                respondAndClose(plainError(400, "The request's Content-Length is malformed."));
                return false;
            }
            if (*size > m_limit) {
                respondAndClose(tooLarge());
                return false;
            }
            if (!openSpool()) {
                return false;
            }
            if (*size > 0) {
                sendContinue();
                m_remaining = *size;
                m_state = State::sizedBody;
                return true;
            }
        } else if (!openSpool()) {
            return false;
        }
        finishBody();
        return true;
    }

    // A streamed body goes to a new private file of the spool folder; false (answered) when none can be made.
    bool openSpool()
    {
        if (!m_admission.streamBody) {
            return true;
        }
        const QString name =
            QStringLiteral("body-%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        m_spool = std::make_unique<QFile>(QDir(m_server->m_spoolFolder).filePath(name));
        if (m_server->m_spoolFolder.isEmpty() ||
            !m_spool->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                           QFile::ReadOwner | QFile::WriteOwner)) {
            qCWarning(lcHttp) << "A spool file couldn't be made:" << m_spool->errorString();
            m_spool.reset();
            respondAndClose(plainError(500, "The service couldn't store the request's body."));
            return false;
        }
        m_spoolHash.reset();
        return true;
    }

    void dropSpool()
    {
        if (m_spool) {
            m_spool->close();
            m_spool->remove();
            m_spool.reset();
        }
    }

    void sendContinue()
    {
        if (m_request.header("expect").toLower() == "100-continue") {
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
    }

    HttpResponse tooLarge() const
    {
        return m_admission.tooLarge ? m_admission.tooLarge() : plainError(413, "The request's body is too large.");
    }

    void finishBody()
    {
        if (m_spool) {
            const bool flushed = m_spool->flush();
            m_spool->close();
            if (!flushed) {
                dropSpool();
                respondAndClose(plainError(500, "The service couldn't store the request's body."));
                return;
            }
            m_request.bodyFile = std::make_shared<BodyFile>(m_spool->fileName(), m_received, m_spoolHash.result());
            m_spool.reset();
        }
        dispatch();
    }

    void dispatch()
    {
        m_state = State::answering;
        m_idle.stop(); // the handler may take its time; the client is waiting, not idle
        const quint64 exchange = ++m_exchange;
        auto state = std::make_shared<HttpResponder::State>();
        state->deliver = [connection = QPointer<Connection>(this), exchange](HttpResponse response) {
            if (connection) {
                connection->answer(exchange, response, true);
            }
        };
        const HttpResponder responder(std::move(state));
        auto handler = std::move(m_admission.handler);
        m_admission = HttpAdmission();
        try {
            if (!handler) {
                throw std::logic_error("no handler was admitted");
            }
            handler(std::exchange(m_request, HttpRequest()), responder);
        } catch (const std::exception &error) {
            qCWarning(lcHttp) << "A request failed unexpectedly:" << m_answerMethod << error.what();
            responder.respond(failedAnswer());
        }
    }

    // Sends the answer of exchange `exchange`, then closes or goes on to the next request. `late`: the answer comes
    // from a handler rather than from the head's admission.
    void answer(quint64 exchange, const HttpResponse &response, bool late)
    {
        if (exchange != m_exchange || (late && m_state != State::answering)) {
            return;
        }
        write(response);
        if (!m_keepAlive) {
            closeGracefully();
            return;
        }
        // Out now rather than when the loop next polls for a writable socket: otherwise every answer of a busy
        // moment waits until all the requests that arrived with it have been worked through, and each costs the
        // loop one more round. A failure here closes the connection at once.
        m_socket->flush();
        if (m_state == State::closing) {
            return;
        }
        m_idle.start();
        m_state = m_socket->bytesToWrite() > OutputLowWatermark ? State::flushing : State::head;
        if (late) {
            process();
        }
    }

    void respondAndClose(const HttpResponse &response)
    {
        m_keepAlive = false;
        write(response);
        closeGracefully();
    }

    void closeGracefully()
    {
        m_state = State::closing;
        m_headDeadline.stop();
        dropSpool();
        if (m_socket->bytesToWrite() == 0) {
            halfClose();
        }
    }

    // Ends our side once the answer is out and swallows the rest, so a client still sending a body that will never
    // be read reads its answer instead of a reset connection.
    void halfClose()
    {
        if (m_lingerClock.isValid()) {
            return;
        }
        m_lingerClock.start();
        m_linger.start();
        const qintptr descriptor = m_socket->socketDescriptor();
        if (descriptor < 0 || ::shutdown(int(descriptor), SHUT_WR) != 0) {
            m_socket->disconnectFromHost();
            return;
        }
        swallow();
    }

    void swallow()
    {
        m_swallowed += m_socket->skip(m_socket->bytesAvailable());
        if (!m_lingerClock.isValid()) {
            return; // the last answer is still on its way out
        }
        if (m_swallowed > LingerMaxBytes || m_lingerClock.elapsed() > LingerMaxMs) {
            m_socket->abort();
            return;
        }
        m_linger.start();
    }

    void write(HttpResponse response)
    {
        const auto unsafe = std::find_if(response.headers.cbegin(), response.headers.cend(), [](const auto &header) {
            return !isToken(header.first) || !isSafeHeaderValue(header.second);
        });
        if (unsafe != response.headers.cend()) {
            // A line break in a value would let outside text add headers of its own: such a value is never sent.
            qCWarning(lcHttp) << "An answer with an unsafe header was refused:" << unsafe->first;
            response = failedAnswer();
        }
        QByteArray out =
            "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        for (const auto &[name, value] : response.headers) {
            if (equalsIgnoringCase(name, "content-length") || equalsIgnoringCase(name, "date") ||
                equalsIgnoringCase(name, "connection") || equalsIgnoringCase(name, "transfer-encoding")) {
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
        if (m_answerMethod != "HEAD" && response.status != 204 && response.status != 304) {
            out += response.body;
        }
        m_socket->write(out);
    }

    QTcpSocket *m_socket;
    HttpServer *m_server;
    QTimer m_idle;
    QTimer m_headDeadline;
    QTimer m_linger;
    QElapsedTimer m_lingerClock;
    qint64 m_swallowed = 0;
    State m_state = State::head;
    HttpRequest m_request;
    QByteArray m_answerMethod;
    HttpAdmission m_admission;
    std::unique_ptr<QFile> m_spool;
    // Hashed as it arrives, while the bytes are still in the cache, so storing a large object doesn't read it all
    // again once the last byte is in.
    QCryptographicHash m_spoolHash{QCryptographicHash::Md5};
    qint64 m_remaining = 0;
    qint64 m_received = 0;
    qint64 m_limit = 0;
    qint64 m_trailerBytes = 0;
    qsizetype m_headScanned = 0;
    quint64 m_exchange = 0;
    bool m_keepAlive = true;
    bool m_processing = false;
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
