// The Delegate Listener against the local service over loopback: the CPU it takes while listening with nothing
// queued (its realtime channel open), 1,000 stage reports over 20 running dispatches written through the report
// chain, and the realtime path from another client's write to the listener acting on it: a queued dispatch to its
// claim here, and a cancel to the SIGTERM of the run's process group.
#include "backend/BackendClient.h"
#include "cli/CLIRun.h"
#include "listener/DelegateListenerController.h"
#include "listener/RunNotifications.h"
#include "model/BackendDates.h"
#include "platform/DefaultsStore.h"
#include "platform/SiteLinks.h"
#include "service/Service.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <QCoroTask>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace tandro;

constexpr QLatin1StringView Email("bench@example.com");
constexpr QLatin1StringView FakeAgent(TANDRO_CLI_FIXTURES "/fake-agent");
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

// A new Mac route named `name`, whose dispatches carry `params`: its id and the token work is posted to it with.
std::pair<QString, QByteArray> macRoute(const QString &name, const QJsonObject &params = {})
{
    const QJsonObject route =
        agentPost(QStringLiteral("webhooks"), {{QStringLiteral("kind"), QStringLiteral("mac")},
                                               {QStringLiteral("name"), name},
                                               {QStringLiteral("runner"), QStringLiteral("claude")},
                                               {QStringLiteral("params"), params}});
    const QString routeId = route.value(QStringLiteral("webhook")).toObject().value(QStringLiteral("id")).toString();
    const QByteArray token = agentPost(QStringLiteral("webhooks/") + routeId + QStringLiteral("/token"), {})
                                 .value(QStringLiteral("token"))
                                 .toString()
                                 .toUtf8();
    return {routeId, token};
}

// `count` dispatches of a new Mac route, queued as the server queues posted work, then taken by `listener`.
QList<QUuid> runningDispatches(int count, const QUuid &listener)
{
    ListenerAccount &service = account();
    const auto [routeId, token] = macRoute(QStringLiteral("Bench"));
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
        state.counters["channel_open"] = listener.isConnected() ? 1 : 0;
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

// Runs the event loop until `done` holds or `limit` passes; whether it held.
bool spinUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The sample below which `share` of them lie; -1 without samples.
double percentile(std::vector<double> samples, double share)
{
    if (samples.empty()) {
        return -1;
    }
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, std::size_t(share * double(samples.size())))];
}

void reportPercentiles(benchmark::State &state, std::vector<double> samples)
{
    if (samples.empty()) {
        return;
    }
    std::sort(samples.begin(), samples.end());
    state.counters["p50_ms"] = percentile(samples, 0.50);
    state.counters["p95_ms"] = percentile(samples, 0.95);
    state.counters["max_ms"] = samples.back();
    state.counters["samples"] = double(samples.size());
}

// A listener listening on the account, its channel joined; the poll loop drains only once, at its start, so every
// later drain is one the channel woke. Unless a seam replaces them, it claims and runs for real, the fake agent
// standing in for both CLIs, its files in `runFiles` and its notifications recorded.
std::unique_ptr<DelegateListenerController> joinedListener(ListenerSeams seams, const QString &runFiles = {})
{
    ListenerAccount &service = account();
    ListenerOptions options;
    options.client = service.client.get();
    options.timing.pollInterval = std::chrono::hours(1);
    options.seams = std::move(seams);
    options.seams.checkHealth = []() -> QCoro::Task<> { co_return; };
    options.seams.checkUsage = [](bool) -> QCoro::Task<> { co_return; };
    options.runFilesFolder = runFiles;
    options.notifications = std::make_shared<RecordingNotificationSink>();
    auto listener = std::make_unique<DelegateListenerController>(options);
    listener->setClaudePath(FakeAgent);
    listener->setCodexPath(FakeAgent);
    listener->setSearchPath(QStringLiteral("/usr/bin:/bin"));
    listener->setEnabled(true);
    listener->setUser(service.userId);
    spinUntil([&listener] { return listener->isConnected(); }, std::chrono::seconds(10));
    return listener;
}

