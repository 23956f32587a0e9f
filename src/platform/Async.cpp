// Cancellation, task handles, the boot-time clock, sleeps and debouncing.
#include "platform/Async.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <coroutine>
#include <ctime>
#include <unordered_map>
#include <vector>

Q_LOGGING_CATEGORY(lcAsync, "tandro.platform.async")

namespace tandro {
namespace {

std::atomic<quint64> nextIdentity{1};

} // namespace

// --- CancelToken ---

struct CancelToken::State
{
    QMutex mutex;
    bool cancelled = false;
    quint64 nextCallbackId = 1;
    std::map<quint64, std::function<void()>> callbacks;
    const quint64 identity = nextIdentity.fetch_add(1);
};

CancelToken::CancelToken()
    : m_state(std::make_shared<State>())
{}

void CancelToken::cancel() const
{
    std::map<quint64, std::function<void()>> callbacks;
    {
        QMutexLocker locker(&m_state->mutex);
        if (m_state->cancelled) {
            return;
        }
        m_state->cancelled = true;
        callbacks.swap(m_state->callbacks);
    }
    // Outside the lock: a callback may resume a coroutine that touches this token again.
    for (auto &entry : callbacks) {
        entry.second();
    }
}

bool CancelToken::isCancelled() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->cancelled;
}

void CancelToken::throwIfCancelled() const
{
    if (isCancelled()) {
        throw CancelledError();
    }
}

quint64 CancelToken::onCancel(std::function<void()> callback) const
{
    {
        QMutexLocker locker(&m_state->mutex);
        if (!m_state->cancelled) {
            const quint64 id = m_state->nextCallbackId++;
            m_state->callbacks.emplace(id, std::move(callback));
            return id;
        }
    }
    callback();
    return 0;
}

void CancelToken::removeCallback(quint64 id) const
{
    QMutexLocker locker(&m_state->mutex);
    m_state->callbacks.erase(id);
}

quint64 CancelToken::id() const
{
    return m_state->identity;
}

// --- Clocks ---

namespace {

Nanoseconds bootTimeNow()
{
    timespec spec{};
    clock_gettime(CLOCK_BOOTTIME, &spec);
    return std::chrono::seconds(spec.tv_sec) + Nanoseconds(spec.tv_nsec);
}

// QTimer counts on CLOCK_MONOTONIC, which stops while the machine sleeps. So a long wait is cut into slices and the
// deadline is checked against the boot-time clock at each: a wait that spans a suspend ends at most one slice late.
constexpr std::chrono::milliseconds LongestSlice{5000};

class BootClock final : public SteadyClock
{
public:
    Nanoseconds now() const override { return bootTimeNow(); }

    quint64 schedule(Nanoseconds deadline, std::function<void()> fire) override
    {
        auto *timer = new QTimer();
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        quint64 id = 0;
        {
            QMutexLocker locker(&m_mutex);
            id = m_nextId++;
            m_entries.emplace(id, Entry{deadline, std::move(fire), timer});
        }
        QObject::connect(timer, &QTimer::timeout, timer, [this, id] { check(id); });
        arm(timer, deadline);
        return id;
    }

    void unschedule(quint64 id) override
    {
        QMutexLocker locker(&m_mutex);
        const auto it = m_entries.find(id);
        if (it == m_entries.end()) {
            return;
        }
        QTimer *timer = it->second.timer;
        // Stopped now, not only when the deferred delete comes: that waits for the event loop level it was asked
        // at, and meanwhile the timer would still wake the thread once for nothing.
        if (timer->thread() == QThread::currentThread()) {
            timer->stop();
        }
        timer->deleteLater();
        m_entries.erase(it);
    }

private:
    struct Entry
    {
        Nanoseconds deadline;
        std::function<void()> fire;
        QTimer *timer;
    };

    void arm(QTimer *timer, Nanoseconds deadline)
    {
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - bootTimeNow());
        timer->start(std::clamp(remaining, std::chrono::milliseconds(0), LongestSlice));
    }

