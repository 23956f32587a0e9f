// The main panel's choice of page.
#include "onboarding/RootPage.h"

namespace tandro {

// Maps a snapshot of the session, the user's phase and the open Store's user to one page, gives
// that page a log name and derives the key that decides whether a switch animates. These functions
// keep no state, so equal input gives equal results. A user who still needs a new password skips
// the phase and ends at the last line, as if nobody were signed in.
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

QString rootPageName(RootPage page)
{
    switch (page) {
    case RootPage::startingSpinner:
        return QStringLiteral("starting");
    case RootPage::signIn:
        return QStringLiteral("sign-in");
    case RootPage::loading:
        return QStringLiteral("loading");
    case RootPage::onboarding:
        return QStringLiteral("onboarding");
    case RootPage::unavailable:
        return QStringLiteral("unavailable");
    case RootPage::storeSpinner:
        return QStringLiteral("store");
    case RootPage::workspace:
        return QStringLiteral("workspace");
    }
    // Reached only by a value that is none of the enumerators, since each of them returns above.
    return QString();
}

std::optional<OnboardingPhase> rootAnimationKey(const RootState &state)
{
    if (!state.userId) {
        return std::nullopt;
    }
    // The user's id is left out, so going from one user to another with an equal phase leaves the
    // key unchanged.
    return state.phase;
}

} // namespace tandro
