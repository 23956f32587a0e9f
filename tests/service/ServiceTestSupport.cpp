// The service test fixtures.
#include "ServiceTestSupport.h"

#include "platform/ReplySignals.h"
#include "platform/Text.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QUuid>

namespace tandro::service::test {

// Compares names without regard to case and returns the first match in list order. A missing
// header gives an empty array, which waitForAnswer() relies on: converted to a number it is 0.
QByteArray Reply::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return QByteArray();
}

QJsonValue Reply::json() const
{
    // A body that is empty, malformed or a bare scalar ends as Undefined, which object() and
    // array() turn into an empty container. Check `status` or `body` to tell that apart from a
    // real empty object.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject()) {
        return document.object();
    }
    if (document.isArray()) {
        return document.array();
    }
    return QJsonValue::Undefined;
}

// Serialises objects and arrays; other values, null included, give no bytes, so post() with a null
// body sends an empty one.
QByteArray toBytes(const QJsonValue &value)
{
    if (value.isObject()) {
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    }
    if (value.isArray()) {
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    }
    return QByteArray();
}

QByteArray asciiJson(const QJsonValue &value)
{
    QByteArray json;
    // Walks UTF-16 units, not code points, so a character past U+FFFF becomes a surrogate pair of
    // two escapes, as JSON requires. Escaping the finished text works because JSON allows
    // characters past ASCII just inside strings.
    for (const QChar c : QString::fromUtf8(toBytes(value))) {
        if (c.unicode() < 0x80) {
            json.append(char(c.unicode()));
        } else {
            json.append("\\u" + QByteArray::number(c.unicode(), 16).rightJustified(4, '0'));
        }
    }
    return json;
}

namespace {

// The status, headers and body of one answer in `answer` (its head and what follows it).
Reply parseReply(const QByteArray &answer)
{
    Reply reply;
    // Without a blank line headEnd is -1 and left() returns nothing, so the result has status 0,
    // no headers and no body.
    const qsizetype headEnd = answer.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = answer.left(headEnd).split('\n');
    // value() yields an empty default where a line or word is absent, so a broken status line
    // gives 0 instead of an out-of-range access. "HTTP/1.1 200 OK" splits into three words, of
    // which the second is the status.
    const QList<QByteArray> status = lines.value(0).split(' ');
    reply.status = status.value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // The first colon splits the line, so later colons stay in the value. trimmed() also
        // removes the '\r' that splitting at '\n' leaves behind.
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) {
            reply.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
    }
    // The body is the rest of the bytes as they came: Content-Length is not applied and chunked
    // framing is not decoded.
    reply.body = headEnd < 0 ? QByteArray() : answer.mid(headEnd + 4);
    return reply;
}

// `head` is the request line plus optional header lines, with or without a final line end. It must
// not contain the closing blank line, or the headers added here would land in the body.
QByteArray rawRequestBytes(const QUrl &base, const QByteArray &head, const QByteArray &body)
{
    QByteArray request = head;
    if (!request.endsWith("\r\n")) {
        request += "\r\n";
    }
    request += "Host: " + base.host().toLatin1() + "\r\n";
    const QByteArray lower = head.toLower();
    // A head that states its own length or encoding is left alone, so a test can send a length
    // that differs from the body or frame chunks itself. Otherwise even an empty body gets
    // "Content-Length: 0".
    if (!lower.contains("content-length:") && !lower.contains("transfer-encoding:")) {
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    // rawRequest() and rawRequestAsync() take the closed connection as the end of the answer, so
    // they depend on this header.
    return request + "Connection: close\r\n\r\n" + body;
}

} // namespace

RawConnection::RawConnection(const QUrl &base)
    : m_socket(std::make_unique<QTcpSocket>())
{
    m_socket->connectToHost(base.host(), quint16(base.port()));
    // A failed connection is recorded without stopping the test, since gtest's fatal assertions
    // cannot be used in a constructor.
    EXPECT_TRUE(m_socket->waitForConnected(5000));
}

