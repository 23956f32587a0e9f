// The detail's environment and its shared defaults.
#include "detail/DetailEnvironment.h"

#include "ui/Appearance.h"
#include "ui/ShortcutStore.h"

namespace tandro {

ShortcutStore &DetailEnvironment::shortcutStore() const
{
    return shortcuts != nullptr ? *shortcuts : ShortcutStore::shared();
}

AppearanceSettings &DetailEnvironment::appearanceSettings() const
{
    return appearance != nullptr ? *appearance : AppearanceSettings::shared();
}

} // namespace tandro
