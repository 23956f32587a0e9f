// How fast files get attached: a 20 MiB file uploaded to the local service over loopback, ticket to row, with the
// process's memory growth while it runs and, apart, the growth of the heap the service's worker thread holds; and a
// 12-megapixel photo prepared for upload on the thread pool.
#include "backend/BackendClient.h"
#include "model/TaskItem.h"
#include "platform/AsyncPool.h"
#include "platform/SiteLinks.h"
#include "service/Service.h"
#include "store/MediaPreparation.h"
#include "store/UploadPipeline.h"
#include "support/EventWait.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <atomic>
#include <malloc.h>
#include <memory>

// The heap a chosen thread holds: this program's malloc family forwards to glibc's and, on a thread that has a
// tally, counts the usable size of each block it takes or gives back. The service's worker thread frees what it
// allocates (its buffers never cross to the client), so its tally is the service's own heap.
struct HeapTally
{
    std::atomic<long long> live{0};
    std::atomic<long long> peak{0};
};

namespace {
__attribute__((tls_model("initial-exec"))) constinit thread_local HeapTally *threadTally = nullptr;

void *counted(void *block)
{
    if (block && threadTally) {
        const long long live =
            threadTally->live.fetch_add(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed) +
            static_cast<long long>(malloc_usable_size(block));
        long long peak = threadTally->peak.load(std::memory_order_relaxed);
        while (live > peak && !threadTally->peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
        }
    }
    return block;
}

void uncounted(void *block)
{
    if (block && threadTally) {
        threadTally->live.fetch_sub(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed);
    }
}
} // namespace

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *block);

void *malloc(size_t size)
{
    return counted(__libc_malloc(size));
}
void *calloc(size_t count, size_t size)
{
    return counted(__libc_calloc(count, size));
}
void *realloc(void *block, size_t size)
{
    uncounted(block);
    void *moved = __libc_realloc(block, size);
    // A failed realloc leaves the old block in place; a zero size frees it.
    return counted(moved ? moved : (size ? block : nullptr));
}
void *memalign(size_t alignment, size_t size)
{
    return counted(__libc_memalign(alignment, size));
}
void *aligned_alloc(size_t alignment, size_t size)
{
    return counted(__libc_memalign(alignment, size));
}
int posix_memalign(void **block, size_t alignment, size_t size)
{
    void *taken = __libc_memalign(alignment, size);
    if (!taken) {
        return ENOMEM;
    }
    *block = counted(taken);
    return 0;
}
void free(void *block)
{
    uncounted(block);
    __libc_free(block);
}
}

namespace {

using namespace tandro;

// The process's resident memory in bytes, now ("VmRSS:") or at its peak since the last resetPeak() ("VmHWM:").
qint64 residentBytes(const QByteArray &field = "VmRSS:")
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(field.size()).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    return 0;
}

// Starts a new peak of resident memory (Linux: "5" to clear_refs).
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) {
        refs.write("5");
    }
}

