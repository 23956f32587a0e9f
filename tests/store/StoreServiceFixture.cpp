// The proxy in front of the local service and the fixture of the Store's service tests.
#include "StoreServiceFixture.h"

#include "backend/LocalServiceSupport.h"
#include "backend/SessionStorage.h"
#include "platform/Text.h"

#include <QJsonDocument>
#include <QThreadPool>
#include <QUrlQuery>

namespace tandro::test {
namespace {

using namespace std::chrono_literals;

// The blank line that ends an HTTP head. Positions found with it point at the end of the head, and
// the body starts four bytes further on.
constexpr QByteArrayView HeadEnd("\r\n\r\n");
// Used for both the sign-up and the later sign-ins, which have to agree.
constexpr QLatin1StringView Password("correct horse battery");

// The value of a header in a request or answer head; empty when missing.
QByteArray headValue(const QByteArray &head, QByteArrayView name)
{
    // Splitting at the line feed leaves a carriage return on each line, which `trimmed` removes:
    // `Content-Length: 12` gives 12. The request line does no harm, since nothing before a colon
    // in it equals a header name.
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            return line.mid(colon + 1).trimmed();
        }
    }
    return QByteArray();
}

// Works on the head alone, without its closing blank line. Lines are split and joined at the line
// feed, so those that stay keep their carriage return.
QByteArray withoutDateHeader(const QByteArray &head)
{
    QList<QByteArray> kept;
    for (const QByteArray &line : head.split('\n')) {
        if (!line.trimmed().toLower().startsWith("date:")) {
            kept.append(line);
        }
    }
    return kept.join('\n');
}

} // namespace

QByteArray ProxiedRequest::path() const
{
    const qsizetype question = target.indexOf('?');
    return question < 0 ? target : target.left(question);
}

// The whole query is decoded at once, which suits searching for text such as `id=in.(`. An encoded
// separator inside a value can no longer be told from a real one.
QString ProxiedRequest::query() const
{
    const qsizetype question = target.indexOf('?');
    if (question < 0) {
        return QString();
    }
    return QUrl::fromPercentEncoding(target.mid(question + 1));
}

// `/rest/v1/tasks?select=*` gives `tasks` and `/rest/v1/rpc/name` gives `rpc/name`. Paths outside
// that prefix, such as those for signing in, give an empty text.
QString ProxiedRequest::table() const
{
    const QByteArray prefix("/rest/v1/");
    const QByteArray p = path();
    return p.startsWith(prefix) ? QString::fromUtf8(p.mid(prefix.size())) : QString();
}

ServiceProxy::ServiceProxy(QUrl upstream, QObject *parent)
    : QObject(parent)
    , m_upstream(std::move(upstream))
{
    connect(&m_server, &QTcpServer::newConnection, this, &ServiceProxy::onConnection);
    // Port 0 lets the system choose a free one, so tests can run next to each other. The number is
    // kept because clients hold it in their url for the whole test.
    if (!m_server.listen(QHostAddress::LocalHost, 0)) {
        ADD_FAILURE() << "the proxy could not listen";
    }
    m_port = m_server.serverPort();
}

// Closes the connections while the proxy is still whole; their sockets would otherwise report to
// handlers that use the members being destroyed.
ServiceProxy::~ServiceProxy()
{
    refuse();
}

QUrl ServiceProxy::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

// Listening ends first, so that no new client gets in while the open ones are closed. `close`
// takes each entry out of the list, which is what ends the loop.
void ServiceProxy::refuse()
{
    m_server.close();
    while (!m_connections.empty()) {
        close(m_connections.back().get());
    }
}

// Listens on the same port as before, because the clients' url does not change. While the proxy is
// listening, the call does nothing.
void ServiceProxy::accept()
{
    if (!m_server.isListening() && !m_server.listen(QHostAddress::LocalHost, m_port)) {
        ADD_FAILURE() << "the proxy could not listen again on its port";
    }
}

