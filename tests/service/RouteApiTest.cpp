// Agent keys, routes and their credentials over loopback: what a key may do and when it stops, creating and changing
// routes with the route editor's rules, tokens and secrets shown once and stored only in a form that can't be read
// back, and work queued through a route's token reaching the owner's realtime channel.
#include "ServiceTestSupport.h"

#include "service/Database.h"
#include "service/RouteApi.h"
#include "service/RouteCredentials.h"
#include "service/Secrets.h"

#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tandro::service::test {
namespace {

// Checks the service from outside: a fixture signs up two accounts, one test body creates rows as
// the first of them, and the replies, the REST tables and the bytes on disk are compared with what
// should have happened. The account's own client sets up routes and credentials, while a client
// with no login presents those credentials, so a success there can come from the bearer header
// alone. Order matters in most bodies, because a later count or stored name proves that the
// refused requests before it changed nothing. The last test leaves out the service and works on
// the credential store with a bare database and folder.
constexpr QLatin1StringView RoutesPath("/api/agent/webhooks");

// A complete body that the service accepts as it stands, so a test can alter one field and know
// that field caused the refusal. The cwd parameter and the model are looked for again in the
// queued work.
QJsonObject macRoute(const QString &name = QStringLiteral("Claude on Mac"))
{
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("kind"), QStringLiteral("mac")},
                       {QStringLiteral("runner"), QStringLiteral("claude")},
                       {QStringLiteral("model"), QStringLiteral("opus")},
                       {QStringLiteral("effort"), QStringLiteral("high")},
                       {QStringLiteral("listener_id"), QJsonValue::Null},
                       {QStringLiteral("params"), QJsonObject{{QStringLiteral("cwd"), QStringLiteral("~/code")}}}};
}

// Leaves out runner, model, effort and listener_id, which a URL route can be created without. The
// URL is an argument because several refusal cases differ in nothing else.
QJsonObject urlRoute(const QString &url = QStringLiteral("https://hooks.example.com/tandro"))
{
    return QJsonObject{{QStringLiteral("name"), QStringLiteral("n8n")},
                       {QStringLiteral("kind"), QStringLiteral("url")},
                       {QStringLiteral("url"), url},
                       {QStringLiteral("params"), QJsonObject()}};
}

// An empty token still yields an Authorization header, with nothing after the scheme, which is a
// different request from one sent with no header at all.
Headers bearer(const QString &token)
{
    return {{"Authorization", "Bearer " + token.toUtf8()}};
}

// Tests count rows exactly and read the first row of a table without filtering, so they depend on
// both accounts starting with no keys, routes or tasks.
class RouteApiTest : public ServiceTest
{
protected:
    // The base set-up has to run first, since signing up already talks to the running service.
    void SetUp() override
    {
        ServiceTest::SetUp();
        m_user = signUp(QStringLiteral("ann@example.com"));
        m_other = signUp(QStringLiteral("bob@example.com"));
    }

    // The route's id (upper case, as the app writes it in paths) after creating it.
    QString create(const Client &api, const QJsonObject &body)
    {
        // The check is an EXPECT because a fatal gtest assertion can't be used in a function that
        // returns a value. If creation fails, the id comes back empty and the paths built from it
        // fail in the caller.
        const Reply reply = api.post(RoutesPath, body);
        EXPECT_EQ(reply.status, 201) << reply.body.constData();
        return reply.object()
            .value(QStringLiteral("webhook"))
            .toObject()
            .value(QStringLiteral("id"))
            .toString()
            .toUpper();
    }

    // Posts a prompt with `token` to the inbound path of `routeId` without the user's credentials.
    Reply inbound(const QString &routeId, const QString &token, const QString &prompt = QStringLiteral("Tidy up"))
    {
        // The empty access token keeps the owner's login out of the request, so the result depends
        // on the bearer header passed below. A client signed in as the owner could hide a broken
        // token check.
        const Client anonymous(m_service->url(), QString());
        return anonymous.post(QStringLiteral("/api/agent/inbound/") + routeId.toLower(),
                              QJsonObject{{QStringLiteral("prompt"), prompt}}, bearer(token));
    }

