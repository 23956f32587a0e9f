// DetailEnvironment: what the detail's views run on: the user's key bindings, the reduce-motion reader and the
// appearance settings (the glass's transparency). Null members: the app's shared ones.
#pragma once

namespace tandro {

class AppearanceSettings;
class ReduceMotion;
class ShortcutStore;

struct DetailEnvironment
{
    ShortcutStore *shortcuts = nullptr;
    ReduceMotion *motion = nullptr;
    AppearanceSettings *appearance = nullptr;

    ShortcutStore &shortcutStore() const;
    AppearanceSettings &appearanceSettings() const;
};

} // namespace tandro