// Requests are recorded before the rule decides, so those answered by the proxy or held back count
// as well as those forwarded.
int ServiceProxy::count(QByteArrayView method, const QString &table) const
{
    return static_cast<int>(std::count_if(m_requests.cbegin(), m_requests.cend(), [&](const ProxiedRequest &request) {
        return request.method == method && request.table() == table;
    }));
}

// Pairs every client with its own socket to the service. The handlers keep a plain pointer to the
// pair; that holds because `close` disconnects both sockets from the proxy before the pair is
// freed.
void ServiceProxy::onConnection()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        auto connection = std::make_unique<Connection>();
        Connection *raw = connection.get();
        connection->client = client;
        // A socket from `nextPendingConnection` belongs to the server object; the proxy takes it
        // over to decide itself when it goes.
        client->setParent(this);
        auto *upstream = new QTcpSocket(this);
        connection->upstream = upstream;
        m_connections.push_back(std::move(connection));
        connect(client, &QTcpSocket::readyRead, this, [this, raw] { onClientData(raw); });
        connect(client, &QTcpSocket::disconnected, this, [this, raw] { close(raw); });
        // A client may send its request before the service's side is connected. `sendUpstream`
        // collects those bytes, and they go out here in their order.
        connect(upstream, &QTcpSocket::connected, this, [raw] {
            if (raw->upstream && !raw->toUpstream.isEmpty()) {
                raw->upstream->write(raw->toUpstream);
                raw->toUpstream.clear();
            }
        });
        connect(upstream, &QTcpSocket::readyRead, this, [this, raw] { onUpstreamData(raw); });
        // The end of either side ends both, so a client notices at once when the service stops. A
        // failed connection attempt reports an error and no disconnect, so that signal is needed
        // too.
        connect(upstream, &QTcpSocket::disconnected, this, [this, raw] { close(raw); });
        connect(upstream, &QTcpSocket::errorOccurred, this, [this, raw] { close(raw); });
        upstream->connectToHost(m_upstream.host(), static_cast<quint16>(m_upstream.port()));
    }
}

