// Following links: the scheme check and the hand-over to the desktop.
#include "ui/ExternalLink.h"

#include <QDesktopServices>

namespace tandro {
namespace {

// Checks a link's scheme and what follows it, then hands it to the desktop, or to a test's opener
// when one is set. The check comes before both, so a test's opener receives only addresses that
// pass.
std::function<void(const QUrl &url)> &testOpener()
{
    static std::function<void(const QUrl &url)> opener;
    return opener;
}

} // namespace

bool isExternalLink(const QUrl &url)
{
    if (!url.isValid() || url.isRelative()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1StringView("mailto")) {
        // A mailto address has no host; its recipient is the path, so "mailto:?subject=x" is
        // refused.
        return !url.path().isEmpty();
    }
    return (scheme == QLatin1StringView("http") || scheme == QLatin1StringView("https")) && !url.host().isEmpty();
}

bool openExternalLink(const QUrl &url)
{
    if (!isExternalLink(url)) {
        return false;
    }
    if (testOpener()) {
        testOpener()(url);
        return true;
    }
    return QDesktopServices::openUrl(url);
}

void setExternalLinkOpenerForTesting(std::function<void(const QUrl &url)> opener)
{
    testOpener() = std::move(opener);
}

} // namespace tandro
