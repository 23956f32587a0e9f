// Routes a module adds to the running service: the credentials each declares are checked by the router in the
// module's error form, JSON bodies arrive parsed, streamed bodies arrive as a file, and answers may come later
// without holding other clients up or reordering one connection's answers.
#include "ServiceTestSupport.h"

#include "service/HttpRouter.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace tandro::service::test {
namespace {

// What the test routes share. The handlers run on the service's thread; the test reads only the atomics.
struct Probe
{
    std::vector<HttpResponder> parked; // worker thread only
    // Kept in step with `parked`: raised after each push and set to zero once the list is cleared.
    // A test that sees the new number therefore knows the responder is already stored, without
    // touching the vector from its own thread.
    std::atomic<int> parkedCount{0};
    // Needed because a QString can't be read on the test's thread while the service's thread
    // assigns it. Both sides hold this lock around `lastBodyPath`.
    std::mutex lock;
    QString lastBodyPath; // under `lock`
};

// Fixture with one signed-up user and a small set of routes under /api/test. The handlers report
// back in two ways: in their JSON answers, and through the shared Probe for what an answer can't
// show, such as a request that is still waiting.
class RouterTest : public ServiceTest
{
protected:
    // The base set-up has to come first, since signing up and adding routes both use the running
    // service.
    void SetUp() override
    {
        ServiceTest::SetUp();
        m_user = signUp(QStringLiteral("router@example.com"));
        // The callback captures a copy of the shared pointer and not the fixture, so the handlers
        // hold the Probe alive for as long as they exist themselves.
        m_service->addRoutes([probe = m_probe](HttpRouter &router) { addTestRoutes(router, probe); });
    }

    // Static, so no handler can reach the fixture's members by accident; whatever is shared
    // between the threads has to go through `probe`.
    static void addTestRoutes(HttpRouter &router, const std::shared_ptr<Probe> &probe)
    {
        const auto json = [](int status, const QJsonObject &body) { return HttpResponse::json(status, body); };
        // The second argument shapes the errors the router raises itself for this table. The text
        // goes under "error", which lets the tests tell these refusals from the gateway's, which
        // use "message".
        RouteTable &table = router.table(QStringLiteral("/api/test"), [](const RouteError &error) {
            return HttpResponse::json(error.status, QJsonObject{{QStringLiteral("error"), error.message}});
        });
        table.add({.method = "GET",
                   .path = QStringLiteral("/open"),
                   .auth = RouteAuth::none,
                   .handler = answerAtOnce([json](const RouteRequest &) {
                       return json(200, {{"open", true}});
                   })});
        table.add({.method = "GET",
                   .path = QStringLiteral("/key"),
                   .auth = RouteAuth::apiKey,
                   .handler = answerAtOnce([json](const RouteRequest &) {
                       return json(200, {{"key", true}});
                   })});
        // No `auth` is named, so the default applies; the credentials test expects that to mean a
        // signed-in user. The answer echoes the path parameter, the caller and the parsed body so
        // that a test can check all three from one reply.
        table.add({.method = "POST",
                   .path = QStringLiteral("/items/{id}"),
                   .handler = answerAtOnce([json](const RouteRequest &request) {
                       // An undefined value isn't stored by QJsonObject, so a request without a
                       // body gets an answer with no "body" key at all.
                       return json(200, {{"id", request.param(QStringLiteral("id"))},
                                         {"user", request.caller.userId},
                                         {"body", request.json}});
                   })});
        // Raises the limit for this route to 8 MiB, which is 8388608 bytes. The handler reads the
        // body from `bodyFile` and reports the size of the in-memory body too, so a test can see
        // that the bytes weren't also held there.
        table.add({.method = "POST",
                   .path = QStringLiteral("/stream"),
                   .body = RouteBody::stream,
                   .bodyLimit = 8 * 1024 * 1024,
                   .handler = answerAtOnce([json, probe](const RouteRequest &request) {
                       // The file has to be read inside the handler, because it is expected to be
                       // gone once the request is over. Only its path is kept for the test.
                       QFile file(request.http.bodyFile->path());
                       file.open(QIODevice::ReadOnly);
                       const QByteArray digest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
                       // Taken after the reading and hashing, so the test's thread never waits for
                       // those.
                       const std::lock_guard guard(probe->lock);
                       probe->lastBodyPath = file.fileName();
                       return json(200, {{"size", request.http.bodyFile->size()},
                                         {"inMemory", request.http.body.size()},
                                         {"sha256", QString::fromLatin1(digest.toHex())}});
                   })});
        // Parks its requests until /release answers them all.
        table.add({.method = "GET",
                   .path = QStringLiteral("/later"),
                   .auth = RouteAuth::none,
                   .handler = [probe](RouteRequest, HttpResponder responder) {
                       // Keeping the responder keeps the request open while the handler itself
                       // returns at once. Storing it before raising the count matters, as the test
                       // acts as soon as the count changes.
                       probe->parked.push_back(responder);
                       ++probe->parkedCount;
                   }});
        table.add({.method = "POST",
                   .path = QStringLiteral("/release"),
                   .auth = RouteAuth::none,
                   .handler = answerAtOnce([json, probe](const RouteRequest &) {
                       for (const HttpResponder &parked : probe->parked) {
                           parked.respond(json(200, {{"later", true}}));
                       }
                       // Read before the list is cleared, since the answer has to report how many
                       // requests were let go.
                       const qsizetype released = probe->parked.size();
                       probe->parked.clear();
                       probe->parkedCount = 0;
                       return json(200, {{"released", released}});
                   })});
        // The responder is a by-value parameter, so it is destroyed on return without having
        // answered. The client is expected to get a 500 and not to wait forever.
        table.add({.method = "GET",
                   .path = QStringLiteral("/forgotten"),
                   .auth = RouteAuth::none,
                   .handler = [](RouteRequest, HttpResponder) {}});
    }