// One read may bring part of a request or several at once. Bytes gather in `fromClient`, and the
// loop takes out one complete request at a time, leaving the rest for the next round or the next
// read.
void ServiceProxy::onClientData(Connection *connection)
{
    connection->fromClient.append(connection->client->readAll());
    while (!connection->relay) {
        const qsizetype headEnd = connection->fromClient.indexOf(HeadEnd);
        if (headEnd < 0) {
            return;
        }
        const QByteArray head = connection->fromClient.left(headEnd);
        // Without the header the text is empty and converts to 0, so a GET ends with its head.
        // With a head of 120 bytes and a length of 30, the total is 120 + 4 + 30 = 154.
        const qsizetype length = headValue(head, "content-length").toLongLong();
        const qsizetype total = headEnd + HeadEnd.size() + length;
        if (connection->fromClient.size() < total) {
            return;
        }
        const QByteArray bytes = connection->fromClient.left(total);
        connection->fromClient.remove(0, total);

        const QList<QByteArray> requestLine = head.left(head.indexOf('\r')).split(' ');
        // `value` gives an empty text where a malformed request line has too few parts, so parsing
        // cannot run past the list.
        ProxiedRequest request{requestLine.value(0), requestLine.value(1), bytes.mid(headEnd + HeadEnd.size())};
        // Recorded before the rule is asked, so a rule that looks at the proxy's requests finds
        // the current one among them.
        m_requests.append(request);
        const Action action = m_rule ? m_rule(request) : Action::forward();
        switch (action.kind) {
        case Action::Kind::answer:
            connection->client->write(action.response);
            // The value is compared as written, so a rule's answer has to spell `close` in lower
            // case.
            if (headValue(action.response.left(action.response.indexOf(HeadEnd)), "connection") == "close") {
                // Bytes already written are still sent before the socket closes. Leaving at once
                // matters: the disconnect leads to `close`, which frees the connection this loop
                // works on.
                connection->client->disconnectFromHost();
                return;
            }
            break;
        case Action::Kind::forwardWithoutDate:
            // Set before the request goes out, so the answer's head cannot slip past
            // `onUpstreamData` with its date still in it.
            connection->dropDate = true;
            sendUpstream(connection, bytes);
            break;
        case Action::Kind::forward:
            sendUpstream(connection, bytes);
            break;
        case Action::Kind::hold:
            // The complete request waits here until `releaseHeld` sends it on or `answerHeld`
            // replies in the service's place.
            connection->held.append(bytes);
            break;
        }
        // After an upgrade the client sends websocket frames, which have no HTTP head to look for.
        // From then on bytes pass through unread.
        if (headValue(head, "upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
            connection->relay = true;
        }
    }
    // Reached only in relay mode, since the loop otherwise leaves by a return. It also forwards
    // frames that came in the same read as the upgrade request.
    if (!connection->fromClient.isEmpty()) {
        sendUpstream(connection, connection->fromClient);
        connection->fromClient.clear();
    }
}

// Bytes for a service socket that no longer exists are dropped. Those for one still connecting are
// queued for the `connected` handler.
void ServiceProxy::sendUpstream(Connection *connection, const QByteArray &bytes)
{
    if (!connection->upstream) {
        return;
    }
    if (connection->upstream->state() == QAbstractSocket::ConnectedState) {
        connection->upstream->write(bytes);
    } else {
        connection->toUpstream.append(bytes);
    }
}

void ServiceProxy::releaseHeld()
{
    for (const std::unique_ptr<Connection> &connection : m_connections) {
        if (!connection->held.isEmpty()) {
            // The exchange empties `held` as it sends, so a second release does not send the same
            // request twice.
            sendUpstream(connection.get(), std::exchange(connection->held, QByteArray()));
        }
    }
}

// The held requests never reach the service. Each connection gets the response once, however many
// requests were waiting on it.
void ServiceProxy::answerHeld(const QByteArray &response)
{
    for (const std::unique_ptr<Connection> &connection : m_connections) {
        if (!connection->held.isEmpty() && connection->client) {
            connection->held.clear();
            connection->client->write(response);
        }
    }
}

void ServiceProxy::onUpstreamData(Connection *connection)
{
    QByteArray bytes = connection->upstream->readAll();
    // The head can arrive in pieces, so it is gathered until its blank line is there. Only then
    // can the date line be found, and nothing is passed to the client before.
    if (connection->dropDate) {
        connection->answerHead.append(bytes);
        const qsizetype headEnd = connection->answerHead.indexOf(HeadEnd);
        if (headEnd < 0) {
            return;
        }
        // `left` ends before the blank line and `mid` starts with it, so the closing bytes and any
        // start of the body stay intact.
        bytes = withoutDateHeader(connection->answerHead.left(headEnd)) + connection->answerHead.mid(headEnd);
        connection->answerHead.clear();
        // Applies to one answer only; the rest of its body and later answers pass unchanged unless
        // the rule asks again.
        connection->dropDate = false;
    }
    if (connection->client) {
        connection->client->write(bytes);
    }
}

void ServiceProxy::close(Connection *connection)
{
    // Looked up by address without using the pointer's contents, so a second call for a connection
    // already closed does nothing.
    const auto found = std::find_if(m_connections.begin(), m_connections.end(),
                                    [connection](const auto &entry) { return entry.get() == connection; });
    if (found == m_connections.end()) {
        return;
    }
    // Taken out of the list before the sockets are touched, so a nested call finds no entry, while
    // `owned` keeps the data alive to the end of this function.
    std::unique_ptr<Connection> owned = std::move(*found);
    m_connections.erase(found);
    for (QTcpSocket *socket : {owned->client.data(), owned->upstream.data()}) {
        if (socket) {
            // Disconnecting first keeps `abort` from calling back into the proxy. `deleteLater` is
            // needed because this often runs inside a signal of the very socket being removed.
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
    }
}

// Builds an answer with the error fields the REST interface uses. The length is taken from the
// encoded body, so it counts bytes and not characters. Without a `Connection: close` header the
// client can go on using the connection.
QByteArray restRefusal(int status, const QString &code, const QString &message)
{
    const QByteArray body = QJsonDocument(QJsonObject{{"code", code},
                                                      {"message", message},
                                                      {"details", QJsonValue::Null},
                                                      {"hint", QJsonValue::Null}})
                                .toJson(QJsonDocument::Compact);
    return "HTTP/1.1 " + QByteArray::number(status) +
           " Refused\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

QByteArray restRows(const QJsonArray &rows)
{
    const QByteArray body = QJsonDocument(rows).toJson(QJsonDocument::Compact);
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

// The service comes first because the proxy needs its url; clients made later see the proxy's url
// only.
StoreServiceFixture::StoreServiceFixture()
{
    // The service stamps rows and signs tokens with the current time: the real one here.
    time.setNow(QDateTime());
    service = startLocalService(dataFolder.filePath(QStringLiteral("service")));
    proxy = std::make_unique<ServiceProxy>(service->url());
}

StoreServiceFixture::~StoreServiceFixture()
{
    // The order runs from user to used: the Store needs its client, the clients talk through the
    // proxy, and the proxy forwards to the service.
    store.reset();
    // A Store the test dropped may have left a request of a client open; its cancellation finishes through the
    // event loop, which must happen while the client still exists.
    QThreadPool::globalInstance()->waitForDone(2000);
    drainEvents();
    clients.clear();
    // Objects the clients left for later deletion are handled while the proxy and the service
    // still exist.
    drainEvents();
    proxy.reset();
    service.reset();
}

BackendClient &StoreServiceFixture::signedInClient()
{
    return signedInClient(clock);
}

// The first call signs a new user up and keeps the id; later calls sign in as the same user, so
// every client is another device of one person. The returned reference survives further calls,
// because the list holds pointers and growing it does not move the clients.
BackendClient &StoreServiceFixture::signedInClient(SteadyClock &clientClock)
{
    BackendConfig config = localServiceConfig(*service);
    // Replaces the service's own address, so that everything the client sends can be counted,
    // refused or held by the proxy.
    config.projectURL = proxy->url();
    auto client = std::make_unique<BackendClient>(config, std::make_shared<MemorySessionStorage>(), clientClock);
    const QString email = QStringLiteral("ada@example.com");
    if (userId.isNull()) {
        const SignUpResult result = run(client->auth().signUp(email, Password, CancelToken()));
        EXPECT_TRUE(result.session.has_value());
        userId = result.user.id;
    } else {
        run(client->auth().signIn(email, Password, CancelToken()));
    }
    clients.push_back(std::move(client));
    return *clients.back();
}

// Needs a signed-in client first, since that sets `userId`. Each Store gets a folder of its own,
// so two Stores of one user share nothing on disk. Its timers use the fixture's clock even if the
// client runs on the system clock.
std::unique_ptr<Store> StoreServiceFixture::makeServiceStore(BackendClient &client)
{
    storeFolders.push_back(std::make_unique<QTemporaryDir>());
    return std::make_unique<Store>(userId, StoreOptions{storeFolders.back()->path(), &clock, &client});
}

// Both clients run on the system clock, so `advance` moves the Store's delays without setting off
// timers of the connections.
void StoreServiceFixture::openStoreAndWriter()
{
    writer = &signedInClient(SteadyClock::system());
    store = makeServiceStore(signedInClient(SteadyClock::system()));
}

QList<QUuid> StoreServiceFixture::insertNumberedTasks(int count)
{
    QList<TaskItem> tasks;
    QList<QUuid> ids;
    for (int n = 1; n <= count; ++n) {
        tasks.append(serviceTask(n));
        ids.append(taskId(n));
    }
    insertTasks(*writer, tasks);
    return ids;
}

// An empty `matching` accepts every request for the table. The text it receives is already
// decoded.
QList<ProxiedRequest> StoreServiceFixture::requestsTo(QByteArrayView method, const QString &table,
                                                      const std::function<bool(const QString &query)> &matching) const
{
    QList<ProxiedRequest> found;
    for (const ProxiedRequest &request : proxy->requests()) {
        if (request.method == method && request.table() == table && (!matching || matching(request.query()))) {
            found.append(request);
        }
    }
    return found;
}

// The row has to carry the id of the signed-in user, so this can be called only after the first
// sign-in.
TaskItem StoreServiceFixture::serviceTask(int n, TaskStatus status) const
{
    TaskItem task = makeTask(n, status);
    task.userId = userId;
    return task;
}

Attachment StoreServiceFixture::serviceAttachment(int n, int task) const
{
    Attachment attachment = makeAttachment(n, task);
    attachment.userId = userId;
    return attachment;
}

void StoreServiceFixture::insertRows(BackendClient &client, const QString &table, const QJsonArray &rows)
{
    // Sent in slices of 1000, one after the other: 2500 rows go as 1000, 1000 and 500. An empty
    // list sends no request.
    for (qsizetype start = 0; start < rows.size(); start += 1000) {
        QJsonArray slice;
        for (qsizetype i = start; i < std::min<qsizetype>(rows.size(), start + 1000); ++i) {
            slice.append(rows.at(i));
        }
        run(client.from(table).insert(slice).execute(CancelToken()));
    }
}

void StoreServiceFixture::insertTasks(BackendClient &client, const QList<TaskItem> &tasks)
{
    QJsonArray rows;
    for (const TaskItem &task : tasks) {
        rows.append(task.toJson());
    }
    insertRows(client, QStringLiteral("tasks"), rows);
}

// Returns when the service has answered. The matching event on the feed may arrive later, so tests
// wait for it separately.
void StoreServiceFixture::updateRows(BackendClient &client, const QString &table, const QUuid &id,
                                     const QJsonObject &patch)
{
    run(client.from(table).update(patch).eq(QStringLiteral("id"), id).execute(CancelToken()));
}

void StoreServiceFixture::deleteRow(BackendClient &client, const QString &table, const QUuid &id)
{
    run(client.from(table).remove().eq(QStringLiteral("id"), id).execute(CancelToken()));
}

QJsonArray StoreServiceFixture::serverRows(BackendClient &client, const QString &table)
{
    // Sorted by id, so a test can rely on the position of a row.
    return run(client.from(table).select().order(QStringLiteral("id")).execute(CancelToken())).rows();
}

// Draining runs what the due timers started. Answers from the network take real time and need a
// `waitUntil` as well.
void StoreServiceFixture::advance(std::chrono::milliseconds by)
{
    clock.advance(by);
    drainEvents();
}

// The load is started with a token of its own and goes on until that token is cancelled.
StoreServiceFixture::RunningLoad::RunningLoad(Store &store)
    : m_pending(store.loadAll(m_token))
{}

StoreServiceFixture::RunningLoad::~RunningLoad()
{
    stop();
}

// May run twice, once from a test and once from the destructor. Waiting for the end matters
// because the load still uses the Store.
void StoreServiceFixture::RunningLoad::stop()
{
    m_token.cancel();
    EXPECT_TRUE(m_pending.waitDone()) << "the load did not end after its cancellation";
}

std::unique_ptr<StoreServiceFixture::RunningLoad> StoreServiceFixture::startLoad(Store &store)
{
    auto load = std::make_unique<RunningLoad>(store);
    // A running refresh is the sign that the feed has joined. Only now has its 300 ms delay begun,
    // so the clock may be stepped; an earlier step would be lost.
    EXPECT_TRUE(waitUntil([&store] { return store.refreshTask().isRunning(); })) << "the feed did not join";
    clock.advance(300ms);
    EXPECT_TRUE(waitUntil([&store] { return !store.refreshTask().isRunning(); })) << "the refresh after the join";
    return load;
}

bool StoreServiceFixture::isFeedJoined(BackendClient &client)
{
    for (const std::shared_ptr<RealtimeChannel> &channel : client.realtime().channels()) {
        // Other channels of the client do not count, nor does one that is still joining. Without
        // channels the answer is false.
        if (channel->name().startsWith(QLatin1StringView("store-")) && channel->status() == ChannelStatus::subscribed) {
            return true;
        }
    }
    return false;
}

} // namespace tandro::test