    // Every byte under the data folder, database and its journal included.
    QByteArray dataFolderBytes() const
    {
        QByteArray all;
        QDirIterator files(m_folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly)) {
                all += file.readAll();
            }
        }
        return all;
    }

    // Owns the rows in these tests; m_other is the account that must neither see nor change them.
    User m_user;
    User m_other;
};

TEST_F(RouteApiTest, AgentKeyAddsDraftTasksUntilItIsRevoked)
{
    const Client api = clientFor(m_user);
    // The client makes the key itself and sends just its SHA-256 and first 11 characters, the bv_
    // plus 8 more. The service can therefore recognise the key later by hashing what it is shown,
    // but never receives it at creation.
    const QString token = QStringLiteral("bv_") + QString::fromLatin1(randomToken(32));
    const Reply key = api.post(QStringLiteral("/rest/v1/agent_keys"),
                               QJsonObject{{QStringLiteral("name"), QStringLiteral("Cursor")},
                                           {QStringLiteral("key_hash"), sha256Hex(token.toUtf8())},
                                           {QStringLiteral("key_prefix"), token.left(11)},
                                           {QStringLiteral("user_id"), m_user.id}},
                               {{"Prefer", "return=representation"}});
    ASSERT_EQ(key.status, 201) << key.body.constData();
    const QString keyId = key.array().first().toObject().value(QStringLiteral("id")).toString();

    const Client anonymous(m_service->url(), QString());
    const QString tasks = QStringLiteral("/api/agent/tasks");
    const QJsonObject body{{QStringLiteral("title"), QStringLiteral("Look at the flaky test")}};
    const Reply created = anonymous.post(tasks, body, bearer(token));
    ASSERT_EQ(created.status, 201) << created.body.constData();
    // The request carried a title and nothing else, so status, author, key id and label were all
    // filled in from the key that was presented.
    const QJsonObject task = created.object().value(QStringLiteral("task")).toObject();
    EXPECT_EQ(task.value(QStringLiteral("status")).toString(), u"draft");
    EXPECT_EQ(task.value(QStringLiteral("created_by")).toString(), u"agent");
    EXPECT_EQ(task.value(QStringLiteral("agent_key_id")).toString(), keyId);
    EXPECT_EQ(task.value(QStringLiteral("agent_label")).toString(), u"Cursor");

    // Adding the task must leave exactly one history entry, credited to the agent under the key's
    // name rather than to the user who owns the key.
    const QJsonArray history =
        api.get(QStringLiteral("/rest/v1/activity?entity_id=eq.") + task.value(QStringLiteral("id")).toString())
            .array();
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history.first().toObject().value(QStringLiteral("actor")).toString(), u"agent");
    EXPECT_EQ(history.first().toObject().value(QStringLiteral("agent_label")).toString(), u"Cursor");
    EXPECT_FALSE(api.get(QStringLiteral("/rest/v1/agent_keys"))
                     .array()
                     .first()
                     .toObject()
                     .value(QStringLiteral("last_used_at"))
                     .isNull());
    // The task belongs to the key's owner, so the second account's list stays empty.
    EXPECT_EQ(clientFor(m_other).get(QStringLiteral("/rest/v1/tasks")).array().size(), 0);

    struct Case
    {
        const char *name;
        Headers headers;
    };
    // Each entry is wrong in a different way, yet all get the same 401. A login token is no
    // substitute for an agent key, and mid(3) drops the bv_ while leaving the random part correct,
    // so the prefix counts as part of the key.
    const Case refused[] = {
        {"no bearer", {}},
        {"a user's access token", bearer(m_user.accessToken)},
        {"a key never made", bearer(QStringLiteral("bv_") + QString::fromLatin1(randomToken(32)))},
        {"the key without its prefix", bearer(token.mid(3))},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(anonymous.post(tasks, body, c.headers).status, 401);
    }
    // The key is valid here, so the title of two spaces is what is refused: 400 for the content,
    // not 401 for the caller.
    EXPECT_EQ(anonymous.post(tasks, QJsonObject{{QStringLiteral("title"), QStringLiteral("  ")}}, bearer(token)).status,
              400);

    // Dividing by 100 accepts any 2xx status, as the test does not care whether the delete answers
    // with a body.
    ASSERT_EQ(api.remove(QStringLiteral("/rest/v1/agent_keys?id=eq.") + keyId).status / 100, 2);
    EXPECT_EQ(anonymous.post(tasks, body, bearer(token)).status, 401) << "a revoked key fails at once";
    // Still the one task from the first post: the four bad bearers, the blank title and the
    // revoked key added nothing.
    EXPECT_EQ(api.get(QStringLiteral("/rest/v1/tasks")).array().size(), 1);
}

