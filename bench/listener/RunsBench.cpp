// Speed of the Delegate Listener's runs. Claim to process: a dispatch queued on the local service is claimed over
// loopback and its agent (the fake CLI, the search path already known) started; the figure is the median time from
// sending the claim to the process having started, once through the drain and run alone and once through the
// listener as the app wires it (its claim and start times as the row records them). Twenty at once: twenty fake agents
// each print 10 MB of JSON lines, read line by line on the main thread; the resident size must stay flat (no backlog of
// lines builds up) and every run's reports arrive in order.
#include "listener/DelegateListenerController.h"
#include "listener/DispatchRun.h"
#include "listener/QueueDrain.h"
#include "listener/RunNotifications.h"
#include "listener/RunReads.h"

#include "backend/BackendClient.h"
#include "backend/SessionStorage.h"
#include "platform/DefaultsStore.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"
#include "service/Service.h"
#include "support/EventWait.h"

#include "support/ProcStatus.h"
#include <QDir>
#include <QElapsedTimer>

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace tandro;

// Adjacent string literals are joined at compile time, so TANDRO_CLI_FIXTURES has to expand to a
// quoted string, not to a bare path.
constexpr QLatin1StringView FakeAgent(TANDRO_CLI_FIXTURES "/fake-agent");

// Hooks that answer at once and keep every report, in the order made.
std::shared_ptr<RunHooks> quietHooks(const QString &stateFolder, QList<std::pair<QUuid, QString>> &reports,
                                     std::function<void(const QUuid &, const StagePatch &)> onStage = {})
{
    // The hooks hold `reports` by reference and `onStage` by copy. The list must therefore outlive
    // the hooks and every run still using them, which is why both callers declare it first.
    auto hooks = std::make_shared<RunHooks>();
    hooks->files = RunFiles(stateFolder);
    hooks->homeFolder = QDir::homePath();
    hooks->settings = [] {
        RunSettings settings;
        settings.claudePath = FakeAgent;
        settings.codexPath = FakeAgent;
        return settings;
    };
    // The report is recorded before `onStage` is called, so a callback that looks at the list
    // finds its own report already there.
    hooks->reportStage = [&reports, onStage](const QUuid &id, const StagePatch &patch) {
        reports.append({id, patch.stage});
        if (onStage) {
            onStage(id, patch);
        }
    };
    hooks->reportSessionId = [](const LiveSession &) {};
    // The ending goes into the same list as the stages, so a run that went well reads starting,
    // working, finishing, done under its id.
    hooks->finishRun = [&reports](std::shared_ptr<LiveSession> session, RunEnding ending) -> QCoro::Task<bool> {
        reports.append({session->host.id, ending.status});
        co_return true;
    };
    hooks->stopReason = [](const QUuid &) { return std::optional<QString>(); };
    hooks->liveSessionOf = [](const QUuid &) { return std::shared_ptr<LiveSession>(); };
    // No refusal, so every run goes ahead. BM_ClaimToFirstProcess replaces this hook with the real
    // check.
    hooks->routeRefusal = [](DelegateDispatch) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    hooks->applyProjectFolder = [](DelegateDispatch dispatch) -> QCoro::Task<DelegateDispatch> { co_return dispatch; };
    hooks->searchPath = []() -> QCoro::Task<QString> { co_return QStringLiteral("/usr/bin:/bin"); };
    hooks->previousRuns = [](QSet<QUuid>) -> QCoro::Task<QMap<QUuid, followUps::Previous>> { co_return {}; };
    hooks->routeName = [](DelegateDispatch) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    hooks->notificationSubject = [](DelegateDispatch) -> QCoro::Task<QString> {
        co_return QStringLiteral("a request");
    };
    hooks->postNotification = [](const QUuid &, const QString &, const QString &) {};
    return hooks;
}

