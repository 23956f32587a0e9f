// Fetching a page for its preview over a socket of our own, connected to the address that was checked, so no
// second lookup can lead the request elsewhere.
#include "service/Previews.h"

#include "service/AgentApi.h"
#include "service/Timestamp.h"

#include <QHostInfo>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace tandro::service {
namespace {

constexpr qsizetype MaxHeadBytes = 16 * 1024;
constexpr qsizetype MaxTitleLength = 300;
constexpr int PreviewsPerMinute = 60;

bool inV4Range(quint32 address, quint32 network, int bits)
{
    const quint32 mask = bits == 0 ? 0 : ~quint32(0) << (32 - bits);
    return (address & mask) == (network & mask);
}

QString decodeEntities(QString text)
{
    static const QRegularExpression entity(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]{2,8});"));
    QString out;
    qsizetype last = 0;
    auto it = entity.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        const QString name = match.captured(1);
        QString replacement = match.captured(0);
        if (name.startsWith(u'#')) {
            bool ok = false;
            const uint code = name.startsWith(QStringLiteral("#x"), Qt::CaseInsensitive) ? name.mid(2).toUInt(&ok, 16)
                                                                                         : name.mid(1).toUInt(&ok, 10);
            if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                const char32_t c = code;
                replacement = QString::fromUcs4(&c, 1);
            }
        } else {
            static const QHash<QString, QString> named{
                {QStringLiteral("amp"), QStringLiteral("&")},  {QStringLiteral("lt"), QStringLiteral("<")},
                {QStringLiteral("gt"), QStringLiteral(">")},   {QStringLiteral("quot"), QStringLiteral("\"")},
                {QStringLiteral("apos"), QStringLiteral("'")}, {QStringLiteral("nbsp"), QStringLiteral(" ")}};
            replacement = named.value(name.toLower(), replacement);
        }
        out += replacement;
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

// The value of attribute `name` in the text of one tag.
QString attribute(const QString &tag, const QString &name)
{
    const QRegularExpression pattern(
        QStringLiteral("\\s%1\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))").arg(QRegularExpression::escape(name)),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(tag);
    if (!match.hasMatch()) {
        return QString();
    }
    for (int i = 1; i <= 3; ++i) {
        if (match.capturedStart(i) >= 0) {
            return decodeEntities(match.captured(i));
        }
    }
    return QString();
}

bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

// The body of a chunked answer, as far as it arrived.
QByteArray dechunk(const QByteArray &body)
{
    QByteArray out;
    qsizetype at = 0;
    while (at < body.size()) {
        const qsizetype lineEnd = body.indexOf("\r\n", at);
        if (lineEnd < 0) {
            break;
        }
        bool ok = false;
        const qint64 size = body.mid(at, lineEnd - at).split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok || size <= 0) {
            break;
        }
        // A chunk that runs past what arrived (a size the page made up, however large) is its last.
        const qsizetype data = lineEnd + 2;
        if (size >= body.size() - data) {
            out += body.mid(data);
            break;
        }
        out += body.mid(data, size);
        at = data + size + 2;
    }
    return out;
}

// One preview: lookups, connections and redirects until an answer, on the service's worker thread.
class Fetch final : public QObject
{
public:
    using Done = std::function<void(HttpResponse)>;

    Fetch(QUrl url, quint16 loopbackPort, Done done, QObject *parent)
        : QObject(parent)
        , m_original(url)
        , m_url(std::move(url))
        , m_loopbackPort(loopbackPort)
        , m_done(std::move(done))
    {
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] { timedOut(); });
        m_deadline.start(Previews::TimeLimit);
    }

    void start() { go(); }