// Each case breaks one rule in an otherwise acceptable body and expects the exact sentence.
// Changing the wording in the service therefore fails this test even when the rule itself still
// holds.
TEST_F(RouteApiTest, RoutesAreCheckedWithTheEditorsSentences)
{
    const Client api = clientFor(m_user);
    // Takes the body by value, so the change lands on a copy. Inserting under an existing key
    // replaces its value, which is how a default such as the model is overridden.
    const auto with = [](QJsonObject body, const QString &key, const QJsonValue &value) {
        body.insert(key, value);
        return body;
    };
    QJsonObject manyParams;
    // Makes p0 to p20, which is 21 distinct names and so one more than the limit of 20.
    for (int i = 0; i < 21; ++i) {
        manyParams.insert(QStringLiteral("p%1").arg(i), QStringLiteral("v"));
    }
    struct Case
    {
        const char *name;
        QJsonObject body;
        QString sentence;
    };
    // The listener case uses a fresh id that was never registered, so it covers any Mac the user
    // doesn't have. The three URL cases share one sentence: a missing dotted host, a scheme other
    // than http or https, and no scheme are not told apart.
    const Case cases[] = {
        {"blank name", with(macRoute(), QStringLiteral("name"), QStringLiteral(" \n ")),
         QStringLiteral("Give it a name.")},
        {"bad model", with(macRoute(), QStringLiteral("model"), QStringLiteral("-opus")),
         QStringLiteral("A model id is letters, digits and . _ : / - [ ] — like opus or gpt-6-sol.")},
        {"capital effort", with(macRoute(), QStringLiteral("effort"), QStringLiteral("High")),
         QStringLiteral("An effort is one lowercase word, like high.")},
        {"bad parameter name",
         with(macRoute(), QStringLiteral("params"), QJsonObject{{QStringLiteral("Branch"), QStringLiteral("main")}}),
         QStringLiteral("“Branch” — parameter names are lowercase letters, digits and _.")},
        {"credential parameter",
         with(urlRoute(), QStringLiteral("params"), QJsonObject{{QStringLiteral("api_key"), QStringLiteral("x")}}),
         QStringLiteral("“api_key” looks like a credential. Use the route's secret for that.")},
        {"too many parameters", with(macRoute(), QStringLiteral("params"), manyParams),
         QStringLiteral("At most 20 parameters.")},
        {"URL without a dotted host", urlRoute(QStringLiteral("http://localhost:8080/hook")),
         QStringLiteral("Add the URL to post to.")},
        {"URL of another scheme", urlRoute(QStringLiteral("ftp://files.example.com/in")),
         QStringLiteral("Add the URL to post to.")},
        {"URL without a scheme", urlRoute(QStringLiteral("hooks.example.com/in")),
         QStringLiteral("Add the URL to post to.")},
        {"unknown kind", with(macRoute(), QStringLiteral("kind"), QStringLiteral("ssh")),
         QStringLiteral("A route is a Mac route or a URL route.")},
        {"another user's Mac", with(macRoute(), QStringLiteral("listener_id"), newId().toLower()),
         QStringLiteral("Choose one of your Macs for this route, or any Mac.")},
        {"parameter value not text", with(macRoute(), QStringLiteral("params"), QJsonObject{{QStringLiteral("n"), 3}}),
         QStringLiteral("Route parameters are names with text values.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = api.post(RoutesPath, c.body);
        EXPECT_EQ(reply.status, 400) << reply.body.constData();
        EXPECT_EQ(reply.object().value(QStringLiteral("error")).toString(), c.sentence);
    }
    EXPECT_EQ(api.get(QStringLiteral("/rest/v1/webhooks")).array().size(), 0) << "nothing refused was stored";

    // A URL route ignores a model and effort, as the editor does; a value of any length is taken.
    QJsonObject loose = with(urlRoute(), QStringLiteral("model"), QStringLiteral("-bad"));
    loose.insert(QStringLiteral("params"), QJsonObject{{QStringLiteral("notes"), QString(1001, u'x')}});
    EXPECT_EQ(api.post(RoutesPath, loose).status, 201);
}

TEST_F(RouteApiTest, RoutesAreCreatedChangedAndKeptToTheirOwner)
{
    const Client api = clientFor(m_user);
    const QString listener = newId();
    // Registers a Mac for this user first, because a route may name only a listener its owner has.
    // The query and the Prefer header make this an upsert on id, and a first insert answers 201.
    ASSERT_EQ(api.post(QStringLiteral("/rest/v1/delegate_listeners?on_conflict=id"),
                       QJsonObject{{QStringLiteral("id"), listener},
                                   {QStringLiteral("name"), QStringLiteral("Studio")},
                                   {QStringLiteral("last_seen_at"), QStringLiteral("2026-03-01T09:00:00Z")}},
                       {{"Prefer", "resolution=merge-duplicates"}})
                  .status,
              201);
    QJsonObject body = macRoute();
    body.insert(QStringLiteral("listener_id"), listener.toLower());
    // The spaces around the model must be trimmed before it is checked and stored: the reply has
    // opus alone.
    body.insert(QStringLiteral("model"), QStringLiteral("  opus  "));
    const Reply made = api.post(RoutesPath, body);
    ASSERT_EQ(made.status, 201) << made.body.constData();
    const QJsonObject mac = made.object().value(QStringLiteral("webhook")).toObject();
    EXPECT_EQ(mac.value(QStringLiteral("model")).toString(), u"opus");
    EXPECT_EQ(mac.value(QStringLiteral("listener_id")).toString(), listener.toLower());
    EXPECT_EQ(mac.value(QStringLiteral("url")).toString(), u"");
    // isNull is false for a member that is absent, so this also requires the reply to carry
    // secret_hint as an explicit null while the route has no credential.
    EXPECT_TRUE(mac.value(QStringLiteral("secret_hint")).isNull());
    const QString second = create(api, urlRoute());
    // Sorted by position, the Mac route made first is at index 0 and the URL route at index 1.
    const QJsonArray listed = api.get(QStringLiteral("/rest/v1/webhooks?order=position.asc")).array();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed.at(1).toObject().value(QStringLiteral("id")).toString().toUpper(), second) << "new routes go last";

    const QString path = RoutesPath + u'/' + mac.value(QStringLiteral("id")).toString().toUpper();
    // Kind is left out on purpose. The check further down that it is still mac shows that a patch
    // keeps fields it doesn't mention, whereas a field sent as null is emptied.
    const Reply changed = api.patch(path, QJsonObject{{QStringLiteral("name"), QStringLiteral("Codex")},
                                                      {QStringLiteral("runner"), QStringLiteral("codex")},
                                                      {QStringLiteral("model"), QJsonValue::Null},
                                                      {QStringLiteral("effort"), QJsonValue::Null},
                                                      {QStringLiteral("listener_id"), QJsonValue::Null},
                                                      {QStringLiteral("params"), QJsonObject()}});
    ASSERT_EQ(changed.status, 200) << changed.body.constData();
    const QJsonObject stored = changed.object().value(QStringLiteral("webhook")).toObject();
    EXPECT_EQ(stored.value(QStringLiteral("runner")).toString(), u"codex");
    EXPECT_TRUE(stored.value(QStringLiteral("model")).isNull()) << "null clears";
    EXPECT_TRUE(stored.value(QStringLiteral("listener_id")).isNull());
    EXPECT_EQ(stored.value(QStringLiteral("kind")).toString(), u"mac");
    // A route's kind can't be switched to url by a patch like this one.
    EXPECT_EQ(api.patch(path, QJsonObject{{QStringLiteral("kind"), QStringLiteral("url")}}).status, 400);
    EXPECT_EQ(api.patch(path, QJsonObject{{QStringLiteral("name"), QString()}}).object().value(QStringLiteral("error")),
              QStringLiteral("Give it a name."));

    // Another user's route is unknown to everyone else, whatever they ask of it.
    const Client other = clientFor(m_other);
    // The requests run in order as the array is filled. The answer is 404 for a real route of
    // someone else and for an id that is not one at all, so the status doesn't reveal which routes
    // exist.
    const Reply foreign[] = {
        other.patch(path, QJsonObject{{QStringLiteral("name"), QStringLiteral("Mine")}}),
        other.post(path + QStringLiteral("/token"), QJsonObject()),
        other.send("PUT", RoutesPath + u'/' + second + QStringLiteral("/secret"), "{}",
                   {{"Content-Type", "application/json"}}),
        other.remove(RoutesPath + u'/' + second + QStringLiteral("/secret")),
        other.patch(RoutesPath + QStringLiteral("/not-a-route"), QJsonObject()),
    };
    for (const Reply &reply : foreign) {
        EXPECT_EQ(reply.status, 404) << reply.body.constData();
    }
    // Read back as the owner: the name is the one from the successful patch, so neither the blank
    // name nor the other user's "Mine" was stored.
    EXPECT_EQ(
        api.get(QStringLiteral("/rest/v1/webhooks?select=name&id=eq.") + stored.value(QStringLiteral("id")).toString())
            .array()
            .first()
            .toObject()
            .value(QStringLiteral("name"))
            .toString(),
        u"Codex");
}

TEST_F(RouteApiTest, TokenQueuesWorkForItsRouteAndRotatingStopsTheOldOne)
{
    const Client api = clientFor(m_user);
    const QString routeId = create(api, macRoute());
    // The subscription is joined before anything is queued, since the test waits for the insert as
    // a live change and not by reading the table.
    RealtimeClient socket(*m_service);
    ASSERT_EQ(socket
                  .join(QStringLiteral("realtime:store-") + m_user.id,
                        QJsonArray{registration(QStringLiteral("delegate_dispatches"), m_user.id)}, m_user.accessToken)
                  .value(QStringLiteral("status"))
                  .toString(),
              u"ok");

    const Reply minted = api.post(RoutesPath + u'/' + routeId + QStringLiteral("/token"), QJsonObject());
    ASSERT_EQ(minted.status, 200) << minted.body.constData();
    const QString token = minted.object().value(QStringLiteral("token")).toString();
    EXPECT_TRUE(token.startsWith(QStringLiteral("bvt_")));
    // Four characters of bvt_ prefix and 43 that follow.
    EXPECT_EQ(token.size(), 47);
    EXPECT_EQ(minted.object().value(QStringLiteral("url")).toString(),
              m_service->url().toString(QUrl::StripTrailingSlash) + QStringLiteral("/api/agent/inbound/") +
                  routeId.toLower());
    const QString hint = minted.object().value(QStringLiteral("hint")).toString();
    // The hint shows the prefix and the last four characters, enough to tell two tokens apart in a
    // list. The same text must be stored on the route, where it remains readable after the token
    // itself is gone.
    EXPECT_EQ(hint, token.left(4) + QStringLiteral("…") + token.right(4));
    EXPECT_EQ(
        api.get(QStringLiteral("/rest/v1/webhooks")).array().first().toObject().value(QStringLiteral("secret_hint")),
        hint);

    const Reply queued = inbound(routeId, token, QStringLiteral("Summarise the open issues"));
    ASSERT_EQ(queued.status, 201) << queued.body.constData();
    EXPECT_EQ(queued.object().value(QStringLiteral("queued")), true);
    const QString dispatchId = queued.object().value(QStringLiteral("dispatch_id")).toString();
    // A realtime message is an array with the event name at index 3 and the payload at index 4.
    // Matching on the dispatch id skips join replies and any other traffic on the socket.
    const auto change = socket.waitFor([&](const QJsonArray &m) {
        return m[3].toString() == u"postgres_changes" && m[4].toObject()
                                                                 .value(QStringLiteral("data"))
                                                                 .toObject()
                                                                 .value(QStringLiteral("record"))
                                                                 .toObject()
                                                                 .value(QStringLiteral("id")) == dispatchId;
    });
    ASSERT_TRUE(change.has_value()) << "the owner's realtime subscriber hears of the queued work";
    const QJsonObject row =
        change->at(4).toObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("record")).toObject();
    // The post supplied just the prompt. Model and parameters were copied from the route, and the
    // null task_id with source token marks work that came from outside and not from a task.
    EXPECT_EQ(row.value(QStringLiteral("status")).toString(), u"queued");
    EXPECT_EQ(row.value(QStringLiteral("source")).toString(), u"token");
    EXPECT_TRUE(row.value(QStringLiteral("task_id")).isNull());
    EXPECT_EQ(row.value(QStringLiteral("prompt")).toString(), u"Summarise the open issues");
    EXPECT_EQ(row.value(QStringLiteral("model")).toString(), u"opus");
    EXPECT_EQ(row.value(QStringLiteral("params")).toObject().value(QStringLiteral("cwd")).toString(), u"~/code");

    EXPECT_EQ(inbound(routeId, token.chopped(1) + u'x').status, 401);
    EXPECT_EQ(inbound(routeId, QString()).status, 401);
    // The owner's own login is refused as well: this path takes the route's token and nothing
    // else.
    EXPECT_EQ(inbound(routeId, m_user.accessToken).status, 401);
    const QString otherRoute = create(api, macRoute(QStringLiteral("Second")));
    EXPECT_EQ(inbound(otherRoute, token).status, 401) << "a token opens only its own route";
    // With a valid token the blank prompt is what fails, hence 400 instead of 401.
    EXPECT_EQ(inbound(routeId, token, QStringLiteral("   ")).status, 400);

    // Asking for a token again is how one is rotated. The route then has a single working token,
    // the newest.
    const Reply rotated = api.post(RoutesPath + u'/' + routeId + QStringLiteral("/token"), QJsonObject());
    ASSERT_EQ(rotated.status, 200);
    EXPECT_EQ(inbound(routeId, token).status, 401) << "the old token fails at once";
    const QString fresh = rotated.object().value(QStringLiteral("token")).toString();
    EXPECT_EQ(inbound(routeId, fresh).status, 201);

    EXPECT_FALSE(dataFolderBytes().contains(fresh.toUtf8())) << "only the token's hash is kept";
    // The replaced token must be absent too, so rotating may not leave the old one behind in the
    // database files.
    EXPECT_FALSE(dataFolderBytes().contains(token.toUtf8()));

    // Deleting goes through the general REST table, not the routes API, and must still end the
    // token.
    ASSERT_EQ(api.remove(QStringLiteral("/rest/v1/webhooks?id=eq.") + routeId.toLower()).status / 100, 2);
    EXPECT_EQ(inbound(routeId, fresh).status, 401) << "a deleted route's token stops working";
    EXPECT_EQ(api.post(RoutesPath + u'/' + create(api, urlRoute()) + QStringLiteral("/token"), QJsonObject()).status,
              400)
        << "URL routes sign with a secret instead";
}

