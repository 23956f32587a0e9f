// OnboardingMemory: what this machine remembers of a user's onboarding: the step reached and whether the user
// finished it here or was seen to have finished it.
#pragma once

#include "onboarding/OnboardingStep.h"

#include <QUuid>

#include <optional>

namespace tandro {

// Main thread; synchronous and never failing.
class OnboardingMemory
{
public:
    virtual ~OnboardingMemory();

    virtual std::optional<OnboardingStep> step(const QUuid &userId) const = 0;
    // None forgets the step.
    virtual void setStep(std::optional<OnboardingStep> step, const QUuid &userId) = 0;
    virtual bool isConfirmed(const QUuid &userId) const = 0;
    // False forgets the flag.
    virtual void setConfirmed(bool confirmed, const QUuid &userId) = 0;
};

} // namespace tandro
