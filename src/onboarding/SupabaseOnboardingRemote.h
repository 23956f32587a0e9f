// SupabaseOnboardingRemote: the onboarding's record in the backend, through its two procedures
// "onboarding_status" and "complete_onboarding".
#pragma once

#include "onboarding/OnboardingRemote.h"

namespace tandro {

class BackendClient;

// Main thread; the client must outlive it. Each call first asks the client for its session: a failure there is
// passed on unchanged, and a session of another user fails with OnboardingError; either way nothing is sent. A
// failed request, or an answer without a Boolean "completed", throws the client's error.
class SupabaseOnboardingRemote final : public OnboardingRemote
{
public:
    static constexpr QLatin1StringView StatusProcedure{"onboarding_status"};
    static constexpr QLatin1StringView CompleteProcedure{"complete_onboarding"};

    explicit SupabaseOnboardingRemote(BackendClient &client);

    QCoro::Task<bool> isCompleted(QUuid userId, CancelToken token) override;
    QCoro::Task<> markCompleted(QUuid userId, CancelToken token) override;

private:
    QCoro::Task<QJsonValue> call(QLatin1StringView procedure, QUuid userId, CancelToken token);

    BackendClient &m_client;
};

} // namespace tandro
