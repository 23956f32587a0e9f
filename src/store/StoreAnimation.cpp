// The animation hook the view layer may install.
#include "store/StoreAnimation.h"

namespace tandro {
namespace {

AnimationHook &installedHook()
{
    static AnimationHook hook;
    return hook;
}

} // namespace

void setAnimationHook(AnimationHook hook)
{
    installedHook() = std::move(hook);
}

void withAnimation(StoreAnimation animation, const std::function<void()> &body)
{
    if (const AnimationHook &hook = installedHook()) {
        hook(animation, body);
    } else {
        body();
    }
}

} // namespace tandro
