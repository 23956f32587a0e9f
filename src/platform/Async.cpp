// Cancellation, task handles, the boot-time clock, sleeps and debouncing.
#include "platform/Async.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPointer>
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
        it->second.timer->deleteLater();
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
    const Nanoseconds target = m_now + by;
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

struct SleepState
{
    std::coroutine_handle<> handle;
    std::atomic<bool> resumed{false};
    QThread *thread = nullptr;
    QPointer<QObject> context; // lives on the waiting thread, to queue wake-ups from other threads
};

void wake(const std::shared_ptr<SleepState> &state)
{
    if (QThread::currentThread() != state->thread) {
        QPointer<QObject> context = state->context;
        if (context) {
            QMetaObject::invokeMethod(
                context, [state] { wake(state); }, Qt::QueuedConnection);
        }
        return;
    }
    if (!state->resumed.exchange(true)) {
        state->handle.resume();
    }
}

class SleepAwaiter
{
public:
    SleepAwaiter(SteadyClock &clock, Nanoseconds duration, CancelToken token)
        : m_clock(clock)
        , m_duration(duration)
        , m_token(std::move(token))
    {}

    bool await_ready() const { return m_token.isCancelled() || m_duration <= Nanoseconds::zero(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        m_state->handle = handle;
        m_state->thread = QThread::currentThread();
        m_state->context = new QObject();
        std::shared_ptr<SleepState> state = m_state;
        m_scheduleId = m_clock.schedule(m_clock.now() + m_duration, [state] { wake(state); });
        m_cancelId = m_token.onCancel([state] { wake(state); });
    }

    void await_resume()
    {
        if (m_state->handle) {
            m_clock.unschedule(m_scheduleId);
            m_token.removeCallback(m_cancelId);
            delete m_state->context.data();
        }
        m_token.throwIfCancelled();
    }

private:
    SteadyClock &m_clock;
    Nanoseconds m_duration;
    CancelToken m_token;
    std::shared_ptr<SleepState> m_state = std::make_shared<SleepState>();
    quint64 m_scheduleId = 0;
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
