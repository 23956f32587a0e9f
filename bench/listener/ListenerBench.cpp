// The Delegate Listener against the local service over loopback: the CPU it takes while listening with nothing
// queued, and 1,000 stage reports over 20 running dispatches written through the report chain.
#include "backend/BackendClient.h"
#include "listener/DelegateListenerController.h"
#include "platform/DefaultsStore.h"
#include "platform/SiteLinks.h"
#include "service/Service.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTask>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <memory>

namespace {

using namespace tandro;

constexpr QLatin1StringView Email("bench@example.com");
constexpr QLatin1StringView Password("a long enough password");

struct ListenerAccount
{
    QTemporaryDir folder;
    std::unique_ptr<service::Service> backend;
    std::unique_ptr<BackendClient> client;
    QUuid userId;
};

ListenerAccount &account()
{
    static ListenerAccount *made = [] {
        auto *created = new ListenerAccount;
        DefaultsStore::setFolderForTesting(created->folder.filePath(QStringLiteral("defaults")));
        service::ServiceOptions options;
        options.dataFolder = created->folder.filePath(QStringLiteral("service"));
        options.passwordHashCost = service::PasswordHashCost::minimum;
        created->backend = std::make_unique<service::Service>(options);
        created->backend->start();
        BackendConfig config;
        config.projectURL = created->backend->url();
        config.publishableKey = created->backend->publishableKey();
        created->client = std::make_unique<BackendClient>(config, std::make_shared<MemorySessionStorage>());
        created->userId = QCoro::waitFor(created->client->auth().signUp(Email, Password, CancelToken())).user.id;
        return created;
    }();
    return *made;
}

QJsonObject agentPost(const QString &path, const QJsonObject &body, const QByteArray &bearer = QByteArray())
{
    ListenerAccount &service = account();
    HttpRequest request;
    request.method = "POST";
    request.url = SiteLinks::appendingPath(service.backend->url(), QStringLiteral("api/agent/") + path);
    request.setHeader("Content-Type", "application/json");
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    HttpResponse response;
    if (bearer.isEmpty()) {
        response = QCoro::waitFor(service.client->sendAuthorized(std::move(request), CancelToken()));
    } else {
        request.setHeader("Authorization", "Bearer " + bearer);
        response = QCoro::waitFor(service.client->http().send(std::move(request), CancelToken()));
    }
    return QJsonDocument::fromJson(response.body).object();
}

// `count` dispatches of a new Mac route, queued as the server queues posted work, then taken by `listener`.
QList<QUuid> runningDispatches(int count, const QUuid &listener)
{
    ListenerAccount &service = account();
    const QJsonObject route =
        agentPost(QStringLiteral("webhooks"), {{QStringLiteral("kind"), QStringLiteral("mac")},
                                               {QStringLiteral("name"), QStringLiteral("Bench")},
                                               {QStringLiteral("runner"), QStringLiteral("claude")}});
    const QString routeId = route.value(QStringLiteral("webhook")).toObject().value(QStringLiteral("id")).toString();
    const QByteArray token = agentPost(QStringLiteral("webhooks/") + routeId + QStringLiteral("/token"), {})
                                 .value(QStringLiteral("token"))
                                 .toString()
                                 .toUtf8();
    QList<QUuid> ids;
    for (int i = 0; i < count; ++i) {
        const QJsonObject queued = agentPost(QStringLiteral("inbound/") + routeId,
                                             {{QStringLiteral("prompt"), QStringLiteral("Job %1").arg(i)}}, token);
        const QUuid id = QUuid::fromString(queued.value(QStringLiteral("dispatch_id")).toString());
        QCoro::waitFor(service.client->from(QStringLiteral("delegate_dispatches"))
                           .update({{QStringLiteral("status"), QStringLiteral("running")},
                                    {QStringLiteral("listener_id"), listener.toString(QUuid::WithoutBraces)}})
                           .eq(QStringLiteral("id"), id)
                           .execute(CancelToken()));
        ids.append(id);
    }
    return ids;
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Listening with nothing queued, on the real clock and the real pauses, for a window long enough to hold a full
// heartbeat (65 s, or TANDRO_LISTENER_IDLE_SECONDS). Reported: CPU per second of wall time, as a share of one core,
// for the whole process (listener and the in-process service) and for the main thread alone.
void BM_ListeningIdle(benchmark::State &state)
{
    ListenerAccount &service = account();
    const int seconds = qEnvironmentVariableIsSet("TANDRO_LISTENER_IDLE_SECONDS")
                            ? qEnvironmentVariableIntValue("TANDRO_LISTENER_IDLE_SECONDS")
                            : 65;
    for (auto _ : state) {
        ListenerOptions options;
        options.client = service.client.get();
        DelegateListenerController listener(options);
        listener.setEnabled(true);
        listener.setUser(service.userId);
        const double process = processCpuSeconds();
        const double thread = threadCpuSeconds();
        const auto started = std::chrono::steady_clock::now();
        QEventLoop loop;
        QTimer::singleShot(std::chrono::seconds(seconds), &loop, &QEventLoop::quit);
        loop.exec();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.SetIterationTime(wall);
        state.counters["process_core_pct"] = 100.0 * (processCpuSeconds() - process) / wall;
        state.counters["main_thread_core_pct"] = 100.0 * (threadCpuSeconds() - thread) / wall;
        state.counters["beats"] = listener.lastHeartbeat() ? 1 : 0;
        if (listener.lastError()) {
            state.SkipWithError(qPrintable(*listener.lastError()));
        }
        listener.setEnabled(false);
        QCoro::waitFor(listener.registerListener(false, service.userId));
    }
}

// 1,000 stage reports over 20 running dispatches, from the first queued to the last written; the last report of
// each dispatch must be the one its row ends with.
void BM_ReportChain(benchmark::State &state)
{
    ListenerAccount &service = account();
    ListenerOptions options;
    options.client = service.client.get();
    DelegateListenerController listener(options);
    const QList<QUuid> ids = runningDispatches(20, listener.listenerId());
    constexpr int Reports = 1000;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < Reports; ++i) {
            StagePatch patch{QStringLiteral("working")};
            patch.runModel = QStringLiteral("step-%1").arg(i);
            listener.reportStage(ids[i % ids.size()], patch);
        }
        const TaskHandle last = listener.reports();
        QCoro::waitFor(last.finished());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        state.PauseTiming();
        const RestResponse rows = QCoro::waitFor(service.client->from(QStringLiteral("delegate_dispatches"))
                                                     .select(QStringLiteral("id, run_model"))
                                                     .execute(CancelToken()));
        for (const QJsonValue row : rows.rows()) {
            const int index =
                int(ids.indexOf(QUuid::fromString(row.toObject().value(QStringLiteral("id")).toString())));
            const QString expected = QStringLiteral("step-%1").arg(Reports - ids.size() + index);
            if (index >= 0 && row.toObject().value(QStringLiteral("run_model")).toString() != expected) {
                state.SkipWithError("a dispatch ended with an earlier report than its last");
            }
        }
        if (listener.lastError()) {
            state.SkipWithError(qPrintable(*listener.lastError()));
        }
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_ReportChain)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_ListeningIdle)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
