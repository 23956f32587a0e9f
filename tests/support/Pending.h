// Running coroutines to their end from a test, with a cap on the wait.
#pragma once

#include "support/TestSupport.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace tandro::test {

// A coroutine started now whose end the test watches. The test's thread runs its event loop while it waits.
template <typename T>
class Pending
{
public:
    explicit Pending(QCoro::Task<T> task)
        : m_state(std::make_shared<State>())
    {
        capture(std::move(task), m_state);
    }

    bool isDone() const { return m_state->done; }
    bool waitDone(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const
    {
        const auto state = m_state;
        return waitUntil([state] { return state->done; }, timeout);
    }
    // The result, or the failure rethrown. Fails the test (and throws) when the task has not finished in time.
    T get(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const
    {
        if (!waitDone(timeout)) {
            ADD_FAILURE() << "the task did not finish in time";
            throw std::runtime_error("the task did not finish in time");
        }
        if (m_state->error) {
            std::rethrow_exception(m_state->error);
        }
        if constexpr (!std::is_void_v<T>) {
            return *m_state->value;
        }
    }

private:
    struct Empty
    {};
    using Value = std::conditional_t<std::is_void_v<T>, Empty, T>;
    struct State
    {
        bool done = false;
        std::optional<Value> value;
        std::exception_ptr error;
    };

    static QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                state->value.emplace();
            } else {
                state->value.emplace(co_await std::move(task));
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
    }

    std::shared_ptr<State> m_state;
};

// Runs `task` to its end and gives its result, or rethrows its failure; fails the test when it takes longer than
// `timeout`.
template <typename T>
T run(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    return Pending<T>(std::move(task)).get(timeout);
}

} // namespace tandro::test
