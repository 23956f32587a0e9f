// A request of the feature-request board holding 2,400 comments of the heaviest text the limits let through (999
// control characters, written as six bytes each, and a letter carrying the rest of the byte bound as combining marks:
// some 13 KB of answer a comment, 31 MB for them all), read through feedback_post over loopback from the service
// running as its own process, so its memory is its own.
// OnePage: one client reading the request's pages one after another; the time of one page, its 99th percentile.
// EightReaders: 8 clients, each from an address of its own, walking every page of the request at once; the service's
// resident memory at its highest above what it held idle (the kernel's peak, counted afresh before each round, and
// samples every 5 ms), and the time of one page under that load.
// Budgets: a page's p99 under 20 ms; the peak under 64 MB above idle.
#include "BenchHttp.h"
#include "ServiceProcess.h"
#include "support/Percentile.h"

#include "service/Database.h"
#include "service/Timestamp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace tandro::service;
using namespace tandro::service::bench;

constexpr int CommentCount = 2400;
constexpr int Readers = 8;

QByteArray jsonBytes(const QJsonObject &value)
{
    return QJsonDocument(value).toJson(QJsonDocument::Compact);
}

// The heaviest comment the service accepts: 1,000 characters and 8,192 bytes.
QString heaviestComment()
{
    return QString(999, QChar(1)) + u'z' + QString(3596, QChar(0x0301));
}

// The service on a data folder whose one request carries the comments; the first is posted through the service, the
// rest written into its database while it is stopped (an account may add 60 an hour).
struct HeavyRequest
{
    HeavyRequest()
        : service(QStringLiteral(TANDRO_SERVICE_BINARY), folder.path())
    {
        service.start();
        std::vector<QString> userIds;
        {
            BenchHttp setup(service.url);
            for (int i = 0; i < 3; ++i) {
                const BenchReply reply = setup.sendAndWait(
                    "POST", "/auth/v1/signup", {"apikey: " + service.key, "Content-Type: application/json"},
                    jsonBytes(QJsonObject{{QStringLiteral("email"), QStringLiteral("reader%1@example.com").arg(i)},
                                          {QStringLiteral("password"), QStringLiteral("heavy reading")}}));
                const QJsonObject session = QJsonDocument::fromJson(reply.body).object();
                userIds.push_back(
                    session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString());
                headers.push_back(
                    {"apikey: " + service.key,
                     "Authorization: Bearer " + session.value(QStringLiteral("access_token")).toString().toUtf8(),
                     "Content-Type: application/json"});
            }
            const BenchReply post =
                setup.sendAndWait("POST", "/rest/v1/rpc/create_feedback_post", headers[0],
                                  jsonBytes(QJsonObject{{QStringLiteral("p_title"), QStringLiteral("Heavy reading")},
                                                        {QStringLiteral("p_body"), QString()}}));
            postId = QJsonDocument::fromJson(post.body).object().value(QStringLiteral("id")).toString();
            const BenchReply comment =
                setup.sendAndWait("POST", "/rest/v1/rpc/add_feedback_comment", headers[1],
                                  jsonBytes(QJsonObject{{QStringLiteral("p_post_id"), postId},
                                                        {QStringLiteral("p_body"), heaviestComment()}}));
            if (post.status != 200 || comment.status != 200) {
                qFatal("the service refused the heavy request: %s", comment.body.left(300).constData());
            }
        }
        service.kill();
        {
            Database database;
            database.open(QDir(folder.path()).filePath(QStringLiteral("service.sqlite3")));
            const Micros start = nowMicros() - Micros(86'400) * 1'000'000;
            database.transaction([&] {
                for (int n = 1; n < CommentCount; ++n) {
                    database.execute(QStringLiteral("INSERT INTO feedback_comments (id, post_id, author_id, body, "
                                                    "created_at) VALUES (?, ?, ?, ?, ?)"),
                                     {QUuid::createUuid().toString(QUuid::WithoutBraces), postId,
                                      userIds[size_t(n % 3)], heaviestComment(),
                                      storedTimestamp(start + Micros(n / 60) * 1'000'000)});
                }
            });
        }
        service.start();
        // Idle: started, one light answer given, and left alone a moment.
        BenchHttp probe(service.url);
        probe.sendAndWait("GET", "/auth/v1/health", {"apikey: " + service.key});
        waitUntil([] { return false; }, 1000);
        idleMb = service.residentMb();
    }

    // The arguments of the page after `after` (the first page: none).
    QByteArray pageBody(const QString &after) const
    {
        QJsonObject arguments{{QStringLiteral("p_post_id"), postId}};
        if (!after.isEmpty()) {
            arguments.insert(QStringLiteral("p_after"), after);
        }
        return jsonBytes(arguments);
    }

    QTemporaryDir folder;
    ServiceProcess service;
    std::vector<QList<QByteArray>> headers;
    QString postId;
    double idleMb = 0;
};

HeavyRequest &shared()
{
    static HeavyRequest request;
    return request;
}

// The answer's "next", read from its end without decoding the page, so the figures stay the service's: the key is
// written last, and text inside strings has its quotes escaped, so the last unescaped key is the answer's own.
QString nextOf(const BenchReply &reply)
{
    const qsizetype at = reply.body.lastIndexOf("\"next\":");
    if (at < 0 || reply.body.mid(at + 7, 1) != "\"") {
        return QString();
    }
    const qsizetype end = reply.body.indexOf('"', at + 8);
    return QString::fromUtf8(reply.body.mid(at + 8, end - at - 8));
}

// The comments a page lists: each has its "created_at", as the request before them has.
int commentsOf(const BenchReply &reply)
{
    return int(reply.body.count("\"created_at\":")) - 1;
}

// One reader walking the request's pages, each asked for once the one before has come.
class Walker
{
public:
    Walker(HeavyRequest &request, int index, std::vector<double> &pageMs)
        : m_request(request)
        , m_http(request.service.url, QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + index)))
        , m_headers(request.headers[size_t(index % request.headers.size())])
        , m_pageMs(pageMs)
    {}

    void start() { ask(QString()); }
    bool isDone() const { return m_done; }
    int comments() const { return m_comments; }
    qsizetype largestPage() const { return m_largest; }
    bool failed() const { return m_failed; }

