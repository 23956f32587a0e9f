// Waiting in a benchmark for work that finishes on the event loop (network answers, queued resumes).
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <functional>

namespace tandro::bench {

// Runs the event loop until `done` holds or `timeoutMs` passes; whether it held.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 30000)
{
    // Sleeps in the event loop until something happens (a timer wakes it now and then), so the waiting thread
    // doesn't take CPU time from the work it measures.
    QTimer wake;
    wake.start(50);
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace tandro::bench