// Another client queues a dispatch on a Mac route (posted work, as the server queues it): the time from the queueing
// call returning to the dispatch claimed here, in the listener's running list, through its real drain woken by the
// channel's insert feed (the poll loop's next round is an hour away). The queueing call waits in a nested event loop,
// so a claim can land before it returns: such samples count as 0 ms and are counted apart; the figure from the
// call's start is reported beside.
void BM_QueuedToClaimedThroughRealtime(benchmark::State &state)
{
    QTemporaryDir runFiles;
    const std::unique_ptr<DelegateListenerController> listener = joinedListener(ListenerSeams(), runFiles.path());
    if (!listener->isConnected()) {
        state.SkipWithError("the channel did not join");
        return;
    }
    const auto [routeId, token] = macRoute(QStringLiteral("Realtime bench"), {{QStringLiteral("fake"), "ok"}});
    // When each dispatch first showed in the running list; the queueing call's own nested loop may see it.
    QHash<QUuid, std::chrono::steady_clock::time_point> claimedAt;
    const QObject watching; // goes before the hash, so no late change reaches it
    QObject::connect(listener.get(), &DelegateListenerController::runningChanged, &watching, [&] {
        for (const DelegateDispatch &dispatch : listener->running()) {
            if (!claimedAt.contains(dispatch.id)) {
                claimedAt.insert(dispatch.id, std::chrono::steady_clock::now());
            }
        }
    });
    const auto millis = [](auto from, auto to) { return std::chrono::duration<double, std::milli>(to - from).count(); };
    std::vector<double> fromReturn;
    std::vector<double> fromSend;
    int beforeReturn = 0;
    // The local service takes 60 posted prompts a minute from one address; this bench, the cancel bench and the
    // report chain's set-up share them when run in one process.
    constexpr int Dispatches = 24;
    for (auto _ : state) {
        for (int i = 0; i < Dispatches; ++i) {
            // Each from a quiet listener: nothing running, no drain under way.
            if (!spinUntil([&] { return listener->running().isEmpty() && !listener->draining(); },
                           std::chrono::seconds(30))) {
                state.SkipWithError("a run did not end");
                return;
            }
            const auto sent = std::chrono::steady_clock::now();
            const QJsonObject queued =
                agentPost(QStringLiteral("inbound/") + routeId,
                          {{QStringLiteral("prompt"), QStringLiteral("Realtime %1").arg(i)}}, token);
            const auto returned = std::chrono::steady_clock::now();
            const QUuid id = QUuid::fromString(queued.value(QStringLiteral("dispatch_id")).toString());
            if (id.isNull() || !spinUntil([&] { return claimedAt.contains(id); })) {
                state.SkipWithError("a queued dispatch was not claimed through the channel");
                return;
            }
            const auto claimed = claimedAt.value(id);
            beforeReturn += claimed <= returned ? 1 : 0;
            fromReturn.push_back(std::max(0.0, millis(returned, claimed)));
            fromSend.push_back(millis(sent, claimed));
        }
    }
    reportPercentiles(state, fromReturn);
    state.counters["from_send_p95_ms"] = percentile(fromSend, 0.95);
    state.counters["claimed_before_return"] = beforeReturn;
    if (listener->lastError()) {
        state.SkipWithError(qPrintable(*listener->lastError()));
    }
}

// Another client asks for a cancel of a dispatch running here: the time until its agent's process group receives
// SIGTERM, as the agent itself stamps it.
void BM_CancelToSigtermThroughRealtime(benchmark::State &state)
{
    ListenerAccount &service = account();
    ListenerSeams seams;
    seams.drain = []() -> QCoro::Task<> { co_return; };
    const std::unique_ptr<DelegateListenerController> listener = joinedListener(std::move(seams));
    if (!listener->isConnected()) {
        state.SkipWithError("the channel did not join");
        return;
    }
    BackendClient phone(service.client->config(), std::make_shared<MemorySessionStorage>());
    QCoro::waitFor(phone.auth().signIn(Email, Password, CancelToken()));
    QTemporaryDir folder;
    const QString stamp = folder.filePath(QStringLiteral("sigterm"));
    constexpr int Runs = 15; // see the posted-prompt budget above
    const QList<QUuid> ids = runningDispatches(Runs, listener->listenerId());
    std::vector<double> latencies;
    for (auto _ : state) {
        for (const QUuid &id : ids) {
            QFile::remove(stamp);
            DelegateDispatch host;
            host.id = id;
            host.userId = service.userId;
            host.status = DelegateDispatch::Status::running;
            host.listenerId = listener->listenerId();
            const std::shared_ptr<LiveSession> session = listener->openSession(host);
            CLIInvocation agent;
            agent.executable = QStringLiteral("/bin/bash");
            agent.arguments = {QStringLiteral("-c"),
                               QStringLiteral("trap 'date +%s%N > \"$0\"; exit 0' TERM; sleep 60 & wait"), stamp};
            agent.workingDirectory = folder.path();
            agent.environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
            session->cli = std::make_shared<CLIRun>(agent);
            bool started = false;
            bool ended = false;
            const TaskHandle process = TaskHandle::start([&](CancelToken) -> QCoro::Task<> {
                co_await session->cli->run(600, [&started] { started = true; });
                ended = true;
            });
            spinUntil([&started] { return started; });
            QThread::msleep(50); // the shell sets its trap

            const auto sentAt = std::chrono::system_clock::now();
            const QJsonObject cancel{
                {QStringLiteral("cancel_requested_at"), formatBackendTimestamp(QDateTime::currentDateTimeUtc())}};
            QCoro::waitFor(phone.from(QStringLiteral("delegate_dispatches"))
                               .update(cancel)
                               .eq(QStringLiteral("id"), id)
                               .execute({}));
            if (!spinUntil([&ended] { return ended; }, std::chrono::seconds(30))) {
                state.SkipWithError("the cancel never reached the agent");
                return;
            }
            QFile file(stamp);
            if (!file.open(QIODevice::ReadOnly)) {
                state.SkipWithError("the agent got no SIGTERM");
                return;
            }
            const qint64 receivedNs = file.readAll().trimmed().toLongLong();
            const qint64 sentNs =
                std::chrono::duration_cast<std::chrono::nanoseconds>(sentAt.time_since_epoch()).count();
            latencies.push_back(double(receivedNs - sentNs) / 1e6);
            listener->closeSession(id);
        }
    }
    reportPercentiles(state, latencies);
}

} // namespace

BENCHMARK(BM_QueuedToClaimedThroughRealtime)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CancelToSigtermThroughRealtime)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReportChain)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_ListeningIdle)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
