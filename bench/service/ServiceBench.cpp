// The local service over loopback: a task insert's round trip, the time from a write until all of 20 realtime
// subscribers hold its change message, thousands of channel joins spread over sockets, and a password sign-in at
// the production Argon2id cost.
#include "service/Service.h"
#include "support/EventWait.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tandro::service;

using tandro::bench::waitUntil;

// One running service with one signed-up user, made once per benchmark.
struct Fixture
{
    explicit Fixture(PasswordHashCost cost)
    {
        ServiceOptions options;
        options.dataFolder = folder.path();
        options.passwordHashCost = cost;
        service = std::make_unique<Service>(options);
        service->start();
        const QJsonObject session = post(QStringLiteral("/auth/v1/signup"),
                                         QJsonObject{{QStringLiteral("email"), QStringLiteral("bench@example.com")},
                                                     {QStringLiteral("password"), QStringLiteral("bench password")}},
                                         false)
                                        .object();
        token = session.value(QStringLiteral("access_token")).toString();
        userId = session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
    }

    QJsonDocument post(const QString &path, const QJsonObject &body, bool authorised)
    {
        QNetworkRequest request(QUrl(service->url().toString() + path));
        request.setRawHeader("apikey", service->publishableKey().toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        if (authorised) {
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        }
        QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        waitUntil([reply] { return reply->isFinished(); });
        const QJsonDocument answer = QJsonDocument::fromJson(reply->readAll());
        reply->deleteLater();
        return answer;
    }

    void insertTask()
    {
        post(QStringLiteral("/rest/v1/tasks"),
             QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                         {QStringLiteral("title"), QStringLiteral("Review the release notes")},
                         {QStringLiteral("status"), QStringLiteral("todo")},
                         {QStringLiteral("position"), 1767261600.0}},
             true);
    }

    QTemporaryDir folder;
    std::unique_ptr<Service> service;
    QNetworkAccessManager network;
    QString token;
    QString userId;
};