// Good and bad posts alternate to show that both use up the address's allowance. Creating the
// route and minting the token do not, or the loop would hit the limit early.
TEST_F(RouteApiTest, InboundPostsFromOneAddressAreLimited)
{
    const Client api = clientFor(m_user);
    const QString routeId = create(api, macRoute());
    const QString token = api.post(RoutesPath + u'/' + routeId + QStringLiteral("/token"), QJsonObject())
                              .object()
                              .value(QStringLiteral("token"))
                              .toString();
    for (int i = 0; i < RouteApi::InboundPerMinute; ++i) {
        // Even turns send a wrong token and expect 401, odd turns the real one and expect 201. A
        // fatal assertion stops at the first surprise instead of repeating it for the whole loop.
        ASSERT_EQ(inbound(routeId, i % 2 ? token : QStringLiteral("bvt_guess")).status, i % 2 ? 201 : 401);
    }
    // One post past the limit is refused even with the right token, so the limit comes before the
    // token's result.
    const Reply refused = inbound(routeId, token);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.object().value(QStringLiteral("error")).toString(),
              u"Too many prompts came from here. Try again in a minute.");
}

TEST_F(RouteApiTest, InboundPostsToOneRouteAreLimitedFromEveryAddressTogether)
{
    const Client api = clientFor(m_user);
    const auto tokenOf = [&](const QString &routeId) {
        return api.post(RoutesPath + u'/' + routeId + QStringLiteral("/token"), QJsonObject())
            .object()
            .value(QStringLiteral("token"))
            .toString();
    };
    const QString routeId = create(api, macRoute());
    const QString token = tokenOf(routeId);
    // From many addresses, none of them past its own limit.
    constexpr int Addresses = 20;
    // Ten more than the route accepts in a minute, so exactly ten must be refused.
    constexpr int Posts = RouteApi::InboundPerRoutePerMinute + 10;
    // The division rounds down, so some addresses send one more than the quotient: 70 posts over
    // 20 addresses would be 3 each and 4 for the first ten. The strict comparison leaves room for
    // that extra post, so a 429 can only come from the route's limit.
    static_assert(Posts / Addresses < RouteApi::InboundPerMinute);
    QList<int> statuses;
    const QByteArray head = "POST /api/agent/inbound/" + routeId.toLower().toUtf8() +
                            " HTTP/1.1\r\nContent-Type: application/json\r\nAuthorization: Bearer " + token.toUtf8() +
                            "\r\n";
    for (int i = 0; i < Posts; ++i) {
        rawRequestAsync(m_service->url(), QHostAddress(QStringLiteral("127.0.1.%1").arg(1 + i % Addresses)), head,
                        R"({"prompt":"Tidy up"})", [&](const Reply &reply) { statuses.append(reply.status); });
    }
    ASSERT_TRUE(tandro::test::waitUntil([&] { return statuses.size() == Posts; }, std::chrono::seconds(30)));
    EXPECT_EQ(statuses.count(201), RouteApi::InboundPerRoutePerMinute);
    EXPECT_EQ(statuses.count(429), Posts - RouteApi::InboundPerRoutePerMinute);
    // This post comes from the ordinary client, not one of the twenty addresses, and is refused
    // because the route is full. The sentence is the same as for the address limit.
    const Reply refused = inbound(routeId, token);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.object().value(QStringLiteral("error")).toString(),
              u"Too many prompts came from here. Try again in a minute.");

    // Another route goes on, and guesses at its token don't use up what it may queue.
    const QString other = create(api, macRoute());
    const QString otherToken = tokenOf(other);
    // Clearing is possible here because the wait above has seen every reply of the first batch; a
    // late one would be counted in the second.
    statuses.clear();
    const QByteArray guess = "POST /api/agent/inbound/" + other.toLower().toUtf8() +
                             " HTTP/1.1\r\nContent-Type: application/json\r\nAuthorization: Bearer bvt_guess\r\n";
    for (int i = 0; i < Posts; ++i) {
        // A different range, 127.0.2.x, so the first batch's posts don't count against these
        // addresses.
        rawRequestAsync(m_service->url(), QHostAddress(QStringLiteral("127.0.2.%1").arg(1 + i % Addresses)), guess,
                        R"({"prompt":"Tidy up"})", [&](const Reply &reply) { statuses.append(reply.status); });
    }
    ASSERT_TRUE(tandro::test::waitUntil([&] { return statuses.size() == Posts; }, std::chrono::seconds(30)));
    // More wrong tokens than the route's limit, and all get 401 with no 429 among them. The
    // route's allowance is thus spent only after the token is accepted, which is why the real
    // token still works next.
    EXPECT_EQ(statuses.count(401), Posts);
    EXPECT_EQ(inbound(other, otherToken).status, 201);
}

