// The shared client: one object however many ask at once, the bearer of signed-in requests and their one retry
// after a renewal, storage requests and refusals, and the widget's record of the signed-in user.
#include "backend/BackendClient.h"

#include "platform/DefaultsStore.h"
#include "platform/SiteLinks.h"
#include "support/FakeHttpServer.h"
#include "support/Pending.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace tandro {
namespace {

using test::FakeHttpServer;
using test::FakeResponse;

// Exercises the backend client as its callers see it, partly on plain values and partly over HTTP
// against a scripted server. The tests with a server follow one path: a handler picks each answer
// from the request, a client is built on the server's URL with its session in memory, test::run
// drives a task to its result, and then the recorded requests or the handler's own counters are
// checked. The error and request-building tests send nothing. The client from makeBackendClient()
// and the settings folder are shared by the whole process.
TEST(MakeBackendClient, ConcurrentFirstCallsGetTheOneClient)
{
    // Comes before either call below, because the shared client takes its address from this
    // location, as the projectURL check at the end shows.
    SiteLinks::configure(
        BackendLocation{QUrl("http://127.0.0.1:9"), QStringLiteral("sb_publishable_test"), QUrl("http://127.0.0.1:9")});
    std::atomic<BackendClient *> fromWorker{nullptr};
    QThread *worker = QThread::create([&fromWorker] { fromWorker = &makeBackendClient(); });
    worker->start();
    // Nothing orders this call against the worker's, so the two may overlap and either thread may
    // be the one that creates the client.
    BackendClient *fromMain = &makeBackendClient();
    // wait() blocks this thread without running its event loop, so the worker's call has to finish
    // without help from the main thread's events.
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
    // QUuid's own toString() gives lower case and adds braces, so both the upper case and the bare
    // form checked next have to come from the writer.
    writeWidgetUserId(QUuid::fromString(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301")));
    EXPECT_EQ(DefaultsStore::group().string("widget.userId"), QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    // No user means that the key itself goes: contains() would still be true for an empty value.
    writeWidgetUserId(std::nullopt);
    EXPECT_FALSE(DefaultsStore::group().contains("widget.userId"));
    // Lets go of the temporary folder before QTemporaryDir deletes it at the end of the scope.
    DefaultsStore::setFolderForTesting(QString());
}

// A REST call and a storage call go out through one client after one sign-in. Both must carry the
// session's access token as bearer, while the publishable key keeps its own apikey header.
TEST(BackendClientRequests, SignedInRequestsCarryTheUsersToken)
{
    FakeHttpServer server;
    server.setHandler([](const test::RecordedRequest &request) -> std::optional<FakeResponse> {
        if (request.path() == "/auth/v1/token") {
            return FakeResponse::json(
                200, test::sessionJson("user-access", "user-refresh", QDateTime::currentSecsSinceEpoch()));
        }
        // An empty array does for both calls: no rows for the select, no entries for the signed
        // URLs.
        return FakeResponse::json(200, "[]");
    });
    BackendConfig config;
    config.projectURL = server.url();
    config.publishableKey = QStringLiteral("sb_publishable_abcdefghijklmnopqrstuvwxyz01234");
    BackendClient client(config, std::make_shared<MemorySessionStorage>());
    test::run(client.auth().signIn("ada@example.com", "pw", CancelToken()));
    test::run(client.from("projects").select("*").execute(CancelToken()));
    test::run(client.storage("task-files-locked").createSignedUrls({"a"}, 60, CancelToken()));
    // The first request is the sign-in itself, sent before there was a user token, so it is left
    // out.
    for (const test::RecordedRequest &request : server.requests().mid(1)) {
        SCOPED_TRACE(request.target.toStdString());
        EXPECT_EQ(request.header("Authorization"), "Bearer user-access");
        EXPECT_EQ(request.header("apikey"), config.publishableKey.toUtf8());
    }
}

// Each case signs in with access-1, makes one call and counts what reached the server. In the
// first case access-1 is refused as expired, a renewal gives access-2 and the repeat succeeds: two
// requests, one renewal. When access-2 is refused as well, the counts stay the same and the caller
// gets the error.
TEST(BackendClientRequests, ARequestRefusedForAnExpiredTokenIsSentOnceMoreAfterARenewal)
{
    struct Case
    {
        const char *name;
        bool storage;         // a storage request, else a REST one
        FakeResponse refusal; // the answer to the first token
        bool refusedAgain;    // the renewed token is refused the same way
        int expectedRequests; // REST or storage requests sent
        // Token requests with refresh_token in their query; the sign-in is not counted.
        int expectedRenewals;
        bool succeeds;
    };
    const FakeResponse restExpired =
        FakeResponse::json(401, R"({"code":"PGRST303","details":null,"hint":null,"message":"JWT expired"})");
    // The HTTP status is 400 and the 403 stands only in the body, so the client has to read the
    // body to see that the token has expired.
    const FakeResponse storageExpired = FakeResponse::json(
        400, R"({"statusCode":"403","error":"Unauthorized","message":"\"exp\" claim timestamp check failed"})");
    // The last case shows that the words "jwt expired" are not enough: InvalidJWT concerns the
    // token inside a signed URL, which a new session token would not change.
    const Case cases[] = {
        {"REST: renewed and sent again", false, restExpired, false, 2, 1, true},
        {"storage: renewed and sent again", true, storageExpired, false, 2, 1, true},
        {"refused again: no third try", false, restExpired, true, 2, 1, false},
        {"another refusal: no renewal", false,
         FakeResponse::json(400, R"({"code":"42703","message":"column tasks.banana does not exist"})"), false, 1, 0,
         false},
        {"a signed URL's own token: no renewal", true,
         FakeResponse::json(400, R"({"statusCode":"400","error":"InvalidJWT","message":"jwt expired"})"), false, 1, 0,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Server, counters and client are new for each case, so no session or recorded bearer
        // carries over.
        FakeHttpServer server;
        int renewals = 0;
        QList<QByteArray> bearers;
        server.setHandler([&](const test::RecordedRequest &request) -> std::optional<FakeResponse> {
            const qint64 now = QDateTime::currentSecsSinceEpoch();
            if (request.path() == "/auth/v1/token") {
                // Sign-in and renewal share one path, and only the query tells them apart.
                if (request.query().contains("refresh_token")) {
                    ++renewals;
                    return FakeResponse::json(200, test::sessionJson("access-2", "refresh-2", now));
                }
                return FakeResponse::json(200, test::sessionJson("access-1", "refresh-1", now));
            }
            // Token requests have returned above, so the list holds just the REST or storage
            // requests, in the order sent.
            bearers.append(request.header("Authorization"));
            // access-1 is refused in every case, access-2 only where the case says so.
            if (request.header("Authorization") == "Bearer access-1" || c.refusedAgain) {
                return c.refusal;
            }
            return FakeResponse::json(200, c.storage ? R"({"signedURL":"/object/sign/b/a.png?token=t"})" : "[]");
        });
        BackendConfig config;
        config.projectURL = server.url();
        config.publishableKey = QStringLiteral("sb_publishable_abcdefghijklmnopqrstuvwxyz01234");
        BackendClient client(config, std::make_shared<MemorySessionStorage>());
        test::run(client.auth().signIn("ada@example.com", "pw", CancelToken()));
        bool succeeded = false;
        try {
            if (c.storage) {
                test::run(client.storage("b").createSignedUrl("a.png", 60, CancelToken()));
            } else {
                test::run(client.from("tasks").select("id").execute(CancelToken()));
            }
            // Reached only when the call above did not throw; an AppError is an expected outcome
            // here and leaves this false.
            succeeded = true;
        } catch (const AppError &error) {
            SCOPED_TRACE(error.message().toStdString());
        }
        EXPECT_EQ(succeeded, c.succeeds);
        EXPECT_EQ(bearers.size(), c.expectedRequests);
        EXPECT_EQ(renewals, c.expectedRenewals);
        // The cases without a renewal send one request. The check also keeps the indexes in range
        // when the count expected above was wrong, as EXPECT_EQ carries on.
        if (bearers.size() == 2) {
            EXPECT_EQ(bearers[0], "Bearer access-1");
            EXPECT_EQ(bearers[1], "Bearer access-2");
        }
    }
}

TEST(BackendErrors, StorageRefusalsAreClassified)
{
    struct Case
    {
        const char *name;
        int status;
        // The code from the body, which can differ from the HTTP status: a missing object comes as
        // 400 with "404".
        QString statusCode;
        QString message;
        QString sentence;
        bool expiredToken;
        bool retryable;
    };
    // The two "403" cases differ only in their message, and only the "exp" one counts as an
    // expired token. The gateway case has no code or message from the service, so the status 504
    // alone must make it retryable.
    const Case cases[] = {
        {"missing object", 400, "404", "Object not found",
         "Tandro's file storage refused the request: Object not found.", false, false},
        {"expired bearer", 400, "403", "\"exp\" claim timestamp check failed",
         "Tandro's file storage refused the request: \"exp\" claim timestamp check failed.", true, false},
        {"row security", 400, "403", "new row violates row-level security policy",
         "Tandro's file storage refused the request: new row violates row-level security policy.", false, false},
        {"database slow-down", 500, "500", "", "Tandro's file storage ran into a problem. Try again in a moment.",
         false, true},
        {"gateway", 504, "", "", "Tandro's file storage ran into a problem. Try again in a moment.", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const StorageError error(c.status, c.statusCode, QString(), c.message);
        EXPECT_EQ(error.message(), c.sentence);
        EXPECT_EQ(error.isExpiredToken(), c.expiredToken);
        EXPECT_EQ(isRetryable(error), c.retryable);
    }
    // A repeat is no cure for either: a cancellation was asked for, and a missing session needs a
    // sign-in.
    EXPECT_FALSE(isRetryable(CancelledError()));
    EXPECT_FALSE(isRetryable(NotSignedInError()));
    EXPECT_EQ(
        RealtimeError(RealtimeError::Kind::refused, "InvalidJWTToken: Token has expired 12 seconds ago").message(),
        QStringLiteral("Live updates were refused: InvalidJWTToken: Token has expired 12 seconds ago."));
}

TEST(StorageRequests, UploadAndSigningRequests)
{
    // The methods tested here only build requests, so the bucket manages with a null first
    // argument.
    const StorageBucket bucket(nullptr, QUrl("https://project.example/storage/v1"), "task-files-locked",
                               std::chrono::seconds(60));
    // Left unescaped, the '#' would start a fragment and cut the path off after "a b". The slashes
    // must stay as separators.
    const HttpRequest upload =
        bucket.uploadRequest("u1/t1/a b#c.png", "bytes", "image/png", UploadOptions{.upsert = true});
    EXPECT_EQ(upload.method, "POST");
    EXPECT_EQ(upload.url.toEncoded(),
              "https://project.example/storage/v1/object/task-files-locked/u1/t1/a%20b%23c.png");
    EXPECT_EQ(upload.header("Content-Type"), "image/png");
    EXPECT_EQ(upload.header("x-upsert"), "true");
    // The options above set only upsert, so this is the default lifetime.
    EXPECT_EQ(upload.header("cache-control"), "max-age=3600");
    EXPECT_EQ(upload.body, "bytes");

    const HttpRequest sign = bucket.signRequest("u1/t1/a.png", 3600);
    EXPECT_EQ(sign.url.toEncoded(), "https://project.example/storage/v1/object/sign/task-files-locked/u1/t1/a.png");
    EXPECT_EQ(sign.body, R"({"expiresIn":3600})");

    // With several objects the paths move from the URL into the body, in the order given, and the
    // URL ends at the bucket.
    const HttpRequest many = bucket.signManyRequest({"u1/a.png", "u1/b.png"}, 60);
    EXPECT_EQ(many.url.toEncoded(), "https://project.example/storage/v1/object/sign/task-files-locked");
    // Compared as text, so the key order and the absence of spaces count too.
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
        // A batch request ends at the bucket name while a single one goes on with the object's
        // path, so the exact match separates them. The answer is a 200 although one entry failed:
        // failures have to be read entry by entry.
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

    // The answer's relative address is placed under the project's /storage/v1, and its %20 must
    // not be escaped again into %2520.
    const QUrl one = test::run(bucket.createSignedUrl("u1/a b.png", 3600, CancelToken()));
    EXPECT_EQ(one.toEncoded(),
              server.url().toEncoded() + "/storage/v1/object/sign/task-files-locked/u1/a%20b.png?token=eyJ.x.y");

    const QList<SignedObjectURL> many = test::run(bucket.createSignedUrls({"u1/a.png", "u1/b.png"}, 60, CancelToken()));
    ASSERT_EQ(many.size(), 2);
    EXPECT_EQ(many[0].url->toEncoded(),
              server.url().toEncoded() + "/storage/v1/object/sign/task-files-locked/u1/a.png?token=t1");
    // A refused object in a batch gives an entry with an error and no URL, where the single call
    // below throws.
    EXPECT_FALSE(many[1].url.has_value());
    EXPECT_EQ(many[1].error, QStringLiteral("Either the object does not exist or you do not have access to it"));

    try {
        test::run(bucket.createSignedUrl("u1/missing.png", 60, CancelToken()));
        FAIL() << "expected a StorageError";
    } catch (const StorageError &error) {
        // The HTTP status and the body's statusCode are kept apart, and code() comes from the
        // body's "code", not from its "error".
        EXPECT_EQ(error.status(), 400);
        EXPECT_EQ(error.statusCode(), QStringLiteral("404"));
        EXPECT_EQ(error.code(), QStringLiteral("NoSuchKey"));
        EXPECT_EQ(error.message(), QStringLiteral("Tandro's file storage refused the request: Object not found."));
        EXPECT_FALSE(error.isExpiredToken());
        EXPECT_FALSE(isRetryable(error));
    }
}

} // namespace
} // namespace tandro
