// DeviceOnboardingMemory: the onboarding's memory in the app's defaults: "onboarding.step.<id>" holds the step's
// number and "onboarding.confirmed.<id>" true, with the user id in lower case.
#pragma once

#include "onboarding/OnboardingMemory.h"

namespace tandro {

class DefaultsStore;

// Main thread; the store must outlive it. A step key that is absent, holds no integer or holds a number outside
// 0 … 4 reads as none; an absent flag reads as false. Forgetting removes the key rather than writing a value.
class DeviceOnboardingMemory final : public OnboardingMemory
{
public:
    // `defaults` null: DefaultsStore::app().
    explicit DeviceOnboardingMemory(DefaultsStore *defaults = nullptr);

    static QString stepKey(const QUuid &userId);
    static QString confirmedKey(const QUuid &userId);

    std::optional<OnboardingStep> step(const QUuid &userId) const override;
    void setStep(std::optional<OnboardingStep> step, const QUuid &userId) override;
    bool isConfirmed(const QUuid &userId) const override;
    void setConfirmed(bool confirmed, const QUuid &userId) override;

private:
    DefaultsStore &m_defaults;
};

} // namespace tandro
