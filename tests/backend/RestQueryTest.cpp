// The REST query builder: the exact requests of a table of builder calls, Content-Range totals, and answers read
// back through the client (count, Date, rows, refusals with their PostgreSQL code).
#include "backend/RestQuery.h"

#include "backend/BackendClient.h"
#include "support/FakeHttpServer.h"
#include "support/Pending.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <functional>

namespace tandro {
namespace {

using test::FakeHttpServer;
using test::FakeResponse;

struct BuilderCase
{
    const char *name;
    std::function<RestQuery(const RestTable &)> build;
    QByteArray method;
    QByteArray target; // path and query as they go on the wire
    QByteArray prefer;
    QByteArray accept;
    QByteArray contentType;
    QByteArray body;
};

TEST(RestQueryBuilder, ProducesTheProtocolsRequests)
{
    const QUuid id = QUuid::fromString(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
    const QDateTime since = test::utc("2026-01-01T10:00:00.250Z");
    const BuilderCase cases[] = {
        {"first page of a paged read with a count",
         [](const RestTable &t) {
             return t.select("*", {.countExact = true}).order("id", SortOrder::ascending, NullsOrder::last).limit(1000);
         },
         "GET", "/rest/v1/tasks?select=*&order=id.asc.nullslast&limit=1000", "count=exact", "", "", ""},
        {"later page: watermark and cursor",
         [&](const RestTable &t) {
             return t.select("id, updated_at").gte("updated_at", since).gt("id", id).order("id").limit(1000);
         },
         "GET",
         "/rest/v1/tasks?select=id,updated_at&updated_at=gte.2026-01-01T10:00:00.250Z"
         "&id=gt.3F2504E0-4F89-11D3-9A0C-0305E82C3301&order=id.asc&limit=1000",
         "", "", "", ""},
        {"count only, on a head request",
         [](const RestTable &t) { return t.select("id", {.countExact = true, .head = true}); }, "HEAD",
         "/rest/v1/tasks?select=id", "count=exact", "", "", ""},
        {"every comparison and null test",
         [](const RestTable &t) {
             return t.select("*")
                 .eq("status", "done")
                 .neq("priority", "low")
                 .lt("position", 2.5)
                 .lte("attempts", 3)
                 .isNull("due_date")
                 .isNotNull("task_id")
                 .notFilter("status", "eq", "draft");
         },
         "GET",
         "/rest/v1/tasks?select=*&status=eq.done&priority=neq.low&position=lt.2.5&attempts=lte.3"
         "&due_date=is.null&task_id=not.is.null&status=not.eq.draft",
         "", "", "", ""},
        {"lists quote values holding the grammar's delimiters",
         [](const RestTable &t) {
             return t.select("*").in("id", {"a", "b,c", "say \"hi\""}).notIn("title", {"(x)", "back\\slash"});
         },
         "GET",
         "/rest/v1/tasks?select=*&id=in.(a,%22b,c%22,%22say%20%5C%22hi%5C%22%22)"
         "&title=not.in.(%22(x)%22,%22back%5C%5Cslash%22)",
         "", "", "", ""},
        {"an or-filter of conditions",
         [](const RestTable &t) {
             return t.select("*")
                 .eq("status", "queued")
                 .orFilter({condition::isNull("target_listener_id"),
                            condition::eq("target_listener_id", "4a1c0e00-0000-4000-8000-000000000001")});
         },
         "GET",
         "/rest/v1/tasks?select=*&status=eq.queued"
         "&or=(target_listener_id.is.null,target_listener_id.eq.4a1c0e00-0000-4000-8000-000000000001)",
         "", "", "", ""},
        {"several orders with nulls placement",
         [](const RestTable &t) {
             return t.select("*")
                 .order("created_at", SortOrder::descending, NullsOrder::first)
                 .order("id", SortOrder::ascending, NullsOrder::last)
                 .limit(200);
         },
         "GET", "/rest/v1/tasks?select=*&order=created_at.desc.nullsfirst,id.asc.nullslast&limit=200", "", "", "", ""},
        {"one object", [&](const RestTable &t) { return t.select("*").eq("id", id).single(); }, "GET",
         "/rest/v1/tasks?select=*&id=eq.3F2504E0-4F89-11D3-9A0C-0305E82C3301", "", "application/vnd.pgrst.object+json",
         "", ""},
        {"insert one row, returning it",
         [](const RestTable &t) {
             return t.insert(QJsonObject{{"id", "t1"}, {"title", "Write"}}).returning();
         },
         "POST", "/rest/v1/tasks", "return=representation", "", "application/json", R"({"id":"t1","title":"Write"})"},
        {"insert several rows: the union of their columns",
         [](const RestTable &t) {
             return t.insert(
                 QJsonArray{QJsonObject{{"id", "a"}, {"title", "A"}}, QJsonObject{{"id", "b"}, {"notes", "n"}}});
         },
         "POST", "/rest/v1/tasks?columns=%22id%22,%22title%22,%22notes%22", "", "", "application/json",
         R"([{"id":"a","title":"A"},{"id":"b","notes":"n"}])"},
        {"insert returning chosen columns as one object",
         [](const RestTable &t) {
             return t.insert(QJsonObject{{"name", "CI"}}).returning("id,name, created_at").single();
         },
         "POST", "/rest/v1/tasks?select=id,name,created_at", "return=representation",
         "application/vnd.pgrst.object+json", "application/json", R"({"name":"CI"})"},
        {"guarded update returning the changed rows",
         [&](const RestTable &t) {
             return t.update(QJsonObject{{"status", "running"}, {"listener_id", QJsonValue()}})
                 .eq("id", id)
                 .eq("status", "queued")
                 .returning();
         },
         "PATCH", "/rest/v1/tasks?id=eq.3F2504E0-4F89-11D3-9A0C-0305E82C3301&status=eq.queued", "return=representation",
         "", "application/json", R"({"listener_id":null,"status":"running"})"},
        {"delete by ids",
         [](const RestTable &t) {
             return t.remove().in("id", {"a", "b"});
         },
         "DELETE", "/rest/v1/tasks?id=in.(a,b)", "", "", "", ""},
        {"upsert merging on a conflict target",
         [](const RestTable &t) {
             return t.upsert(QJsonObject{{"user_id", "u"}, {"time_zone", QJsonValue()}}, {.onConflict = "user_id"});
         },
         "POST", "/rest/v1/tasks?on_conflict=user_id", "resolution=merge-duplicates", "", "application/json",
         R"({"time_zone":null,"user_id":"u"})"},
        {"upsert leaving existing rows alone",
         [](const RestTable &t) {
             return t.upsert(QJsonArray{QJsonObject{{"event", "task.drafted"}, {"user_id", "u"}}},
                             {.onConflict = "user_id,event", .ignoreDuplicates = true});
         },
         "POST", "/rest/v1/tasks?on_conflict=user_id,event&columns=%22event%22,%22user_id%22",
         "resolution=ignore-duplicates", "", "application/json", R"([{"event":"task.drafted","user_id":"u"}])"},
        {"values that need escaping",
         [](const RestTable &t) { return t.select("*").eq("title", "R&D + QA = 100%").eq("done", true); }, "GET",
         "/rest/v1/tasks?select=*&title=eq.R%26D%20%2B%20QA%20%3D%20100%25&done=eq.true", "", "", "", ""},
    };

    const RestTable table(nullptr, QUrl(QStringLiteral("https://project.example/rest/v1/tasks")),
                          std::chrono::seconds(60));
    for (const BuilderCase &c : cases) {
        SCOPED_TRACE(c.name);
        const HttpRequest request = c.build(table).request();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority), c.target);
        EXPECT_EQ(request.header("Prefer"), c.prefer);
        EXPECT_EQ(request.header("Accept"), c.accept);
        EXPECT_EQ(request.header("Content-Type"), c.contentType);
        EXPECT_EQ(request.body, c.body);
    }
}

TEST(RestQueryBuilder, ContentRangeTotals)
{
    struct Case
    {
        const char *header;
        std::optional<qint64> total;
    };
    const Case cases[] = {
        {"0-999/2500", 2500},
        {"*/0", 0},
        {"0-0/1", 1},
        {"1000-1999/*", std::nullopt},
        {"*/*", std::nullopt},
        {"", std::nullopt},
        {"0-9", std::nullopt},
        {"5-2/10", std::nullopt},
        {"a-b/10", std::nullopt},
        {"0-9/-1", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(parseContentRangeTotal(QString::fromLatin1(c.header)), c.total);
    }
}

// The builder through the client and a server that pins what arrives.
class RestClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BackendConfig config;
        config.projectURL = server.url();
        config.publishableKey = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJyb2xlIjoiYW5vbiJ9.c2lnbmF0dXJl");
        client = std::make_unique<BackendClient>(config, std::make_shared<MemorySessionStorage>());
    }

