// Waiting in a benchmark for work that finishes on the event loop (network answers, queued resumes).
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

namespace tandro::bench {

// Runs the event loop until `done` holds or `timeoutMs` passes; whether it held.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace tandro::bench