// A dispatch made in memory, already marked running, with random ids that no service row backs. It
// expires a day from now, far beyond the ten minutes the flooding bench waits. `flood_bytes`
// travels as text, 10 * 1024 * 1024 giving "10485760", and is set whatever `fake` says.
DelegateDispatch benchDispatch(int n, const QString &fake)
{
    DelegateDispatch dispatch;
    dispatch.id = QUuid::createUuid();
    dispatch.userId = QUuid::createUuid();
    dispatch.webhookId = QUuid::createUuid();
    dispatch.source = QStringLiteral("delegate");
    dispatch.prompt = QStringLiteral("Job %1").arg(n);
    dispatch.params.insert(QStringLiteral("fake"), fake);
    dispatch.params.insert(QStringLiteral("flood_bytes"), QString::number(10 * 1024 * 1024));
    dispatch.status = DelegateDispatch::Status::running;
    dispatch.expiresAt = QDateTime::currentDateTimeUtc().addDays(1);
    dispatch.createdAt = QDateTime::currentDateTimeUtc();
    return dispatch;
}

// Starts all twenty runs before waiting for any, then checks memory growth and the order of
// reports. The runs are driven by this thread's event loop, so they make progress while the wait
// below turns it.
void BM_TwentyFloodingRuns(benchmark::State &state)
{
    QTemporaryDir folder;
    for (auto _ : state) {
        QList<std::pair<QUuid, QString>> reports;
        auto hooks = quietHooks(folder.path(), reports);
        // The baseline is whatever the process already holds, including memory left by benches run
        // earlier in it. The peak starts at the same value, so the growth reported can't be
        // negative.
        const qint64 before = bench::statusKiB("VmRSS:");
        qint64 peak = before;
        QTimer sample;
        // The timer fires only when the main thread returns to its event loop, at best about every
        // 20 ms. A spike that comes and goes between two samples isn't seen.
        QObject::connect(&sample, &QTimer::timeout, [&] { peak = std::max(peak, bench::statusKiB("VmRSS:")); });
        sample.start(20);
        int finished = 0;
        QList<DelegateDispatch> dispatches;
        for (int i = 0; i < 20; ++i) {
            dispatches.append(benchDispatch(i, QStringLiteral("flood")));
            auto session = std::make_shared<LiveSession>(dispatches.last());
            // The lambda captures nothing and takes what it needs as parameters, because a
            // coroutine copies its parameters into its own frame while captures would die with
            // this temporary lambda. The returned task is dropped on purpose: a QCoro task starts
            // at once and carries on without its handle. `done` is a reference, so the counter has
            // to outlive the run.
            [](std::shared_ptr<RunHooks> h, DelegateDispatch d, std::shared_ptr<LiveSession> s,
               int &done) -> QCoro::Task<> {
                co_await startRun(h, d, s);
                ++done;
            }(hooks, dispatches.last(), session, finished);
        }
        // One limit of ten minutes for all twenty runs together, not for each.
        if (!bench::waitUntil([&] { return finished == 20; }, 600000)) {
            state.SkipWithError("the runs did not end");
            return;
        }
        sample.stop();
        bool inOrder = true;
        for (const DelegateDispatch &dispatch : dispatches) {
            QStringList seen;
            // Reports of different runs interleave freely, so each run's words are picked out by
            // id first. A starting, B starting, A working gives A the list starting, working.
            for (const auto &[id, word] : reports) {
                if (id == dispatch.id) {
                    seen.append(word);
                }
            }
            // The whole list must match, so a missing, repeated or extra report fails as surely as
            // a swapped one. One bad run keeps the result false for the rest.
            inOrder = inOrder && seen == QStringList{QStringLiteral("starting"), QStringLiteral("working"),
                                                     QStringLiteral("finishing"), QStringLiteral("done")};
        }
        state.counters["rss_growth_MiB"] = double(peak - before) / 1024.0;
        state.counters["reports_in_order"] = inOrder ? 1 : 0;
        // Worked out, not measured: 20 runs of 10 MiB make 200. Change it together with the run
        // count or `flood_bytes`.
        state.counters["MiB_read"] = 20 * 10.0;
    }
}

