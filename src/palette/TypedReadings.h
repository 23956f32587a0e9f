// The palette's typed readings as the app runs them: the query read as a day or a future moment against the current
// moment, zone and locale of TimeContext.
#pragma once

#include "palette/PaletteLists.h"

namespace tandro {

// Readings whose typedDay and typedTime go through the shared date detector; canCheckForUpdates is left false for the
// caller to set.
PaletteReadings typedReadings();

} // namespace tandro