void InsertRoundTrip(benchmark::State &state)
{
    Fixture fixture(PasswordHashCost::minimum);
    for (auto _ : state) {
        fixture.insertTask();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(InsertRoundTrip)->Unit(benchmark::kMicrosecond);

void WriteReachesSubscribers(benchmark::State &state)
{
    const int subscribers = int(state.range(0));
    Fixture fixture(PasswordHashCost::minimum);
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    std::vector<int> received(size_t(subscribers), 0);
    for (int i = 0; i < subscribers; ++i) {
        auto socket = std::make_unique<QWebSocket>();
        QObject::connect(socket.get(), &QWebSocket::textMessageReceived, socket.get(),
                         [&received, i](const QString &text) {
                             if (text.contains(QStringLiteral("\"postgres_changes\",{"))) {
                                 ++received[size_t(i)];
                             }
                         });
        QUrl url = fixture.service->url();
        url.setScheme(QStringLiteral("ws"));
        url.setPath(QStringLiteral("/realtime/v1/websocket"));
        url.setQuery(QStringLiteral("apikey=%1&vsn=2.0.0").arg(fixture.service->publishableKey()));
        socket->open(url);
        QWebSocket *raw = socket.get();
        waitUntil([raw] { return raw->state() == QAbstractSocket::ConnectedState; });
        const QJsonObject registration{
            {QStringLiteral("event"), QStringLiteral("*")},
            {QStringLiteral("schema"), QStringLiteral("public")},
            {QStringLiteral("table"), QStringLiteral("tasks")},
            {QStringLiteral("filter"), QString(QStringLiteral("user_id=eq.") + fixture.userId)}};
        const QJsonArray join{QStringLiteral("1"), QStringLiteral("1"),
                              QString(QStringLiteral("realtime:store-") + fixture.userId), QStringLiteral("phx_join"),
                              QJsonObject{{QStringLiteral("config"),
                                           QJsonObject{{QStringLiteral("postgres_changes"), QJsonArray{registration}}}},
                                          {QStringLiteral("access_token"), fixture.token}}};
        raw->sendTextMessage(QString::fromUtf8(QJsonDocument(join).toJson(QJsonDocument::Compact)));
        sockets.push_back(std::move(socket));
    }
    waitUntil([] { return false; }, 300); // joins settle
    int expected = 0;
    for (auto _ : state) {
        fixture.insertTask();
        ++expected;
        waitUntil([&] {
            for (const int count : received) {
                if (count < expected) {
                    return false;
                }
            }
            return true;
        });
    }
    state.SetItemsProcessed(state.iterations() * subscribers);
    state.counters["messages"] =
        benchmark::Counter(double(state.iterations() * subscribers), benchmark::Counter::kIsRate);
}
BENCHMARK(WriteReachesSubscribers)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);

// Joins of `channels` channels, 100 to a socket, sent at once: the time until every join is answered.
void ChannelJoins(benchmark::State &state)
{
    const int channels = int(state.range(0));
    constexpr int PerSocket = 100;
    Fixture fixture(PasswordHashCost::minimum);
    QUrl url = fixture.service->url();
    url.setScheme(QStringLiteral("ws"));
    url.setPath(QStringLiteral("/realtime/v1/websocket"));
    url.setQuery(QStringLiteral("apikey=%1&vsn=2.0.0").arg(fixture.service->publishableKey()));
    const QJsonObject config{
        {QStringLiteral("postgres_changes"),
         QJsonArray{QJsonObject{{QStringLiteral("event"), QStringLiteral("*")},
                                {QStringLiteral("schema"), QStringLiteral("public")},
                                {QStringLiteral("table"), QStringLiteral("tasks")},
                                {QStringLiteral("filter"), QString(QStringLiteral("user_id=eq.") + fixture.userId)}}}}};
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<QWebSocket>> sockets;
        int replies = 0;
        for (int opened = 0; opened * PerSocket < channels; ++opened) {
            auto socket = std::make_unique<QWebSocket>();
            QObject::connect(socket.get(), &QWebSocket::textMessageReceived, socket.get(),
                             [&replies](const QString &text) {
                                 if (text.contains(QStringLiteral("\"phx_reply\""))) {
                                     ++replies;
                                 }
                             });
            socket->open(url);
            QWebSocket *raw = socket.get();
            waitUntil([raw] { return raw->state() == QAbstractSocket::ConnectedState; });
            sockets.push_back(std::move(socket));
        }
        state.ResumeTiming();
        for (int i = 0; i < channels; ++i) {
            const QString ref = QString::number(i);
            const QJsonArray join{
                ref, ref, QStringLiteral("realtime:bench-%1").arg(i), QStringLiteral("phx_join"),
                QJsonObject{{QStringLiteral("config"), config}, {QStringLiteral("access_token"), fixture.token}}};
            sockets[size_t(i / PerSocket)]->sendTextMessage(
                QString::fromUtf8(QJsonDocument(join).toJson(QJsonDocument::Compact)));
        }
        if (!waitUntil([&] { return replies >= channels; }, 120000)) {
            state.SkipWithError("Not every join was answered.");
            break;
        }
        state.PauseTiming();
        sockets.clear();
        waitUntil([] { return false; }, 200); // the service lets the closed sockets go
        state.ResumeTiming();
    }
    state.counters["joins"] = benchmark::Counter(double(state.iterations() * channels), benchmark::Counter::kIsRate);
}
BENCHMARK(ChannelJoins)->Arg(1000)->Arg(6000)->Unit(benchmark::kMillisecond)->Iterations(3);

void SignInAtProductionCost(benchmark::State &state)
{
    Fixture fixture(PasswordHashCost::interactive);
    for (auto _ : state) {
        fixture.post(QStringLiteral("/auth/v1/token?grant_type=password"),
                     QJsonObject{{QStringLiteral("email"), QStringLiteral("bench@example.com")},
                                 {QStringLiteral("password"), QStringLiteral("bench password")}},
                     false);
    }
}
BENCHMARK(SignInAtProductionCost)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
