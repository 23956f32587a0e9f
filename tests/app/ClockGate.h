// Awaitables a test opens by hand: work that completes only when the test cancels its token.
#pragma once

#include "platform/Async.h"

#include <QCoroTask>

namespace tandro::test {

// Completes when `open` is cancelled; waits on `clock`, so it never times out by itself.
inline QCoro::Task<> until(TestClock *clock, CancelToken open)
{
    try {
        co_await sleepFor(*clock, std::chrono::hours(1000), open);
    } catch (const CancelledError &) {
    }
}

} // namespace tandro::test