// The local service with one signed-up account and a Mac route whose agent is the fake CLI, and the route's token
// for queueing work on it.
class BenchService
{
public:
    // The order matters: the URL and key are read from the started service, the client needs both,
    // creating the route needs the signed-up session, and the token needs the route's id.
    explicit BenchService(const QString &folder)
        : backend(serviceOptions(folder))
    {
        backend.start();
        BackendConfig config;
        config.projectURL = backend.url();
        config.publishableKey = backend.publishableKey();
        client = std::make_unique<BackendClient>(config, std::make_shared<MemorySessionStorage>());
        userId = QCoro::waitFor(client->auth().signUp(QStringLiteral("bench@example.com"),
                                                      QStringLiteral("correct horse battery"), CancelToken()))
                     .user.id;
        route = agentPost(QStringLiteral("webhooks"), QJsonObject{{"kind", "mac"},
                                                                  {"name", "Bench"},
                                                                  {"runner", "claude"},
                                                                  {"params", QJsonObject{{"fake", "ok"}}}})
                    .value(QStringLiteral("webhook"))
                    .toObject()
                    .value(QStringLiteral("id"))
                    .toString()
                    .toLower();
        token = agentPost(QStringLiteral("webhooks/") + route + QStringLiteral("/token"), {})
                    .value(QStringLiteral("token"))
                    .toString()
                    .toUtf8();
    }

    // POST to the agent API as the account, or with a route's token; the answer's object.
    QJsonObject agentPost(const QString &path, const QJsonObject &body, const QByteArray &bearer = {})
    {
        // Blocks the caller in a nested event loop until the answer arrives, so other work on this
        // thread, such as a listener's, can run meanwhile.
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(backend.url().toString() + QStringLiteral("/api/agent/") + path);
        request.setHeader("Content-Type", "application/json");
        request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        HttpResponse response;
        // An empty bearer means the request goes out under the client's signed-in session.
        // Otherwise the plain HTTP client sends it with only the given token.
        if (bearer.isEmpty()) {
            response = QCoro::waitFor(client->sendAuthorized(request, CancelToken()));
        } else {
            request.setHeader("Authorization", "Bearer " + bearer);
            response = QCoro::waitFor(client->http().send(request, CancelToken()));
        }
        // The HTTP status isn't looked at. A body that isn't a JSON object gives an empty object,
        // and the lookups made on it then give empty strings.
        return QJsonDocument::fromJson(response.body).object();
    }
    // One dispatch queued on the route as work posted to its inbound address; gives its id.
    QString queue(int n)
    {
        return agentPost(QStringLiteral("inbound/") + route, {{"prompt", QStringLiteral("Job %1").arg(n)}}, token)
            .value(QStringLiteral("dispatch_id"))
            .toString();
    }

    // Members are destroyed in reverse order, so the client goes before the service it talks to.
    service::Service backend;
    std::unique_ptr<BackendClient> client;
    QUuid userId;
    QString route;
    QByteArray token;

private:
    // Static because it runs in the initialiser list, before any member exists.
    static service::ServiceOptions serviceOptions(const QString &folder)
    {
        service::ServiceOptions options;
        options.dataFolder = folder;
        // Keeps the password hashing at sign-up from lengthening the set-up.
        options.passwordHashCost = service::PasswordHashCost::minimum;
        return options;
    }
};

