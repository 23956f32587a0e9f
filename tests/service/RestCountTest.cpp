// HEAD requests with an exact count: answered from the count, with the range its GET would give and no rows.
#include "ServiceTestSupport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace tandro::service::test {
namespace {

// Adds seven tasks through the REST API, then sends each query twice with count=exact, once as GET
// and once as HEAD. The GET reply serves as the expected value, so the table holds queries only
// and stays right if a shared rule on ranges changes. HEAD must match it in status and
// Content-Range, and its body must be empty.
class RestCountTest : public ServiceTest
{};

TEST_F(RestCountTest, AHeadCountGivesTheRangeOfItsGetWithoutRows)
{
    const User user = signUp(QStringLiteral("count@example.com"));
    const Client client = clientFor(user);
    QJsonArray rows;
    for (int n = 0; n < 7; ++n) {
        rows.append(taskRow(newId(), QStringLiteral("Task %1").arg(n), n < 3 ? "done" : "todo"));
    }
    ASSERT_EQ(client.post(QStringLiteral("/rest/v1/tasks"), rows).status, 201);

    struct Case
    {
        const char *query;
        Headers headers;
    };
    const Case cases[] = {
        {"select=id", {}},
        {"select=id&status=eq.todo", {}},
        {"select=id&status=eq.nothing", {}},
        {"select=id&limit=2&offset=1", {}},
        {"select=id&offset=5", {}},
        {"select=id&offset=9", {}},
        {"select=id", {{"Range", "2-3"}}},
        {"select=id&order=position.asc&limit=3", {}},
        {"select=id&status=eq.nothing", {{"Accept", "application/vnd.pgrst.object+json"}}},
        {"select=id&limit=1", {{"Accept", "application/vnd.pgrst.object+json"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        Headers headers = c.headers;
        // Appended to a copy of the case's own headers, so Range and Accept cases ask for the
        // exact count too.
        headers.append(qMakePair(QByteArray("Prefer"), QByteArray("count=exact")));
        const QString target = QStringLiteral("/rest/v1/tasks?") + QString::fromLatin1(c.query);
        const Reply got = client.send("GET", target, QByteArray(), headers);
        const Reply head = client.send("HEAD", target, QByteArray(), headers);
        EXPECT_EQ(head.status, got.status);
        EXPECT_EQ(head.header("Content-Range"), got.header("Content-Range"));
        EXPECT_TRUE(head.body.isEmpty());
    }

    // Another user's count sees none of these rows.
    const Client other = clientFor(signUp(QStringLiteral("other@example.com")));
    // A fixed value is needed here, since a GET that leaked rows would agree with its HEAD.
    EXPECT_EQ(other.send("HEAD", QStringLiteral("/rest/v1/tasks?select=id"), QByteArray(), {{"Prefer", "count=exact"}})
                  .header("Content-Range"),
              "*/0");
}

} // namespace
} // namespace tandro::service::test
