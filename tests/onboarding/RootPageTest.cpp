// The main panel's choice of page over every situation of the session, the onboarding phase and the Store, and the
// value whose change animates the switch.
#include "onboarding/RootPage.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Two different ids are enough for both tests: with the onboarding completed and no reset, the
// same id as user and Store owner means the workspace, and differing ids mean the store spinner.
const QUuid PageAda = QUuid::fromString(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
const QUuid PageGrace = QUuid::fromString(QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"));

TEST(RootPage, EverySituationHasItsPage)
{
    const OnboardingPhase checking = OnboardingPhase::checking();
    const OnboardingPhase required = OnboardingPhase::required();
    const OnboardingPhase completed = OnboardingPhase::completed();
    const OnboardingPhase unavailable = OnboardingPhase::unavailable(QStringLiteral("Couldn't reach Tandro."));
    struct Case
    {
        const char *name;
        // The initializers below read in order: session ready, signed-in user, reset under way,
        // onboarding phase, owner of the held Store. A nullopt stands for nobody or no Store.
        RootState state;
        RootPage page;
    };
    // Rows that differ in one field pin which field wins. Ready, Ada, completed and Ada's Store
    // give the workspace; turning only the reset flag on gives the sign-in page, so a reset
    // outranks both phase and Store.
    const Case cases[] = {
        {"not ready, nobody", {false, std::nullopt, false, checking, std::nullopt}, RootPage::startingSpinner},
        {"ready, nobody", {true, std::nullopt, false, checking, std::nullopt}, RootPage::signIn},
        // A Store left from the user who signed out shows nothing of theirs.
        {"ready, nobody, a Store still held", {true, std::nullopt, false, completed, PageAda}, RootPage::signIn},
        {"a reset under way", {true, PageAda, true, completed, PageAda}, RootPage::signIn},
        {"a reset under way, being checked", {true, PageAda, true, checking, std::nullopt}, RootPage::signIn},
        {"checking", {true, PageAda, false, checking, std::nullopt}, RootPage::loading},
        {"required", {true, PageAda, false, required, std::nullopt}, RootPage::onboarding},
        {"completed, no Store", {true, PageAda, false, completed, std::nullopt}, RootPage::storeSpinner},
        {"completed, another user's Store", {true, PageAda, false, completed, PageGrace}, RootPage::storeSpinner},
        {"completed, this user's Store", {true, PageAda, false, completed, PageAda}, RootPage::workspace},
        {"unavailable", {true, PageAda, false, unavailable, std::nullopt}, RootPage::unavailable},
        // The user counts before readiness: the events that set a user also make the session ready.
        {"a user before ready", {false, PageAda, false, completed, PageAda}, RootPage::workspace},
        {"required, this user's Store held", {true, PageAda, false, required, PageAda}, RootPage::onboarding},
    };
    for (const Case &c : cases) {
        // All rows share one expectation, so the trace is what tells a failing row from the
        // others.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rootPage(c.state), c.page);
    }
}

TEST(RootPage, OnlyTheUsersPhaseAnimatesTheSwitch)
{
    const RootState notReady{false, std::nullopt, false, OnboardingPhase::checking(), std::nullopt};
    const RootState signedOut{true, std::nullopt, false, OnboardingPhase::checking(), std::nullopt};
    // Differs from spinner only in the reset flag. The page still changes, from sign-in to store
    // spinner, so this pair shows that a new page alone must not change the key.
    const RootState resetting{true, PageAda, true, OnboardingPhase::completed(), std::nullopt};
    const RootState spinner{true, PageAda, false, OnboardingPhase::completed(), std::nullopt};
    const RootState workspace{true, PageAda, false, OnboardingPhase::completed(), PageAda};
    // signedOut carries the checking phase too, so this pair differs only in the user: the key has
    // to depend on whether somebody is signed in.
    const RootState checking{true, PageAda, false, OnboardingPhase::checking(), std::nullopt};
    // The two failures differ only in their sentence and share the unavailable page, so the
    // message must count as part of the phase in the key.
    const RootState failedOnce{true, PageAda, false, OnboardingPhase::unavailable(QStringLiteral("One.")),
                               std::nullopt};
    const RootState failedTwice{true, PageAda, false, OnboardingPhase::unavailable(QStringLiteral("Two.")),
                                std::nullopt};
    struct Case
    {
        const char *name;
        RootState from;
        RootState to;
        bool animates;
    };
    const Case cases[] = {
        {"the session becomes ready", notReady, signedOut, false},
        {"a Store is attached", spinner, workspace, false},
        {"the reset ends", resetting, spinner, false},
        {"a user signs in", signedOut, checking, true},
        {"the check answers", checking, spinner, true},
        {"the user signs out", workspace, signedOut, true},
        {"another failure's sentence", failedOnce, failedTwice, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the inequality with the flag checks both directions: a false row fails if the
        // keys differ, a true row if they match.
        EXPECT_EQ(rootAnimationKey(c.from) != rootAnimationKey(c.to), c.animates);
    }
}

} // namespace
} // namespace tandro
