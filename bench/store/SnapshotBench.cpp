// How long the snapshot of a 10,000-task account with notes and 2,000 attachments takes: the main thread's share of
// scheduling a write, the whole background write (encode and atomic replace), and the read at start-up.
#include "StoreBenchData.h"

#include "platform/Async.h"
#include "platform/DefaultsStore.h"
#include "store/Snapshot.h"
#include "store/Store.h"
#include "store/StoreTestSeam.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tandro;

bench::AccountStore &fixture()
{
    static bench::AccountStore shared;
    return shared;
}

void BM_ScheduleWriteOnMainThread(benchmark::State &state)
{
    Store &store = *fixture().store;
    for (auto _ : state) {
        store.scheduleCacheWrite();
    }
    store.cacheTask().cancel();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_ScheduleWriteOnMainThread)->Unit(benchmark::kMicrosecond);

// A cold encode: every row anew, as the first write after start-up does.
void BM_EncodeEveryRow(benchmark::State &state)
{
    bench::AccountStore &f = fixture();
    const Snapshot snapshot{f.store->tasks(),         f.store->projects(), f.store->attachments(),
                            f.store->customFilters(), f.store->settings(), f.store->sync()};
    for (auto _ : state) {
        benchmark::DoNotOptimize(encodeSnapshot(snapshot));
    }
}
BENCHMARK(BM_EncodeEveryRow)->Unit(benchmark::kMillisecond);

// A warm encode: one task changed since the last write.
void BM_EncodeAfterOneChange(benchmark::State &state)
{
    bench::AccountStore &f = fixture();
    Snapshot snapshot{f.store->tasks(),         f.store->projects(), f.store->attachments(),
                      f.store->customFilters(), f.store->settings(), f.store->sync()};
    SnapshotEncoder encoder;
    encoder.encode(snapshot);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        snapshot.tasks[(round * 97) % snapshot.tasks.size()].title = QStringLiteral("changed %1").arg(round);
        ++round;
        state.ResumeTiming();
        benchmark::DoNotOptimize(encoder.encode(snapshot));
    }
}
BENCHMARK(BM_EncodeAfterOneChange)->Unit(benchmark::kMillisecond);

void BM_AtomicFileWrite(benchmark::State &state)
{
    bench::AccountStore &f = fixture();
    const Snapshot snapshot{f.store->tasks(),         f.store->projects(), f.store->attachments(),
                            f.store->customFilters(), f.store->settings(), f.store->sync()};
    const QByteArray bytes = encodeSnapshot(snapshot);
    for (auto _ : state) {
        QSaveFile file(f.data.filePath(QStringLiteral("bench.json")));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        benchmark::DoNotOptimize(file.commit());
    }
}
BENCHMARK(BM_AtomicFileWrite)->Unit(benchmark::kMillisecond);

// From the end of the quiet period to the file replaced, after one task changed: encoding and writing on the worker
// thread. The first write of a Store encodes every row; later ones only the rows that changed.
void BM_BackgroundWrite(benchmark::State &state)
{
    bench::AccountStore &f = fixture();
    Store &store = *f.store;
    bool written = false;
    QObject::connect(&store, &Store::snapshotWritten, [&written] { written = true; });
    // The Store's first write encodes every row (BM_EncodeEveryRow); the figure here is a write after a change.
    bench::finishWrite(store, f.clock);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        written = false;
        QList<TaskItem> tasks = store.tasks();
        tasks[(round * 97) % tasks.size()].title = QStringLiteral("changed %1").arg(round);
        ++round;
        StoreTestSeam(store).setTasks(std::move(tasks));
        store.scheduleCacheWrite();
        state.ResumeTiming();
        f.clock.advance(std::chrono::milliseconds(400));
        while (!written) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
    }
    state.counters["file_MB"] =
        double(QFileInfo(cacheFilePath(f.data.path(), bench::UserId)).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_BackgroundWrite)->Unit(benchmark::kMillisecond);

void BM_ReadAtStartUp(benchmark::State &state)
{
    bench::AccountStore &f = fixture();
    bench::finishWrite(*f.store, f.clock);
    for (auto _ : state) {
        Store reopened(bench::UserId, StoreOptions{f.data.path(), &f.clock, nullptr});
        if (reopened.tasks().size() != bench::TaskCount) {
            state.SkipWithError("the snapshot did not read");
            break;
        }
        state.PauseTiming();
        reopened.close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReadAtStartUp)->Unit(benchmark::kMillisecond);

} // namespace

void prepareBenchmarks()
{
    QStandardPaths::setTestModeEnabled(true);
}