private:
    void go()
    {
        if (!isWebUrl(m_url)) {
            finish(agentError(400, QStringLiteral("Only http and https links have previews.")));
            return;
        }
        QHostAddress literal;
        if (literal.setAddress(m_url.host())) {
            connectTo({literal});
            return;
        }
        m_lookup = QHostInfo::lookupHost(m_url.host(), this, [this](const QHostInfo &info) {
            m_lookup = -1;
            if (info.error() != QHostInfo::NoError) {
                finish(agentError(502, QStringLiteral("That page's address couldn't be found.")));
                return;
            }
            connectTo(info.addresses());
        });
    }

    bool allowed(const QHostAddress &address) const
    {
        return isPublicAddress(address) || (m_loopbackPort != 0 && address.isLoopback() && port() == m_loopbackPort);
    }

    quint16 port() const { return quint16(m_url.port(m_url.scheme().toLower() == u"https" ? 443 : 80)); }

    void connectTo(const QList<QHostAddress> &addresses)
    {
        // Every address the name has must be allowed: a name that points inside as well as outside is refused.
        if (addresses.isEmpty() ||
            !std::all_of(addresses.begin(), addresses.end(), [this](const QHostAddress &a) { return allowed(a); })) {
            finish(agentError(400, QStringLiteral("That address can't be previewed.")));
            return;
        }
        m_buffer.clear();
        m_status = 0;
        m_headEnd = -1;
        const bool secure = m_url.scheme().toLower() == u"https";
        QTcpSocket *socket = nullptr;
        if (secure) {
            auto *ssl = new QSslSocket(this);
            ssl->setPeerVerifyName(m_url.host());
            socket = ssl;
            connect(ssl, &QSslSocket::encrypted, this, [this] { sendRequest(); });
            ssl->connectToHostEncrypted(addresses.front().toString(), port(), m_url.host());
        } else {
            socket = new QTcpSocket(this);
            connect(socket, &QTcpSocket::connected, this, [this] { sendRequest(); });
            socket->connectToHost(addresses.front(), port());
        }
        m_socket = socket;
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
        if (m_url.port() > 0) {
            host += ':' + QByteArray::number(m_url.port());
        }
        m_socket->write("GET " + target + " HTTP/1.1\r\nHost: " + host +
                        "\r\nUser-Agent: Tandro link preview\r\nAccept: text/html,application/xhtml+xml\r\n"
                        "Accept-Encoding: identity\r\nConnection: close\r\n\r\n");
    }

    QByteArray header(QByteArrayView name) const
    {
        const QList<QByteArray> lines = m_buffer.left(m_headEnd).split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0 && lines[i].left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
                return lines[i].mid(colon + 1).trimmed();
            }
        }
        return QByteArray();
    }

    void onData(QTcpSocket *socket)
    {
        if (socket != m_socket) {
            return;
        }
        m_buffer += socket->read(MaxHeadBytes + Previews::MaxBytes - m_buffer.size() + 1);
        if (m_headEnd < 0) {
            m_headEnd = m_buffer.indexOf("\r\n\r\n");
            if (m_headEnd < 0) {
                if (m_buffer.size() > MaxHeadBytes) {
                    finish(agentError(502, QStringLiteral("That page's answer couldn't be read.")));
                }
                return;
            }
            const QList<QByteArray> status = m_buffer.left(m_buffer.indexOf("\r\n")).split(' ');
            m_status = status.size() >= 2 ? status[1].toInt() : 0;
            if (m_status >= 300 && m_status < 400 && m_status != 304) {
                redirect();
                return;
            }
            if (m_status != 200) {
                finish(agentError(502, QStringLiteral("That page couldn't be fetched.")));
                return;
            }
        }
        const qsizetype bodySize = m_buffer.size() - (m_headEnd + 4);
        bool ok = false;
        const qint64 length = header("content-length").toLongLong(&ok);
        if (bodySize >= Previews::MaxBytes || (ok && bodySize >= length)) {
            answerPage();
        }
    }

    void redirect()
    {
        const QUrl next = m_url.resolved(QUrl(QString::fromUtf8(header("location"))));
        if (++m_redirects > Previews::MaxRedirects) {
            finish(agentError(502, QStringLiteral("That page redirects too often.")));
            return;
        }
        dropSocket();
        m_url = next;
        go();
    }

    void onEnd(QTcpSocket *socket)
    {
        if (socket != m_socket) {
            return;
        }
        if (m_headEnd >= 0 && m_status == 200) {
            answerPage();
        } else {
            finish(agentError(502, QStringLiteral("That page couldn't be fetched.")));
        }
    }

    void timedOut()
    {
        if (m_headEnd >= 0 && m_status == 200) {
            answerPage(); // a page that never ends gives what came in time
        } else {
            finish(agentError(502, QStringLiteral("That page took too long to answer.")));
        }
    }

    void answerPage()
    {
        QByteArray body = m_buffer.mid(m_headEnd + 4, Previews::MaxBytes);
        if (header("transfer-encoding").toLower().contains("chunked")) {
            body = dechunk(body);
        }
        const QByteArray type = header("content-type").toLower();
        const bool html = type.isEmpty() || type.startsWith("text/html") || type.startsWith("application/xhtml");
        PageSummary summary;
        if (html) {
            summary = summarizePage(body, m_url);
        }
        QJsonObject answer{{QStringLiteral("url"), m_original.toString(QUrl::FullyEncoded)},
                           {QStringLiteral("title"), summary.title.isEmpty() ? m_original.host() : summary.title}};
        if (!summary.iconUrl.isEmpty()) {
            answer.insert(QStringLiteral("favicon_url"), summary.iconUrl);
        }
        finish(HttpResponse::json(200, answer));
    }

    void dropSocket()
    {
        if (m_socket) {
            m_socket->disconnect(this);
            m_socket->abort();
            m_socket->deleteLater();
            m_socket = nullptr;
        }
    }

    void finish(HttpResponse response)
    {
        if (!m_done) {
            return;
        }
        m_deadline.stop();
        if (m_lookup >= 0) {
            QHostInfo::abortHostLookup(m_lookup);
        }
        dropSocket();
        Done done = std::move(m_done);
        m_done = nullptr;
        done(std::move(response));
        deleteLater();
    }

    QUrl m_original;
    QUrl m_url;
    quint16 m_loopbackPort;
    Done m_done;
    QTimer m_deadline;
    int m_lookup = -1;
    int m_redirects = 0;
    QTcpSocket *m_socket = nullptr;
    QByteArray m_buffer;
    qsizetype m_headEnd = -1;
    int m_status = 0;
};

} // namespace

