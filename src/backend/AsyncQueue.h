// Coroutine plumbing that crosses threads: a one-shot wake-up that resumes a waiter on its own thread, a hop onto
// another object's thread, and an unbounded queue read by one coroutine and fed from any thread.
#pragma once

#include "platform/Async.h"

#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QThread>

#include <QCoroTask>

#include <algorithm>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tandro {

// One suspension that some other code (on any thread) ends. The waiter always resumes on the thread it suspended
// on, through that thread's event loop: never inline on the waker's stack, so a producer never runs consumer code
// in the middle of its own work. Waking more than once, or before the waiter has suspended, is harmless.
class Wakeup
{
public:
    Wakeup()
        : m_state(std::make_shared<State>())
    {}

    void wake() const
    {
        std::coroutine_handle<> handle;
        QObject *context = nullptr;
        {
            QMutexLocker locker(&m_state->mutex);
            if (m_state->woken) {
                return;
            }
            m_state->woken = true;
            handle = m_state->handle;
            context = m_state->context;
        }
        if (handle) {
            postTo(context, [handle] { handle.resume(); });
        }
    }

    // co_await wakeup: suspends until wake() (at once when it already happened).
    auto operator co_await() const
    {
        struct Awaiter
        {
            std::shared_ptr<State> state;
            bool await_ready() const
            {
                QMutexLocker locker(&state->mutex);
                return state->woken;
            }
            bool await_suspend(std::coroutine_handle<> handle)
            {
                QMutexLocker locker(&state->mutex);
                if (state->woken) {
                    return false;
                }
                state->handle = handle;
                state->context = new QObject();
                return true;
            }
            void await_resume()
            {
                QMutexLocker locker(&state->mutex);
                if (state->context) {
                    state->context->deleteLater();
                    state->context = nullptr;
                }
            }
        };
        return Awaiter{m_state};
    }

private:
    struct State
    {
        QMutex mutex;
        bool woken = false;
        std::coroutine_handle<> handle;
        QObject *context = nullptr; // lives on the waiting thread
    };
    std::shared_ptr<State> m_state;
};

// Waits for `wakeup`, or throws CancelledError as soon as `token` is cancelled.
inline QCoro::Task<> waitForWakeup(Wakeup wakeup, CancelToken token)
{
    const quint64 callback = token.onCancel([wakeup] { wakeup.wake(); });
    co_await wakeup;
    token.removeCallback(callback);
    token.throwIfCancelled();
}

// co_await ResumeOn(object): continues the coroutine on `object`'s thread (at once when already there).
class ResumeOn
{
public:
    explicit ResumeOn(QObject *target)
        : m_target(target)
    {}
    bool await_ready() const { return m_target->thread() == QThread::currentThread(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        postTo(m_target, [handle] { handle.resume(); });
    }
    void await_resume() const {}

private:
    QObject *m_target;
};

// Runs `work` (a callable giving a QCoro::Task<T>) on `home`'s thread and continues on the calling thread, which
// must run an event loop. Failures of `work` are rethrown on the calling thread.
//
// Pass `work` as a named variable, never as a lambda written inside the co_await: GCC 12 destroys the captures of
// such a temporary twice.
template <typename T, typename Work>
QCoro::Task<T> runOnThreadOf(QObject *home, Work work)
{
    if (home->thread() == QThread::currentThread()) {
        co_return co_await work();
    }
    QObject anchor; // made here, so it lives on the calling thread
    co_await ResumeOn(home);
    std::exception_ptr failure;
    std::optional<T> result;
    try {
        result.emplace(co_await work());
    } catch (...) {
        failure = std::current_exception();
    }
    co_await ResumeOn(&anchor);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return std::move(*result);
}

// The one outcome of a piece of work that several coroutines, on any threads, wait for: the first caller starts
// the work, later ones join it. Copies share the outcome.
template <typename T>
class SharedOutcome
{
public:
    SharedOutcome()
        : m_state(std::make_shared<State>())
    {}

    void succeed(T value) const { settle(std::move(value), nullptr); }
    void fail(std::exception_ptr error) const { settle(std::nullopt, std::move(error)); }

