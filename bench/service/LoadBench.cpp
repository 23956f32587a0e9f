// A mixed load on the service: 300 clients for 30 s, twice: 252 using their accounts (reads, inserts, edits,
// settings, now and then a sign-in), 20 realtime subscribers (one per account, on its task changes), 20 Macs
// polling for queued dispatches and claiming with the guarded update, and 8 guessing the accounts' passwords from
// other addresses. The service runs as its own process (tandro-service, production password hashing) so its
// memory is its own.
// Counted: requests that got anything but the answer they should (a failure), writes that were acknowledged but
// are missing after the service is killed (SIGKILL) and started again (a loss), latency percentiles of the honest
// clients, and the service's resident memory before the load, after each round and after a pause: flat memory
// means the second round leaves no more behind than the first. Not part of the tests: it takes a good minute.
//
// Next to it, writers on one account each inserting as fast as they get answers (1 and 20 at once), and then the
// same number of rows committed by SQLite itself into the same database file, one transaction a row and the log
// checkpointed as the service does both: the rate and the latency percentiles of both, side by side in one run, and a
// trivial GET's percentiles for the tail the HTTP path adds on its own.
#include "BenchHttp.h"
#include "ServiceProcess.h"

#include "service/Database.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tandro::service::bench;

constexpr int Accounts = 20;
constexpr int Honest = 252;
constexpr int Subscribers = Accounts;
constexpr int Claimers = 20;
constexpr int Guessers = 8;
constexpr int LoadSeconds = 30;

QString accountEmail(int index)
{
    return QStringLiteral("load%1@example.com").arg(index);
}

constexpr QLatin1StringView Password("load test password");

