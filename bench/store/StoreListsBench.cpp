// How long the workspace's reads take over a 10,000-task Store: every sidebar list and its count right after one
// task changed elsewhere (the caches take the change in), after the whole array was replaced (the caches rebuild),
// and again at the same revision (the caches answer). Also the memory a Store with those
// tasks holds.
#include "StoreBenchData.h"

#include "platform/Async.h"
#include "platform/DefaultsStore.h"
#include "store/Store.h"
#include "store/StoreTestSeam.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>

namespace {

using namespace tandro;

bench::AccountStore &fixture()
{
    static bench::AccountStore shared;
    return shared;
}

// One task changed elsewhere, as the realtime feed delivers it: the incoming merge of the one row, then the reads.
void BM_SidebarAfterOneTaskChange(benchmark::State &state)
{
    Store &store = *fixture().store;
    bench::readSidebar(store);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TaskItem changed = store.tasks().at((round * 97) % store.tasks().size());
        changed.title = QStringLiteral("renamed %1").arg(round++);
        changed.position += 0.5;
        changed.updatedAt = changed.updatedAt.addSecs(1);
        state.ResumeTiming();
        store.enqueueIncoming(RowEvent<TaskItem>::upsert(std::move(changed)));
        store.flushIncoming();
        benchmark::DoNotOptimize(bench::readSidebar(store));
    }
}
BENCHMARK(BM_SidebarAfterOneTaskChange)->Unit(benchmark::kMillisecond);

// The whole task array replaced with one task changed: every cached list is built again.
void BM_SidebarAfterWholeArrayReplaced(benchmark::State &state)
{
    Store &store = *fixture().store;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QList<TaskItem> tasks = store.tasks();
        TaskItem &changed = tasks[(round * 97) % tasks.size()];
        changed.title = QStringLiteral("replaced %1").arg(round++);
        changed.position += 0.5;
        StoreTestSeam(store).setTasks(std::move(tasks));
        state.ResumeTiming();
        benchmark::DoNotOptimize(bench::readSidebar(store));
    }
}
BENCHMARK(BM_SidebarAfterWholeArrayReplaced)->Unit(benchmark::kMillisecond);

void BM_SidebarAtTheSameRevision(benchmark::State &state)
{
    Store &store = *fixture().store;
    bench::readSidebar(store);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench::readSidebar(store));
    }
}
BENCHMARK(BM_SidebarAtTheSameRevision)->Unit(benchmark::kMicrosecond);

// Heap in use above an empty process for a Store holding the account (tasks and attachments), after a full sidebar read
// and a snapshot write, so the list cache and the snapshot writer's row cache are counted too. Resident memory of the
// process, in bytes.
double residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096 : 0;
}

// Heap blocks in use, the large ones malloc maps on their own included: whether an array of megabytes is mapped or
// carved from the heap depends on what the process freed before, so counting one kind alone measures that history.
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_StoreMemory(benchmark::State &state)
{
    for (auto _ : state) {
        const double residentBefore = residentBytes();
        const size_t before = heapInUse();
        {
            auto account = std::make_unique<bench::AccountStore>();
            bench::readSidebar(*account->store);
            bench::finishWrite(*account->store, account->clock);
            QThreadPool::globalInstance()->waitForDone();
            state.counters["heap_MB"] = double(heapInUse() - before) / (1024.0 * 1024.0);
            state.counters["resident_MB"] = (residentBytes() - residentBefore) / (1024.0 * 1024.0);
        }
    }
}
BENCHMARK(BM_StoreMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

void prepareBenchmarks()
{
    QStandardPaths::setTestModeEnabled(true);
}