    void check(quint64 id)
    {
        std::function<void()> fire;
        {
            QMutexLocker locker(&m_mutex);
            const auto it = m_entries.find(id);
            if (it == m_entries.end()) {
                return;
            }
            if (bootTimeNow() < it->second.deadline) {
                arm(it->second.timer, it->second.deadline);
                return;
            }
            fire = std::move(it->second.fire);
            it->second.timer->deleteLater();
            m_entries.erase(it);
        }
        fire();
    }

    QMutex m_mutex;
    quint64 m_nextId = 1;
    std::unordered_map<quint64, Entry> m_entries;
};

} // namespace

SteadyClock &SteadyClock::system()
{
    // Never destroyed: waits that are still pending when the process ends (a refresh loop of a client that lives as
    // long as the process) keep their timers, and nothing runs against a destroyed clock during static teardown.
    static BootClock *const clock = new BootClock;
    return *clock;
}

quint64 TestClock::schedule(Nanoseconds deadline, std::function<void()> fire)
{
    const quint64 id = m_nextId++;
    m_entries.emplace(deadline, Entry{id, std::move(fire)});
    return id;
}

void TestClock::unschedule(quint64 id)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->second.id == id) {
            m_entries.erase(it);
            return;
        }
    }
}

void TestClock::advance(Nanoseconds by)
{
    const Nanoseconds target = m_now.load() + by;
    // Take one entry at a time: a callback may schedule or unschedule others.
    while (!m_entries.empty() && m_entries.begin()->first <= target) {
        auto node = m_entries.extract(m_entries.begin());
        m_now = node.key();
        node.mapped().fire();
    }
    m_now = target;
}

// --- sleepFor ---

namespace {

// What one suspended sleep shares with its two wakers, the clock and the token. Written by the awaiter before either
// can fire; after that only `claimed` and `unscheduled` change, under the lock.
struct SleepState
{
    QMutex mutex;
    bool claimed = false;     // a waker has taken the one resume
    bool unscheduled = false; // the clock holds the entry no more: it fired, or a cancel on this thread removed it
    std::coroutine_handle<> handle;
    QThread *thread = nullptr;
    SteadyClock *clock = nullptr;
    quint64 scheduleId = 0;
    QObject *context = nullptr; // lives on the waiting thread; freed by the resumed awaiter, never before
};

enum class Waker { clock, cancel };

// The one resume rule. The first waker claims the resume; later ones do nothing, so nothing they read can have been
// freed. The sleeper always resumes on its own thread: from the clock's callback when that runs there (the
// thread's event loop, or TestClock::advance), otherwise through the thread's event loop. A cancel never resumes
// the sleeper inside cancel(), even on the waiting thread, nor inside the awaiter's own suspension when the token
// was cancelled just before it registered.
void wake(const std::shared_ptr<SleepState> &state, Waker waker)
{
    const bool onWaitingThread = QThread::currentThread() == state->thread;
    {
        QMutexLocker locker(&state->mutex);
        if (state->claimed) {
            return;
        }
        state->claimed = true;
        if (onWaitingThread) {
            // A cancel here frees the clock's entry at once, so a test clock may go before the queued resume runs.
            if (waker == Waker::cancel) {
                state->clock->unschedule(state->scheduleId);
            }
            state->unscheduled = true;
        }
    }
    if (onWaitingThread && waker == Waker::clock) {
        state->handle.resume();
        return;
    }
    const std::coroutine_handle<> handle = state->handle;
    postTo(state->context, [handle] { handle.resume(); });
}

class SleepAwaiter
{
public:
    SleepAwaiter(SteadyClock &clock, Nanoseconds duration, CancelToken token)
        : m_duration(duration)
        , m_token(std::move(token))
    {
        m_state->clock = &clock;
    }

