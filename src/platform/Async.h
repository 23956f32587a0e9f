// The async toolkit on QCoro: cancellation, owned task handles, a continuous clock that keeps counting through
// suspend, cancellable sleeps, a debounce helper, and a test clock that drives them without real waiting.
//
// Everything here lives on the thread that created it (the main thread, in practice), except CancelToken, which any
// thread may cancel: wake-ups are delivered back to the waiting coroutine's thread, through its event loop.
#pragma once

#include "platform/Errors.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace tandro {

namespace detail {

// Hand-overs through Qt's own queues (posted events, the thread pool) are ordered by locks inside Qt, which
// ThreadSanitizer cannot see in Debian's uninstrumented build. These declare that ordering (what the giver did
// before handOverRelease() on a queue, the taker sees after handOverAcquire() on it) and keep the sanitizer's eyes
// off the hand-over itself while Qt makes it. They do nothing in other builds.
inline void handOverRelease([[maybe_unused]] void *queue)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(queue);
#endif
}

inline void handOverAcquire([[maybe_unused]] void *queue)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(queue);
#endif
}

class HandOverScope
{
public:
#if defined(__SANITIZE_THREAD__)
    HandOverScope()
    {
        __tsan_ignore_thread_begin();
    }
    ~HandOverScope()
    {
        __tsan_ignore_thread_end();
    }
#else
    HandOverScope() {}
    ~HandOverScope() {}
#endif
    HandOverScope(const HandOverScope &) = delete;
    HandOverScope &operator=(const HandOverScope &) = delete;
};

// The work of one postTo(). Qt counts the event that carries it from both threads and frees it on whichever lets go
// last, which may be the poster, after the work ran: the run releases what it wrote here, and the end acquires it, so
// that free is seen to come after the run.
template <typename Work>
struct PostedWork
{
    explicit PostedWork(Work &&given)
        : work(std::move(given))
    {}
    PostedWork(PostedWork &&) = default;
    PostedWork &operator=(PostedWork &&) = delete;
    ~PostedWork() { handOverAcquire(this); }

    void operator()()
    {
        handOverAcquire(QThread::currentThread());
        (*work)();
        // Gone here, in the open, rather than whenever and wherever Qt drops the event: what the work holds (a
        // shared string) is released in an order the sanitizer can follow.
        work.reset();
        handOverRelease(this);
    }

    std::optional<Work> work;
};

} // namespace detail

// Queues `work` to run on `context`'s thread from that thread's event loop, never inline, even when called there.
// Every hand-over of work to another thread's loop goes through here, so ThreadSanitizer sees that the work comes
// after all the poster did before. Dropped, like any posted event, when `context` goes first.
template <typename Work>
void postTo(QObject *context, Work work)
{
    detail::handOverRelease(context->thread());
    const detail::HandOverScope handOver;
    QMetaObject::invokeMethod(context, detail::PostedWork<Work>(std::move(work)), Qt::QueuedConnection);
}

// Runs `work` on `context`'s thread and returns once it has run there: at once when that is the calling thread,
// else through that thread's event loop, which must be running and must not be waiting for the caller. Unlike a
// blocking queued call, the hand-over both ways is visible to ThreadSanitizer.
template <typename Work>
void callOn(QObject *context, Work work)
{
    if (context->thread() == QThread::currentThread()) {
        work();
        return;
    }
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
    postTo(context, [&] {
        work();
        const std::lock_guard lock(mutex);
        done = true;
        ran.notify_all();
    });
    std::unique_lock lock(mutex);
    ran.wait(lock, [&] { return done; });
}

using Nanoseconds = std::chrono::nanoseconds;

// A shared cancellation flag. Copies share the state; the default-made token is fresh (not cancelled).
class CancelToken
{
public:
    CancelToken();

    void cancel() const;
    bool isCancelled() const;
    // Throws CancelledError when cancelled; call it after every co_await of a long operation.
    void throwIfCancelled() const;

    // Runs `callback` once when the token is cancelled (at once, on this thread, if it already is). Callbacks run on
    // the cancelling thread, inside cancel(): they should only hand the news on, never resume a waiter there.
    // Returns an id for removeCallback.
    quint64 onCancel(std::function<void()> callback) const;
    void removeCallback(quint64 id) const;

