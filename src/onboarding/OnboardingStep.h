// OnboardingStep: the five steps of the first-run onboarding in their order, the moves between them, and the texts
// each shows: title, subtitle, progress and the forward button's title.
#pragma once

#include "onboarding/OnboardingPhase.h"

#include <QString>

#include <optional>

namespace tandro {

// The raw value is what this machine stores as the user's step.
enum class OnboardingStep { tasks = 0, agents = 1, drafts = 2, results = 3, analytics = 4 };

inline constexpr int OnboardingStepCount = 5;
inline constexpr OnboardingStep LastOnboardingStep = OnboardingStep::analytics;

int rawValue(OnboardingStep step);
// 0 … 4; none for any other number.
std::optional<OnboardingStep> onboardingStep(qint64 rawValue);
// None after the last step / before the first.
std::optional<OnboardingStep> nextStep(OnboardingStep step);
std::optional<OnboardingStep> previousStep(OnboardingStep step);

// "Step 3 of 5".
QString progressLabel(OnboardingStep step);
// "Continue" before the last step, whatever the completion; on the last "Enter Tandro", "Saving…" or "Try again".
QString buttonTitle(OnboardingStep step, OnboardingCompletion completion);
QString stepTitle(OnboardingStep step);
QString stepSubtitle(OnboardingStep step);

} // namespace tandro