    // The value, or the failure rethrown; CancelledError when `token` is cancelled first (the work goes on).
    QCoro::Task<T> wait(CancelToken token) const
    {
        const std::shared_ptr<State> state = m_state;
        Wakeup wakeup;
        {
            QMutexLocker locker(&state->mutex);
            if (state->settled) {
                wakeup.wake(); // not suspended yet: the await below goes straight through
            } else {
                state->waiters.push_back(wakeup);
            }
        }
        co_await waitForWakeup(wakeup, token);
        QMutexLocker locker(&state->mutex);
        if (state->error) {
            std::rethrow_exception(state->error);
        }
        // A copy first: QCoro's co_return moves from any lvalue it is given, and the value is everyone's.
        T value = *state->value;
        co_return value;
    }

private:
    struct State
    {
        QMutex mutex;
        bool settled = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<Wakeup> waiters;
    };

    void settle(std::optional<T> value, std::exception_ptr error) const
    {
        std::vector<Wakeup> waiters;
        {
            QMutexLocker locker(&m_state->mutex);
            if (m_state->settled) {
                return;
            }
            m_state->settled = true;
            m_state->value = std::move(value);
            m_state->error = std::move(error);
            waiters.swap(m_state->waiters);
        }
        for (const Wakeup &waiter : waiters) {
            waiter.wake();
        }
    }

    std::shared_ptr<State> m_state;
};

// A first-in first-out queue of values for one reading coroutine. Any thread may push or close; the reader resumes
// on its own thread. Copies share the queue. Nothing pushed before close() is ever dropped: those values are still
// read, then next() gives nothing. push() never waits; pushWaiting() holds a producer back while the queue is full.
template <typename T>
class AsyncQueue
{
public:
    AsyncQueue()
        : m_state(std::make_shared<State>())
    {}

    void push(T value) const { enqueue(std::move(value), std::nullopt); }

    // As push, but first waits, blocking the calling thread, while `capacity` values are waiting to be read: a
    // producer faster than the reader is slowed to its pace instead of piling values up. Never call it on the
    // reader's thread. Returns at once once the queue is closed (the value is then dropped). A capacity below 1 is
    // taken as 1: no room at all would hold the producer until the close, whatever the reader takes.
    void pushWaiting(T value, int capacity) const { enqueue(std::move(value), std::max(1, capacity)); }

    void close() const
    {
        Wakeup waiter;
        {
            const std::lock_guard locker(m_state->mutex);
            m_state->closed = true;
            waiter = m_state->waiter;
            m_state->spaceFreed.notify_all();
        }
        waiter.wake();
    }

    bool isClosed() const
    {
        const std::lock_guard locker(m_state->mutex);
        return m_state->closed;
    }

    int size() const
    {
        const std::lock_guard locker(m_state->mutex);
        return static_cast<int>(m_state->items.size());
    }

    // The next value; nothing once the queue is closed and drained. Throws CancelledError when `token` is
    // cancelled while waiting (a value already queued is still handed out first).
    QCoro::Task<std::optional<T>> next(CancelToken token) const
    {
        const std::shared_ptr<State> state = m_state;
        for (;;) {
            Wakeup wakeup;
            {
                const std::lock_guard locker(state->mutex);
                if (!state->items.empty()) {
                    T value = std::move(state->items.front());
                    state->items.pop_front();
                    state->spaceFreed.notify_all();
                    co_return std::optional<T>(std::move(value));
                }
                if (state->closed) {
                    co_return std::nullopt;
                }
                if (token.isCancelled()) {
                    throw CancelledError();
                }
                state->waiter = wakeup;
            }
            co_await waitForWakeup(wakeup, token);
        }
    }

private:
    void enqueue(T value, std::optional<int> capacity) const
    {
        Wakeup waiter;
        {
            std::unique_lock locker(m_state->mutex);
            m_state->spaceFreed.wait(locker, [&] {
                return !capacity || m_state->closed || static_cast<int>(m_state->items.size()) < *capacity;
            });
            if (m_state->closed) {
                return;
            }
            m_state->items.push_back(std::move(value));
            waiter = m_state->waiter;
            m_state->waiter = Wakeup();
        }
        waiter.wake();
    }

    // The standard mutex and condition rather than Qt's: a producer's wait then happens where ThreadSanitizer sees
    // the lock released and taken again, not inside Qt's uninstrumented library.
    struct State
    {
        std::mutex mutex;
        std::deque<T> items;
        bool closed = false;
        Wakeup waiter;
        std::condition_variable spaceFreed; // pushWaiting's producers wait on it
    };
    std::shared_ptr<State> m_state;
};

} // namespace tandro
