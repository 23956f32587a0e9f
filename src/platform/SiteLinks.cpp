// Build settings and site links.
#include "platform/SiteLinks.h"

#include "platform/BuildSettings.h"

#include <QMutex>
#include <QMutexLocker>

namespace tandro {
namespace {

// Resolves the backend and web site addresses once per process and builds the site links from
// them. One mutex-guarded state holds the location: configure() may replace it until the first
// getter goes through current(), which falls back to the build settings if nothing was configured
// and then closes the state to changes. Getters return copies, so no caller holds a reference into
// the shared state.
struct LinkState
{
    QMutex mutex;
    bool configured = false;
    bool read = false;
    BackendLocation location;
};

LinkState &state()
{
    // Built on the first call, with initialisation the language makes thread-safe, so it also
    // works for callers running during static initialisation.
    static LinkState instance;
    return instance;
}

BackendLocation current()
{
    LinkState &links = state();
    QMutexLocker locker(&links.mutex);
    if (!links.configured) {
        links.location = SiteLinks::buildSettings();
        links.configured = true;
    }
    // Set on every read, configured or not, since a value handed out can no longer be changed
    // consistently.
    links.read = true;
    return links.location;
}

QUrl parsedSetting(const char *text)
{
    const QString value = QString::fromUtf8(text);
    if (value.isEmpty()) {
        return QUrl();
    }
    // Strict mode rejects malformed text that Qt's tolerant mode would repair. A host is required
    // too, so "localhost" alone ends the process here, while an empty setting returned earlier.
    const QUrl url(value, QUrl::StrictMode);
    // A malformed address is a fault of the build, not something to limp along with.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        qFatal("The build setting \"%s\" is not a URL.", text);
    }
    return url;
}

} // namespace

BackendLocation SiteLinks::buildSettings()
{
    return BackendLocation{parsedSetting(TANDRO_BACKEND_PROJECT_URL), QString::fromUtf8(TANDRO_BACKEND_PUBLISHABLE_KEY),
                           parsedSetting(TANDRO_WEBSITE_URL)};
}

bool SiteLinks::usesEmbeddedService()
{
    // Asks the compiled settings, not the shared state, so calling this does not count as a read
    // and configure() still works afterwards.
    return buildSettings().backendProjectURL.isEmpty();
}

bool SiteLinks::configure(const BackendLocation &location)
{
    LinkState &links = state();
    QMutexLocker locker(&links.mutex);
    if (links.read) {
        return false;
    }
    // Until the first read, a later call replaces an earlier one.
    links.location = location;
    links.configured = true;
    return true;
}

QUrl SiteLinks::backendProjectURL()
{
    return current().backendProjectURL;
}

QString SiteLinks::backendPublishableKey()
{
    return current().backendPublishableKey;
}

QUrl SiteLinks::websiteURL()
{
    return current().websiteURL;
}

QUrl SiteLinks::appendingPath(const QUrl &base, const QString &path)
{
    // Path "/site//" with "/api/agent" gives "/site" and "api/agent", joined as "/site/api/agent".
    // An empty path leaves one trailing slash.
    QUrl url = base;
    QString basePath = url.path();
    while (basePath.endsWith(u'/')) {
        basePath.chop(1);
    }
    QString tail = path;
    while (tail.startsWith(u'/')) {
        tail.remove(0, 1);
    }
    url.setPath(basePath + u'/' + tail);
    return url;
}

QUrl SiteLinks::siteLink(const QString &path)
{
    return appendingPath(websiteURL(), path);
}

QUrl SiteLinks::privacyURL()
{
    return siteLink(QStringLiteral("privacy"));
}

QUrl SiteLinks::termsURL()
{
    return siteLink(QStringLiteral("terms"));
}

QUrl SiteLinks::changelogAPIURL()
{
    return siteLink(QStringLiteral("api/changelog"));
}

QUrl SiteLinks::agentAPIURL()
{
    return siteLink(QStringLiteral("api/agent"));
}

QUrl SiteLinks::mcpURL()
{
    // Shown for people to paste elsewhere, where a bare "/mcp" would mean nothing.
    if (websiteURL().isEmpty()) {
        return QUrl();
    }
    return siteLink(QStringLiteral("mcp"));
}

void SiteLinks::resetForTesting()
{
    LinkState &links = state();
    QMutexLocker locker(&links.mutex);
    links.configured = false;
    links.read = false;
    links.location = BackendLocation();
}

} // namespace tandro
