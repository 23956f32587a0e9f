// Where the backend and the product web site are: the three build settings and the site links made from them.
//
// With the build settings left empty the app runs on the embedded local service, whose address is known only at
// run time; the embedding code calls configure() once, before anything reads a link. After the first read the
// values are fixed for the life of the process. Thread-safe.
#pragma once

#include <QString>
#include <QUrl>

namespace tandro {

struct BackendLocation
{
    QUrl backendProjectURL;
    QString backendPublishableKey;
    QUrl websiteURL;
};

class SiteLinks
{
public:
    SiteLinks() = delete;

    // The build settings as compiled in (empty URLs when the build names none).
    static BackendLocation buildSettings();
    // Whether the build names no hosted backend, so the app must start the embedded service.
    static bool usesEmbeddedService();

    // Sets the location before first use; returns false (and changes nothing) once a link has been read.
    static bool configure(const BackendLocation &location);

    static QUrl backendProjectURL();
    static QString backendPublishableKey();
    static QUrl websiteURL();
    static QUrl privacyURL();      // "privacy"
    static QUrl termsURL();        // "terms"
    static QUrl changelogAPIURL(); // "api/changelog"
    static QUrl agentAPIURL();     // "api/agent"
    static QUrl mcpURL();          // "mcp"; empty while no web site is known, not a bare path

    // `base` with `path` appended after exactly one slash ("files/lock" gives two more segments).
    static QUrl appendingPath(const QUrl &base, const QString &path);
    // websiteURL with `path` appended.
    static QUrl siteLink(const QString &path);

    // Tests only: forget the configuration so another can be set.
    static void resetForTesting();
};

} // namespace tandro