    FakeHttpServer server;
    std::unique_ptr<BackendClient> client;
};

TEST_F(RestClientTest, PageCarriesKeyAndReadsCountDateAndRows)
{
    server.setHandler([](const test::RecordedRequest &) -> std::optional<FakeResponse> {
        return FakeResponse::json(206, R"([{"id":"a"},{"id":"b"}])",
                                  {{"Content-Range", "0-1/2500"}, {"Date", "Wed, 02 Sep 2026 08:30:00 GMT"}});
    });
    RestQuery query = client->from("tasks").select("*", {.countExact = true}).order("id").limit(2);
    const RestResponse response = test::run(query.execute(CancelToken()));

    EXPECT_EQ(response.count, 2500);
    EXPECT_EQ(response.date, test::utc("2026-09-02T08:30:00Z"));
    ASSERT_EQ(response.rows().size(), 2);
    EXPECT_EQ(response.rows().at(1).toObject().value("id").toString(), QStringLiteral("b"));

    const test::RecordedRequest sent = server.requests().last();
    EXPECT_EQ(sent.target, query.request().url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
    EXPECT_EQ(sent.header("apikey"), client->config().publishableKey.toUtf8());
    // Signed out, a legacy JWT key is the bearer.
    EXPECT_EQ(sent.header("Authorization"), "Bearer " + client->config().publishableKey.toUtf8());
    EXPECT_EQ(sent.header("Prefer"), "count=exact");
}

TEST_F(RestClientTest, CountOnlyHeadRequest)
{
    server.setHandler([](const test::RecordedRequest &) -> std::optional<FakeResponse> {
        return FakeResponse{200, {{"Content-Range", "*/0"}}, QByteArray()};
    });
    const RestResponse response =
        test::run(client->from("task_attachments").select("id", {.countExact = true, .head = true}).execute({}));
    EXPECT_EQ(response.count, 0);
    EXPECT_EQ(server.requests().last().method, "HEAD");

    // Without asking for a count none is read, whatever the header says.
    const RestResponse uncounted = test::run(client->from("task_attachments").select("id").execute({}));
    EXPECT_FALSE(uncounted.count.has_value());
}

TEST_F(RestClientTest, RefusalsCarryThePostgresCodeAndAreClassified)
{
    struct Case
    {
        const char *name;
        int status;
        QByteArray body;
        QString code;
        QString sentence;
        bool unknownColumn;
        bool expiredToken;
        bool retryable;
    };
    const Case cases[] = {
        {"unknown column", 400,
         R"({"code":"42703","details":null,"hint":null,"message":"column task_attachments.banana does not exist"})",
         "42703", "Tandro's server refused the request: column task_attachments.banana does not exist.", true, false,
         false},
        {"duplicate", 409,
         R"({"code":"23505","details":"Key (id)=(x) already exists.","hint":null,"message":"duplicate key value violates unique constraint \"tasks_pkey\""})",
         "23505", "Tandro's server refused the request: duplicate key value violates unique constraint \"tasks_pkey\".",
         false, false, false},
        {"procedure sentence", 400, R"({"code":"P0001","message":"Only the board's team can change a status."})",
         "P0001", "Tandro's server refused the request: Only the board's team can change a status.", false, false,
         false},
        {"expired token", 401, R"({"code":"PGRST303","details":null,"hint":null,"message":"JWT expired"})", "PGRST303",
         "Tandro's server refused the request: JWT expired.", false, true, false},
        {"expired token, older service", 401, R"({"code":"PGRST301","message":"JWT expired"})", "PGRST301",
         "Tandro's server refused the request: JWT expired.", false, true, false},
        {"bad token", 401, R"({"code":"PGRST301","message":"No suitable key or wrong key type"})", "PGRST301",
         "Tandro's server refused the request: No suitable key or wrong key type.", false, false, false},
        {"statement time-out", 500, R"({"code":"57014","message":"canceling statement due to statement timeout"})",
         "57014", "Tandro's server ran into a problem: canceling statement due to statement timeout.", false, false,
         true},
        {"lost database", 503, R"({"code":"08006","message":"connection failure"})", "08006",
         "Tandro's server ran into a problem: connection failure.", false, false, true},
        {"gateway page", 502, "<html>Bad gateway</html>", "",
         "Tandro's server ran into a problem. Try again in a moment.", false, false, true},
        {"not implemented", 501, "", "", "Tandro's server ran into a problem. Try again in a moment.", false, false,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.setHandler([&c](const test::RecordedRequest &) -> std::optional<FakeResponse> {
            return FakeResponse{c.status, {}, c.body};
        });
        try {
            test::run(client->from("task_attachments").select("*").gte("updated_at", "x").execute({}));
            ADD_FAILURE() << "expected a PostgrestError";
        } catch (const PostgrestError &error) {
            EXPECT_EQ(error.status(), c.status);
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.message(), c.sentence);
            EXPECT_EQ(error.isUnknownColumn(), c.unknownColumn);
            EXPECT_EQ(error.isExpiredToken(), c.expiredToken);
            EXPECT_EQ(error.isRetryable(), c.retryable);
            EXPECT_EQ(isRetryable(error), c.retryable);
        }
    }
}

