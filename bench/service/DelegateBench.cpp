// Delegating a task to a Mac route over loopback: from the delegate request until the Mac's own realtime channel
// ("delegate-listener-" + its id) holds the queued dispatch.
#include "service/Service.h"
#include "support/EventWait.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUuid>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tandro::service;

using tandro::bench::waitUntil;

// Measures one delegation end to end inside a single process. The fixture starts a service on a
// temporary folder and leaves it with an account, a listener, a route to that listener and a task.
// The benchmark then joins the listener's channel over a WebSocket, and each iteration posts a
// delegate request and waits until the matching insert message has come in. HTTP replies and
// socket messages both arrive through the event loop, so the waits share one thread with the
// handler that counts messages.
struct Fixture
{
    Fixture()
    {
        ServiceOptions options;
        options.dataFolder = folder.path();
        options.passwordHashCost = PasswordHashCost::minimum;
        service = std::make_unique<Service>(options);
        service->start();
        // Sign-up goes out while `token` is still empty, so `send` leaves the Authorization header
        // off. Once the token is stored, the later calls carry it and act as this account.
        const QJsonObject session = send("POST", QStringLiteral("/auth/v1/signup"),
                                         QJsonObject{{QStringLiteral("email"), QStringLiteral("bench@example.com")},
                                                     {QStringLiteral("password"), QStringLiteral("bench password")}})
                                        .object();
        token = session.value(QStringLiteral("access_token")).toString();
        userId = session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
        listenerId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The listener is written before the route because the route's `listener_id` refers to it.
        // `on_conflict=id` together with the merge preference makes this an upsert.
        send("POST", QStringLiteral("/rest/v1/delegate_listeners?on_conflict=id"),
             QJsonObject{{QStringLiteral("id"), listenerId},
                         {QStringLiteral("name"), QStringLiteral("Studio")},
                         {QStringLiteral("last_seen_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}},
             "resolution=merge-duplicates");
        routeId = send("POST", QStringLiteral("/api/agent/webhooks"),
                       QJsonObject{
                           {QStringLiteral("name"), QStringLiteral("Claude on the Studio")},
                           {QStringLiteral("kind"), QStringLiteral("mac")},
                           {QStringLiteral("runner"), QStringLiteral("claude")},
                           {QStringLiteral("model"), QStringLiteral("opus")},
                           {QStringLiteral("effort"), QJsonValue::Null},
                           {QStringLiteral("listener_id"), listenerId},
                           {QStringLiteral("params"), QJsonObject{{QStringLiteral("cwd"), QStringLiteral("~/code")}}}})
                      .object()
                      .value(QStringLiteral("webhook"))
                      .toObject()
                      .value(QStringLiteral("id"))
                      .toString()
                      .toUpper();
        // The id is chosen here, so the insert's answer needn't be read to learn it.
        taskId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        send("POST", QStringLiteral("/rest/v1/tasks"),
             QJsonObject{{QStringLiteral("id"), taskId},
                         {QStringLiteral("title"), QStringLiteral("Fix the flaky test")},
                         {QStringLiteral("status"), QStringLiteral("todo")},
                         {QStringLiteral("position"), 1767261600.0}});
    }

    // Turns an asynchronous request into a blocking call and returns the parsed body. The HTTP
    // status isn't passed on, so callers judge the outcome by the fields they find; a body that
    // isn't JSON gives a null document, whose `object()` is empty.
    QJsonDocument send(const QByteArray &method, const QString &path, const QJsonObject &body,
                       const QByteArray &prefer = QByteArray())
    {
        // Joined as text so that a query within `path`, such as `?on_conflict=id`, is parsed as a
        // query; `setPath` would take the question mark as part of the path.
        QNetworkRequest request(QUrl(service->url().toString() + path));
        request.setRawHeader("apikey", service->publishableKey().toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        if (!token.isEmpty()) {
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        }
        if (!prefer.isEmpty()) {
            request.setRawHeader("Prefer", prefer);
        }
        QNetworkReply *reply =
            network.sendCustomRequest(request, method, QJsonDocument(body).toJson(QJsonDocument::Compact));
        waitUntil([reply] { return reply->isFinished(); });
        const QJsonDocument answer = QJsonDocument::fromJson(reply->readAll());
        // The caller owns a finished reply, and the network manager would otherwise keep it until
        // its own destruction.
        reply->deleteLater();
        return answer;
    }

    // Members are destroyed in reverse order, so the folder, declared first, is removed only after
    // the service that keeps its data there is gone.
    QTemporaryDir folder;
    std::unique_ptr<Service> service;
    QNetworkAccessManager network;
    QString token;
    QString userId;
    QString listenerId;
    QString routeId;
    QString taskId;
};

void DelegateReachesListenerChannel(benchmark::State &state)
{
    Fixture fixture;
    int received = 0;
    bool joined = false;
    QWebSocket socket;
    // Messages are told apart by their compact JSON text. A change has the event name as an array
    // element followed by its payload, `"postgres_changes",{`, whereas an object key of that name
    // would be followed by a colon.
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [&](const QString &text) {
        if (text.contains(QStringLiteral("\"postgres_changes\",{")) && text.contains(QStringLiteral("\"INSERT\""))) {
            ++received;
        } else if (text.contains(QStringLiteral("phx_reply")) && text.contains(QStringLiteral("\"ok\""))) {
            joined = true;
        }
    });
    QUrl url = fixture.service->url();
    url.setScheme(QStringLiteral("ws"));
    url.setPath(QStringLiteral("/realtime/v1/websocket"));
    url.setQuery(QStringLiteral("apikey=%1&vsn=2.0.0").arg(fixture.service->publishableKey()));
    socket.open(url);
    waitUntil([&socket] { return socket.state() == QAbstractSocket::ConnectedState; });
    const QJsonObject registration{{QStringLiteral("event"), QStringLiteral("INSERT")},
                                   {QStringLiteral("schema"), QStringLiteral("public")},
                                   {QStringLiteral("table"), QStringLiteral("delegate_dispatches")},
                                   {QStringLiteral("filter"), QString(QStringLiteral("user_id=eq.") + fixture.userId)}};
    // Phoenix's array form: join reference, message reference, topic, event, payload.
    const QJsonArray join{QStringLiteral("1"), QStringLiteral("1"),
                          QString(QStringLiteral("realtime:delegate-listener-") + fixture.listenerId),
                          QStringLiteral("phx_join"),
                          QJsonObject{{QStringLiteral("config"),
                                       QJsonObject{{QStringLiteral("postgres_changes"), QJsonArray{registration}}}},
                                      {QStringLiteral("access_token"), fixture.token}}};
    socket.sendTextMessage(QString::fromUtf8(QJsonDocument(join).toJson(QJsonDocument::Compact)));
    // The subscription must stand before the first delegation, or its insert could pass unseen and
    // the count would stay one behind.
    if (!waitUntil([&] { return joined; }, 10000)) {
        state.SkipWithError("The listener's channel couldn't be joined.");
        return;
    }

    const QJsonObject body{{QStringLiteral("task_id"), fixture.taskId},
                           {QStringLiteral("webhook_id"), fixture.routeId},
                           {QStringLiteral("message"), QStringLiteral("Fix it for good")}};
    int expected = 0;
    for (auto _ : state) {
        const QJsonObject outcome = fixture.send("POST", QStringLiteral("/api/agent/delegate"), body).object();
        // Both counts run over the whole loop: the third iteration waits for `received >= 3`. A
        // message that arrives while `send` is still waiting for its HTTP answer is therefore
        // already counted, and the wait ends at once.
        ++expected;
        if (!outcome.value(QStringLiteral("queued")).toBool() ||
            !waitUntil([&] { return received >= expected; }, 5000)) {
            state.SkipWithError("The dispatch didn't reach the listener's channel.");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DelegateReachesListenerChannel)->Unit(benchmark::kMillisecond);

} // namespace