void BM_UploadTwentyMebibytes(benchmark::State &state)
{
    QTemporaryDir serviceData;
    service::ServiceOptions options;
    options.dataFolder = serviceData.path();
    options.passwordHashCost = service::PasswordHashCost::minimum;
    service::Service backend(options);
    backend.start();
    SiteLinks::resetForTesting();
    SiteLinks::configure({backend.url(), backend.publishableKey(), backend.url()});
    BackendConfig config;
    config.projectURL = backend.url();
    config.publishableKey = backend.publishableKey();
    BackendClient client(config, std::make_shared<MemorySessionStorage>());
    const QUuid userId =
        QCoro::waitFor(client.auth().signUp(QStringLiteral("bench@example.com"), QStringLiteral("a long password"), {}))
            .user.id;
    TaskItem task;
    task.id = QUuid::createUuid();
    task.userId = userId;
    task.title = QStringLiteral("Upload");
    task.createdBy = QStringLiteral("user");
    task.createdAt = QDateTime::currentDateTimeUtc();
    task.updatedAt = task.createdAt;
    QCoro::waitFor(client.from(QStringLiteral("tasks")).insert(task.toJson()).execute({}));
    // The installer runs on the worker thread and adds no route. Both outlive the service, whose thread counts
    // into the tally until it ends.
    static HeapTally serviceHeap;
    static std::atomic<bool> tallying{false};
    backend.addRoutes([](service::HttpRouter &) {
        threadTally = &serviceHeap;
        tallying = true;
    });

    PreparedFile file;
    file.data = QByteArray(20 * 1024 * 1024, 'u');
    file.fileName = QStringLiteral("big.bin");
    file.contentType = QStringLiteral("application/octet-stream");
    // One upload first, so lasting allocations (pools, caches) are not counted as growth.
    QCoro::waitFor(fileUploader::upload(client, file, task.id, {}));
    if (!bench::waitUntil([] { return tallying.load(); }, 5000)) {
        state.SkipWithError("the service's heap could not be tallied");
        return;
    }
    qint64 growth = 0;
    long long serviceGrowth = 0;
    for (auto _ : state) {
        const qint64 before = residentBytes();
        resetPeak();
        const long long serviceBefore = serviceHeap.live.load();
        serviceHeap.peak.store(serviceBefore);
        bool done = false;
        auto running = [&]() -> QCoro::Task<> {
            // Named, not a braced temporary of the co_await expression: GCC 12 can destroy such a temporary twice.
            fileUploader::Progress noProgress;
            co_await fileUploader::upload(client, file, task.id, noProgress);
            done = true;
        };
        auto pending = running();
        if (!bench::waitUntil([&done] { return done; }, 60000)) {
            state.SkipWithError("the upload did not end in time");
            break;
        }
        growth = std::max(growth, residentBytes("VmHWM:") - before);
        serviceGrowth = std::max(serviceGrowth, serviceHeap.peak.load() - serviceBefore);
    }
    state.SetBytesProcessed(state.iterations() * file.data.size());
    state.counters["MB_per_s"] =
        benchmark::Counter(double(state.iterations()) * double(file.data.size()) / 1e6, benchmark::Counter::kIsRate);
    state.counters["peak_rss_growth_MiB"] = double(growth) / (1024.0 * 1024.0);
    state.counters["service_heap_growth_MiB"] = double(serviceGrowth) / (1024.0 * 1024.0);
    SiteLinks::resetForTesting();
}
BENCHMARK(BM_UploadTwentyMebibytes)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 4000×3000 photo as a camera's JPEG would hold it: smooth areas with fine grain.
QByteArray twelveMegapixelPhoto()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = int(random.bounded(16));
            line[x] = qRgb((x / 16 + grain) % 256, (y / 12 + grain) % 256, ((x + y) / 28 + grain) % 256);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

void BM_PrepareTwelveMegapixelPhoto(benchmark::State &state)
{
    const QByteArray photo = twelveMegapixelPhoto();
    QThread *const mainThread = QThread::currentThread();
    bool offMain = true;
    for (auto _ : state) {
        auto work = [&photo, mainThread, &offMain] {
            offMain = offMain && QThread::currentThread() != mainThread;
            return prepareFileNow(FileSource::bytes(photo, QStringLiteral("IMG_0001.jpg")));
        };
        const PreparedFile prepared = QCoro::waitFor(runConcurrently(work));
        benchmark::DoNotOptimize(prepared.data.size());
        if (prepared.width != 2048) {
            state.SkipWithError("the photo was not re-encoded to 2048 pixels");
            break;
        }
    }
    state.counters["photo_MB"] = double(photo.size()) / 1e6;
    state.counters["off_main_thread"] = offMain ? 1 : 0;
}
BENCHMARK(BM_PrepareTwelveMegapixelPhoto)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

void prepareBenchmarks()
{
    QStandardPaths::setTestModeEnabled(true);
}
