// RootPage: what the main panel shows, as one pure function of the session, the onboarding phase of its user and the
// Store the main-panel controller holds; and the value whose change animates the switch along the slow spring.
#pragma once

#include "onboarding/OnboardingPhase.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace tandro {

enum class RootPage {
    startingSpinner, // the session has not handled its first event yet
    signIn,          // nobody signed in, or a reset signed a user in who still chooses the new password
    loading,         // the user's onboarding is being checked
    onboarding,      // the user still has the onboarding to go through
    unavailable,     // the check failed and this machine holds no flag
    storeSpinner,    // onboarding done, the user's Store about to be attached
    workspace,       // the user's Store is attached
};

// What the choice reads. `phase` is the onboarding controller's phase for `userId` (ignored without a user);
// `storeUserId` is the user of the controller's Store while that Store is open: a closed Store (a sign-out under way)
// counts as none.
struct RootState
{
    bool isReady = false;
    std::optional<QUuid> userId;
    bool needsNewPassword = false;
    OnboardingPhase phase;
    std::optional<QUuid> storeUserId;

    bool operator==(const RootState &) const = default;
};

RootPage rootPage(const RootState &state);
// The page's name in the log ("sign-in", "workspace").
QString rootPageName(RootPage page);

// The phase of the session's user, none without one. A change of it, and nothing else (a session becoming ready, a
// Store attached, a reset ended), switches the page along the slow spring; the reset state is not part of it.
std::optional<OnboardingPhase> rootAnimationKey(const RootState &state);

} // namespace tandro