QByteArray jsonBytes(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

struct Tally
{
    std::vector<double> latenciesMs; // honest clients' requests
    std::vector<double> readMs;
    std::vector<double> signInMs;
    int requests = 0;
    int failures = 0;
    int guesses = 0;
    int braked = 0; // guesses answered 429
    int claims = 0;
    int changesReceived = 0;                                    // change messages the subscribers held
    std::map<QString, std::map<QString, QString>> acknowledged; // account -> task id -> notes acknowledged last
    std::vector<QByteArray> failureSamples;
};

// A client of the load: a keep-alive connection that sends one request after another until the load's end.
class LoadClient
{
public:
    LoadClient(const QUrl &base, const QHostAddress &from)
        : m_http(base, from)
    {}
    virtual ~LoadClient() = default;

    void start(const QElapsedTimer &clock, qint64 untilMs)
    {
        m_clock = &clock;
        m_untilMs = untilMs;
        next();
    }
    bool isIdle() const { return m_idle; }

protected:
    // Sends the next request; its answer's handler calls next() again.
    virtual void send() = 0;

    void next()
    {
        m_idle = m_clock->elapsed() >= m_untilMs;
        if (!m_idle) {
            send();
        }
    }

    BenchHttp m_http;
    const QElapsedTimer *m_clock = nullptr;

private:
    qint64 m_untilMs = 0;
    bool m_idle = true;
};

// One honest client: signed in to one account, sending its next request a moment after the last answer.
class HonestClient final : public LoadClient
{
public:
    HonestClient(const QUrl &base, const QByteArray &key, int account, const QString &token, Tally &tally)
        : LoadClient(base, QHostAddress())
        , m_account(account)
        , m_tally(tally)
        , m_headers{"apikey: " + key, "Authorization: Bearer " + token.toUtf8(), "Content-Type: application/json"}
        , m_key(key)
    {}

private:
    void send() override
    {
        const double pick = QRandomGenerator::global()->generateDouble();
        const qint64 sent = m_clock->elapsed();
        const auto finish = [this, sent](bool ok, const BenchReply &reply, std::vector<double> *kind) {
            const double ms = double(m_clock->elapsed() - sent);
            ++m_tally.requests;
            m_tally.latenciesMs.push_back(ms);
            if (kind) {
                kind->push_back(ms);
            }
            if (!ok) {
                ++m_tally.failures;
                if (m_tally.failureSamples.size() < 10) {
                    m_tally.failureSamples.push_back(QByteArray::number(reply.status) + ' ' + reply.body.left(200));
                }
            }
            const int think = 50 + int(QRandomGenerator::global()->bounded(200));
            QTimer::singleShot(think, &m_http, [this] { next(); });
        };
        const QString account = accountEmail(m_account);
        if (pick < 0.55) {
            m_http.send("GET", "/rest/v1/tasks?select=id,title,notes,status,updated_at&order=updated_at.desc&limit=50",
                        m_headers, QByteArray(), [finish, this](const BenchReply &reply) {
                            finish(reply.status == 200, reply, &m_tally.readMs);
                        });
        } else if (pick < 0.75 || m_mine.empty()) {
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            const QJsonObject row{{QStringLiteral("id"), id},
                                  {QStringLiteral("title"), QStringLiteral("Load task")},
                                  {QStringLiteral("notes"), QStringLiteral("new")},
                                  {QStringLiteral("status"), QStringLiteral("todo")},
                                  {QStringLiteral("position"), 1.0}};
            m_http.send("POST", "/rest/v1/tasks", m_headers, jsonBytes(row),
                        [finish, this, id, account](const BenchReply &reply) {
                            const bool ok = reply.status == 201;
                            if (ok) {
                                m_tally.acknowledged[account][id.toLower()] = QStringLiteral("new");
                                m_mine.push_back(id.toLower());
                            }
                            finish(ok, reply, nullptr);
                        });
        } else if (pick < 0.92) {
            const QString id = m_mine[size_t(QRandomGenerator::global()->bounded(int(m_mine.size())))];
            const QString notes = QStringLiteral("edit %1").arg(++m_edits);
            m_http.send("PATCH", "/rest/v1/tasks?id=eq." + id.toUtf8(),
                        m_headers + QList<QByteArray>{"Prefer: return=representation"},
                        jsonBytes(QJsonObject{{QStringLiteral("notes"), notes}}),
                        [finish, this, id, notes, account](const BenchReply &reply) {
                            const bool ok =
                                reply.status == 200 && QJsonDocument::fromJson(reply.body).array().size() == 1;
                            if (ok) {
                                m_tally.acknowledged[account][id] = notes;
                            }
                            finish(ok, reply, nullptr);
                        });
        } else if (pick < 0.9975) {
            m_http.send("GET", "/rest/v1/user_settings", m_headers, QByteArray(),
                        [finish](const BenchReply &reply) { finish(reply.status == 200, reply, nullptr); });
        } else {
            m_http.send(
                "POST", "/auth/v1/token?grant_type=password", {"apikey: " + m_key, "Content-Type: application/json"},
                jsonBytes(QJsonObject{{QStringLiteral("email"), account}, {QStringLiteral("password"), Password}}),
                [finish, this](const BenchReply &reply) { finish(reply.status == 200, reply, &m_tally.signInMs); });
        }
    }

    int m_account;
    Tally &m_tally;
    QList<QByteArray> m_headers;
    QByteArray m_key;
    std::vector<QString> m_mine; // ids this client inserted, lower case
    int m_edits = 0;
};

// A client on an address of its own that tries wrong passwords on the honest accounts, one after another, as
// fast as it gets answers.
class Guesser final : public LoadClient
{
public:
    Guesser(const QUrl &base, const QByteArray &key, int index, Tally &tally)
        : LoadClient(base, QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + index)))
        , m_key(key)
        , m_index(index)
        , m_tally(tally)
    {}

