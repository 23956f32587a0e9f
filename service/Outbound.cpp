// One outbound exchange: lookups, the address check, connections and redirects until an answer.
#include "service/Outbound.h"

#include <QHostInfo>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace tandro::service {
namespace {

// Bounds the head alone; onData adds the request's maxBodyBytes to it to limit the whole buffer.
constexpr qsizetype MaxAnswerHeadBytes = 16 * 1024;

bool inV4Range(quint32 address, quint32 network, int bits)
{
    // Shifting a 32-bit value by 32 is undefined in C++, hence the separate case for 0 bits. With
    // 8 bits the mask is 0xFF000000, so 0x0A010203 matches the network 0x0A000000.
    const quint32 mask = bits == 0 ? 0 : ~quint32(0) << (32 - bits);
    return (address & mask) == (network & mask);
}

// The body of a chunked answer, as far as it arrived.
QByteArray dechunk(const QByteArray &body)
{
    QByteArray out;
    qsizetype at = 0;
    while (at < body.size()) {
        const qsizetype lineEnd = body.indexOf("\r\n", at);
        // The size line itself was cut off, so what is decoded so far is the result.
        if (lineEnd < 0) {
            break;
        }
        bool ok = false;
        // The size is hexadecimal and may be followed by extensions after a semicolon: "1a;x=1" is
        // 26 bytes.
        const qint64 size = body.mid(at, lineEnd - at).split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok || size <= 0) {
            break;
        }
        // A chunk that runs past what arrived (a size the peer made up, however large) is its last.
        const qsizetype data = lineEnd + 2;
        // Compared by subtraction, as adding a huge size to the offset could overflow.
        if (size >= body.size() - data) {
            out += body.mid(data);
            break;
        }
        out += body.mid(data, size);
        // Skips the data and the line break behind it. In "4\r\nabcd\r\n0\r\n\r\n" the data starts
        // at 3, so the next size line is at 3 + 4 + 2 = 9.
        at = data + size + 2;
    }
    return out;
}

// Searches from the second line, as the first is the status line, and returns the first match.
// Splitting at '\n' leaves a '\r' on each line, which trimming the value removes.
QByteArray headerOf(const QByteArray &head, QByteArrayView name)
{
    const QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0 && lines[i].left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            return lines[i].mid(colon + 1).trimmed();
        }
    }
    return QByteArray();
}

// One request from start to answer, redirects included. Each hop runs go, connectTo, sendRequest
// and onData; redirect leads back to go, so a new address passes the same checks. Every outcome
// ends in finish, which calls m_done and schedules the object's deletion.
class Exchange final : public QObject
{
public:
    using Done = std::function<void(OutboundAnswer)>;

    Exchange(OutboundRequest request, Done done, QObject *parent)
        : QObject(parent)
        , m_request(std::move(request))
        , m_url(m_request.url)
        , m_done(std::move(done))
    {
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] { finish(OutboundAnswer::Failure::timeout); });
        // Started once and never restarted, so the limit covers lookups, connections and all
        // redirects together.
        m_deadline.start(m_request.timeLimit);
    }

    void start() { go(); }

