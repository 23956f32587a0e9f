// OnboardingRemote: the backend's side of the onboarding, which decides whether a user has finished it, and
// OnboardingError, its failure when the signed-in session is not the user's.
#pragma once

#include "platform/Async.h"
#include "platform/Errors.h"

#include <QUuid>

#include <QCoroTask>

namespace tandro {

// The signed-in session belongs to another user than the one asked about; nothing was sent.
class OnboardingError final : public AppError
{
public:
    enum class Kind { sessionChanged };

    explicit OnboardingError(Kind kind = Kind::sessionChanged);

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// Main thread. Both operations throw what their request met (a network or service failure, OnboardingError) and
// CancelledError when `token` is cancelled.
class OnboardingRemote
{
public:
    virtual ~OnboardingRemote();

    // Whether the backend records the user's onboarding as finished.
    virtual QCoro::Task<bool> isCompleted(QUuid userId, CancelToken token) = 0;
    // Records it as finished.
    virtual QCoro::Task<> markCompleted(QUuid userId, CancelToken token) = 0;
};

} // namespace tandro
