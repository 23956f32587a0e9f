// DemoScenes: the five illustrations of the onboarding, one per step: a short task list whose first task gets done,
// the product joined to three agents, two drafted tasks of which one is accepted, a delegated task that comes back
// done with its note, and a week of work split between the user and the agents. Each is a pure function of how far
// it has come; the texts and numbers are fixed demo data, never the user's.
#pragma once

#include "onboarding/OnboardingStep.h"
#include "onboarding/SceneKit.h"

#include <array>

namespace tandro {

// Stateless; main thread (it measures text).
class DemoScenes
{
public:
    DemoScenes() = delete;

    // The scene's frame: at most this wide, always this high.
    static constexpr qreal MaxWidth = 340;
    static constexpr qreal Height = 264;
    // Rising items come up from this far below, fading in.
    static constexpr qreal RiseOffset = 10;
    // Each bar of the week starts this long after the one before it.
    static constexpr double BarDelay = 0.04;

    // The fixed data of the agents and analytics scenes.
    static constexpr std::array<int, 7> MyTasksPerDay{3, 5, 2, 6, 4, 7, 5};
    static constexpr std::array<int, 7> AgentTasksPerDay{1, 2, 2, 3, 1, 4, 3};
    static constexpr std::array<const char *, 7> Days{"M", "T", "W", "T", "F", "S", "S"};
    static constexpr double BarUnit = 7;

    // 5 for the agents scene, 4 for the others.
    static int finalStage(OnboardingStep step);
    // What a screen reader hears for the whole illustration.
    static QString accessibleSentence(OnboardingStep step);
    // The illustration at `moment` in a frame `width` (at most MaxWidth) by Height.
    static SceneDescription describe(OnboardingStep step, const SceneMoment &moment, qreal width = MaxWidth);
    // How long a change to `stage` eases, the analytics' staggered bars included.
    static int easingMilliseconds(OnboardingStep step, int stage);
};

} // namespace tandro
