// OnboardingFlowLook: what the first-run flow shows for the controller's state (which buttons, their titles and
// whether they answer, the failure notice), and what a key does there. The flow view only draws these.
#pragma once

#include "onboarding/OnboardingPhase.h"
#include "onboarding/OnboardingStep.h"

#include <QString>

#include <Qt>

namespace tandro {

struct OnboardingFlowLook
{
    static inline const QString FailureNotice =
        QStringLiteral("Couldn't save to your account. Check your connection and try again.");

    bool showsSkip = false;
    bool showsBack = false;
    bool showsNotice = false;
    bool controlsEnabled = true; // the top row, the primary button and Back; off while saving
    QString primaryTitle;
    bool primaryShowsSpinner = false; // else the Return glyph

    static OnboardingFlowLook of(OnboardingStep step, OnboardingCompletion completion);

    bool operator==(const OnboardingFlowLook &) const = default;
};

// What a key does in the flow. Any key with Ctrl held (the desktop's command key) passes; Return, keypad Enter and
// the arrows are always taken, even when they change nothing.
enum class OnboardingKeyAction { pass, consume, next, previous, finish };

OnboardingKeyAction onboardingKeyAction(int key, Qt::KeyboardModifiers modifiers, bool isAutoRepeat,
                                        OnboardingStep step);

} // namespace tandro
