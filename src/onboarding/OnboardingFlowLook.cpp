// The flow's look and keys.
#include "onboarding/OnboardingFlowLook.h"

namespace tandro {

OnboardingFlowLook OnboardingFlowLook::of(OnboardingStep step, OnboardingCompletion completion)
{
    OnboardingFlowLook look;
    const bool last = step == LastOnboardingStep;
    look.showsSkip = !last;
    look.showsBack = previousStep(step).has_value();
    // A failed save only ever belongs to the last step: moving away returns the completion to idle.
    look.showsNotice = completion == OnboardingCompletion::failed;
    look.controlsEnabled = completion != OnboardingCompletion::saving;
    look.primaryTitle = buttonTitle(step, completion);
    look.primaryShowsSpinner = completion == OnboardingCompletion::saving;
    return look;
}

OnboardingKeyAction onboardingKeyAction(int key, Qt::KeyboardModifiers modifiers, bool isAutoRepeat,
                                        OnboardingStep step)
{
    if (modifiers.testFlag(Qt::ControlModifier)) {
        return OnboardingKeyAction::pass;
    }
    const bool last = step == LastOnboardingStep;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A held Return walks through the steps but never finishes.
        if (!last) {
            return OnboardingKeyAction::next;
        }
        return isAutoRepeat ? OnboardingKeyAction::consume : OnboardingKeyAction::finish;
    case Qt::Key_Right:
        return last ? OnboardingKeyAction::consume : OnboardingKeyAction::next;
    case Qt::Key_Left:
        return OnboardingKeyAction::previous;
    default:
        return OnboardingKeyAction::pass;
    }
}

} // namespace tandro