bool isPublicAddress(const QHostAddress &given)
{
    QHostAddress address = given;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped) {
        address = QHostAddress(v4);
    }
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 a = address.toIPv4Address();
        const std::pair<quint32, int> refused[] = {
            {0x00000000, 8},  {0x0A000000, 8},  {0x64400000, 10}, {0x7F000000, 8},  {0xA9FE0000, 16},
            {0xAC100000, 12}, {0xC0000000, 24}, {0xC0000200, 24}, {0xC0A80000, 16}, {0xC6120000, 15},
            {0xC6336400, 24}, {0xCB007100, 24}, {0xE0000000, 4},  {0xF0000000, 4},
        };
        return std::none_of(std::begin(refused), std::end(refused),
                            [a](const auto &range) { return inV4Range(a, range.first, range.second); });
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        return address.isGlobal() && !address.isUniqueLocalUnicast() && !address.isSiteLocal() &&
               !address.isLinkLocal() && !address.isLoopback() && !address.isMulticast();
    }
    return false;
}

PageSummary summarizePage(const QByteArray &html, const QUrl &pageUrl)
{
    const QString text = QString::fromUtf8(html);
    PageSummary summary;
    static const QRegularExpression title(QStringLiteral("<title[^>]*>(.*?)</title"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    if (const QRegularExpressionMatch match = title.match(text); match.hasMatch()) {
        summary.title = decodeEntities(match.captured(1)).simplified().left(MaxTitleLength);
    }
    static const QRegularExpression link(QStringLiteral("<link\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    auto links = link.globalMatch(text);
    while (links.hasNext() && summary.iconUrl.isEmpty()) {
        const QString tag = links.next().captured(0);
        const QStringList rel = attribute(tag, QStringLiteral("rel")).toLower().split(u' ', Qt::SkipEmptyParts);
        const QString href = attribute(tag, QStringLiteral("href")).trimmed();
        if (rel.contains(QStringLiteral("icon")) && !href.isEmpty()) {
            const QUrl icon = pageUrl.resolved(QUrl(href));
            if (isWebUrl(icon)) {
                summary.iconUrl = icon.toString(QUrl::FullyEncoded);
            }
        }
    }
    if (summary.iconUrl.isEmpty()) {
        QUrl origin;
        origin.setScheme(pageUrl.scheme());
        origin.setHost(pageUrl.host());
        origin.setPort(pageUrl.port());
        origin.setPath(QStringLiteral("/favicon.ico"));
        summary.iconUrl = origin.toString(QUrl::FullyEncoded);
    }
    return summary;
}

Previews::Previews(quint16 loopbackPort)
    : m_loopbackPort(loopbackPort)
    , m_fetches(std::make_unique<QObject>())
    , m_limits(PreviewsPerMinute, std::chrono::seconds(60))
{}

Previews::~Previews() = default;

void Previews::install(HttpRouter &router)
{
    AgentApi::table(router).add(
        {.method = "GET",
         .path = QStringLiteral("/preview"),
         .handler = [this](RouteRequest request, HttpResponder responder) { preview(request, responder); }});
}

void Previews::pruneLimits()
{
    m_limits.prune(nowMicros());
}

void Previews::preview(const RouteRequest &request, const HttpResponder &responder)
{
    const QString text = request.http.queryValue(u"url").value_or(QString());
    const QUrl url(text, QUrl::StrictMode);
    if (text.size() > 16 * 1024 || !isWebUrl(url)) {
        responder.respond(agentError(400, QStringLiteral("Only http and https links have previews.")));
        return;
    }
    const Micros now = nowMicros();
    if (!m_limits.allows(request.caller.userId, now)) {
        responder.respond(agentError(429, QStringLiteral("Too many previews at once. Try again in a minute.")));
        return;
    }
    m_limits.note(request.caller.userId, now);
    auto *fetch = new Fetch(
        url, m_loopbackPort, [responder](HttpResponse answer) { responder.respond(answer); }, m_fetches.get());
    fetch->start();
}

} // namespace tandro::service
