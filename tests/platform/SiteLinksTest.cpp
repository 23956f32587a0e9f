// Site links join paths with exactly one slash and stay fixed once read.
#include "platform/SiteLinks.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Checks the addresses derived from the configured web site. The configuration is static and can't
// be changed once a link has been read, so each test resets it before configuring and again at its
// end to keep it from reaching the next test.
TEST(SiteLinks, PathsAppendWithExactlyOneSlash)
{
    SiteLinks::resetForTesting();
    // The site address ends in a slash here, and the result must still be "/api/agent", not
    // "//api/agent".
    ASSERT_TRUE(SiteLinks::configure({QUrl(QStringLiteral("https://project.example")), QStringLiteral("key"),
                                      QUrl(QStringLiteral("https://site.example/"))}));
    EXPECT_EQ(SiteLinks::agentAPIURL().toString(), QStringLiteral("https://site.example/api/agent"));
    EXPECT_EQ(SiteLinks::appendingPath(SiteLinks::agentAPIURL(), QStringLiteral("account")).toString(),
              QStringLiteral("https://site.example/api/agent/account"));
    EXPECT_EQ(SiteLinks::appendingPath(SiteLinks::agentAPIURL(), QStringLiteral("files/lock")).toString(),
              QStringLiteral("https://site.example/api/agent/files/lock"));
    EXPECT_EQ(SiteLinks::mcpURL().toString(), QStringLiteral("https://site.example/mcp"));
    // Once read, the links are fixed.
    EXPECT_FALSE(SiteLinks::configure({}));
    EXPECT_EQ(SiteLinks::backendPublishableKey(), QStringLiteral("key"));
    SiteLinks::resetForTesting();
}

TEST(SiteLinks, NoWebSiteGivesNoMCPURLRatherThanABarePath)
{
    SiteLinks::resetForTesting();
    // An empty site address is accepted; only the links built on it stay empty.
    ASSERT_TRUE(SiteLinks::configure({QUrl(QStringLiteral("https://project.example")), QStringLiteral("key"), QUrl()}));
    EXPECT_TRUE(SiteLinks::mcpURL().isEmpty());
    // mcpURL() has just read the links, so without this reset the next configure() would be
    // refused.
    SiteLinks::resetForTesting();
    // The embedded service is the site: its own address.
    ASSERT_TRUE(SiteLinks::configure({QUrl(QStringLiteral("http://127.0.0.1:4711")), QStringLiteral("key"),
                                      QUrl(QStringLiteral("http://127.0.0.1:4711"))}));
    EXPECT_EQ(SiteLinks::mcpURL().toString(), QStringLiteral("http://127.0.0.1:4711/mcp"));
    SiteLinks::resetForTesting();
}

} // namespace
} // namespace tandro
