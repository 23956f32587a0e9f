// A mixed load on the service: 300 clients for 30 s, twice, 292 of them using their accounts (reads, inserts,
// edits, settings, now and then a sign-in) and 8 guessing those accounts' passwords from other addresses. The
// service runs as its own process (tandro-service, production password hashing) so its memory is its own.
// Counted: requests that got anything but the answer they should (a failure), writes that were acknowledged but
// are missing after the service is killed (SIGKILL) and started again (a loss), latency percentiles of the honest
// clients, and the service's resident memory before the load, after each round and after a pause: flat memory
// means the second round leaves no more behind than the first. Not part of the tests: it takes a good minute.
#include "BenchHttp.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tandro::service::bench;

constexpr int Accounts = 20;
constexpr int Honest = 292;
constexpr int Guessers = 8;
constexpr int LoadSeconds = 30;

QString accountEmail(int index)
{
    return QStringLiteral("load%1@example.com").arg(index);
}

constexpr QLatin1StringView Password("load test password");

// The resident memory of process `pid` now, or at its highest ("VmHWM"), in MiB.
double residentMb(qint64 pid, const char *field = "VmRSS:")
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').front().toDouble() / 1024.0;
        }
    }
    return 0;
}

// The service as a process of its own on a data folder; start() runs it (again) and reads its address and key.
class ServiceProcess
{
public:
    explicit ServiceProcess(QString folder)
        : m_folder(std::move(folder))
    {}
    ~ServiceProcess() { kill(); }

    void start()
    {
        m_process.setProgram(QStringLiteral(TANDRO_SERVICE_BINARY));
        m_process.setArguments({QStringLiteral("--data"), m_folder, QStringLiteral("--port"), QStringLiteral("0")});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        QByteArray out;
        waitUntil(
            [&] {
                out += m_process.readAllStandardOutput();
                return out.contains("Publishable key:") && out.contains("Data folder:");
            },
            30000);
        for (const QByteArray &line : out.split('\n')) {
            if (line.trimmed().startsWith("URL:")) {
                url = QUrl(QString::fromUtf8(line.trimmed().mid(4).trimmed()));
            } else if (line.trimmed().startsWith("Publishable key:")) {
                key = line.trimmed().mid(16).trimmed();
            }
        }
        if (!url.isValid() || key.isEmpty()) {
            qFatal("tandro-service did not start: %s", m_process.readAllStandardError().constData());
        }
    }
    // SIGKILL: nothing gets to flush or close; what was acknowledged must already be safe.
    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    qint64 pid() const { return m_process.processId(); }

    QUrl url;
    QByteArray key;

private:
    QString m_folder;
    QProcess m_process;
};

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
    int braked = 0;                                             // guesses answered 429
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
    ServiceProcess service(folder.path());
    service.start();
    const QByteArray key = service.key;

    // The accounts, each signed in once from this address (so it is known there).
    std::vector<QString> tokens;
    {
        BenchHttp setup(service.url);
        for (int i = 0; i < Accounts; ++i) {
            const BenchReply reply =
                setup.sendAndWait("POST", "/auth/v1/signup", {"apikey: " + key, "Content-Type: application/json"},
                                  jsonBytes(QJsonObject{{QStringLiteral("email"), accountEmail(i)},
                                                        {QStringLiteral("password"), Password}}));
            tokens.push_back(
                QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("access_token")).toString());
        }
    }
    waitUntil([] { return false; }, 500);
    const double rssBefore = residentMb(service.pid());

    Tally tally;
    std::vector<double> rssAfterRounds;
    for (auto _ : state) {
        std::vector<std::unique_ptr<LoadClient>> clients;
        for (int i = 0; i < Honest; ++i) {
            clients.push_back(
                std::make_unique<HonestClient>(service.url, key, i % Accounts, tokens[size_t(i % Accounts)], tally));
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
        waitUntil([] { return false; }, 1000); // the service closes the clients' connections
        rssAfterRounds.push_back(residentMb(service.pid()));
    }
    waitUntil([] { return false; }, 10000);
    const double rssLater = residentMb(service.pid());
    const double rssPeak = residentMb(service.pid(), "VmHWM:");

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
    for (const QByteArray &sample : tally.failureSamples) {
        fprintf(stderr, "failed: %s\n", sample.constData());
    }
}
BENCHMARK(MixedLoadWithGuessers)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
