// How fast the Store's writes are: one task edit on a 10,000-task Store, from the call until memory is updated and
// every sidebar list and count has been read again (a rename, a move to another open status, a completion); and how
// fast 1,000 queued row writes drain against the local service over loopback, one on each of 1,000 rows or ten deep
// on each of 100.
#include "StoreBenchData.h"

#include "backend/BackendClient.h"
#include "service/Service.h"
#include "support/EventWait.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tandro;
using namespace std::chrono_literals;

bench::AccountStore &account()
{
    static bench::AccountStore shared;
    return shared;
}

enum Edit { rename, moveToDoing, complete };

void BM_UpdateTaskAndReadTheSidebar(benchmark::State &state)
{
    Store &store = *account().store;
    bench::readSidebar(store);
    const auto edit = static_cast<Edit>(state.range(0));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Open tasks only, so a completion never meets a repeating task.
        TaskItem task;
        do {
            task = store.tasks().at((round++ * 97) % store.tasks().size());
        } while (task.status == TaskStatus::done || task.recurrence);
        switch (edit) {
        case rename:
            task.title = QStringLiteral("Renamed %1").arg(round);
            break;
        case moveToDoing:
            task.status = task.status == TaskStatus::doing ? TaskStatus::todo : TaskStatus::doing;
            break;
        case complete:
            task.status = TaskStatus::done;
            break;
        }
        state.ResumeTiming();
        store.updateTask(task);
        benchmark::DoNotOptimize(bench::readSidebar(store));
    }
}
BENCHMARK(BM_UpdateTaskAndReadTheSidebar)
    ->ArgName("edit")
    ->Arg(rename)
    ->Arg(moveToDoing)
    ->Arg(complete)
    ->Unit(benchmark::kMillisecond);

QCoro::Task<> patchRow(BackendClient *client, QUuid id, QJsonObject patch, CancelToken token)
{
    co_await client->from(QStringLiteral("tasks")).update(patch).eq(QStringLiteral("id"), id).execute(token);
}

// The local service with one signed-up user who has 1,000 tasks, and that user's Store.
struct ServiceAccount
{
    static constexpr int Rows = 1000;

    ServiceAccount()
    {
        DefaultsStore::setFolderForTesting(defaults.path());
        service::ServiceOptions options;
        options.dataFolder = serviceData.path();
        options.passwordHashCost = service::PasswordHashCost::minimum;
        backend = std::make_unique<service::Service>(options);
        backend->start();
        BackendConfig config;
        config.projectURL = backend->url();
        config.publishableKey = backend->publishableKey();
        client = std::make_unique<BackendClient>(config, std::make_shared<MemorySessionStorage>());
        const QUuid userId = QCoro::waitFor(client->auth().signUp(QStringLiteral("bench@example.com"),
                                                                  QStringLiteral("a long enough password"), {}))
                                 .user.id;
        QJsonArray rows;
        for (int n = 0; n < Rows; ++n) {
            TaskItem task;
            task.id = QUuid::createUuid();
            task.userId = userId;
            task.title = QStringLiteral("Task %1").arg(n);
            task.position = n;
            task.createdBy = QStringLiteral("user");
            task.createdAt = QDateTime::currentDateTimeUtc();
            task.updatedAt = task.createdAt;
            ids.append(task.id);
            rows.append(task.toJson());
        }
        QCoro::waitFor(client->from(QStringLiteral("tasks")).insert(rows).execute({}));
        store = std::make_unique<Store>(userId, StoreOptions{storeData.path(), &clock, client.get()});
    }

    ~ServiceAccount()
    {
        store->close();
        bench::waitUntil([this] { return store->isIdle(); }, 60000);
        store.reset();
        client.reset();
        backend.reset();
    }

    QTemporaryDir defaults;
    QTemporaryDir serviceData;
    QTemporaryDir storeData;
    TestClock clock;
    std::unique_ptr<service::Service> backend;
    std::unique_ptr<BackendClient> client;
    QList<QUuid> ids;
    std::unique_ptr<Store> store;
};

// 1,000 row writes queued at once, over `rows` rows (1,000 / rows deep per row), until the last has ended.
void BM_DrainQueuedWrites(benchmark::State &state)
{
    ServiceAccount serviceAccount;
    Store &store = *serviceAccount.store;
    const int rows = int(state.range(0));
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int n = 0; n < ServiceAccount::Rows; ++n) {
            const QUuid id = serviceAccount.ids.at(n % rows);
            const QJsonObject patch{{QStringLiteral("title"), QStringLiteral("Round %1, write %2").arg(round).arg(n)}};
            store.enqueueWrite(id, [client = serviceAccount.client.get(), id, patch](CancelToken token) {
                return patchRow(client, id, patch, std::move(token));
            });
        }
        if (!bench::waitUntil([&store] { return store.isIdle(); }, 60000)) {
            state.SkipWithError("the writes did not drain in time");
            break;
        }
        if (store.errorMessage()) {
            state.SkipWithError(qPrintable(*store.errorMessage()));
            break;
        }
    }
    state.counters["writes_per_s"] =
        benchmark::Counter(double(state.iterations()) * ServiceAccount::Rows, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrainQueuedWrites)
    ->ArgName("rows")
    ->Arg(1000)
    ->Arg(100)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

void prepareBenchmarks()
{
    QStandardPaths::setTestModeEnabled(true);
}