void RawConnection::write(const QByteArray &bytes)
{
    m_socket->write(bytes);
    // Hands the bytes to the system now instead of leaving them in Qt's buffer, so that a piece
    // can go out before the next write().
    m_socket->flush();
}

bool RawConnection::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

// Parses from m_consumed on each poll and moves it past each answer taken, while m_received is
// never cut. Calling this again therefore returns the next answer on the connection, even if it is
// already buffered.
Reply RawConnection::waitForAnswer(std::chrono::milliseconds timeout)
{
    std::optional<Reply> answer;
    tandro::test::waitUntil(
        [&] {
            m_received += m_socket->readAll();
            for (;;) {
                const qsizetype headEnd = m_received.indexOf("\r\n\r\n", m_consumed);
                if (headEnd < 0) {
                    return false;
                }
                // Just the head is passed on, so the body is empty here and gets filled in below
                // once it is complete.
                Reply reply = parseReply(m_received.mid(m_consumed, headEnd + 4 - m_consumed));
                if (reply.status == 100) {
                    // Skips the interim head and looks again in the same poll. "HTTP/1.1 100
                    // Continue" is 21 bytes, so with m_consumed at 0 headEnd is 21 and the next
                    // head starts at 25.
                    m_consumed = headEnd + 4;
                    continue;
                }
                // An answer without this header counts as having no body and is returned as soon
                // as its head is complete.
                const qsizetype length = reply.header("Content-Length").toLongLong();
                // m_consumed stays put while the body is incomplete, so the next poll parses the
                // same head again with more data behind it.
                if (m_received.size() < headEnd + 4 + length) {
                    return false;
                }
                reply.body = m_received.mid(headEnd + 4, length);
                m_consumed = headEnd + 4 + length;
                answer = std::move(reply);
                return true;
            }
        },
        timeout);
    return answer.value_or(Reply());
}

bool RawConnection::waitForContinue(std::chrono::milliseconds timeout)
{
    bool interim = false;
    tandro::test::waitUntil(
        [&] {
            m_received += m_socket->readAll();
            const qsizetype headEnd = m_received.indexOf("\r\n\r\n", m_consumed);
            if (headEnd < 0) {
                return false;
            }
            // m_consumed moves only for status 100. A final answer stays unread for
            // waitForAnswer().
            interim = parseReply(m_received.mid(m_consumed, headEnd + 4 - m_consumed)).status == 100;
            if (interim) {
                m_consumed = headEnd + 4;
            }
            // Any complete head ends the wait, so an early refusal returns at once instead of
            // using up the timeout; `interim` carries the outcome.
            return true;
        },
        timeout);
    return interim;
}

Reply rawRequest(const QUrl &base, const QByteArray &head, const QByteArray &body)
{
    QTcpSocket socket;
    socket.connectToHost(base.host(), quint16(base.port()));
    EXPECT_TRUE(socket.waitForConnected(5000));
    socket.write(rawRequestBytes(base, head, body));
    QByteArray answer;
    // Waits for the server to close, not for a length. If the time runs out, whatever has arrived
    // is parsed, with status 0 if the head is incomplete.
    tandro::test::waitUntil(
        [&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        std::chrono::seconds(10));
    answer += socket.readAll();
    return parseReply(answer);
}

void rawRequestAsync(const QUrl &base, const QHostAddress &from, const QByteArray &head, const QByteArray &body,
                     std::function<void(Reply)> done)
{
    auto *socket = new QTcpSocket();
    // Shared by the two handlers that append to it, since this function returns long before they
    // run.
    auto answer = std::make_shared<QByteArray>();
    // Binding must come before connecting to fix the source address; port 0 lets the system pick a
    // free one.
    EXPECT_TRUE(socket->bind(from, 0)) << from.toString().toStdString();
    // The request is built now and stored in the handler, so the caller's arguments need not
    // outlive this call.
    QObject::connect(socket, &QTcpSocket::connected, socket,
                     [socket, request = rawRequestBytes(base, head, body)] { socket->write(request); });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, answer] { *answer += socket->readAll(); });
    // `done` runs from this handler alone, so a caller waiting for it needs its own timeout.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, answer, done = std::move(done)] {
        *answer += socket->readAll();
        // The socket has no parent and is released here; it is still emitting the signal, so the
        // deletion has to be deferred.
        socket->deleteLater();
        done(parseReply(*answer));
    });
    socket->connectToHost(base.host(), quint16(base.port()));
}

