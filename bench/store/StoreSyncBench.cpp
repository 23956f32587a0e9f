// How fast the Store loads from and keeps in step with the local service over loopback: the first load of a
// 10,000-task, 2,000-attachment account, an incremental sync of that account unchanged, and a change written by
// one device reaching another device's Store through realtime, its 0.1 s buffer included.
#include "StoreBenchData.h"

#include "backend/BackendClient.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"
#include "service/Service.h"
#include "support/EventWait.h"

#include <QElapsedTimer>
#include <QJsonArray>

#include <QCoroTask>

#include <benchmark/benchmark.h>

namespace {

using namespace tandro;
using namespace tandro::bench;

// Sign-up in account() and each later signedIn() use the same pair, so all clients reach the one
// seeded account.
constexpr QLatin1StringView Email("bench@example.com");
constexpr QLatin1StringView Password("a long enough password");

// A running service with its data folder and the id it gave the account's user. The backend must
// be started before signedIn() is called.
struct ServiceAccount
{
    QTemporaryDir folder;
    QTemporaryDir defaults;
    std::unique_ptr<service::Service> backend;
    QUuid userId;

    // Each call makes a new client with a session storage of its own, so two calls stand for two
    // devices of the same user. It blocks until the sign-in has been answered.
    std::unique_ptr<BackendClient> signedIn()
    {
        BackendConfig config;
        config.projectURL = backend->url();
        config.publishableKey = backend->publishableKey();
        auto client = std::make_unique<BackendClient>(config, std::make_shared<MemorySessionStorage>());
        QCoro::waitFor(client->auth().signIn(Email, Password, CancelToken()));
        return client;
    }
};

// The first call starts the service and uploads the whole account; later calls return the same
// object. The benchmarks call it before their loops, so the seeding is not timed. The object is
// never deleted, so the service is not torn down among the static destructors at exit.
ServiceAccount &account()
{
    static ServiceAccount *made = [] {
        auto *created = new ServiceAccount;
        DefaultsStore::setFolderForTesting(created->defaults.path());
        service::ServiceOptions options;
        options.dataFolder = created->folder.filePath(QStringLiteral("service"));
        options.passwordHashCost = service::PasswordHashCost::minimum;
        created->backend = std::make_unique<service::Service>(options);
        created->backend->start();
        // The rows are stamped a day ago, as an account's rows mostly are: a sync reads again only what changed in the
        // last two minutes, and a fresh account would be all of that.
        TimeContext::setFixedNow(TimeContext::now().addDays(-1));
        BackendConfig config;
        config.projectURL = created->backend->url();
        config.publishableKey = created->backend->publishableKey();
        BackendClient writer(config, std::make_shared<MemorySessionStorage>());
        created->userId = QCoro::waitFor(writer.auth().signUp(Email, Password, CancelToken())).user.id;
        // Sends the rows in requests of at most 1,000, each awaited before the next: 10,000 tasks
        // take ten requests and 2,000 attachments take two. The order of the array is kept, so a
        // blocking task arrives in an earlier request than the task it blocks, or in the same one.
        const auto insert = [&writer](const QString &table, const QJsonArray &rows) {
            for (qsizetype start = 0; start < rows.size(); start += 1000) {
                QJsonArray slice;
                for (qsizetype i = start; i < std::min<qsizetype>(rows.size(), start + 1000); ++i) {
                    slice.append(rows.at(i));
                }
                QCoro::waitFor(writer.from(table).insert(slice).execute(CancelToken()));
            }
        };
        QJsonArray tasks;
        // The seeded rows carry the fixed UserId, so each copy gets the id the service issued at
        // sign-up.
        for (TaskItem task : accountTasks()) {
            task.userId = created->userId;
            tasks.append(task.toJson());
        }
        // Tasks go in before attachments, because each attachment names its task by id.
        insert(QStringLiteral("tasks"), tasks);
        QJsonArray attachments;
        for (Attachment attachment : accountAttachments()) {
            attachment.userId = created->userId;
            attachments.append(attachment.toJson());
        }
        insert(QStringLiteral("task_attachments"), attachments);
        // Ends the day-old time only after the last insert, so that the benchmarks themselves run
        // at the present time.
        TimeContext::setFixedNow(QDateTime());
        return created;
    }();
    return *made;
}

// Times a refresh into an empty Store. Each pass takes a new folder, so no snapshot from the pass
// before can supply rows.
void BM_FirstLoad(benchmark::State &state)
{
    ServiceAccount &service = account();
    std::unique_ptr<BackendClient> client = service.signedIn();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        auto store = std::make_unique<Store>(service.userId, StoreOptions{folder.path(), nullptr, client.get()});
        state.ResumeTiming();
        QCoro::waitFor(store->refresh(true));
        state.PauseTiming();
        // Without this check, a load that dropped rows would show up as a faster one.
        if (store->tasks().size() != TaskCount || store->attachments().size() != AttachmentCount) {
            state.SkipWithError("the load missed rows");
            return;
        }
        // Destroyed here by hand while the timer is paused, since leaving it to the end of the
        // scope would count the teardown of 10,000 tasks.
        store.reset();
        state.ResumeTiming();
    }
}