private:
    void send() override
    {
        const QString account = accountEmail((m_index + m_tries) % Accounts);
        const QString guess = QStringLiteral("guess %1").arg(m_tries++);
        m_http.send("POST", "/auth/v1/token?grant_type=password",
                    {"apikey: " + m_key, "Content-Type: application/json", "X-Supabase-Api-Version: 2024-01-01"},
                    jsonBytes(QJsonObject{{QStringLiteral("email"), account}, {QStringLiteral("password"), guess}}),
                    [this](const BenchReply &reply) {
                        ++m_tally.guesses;
                        if (reply.status == 429) {
                            ++m_tally.braked;
                        } else if (reply.status != 400) {
                            ++m_tally.failures;
                            if (m_tally.failureSamples.size() < 10) {
                                m_tally.failureSamples.push_back("guess " + QByteArray::number(reply.status));
                            }
                        }
                        QTimer::singleShot(0, &m_http, [this] { next(); });
                    });
    }

    QByteArray m_key;
    int m_index;
    Tally &m_tally;
    int m_tries = 0;
};

// A Mac of one account: asks for its queued dispatches and tries to claim one with the guarded update, which
// finds nothing queued (no task is delegated in this load), so each try is the claim's whole path without a winner.
class Claimer final : public LoadClient
{
public:
    Claimer(const QUrl &base, const QByteArray &key, const QString &token, Tally &tally)
        : LoadClient(base, QHostAddress())
        , m_headers{"apikey: " + key, "Authorization: Bearer " + token.toUtf8(), "Content-Type: application/json"}
        , m_listener(QUuid::createUuid().toString(QUuid::WithoutBraces))
        , m_tally(tally)
    {}

private:
    void send() override
    {
        const qint64 sent = m_clock->elapsed();
        const auto finish = [this, sent](bool ok, const BenchReply &reply) {
            ++m_tally.requests;
            m_tally.latenciesMs.push_back(double(m_clock->elapsed() - sent));
            ++m_tally.claims;
            if (!ok) {
                ++m_tally.failures;
                if (m_tally.failureSamples.size() < 10) {
                    m_tally.failureSamples.push_back("claim " + QByteArray::number(reply.status) + ' ' +
                                                     reply.body.left(200));
                }
            }
            QTimer::singleShot(100 + int(QRandomGenerator::global()->bounded(200)), &m_http, [this] { next(); });
        };
        if (m_poll = !m_poll; m_poll) {
            m_http.send("GET", "/rest/v1/delegate_dispatches?select=id,task_id,status&status=eq.queued&limit=5",
                        m_headers, QByteArray(),
                        [finish](const BenchReply &reply) { finish(reply.status == 200, reply); });
            return;
        }
        const QByteArray id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8();
        m_http.send("PATCH", "/rest/v1/delegate_dispatches?id=eq." + id + "&status=eq.queued",
                    m_headers + QList<QByteArray>{"Prefer: return=representation"},
                    jsonBytes(QJsonObject{
                        {QStringLiteral("status"), QStringLiteral("running")},
                        {QStringLiteral("stage"), QStringLiteral("received")},
                        {QStringLiteral("listener_id"), m_listener},
                        {QStringLiteral("claimed_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}}),
                    [finish](const BenchReply &reply) {
                        finish(reply.status == 200 && QJsonDocument::fromJson(reply.body).array().isEmpty(), reply);
                    });
    }

    QList<QByteArray> m_headers;
    QString m_listener;
    Tally &m_tally;
    bool m_poll = false;
};

// A realtime subscriber on one account's task changes, open for the whole load; it counts the changes it holds.
class Subscriber
{
public:
    Subscriber(const QUrl &base, const QByteArray &key, const QString &userId, const QString &token, Tally &tally)
    {
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, &m_socket, [&tally](const QString &text) {
            if (text.contains(QStringLiteral("\"postgres_changes\",{"))) {
                ++tally.changesReceived;
            }
        });
        QObject::connect(&m_socket, &QWebSocket::connected, &m_socket, [this, userId, token] {
            const QJsonObject registration{{QStringLiteral("event"), QStringLiteral("*")},
                                           {QStringLiteral("schema"), QStringLiteral("public")},
                                           {QStringLiteral("table"), QStringLiteral("tasks")},
                                           {QStringLiteral("filter"), QString(QStringLiteral("user_id=eq.") + userId)}};
            const QJsonArray join{
                QStringLiteral("1"), QStringLiteral("1"), QString(QStringLiteral("realtime:store-") + userId),
                QStringLiteral("phx_join"),
                QJsonObject{{QStringLiteral("config"),
                             QJsonObject{{QStringLiteral("postgres_changes"), QJsonArray{registration}}}},
                            {QStringLiteral("access_token"), token}}};
            m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(join).toJson(QJsonDocument::Compact)));
        });
        QUrl url = base;
        url.setScheme(QStringLiteral("ws"));
        url.setPath(QStringLiteral("/realtime/v1/websocket"));
        url.setQuery(QStringLiteral("apikey=%1&vsn=2.0.0").arg(QString::fromUtf8(key)));
        m_socket.open(url);
    }

private:
    QWebSocket m_socket;
};

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

void MixedLoadWithGuessers(benchmark::State &state)
{
    QTemporaryDir folder;
    ServiceProcess service(QStringLiteral(TANDRO_SERVICE_BINARY), folder.path());
    service.start();
    const QByteArray key = service.key;

    // The accounts, each signed in once from this address (so it is known there).
    std::vector<QString> tokens;
    std::vector<QString> userIds;
    {
        BenchHttp setup(service.url);
        for (int i = 0; i < Accounts; ++i) {
            const BenchReply reply =
                setup.sendAndWait("POST", "/auth/v1/signup", {"apikey: " + key, "Content-Type: application/json"},
                                  jsonBytes(QJsonObject{{QStringLiteral("email"), accountEmail(i)},
                                                        {QStringLiteral("password"), Password}}));
            const QJsonObject session = QJsonDocument::fromJson(reply.body).object();
            tokens.push_back(session.value(QStringLiteral("access_token")).toString());
            userIds.push_back(session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString());
        }
    }
    waitUntil([] { return false; }, 500);
    const double rssBefore = service.residentMb();

    Tally tally;
    std::vector<double> rssAfterRounds;
    // The resident memory at its highest while the clients run, sampled (VmHWM also counts the start and the
    // sign-ups).
    double rssLoadPeak = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { rssLoadPeak = std::max(rssLoadPeak, service.residentMb()); });
    sampler.start(200);
    for (auto _ : state) {
        std::vector<std::unique_ptr<Subscriber>> subscribers;
        for (int i = 0; i < Subscribers; ++i) {
            subscribers.push_back(std::make_unique<Subscriber>(service.url, key, userIds[size_t(i % Accounts)],
                                                               tokens[size_t(i % Accounts)], tally));
        }
        std::vector<std::unique_ptr<LoadClient>> clients;
        for (int i = 0; i < Honest; ++i) {
            clients.push_back(
                std::make_unique<HonestClient>(service.url, key, i % Accounts, tokens[size_t(i % Accounts)], tally));
        }
        for (int i = 0; i < Claimers; ++i) {
            clients.push_back(std::make_unique<Claimer>(service.url, key, tokens[size_t(i % Accounts)], tally));
        }
        for (int i = 0; i < Guessers; ++i) {
            clients.push_back(std::make_unique<Guesser>(service.url, key, i, tally));
        }
        QElapsedTimer clock;
        clock.start();
        const qint64 until = LoadSeconds * 1000;
        for (auto &client : clients) {
            client->start(clock, until);
        }
        waitUntil([&] { return clock.elapsed() >= until; }, (LoadSeconds + 5) * 1000);
        const bool drained = waitUntil(
            [&] { return std::all_of(clients.begin(), clients.end(), [](const auto &c) { return c->isIdle(); }); },
            30000);
        state.SetIterationTime(double(clock.elapsed()) / 1000.0);
        if (!drained) {
            state.SkipWithError("the load did not drain: some requests got no answer");
        }
        clients.clear();
        subscribers.clear();
        waitUntil([] { return false; }, 1000); // the service closes the clients' connections
        rssAfterRounds.push_back(service.residentMb());
    }
    sampler.stop();
    waitUntil([] { return false; }, 10000);
    const double rssLater = service.residentMb();
    const double rssPeak = service.residentMb("VmHWM:");

