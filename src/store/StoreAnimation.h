// The shared animations inside which the Store applies visible changes. The view layer installs a hook that runs a
// change inside its animation; without one (tests, tools, a headless run) the change simply runs, so the Store
// depends on no view.
#pragma once

#include <functional>

namespace tandro {

enum class StoreAnimation {
    standardSpring, // response 0.2 s, damping fraction 0.79, blend duration 0
    quickSpring     // response 0.14 s, damping fraction 0.82: small in-place updates
};

// Runs `body` inside the named animation. The hook must run the body exactly once, at once.
using AnimationHook = std::function<void(StoreAnimation animation, const std::function<void()> &body)>;

// Main thread only. An empty hook removes the installed one.
void setAnimationHook(AnimationHook hook);

void withAnimation(StoreAnimation animation, const std::function<void()> &body);

inline void standardSpring(const std::function<void()> &body)
{
    withAnimation(StoreAnimation::standardSpring, body);
}

inline void quickSpring(const std::function<void()> &body)
{
    withAnimation(StoreAnimation::quickSpring, body);
}

} // namespace tandro
