// The changelog request on loopback: a plain GET with no credentials of its own, only status 200 taken (201 and 204
// with a valid body fail), a refused connection thrown as it comes; and, against the local service, the feed the
// service serves.
#include "settings/Changelog.h"

#include "backend/BackendErrors.h"
#include "backend/LocalServiceSupport.h"
#include "platform/BuildSettings.h"
#include "support/FakeHttpServer.h"
#include "support/Pending.h"

#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tandro {
namespace {

// The same valid body goes out with every status, so the status alone decides whether it is taken.
const QByteArray Feed = R"({"releases": [{"version": "1.0", "date": "2025-03-05", "changes": ["First"]}]})";

TEST(ChangelogFetch, OnlyStatus200WithNoCredentials)
{
    test::FakeHttpServer server;
    // The handler holds this variable by reference, so setting it below changes the next answer
    // without a new handler.
    int status = 200;
    server.setHandler([&status](const test::RecordedRequest &) { return test::FakeResponse::json(status, Feed); });
    Http http;
    const QUrl url = server.url().resolved(QUrl(QStringLiteral("/api/changelog")));

    const QList<Release> releases = test::run(Changelog::fetch(http, CancelToken(), url));
    ASSERT_EQ(releases.size(), 1);
    EXPECT_EQ(releases.front().changes, QStringList{QStringLiteral("First")});
    const test::RecordedRequest request = server.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/api/changelog");
    EXPECT_FALSE(request.hasHeader("Authorization"));
    EXPECT_FALSE(request.hasHeader("apikey"));
    EXPECT_TRUE(request.body.isEmpty());

    // 201 and 204 are successes in HTTP too, so they show that the check is for exactly 200 and
    // not for the whole 2xx range.
    for (const int refused : {201, 204, 304, 500}) {
        SCOPED_TRACE(refused);
        status = refused;
        try {
            // Reaching the line after this call means that the status was accepted. An exception
            // of another type isn't caught here and fails the test as well.
            test::run(Changelog::fetch(http, CancelToken(), url));
            ADD_FAILURE() << "a status other than 200 was taken";
        } catch (const BadServerResponse &error) {
            EXPECT_EQ(error.status(), refused);
        }
    }
}

TEST(ChangelogFetch, ATransportFailureIsThrownAsItComes)
{
    // Listening first makes the system pick a free port. Once the server is closed nothing answers
    // on it, so the connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/api/changelog").arg(closed.serverPort()));
    closed.close();
    Http http;
    EXPECT_THROW(test::run(Changelog::fetch(http, CancelToken(), url)), NetworkError);
}

TEST(ChangelogFetch, TheLocalServiceServesThisProjectsReleases)
{
    QTemporaryDir folder;
    const std::unique_ptr<service::Service> backend = test::startLocalService(folder.path());
    Http http;
    const QList<Release> releases = test::run(
        Changelog::fetch(http, CancelToken(), backend->url().resolved(QUrl(QStringLiteral("/api/changelog")))));
    ASSERT_FALSE(releases.isEmpty());
    // The first release must carry the version of this build, so raising the version needs a
    // matching changelog entry at the top.
    EXPECT_EQ(releases.front().version, QStringLiteral(TANDRO_VERSION));
    EXPECT_TRUE(releases.front().displayDate().has_value());
    EXPECT_FALSE(releases.front().changes.isEmpty());
}

} // namespace
} // namespace tandro
