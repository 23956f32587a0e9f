// Following links: web and e-mail addresses are handed to the desktop, every other address is refused.
#include "ui/ExternalLink.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Runs a table of addresses through isExternalLink and openExternalLink with a recording opener in
// place of the desktop's, so that both answers can be compared with what was really handed over.
TEST(ExternalLink, OpensOnlyWebAndMailAddresses)
{
    QList<QUrl> opened;
    setExternalLinkOpenerForTesting([&opened](const QUrl &url) { opened.append(url); });
    struct Case
    {
        const char *url;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.com/a?b=c", true},
        {"http://example.com", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"mailto:ada@example.com", true},
        {"file:///etc/passwd", false},
        {"smb://server/share", false},
        {"javascript:alert(1)", false},
        {"brevanti://reset?code=1", false},
        {"ftp://files.example.com", false},
        {"data:text/html,hi", false},
        {"relative/path.html", false},
        {"https://", false},
        {"mailto:", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        opened.clear();
        const QUrl url(QString::fromUtf8(c.url));
        EXPECT_EQ(isExternalLink(url), c.opens);
        EXPECT_EQ(openExternalLink(url), c.opens);
        EXPECT_EQ(opened, c.opens ? QList<QUrl>{url} : QList<QUrl>{});
    }
    // The opener is set for the whole process and captures the local list by reference, so it is
    // taken out before the list goes.
    setExternalLinkOpenerForTesting({});
}

} // namespace
} // namespace tandro
