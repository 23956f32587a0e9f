// The changelog feed over loopback: anyone may read it, with no key and no token, by GET or HEAD; it is the
// project's own release list; other methods are refused in the agent API's form.
#include "ServiceTestSupport.h"

#include "platform/BuildSettings.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace tandro::service::test {
namespace {

class ChangelogFeedTest : public ServiceTest
{};

TEST_F(ChangelogFeedTest, AnyoneReadsTheReleasesWithoutCredentials)
{
    const Reply reply = rawRequest(m_service->url(), "GET /api/changelog HTTP/1.1\r\n");
    ASSERT_EQ(reply.status, 200) << reply.body.constData();
    EXPECT_TRUE(reply.header("Content-Type").startsWith("application/json"));
    const QJsonArray releases = reply.object().value(QStringLiteral("releases")).toArray();
    ASSERT_FALSE(releases.isEmpty()) << reply.body.constData();
    for (const QJsonValue &value : releases) {
        const QJsonObject release = value.toObject();
        EXPECT_TRUE(release.value(QStringLiteral("version")).isString());
        EXPECT_TRUE(release.value(QStringLiteral("changes")).isArray());
    }
    // The project's own releases: the version this build carries is among them.
    const bool listsThisBuild = std::any_of(releases.begin(), releases.end(), [](const QJsonValue &value) {
        return value.toObject().value(QStringLiteral("version")).toString() == QStringLiteral(TANDRO_VERSION);
    });
    EXPECT_TRUE(listsThisBuild);

    // A session changes nothing about what it gets.
    const User user = signUp(QStringLiteral("reader@example.com"));
    EXPECT_EQ(clientFor(user).get(QStringLiteral("/api/changelog")).body, reply.body);
}

TEST_F(ChangelogFeedTest, HeadAnswersWithoutTheBodyAndOtherMethodsAreRefused)
{
    const Reply head = rawRequest(m_service->url(), "HEAD /api/changelog HTTP/1.1\r\n");
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.isEmpty());
    EXPECT_TRUE(head.header("Content-Type").startsWith("application/json"));

    for (const QByteArray &method : {QByteArray("POST"), QByteArray("PUT"), QByteArray("DELETE")}) {
        SCOPED_TRACE(method.constData());
        const Reply refused = rawRequest(m_service->url(), method + " /api/changelog HTTP/1.1\r\n", "{}");
        EXPECT_EQ(refused.status, 405);
        EXPECT_EQ(refused.header("Allow"), "GET");
        const QJsonObject body = refused.object();
        EXPECT_EQ(body.keys(), QStringList{QStringLiteral("error")}) << refused.body.constData();
        EXPECT_TRUE(body.value(QStringLiteral("error")).toString().endsWith(u'.'));
    }
}

} // namespace
} // namespace tandro::service::test
