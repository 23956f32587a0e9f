// Version texts from the application object and the build settings.
#include "platform/AppVersion.h"

#include "platform/BuildSettings.h"

#include <QCoreApplication>

namespace tandro {

QString appVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("1.0.0") : version;
}

QString appBuild()
{
    const QString build = QStringLiteral(TANDRO_BUILD_NUMBER);
    return build.isEmpty() ? QStringLiteral("1") : build;
}

QString appVersionAndBuild()
{
    return appVersion() + QStringLiteral(" (") + appBuild() + u')';
}

} // namespace tandro