    // Every acknowledged write, after the service was killed and started again.
    service.kill();
    service.start();
    int lost = 0;
    int checked = 0;
    {
        BenchHttp verify(service.url);
        for (int i = 0; i < Accounts; ++i) {
            const BenchReply signIn = verify.sendAndWait(
                "POST", "/auth/v1/token?grant_type=password", {"apikey: " + key, "Content-Type: application/json"},
                jsonBytes(
                    QJsonObject{{QStringLiteral("email"), accountEmail(i)}, {QStringLiteral("password"), Password}}));
            const QString token =
                QJsonDocument::fromJson(signIn.body).object().value(QStringLiteral("access_token")).toString();
            const BenchReply rows = verify.sendAndWait("GET", "/rest/v1/tasks?select=id,notes",
                                                       {"apikey: " + key, "Authorization: Bearer " + token.toUtf8()});
            std::map<QString, QString> stored;
            for (const QJsonValue &row : QJsonDocument::fromJson(rows.body).array()) {
                stored[row.toObject().value(QStringLiteral("id")).toString()] =
                    row.toObject().value(QStringLiteral("notes")).toString();
            }
            for (const auto &[id, notes] : tally.acknowledged[accountEmail(i)]) {
                ++checked;
                const auto it = stored.find(id);
                lost += it == stored.end() || it->second != notes ? 1 : 0;
            }
        }
    }

