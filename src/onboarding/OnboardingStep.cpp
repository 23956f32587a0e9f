// The steps' order and texts.
#include "onboarding/OnboardingStep.h"

namespace tandro {

// Maps the steps to the numbers 0 to 4 and gives each its texts. Moves between steps are plain
// arithmetic on that number, passed back through onboardingStep, whose range check turns a move
// past either end into none. Reordering the steps therefore changes the flow's order and the
// meaning of numbers already stored.
int rawValue(OnboardingStep step)
{
    return int(step);
}

std::optional<OnboardingStep> onboardingStep(qint64 rawValue)
{
    // Checked at the full 64 bits, before the cast: a number such as 4294967296 is refused rather
    // than cut down to 0, the first step.
    if (rawValue < 0 || rawValue >= OnboardingStepCount) {
        return std::nullopt;
    }
    return OnboardingStep(rawValue);
}

std::optional<OnboardingStep> nextStep(OnboardingStep step)
{
    // From analytics this asks for 5, which is out of range and gives none.
    return onboardingStep(rawValue(step) + 1);
}

std::optional<OnboardingStep> previousStep(OnboardingStep step)
{
    return onboardingStep(rawValue(step) - 1);
}

QString progressLabel(OnboardingStep step)
{
    // Raw values start at 0 and the label at 1, so agents, 1, reads "Step 2 of 5".
    return QStringLiteral("Step %1 of %2").arg(rawValue(step) + 1).arg(OnboardingStepCount);
}

QString buttonTitle(OnboardingStep step, OnboardingCompletion completion)
{
    if (step != LastOnboardingStep) {
        return QStringLiteral("Continue");
    }
    switch (completion) {
    case OnboardingCompletion::idle:
        return QStringLiteral("Enter Tandro");
    case OnboardingCompletion::saving:
        return QStringLiteral("Saving…");
    case OnboardingCompletion::failed:
        return QStringLiteral("Try again");
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler can warn
    // when a new completion is left out of the switch.
    return QStringLiteral("Enter Tandro");
}

QString stepTitle(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::tasks:
        return QStringLiteral("A simple task manager");
    case OnboardingStep::agents:
        return QStringLiteral("Works with your agents");
    case OnboardingStep::drafts:
        return QStringLiteral("Agents suggest, you decide");
    case OnboardingStep::results:
        return QStringLiteral("Agents do the work");
    case OnboardingStep::analytics:
        return QStringLiteral("See what got done");
    }
    // A value that is none of the five steps gets an empty title; stepSubtitle does the same.
    return {};
}

QString stepSubtitle(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::tasks:
        return QStringLiteral("Capture what's on your mind, organize it, and finish what matters.");
    case OnboardingStep::agents:
        return QStringLiteral("Connect the agents you already use: ChatGPT, Claude Code and Codex.");
    case OnboardingStep::drafts:
        return QStringLiteral("Agents draft tasks for you to review. Nothing joins your list until you accept it.");
    case OnboardingStep::results:
        return QStringLiteral(
            "Hand a task to an agent. It comes back done, with a note on what happened and where the result is.");
    case OnboardingStep::analytics:
        return QStringLiteral("Your tasks, your progress and what your agents finished for you, at a glance.");
    }
    return {};
}

} // namespace tandro
