// The service's own HTTP layer, spoken to byte for byte: chunked bodies, size limits enforced before reading (also
// for sizes that overflow), malformed requests, keep-alive with pipelining that waits for unread answers,
// 100-continue, HEAD, the head deadline, and header values that could split an answer.
#include "ServiceTestSupport.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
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
        // Added to what arrived before, these sizes wrap past 2^63 and once passed the limit check.
        {"chunk size near 2^63 after a first chunk",
         "POST /rest/v1/tasks HTTP/1.1\r\n" + m_auth + "Transfer-Encoding: chunked",
         "10\r\n0123456789abcdef\r\n7ffffffffffffff8\r\n", 413},
        {"chunk size of 2^64 - 1", "POST /rest/v1/tasks HTTP/1.1\r\n" + m_auth + "Transfer-Encoding: chunked",
         "ffffffffffffffff\r\n", 413},
        {"chunk size past 2^64", "POST /rest/v1/tasks HTTP/1.1\r\n" + m_auth + "Transfer-Encoding: chunked",
         "100000000000000000000\r\n", 413},
        {"declared length past 2^63",
         "POST /rest/v1/tasks HTTP/1.1\r\n" + m_auth + "Content-Length: 99999999999999999999", QByteArray(), 413},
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

TEST_F(HttpServerTest, HeaderValuesWithLineBreaksNeverGoOut)
{
    // The redirect target of a mail link lands in Location; line breaks in it must not add headers of their own.
    for (const char *breakText : {"%0D%0A", "%0D", "%0A"}) {
        SCOPED_TRACE(breakText);
        const Reply reply = rawRequest(m_service->url(), "GET /auth/v1/verify?type=recovery&token=x&redirect_to=" +
                                                             QByteArray("brevanti://reset") + breakText +
                                                             "Set-Cookie:%20session=stolen HTTP/1.1");
        EXPECT_NE(reply.status, 0);
        EXPECT_TRUE(reply.header("Set-Cookie").isEmpty()) << reply.header("Location").constData();
        for (const auto &[name, value] : reply.headers) {
            EXPECT_FALSE(value.contains('\r') || value.contains('\n')) << name.constData();
        }
    }
}

TEST_F(HttpServerTest, PipelinedRequestsWaitWhileAnAnswerIsUnread)
{
    const QString object = m_user.id + QStringLiteral("/big.bin");
    ASSERT_EQ(clientFor(m_user)
                  .send("POST", QStringLiteral("/storage/v1/object/task-files-locked/") + object,
                        QByteArray(20 * 1024 * 1024, 'x'), {{"Content-Type", "application/octet-stream"}})
                  .status,
              200);
    const auto markers = [&] {
        return clientFor(m_user).get(QStringLiteral("/rest/v1/tasks?select=id&title=like.Marker*")).array().size();
    };
    const QByteArray download =
        "GET /storage/v1/object/task-files-locked/" + object.toLatin1() + " HTTP/1.1\r\nHost: x\r\n" + m_auth + "\r\n";
    const auto marker = [&](const char *title) -> QByteArray {
        const QByteArray row = toBytes(taskRow(newId(), QString::fromLatin1(title)));
        return "POST /rest/v1/tasks HTTP/1.1\r\nHost: x\r\n" + m_auth +
               "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(row.size()) + "\r\n\r\n" + row;
    };

    // A client that asks for two large answers with writes in between, and reads nothing.
    QTcpSocket socket;
    socket.setReadBufferSize(16 * 1024);
    socket.connectToHost(m_service->url().host(), quint16(m_service->port()));
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 16 * 1024);
    socket.write(download + marker("Marker one") + download + marker("Marker two"));

    // The first answer can't leave, so the service reads nothing after it: no marker is written.
    for (int poll = 0; poll < 8 && markers() == 0; ++poll) {
        tandro::test::waitUntil([] { return false; }, std::chrono::milliseconds(150));
    }
    EXPECT_EQ(markers(), 0) << "requests behind an unread answer were read and run";

    // Once the client reads, everything is answered in order.
    socket.setReadBufferSize(0);
    QByteArray answers;
    ASSERT_TRUE(tandro::test::waitUntil(
        [&] {
            answers += socket.readAll();
            return answers.count("HTTP/1.1 ") == 4 && answers.endsWith("\r\n\r\n");
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(answers.count("HTTP/1.1 200"), 2);
    EXPECT_EQ(answers.count("HTTP/1.1 201"), 2);
    EXPECT_EQ(markers(), 2);
}

class SlowHeadTest : public HttpServerTest
{
protected:
    ServiceOptions options() const override
    {
        ServiceOptions o = HttpServerTest::options();
        o.requestHeadTimeout = std::chrono::milliseconds(1000);
        return o;
    }
};

TEST_F(SlowHeadTest, AHeadThatNeverEndsIsCutOffAtItsDeadline)
{
    QTcpSocket socket;
    socket.connectToHost(m_service->url().host(), quint16(m_service->port()));
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write("GET /rest/v1/tasks HTTP/1.1\r\nHost: x\r\nX-Slow: ");
    QElapsedTimer clock;
    clock.start();
    QByteArray answer;
    // One byte every 100 ms: each byte used to restart the idle timer, so the head could trickle in for ever.
    qint64 sent = 0;
    const bool closed = tandro::test::waitUntil(
        [&] {
            if (clock.elapsed() / 100 > sent && socket.state() == QAbstractSocket::ConnectedState) {
                ++sent;
                socket.write("a");
            }
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        std::chrono::seconds(4));
    answer += socket.readAll();
    EXPECT_TRUE(closed);
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 408")) << answer.constData();

    // A head that arrives in time is answered as always.
    const Reply reply = rawRequest(m_service->url(), "GET /rest/v1/tasks HTTP/1.1\r\n" + m_auth);
    EXPECT_EQ(reply.status, 200);
}

} // namespace
} // namespace tandro::service::test