    // Identity of the shared state: two tokens with equal ids are copies of each other.
    quint64 id() const;

    bool operator==(const CancelToken &other) const { return m_state == other.m_state; }

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// A clock for delays. `now()` is a continuous count from an arbitrary origin; `schedule` calls back on the
// scheduling thread once `now()` has reached the deadline.
class SteadyClock
{
public:
    virtual ~SteadyClock() = default;
    virtual Nanoseconds now() const = 0;
    virtual quint64 schedule(Nanoseconds deadline, std::function<void()> fire) = 0;
    virtual void unschedule(quint64 id) = 0;

    // The process's real clock: CLOCK_BOOTTIME, which keeps counting while the machine sleeps.
    static SteadyClock &system();
};

// Deterministic clock for tests: time moves only when the test advances it, and due callbacks run synchronously
// inside advance(), earliest deadline first. Scheduling and advancing belong to the test's thread; now() may be read
// from any thread (a service thread's time hook reads it while the test advances it).
class TestClock final : public SteadyClock
{
public:
    Nanoseconds now() const override { return m_now.load(); }
    quint64 schedule(Nanoseconds deadline, std::function<void()> fire) override;
    void unschedule(quint64 id) override;

    void advance(Nanoseconds by);
    int pendingCount() const { return static_cast<int>(m_entries.size()); }

private:
    struct Entry
    {
        quint64 id;
        std::function<void()> fire;
    };
    std::atomic<Nanoseconds> m_now{Nanoseconds{0}};
    quint64 m_nextId = 1;
    std::multimap<Nanoseconds, Entry> m_entries;
};

// Suspends for `duration` on `clock`. Throws CancelledError when the token is cancelled before or during the wait.
//
// The sleeper resumes once, on the thread it suspended on. When its time comes it resumes from the clock's callback
// (the thread's event loop, or inside TestClock::advance). A cancel, from any thread, the waiting one included, only
// queues the resume on the waiting thread's event loop: cancel() returns before the sleeper runs, so the canceller
// may hold locks or be half-way through its own work. Tests drain events (test::drainEvents) after a cancel.
QCoro::Task<> sleepFor(SteadyClock &clock, Nanoseconds duration, CancelToken token);
QCoro::Task<> sleepFor(Nanoseconds duration, CancelToken token); // on SteadyClock::system()

// One piece of owned background work: started with a token of its own, cancelled by its owner, awaitable to its
// end. The work's own errors are caught at its top (CancelledError quietly, anything else logged), since nobody
// awaits its value; work that must report errors hands them to its owner before it ends.
class TaskHandle
{
public:
    TaskHandle() = default; // holds nothing: not running

    using Work = std::function<QCoro::Task<>(CancelToken)>;
    static TaskHandle start(Work work);

    // Cancels the work's token. The work is not resumed inside this call: it ends later, once its thread's event
    // loop has delivered the cancellation to what it awaits.
    void cancel() const;
    bool isRunning() const;
    quint64 id() const; // 0 for an empty handle
    CancelToken token() const;
    // Completes when the work has ended, however it ended; at once for an empty or finished handle.
    QCoro::Task<> finished() const;

    bool operator==(const TaskHandle &other) const { return m_state == other.m_state; }

private:
    struct State;
    static QCoro::Task<> run(std::shared_ptr<State> state, Work work);
    std::shared_ptr<State> m_state;
};

// Runs an action after a quiet period: a new trigger cancels the waiting one, so a burst of triggers runs the
// action once, `delay` after the last. Cancels what waits when destroyed.
class Debouncer
{
public:
    explicit Debouncer(std::chrono::milliseconds delay, SteadyClock &clock = SteadyClock::system());
    ~Debouncer();
    Debouncer(const Debouncer &) = delete;
    Debouncer &operator=(const Debouncer &) = delete;

    void trigger(std::function<void()> action);
    void cancel();
    bool isPending() const { return m_pending.isRunning(); }

private:
    std::chrono::milliseconds m_delay;
    SteadyClock &m_clock;
    TaskHandle m_pending;
};

} // namespace tandro