    // Built with the fixture, before SetUp runs, so it exists by the time the routes capture it.
    std::shared_ptr<Probe> m_probe = std::make_shared<Probe>();
    User m_user;
};

TEST_F(RouterTest, RoutesGetTheCredentialsTheyDeclare)
{
    Client anonymous = client();
    Client keyAsBearer = client();
    keyAsBearer.setToken(m_service->publishableKey());
    Client forged = client();
    // Swaps the last four characters and keeps the length, so the token agrees with a real one up
    // to its very end. A check that looked only at its beginning would let it through.
    forged.setToken(m_user.accessToken.left(m_user.accessToken.size() - 4) + QStringLiteral("AAAA"));
    const Client noKey(m_service->url(), QString());
    const Client user = clientFor(m_user);
    struct Case
    {
        const char *name;
        // A reference, so the clients above must outlive the table. They do, being locals declared
        // before it.
        const Client &client;
        QByteArray method;
        QString path;
        int status;
    };
    // The rows go through missing, wrong and right credentials for the three kinds of route, then
    // through routing failures with a signed-in user, so that a 404 or 405 there can't be a
    // credentials refusal in disguise.
    const Case cases[] = {
        {"open route, no credentials", noKey, "GET", QStringLiteral("/api/test/open"), 200},
        {"key route without the key", noKey, "GET", QStringLiteral("/api/test/key"), 401},
        {"key route with the key", anonymous, "GET", QStringLiteral("/api/test/key"), 200},
        {"user route without a bearer", anonymous, "POST", QStringLiteral("/api/test/items/a1"), 401},
        {"user route with the key as bearer", keyAsBearer, "POST", QStringLiteral("/api/test/items/a1"), 401},
        {"user route with a forged token", forged, "POST", QStringLiteral("/api/test/items/a1"), 401},
        {"user route signed in", user, "POST", QStringLiteral("/api/test/items/a1"), 200},
        {"unknown path", user, "GET", QStringLiteral("/api/test/nothing"), 404},
        {"empty segment is no id", user, "POST", QStringLiteral("/api/test/items/"), 404},
        {"wrong method", user, "DELETE", QStringLiteral("/api/test/open"), 405},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The same small JSON body goes with each method, GET and DELETE included, so the expected
        // status depends on the route and the credentials alone.
        const Reply reply = c.client.send(c.method, c.path, toBytes(QJsonObject{{QStringLiteral("n"), 1}}));
        EXPECT_EQ(reply.status, c.status) << reply.body.constData();
        if (c.status == 200) {
            continue;
        }
        // The router speaks in the table's form, except for the gateway's key check.
        const bool gateway = c.path.endsWith(u"/key");
        // Checks both directions: a table error must have "error", and the gateway's refusal must
        // not. For the failing /key row `gateway` is true, so the reply must lack "error" and
        // carry a non-empty "message".
        EXPECT_EQ(reply.object().contains(QStringLiteral("error")), !gateway) << reply.body.constData();
        EXPECT_FALSE(
            reply.object().value(gateway ? QStringLiteral("message") : QStringLiteral("error")).toString().isEmpty());
        if (c.status == 405) {
            // The path exists for GET alone, so a DELETE is told which method would work.
            EXPECT_EQ(reply.header("Allow"), "GET");
        }
    }
    const QJsonObject echoed =
        user.post(QStringLiteral("/api/test/items/a1"), QJsonObject{{QStringLiteral("title"), QStringLiteral("x")}})
            .object();
    EXPECT_EQ(echoed.value(QStringLiteral("id")).toString(), u"a1");
    EXPECT_EQ(echoed.value(QStringLiteral("user")).toString(), m_user.id);
    EXPECT_EQ(echoed.value(QStringLiteral("body")).toObject().value(QStringLiteral("title")).toString(), u"x");
}

TEST_F(RouterTest, JsonBodiesAreParsedAndMalformedOrOversizedOnesRefused)
{
    const Client user = clientFor(m_user);
    const Reply malformed = user.send("POST", QStringLiteral("/api/test/items/a1"), "{\"title\": ");
    EXPECT_EQ(malformed.status, 400);
    EXPECT_EQ(malformed.object().value(QStringLiteral("error")).toString(), u"The request body isn't valid JSON.");
    // The body is 1048576 + 10 + 2 quotes = 1048588 bytes. This route sets no `bodyLimit`, so the
    // default limit is what refuses it, and with 413 rather than the 400 that a parsing failure
    // gives.
    const Reply oversized =
        user.send("POST", QStringLiteral("/api/test/items/a1"), "\"" + QByteArray(1024 * 1024 + 10, 'x') + "\"");
    EXPECT_EQ(oversized.status, 413);
    EXPECT_FALSE(oversized.object().value(QStringLiteral("error")).toString().isEmpty());
    const Reply empty = user.send("POST", QStringLiteral("/api/test/items/a1"), QByteArray());
    EXPECT_EQ(empty.status, 200);
    EXPECT_TRUE(empty.object().value(QStringLiteral("body")).isUndefined()) << "no body: nothing parsed";
}

TEST_F(RouterTest, StreamedBodiesArriveAsAFileThatIsRemovedAfterwards)
{
    // 3145745 bytes: under the stream route's 8 MiB, yet larger than the body the JSON route
    // refuses. The odd 17 keeps the length off a round block size.
    QByteArray bytes(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // The pattern repeats after 251 bytes, which doesn't divide into power-of-two blocks. A
        // block that was lost, doubled or swapped would therefore change the hash.
        bytes[i] = char(i * 7 % 251);
    }
    const Reply reply =
        clientFor(m_user).send("POST", QStringLiteral("/api/test/stream"), bytes, {{"Content-Type", "image/png"}});
    ASSERT_EQ(reply.status, 200) << reply.body.constData();
    EXPECT_EQ(reply.object().value(QStringLiteral("size")).toInteger(), bytes.size());
    EXPECT_EQ(reply.object().value(QStringLiteral("inMemory")).toInteger(), 0);
    EXPECT_EQ(reply.object().value(QStringLiteral("sha256")).toString().toLatin1(),
              QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    // Copies the path under the lock and releases it at once, so the lock isn't held during the
    // polling below.
    const QString path = [&] {
        const std::lock_guard guard(m_probe->lock);
        return m_probe->lastBodyPath;
    }();
    EXPECT_TRUE(path.startsWith(QDir(m_folder.filePath(QStringLiteral("spool"))).absolutePath())) << path.toStdString();
    // Polled because the answer may reach the client before the service has removed the file.
    EXPECT_TRUE(tandro::test::waitUntil([&] { return !QFile::exists(path); })) << "the spool file outlived its request";

    // One byte over the limit: 8388609 against 8388608. The spool folder is expected to be empty
    // afterwards, so a refused upload must leave no partial file behind.
    const Reply tooLarge =
        clientFor(m_user).send("POST", QStringLiteral("/api/test/stream"), QByteArray(8 * 1024 * 1024 + 1, 'x'));
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_TRUE(QDir(m_folder.filePath(QStringLiteral("spool"))).entryList(QDir::Files).isEmpty());
}

TEST_F(RouterTest, AnswersMayComeLaterWithoutHoldingOthersUpOrReorderingAConnection)
{
    const Client waiting = client();
    std::optional<Reply> later;
    waiting.sendAsync("GET", QStringLiteral("/api/test/later"), QByteArray(), {},
                      [&](Reply reply) { later = std::move(reply); });
    // Waits until the handler has really stored the request; otherwise the next check could run
    // before anything was waiting.
    ASSERT_TRUE(tandro::test::waitUntil([&] { return m_probe->parkedCount == 1; }));

    // The worker is free while that request waits.
    EXPECT_EQ(client().get(QStringLiteral("/api/test/open")).status, 200);
    EXPECT_FALSE(later.has_value());

    // Two requests on one connection: the second is answered only after the first, whenever that comes.
    QTcpSocket socket;
    // A raw socket puts both requests on one connection in a single write, which is what the
    // ordering rule is about. Neither carries credentials, as both routes declare
    // `RouteAuth::none`.
    socket.connectToHost(m_service->url().host(), quint16(m_service->port()));
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write("GET /api/test/later HTTP/1.1\r\nHost: x\r\n\r\nGET /api/test/open HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(tandro::test::waitUntil([&] { return m_probe->parkedCount == 2; }));
    // This round trip gives the service a chance to send the pipelined /open answer too early, so
    // the empty socket checked next means something.
    EXPECT_EQ(client().get(QStringLiteral("/api/test/open")).status, 200);
    EXPECT_TRUE(socket.readAll().isEmpty()) << "the second answer overtook the first";

    const Reply released = client().post(QStringLiteral("/api/test/release"), QJsonObject());
    // Two were parked: the asynchronous request and the first one on the socket.
    EXPECT_EQ(released.object().value(QStringLiteral("released")).toInt(), 2);
    ASSERT_TRUE(tandro::test::waitUntil([&] { return later.has_value(); }));
    EXPECT_EQ(later->object().value(QStringLiteral("later")).toBool(), true);
    QByteArray answers;
    ASSERT_TRUE(tandro::test::waitUntil([&] {
        // Reading takes the bytes out of the socket, and the answers may come in several pieces,
        // so they are gathered over the polls.
        answers += socket.readAll();
        return answers.count("HTTP/1.1 200") == 2;
    }));
    EXPECT_LT(answers.indexOf("\"later\""), answers.indexOf("\"open\""));

    // A handler that drops its request without answering still ends it.
    EXPECT_EQ(client().get(QStringLiteral("/api/test/forgotten")).status, 500);
}

TEST_F(RouterTest, AddedRoutesSurviveARestart)
{
    // The routes aren't added again after this, so what answers below comes from the registration
    // made in SetUp. An open route and a signed-in one are both tried, the latter with an account
    // created after the restart.
    restart();
    EXPECT_EQ(client().get(QStringLiteral("/api/test/open")).status, 200);
    EXPECT_EQ(clientFor(signUp(QStringLiteral("again@example.com")))
                  .post(QStringLiteral("/api/test/items/b2"), QJsonObject())
                  .status,
              200);
}

} // namespace
} // namespace tandro::service::test
