// HTTP on the network manager: dates, query escaping, statuses as answers, upload progress, time-outs, cancellation.
#include "backend/Http.h"

#include "backend/BackendErrors.h"
#include "support/FakeHttpServer.h"
#include "support/Pending.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QThread>

#include <algorithm>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeResponse;
using test::Pending;

TEST(HttpDate, OnlyTheImfFixdateFormParses)
{
    struct Case
    {
        const char *text;
        const char *expected; // ISO UTC, or null for no date
    };
    const Case cases[] = {
        {"Tue, 01 Sep 2026 10:00:00 GMT", "2026-09-01T10:00:00Z"},
        {"Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06T08:49:37Z"},
        {"  Thu, 31 Dec 2026 23:59:59 GMT ", "2026-12-31T23:59:59Z"},
        {"Mon, 01 Sep 2026 10:00:00 GMT", nullptr}, // the weekday does not match the date
        {"Tue, 31 Feb 2026 10:00:00 GMT", nullptr},
        {"Tue, 01 Sep 2026 10:00:00 UTC", nullptr},
        {"2026-09-01T10:00:00Z", nullptr},
        {"Tuesday, 01-Sep-26 10:00:00 GMT", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QDateTime> date = parseHttpDate(QByteArray(c.text));
        if (c.expected) {
            ASSERT_TRUE(date.has_value());
            EXPECT_EQ(*date, test::utc(c.expected));
        } else {
            EXPECT_FALSE(date.has_value());
        }
    }
}

TEST(HttpQuery, EscapesEverythingAServerCouldReadTwoWays)
{
    struct Case
    {
        QString value;
        QByteArray encoded;
    };
    const Case cases[] = {
        {QStringLiteral("in.(a,b)"), "in.(a,b)"},
        {QStringLiteral("eq.a b"), "eq.a%20b"},
        {QStringLiteral("gte.2026-01-01T10:00:00+00:00"), "gte.2026-01-01T10:00:00%2B00:00"},
        {QStringLiteral("eq.x&y=z"), "eq.x%26y%3Dz"},
        {QStringLiteral("eq.100%"), "eq.100%25"},
        {QStringLiteral("eq.#1"), "eq.%231"},
        {QStringLiteral("eq.\"q\""), "eq.%22q%22"},
        {QString::fromUtf8("eq.Müller"), "eq.M%C3%BCller"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        const QUrl url = withQuery(QUrl(QStringLiteral("http://host/rest/v1/t")), {{QStringLiteral("k"), c.value}});
        // What the network manager puts on the wire.
        EXPECT_EQ(url.toEncoded(), "http://host/rest/v1/t?k=" + c.encoded);
    }
}

class HttpTest : public ::testing::Test
{
protected:
    HttpRequest request(const QByteArray &path) const
    {
        HttpRequest request;
        request.url = server.url().resolved(QUrl(QString::fromLatin1(path)));
        return request;
    }

    FakeHttpServer server;
};

TEST_F(HttpTest, EveryStatusIsAnAnswer)
{
    server.setHandler([](const test::RecordedRequest &request) -> std::optional<FakeResponse> {
        if (request.path() == "/missing") {
            return FakeResponse::json(404, R"({"message":"gone"})");
        }
        return FakeResponse{204, {{"X-Echo", request.method}}, QByteArray()};
    });
    const Http http;
    const HttpResponse missing = test::run(http.send(request("/missing"), CancelToken()));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, R"({"message":"gone"})");
    EXPECT_FALSE(missing.isSuccess());

    HttpRequest patch = request("/rows");
    patch.method = "PATCH";
    patch.body = "{}";
    const HttpResponse patched = test::run(http.send(patch, CancelToken()));
    EXPECT_EQ(patched.status, 204);
    EXPECT_EQ(patched.header("x-echo"), "PATCH");
    EXPECT_EQ(patched.date(), test::utc("2026-09-01T10:00:00Z"));
    EXPECT_EQ(server.requests().last().body, "{}");
}

TEST_F(HttpTest, NoServerIsANetworkError)
{
    QTcpServer unused;
    ASSERT_TRUE(unused.listen(QHostAddress::LocalHost, 0));
    HttpRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(unused.serverPort()));
    unused.close(); // the port is now refused

    const Http http;
    try {
        test::run(http.send(request, CancelToken()));
        FAIL() << "expected a NetworkError";
    } catch (const NetworkError &error) {
        EXPECT_EQ(error.kind(), NetworkError::Kind::unreachable);
        EXPECT_EQ(error.message(),
                  QStringLiteral("Couldn't reach Tandro: check your internet connection and try again."));
        EXPECT_TRUE(isRetryable(error));
    }
}