Client::Client(QUrl base, QString publishableKey)
    : m_base(std::move(base))
    , m_key(std::move(publishableKey))
    , m_network(std::make_unique<QNetworkAccessManager>())
{}

QUrl Client::url(const QString &target) const
{
    // Plain concatenation, so `target` needs its leading slash; stripping the base's trailing one
    // avoids a double slash. QUrl may re-encode characters, so use rawRequest() where the exact
    // bytes of the path matter.
    return QUrl(m_base.toString(QUrl::StripTrailingSlash) + target, QUrl::TolerantMode);
}

QNetworkRequest Client::request(const QString &target, const Headers &headers) const
{
    QNetworkRequest request(url(target));
    // Redirects are not followed, so a test sees the 3xx answer and its Location itself.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("apikey", m_key.toUtf8());
    if (!m_token.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
    }
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    // The caller's headers come last because setRawHeader() replaces an earlier value: a test can
    // override the key, the bearer or the content type for one request.
    for (const auto &[name, value] : headers) {
        request.setRawHeader(name, value);
    }
    return request;
}

void Client::sendAsync(const QByteArray &method, const QString &target, const QByteArray &body, const Headers &headers,
                       std::function<void(Reply)> done) const
{
    QNetworkReply *reply = nullptr;
    const QNetworkRequest req = request(target, headers);
    // `body` is ignored for HEAD and GET; other methods, POST included, go out as custom requests
    // with it.
    if (method == "HEAD") {
        reply = m_network->head(req);
    } else if (method == "GET") {
        reply = m_network->get(req);
    } else {
        reply = m_network->sendCustomRequest(req, method, body);
    }
    ReplySignals &replySignals = ReplySignals::of(reply);
    // The reply belongs to m_network, so this Client has to live until the answer arrives.
    QObject::connect(&replySignals, &ReplySignals::finished, &replySignals, [reply, done = std::move(done)] {
        Reply result;
        // Without an HTTP answer, as on a refused connection, the attribute is unset and the
        // status becomes 0.
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
        for (const auto &pair : reply->rawHeaderPairs()) {
            result.headers.append(pair);
        }
        reply->deleteLater();
        done(result);
    });
}

Reply Client::send(const QByteArray &method, const QString &target, const QByteArray &body,
                   const Headers &headers) const
{
    std::optional<Reply> result;
    sendAsync(method, target, body, headers, [&result](Reply reply) { result = std::move(reply); });
    const bool answered = tandro::test::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(20));
    // Just a missing answer fails the test here; an error status is returned for the caller to
    // check. After the timeout the caller gets status 0.
    EXPECT_TRUE(answered) << method.constData() << " " << target.toStdString() << " got no answer";
    return result.value_or(Reply());
}

Reply Client::get(const QString &target, const Headers &headers) const
{
    return send("GET", target, QByteArray(), headers);
}

Reply Client::post(const QString &target, const QJsonValue &body, const Headers &headers) const
{
    return send("POST", target, toBytes(body), headers);
}

Reply Client::patch(const QString &target, const QJsonValue &body, const Headers &headers) const
{
    return send("PATCH", target, toBytes(body), headers);
}

Reply Client::remove(const QString &target, const Headers &headers) const
{
    return send("DELETE", target, QByteArray(), headers);
}