    bool await_ready() const { return m_token.isCancelled() || m_duration <= Nanoseconds::zero(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        m_suspended = true;
        const std::shared_ptr<SleepState> state = m_state;
        state->handle = handle;
        state->thread = QThread::currentThread();
        state->context = new QObject();
        SteadyClock &clock = *state->clock;
        state->scheduleId = clock.schedule(clock.now() + m_duration, [state] { wake(state, Waker::clock); });
        // Last. A cancel from here on only queues the resume, which cannot run before this thread is back in its
        // event loop, so the id is stored in time.
        m_cancelId = m_token.onCancel([state] { wake(state, Waker::cancel); });
    }

    void await_resume()
    {
        if (m_suspended) {
            bool unscheduled = false;
            {
                QMutexLocker locker(&m_state->mutex);
                unscheduled = m_state->unscheduled;
            }
            if (!unscheduled) {
                m_state->clock->unschedule(m_state->scheduleId);
            }
            m_token.removeCallback(m_cancelId);
            delete m_state->context;
            m_state->context = nullptr;
        }
        m_token.throwIfCancelled();
    }

private:
    Nanoseconds m_duration;
    CancelToken m_token;
    std::shared_ptr<SleepState> m_state = std::make_shared<SleepState>();
    bool m_suspended = false;
    quint64 m_cancelId = 0;
};

} // namespace

QCoro::Task<> sleepFor(SteadyClock &clock, Nanoseconds duration, CancelToken token)
{
    co_await SleepAwaiter(clock, duration, std::move(token));
}

QCoro::Task<> sleepFor(Nanoseconds duration, CancelToken token)
{
    co_await SleepAwaiter(SteadyClock::system(), duration, std::move(token));
}

// --- TaskHandle ---

struct TaskHandle::State
{
    CancelToken token;
    bool running = true;
    const quint64 identity = nextIdentity.fetch_add(1);
    std::vector<std::coroutine_handle<>> waiters;
};

namespace {

struct EndAwaiter
{
    std::vector<std::coroutine_handle<>> &waiters;
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle) { waiters.push_back(handle); }
    void await_resume() const {}
};

} // namespace

QCoro::Task<> TaskHandle::run(std::shared_ptr<State> state, Work work)
{
    try {
        co_await work(state->token);
    } catch (const CancelledError &) {
        // The owner asked for it; nothing to report.
    } catch (const std::exception &error) {
        qCWarning(lcAsync) << "background work failed:" << error.what();
    }
    state->running = false;
    const std::vector<std::coroutine_handle<>> waiters = std::move(state->waiters);
    for (const std::coroutine_handle<> waiter : waiters) {
        waiter.resume();
    }
}

TaskHandle TaskHandle::start(Work work)
{
    TaskHandle handle;
    handle.m_state = std::make_shared<State>();
    // QCoro tasks start eagerly and keep running when their Task object is dropped; the state keeps the result.
    run(handle.m_state, std::move(work));
    return handle;
}

void TaskHandle::cancel() const
{
    if (m_state) {
        m_state->token.cancel();
    }
}

bool TaskHandle::isRunning() const
{
    return m_state && m_state->running;
}

quint64 TaskHandle::id() const
{
    return m_state ? m_state->identity : 0;
}

CancelToken TaskHandle::token() const
{
    return m_state ? m_state->token : CancelToken();
}

QCoro::Task<> TaskHandle::finished() const
{
    const std::shared_ptr<State> state = m_state;
    if (!state || !state->running) {
        co_return;
    }
    co_await EndAwaiter{state->waiters};
}

// --- Debouncer ---

namespace {

QCoro::Task<> runAfterQuiet(SteadyClock *clock, std::chrono::milliseconds delay, std::function<void()> action,
                            CancelToken token)
{
    co_await sleepFor(*clock, delay, token);
    token.throwIfCancelled();
    action();
}

} // namespace

Debouncer::Debouncer(std::chrono::milliseconds delay, SteadyClock &clock)
    : m_delay(delay)
    , m_clock(clock)
{}

Debouncer::~Debouncer()
{
    cancel();
}

void Debouncer::trigger(std::function<void()> action)
{
    m_pending.cancel();
    SteadyClock *clock = &m_clock;
    const std::chrono::milliseconds delay = m_delay;
    m_pending = TaskHandle::start([clock, delay, action = std::move(action)](CancelToken token) {
        return runAfterQuiet(clock, delay, action, std::move(token));
    });
}

void Debouncer::cancel()
{
    m_pending.cancel();
    m_pending = TaskHandle();
}

} // namespace tandro
