// The application's version texts as the user sees them: the version the app announces and the build's number.
#pragma once

#include <QString>

namespace tandro {

// QCoreApplication's application version; "1.0.0" when none is set.
QString appVersion();
// The build number the build was configured with (the CMake cache variable buildNumber); "1" when none.
QString appBuild();
// The one form version and build are shown and sent in: "2.3 (41)".
QString appVersionAndBuild();

} // namespace tandro