private:
    void go()
    {
        if (!isWebUrl(m_url)) {
            finish(OutboundAnswer::Failure::notWeb);
            return;
        }
        QHostAddress literal;
        // An address written as numbers needs no lookup but still goes through the policy in
        // connectTo.
        if (literal.setAddress(m_url.host())) {
            connectTo({literal});
            return;
        }
        m_lookup = QHostInfo::lookupHost(m_url.host(), this, [this](const QHostInfo &info) {
            // Cleared first, so that finish doesn't try to abort a lookup that has already ended.
            m_lookup = -1;
            if (info.error() != QHostInfo::NoError) {
                finish(OutboundAnswer::Failure::lookup);
                return;
            }
            connectTo(info.addresses());
        });
    }

    quint16 port() const { return quint16(m_url.port(m_url.scheme().toLower() == u"https" ? 443 : 80)); }

    void connectTo(const QList<QHostAddress> &addresses)
    {
        // Every address the name has must be allowed: a name that points inside as well as outside is refused.
        const auto allowed = [this](const QHostAddress &address) {
            return !m_request.allowAddress || m_request.allowAddress(address, port());
        };
        // The empty list needs its own test because all_of is true for it.
        if (addresses.isEmpty() || !std::all_of(addresses.begin(), addresses.end(), allowed)) {
            finish(OutboundAnswer::Failure::refusedAddress);
            return;
        }
        // Clears what the previous hop left. With an old m_headEnd, onData would skip the new head
        // and onEnd would take a failed connection for an answer.
        m_buffer.clear();
        m_status = 0;
        m_headEnd = -1;
        QTcpSocket *socket = nullptr;
        if (m_url.scheme().toLower() == u"https") {
            auto *ssl = new QSslSocket(this);
            ssl->setPeerVerifyName(m_url.host());
            socket = ssl;
            connect(ssl, &QSslSocket::encrypted, this, [this] { sendRequest(); });
            // Connects to the checked address, not the name, and passes the name only for the
            // certificate check. The request waits for encrypted, so nothing is written before the
            // TLS handshake is done.
            ssl->connectToHostEncrypted(addresses.front().toString(), port(), m_url.host());
        } else {
            socket = new QTcpSocket(this);
            connect(socket, &QTcpSocket::connected, this, [this] { sendRequest(); });
            socket->connectToHost(addresses.front(), port());
        }
        m_socket = socket;
        // Each handler gets its own socket to compare with m_socket, so a signal from a socket
        // already dropped has no effect.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { onEnd(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { onEnd(socket); });
    }

    void sendRequest()
    {
        QByteArray target = m_url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty()) {
            target = "/";
        }
        if (m_url.hasQuery()) {
            target += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
        }
        QByteArray host = QUrl::toAce(m_url.host());
        // QUrl gives -1 when the URL names no port; the Host header then carries the name alone.
        if (m_url.port() > 0) {
            host += ':' + QByteArray::number(m_url.port());
        }
        QByteArray head = m_request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
        for (const auto &[name, value] : m_request.headers) {
            head += name + ": " + value + "\r\n";
        }
        // A GET without a body sends no length, while other methods send one even when it is 0.
        if (!m_request.body.isEmpty() || m_request.method != "GET") {
            head += "Content-Length: " + QByteArray::number(m_request.body.size()) + "\r\n";
        }
        // Asks the peer to close after the answer, which is what ends a body that has no
        // Content-Length; see onEnd.
        head += "Connection: close\r\n\r\n";
        m_socket->write(head + m_request.body);
    }

    void onData(QTcpSocket *socket)
    {
        if (socket != m_socket) {
            return;
        }
        // Reads no more than keeps the buffer within the head bound plus maxBodyBytes plus one
        // byte.
        m_buffer += socket->read(MaxAnswerHeadBytes + m_request.maxBodyBytes - m_buffer.size() + 1);
        if (m_headEnd < 0) {
            // Searches the whole buffer each time, since the blank line may be split between two
            // reads.
            m_headEnd = m_buffer.indexOf("\r\n\r\n");
            // However it arrived, in one read or many: past the bound, the rest could never be read off the socket
            // and would pile up in its buffer until the time ran out.
            if (m_headEnd > MaxAnswerHeadBytes || (m_headEnd < 0 && m_buffer.size() > MaxAnswerHeadBytes)) {
                // Tells finish that there is no head to hand on.
                m_headEnd = -1;
                finish(OutboundAnswer::Failure::unreadable);
                return;
            }
            if (m_headEnd < 0) {
                return;
            }
            // "HTTP/1.1 200 OK" splits into three parts, the second being the status. A line
            // without a readable number gives 0.
            const QList<QByteArray> status = m_buffer.left(m_buffer.indexOf("\r\n")).split(' ');
            m_status = status.size() >= 2 ? status[1].toInt() : 0;
            // 304 lies in the redirect range but sends the client nowhere, so it is returned as
            // the answer.
            if (m_status >= 300 && m_status < 400 && m_status != 304 && m_request.maxRedirects > 0) {
                redirect();
                return;
            }
            // Body bytes that came in the same read as the head are still handed on.
            if (m_request.wantsBody && !m_request.wantsBody(m_status)) {
                finish(OutboundAnswer::Failure::none);
                return;
            }
        }
        const qsizetype bodySize = m_buffer.size() - (m_headEnd + 4);
        bool ok = false;
        // With no Content-Length, ok is false and the body runs until the peer closes or
        // maxBodyBytes is reached. Chunked answers usually end this way, as the chunks are decoded
        // only in finish.
        const qint64 length = headerOf(m_buffer.left(m_headEnd), "content-length").toLongLong(&ok);
        if (bodySize >= m_request.maxBodyBytes || (ok && bodySize >= length)) {
            finish(OutboundAnswer::Failure::none);
        }
    }

    void redirect()
    {
        const QUrl next = m_url.resolved(QUrl(QString::fromUtf8(headerOf(m_buffer.left(m_headEnd), "location"))));
        // Counted before comparing: with a limit of 2, the third redirect fails. m_url still names
        // the page that sent it.
        if (++m_redirects > m_request.maxRedirects) {
            finish(OutboundAnswer::Failure::tooManyRedirects);
            return;
        }
        // The old socket must go before the next hop, or its closing would reach onEnd as the end
        // of this exchange.
        dropSocket();
        m_url = next;
        go();
    }

    void onEnd(QTcpSocket *socket)
    {
        if (socket == m_socket) {
            // A close after the head is the normal end of an answer; before it, the connection
            // failed.
            finish(m_headEnd >= 0 ? OutboundAnswer::Failure::none : OutboundAnswer::Failure::connection);
        }
    }

    void finish(OutboundAnswer::Failure failure)
    {
        // An empty m_done marks an exchange that is already over, so the callback runs at most
        // once.
        if (!m_done) {
            return;
        }
        m_deadline.stop();
        if (m_lookup >= 0) {
            QHostInfo::abortHostLookup(m_lookup);
        }
        OutboundAnswer answer;
        answer.failure = failure;
        answer.url = m_url;
        // A timeout after the head came still delivers what arrived. After too many redirects the
        // last redirect's head is held back.
        if (m_headEnd >= 0 && failure != OutboundAnswer::Failure::tooManyRedirects) {
            answer.status = m_status;
            answer.head = m_buffer.left(m_headEnd);
            // The cut comes before de-chunking, so chunk size lines count towards maxBodyBytes.
            answer.body = m_buffer.mid(m_headEnd + 4, m_request.maxBodyBytes);
            if (answer.header("transfer-encoding").toLower().contains("chunked")) {
                answer.body = dechunk(answer.body);
            }
        }
        dropSocket();
        // Moved out and cleared before the call, so anything that reaches finish again meanwhile
        // returns at once.
        Done done = std::move(m_done);
        m_done = nullptr;
        done(std::move(answer));
        // Deleted later because finish often runs inside a signal of the socket or timer this
        // object owns.
        deleteLater();
    }

    void dropSocket()
    {
        if (m_socket) {
            // Disconnected before abort, which can emit disconnected at once and would call onEnd.
            m_socket->disconnect(this);
            m_socket->abort();
            m_socket->deleteLater();
            m_socket = nullptr;
        }
    }

    // Must stay declared before m_url, whose initialiser reads the URL out of it.
    OutboundRequest m_request;
    QUrl m_url;
    Done m_done;
    QTimer m_deadline;
    int m_lookup = -1;
    int m_redirects = 0;
    QTcpSocket *m_socket = nullptr;
    QByteArray m_buffer;
    // Offset of the blank line that ends the head, or -1 until it is found; the body starts 4
    // bytes later.
    qsizetype m_headEnd = -1;
    int m_status = 0;
};

} // namespace

