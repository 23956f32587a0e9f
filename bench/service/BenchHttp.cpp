// The benchmarks' HTTP client.
#include "BenchHttp.h"

#include <QTcpSocket>

namespace tandro::service::bench {

BenchHttp::BenchHttp(const QUrl &base, const QHostAddress &from, QObject *parent)
    : QObject(parent)
    , m_base(base)
    , m_from(from)
{}

BenchHttp::~BenchHttp()
{
    // Signals are cut before the abort, whose disconnected signal would otherwise run failAll;
    // callbacks still waiting are dropped without being called.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void BenchHttp::connectIfNeeded()
{
    // A socket still connecting is kept too, so requests sent meanwhile share one connection.
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState) {
        return;
    }
    if (m_socket) {
        // Deleted later, because a callback run from this socket's own signal may call send and
        // arrive here.
        m_socket->deleteLater();
    }
    m_socket = new QTcpSocket(this);
    // Half an answer left from the old connection would be read as the start of the next one.
    m_buffer.clear();
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        while (!m_unsent.empty()) {
            m_socket->write(m_unsent.front());
            m_unsent.pop();
        }
    });
    connect(m_socket, &QTcpSocket::readyRead, this, [this] { readAnswers(); });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] { failAll(); });
    // A refused connection never emits disconnected, so its waiting requests are failed from here.
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] {
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            failAll();
        }
    });
    // Room for a whole answer in the kernel, as a browser's or the app's network stack has: pages of 600 kB
    // shouldn't trickle through in small windows.
    m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 * 1024 * 1024);
    if (!m_from.isNull()) {
        m_socket->bind(m_from);
    }
    m_socket->connectToHost(m_base.host(), quint16(m_base.port()));
}

void BenchHttp::send(const QByteArray &method, const QByteArray &target, const QList<QByteArray> &headers,
                     const QByteArray &body, Done done)
{
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: " + m_base.host().toLatin1() + "\r\n";
    for (const QByteArray &header : headers) {
        request += header + "\r\n";
    }
    // A POST with an empty body still states a length of 0, while a GET without one leaves the
    // header out.
    if (!body.isEmpty() || method == "POST" || method == "PATCH" || method == "PUT") {
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    request += "\r\n" + body;
    connectIfNeeded();
    // Answers carry no request id: the oldest callback gets the next answer, so this queue must
    // keep the order of writing.
    m_waiting.push(std::move(done));
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->write(request);
    } else {
        m_unsent.push(request);
    }
}

BenchReply BenchHttp::sendAndWait(const QByteArray &method, const QByteArray &target, const QList<QByteArray> &headers,
                                  const QByteArray &body)
{
    BenchReply result;
    bool finished = false;
    send(method, target, headers, body, [&](const BenchReply &reply) {
        result = reply;
        finished = true;
    });
    waitUntil([&] { return finished; });
    return result;
}

void BenchHttp::readAnswers()
{
    // One read may bring part of an answer or several, so the loop takes whole answers and leaves
    // the rest buffered.
    m_buffer += m_socket->readAll();
    while (!m_waiting.empty()) {
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            return;
        }
        const QByteArray head = m_buffer.left(headEnd);
        qint64 length = 0;
        const qsizetype at = head.toLower().indexOf("\r\ncontent-length:");
        if (at >= 0) {
            const qsizetype end = head.indexOf("\r\n", at + 2);
            // The searched text is 17 characters with its line break, so the value starts at `at +
            // 17`; as the last header it runs to the end of the head.
            length = head.mid(at + 17, end < 0 ? -1 : end - at - 17).trimmed().toLongLong();
        }
        if (m_buffer.size() < headEnd + 4 + length) {
            m_buffer.reserve(headEnd + 4 + length); // one allocation for the body, not one per read
            return;
        }
        BenchReply reply;
        // In "HTTP/1.1 200 OK" the code is the three characters from index 9.
        reply.status = head.mid(9, 3).toInt();
        reply.body = m_buffer.mid(headEnd + 4, length);
        m_buffer.remove(0, headEnd + 4 + length);
        // Taken off the queue before the call, since the callback may send again.
        Done done = std::move(m_waiting.front());
        m_waiting.pop();
        done(reply);
    }
}

void BenchHttp::failAll()
{
    // Swapped out first, so requests sent by these callbacks join a fresh queue and aren't failed
    // with the old ones.
    std::queue<Done> waiting;
    waiting.swap(m_waiting);
    std::queue<QByteArray>().swap(m_unsent);
    while (!waiting.empty()) {
        waiting.front()(BenchReply());
        waiting.pop();
    }
}

} // namespace tandro::service::bench