    state.counters["requests"] = tally.requests;
    state.counters["failed"] = tally.failures;
    state.counters["acknowledged_rows"] = checked;
    state.counters["lost"] = lost;
    state.counters["guesses"] = tally.guesses;
    state.counters["braked_429"] = tally.braked;
    state.counters["claims"] = tally.claims;
    state.counters["changes_received"] = tally.changesReceived;
    state.counters["p50_ms"] = percentile(tally.latenciesMs, 0.50);
    state.counters["p99_ms"] = percentile(tally.latenciesMs, 0.99);
    state.counters["read_p50_ms"] = percentile(tally.readMs, 0.50);
    state.counters["read_p99_ms"] = percentile(tally.readMs, 0.99);
    state.counters["signin_p50_ms"] = percentile(tally.signInMs, 0.50);
    state.counters["signin_p99_ms"] = percentile(tally.signInMs, 0.99);
    state.counters["rss_before_MB"] = rssBefore;
    for (size_t i = 0; i < rssAfterRounds.size(); ++i) {
        state.counters["rss_after_round" + std::to_string(i + 1) + "_MB"] = rssAfterRounds[i];
    }
    state.counters["rss_10s_later_MB"] = rssLater;
    state.counters["rss_peak_MB"] = rssPeak;
    state.counters["rss_load_peak_MB"] = rssLoadPeak;
    for (const QByteArray &sample : tally.failureSamples) {
        fprintf(stderr, "failed: %s\n", sample.constData());
    }
}
BENCHMARK(MixedLoadWithGuessers)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);

constexpr int WriteSeconds = 5;

// The service's worker thread's scheduler figures so far, in ms: time on a CPU and time runnable but waiting for
// one. The first is its work whatever the machine does; the second is what a busy machine adds to every answer.
struct ThreadTimes
{
    double cpuMs = 0;
    double waitMs = 0;
};

ThreadTimes workerTimes(qint64 pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The main thread carries the program's name too; the worker is the other thread of that name.
        QFile comm(tasks + u'/' + task + QStringLiteral("/comm"));
        if (task.toLongLong() == pid || !comm.open(QIODevice::ReadOnly) ||
            comm.readAll().trimmed() != "tandro-service") {
            continue;
        }
        QFile stat(tasks + u'/' + task + QStringLiteral("/schedstat"));
        if (!stat.open(QIODevice::ReadOnly)) {
            break;
        }
        const QList<QByteArray> fields = stat.readAll().split(' ');
        return ThreadTimes{fields.value(0).toDouble() / 1e6, fields.value(1).toDouble() / 1e6};
    }
    return ThreadTimes{};
}