void BM_IncrementalSyncUnchanged(benchmark::State &state)
{
    ServiceAccount &service = account();
    std::unique_ptr<BackendClient> client = service.signedIn();
    QTemporaryDir folder;
    Store store(service.userId, StoreOptions{folder.path(), nullptr, client.get()});
    // This full load stays outside the loop, so the timed refreshes find the account already
    // there.
    QCoro::waitFor(store.refresh(true));
    for (auto _ : state) {
        QCoro::waitFor(store.refresh(false));
    }
    if (store.tasks().size() != TaskCount) {
        state.SkipWithError("the sync lost rows");
    }
}

// One subscribed channel is enough; a client with no channels yet counts as not joined.
bool isJoined(BackendClient &client)
{
    for (const std::shared_ptr<RealtimeChannel> &channel : client.realtime().channels()) {
        if (channel->status() == ChannelStatus::subscribed) {
            return true;
        }
    }
    return false;
}

// From the answer to one device's write until the other device's Store shows it.
void BM_ChangeReachesAnotherStore(benchmark::State &state)
{
    ServiceAccount &service = account();
    std::unique_ptr<BackendClient> writerClient = service.signedIn();
    std::unique_ptr<BackendClient> readerClient = service.signedIn();
    QTemporaryDir folder;
    Store reader(service.userId, StoreOptions{folder.path(), nullptr, readerClient.get()});
    const CancelToken stop;
    // The task is kept and not awaited here, since it goes on while the changes are measured and
    // is ended through the token below.
    QCoro::Task<> load = reader.loadAll(stop);
    // All three conditions matter: a refresh still running could bring in the new title itself,
    // and the figure would then not be that of realtime.
    if (!waitUntil(
            [&] { return isJoined(*readerClient) && reader.hasLoaded() && !reader.refreshTask().isRunning(); })) {
        // There is no return here: after SkipWithError the loop below makes no passes, and control
        // still reaches the cancel and the wait at the end.
        state.SkipWithError("the reader did not load and join in time");
    }
    const QUuid changed = numbered(1, 42);
    int round = 0;
    for (auto _ : state) {
        // The title differs in each round, otherwise the one left by the round before would end
        // the wait at once.
        const QString title = QStringLiteral("Renamed %1").arg(++round);
        QCoro::waitFor(writerClient->from(QStringLiteral("tasks"))
                           .update(QJsonObject{{QStringLiteral("title"), title}})
                           .eq(QStringLiteral("id"), changed)
                           .execute(CancelToken()));
        QElapsedTimer timer;
        timer.start();
        if (!waitUntil([&] { return reader.task(changed) && reader.task(changed)->title == title; })) {
            state.SkipWithError("the change did not reach the other Store in time");
            break;
        }
        // The manual time is given in seconds, so 120,000,000 ns becomes 0.12.
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    // The load works on the reader and its client, so it must have ended before they are
    // destroyed. The cancel comes first, because the wait depends on the load ending.
    stop.cancel();
    QCoro::waitFor(std::move(load));
}

// Real time is reported because much of the work happens on the service's thread, which the main
// thread's CPU time leaves out.
BENCHMARK(BM_FirstLoad)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_IncrementalSyncUnchanged)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
// With manual time only the value given to SetIterationTime counts, so the write request before it
// is left out.
BENCHMARK(BM_ChangeReachesAnotherStore)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

} // namespace
