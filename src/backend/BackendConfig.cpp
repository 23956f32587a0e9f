// Endpoints and the signed-out bearer of the backend configuration.
#include "backend/BackendConfig.h"

namespace tandro {

QUrl BackendConfig::endpoint(QStringView path) const
{
    QUrl url = projectURL;
    QString base = url.path();
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    while (path.startsWith(u'/')) {
        path = path.sliced(1);
    }
    url.setPath(base + u'/' + path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QString BackendConfig::signedOutBearer() const
{
    if (publishableKey.startsWith(QLatin1String("sb_")) || publishableKey.count(u'.') != 2) {
        return QString();
    }
    return publishableKey;
}

} // namespace tandro
