// QuitProtocol: the one way the app quits, whoever asks (the Quit item, the tray, SIGTERM or SIGINT, the end of
// the desktop session). It never abandons a run the Delegate Listener holds: with the listener off and nothing
// running the app quits at once; otherwise it waits for the runs (when they are not to be stopped), then gives the
// listener's stop routine at most 3 s. Beside that stop, within the same 3 s, the data step sends the last edits.
#pragma once

#include "platform/Async.h"

#include <QObject>

#include <functional>

namespace tandro {

// What the protocol needs of the listener, so that it can be driven by a test's own.
struct QuitListener
{
    // Listening is off and nothing runs.
    std::function<bool()> isIdle;
    std::function<bool()> stopRunsOnQuit;
    // Marks the listener quitting and returns once nothing runs and no drain is under way.
    std::function<QCoro::Task<>()> waitUntilIdle;
    // Marks the listener quitting, stops the runs when stop-runs-on-quit is on and registers this machine off.
    std::function<QCoro::Task<>()> stopRunsForQuit;
    // Stops every run with the quit reason, whatever stop-runs-on-quit says (the system will not wait).
    std::function<void()> stopAllRuns;
};

// Main thread, owned by the app. readyToQuit() is emitted once; the app then leaves its event loop.
class QuitProtocol final : public QObject
{
    Q_OBJECT

public:
    // Who asked: the user waits for runs when they are not to be stopped; the system (a signal, the session's
    // end) does not.
    enum class Requester { user, system };
    enum class Answer { now, later };

    static constexpr std::chrono::seconds StopBound{3};
    // After the bound, a stop routine that does not end when cancelled gets this long before the app goes anyway.
    static constexpr std::chrono::milliseconds CancelGrace{400};
    // Once the event loop has ended, work still on Qt's thread pool (a snapshot write the closed Store gives up) gets
    // this long before the process leaves without it.
    static constexpr std::chrono::milliseconds LeftoverWorkBound{1000};
    // What a system's quit may take from the request to the end of the process: the stop's bound and grace, then the
    // leftover work's bound (the tear-down between them takes a fraction of a second).
    static constexpr std::chrono::milliseconds Budget = StopBound + CancelGrace + LeftoverWorkBound;

    explicit QuitProtocol(QuitListener listener, SteadyClock &clock = SteadyClock::system(), QObject *parent = nullptr);
    ~QuitProtocol() override;

    // Saves what must outlive the app (the Store's last edits) by `deadline` on the protocol's clock. Whether it has
    // anything to save; a quit with nothing to save and nothing running still goes at once.
    struct DataStep
    {
        std::function<bool()> hasWork;
        std::function<QCoro::Task<>(Nanoseconds deadline)> save;
    };
    void setDataStep(DataStep step) { m_data = std::move(step); }

    // Asks to quit. A second user request while one waits does nothing more; a system request while a user's
    // quit waits for runs goes straight to the bounded stop.
    Answer requestQuit(Requester requester);

    bool isWaiting() const { return m_waiting; }
    bool isFinished() const { return m_finished; }

signals:
    // The quit waits for runs (the tray says so) or no longer does.
    void waitingChanged(bool waiting);
    void readyToQuit();

private:
    QCoro::Task<> run(bool waitForRuns, CancelToken token);
    void finish();
    void setWaiting(bool waiting);

    QCoro::Task<> saveThenFinish();

    QuitListener m_listener;
    DataStep m_data;
    SteadyClock &m_clock;
    TaskHandle m_task;
    bool m_started = false;
    bool m_stopping = false;
    bool m_waiting = false;
    bool m_finished = false;
};

} // namespace tandro