// Runs the real `drainQueue` on hooks backed by the locals below. The clock starts in the `claim`
// hook and is read when the run reports "working", so queueing and fetching the queue stay out of
// the counters.
void BM_ClaimToFirstProcess(benchmark::State &state)
{
    QTemporaryDir serviceFolder;
    QTemporaryDir runFolder;
    BenchService local(serviceFolder.path());
    BackendClient &client = *local.client;
    const QUuid listener = QUuid::createUuid();

    QList<std::pair<QUuid, QString>> reports;
    QElapsedTimer clock;
    QList<double> millis;
    bool started = false;
    auto runHooks = quietHooks(runFolder.path(), reports, [&](const QUuid &, const StagePatch &patch) {
        // Only the first "working" after the flag is reset counts, which gives at most one sample
        // per iteration.
        if (patch.stage == QStringLiteral("working") && !started) {
            started = true;
            millis.append(double(clock.nsecsElapsed()) / 1e6);
        }
    });
    // Asks through the client as the listener does, so the time a run spends on this check after
    // its claim is part of the figure.
    runHooks->routeRefusal = [&](DelegateDispatch dispatch) -> QCoro::Task<std::optional<QString>> {
        co_return co_await routeRefusal(client, dispatch, listener, CancelToken());
    };
    int ended = 0;
    bool draining = false;
    bool drainAgain = false;
    QSet<QUuid> attempted;
    auto drain = std::make_shared<DrainHooks>();
    drain->isEnabled = [] { return true; };
    drain->hasUser = [] { return true; };
    drain->isQuitting = [] { return false; };
    drain->maxConcurrentRuns = [] { return 5; };
    // Always 0, so the limit of five never holds a claim back. The loop waits for each run to end
    // before it queues the next.
    drain->runningCount = [] { return 0; };
    drain->listenerId = [&] { return listener; };
    // Both flags live in locals outside the loop, so what one drain leaves in them is what the
    // next one finds.
    drain->draining = [&] { return draining; };
    drain->setDraining = [&](bool value) { draining = value; };
    drain->drainAgain = [&] { return drainAgain; };
    drain->setDrainAgain = [&](bool value) { drainAgain = value; };
    // Gives true only the first time an id is marked: a new id gives true, the same id again false
    // until it is unmarked or forgotten.
    drain->markAttempted = [&](const QUuid &id) {
        const bool isNew = !attempted.contains(id);
        attempted.insert(id);
        return isNew;
    };
    drain->unmarkAttempted = [&](const QUuid &id) { attempted.remove(id); };
    drain->wasAttempted = [&](const QUuid &id) { return attempted.contains(id); };
    drain->forgetAttempted = [&](const QSet<QUuid> &ids) { attempted.subtract(ids); };
    drain->claimsInDoubt = [] { return QSet<QUuid>(); };
    drain->setClaimInDoubt = [](const QUuid &, bool) {};
    drain->readRows = [&](QSet<QUuid> ids) { return fetchDispatches(client, std::move(ids), CancelToken()); };
    drain->liveHostOf = [](const QUuid &) { return std::optional<QUuid>(); };
    drain->hasOpenSession = [](const QUuid &) { return false; };
    drain->fetchQueued = [&](int limit) -> QCoro::Task<QList<DelegateDispatch>> {
        co_return co_await fetchQueuedDispatches(client, listener, limit, QDateTime::currentDateTimeUtc(),
                                                 CancelToken());
    };
    drain->previousRuns = [](QSet<QUuid>) -> QCoro::Task<QMap<QUuid, followUps::Previous>> { co_return {}; };
    drain->claim = [&](DelegateDispatch row) -> QCoro::Task<Claim> {
        // Restarted just before the request goes out, so the claim's own round trip is counted.
        clock.start();
        const ClaimPatch patch{listener, QDateTime::currentDateTimeUtc()};
        const std::optional<DelegateDispatch> won = co_await claimQueuedDispatch(client, row.id, patch, CancelToken());
        // No row back means this listener didn't win the dispatch, which is reported as taken, not
        // as an error.
        co_return won ? Claim::claimed(*won) : Claim::taken();
    };
    drain->launchRun = [&](DelegateDispatch row) {
        // Returns as soon as the run first suspends, so the drain can finish while the agent is
        // still going. `ended` tells when the run is over. Parameters replace captures for the
        // same reason as in BM_TwentyFloodingRuns.
        [](std::shared_ptr<RunHooks> h, DelegateDispatch d, int &done) -> QCoro::Task<> {
            co_await startRun(h, d, std::make_shared<LiveSession>(d));
            ++done;
        }(runHooks, row, ended);
    };
    drain->steerFollowUp = [](DelegateDispatch, QUuid) {};
    drain->loadRecent = []() -> QCoro::Task<> { co_return; };

    int n = 0;
    for (auto _ : state) {
        // Queueing is kept out of the benchmark's own time, which covers the drain and the whole
        // run to its end. The claim to process figure is in the counters.
        state.PauseTiming();
        local.queue(n);
        started = false;
        state.ResumeTiming();
        QCoro::waitFor(drainQueue(drain, CancelToken()));
        // `ended` is never reset, so iteration n waits for n + 1: the first for 1, the second for
        // 2. Waiting here also keeps the clock and `started` to one dispatch at a time.
        if (!bench::waitUntil([&] { return ended == n + 1; }, 30000)) {
            state.SkipWithError("the run did not end");
            return;
        }
        ++n;
    }
    std::sort(millis.begin(), millis.end());
    // With 25 samples this is index 12, the 13th smallest. An even count would give the upper of
    // the two middle values, and -1 stands for no samples.
    state.counters["median_claim_to_process_ms"] = millis.isEmpty() ? -1 : millis.at(millis.size() / 2);
    state.counters["slowest_ms"] = millis.isEmpty() ? -1 : millis.last();
}

