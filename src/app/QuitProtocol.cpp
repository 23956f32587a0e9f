// The quit protocol: wait for the runs or stop them, within a bound.
#include "app/QuitProtocol.h"

#include <QLoggingCategory>
#include <QPointer>

namespace tandro {
namespace {

Q_LOGGING_CATEGORY(lcQuit, "tandro.app.quit")

QCoro::Task<> runThenCancel(std::function<QCoro::Task<>()> routine, CancelToken done)
{
    co_await routine();
    done.cancel();
}

QCoro::Task<> awaitThenCancel(TaskHandle handle, CancelToken done)
{
    co_await handle.finished();
    done.cancel();
}

// Sleeps for `duration` unless `over` is cancelled first; true when the time ran out.
QCoro::Task<bool> sleepUnless(SteadyClock *clock, Nanoseconds duration, CancelToken over)
{
    try {
        co_await sleepFor(*clock, duration, over);
    } catch (const CancelledError &) {
        co_return false;
    }
    co_return true;
}

// The stop routine races the bound. When the bound wins, the routine is cancelled and given a short grace to end.
QCoro::Task<> boundedStop(std::function<QCoro::Task<>()> routine, SteadyClock *clock)
{
    const CancelToken routineEnded;
    const TaskHandle stop = TaskHandle::start(
        [routine, routineEnded](CancelToken) -> QCoro::Task<> { return runThenCancel(routine, routineEnded); });
    if (!co_await sleepUnless(clock, QuitProtocol::StopBound, routineEnded)) {
        co_return;
    }
    qCInfo(lcQuit) << "the listener's stop routine took longer than" << QuitProtocol::StopBound.count() << "s";
    stop.cancel();
    const CancelToken graceOver;
    const TaskHandle watcher =
        TaskHandle::start([stop, graceOver](CancelToken) -> QCoro::Task<> { return awaitThenCancel(stop, graceOver); });
    co_await sleepUnless(clock, QuitProtocol::CancelGrace, graceOver);
    watcher.cancel();
}

// The data step ends by its deadline on its own; the protocol may go first.
QCoro::Task<> saveData(QuitProtocol::DataStep data, SteadyClock *clock)
{
    if (data.save) {
        co_await data.save(clock->now() + QuitProtocol::StopBound);
    }
}

} // namespace

QuitProtocol::QuitProtocol(QuitListener listener, SteadyClock &clock, QObject *parent)
    : QObject(parent)
    , m_listener(std::move(listener))
    , m_clock(clock)
{}

QuitProtocol::~QuitProtocol()
{
    m_task.cancel();
}

QuitProtocol::Answer QuitProtocol::requestQuit(Requester requester)
{
    if (m_finished) {
        return Answer::now;
    }
    if (m_started) {
        // A system request cannot wait for runs: a user's quit still waiting for them goes to the stop now.
        if (requester == Requester::system && !m_stopping) {
            m_task.cancel();
            if (m_listener.stopAllRuns) {
                m_listener.stopAllRuns();
            }
            m_task = TaskHandle::start([this](CancelToken token) -> QCoro::Task<> { return run(false, token); });
        }
        return Answer::later;
    }
    m_started = true;
    if (m_listener.isIdle()) {
        if (!m_data.hasWork || !m_data.hasWork()) {
            finish();
            return Answer::now;
        }
        m_stopping = true;
        m_task = TaskHandle::start([this](CancelToken) -> QCoro::Task<> { return saveThenFinish(); });
        return Answer::later;
    }
    const bool waitForRuns = requester == Requester::user && !m_listener.stopRunsOnQuit();
    if (requester == Requester::system && m_listener.stopAllRuns) {
        m_listener.stopAllRuns();
    }
    m_task =
        TaskHandle::start([this, waitForRuns](CancelToken token) -> QCoro::Task<> { return run(waitForRuns, token); });
    return Answer::later;
}

QCoro::Task<> QuitProtocol::run(bool waitForRuns, CancelToken token)
{
    const QPointer<QuitProtocol> self(this);
    if (waitForRuns) {
        setWaiting(true);
        co_await m_listener.waitUntilIdle();
        token.throwIfCancelled();
        if (!self) {
            co_return;
        }
        setWaiting(false);
    }
    m_stopping = true;
    setWaiting(false);
    // The data is saved beside the listener's stop, within the same bound.
    const TaskHandle save =
        TaskHandle::start([data = m_data, clock = &m_clock](CancelToken) { return saveData(data, clock); });
    co_await boundedStop(m_listener.stopRunsForQuit, &m_clock);
    co_await save.finished();
    if (self) {
        finish();
    }
}

QCoro::Task<> QuitProtocol::saveThenFinish()
{
    const QPointer<QuitProtocol> self(this);
    co_await saveData(m_data, &m_clock);
    if (self) {
        finish();
    }
}

void QuitProtocol::finish()
{
    if (m_finished) {
        return;
    }
    m_finished = true;
    setWaiting(false);
    emit readyToQuit();
}

void QuitProtocol::setWaiting(bool waiting)
{
    if (waiting == m_waiting) {
        return;
    }
    m_waiting = waiting;
    emit waitingChanged(waiting);
}

} // namespace tandro
