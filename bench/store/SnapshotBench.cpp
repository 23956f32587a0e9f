// How long the snapshot of a 10,000-task account with notes and 2,000 attachments takes: the main thread's share of
// scheduling a write, the whole background write (encode and atomic replace), and the read at start-up.
#include "StoreBenchData.h"

#include "platform/Async.h"
#include "platform/Defaults.h"
#include "store/Snapshot.h"
#include "store/Store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tandro;

struct Fixture
{
    QTemporaryDir data;
    QTemporaryDir defaults;
    TestClock clock;
    std::unique_ptr<Store> store;

    Fixture()
    {
        DefaultsStore::setFolderForTesting(defaults.path());
        store = std::make_unique<Store>(bench::UserId, StoreOptions{data.path(), &clock, nullptr});
        store->setCustomFilters(bench::accountFilters());
        store->setTasks(bench::accountTasks());
        store->setAttachments(bench::accountAttachments());
    }
};

Fixture &fixture()
{
    static Fixture shared;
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

// From the end of the quiet period to the file replaced: encoding and writing on the worker thread.
void BM_BackgroundWrite(benchmark::State &state)
{
    Fixture &f = fixture();
    Store &store = *f.store;
    bool written = false;
    QObject::connect(&store, &Store::snapshotWritten, [&written] { written = true; });
    for (auto _ : state) {
        state.PauseTiming();
        written = false;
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
    Fixture &f = fixture();
    f.store->scheduleCacheWrite();
    bool written = false;
    QObject::connect(f.store.get(), &Store::snapshotWritten, [&written] { written = true; });
    f.clock.advance(std::chrono::milliseconds(400));
    while (!written) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    for (auto _ : state) {
        Store reopened(bench::UserId, StoreOptions{f.data.path(), &f.clock, nullptr});
        if (reopened.tasks().size() != bench::TaskCount) {
            state.SkipWithError("the snapshot did not read");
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