void ServiceTest::SetUp()
{
    // Fatal, so no service is created without a folder and the test body is skipped. TearDown()
    // still runs, and resetting the null pointer is harmless.
    ASSERT_TRUE(m_folder.isValid());
    // options() is virtual and is called here, not in a constructor, so a derived fixture's
    // override takes effect.
    m_service = std::make_unique<Service>(options());
    m_service->start();
}

void ServiceTest::TearDown()
{
    // The service is destroyed while its folder still exists, and before the events are drained.
    m_service.reset();
    tandro::test::drainEvents();
}

ServiceOptions ServiceTest::options() const
{
    ServiceOptions options;
    options.dataFolder = m_folder.path();
    options.passwordHashCost = PasswordHashCost::minimum;
    return options;
}

// Keeps the same Service object. client() reads the URL anew on each call, while a Client made
// earlier keeps the one it was given.
void ServiceTest::restart()
{
    m_service->stop();
    m_service->start();
}

Client ServiceTest::client() const
{
    // Each Client has its own network manager and token, so several users can act side by side in
    // one test.
    return Client(m_service->url(), m_service->publishableKey());
}

Client ServiceTest::clientFor(const User &user) const
{
    Client result = client();
    result.setToken(user.accessToken);
    return result;
}

User ServiceTest::signUp(const QString &email, const QString &password)
{
    const Reply reply =
        client().post(QStringLiteral("/auth/v1/signup"),
                      QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    // Non-fatal, because gtest's fatal assertions need a function returning void. After a failure
    // the User still comes back, with empty tokens and id.
    EXPECT_EQ(reply.status, 200) << reply.body.constData();
    const QJsonObject session = reply.object();
    User user;
    user.email = email;
    user.password = password;
    user.accessToken = session.value(QStringLiteral("access_token")).toString();
    user.refreshToken = session.value(QStringLiteral("refresh_token")).toString();
    user.id = session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
    EXPECT_FALSE(user.accessToken.isEmpty()) << reply.body.constData();
    return user;
}

RealtimeClient::RealtimeClient(const Service &service, const QString &version)
    : m_socket(std::make_unique<QWebSocket>())
    , m_arrays(!version.startsWith(u'1'))
{
    // Connected before open() so that no early frame is missed. The frame's own shape picks the
    // branch, and both end as [join_ref, ref, topic, event, payload], which lets join(), waitFor()
    // and changes() use the same indices for either protocol.
    QObject::connect(m_socket.get(), &QWebSocket::textMessageReceived, m_socket.get(), [this](const QString &text) {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        if (document.isArray()) {
            m_messages.append(document.array());
            return;
        }
        // Protocol 1: keep the same five-slot shape (no join_ref on server messages).
        const QJsonObject object = document.object();
        m_messages.append(QJsonArray{QJsonValue::Null, object.value(QStringLiteral("ref")),
                                     object.value(QStringLiteral("topic")), object.value(QStringLiteral("event")),
                                     object.value(QStringLiteral("payload"))});
    });
    QUrl url = service.url();
    url.setScheme(QStringLiteral("ws"));
    url.setPath(QStringLiteral("/realtime/v1/websocket"));
    url.setQuery(QStringLiteral("apikey=%1&vsn=%2").arg(service.publishableKey(), version));
    m_socket->open(url);
    // The outcome is not reported here; a test that depends on the connection checks
    // isConnected().
    tandro::test::waitUntil([this] { return isConnected(); }, std::chrono::seconds(5));
}

RealtimeClient::~RealtimeClient()
{
    // Cuts the handlers off first, so that abort() cannot call back into this object. m_messages
    // is declared after m_socket and so is destroyed before it.
    m_socket->disconnect();
    m_socket->abort();
}

bool RealtimeClient::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void RealtimeClient::sendRaw(const QJsonValue &message)
{
    m_socket->sendTextMessage(QString::fromUtf8(toBytes(message)));
}

QJsonObject RealtimeClient::join(const QString &topic, const QJsonArray &registrations, const QString &accessToken)
{
    // One ref serves as both join_ref and ref. On a new client it is "1", so protocol 2 sends
    // ["1", "1", topic, "phx_join", payload].
    const QString ref = nextRef();
    const QJsonObject payload{
        {QStringLiteral("config"),
         QJsonObject{{QStringLiteral("broadcast"),
                      QJsonObject{{QStringLiteral("ack"), false}, {QStringLiteral("self"), false}}},
                     {QStringLiteral("presence"),
                      QJsonObject{{QStringLiteral("key"), QString()}, {QStringLiteral("enabled"), false}}},
                     {QStringLiteral("postgres_changes"), registrations},
                     {QStringLiteral("private"), false}}},
        {QStringLiteral("access_token"), accessToken},
    };
    if (m_arrays) {
        sendRaw(QJsonArray{ref, ref, topic, QStringLiteral("phx_join"), payload});
    } else {
        sendRaw(QJsonObject{{QStringLiteral("topic"), topic},
                            {QStringLiteral("event"), QStringLiteral("phx_join")},
                            {QStringLiteral("payload"), payload},
                            {QStringLiteral("ref"), ref},
                            {QStringLiteral("join_ref"), ref}});
    }
    // Slot 3 is the event and slot 1 the ref, so replies to other requests stay recorded. The
    // payload is returned whatever status it reports.
    const auto reply = waitFor([&](const QJsonArray &message) {
        return message[3].toString() == u"phx_reply" && message[1].toString() == ref;
    });
    return reply ? (*reply)[4].toObject() : QJsonObject();
}

// Scans from the oldest message, so ones that arrived before the call count too. The list is
// scanned again on each poll, so `predicate` may see a message several times and should have no
// side effects.
std::optional<QJsonArray> RealtimeClient::waitFor(const std::function<bool(const QJsonArray &)> &predicate,
                                                  int timeoutMs)
{
    std::optional<QJsonArray> found;
    tandro::test::waitUntil(
        [&] {
            for (qsizetype i = 0; i < m_messages.size(); ++i) {
                if (predicate(m_messages[i])) {
                    // Removes just the match: with [A, B, C] and a match on B, [A, C] remains, and
                    // a second identical wait needs another message.
                    found = m_messages.takeAt(i);
                    return true;
                }
            }
            return false;
        },
        std::chrono::milliseconds(timeoutMs));
    return found;
}

// Does not wait, and leaves out changes that waitFor() has already taken or clear() has dropped.
QList<QJsonArray> RealtimeClient::changes() const
{
    QList<QJsonArray> result;
    for (const QJsonArray &message : m_messages) {
        if (message[3].toString() == u"postgres_changes") {
            result.append(message);
        }
    }
    return result;
}

QJsonObject registration(const QString &table, const QString &userId, const QString &event)
{
    // The filter limits changes to one user's rows: for the id "ab" it reads "user_id=eq.ab".
    return QJsonObject{{QStringLiteral("event"), event},
                       {QStringLiteral("schema"), QStringLiteral("public")},
                       {QStringLiteral("table"), table},
                       {QStringLiteral("filter"), QString(QStringLiteral("user_id=eq.") + userId)}};
}

QJsonObject taskRow(const QString &id, const QString &title, const QString &status)
{
    // Position and both timestamps are the same for each row, so a test about ordering or update
    // times has to set its own values in the returned object.
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("notes"), QString()},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("position"), 1.0},
                       {QStringLiteral("created_by"), QStringLiteral("user")},
                       {QStringLiteral("created_at"), QStringLiteral("2026-03-01T09:00:00.000Z")},
                       {QStringLiteral("updated_at"), QStringLiteral("2026-03-01T09:00:00.000Z")}};
}

QString newId()
{
    return uuidText(QUuid::createUuid());
}

} // namespace tandro::service::test