TEST_F(RouteApiTest, SecretsAreGeneratedOrGivenShownOnceAndSealed)
{
    const Client api = clientFor(m_user);
    const QString routeId = create(api, urlRoute());
    const QString path = RoutesPath + u'/' + routeId + QStringLiteral("/secret");
    const auto put = [&](const QJsonObject &body) {
        return api.send("PUT", path, toBytes(body), {{"Content-Type", "application/json"}});
    };
    // Reads the first route without filtering, so it holds only while the account has one route.
    // The Mac route is therefore created at the very end.
    const auto hintStored = [&] {
        return api.get(QStringLiteral("/rest/v1/webhooks"))
            .array()
            .first()
            .toObject()
            .value(QStringLiteral("secret_hint"));
    };

    // An empty object asks the service to make the secret; a secret member supplies one, which is
    // echoed back unchanged.
    const Reply generated = put(QJsonObject());
    ASSERT_EQ(generated.status, 200) << generated.body.constData();
    const QString secret = generated.object().value(QStringLiteral("secret")).toString();
    EXPECT_TRUE(secret.startsWith(QStringLiteral("bvs_")));
    EXPECT_EQ(secret.size(), 47);
    EXPECT_EQ(hintStored(), generated.object().value(QStringLiteral("hint")));

    const QString mine = QStringLiteral("correct-horse-battery-staple");
    const Reply given = put(QJsonObject{{QStringLiteral("secret"), mine}});
    ASSERT_EQ(given.status, 200);
    EXPECT_EQ(given.object().value(QStringLiteral("secret")).toString(), mine);
    // A secret the user chose shows only its last four characters, without the leading ones a
    // token's hint has, as those would be part of the user's own text.
    EXPECT_EQ(hintStored().toString(), QStringLiteral("…aple"));

    // The first is 15 characters, one short, and has no spaces; the second is long enough but has
    // spaces. Each breaks one half of the rule.
    for (const QString &bad : {QStringLiteral("fifteen-chars!!"), QStringLiteral("has a space in the middle")}) {
        SCOPED_TRACE(bad.toStdString());
        const Reply refused = put(QJsonObject{{QStringLiteral("secret"), bad}});
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(refused.object().value(QStringLiteral("error")).toString(),
                  u"A secret is at least 16 characters, without spaces.");
    }
    EXPECT_EQ(hintStored().toString(), QStringLiteral("…aple")) << "a refused secret changes nothing";
    // Taken after two secrets were stored in turn, so it covers the generated one that was
    // replaced as well as the current one.
    const QByteArray stored = dataFolderBytes();
    EXPECT_FALSE(stored.contains(mine.toUtf8())) << "secrets are sealed, never kept in the clear";
    EXPECT_FALSE(stored.contains(secret.toUtf8()));

    EXPECT_EQ(api.remove(path).status, 204);
    EXPECT_TRUE(hintStored().isNull());
    // The same empty body succeeds on a URL route, so the route's kind is what is refused.
    EXPECT_EQ(api.send("PUT", RoutesPath + u'/' + create(api, macRoute()) + QStringLiteral("/secret"), "{}",
                       {{"Content-Type", "application/json"}})
                  .status,
              400)
        << "Mac routes take a token instead";
}