// Measures with the times stored in the dispatch's row, not with a clock of its own, so the figure
// doesn't depend on when this thread notices the run's progress.
void BM_ClaimToFirstProcessThroughTheListener(benchmark::State &state)
{
    QTemporaryDir folder;
    BenchService local(folder.filePath(QStringLiteral("service")));
    BackendClient &client = *local.client;

    // A store in the temporary folder keeps the bench's settings apart from the user's. The
    // listener gets only a pointer, so the store is declared before it and outlives it.
    DefaultsStore defaults(folder.filePath(QStringLiteral("defaults.json")));
    ListenerOptions listenerOptions;
    listenerOptions.client = &client;
    listenerOptions.defaults = &defaults;
    listenerOptions.hostName = [] { return QStringLiteral("Bench"); };
    listenerOptions.seams.checkHealth = []() -> QCoro::Task<> { co_return; };
    listenerOptions.seams.checkUsage = [](bool) -> QCoro::Task<> { co_return; };
    listenerOptions.runFilesFolder = folder.filePath(QStringLiteral("runs"));
    listenerOptions.notifications = std::make_shared<RecordingNotificationSink>();
    DelegateListenerController listener(listenerOptions);
    // The agent and search path are set before the listener is enabled and given a user, so they
    // are in place before it has an account to work for.
    listener.setClaudePath(FakeAgent);
    listener.setSearchPath(QStringLiteral("/usr/bin:/bin"));
    listener.setEnabled(true);
    listener.setUser(local.userId);

    const auto row = [&](const QString &id) {
        const RestResponse response = QCoro::waitFor(client.from(QStringLiteral("delegate_dispatches"))
                                                         .select()
                                                         .eq(QStringLiteral("id"), id)
                                                         .execute(CancelToken()));
        // A missing row becomes an empty object, whose status never equals "done", so the wait
        // below just keeps asking.
        return response.rows().isEmpty() ? QJsonObject() : response.rows().first().toObject();
    };
    QList<double> millis;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A drain asked for while one reloads the recent runs waits for the next poll: start from a quiet listener.
        bench::waitUntil([&] { return !listener.draining(); });
        const QString id = local.queue(n++);
        state.ResumeTiming();
        QCoro::waitFor(listener.drain());
        QJsonObject done;
        // Each check reads the row again from the service. Only "done" ends the wait, so a run
        // that ends in another status uses up the 30 seconds and fails the bench.
        if (!bench::waitUntil(
                [&] {
                    done = row(id);
                    return done.value(QStringLiteral("status")).toString() == QStringLiteral("done");
                },
                30000)) {
            state.SkipWithError("the run did not end");
            return;
        }
        const QDateTime claimed =
            QDateTime::fromString(done.value(QStringLiteral("claimed_at")).toString(), Qt::ISODateWithMs);
        const QDateTime started =
            QDateTime::fromString(done.value(QStringLiteral("started_at")).toString(), Qt::ISODateWithMs);
        // Whole milliseconds: claimed at .100 and started at .142 of the same second gives 42. A
        // time that can't be parsed makes `msecsTo` return 0.
        millis.append(double(claimed.msecsTo(started)));
    }
    std::sort(millis.begin(), millis.end());
    state.counters["median_claim_to_process_ms"] = millis.isEmpty() ? -1 : millis.at(millis.size() / 2);
    state.counters["slowest_ms"] = millis.isEmpty() ? -1 : millis.last();
}

// The iteration count is fixed so that the median rests on 25 samples. Real time is used because
// this thread mostly waits for the service and the agent, which its CPU time wouldn't show.
BENCHMARK(BM_ClaimToFirstProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(25);
BENCHMARK(BM_ClaimToFirstProcessThroughTheListener)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(25);
// One iteration already holds twenty runs, and the counters are overwritten by each iteration, so
// more would report only the last.
BENCHMARK(BM_TwentyFloodingRuns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
