// Endpoints of the backend configuration, and the key and bearer every request carries.
#include "backend/BackendConfig.h"

#include "backend/Http.h"
#include "platform/SiteLinks.h"

namespace tandro {

QUrl BackendConfig::endpoint(QStringView path) const
{
    QUrl url = SiteLinks::appendingPath(projectURL, path.toString());
    // A null string removes the query altogether, so nothing attached to the project URL leaks
    // into an endpoint.
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

void BackendConfig::authorize(HttpRequest &request, const std::optional<QString> &accessToken) const
{
    request.setHeader("apikey", publishableKey.toUtf8());
    // A JWT is three parts joined by two dots, as in "a.b.c".
    const bool keyIsToken = !publishableKey.startsWith(QLatin1String("sb_")) && publishableKey.count(u'.') == 2;
    const QString bearer = accessToken ? *accessToken : (keyIsToken ? publishableKey : QString());
    // An access token that is present but empty sends no bearer either; it does not fall back to
    // the key.
    if (!bearer.isEmpty()) {
        request.setHeader("Authorization", "Bearer " + bearer.toUtf8());
    }
}

} // namespace tandro
