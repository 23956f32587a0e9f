// Helpers of the backend tests: running coroutines to their end with a cap on the wait, and session answers.
#pragma once

#include "support/TestSupport.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <QCoroTask>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tandro::test {

// A coroutine started now whose end the test watches.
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

template <typename T>
T run(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    return Pending<T>(std::move(task)).get(timeout);
}

// A session answer of the auth service for `userId`, its access token expiring `expiresIn` seconds after
// `issuedAt` (Unix seconds).
inline QByteArray sessionJson(const QString &accessToken, const QString &refreshToken, qint64 issuedAt,
                              qint64 expiresIn = 3600,
                              const QString &userId = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"),
                              const QString &email = QStringLiteral("ada@example.com"))
{
    const QJsonObject user{{"id", userId},
                           {"aud", "authenticated"},
                           {"role", "authenticated"},
                           {"email", email},
                           {"phone", ""},
                           {"app_metadata", QJsonObject{{"provider", "email"}}},
                           {"user_metadata", QJsonObject()},
                           {"created_at", "2026-01-01T00:00:00Z"},
                           {"updated_at", "2026-01-01T00:00:00Z"}};
    const QJsonObject session{{"access_token", accessToken},   {"token_type", "bearer"},
                              {"expires_in", expiresIn},       {"expires_at", issuedAt + expiresIn},
                              {"refresh_token", refreshToken}, {"user", user}};
    return QJsonDocument(session).toJson(QJsonDocument::Compact);
}

inline QJsonObject parsedObject(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

} // namespace tandro::test
