// Work on Qt's thread pool, awaited from a coroutine: CPU-heavy or blocking work (reading a large file) that must
// not hold up the thread that asks for it; and CPU-heavy work split across the pool's free threads.
#pragma once

#include "platform/Async.h"

#include <QFuture>
#include <QList>
#include <QPromise>
#include <QThreadPool>

#include <QCoroFuture>
#include <QCoroTask>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace tandro {

namespace detail {
// The queue the pool's hand-overs are declared on (see handOverRelease).
inline char threadPoolQueue = 0;
} // namespace detail

namespace detail {
// The job the pool runs for `work`: it sees all its starter did before, and lets go of the work's captures on the
// pool thread right after the run, not whenever Qt drops the job.
template <typename Work>
auto pooledJob(Work work)
{
    return [work = std::optional<Work>(std::move(work))]() mutable {
        handOverAcquire(&threadPoolQueue);
        (*work)();
        work.reset();
    };
}
} // namespace detail

// Runs `work` (a copyable callable, taking nothing) on Qt's global thread pool and forgets it: for letting go of
// large data off the calling thread. All the caller did before is visible to the work, for ThreadSanitizer too, and
// the work's captures are released on the pool thread right after it ran.
template <typename Work>
void startInThreadPool(Work work)
{
    detail::handOverRelease(&detail::threadPoolQueue);
    const detail::HandOverScope handOver;
    QThreadPool::globalInstance()->start(detail::pooledJob(std::move(work)));
}

// The same, but only when a thread of the pool is free now: whether `work` was started. Never queues it behind
// other jobs.
template <typename Work>
bool tryStartInThreadPool(Work work)
{
    detail::handOverRelease(&detail::threadPoolQueue);
    const detail::HandOverScope handOver;
    return QThreadPool::globalInstance()->tryStart(detail::pooledJob(std::move(work)));
}

namespace detail {
// One mappedInParallel(): the next index to take and how many calls have ended. A helper that starts after every
// index was taken ends at once without touching the work, which may be gone by then.
struct ParallelIndexes
{
    qsizetype count = 0;
    const void *work = nullptr;
    void (*call)(const void *work, qsizetype index) = nullptr;
    std::atomic<qsizetype> next{0};
    std::mutex mutex;
    std::condition_variable allEnded;
    qsizetype ended = 0;        // under mutex
    std::exception_ptr failure; // the first call's that threw; under mutex

    void takeUntilNoneLeft()
    {
        for (qsizetype index = next++; index < count; index = next++) {
            std::exception_ptr thrown;
            try {
                call(work, index);
            } catch (...) {
                thrown = std::current_exception();
            }
            const std::lock_guard lock(mutex);
            if (thrown && !failure) {
                failure = thrown;
            }
            if (++ended == count) {
                allEnded.notify_all();
            }
        }
    }
};
} // namespace detail

// work(index) for every index in [0, count), in index order in the list it returns; rethrows what the first call to
// throw threw, once all have ended. The calls run on the calling thread and on whichever threads of Qt's global pool
// are free at the start. It never waits for a thread to come free, only for calls already running, so a job on the
// pool may call it: with every thread busy, or the pool limited to the caller's own, the caller makes every call.
// Calls must not write anything they share.
template <typename Work>
QList<std::invoke_result_t<const Work &, qsizetype>> mappedInParallel(qsizetype count, const Work &work)
{
    using T = std::invoke_result_t<const Work &, qsizetype>;
    QList<T> results(std::max<qsizetype>(count, 0));
    if (results.isEmpty()) {
        return results;
    }
    T *const out = results.data();
    const auto fill = [out, &work](qsizetype index) { out[index] = work(index); };
    const auto indexes = std::make_shared<detail::ParallelIndexes>();
    indexes->count = count;
    indexes->work = &fill;
    indexes->call = [](const void *given, qsizetype index) { (*static_cast<const decltype(fill) *>(given))(index); };
    for (qsizetype helpers = 1; helpers < count; ++helpers) {
        if (!tryStartInThreadPool([indexes] { indexes->takeUntilNoneLeft(); })) {
            break;
        }
    }
    indexes->takeUntilNoneLeft();
    std::unique_lock lock(indexes->mutex);
    indexes->allEnded.wait(lock, [&indexes] { return indexes->ended == indexes->count; });
    if (indexes->failure) {
        std::rethrow_exception(indexes->failure);
    }
    return results;
}

// Runs `work` (a callable, taking nothing) on Qt's global thread pool and completes on the awaiting thread with its
// value, or rethrows what it threw. All the caller did before is visible to the work, and all the work did is
// visible after, for ThreadSanitizer too. Pass `work` as a named variable (see runOnThreadOf).
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> runConcurrently(Work work)
{
    using T = std::invoke_result_t<Work>;
    // The pool gets a bare pointer to the job, which lives in this frame until the work is done; the result comes
    // back under a lock of our own rather than the future's, whose ordering the sanitizer cannot see.
    struct Job
    {
        explicit Job(Work &&given)
            : work(std::move(given))
        {}

        void run()
        {
            try {
                if constexpr (std::is_void_v<T>) {
                    work();
                    const std::lock_guard lock(mutex);
                    value.emplace(true);
                } else {
                    T result = work();
                    const std::lock_guard lock(mutex);
                    value.emplace(std::move(result));
                }
            } catch (...) {
                const std::lock_guard lock(mutex);
                error = std::current_exception();
            }
        }

        Work work;
        std::mutex mutex;
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        std::exception_ptr error;
    };
    const auto job = std::make_unique<Job>(std::move(work));
    auto promise = std::make_shared<QPromise<void>>();
    const QFuture<void> done = promise->future();
    promise->start();
    startInThreadPool([running = job.get(), promise] {
        running->run();
        promise->finish();
    });
    co_await done;
    const std::lock_guard lock(job->mutex);
    if (job->error) {
        std::rethrow_exception(job->error);
    }
    if constexpr (!std::is_void_v<T>) {
        T result = std::move(*job->value);
        co_return result;
    }
}

} // namespace tandro