TEST_F(HttpTest, TimesOutOnTheSteadyClock)
{
    server.setHandler([](const test::RecordedRequest &) { return std::nullopt; });
    TestClock clock;
    const Http http(clock);
    HttpRequest held = request("/slow");
    held.timeout = 5000ms;
    const Pending<HttpResponse> pending(http.send(held, CancelToken()));
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }));

    clock.advance(4999ms);
    test::drainEvents();
    EXPECT_FALSE(pending.isDone());

    clock.advance(1ms);
    try {
        pending.get();
        FAIL() << "expected a time-out";
    } catch (const NetworkError &error) {
        EXPECT_EQ(error.kind(), NetworkError::Kind::timedOut);
        EXPECT_EQ(error.message(), QStringLiteral("Couldn't reach Tandro: the server didn't answer in time."));
        EXPECT_TRUE(isRetryable(error));
    }
}

// The time-out comes due in the moment between the answer's arrival and the send's resumption (inside the manager's
// report that the reply has finished): the whole answer is what the caller gets.
TEST_F(HttpTest, AnAnswerThatHasArrivedWinsOverATimeOutDueMeanwhile)
{
    server.setHandler([](const test::RecordedRequest &) { return FakeResponse::json(200, R"({"ok":true})"); });
    TestClock clock;
    const Http http(clock);
    HttpRequest quick = request("/quick");
    quick.timeout = 5000ms;
    QObject watcher;
    int finishes = 0;
    QObject::connect(&threadNetworkManager(), &QNetworkAccessManager::finished, &watcher, [&] {
        ++finishes;
        clock.advance(quick.timeout);
    });
    const HttpResponse response = test::run(http.send(quick, CancelToken()));
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"ok":true})");
}

// A send whose Http (and the Http's clock) went while it waited, as a task owned elsewhere outlives the client it
// went out through: its request is given up, and it ends without touching either.
TEST_F(HttpTest, ASendOutlivingItsHttpEndsCancelledWithoutTouchingIt)
{
    server.setHandler([](const test::RecordedRequest &) { return std::nullopt; });
    auto clock = std::make_unique<TestClock>();
    auto http = std::make_unique<Http>(*clock);
    const Pending<HttpResponse> pending(http->send(request("/slow"), CancelToken()));
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }));

    http.reset();
    clock.reset();
    server.answerHeld(FakeResponse::json(200, "{}"));
    EXPECT_THROW(pending.get(), CancelledError);
    EXPECT_TRUE(test::waitUntil([&] { return server.closedConnections() == 1; })) << "the request was given up";
}

// An upload's progress reaches the caller on its own thread as the body goes, up to the whole of it, before the
// answer does.
TEST_F(HttpTest, AnUploadReportsItsProgressUpToTheWholeBody)
{
    server.setHandler([](const test::RecordedRequest &) { return FakeResponse::json(201, "{}"); });
    const Http http;
    HttpRequest upload = request("/storage/v1/object/files/big.bin");
    upload.method = "POST";
    upload.body = QByteArray(512 * 1024, 'x');
    QList<std::pair<qint64, qint64>> reports;
    bool onItsThread = true;
    const HttpResponse response =
        test::run(http.send(upload, CancelToken(), [&reports, &onItsThread](qint64 sent, qint64 total) {
            onItsThread = onItsThread && QThread::currentThread() == qApp->thread();
            // Qt reports an unknown total (0) once the request is over.
            if (total > 0) {
                reports.append({sent, total});
            }
        }));
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(server.requests().last().body.size(), upload.body.size());
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last(), std::pair(qint64(upload.body.size()), qint64(upload.body.size())));
    EXPECT_TRUE(std::is_sorted(reports.cbegin(), reports.cend()));
    EXPECT_TRUE(onItsThread);
}

TEST_F(HttpTest, CancellingAbortsTheRequestAndIsNoError)
{
    server.setHandler([](const test::RecordedRequest &) { return std::nullopt; });
    const Http http;
    CancelToken token;
    const Pending<HttpResponse> pending(http.send(request("/slow"), token));
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }));

    token.cancel();
    EXPECT_THROW(pending.get(), CancelledError);
    // The request was really given up: the server sees its connection close.
    EXPECT_TRUE(test::waitUntil([&] { return server.closedConnections() == 1; }));

    // A cancelled token stops a request before it goes out.
    EXPECT_THROW(test::run(http.send(request("/never"), token)), CancelledError);
    EXPECT_EQ(server.requests().size(), 1);
}

} // namespace
} // namespace tandro