TEST_F(RestClientTest, ProcedureAndSingleObjectAnswers)
{
    server.setHandler([](const test::RecordedRequest &request) -> std::optional<FakeResponse> {
        if (request.path() == "/rest/v1/rpc/onboarding_status") {
            return FakeResponse::json(200, R"({"completed":true})");
        }
        if (request.path() == "/rest/v1/rpc/roll_over_my_tasks") {
            return FakeResponse{204, {}, QByteArray()};
        }
        return FakeResponse::json(200, "3");
    });
    const RestResponse status =
        test::run(client->rpc("onboarding_status", QJsonObject{{"p_user_id", "u1"}}).single().execute({}));
    EXPECT_TRUE(status.object().value("completed").toBool());
    EXPECT_EQ(server.requests().last().body, R"({"p_user_id":"u1"})");
    EXPECT_EQ(server.requests().last().method, "POST");

    const RestResponse rolled =
        test::run(client->rpc("roll_over_my_tasks", QJsonObject{{"today", "2026-09-01"}}).execute({}));
    EXPECT_TRUE(rolled.json().isNull());
    EXPECT_EQ(server.requests().last().body, R"({"today":"2026-09-01"})");

    const RestResponse scalar = test::run(client->rpc("count_things").execute({}));
    EXPECT_EQ(scalar.json().toInt(), 3);
    EXPECT_EQ(server.requests().last().body, "{}");
    EXPECT_THROW(scalar.rows(), DecodeError);
}

TEST(RestClientKeys, PublishableKeysAreNeverABearer)
{
    FakeHttpServer server;
    server.setHandler([](const test::RecordedRequest &) { return FakeResponse::json(200, "[]"); });
    BackendConfig config;
    config.projectURL = server.url();
    config.publishableKey = QStringLiteral("sb_publishable_abcdefghijklmnopqrstuvwxyz01234");
    BackendClient client(config, std::make_shared<MemorySessionStorage>());
    test::run(client.from("support_requests").insert(QJsonObject{{"message", "Hi"}}).execute({}));
    EXPECT_EQ(server.requests().last().header("apikey"), config.publishableKey.toUtf8());
    EXPECT_FALSE(server.requests().last().hasHeader("Authorization"));
}

} // namespace
} // namespace tandro
