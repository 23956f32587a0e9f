// Fixtures of the Store tests that run against the local service in-process: the service on port 0 behind a proxy
// that records every request and can refuse connections or answer chosen requests itself; backend clients on the
// test clock, signed in as the test's user; Stores on those clients, each with a snapshot folder of its own; rows
// written straight to the service as another device would; and a running load of a Store.
#pragma once

#include "StoreTestSupport.h"
#include "backend/BackendClient.h"
#include "service/Service.h"
#include "support/Pending.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace tandro::test {

// One HTTP request as it passed the proxy.
struct ProxiedRequest
{
    QByteArray method;
    QByteArray target; // path and query as sent
    QByteArray body;

    QByteArray path() const;
    // The query, percent-decoded.
    QString query() const;
    // The REST table ("tasks"), or "rpc/<name>" for a procedure; empty for anything else.
    QString table() const;
};

// A loopback proxy in front of the service. Requests are read one at a time per connection (the client does not
// pipeline), so the proxy may answer one itself; a websocket upgrade turns the connection into a plain relay.
class ServiceProxy final : public QObject
{
public:
    struct Action
    {
        enum class Kind { forward, answer, forwardWithoutDate, hold };
        Kind kind = Kind::forward;
        QByteArray response; // the whole HTTP answer, for `answer`; with "Connection: close" the proxy then hangs up

        static Action forward() { return {}; }
        static Action answer(QByteArray response) { return {Kind::answer, std::move(response)}; }
        // Forwards, and drops the "Date" header from the service's answer.
        static Action withoutDate() { return {Kind::forwardWithoutDate, {}}; }
        // Keeps the request until releaseHeld(): the service has not seen it, the client waits for its answer.
        static Action hold() { return {Kind::hold, {}}; }
    };
    using Rule = std::function<Action(const ProxiedRequest &request)>;

    explicit ServiceProxy(QUrl upstream, QObject *parent = nullptr);
    ~ServiceProxy() override;

    QUrl url() const;
    void setUpstream(const QUrl &upstream) { m_upstream = upstream; }
    // Decides what happens to each request from now on; an empty rule forwards everything.
    void setRule(Rule rule) { m_rule = std::move(rule); }

    // Closes the port and every connection: clients meet a refused connection, as when the service is down.
    void refuse();
    // Listens again on the same port.
    void accept();

    QList<ProxiedRequest> requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    // Sends every held request on to the service.
    void releaseHeld();
    // Answers every held request with `response` in place of the service.
    void answerHeld(const QByteArray &response);
    // REST requests with this method on this table (see ProxiedRequest::table) since the last clearRequests().
    int count(QByteArrayView method, const QString &table) const;

private:
    struct Connection
    {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> upstream;
        QByteArray fromClient; // bytes of a request not yet complete
        QByteArray toUpstream; // held until the upstream connection is open
        QByteArray answerHead; // an answer head being collected to drop its Date
        bool relay = false;    // after a websocket upgrade
        bool dropDate = false; // the next answer's head loses its Date
        QByteArray held;       // a request kept back by a hold
    };

    void onConnection();
    void onClientData(Connection *connection);
    void onUpstreamData(Connection *connection);
    void sendUpstream(Connection *connection, const QByteArray &bytes);
    void close(Connection *connection);

    QTcpServer m_server;
    quint16 m_port = 0;
    QUrl m_upstream;
    Rule m_rule;
    QList<ProxiedRequest> m_requests;
    std::vector<std::unique_ptr<Connection>> m_connections;
};

// A refusal of the REST service, as the service writes it.
QByteArray restRefusal(int status, const QString &code, const QString &message);
// A successful read of the REST service that answers `rows`, without a date.
QByteArray restRows(const QJsonArray &rows);

class StoreServiceFixture : public StoreFixture
{
protected:
    StoreServiceFixture();
    ~StoreServiceFixture() override;

    // A new backend client through the proxy, signed in as the test's user (signed up by the first call). Each has a
    // session of its own, as two devices would. On the test clock unless told otherwise: a client on the system
    // clock leaves the test clock to the Store alone, so its pending count shows the Store's own waits.
    BackendClient &signedInClient();
    BackendClient &signedInClient(SteadyClock &clientClock);
    // A Store of the test's user on `client`, with a snapshot folder of its own.
    std::unique_ptr<Store> makeServiceStore(BackendClient &client);
    // `writer` for rows written elsewhere, and `store` on a client of its own; both clients on the system clock.
    void openStoreAndWriter();
    // Tasks 1 to `count` written to the service; gives their ids.
    QList<QUuid> insertNumberedTasks(int count);

    // A task or attachment of the test's user, numbered as in StoreTestSupport.h.
    TaskItem serviceTask(int n, TaskStatus status = TaskStatus::todo) const;
    Attachment serviceAttachment(int n, int task) const;

    // Writes rows straight to the service through `client` (1000 per request), as another device would.
    void insertRows(BackendClient &client, const QString &table, const QJsonArray &rows);
    void insertTasks(BackendClient &client, const QList<TaskItem> &tasks);
    void updateRows(BackendClient &client, const QString &table, const QUuid &id, const QJsonObject &patch);
    void deleteRow(BackendClient &client, const QString &table, const QUuid &id);
    // The service's rows of `table` for the test's user, ordered by id.
    QJsonArray serverRows(BackendClient &client, const QString &table);

    // The requests with this method on this table since the proxy's last clearRequests(), those whose decoded query
    // `matching` accepts when it is given.
    QList<ProxiedRequest> requestsTo(QByteArrayView method, const QString &table,
                                     const std::function<bool(const QString &query)> &matching = {}) const;

    // Advances the test clock and lets what it woke run until the event loop is quiet.
    void advance(std::chrono::milliseconds by);

    // The Store's loadAll on a token of its own, cancelled and awaited when it goes.
    class RunningLoad
    {
    public:
        explicit RunningLoad(Store &store);
        ~RunningLoad();
        void stop();
        bool isDone() const { return m_pending.isDone(); }

    private:
        CancelToken m_token;
        Pending<void> m_pending;
    };
    // Starts the load and returns once the feed has joined its channel and the refresh that follows the join (0.3 s
    // later) has run.
    std::unique_ptr<RunningLoad> startLoad(Store &store);
    // Whether the client's realtime channel of the Store is joined.
    static bool isFeedJoined(BackendClient &client);

    QUuid userId;
    BackendClient *writer = nullptr;
    std::unique_ptr<service::Service> service;
    std::unique_ptr<ServiceProxy> proxy;
    std::vector<std::unique_ptr<BackendClient>> clients;
    std::vector<std::unique_ptr<QTemporaryDir>> storeFolders;
};

} // namespace tandro::test