private:
    void ask(const QString &after)
    {
        m_clock.start();
        m_http.send("POST", "/rest/v1/rpc/feedback_post", m_headers, m_request.pageBody(after),
                    [this](const BenchReply &reply) {
                        m_pageMs.push_back(double(m_clock.nsecsElapsed()) / 1e6);
                        if (reply.status != 200) {
                            m_failed = true;
                            m_done = true;
                            return;
                        }
                        m_largest = std::max(m_largest, reply.body.size());
                        m_comments += commentsOf(reply);
                        const QString next = nextOf(reply);
                        if (next.isEmpty()) {
                            m_done = true;
                            return;
                        }
                        // Asked from the event loop, not inside the client's reading of this answer.
                        QTimer::singleShot(0, &m_http, [this, next] { ask(next); });
                    });
    }

    HeavyRequest &m_request;
    BenchHttp m_http;
    QList<QByteArray> m_headers;
    std::vector<double> &m_pageMs;
    QElapsedTimer m_clock;
    bool m_done = false;
    bool m_failed = false;
    int m_comments = 0;
    qsizetype m_largest = 0;
};

void OnePage(benchmark::State &state)
{
    HeavyRequest &request = shared();
    BenchHttp http(request.service.url);
    std::vector<double> samples;
    qsizetype largest = 0;
    QString after;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const BenchReply reply =
            http.sendAndWait("POST", "/rest/v1/rpc/feedback_post", request.headers[2], request.pageBody(after));
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (reply.status != 200) {
            state.SkipWithError("a page was refused");
            break;
        }
        largest = std::max(largest, reply.body.size());
        after = nextOf(reply); // from the first page again after the last
    }
    state.counters["p99_ms"] = tandro::bench::percentile(samples, 0.99);
    state.counters["p50_ms"] = tandro::bench::percentile(samples, 0.50);
    state.counters["largest_page_kB"] = double(largest) / 1024;
}
BENCHMARK(OnePage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(400);

void EightReaders(benchmark::State &state)
{
    HeavyRequest &request = shared();
    double peakAboveIdle = 0;
    double sampledAboveIdle = 0;
    double afterMb = 0;
    std::vector<double> pageMs;
    qsizetype largest = 0;
    int comments = 0;
    for (auto _ : state) {
        const bool reset = request.service.resetPeak();
        double sampled = 0;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout,
                         [&] { sampled = std::max(sampled, request.service.residentMb()); });
        sampler.start(5);
        std::vector<std::unique_ptr<Walker>> walkers;
        for (int i = 0; i < Readers; ++i) {
            walkers.push_back(std::make_unique<Walker>(request, i, pageMs));
        }
        for (auto &walker : walkers) {
            walker->start();
        }
        const bool done = waitUntil(
            [&] {
                return std::all_of(walkers.begin(), walkers.end(), [](const auto &walker) { return walker->isDone(); });
            },
            120000);
        sampler.stop();
        if (!done || std::any_of(walkers.begin(), walkers.end(), [](const auto &walker) { return walker->failed(); })) {
            state.SkipWithError("a reader got no answer or a refusal");
            break;
        }
        for (const auto &walker : walkers) {
            largest = std::max(largest, walker->largestPage());
            comments = walker->comments();
        }
        if (reset) {
            peakAboveIdle = std::max(peakAboveIdle, request.service.residentMb("VmHWM:") - request.idleMb);
        }
        sampledAboveIdle = std::max(sampledAboveIdle, sampled - request.idleMb);
        walkers.clear();
        waitUntil([] { return false; }, 500);
        afterMb = request.service.residentMb() - request.idleMb;
    }
    state.counters["idle_MB"] = request.idleMb;
    state.counters["peak_above_idle_MB"] = std::max(peakAboveIdle, sampledAboveIdle);
    state.counters["sampled_peak_above_idle_MB"] = sampledAboveIdle;
    state.counters["after_above_idle_MB"] = afterMb;
    state.counters["page_p99_ms"] = tandro::bench::percentile(pageMs, 0.99);
    state.counters["largest_page_kB"] = double(largest) / 1024;
    state.counters["comments_each_walk"] = comments;
}
BENCHMARK(EightReaders)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

void prepareBenchmarks()
{
    shared();
}