namespace {

// Public means lying in none of the listed networks, each given as its first address and prefix
// length.
bool isPublicV4(quint32 a)
{
    const std::pair<quint32, int> refused[] = {
        {0x00000000, 8},  {0x0A000000, 8},  {0x64400000, 10}, {0x7F000000, 8},  {0xA9FE0000, 16},
        {0xAC100000, 12}, {0xC0000000, 24}, {0xC0000200, 24}, {0xC0A80000, 16}, {0xC6120000, 15},
        {0xC6336400, 24}, {0xCB007100, 24}, {0xE0000000, 4},  {0xF0000000, 4},
    };
    return std::none_of(std::begin(refused), std::end(refused),
                        [a](const auto &range) { return inV4Range(a, range.first, range.second); });
}

// The four bytes of `bytes` from `at`, as an IPv4 address.
quint32 v4At(const Q_IPV6ADDR &bytes, int at)
{
    // The first byte is the highest: 1, 2, 3, 4 gives 0x01020304. The casts keep the shifts
    // unsigned.
    return quint32(bytes[at]) << 24 | quint32(bytes[at + 1]) << 16 | quint32(bytes[at + 2]) << 8 | bytes[at + 3];
}

// Compares as many bytes as the prefix has, so a prefix may have at most 16.
bool startsWith(const Q_IPV6ADDR &bytes, std::initializer_list<quint8> prefix)
{
    return std::equal(prefix.begin(), prefix.end(), bytes.c);
}

} // namespace

