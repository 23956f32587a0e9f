// The local service over loopback: a task insert's round trip, the time from a write until all of 20 realtime
// subscribers hold its change message, the rate 20 subscribers are kept up at under 200 writes a second, thousands of
// channel joins spread over sockets, and a password sign-in at the production Argon2id cost.
#include "service/Service.h"
#include "support/EventWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

using namespace tandro::service;

using tandro::bench::waitUntil;

// One running service with one signed-up user, made once per benchmark.
struct Fixture
{
    // Both constructor and benchmarks run on the calling thread: the sign-up goes through post(),
    // so the service must be started first, and every later request relies on the token read here.
    // The account is the same one SignInAtProductionCost signs in with, so the two sets of
    // credentials have to match.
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

    // A blocking round trip: it waits for the reply to finish before reading it. A body that isn't
    // JSON gives a null document, whose object() is empty, so values looked up in it come out as
    // empty strings.
    QJsonDocument post(const QString &path, const QJsonObject &body, bool authorised)
    {
        QNetworkReply *reply = postAsync(path, body, authorised);
        waitUntil([reply] { return reply->isFinished(); });
        const QJsonDocument answer = QJsonDocument::fromJson(reply->readAll());
        reply->deleteLater();
        return answer;
    }

    // Posts without waiting; the caller deletes the reply.
    QNetworkReply *postAsync(const QString &path, const QJsonObject &body, bool authorised = true)
    {
        // The path is appended as text rather than set with setPath(), so a query in it, such as
        // "?grant_type=password", is parsed as a query and not escaped into the path.
        QNetworkRequest request(QUrl(service->url().toString() + path));
        request.setRawHeader("apikey", service->publishableKey().toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        // Sign-up and sign-in pass false and send the key alone; during sign-up the token is still
        // empty.
        if (authorised) {
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        }
        return network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    static QJsonObject taskRow()
    {
        // A fresh id on each call keeps repeated inserts from colliding on the same row.
        return QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                           {QStringLiteral("title"), QStringLiteral("Review the release notes")},
                           {QStringLiteral("status"), QStringLiteral("todo")},
                           {QStringLiteral("position"), 1767261600.0}};
    }

    void insertTask() { post(QStringLiteral("/rest/v1/tasks"), taskRow(), true); }

    // Members are destroyed in reverse order, so the network manager goes first, then the service,
    // and the folder is deleted only after the service that keeps its data there is gone.
    QTemporaryDir folder;
    std::unique_ptr<Service> service;
    QNetworkAccessManager network;
    QString token;
    QString userId;
};

void InsertRoundTrip(benchmark::State &state)
{
    // The only password hashed here is the sign-up's, before the timed loop, so the cheapest cost
    // just shortens the setup.
    Fixture fixture(PasswordHashCost::minimum);
    for (auto _ : state) {
        fixture.insertTask();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(InsertRoundTrip)->Unit(benchmark::kMicrosecond);

// `count` sockets joined to the user's store channel for task changes; `received[i]` counts socket i's changes.
std::vector<std::unique_ptr<QWebSocket>> subscribe(Fixture &fixture, int count, std::vector<int> &received)
{
    // Sized before any socket exists, because the handlers keep a reference to this vector and
    // index into it. The caller must keep it alive and leave its size alone for as long as the
    // sockets live.
    received.assign(size_t(count), 0);
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    for (int i = 0; i < count; ++i) {
        auto socket = std::make_unique<QWebSocket>();
        QObject::connect(socket.get(), &QWebSocket::textMessageReceived, socket.get(),
                         [&received, i](const QString &text) {
                             // In a compact array message the event name is followed by a comma
                             // and the payload object. Where the same word is an object key, as in
                             // a join's config, a colon follows it instead, so such messages
                             // aren't counted.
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
        // The join can only be sent once the handshake is done; a text message sent on an
        // unconnected socket does not go out.
        waitUntil([raw] { return raw->state() == QAbstractSocket::ConnectedState; });
        const QJsonObject registration{
            {QStringLiteral("event"), QStringLiteral("*")},
            {QStringLiteral("schema"), QStringLiteral("public")},
            {QStringLiteral("table"), QStringLiteral("tasks")},
            {QStringLiteral("filter"), QString(QStringLiteral("user_id=eq.") + fixture.userId)}};
        // A Phoenix message in array form: join reference, message reference, topic, event,
        // payload. Every socket can use "1" for both references because they only have to be
        // distinct within one connection.
        const QJsonArray join{QStringLiteral("1"), QStringLiteral("1"),
                              QString(QStringLiteral("realtime:store-") + fixture.userId), QStringLiteral("phx_join"),
                              QJsonObject{{QStringLiteral("config"),
                                           QJsonObject{{QStringLiteral("postgres_changes"), QJsonArray{registration}}}},
                                          {QStringLiteral("access_token"), fixture.token}}};
        raw->sendTextMessage(QString::fromUtf8(QJsonDocument(join).toJson(QJsonDocument::Compact)));
        sockets.push_back(std::move(socket));
    }
    // The predicate is never true, so this is a plain pause of 300 ms. A write made before a join
    // is registered would leave that socket's count behind.
    waitUntil([] { return false; }, 300); // joins settle
    return sockets;
}

// True once the slowest socket has caught up: counts of 3, 3 and 2 against an expected 3 give
// false.
bool allReceived(const std::vector<int> &received, int expected)
{
    return std::all_of(received.begin(), received.end(), [expected](int count) { return count >= expected; });
}

// An iteration holds the insert's own round trip as well as the delivery, since insertTask()
// returns only after the answer. Change messages that arrive during that wait are counted too.
void WriteReachesSubscribers(benchmark::State &state)
{
    const int subscribers = int(state.range(0));
    Fixture fixture(PasswordHashCost::minimum);
    std::vector<int> received;
    const auto sockets = subscribe(fixture, subscribers, received);
    // A running total, matching the counts in `received`, which are not reset between iterations:
    // after the third insert each socket must have 3.
    int expected = 0;
    for (auto _ : state) {
        fixture.insertTask();
        ++expected;
        waitUntil([&] { return allReceived(received, expected); });
    }
    // One item is one message delivered to one subscriber, so 50 iterations with 20 subscribers
    // make 1,000.
    state.SetItemsProcessed(state.iterations() * subscribers);
    state.counters["messages"] =
        benchmark::Counter(double(state.iterations() * subscribers), benchmark::Counter::kIsRate);
}
BENCHMARK(WriteReachesSubscribers)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);

// 20 subscribers while inserts go in paced to 200 a second for 10 s, several in flight at once: the rate the
// service answered at, its slowest answer, and how long after the last answer every subscriber held every change.
void SustainedWritesReachTwentySubscribers(benchmark::State &state)
{
    constexpr int Subscribers = 20;
    constexpr int WritesPerSecond = 200;
    constexpr int Writes = WritesPerSecond * 10;
    for (auto _ : state) {
        Fixture fixture(PasswordHashCost::minimum);
        std::vector<int> received;
        const auto sockets = subscribe(fixture, Subscribers, received);
        int issued = 0;
        int answered = 0;
        qint64 slowestMs = 0;
        QElapsedTimer clock;
        clock.start();
        QTimer pacer;
        pacer.setTimerType(Qt::PreciseTimer);
        // Shorter than the 5 ms between writes at 200 a second, so the schedule below sets the
        // pace rather than the timer.
        pacer.setInterval(2);
        QObject::connect(&pacer, &QTimer::timeout, [&] {
            // The number of writes that should have gone out by now, worked out from elapsed time
            // so that a late tick catches up instead of lowering the rate. At 0 ms it is 1, at 100
            // ms 21, and from 9,995 ms on it is 2,000, where the cap holds it.
            const qint64 due = std::min<qint64>(Writes, clock.elapsed() * WritesPerSecond / 1000 + 1);
            for (; issued < due; ++issued) {
                QNetworkReply *reply = fixture.postAsync(QStringLiteral("/rest/v1/tasks"), fixture.taskRow());
                // `reply` and `sentAt` are captured by value because each request needs its own;
                // the counters are shared by reference and outlive the waits below.
                QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply, sentAt = clock.elapsed()] {
                    ++answered;
                    // Measured from when the request was handed to the network manager, so time
                    // queued there for a free connection is part of the answer time.
                    slowestMs = std::max(slowestMs, clock.elapsed() - sentAt);
                    // Deferred because this runs inside the reply's own signal.
                    reply->deleteLater();
                });
            }
            if (issued == Writes) {
                pacer.stop();
            }
        });
        pacer.start();
        waitUntil([&] { return answered == Writes; }, 120'000);
        const qint64 writeMs = clock.elapsed();
        waitUntil([&] { return allReceived(received, Writes); }, 120'000);
        const qint64 deliveredMs = clock.elapsed();
        // Includes the paced sending, so a complete run takes about 10 s even when delivery is
        // immediate; the counters below carry the finer figures.
        state.SetIterationTime(double(deliveredMs) / 1000.0);
        state.counters["writes_per_s"] = double(answered) * 1000.0 / double(std::max<qint64>(writeMs, 1));
        state.counters["slowest_answer_ms"] = double(slowestMs);
        state.counters["delivered_after_last_answer_ms"] = double(deliveredMs - writeMs);
        // 0 means a wait ran out before every subscriber had all 2,000 changes, and the other
        // figures then describe a partial run.
        state.counters["complete"] = allReceived(received, Writes) ? 1 : 0;
    }
}
BENCHMARK(SustainedWritesReachTwentySubscribers)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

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
        // Rounds up to whole sockets: 1,000 channels open 10, 6,000 open 60, and 250 would open 3.
        for (int opened = 0; opened * PerSocket < channels; ++opened) {
            auto socket = std::make_unique<QWebSocket>();
            QObject::connect(socket.get(), &QWebSocket::textMessageReceived, socket.get(),
                             [&replies](const QString &text) {
                                 // Joins are the only messages sent on these sockets, so replies
                                 // are counted without matching their references.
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
            // Unique across all sockets, and used for the topic number too, so each join opens a
            // channel of its own.
            const QString ref = QString::number(i);
            const QJsonArray join{
                ref, ref, QStringLiteral("realtime:bench-%1").arg(i), QStringLiteral("phx_join"),
                QJsonObject{{QStringLiteral("config"), config}, {QStringLiteral("access_token"), fixture.token}}};
            // Channels 0 to 99 go to the first socket, 100 to 199 to the second, and so on.
            // Nothing waits between sends.
            sockets[size_t(i / PerSocket)]->sendTextMessage(
                QString::fromUtf8(QJsonDocument(join).toJson(QJsonDocument::Compact)));
        }
        // SkipWithError only marks the run as failed; the break is what leaves the loop.
        if (!waitUntil([&] { return replies >= channels; }, 120000)) {
            state.SkipWithError("Not every join was answered.");
            break;
        }
        state.PauseTiming();
        sockets.clear();
        waitUntil([] { return false; }, 200); // the service lets the closed sockets go
        // Timing has to be running again here, since the next iteration starts by pausing it.
        state.ResumeTiming();
    }
    state.counters["joins"] = benchmark::Counter(double(state.iterations() * channels), benchmark::Counter::kIsRate);
}
BENCHMARK(ChannelJoins)->Arg(1000)->Arg(6000)->Unit(benchmark::kMillisecond)->Iterations(3);

void SignInAtProductionCost(benchmark::State &state)
{
    // The cost belongs to the service, so the stored password is hashed at it during the untimed
    // sign-up and each timed sign-in has to check against that hash.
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
