// The main panel's choice of page.
#include "onboarding/RootPage.h"

namespace tandro {

RootPage rootPage(const RootState &state)
{
    if (state.userId && !state.needsNewPassword) {
        switch (state.phase.kind) {
        case OnboardingPhase::Kind::checking:
            return RootPage::loading;
        case OnboardingPhase::Kind::required:
            return RootPage::onboarding;
        case OnboardingPhase::Kind::completed:
            // Another user's Store, or none yet, never shows: the previous user's tasks stay hidden until this
            // user's Store is attached.
            return state.storeUserId == state.userId ? RootPage::workspace : RootPage::storeSpinner;
        case OnboardingPhase::Kind::unavailable:
            return RootPage::unavailable;
        }
    }
    return state.isReady ? RootPage::signIn : RootPage::startingSpinner;
}

std::optional<OnboardingPhase> rootAnimationKey(const RootState &state)
{
    if (!state.userId) {
        return std::nullopt;
    }
    return state.phase;
}

} // namespace tandro