// Plain IPv4 is judged by isPublicV4, IPv6 by the IPv4 address it carries or else by Qt's own
// classes; any other protocol is refused.
bool isPublicAddress(const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        return isPublicV4(address.toIPv4Address());
    }
    if (address.protocol() != QAbstractSocket::IPv6Protocol) {
        return false;
    }
    // Forms that carry an IPv4 address reach, or are translated to, that address: it is the one judged.
    const Q_IPV6ADDR b = address.toIPv6Address();
    if (startsWith(b, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) ||          // IPv4-compatible, "::" and "::1" too
        startsWith(b, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff}) ||    // IPv4-mapped
        startsWith(b, {0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0}) ||    // IPv4-translated
        startsWith(b, {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0})) { // NAT64
        return isPublicV4(v4At(b, 12));
    }
    if (startsWith(b, {0, 0x64, 0xff, 0x9b, 0, 1})) {
        return false; // NAT64 of a local network, which places the IPv4 address as it likes
    }
    if (startsWith(b, {0x20, 0x02})) {
        return isPublicV4(v4At(b, 2)); // 6to4
    }
    // Both addresses must be public. A stored client address of 0xF5FFFFFE inverts to 0x0A000001,
    // which is refused.
    if (startsWith(b, {0x20, 0x01, 0, 0})) {
        // Teredo: its server, and its client's address stored inverted.
        return isPublicV4(v4At(b, 4)) && isPublicV4(~v4At(b, 12));
    }
    // isGlobal isn't enough by itself: Qt counts unique local addresses as global.
    return address.isGlobal() && !address.isUniqueLocalUnicast() && !address.isSiteLocal() && !address.isLinkLocal() &&
           !address.isLoopback() && !address.isMulticast();
}

// go calls this on every hop, so a redirect to another scheme ends the exchange.
bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

QByteArray OutboundAnswer::header(QByteArrayView name) const
{
    return headerOf(head, name);
}

// The callback can run before this returns, for example when the URL isn't a web address or names
// a refused address in numbers. Callers must have their state ready first.
void sendOutbound(OutboundRequest request, std::function<void(OutboundAnswer)> done, QObject *parent)
{
    auto *exchange = new Exchange(std::move(request), std::move(done), parent);
    exchange->start();
}

} // namespace tandro::service
