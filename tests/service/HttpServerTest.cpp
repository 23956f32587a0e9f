// The service's own HTTP layer, spoken to byte for byte: chunked bodies, size limits enforced before reading,
// malformed requests, keep-alive with pipelining, 100-continue and HEAD.
#include "ServiceTestSupport.h"

#include "support/TestSupport.h"

#include <QJsonArray>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace tandro::service::test {
namespace {

class HttpServerTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        m_user = signUp(QStringLiteral("http@example.com"));
        m_auth = "apikey: " + m_service->publishableKey().toLatin1() + "\r\nAuthorization: Bearer " +
                 m_user.accessToken.toLatin1() + "\r\n";
    }

    User m_user;
    QByteArray m_auth;
};

TEST_F(HttpServerTest, BodiesAndLimits)
{
    const QByteArray row = toBytes(taskRow(newId(), QStringLiteral("Chunked")));
    const QByteArray chunked = QByteArray::number(row.size() - 10, 16) + "\r\n" + row.left(row.size() - 10) + "\r\n" +
                               "a\r\n" + row.right(10) + "\r\n0\r\n\r\n";
    struct Case
    {
        const char *name;
        QByteArray head;
        QByteArray body;
        int status;
    };
    const Case cases[] = {
        {"chunked body",
         "POST /rest/v1/tasks HTTP/1.1\r\n" + m_auth + "Content-Type: application/json\r\nTransfer-Encoding: chunked",
         chunked, 201},
        {"declared body over the JSON limit", "POST /rest/v1/tasks HTTP/1.1\r\n" + m_auth + "Content-Length: 2000000",
         QByteArray(), 413},
        {"chunk over the JSON limit", "POST /rest/v1/tasks HTTP/1.1\r\n" + m_auth + "Transfer-Encoding: chunked",
         "200000\r\n", 413},
        {"malformed chunk size", "POST /rest/v1/tasks HTTP/1.1\r\n" + m_auth + "Transfer-Encoding: chunked", "zz\r\n",
         400},
        {"malformed request line", "GARBAGE", QByteArray(), 400},
        {"address that is not a path", "GET tasks HTTP/1.1", QByteArray(), 400},
        {"header block too large", "GET /rest/v1/tasks HTTP/1.1\r\nX-Filler: " + QByteArray(70 * 1024, 'x'),
         QByteArray(), 431},
        {"address too long", "GET /rest/v1/tasks?select=" + QByteArray(17 * 1024, 'a') + " HTTP/1.1", QByteArray(),
         414},
        {"unknown transfer encoding", "POST /rest/v1/tasks HTTP/1.1\r\n" + m_auth + "Transfer-Encoding: gzip", "x",
         501},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = rawRequest(m_service->url(), c.head, c.body);
        EXPECT_EQ(reply.status, c.status) << reply.body.constData();
        EXPECT_FALSE(reply.header("Date").isEmpty());
    }
    EXPECT_EQ(clientFor(m_user).get(QStringLiteral("/rest/v1/tasks")).array().size(), 1) << "only the chunked row";
}

TEST_F(HttpServerTest, KeepAlivePipeliningContinueAndHead)
{
    QTcpSocket socket;
    socket.connectToHost(m_service->url().host(), quint16(m_service->port()));
    ASSERT_TRUE(socket.waitForConnected(5000));
    // Two requests in one write: both are answered, in order, on the same connection.
    socket.write("GET /rest/v1/tasks?select=id HTTP/1.1\r\nHost: x\r\n" + m_auth + "\r\n" +
                 "GET /rest/v1/nothing HTTP/1.1\r\nHost: x\r\n" + m_auth + "\r\n");
    QByteArray answers;
    ASSERT_TRUE(tandro::test::waitUntil([&] {
        answers += socket.readAll();
        return answers.count("HTTP/1.1 ") == 2;
    }));
    EXPECT_TRUE(answers.startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(answers.contains("HTTP/1.1 404"));
    EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);

    // A client that waits for permission before sending its body gets it.
    const QByteArray row = toBytes(taskRow(newId(), QStringLiteral("Continued")));
    socket.write("POST /rest/v1/tasks HTTP/1.1\r\nHost: x\r\n" + m_auth +
                 "Content-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: " +
                 QByteArray::number(row.size()) + "\r\n\r\n");
    answers.clear();
    ASSERT_TRUE(tandro::test::waitUntil([&] {
        answers += socket.readAll();
        return answers.contains("100 Continue");
    }));
    socket.write(row);
    ASSERT_TRUE(tandro::test::waitUntil([&] {
        answers += socket.readAll();
        return answers.contains("HTTP/1.1 201");
    }));

    // HEAD answers the headers of the GET, the length included, and no body.
    answers.clear();
    socket.write("HEAD /rest/v1/tasks HTTP/1.1\r\nHost: x\r\n" + m_auth + "\r\n" +
                 "GET /rest/v1/tasks?select=id&limit=0 HTTP/1.1\r\nHost: x\r\n" + m_auth + "\r\n");
    ASSERT_TRUE(tandro::test::waitUntil([&] {
        answers += socket.readAll();
        return answers.count("HTTP/1.1 200") == 2 && answers.endsWith("[]");
    }));
    const QByteArray headAnswer = answers.left(answers.indexOf("HTTP/1.1 200", 1));
    EXPECT_TRUE(headAnswer.contains("Content-Length: "));
    EXPECT_TRUE(headAnswer.endsWith("\r\n\r\n")) << "no body after a HEAD answer";
}

} // namespace
} // namespace tandro::service::test
