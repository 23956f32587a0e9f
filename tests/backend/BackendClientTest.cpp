// The shared client: one object however many ask at once, the bearer of signed-in requests, storage requests,
// and the widget's record of the signed-in user.
#include "backend/BackendClient.h"

#include "backend/BackendTestSupport.h"
#include "backend/FakeHttpServer.h"
#include "platform/Defaults.h"
#include "platform/SiteLinks.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace tandro {
namespace {

using test::FakeHttpServer;
using test::FakeResponse;

TEST(MakeBackendClient, ConcurrentFirstCallsGetTheOneClient)
{
    SiteLinks::configure(
        BackendLocation{QUrl("http://127.0.0.1:9"), QStringLiteral("sb_publishable_test"), QUrl("http://127.0.0.1:9")});
    std::atomic<BackendClient *> fromWorker{nullptr};
    QThread *worker = QThread::create([&fromWorker] { fromWorker = &makeBackendClient(); });
    worker->start();
    BackendClient *fromMain = &makeBackendClient();
    ASSERT_TRUE(worker->wait(10000));
    delete worker;
    EXPECT_EQ(fromMain, fromWorker.load());
    EXPECT_EQ(&makeBackendClient(), fromMain);
    // It lives on the main thread, which runs its background work.
    EXPECT_EQ(fromMain->thread(), QCoreApplication::instance()->thread());
    EXPECT_EQ(fromMain->config().projectURL, QUrl("http://127.0.0.1:9"));
}

TEST(WidgetUserId, WrittenInUpperCaseAndRemovedAtSignOut)
{
    QTemporaryDir folder;
    DefaultsStore::setFolderForTesting(folder.path());
    writeWidgetUserId(QUuid::fromString(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301")));
    EXPECT_EQ(DefaultsStore::group().string("widget.userId"), QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    writeWidgetUserId(std::nullopt);
    EXPECT_FALSE(DefaultsStore::group().contains("widget.userId"));
    DefaultsStore::setFolderForTesting(QString());
}

TEST(BackendClientRequests, SignedInRequestsCarryTheUsersToken)
{
    FakeHttpServer server;
    server.setHandler([](const test::RecordedRequest &request) -> std::optional<FakeResponse> {
        if (request.path() == "/auth/v1/token") {
            return FakeResponse::json(
                200, test::sessionJson("user-access", "user-refresh", QDateTime::currentSecsSinceEpoch()));
        }
        return FakeResponse::json(200, "[]");
    });
    BackendConfig config;
    config.projectURL = server.url();
    config.publishableKey = QStringLiteral("sb_publishable_abcdefghijklmnopqrstuvwxyz01234");
    BackendClient client(config, std::make_shared<MemorySessionStorage>());
    test::run(client.auth().signIn("ada@example.com", "pw", CancelToken()));
    test::run(client.from("projects").select("*").execute(CancelToken()));
    test::run(client.storage("task-files-locked").createSignedUrls({"a"}, 60, CancelToken()));
    for (const test::RecordedRequest &request : server.requests().mid(1)) {
        SCOPED_TRACE(request.target.toStdString());
        EXPECT_EQ(request.header("Authorization"), "Bearer user-access");
        EXPECT_EQ(request.header("apikey"), config.publishableKey.toUtf8());
    }
}

TEST(StorageRequests, UploadAndSigningRequests)
{
    const StorageBucket bucket(nullptr, QUrl("https://project.example/storage/v1"), "task-files-locked",
                               std::chrono::seconds(60));
    const HttpRequest upload =
        bucket.uploadRequest("u1/t1/a b#c.png", "bytes", "image/png", UploadOptions{.upsert = true});
    EXPECT_EQ(upload.method, "POST");
    EXPECT_EQ(upload.url.toEncoded(),
              "https://project.example/storage/v1/object/task-files-locked/u1/t1/a%20b%23c.png");
    EXPECT_EQ(upload.header("Content-Type"), "image/png");
    EXPECT_EQ(upload.header("x-upsert"), "true");
    EXPECT_EQ(upload.header("cache-control"), "max-age=3600");
    EXPECT_EQ(upload.body, "bytes");

    const HttpRequest sign = bucket.signRequest("u1/t1/a.png", 3600);
    EXPECT_EQ(sign.url.toEncoded(), "https://project.example/storage/v1/object/sign/task-files-locked/u1/t1/a.png");
    EXPECT_EQ(sign.body, R"({"expiresIn":3600})");

    const HttpRequest many = bucket.signManyRequest({"u1/a.png", "u1/b.png"}, 60);
    EXPECT_EQ(many.url.toEncoded(), "https://project.example/storage/v1/object/sign/task-files-locked");
    EXPECT_EQ(many.body, R"({"expiresIn":60,"paths":["u1/a.png","u1/b.png"]})");
}

TEST(StorageRequests, AnswersAndRefusals)
{
    FakeHttpServer server;
    server.setHandler([](const test::RecordedRequest &request) -> std::optional<FakeResponse> {
        if (request.path().endsWith("/missing.png")) {
            return FakeResponse::json(
                400, R"({"statusCode":"404","code":"NoSuchKey","error":"not_found","message":"Object not found"})");
        }
        if (request.path() == "/storage/v1/object/sign/task-files-locked") {
            return FakeResponse::json(
                200,
                R"([{"error":null,"path":"u1/a.png","signedURL":"/object/sign/task-files-locked/u1/a.png?token=t1"},
                {"error":"Either the object does not exist or you do not have access to it","path":"u1/b.png","signedURL":null}])");
        }
        return FakeResponse::json(200, R"({"signedURL":"/object/sign/task-files-locked/u1/a%20b.png?token=eyJ.x.y"})");
    });
    BackendConfig config;
    config.projectURL = server.url();
    config.publishableKey = QStringLiteral("sb_publishable_abcdefghijklmnopqrstuvwxyz01234");
    BackendClient client(config, std::make_shared<MemorySessionStorage>());
    const StorageBucket bucket = client.storage("task-files-locked");

    const QUrl one = test::run(bucket.createSignedUrl("u1/a b.png", 3600, CancelToken()));
    EXPECT_EQ(one.toEncoded(),
              server.url().toEncoded() + "/storage/v1/object/sign/task-files-locked/u1/a%20b.png?token=eyJ.x.y");

    const QList<SignedObjectURL> many = test::run(bucket.createSignedUrls({"u1/a.png", "u1/b.png"}, 60, CancelToken()));
    ASSERT_EQ(many.size(), 2);
    EXPECT_EQ(many[0].url->toEncoded(),
              server.url().toEncoded() + "/storage/v1/object/sign/task-files-locked/u1/a.png?token=t1");
    EXPECT_FALSE(many[1].url.has_value());
    EXPECT_EQ(many[1].error, QStringLiteral("Either the object does not exist or you do not have access to it"));

    try {
        test::run(bucket.createSignedUrl("u1/missing.png", 60, CancelToken()));
        FAIL() << "expected a StorageError";
    } catch (const StorageError &error) {
        EXPECT_EQ(error.status(), 400);
        EXPECT_EQ(error.statusCode(), QStringLiteral("404"));
        EXPECT_EQ(error.code(), QStringLiteral("NoSuchKey"));
        EXPECT_EQ(error.message(), QStringLiteral("Object not found."));
    }
}

} // namespace
} // namespace tandro