// The credential store on its own: a sealed secret opens only with the data folder's key, which is private.
TEST(RouteCredentials, SealedSecretsOpenWithTheFoldersKeyOnly)
{
    QTemporaryDir folder;
    Database database;
    database.open(folder.filePath(QStringLiteral("db.sqlite3")));
    database.executeScript(RouteCredentials::createStatements());
    const QString user = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString route = QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        RouteCredentials credentials(database, folder.path());
        const RouteCredentials::Minted minted = credentials.setSecret(user, route, std::nullopt);
        EXPECT_EQ(credentials.secret(user, route), minted.credential.toUtf8());
        // The route id is right but the user is not, and the store answers with no value instead
        // of the secret.
        EXPECT_EQ(credentials.secret(QUuid::createUuid().toString(QUuid::WithoutBraces), route), std::nullopt);
    }
    struct stat info
    {};
    ASSERT_EQ(::stat(QFile::encodeName(folder.filePath(QStringLiteral("route-secrets.key"))).constData(), &info), 0);
    // The mask drops the file type bits and keeps the permissions, which must let the owner read
    // and write and give group and others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600);
    {
        // The first store has gone out of scope, so this one has to take the key from the file.
        RouteCredentials reopened(database, folder.path());
        EXPECT_TRUE(reopened.secret(user, route).has_value()) << "the key survives a restart";
    }
    // The sealed secret stays in the database while its key is lost. A new store must still start,
    // and asking for the old secret gives no value rather than wrong bytes.
    QFile::remove(folder.filePath(QStringLiteral("route-secrets.key")));
    RouteCredentials replaced(database, folder.path());
    EXPECT_EQ(replaced.secret(user, route), std::nullopt) << "another key opens nothing";
}

} // namespace
} // namespace tandro::service::test
