// The onboarding's keys in the app's defaults.
#include "onboarding/DeviceOnboardingMemory.h"

#include "platform/DefaultsStore.h"
#include "platform/Text.h"

namespace tandro {

// Keeps two independent entries per user in the defaults store, a step and a confirmation flag;
// readers and writers build their keys through the same two helpers and hold no copy, so each read
// asks the store again.
OnboardingMemory::~OnboardingMemory() = default;

DeviceOnboardingMemory::DeviceOnboardingMemory(DefaultsStore *defaults)
    : m_defaults(defaults != nullptr ? *defaults : DefaultsStore::app())
{}

QString DeviceOnboardingMemory::stepKey(const QUuid &userId)
{
    // Changing this prefix or the id's letter case would leave steps already stored under the old
    // key unread.
    return QStringLiteral("onboarding.step.") + uuidTextLower(userId);
}

QString DeviceOnboardingMemory::confirmedKey(const QUuid &userId)
{
    return QStringLiteral("onboarding.confirmed.") + uuidTextLower(userId);
}

std::optional<OnboardingStep> DeviceOnboardingMemory::step(const QUuid &userId) const
{
    const std::optional<qint64> stored = m_defaults.integer(stepKey(userId));
    // Tests presence, not value: a stored 0 still goes through onboardingStep.
    return stored ? onboardingStep(*stored) : std::nullopt;
}

void DeviceOnboardingMemory::setStep(std::optional<OnboardingStep> step, const QUuid &userId)
{
    if (step) {
        // Widened to qint64, the type step() reads back.
        m_defaults.setValue(stepKey(userId), qint64(rawValue(*step)));
    } else {
        m_defaults.remove(stepKey(userId));
    }
}

bool DeviceOnboardingMemory::isConfirmed(const QUuid &userId) const
{
    return m_defaults.boolValue(confirmedKey(userId)).value_or(false);
}

void DeviceOnboardingMemory::setConfirmed(bool confirmed, const QUuid &userId)
{
    if (confirmed) {
        m_defaults.setValue(confirmedKey(userId), true);
    } else {
        // With the key gone, isConfirmed() falls back to false.
        m_defaults.remove(confirmedKey(userId));
    }
}

} // namespace tandro
