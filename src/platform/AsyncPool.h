// Work on Qt's thread pool, awaited from a coroutine: CPU-heavy or blocking work (reading a large file) that must
// not hold up the thread that asks for it.
#pragma once

#include "platform/Async.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <QCoroFuture>
#include <QCoroTask>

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

// Runs `work` (a copyable callable, taking nothing) on Qt's global thread pool and forgets it: for letting go of
// large data off the calling thread. All the caller did before is visible to the work, for ThreadSanitizer too, and
// the work's captures are released on the pool thread right after it ran.
template <typename Work>
void startInThreadPool(Work work)
{
    detail::handOverRelease(&detail::threadPoolQueue);
    const detail::HandOverScope handOver;
    QThreadPool::globalInstance()->start([work = std::optional<Work>(std::move(work))]() mutable {
        detail::handOverAcquire(&detail::threadPoolQueue);
        (*work)();
        work.reset();
    });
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