double ownCpuMs()
{
    timespec spec{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spec);
    return double(spec.tv_sec) * 1e3 + double(spec.tv_nsec) / 1e6;
}

QByteArray insertBody(const QString &id)
{
    return jsonBytes(QJsonObject{{QStringLiteral("id"), id},
                                 {QStringLiteral("title"), QStringLiteral("Writer task")},
                                 {QStringLiteral("status"), QStringLiteral("todo")},
                                 {QStringLiteral("position"), 1.0}});
}

// `count` task rows committed by SQLite itself into the service's database file, one transaction a row, on the
// service's own settings and checkpoint rule (its database opens the file, so the log is copied on a thread of its
// own here too, not by SQLite's automatic checkpoint inside a commit); the time of each insert in ms.
std::vector<double> insertThroughSqlite(const QString &folder, const QString &userId, int count, double &cpuMs)
{
    tandro::service::Database database;
    try {
        database.open(QDir(folder).filePath(QStringLiteral("service.sqlite3")));
    } catch (const tandro::service::SqlError &error) {
        qFatal("The service's database could not be opened: %s", error.what());
    }
    sqlite3 *db = database.handle();
    const char *sql = "INSERT INTO tasks (id, user_id, title, notes, status, position, created_by, created_at, "
                      "updated_at) VALUES (?, ?, 'Writer task', '', 'todo', 1.0, 'user', ?, ?)";
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        qFatal("The plain insert could not be prepared: %s", sqlite3_errmsg(db));
    }
    const QByteArray user = userId.toUtf8();
    std::vector<double> ms;
    ms.reserve(size_t(count));
    const double cpuBefore = ownCpuMs();
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const QByteArray id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8();
        const QByteArray now =
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000Z")).toUtf8();
        sqlite3_bind_text(statement, 1, id.constData(), int(id.size()), SQLITE_STATIC);
        sqlite3_bind_text(statement, 2, user.constData(), int(user.size()), SQLITE_STATIC);
        sqlite3_bind_text(statement, 3, now.constData(), int(now.size()), SQLITE_STATIC);
        sqlite3_bind_text(statement, 4, now.constData(), int(now.size()), SQLITE_STATIC);
        if (sqlite3_step(statement) != SQLITE_DONE) {
            qFatal("The plain insert failed: %s", sqlite3_errmsg(db));
        }
        sqlite3_reset(statement);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    cpuMs = ownCpuMs() - cpuBefore;
    sqlite3_finalize(statement);
    return ms;
}

// `state.range(0)` writers, each on an account of its own and a connection of its own, inserting tasks one after
// another for 5 s; then a trivial GET's round trips on one connection; then the same number of rows through
// SQLite itself. "ratio" is the service's rate over SQLite's: how far the HTTP path and the one writer thread stay
// from what the storage engine commits.
void WritersNextToSqlite(benchmark::State &state)
{
    const int writers = int(state.range(0));
    QTemporaryDir folder;
    ServiceProcess service(QStringLiteral(TANDRO_SERVICE_BINARY), folder.path());
    service.start();
    std::vector<QList<QByteArray>> headers;
    QString firstUser;
    {
        BenchHttp setup(service.url);
        for (int i = 0; i < writers; ++i) {
            const BenchReply reply = setup.sendAndWait("POST", "/auth/v1/signup",
                                                       {"apikey: " + service.key, "Content-Type: application/json"},
                                                       jsonBytes(QJsonObject{{QStringLiteral("email"), accountEmail(i)},
                                                                             {QStringLiteral("password"), Password}}));
            const QJsonObject session = QJsonDocument::fromJson(reply.body).object();
            if (firstUser.isEmpty()) {
                firstUser = session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
            }
            headers.push_back(
                {"apikey: " + service.key,
                 "Authorization: Bearer " + session.value(QStringLiteral("access_token")).toString().toUtf8(),
                 "Content-Type: application/json"});
        }
    }
    std::vector<double> serviceMs;
    std::vector<double> getMs;
    int failed = 0;
    double serviceSeconds = 0;
    ThreadTimes worker;
    for (auto _ : state) {
        const ThreadTimes workerBefore = workerTimes(service.pid());
        std::vector<std::unique_ptr<BenchHttp>> connections;
        QElapsedTimer clock;
        clock.start();
        const qint64 until = WriteSeconds * 1000;
        int running = writers;
        std::function<void(int)> insert = [&](int writer) {
            if (clock.elapsed() >= until) {
                --running;
                return;
            }
            const qint64 sent = clock.nsecsElapsed();
            connections[size_t(writer)]->send("POST", "/rest/v1/tasks", headers[size_t(writer)],
                                              insertBody(QUuid::createUuid().toString(QUuid::WithoutBraces)),
                                              [&, writer, sent](const BenchReply &reply) {
                                                  serviceMs.push_back(double(clock.nsecsElapsed() - sent) / 1e6);
                                                  failed += reply.status == 201 ? 0 : 1;
                                                  insert(writer);
                                              });
        };
        for (int i = 0; i < writers; ++i) {
            connections.push_back(std::make_unique<BenchHttp>(service.url));
        }
        for (int i = 0; i < writers; ++i) {
            insert(i);
        }
        waitUntil([&] { return running == 0; }, (WriteSeconds + 30) * 1000);
        serviceSeconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(serviceSeconds);
        const ThreadTimes workerAfter = workerTimes(service.pid());
        worker = ThreadTimes{workerAfter.cpuMs - workerBefore.cpuMs, workerAfter.waitMs - workerBefore.waitMs};

        BenchHttp probe(service.url);
        QElapsedTimer getClock;
        getClock.start();
        while (getClock.elapsed() < 2000) {
            const qint64 sent = getClock.nsecsElapsed();
            failed += probe.sendAndWait("GET", "/auth/v1/health", {"apikey: " + service.key}).status == 200 ? 0 : 1;
            getMs.push_back(double(getClock.nsecsElapsed() - sent) / 1e6);
        }
    }
    service.kill();
    double sqliteCpuMs = 0;
    const std::vector<double> sqliteMs =
        insertThroughSqlite(folder.path(), firstUser, int(serviceMs.size()), sqliteCpuMs);
    double sqliteSeconds = 0;
    for (const double ms : sqliteMs) {
        sqliteSeconds += ms / 1000;
    }
    const double serviceRate = double(serviceMs.size()) / serviceSeconds;
    const double sqliteRate = double(sqliteMs.size()) / sqliteSeconds;
    state.counters["failed"] = failed;
    state.counters["service_inserts_per_s"] = serviceRate;
    state.counters["sqlite_inserts_per_s"] = sqliteRate;
    state.counters["ratio"] = sqliteRate / serviceRate;
    state.counters["service_p50_ms"] = percentile(serviceMs, 0.50);
    state.counters["service_p99_ms"] = percentile(serviceMs, 0.99);
    state.counters["sqlite_p50_ms"] = percentile(sqliteMs, 0.50);
    state.counters["sqlite_p99_ms"] = percentile(sqliteMs, 0.99);
    // Per insert: the worker thread's CPU (all it did: parsing, the token, SQL, JSON, writing) next to SQLite's
    // own, and how long the worker stood runnable waiting for a CPU the machine was giving to others.
    const double inserts = double(serviceMs.size());
    state.counters["worker_cpu_us_per_insert"] = worker.cpuMs * 1000 / inserts;
    state.counters["worker_wait_us_per_insert"] = worker.waitMs * 1000 / inserts;
    state.counters["sqlite_cpu_us_per_insert"] = sqliteCpuMs * 1000 / double(sqliteMs.size());
    state.counters["cpu_ratio"] = worker.cpuMs / sqliteCpuMs;
    state.counters["get_p50_ms"] = percentile(getMs, 0.50);
    state.counters["get_p99_ms"] = percentile(getMs, 0.99);
}
BENCHMARK(WritersNextToSqlite)->Arg(1)->Arg(20)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
