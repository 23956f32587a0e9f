// The Store's agent-API calls against the local service: agent keys that add drafts and stop when revoked, routes
// with their tokens and secrets, the projects' working folders, and what the user sees when the service refuses.
#include "StoreServiceFixture.h"

#include "backend/Http.h"
#include "model/delegation/Webhook.h"
#include "platform/SiteLinks.h"
#include "store/AgentAPI.h"
#include "store/StoreTestSeam.h"

#include <QDir>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tandro::test {
namespace {

// Builds a whole HTTP response for the proxy to send in place of the service's. The length is
// counted in bytes from the body, so an empty body gives a Content-Length of 0. The reason phrase
// is the same for each status, as the tests look at the number and the body.
QByteArray jsonAnswer(int status, const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(status) +
           " Refused\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A draft that the service accepts. The spaces around the model are deliberate: the route test
// expects them to be gone from the saved route.
RouteDraft macDraft(const QString &name = QStringLiteral("Claude on Mac"))
{
    RouteDraft draft;
    draft.name = name;
    draft.kind = Webhook::Kind::mac;
    draft.model = QStringLiteral(" opus ");
    draft.effort = QStringLiteral("high");
    draft.params.insert(QStringLiteral("cwd"), QStringLiteral("~/code"));
    return draft;
}

// The counterpart that is reached by URL. It has no model or parameters, so a test can add a
// single bad parameter and know what was refused.
RouteDraft urlDraft()
{
    RouteDraft draft;
    draft.name = QStringLiteral("n8n");
    draft.kind = Webhook::Kind::url;
    draft.url = QStringLiteral("https://hooks.example.com/tandro");
    return draft;
}

// Works with two signed-in clients: the store under test has its own, and `writer` looks at the
// rows on the service directly. A check through `writer` therefore shows what was really saved and
// not what the store believes.
class StoreAgentsTest : public StoreServiceFixture
{
protected:
    // The store has to exist before its agent API address can be set. That address leads through
    // the proxy, so tests can answer the store's calls themselves or look at what was sent.
    void SetUp() override
    {
        writer = &signedInClient(SteadyClock::system());
        store = makeServiceStore(signedInClient(SteadyClock::system()));
        StoreTestSeam(*store).setAgentAPIURL(agentAPI());
    }

    // Used by the store alone; postAs() builds its own address from the service and so is not
    // touched by the rules set on the proxy.
    QUrl agentAPI() const { return SiteLinks::appendingPath(proxy->url(), QStringLiteral("api/agent")); }

    // A POST to the agent API with `bearer` in place of the user's token, as a script or an agent sends it: straight
    // to the service, which answers a refused credential before the body and closes the connection.
    int postAs(const QString &path, const QString &bearer, const QJsonObject &body)
    {
        HttpRequest request;
        request.method = "POST";
        request.url =
            SiteLinks::appendingPath(SiteLinks::appendingPath(service->url(), QStringLiteral("api/agent")), path);
        request.setHeader("Authorization", "Bearer " + bearer.toUtf8());
        request.setHeader("Content-Type", "application/json");
        request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        // Borrows just the HTTP layer of `writer`; the credential is the header set above. The
        // status is all that is returned, which is enough to tell 201 from 401.
        return run(writer->http().send(std::move(request), CancelToken())).status;
    }
};

TEST_F(StoreAgentsTest, AgentKeyAddsADraftAnotherStoreSeesAndStopsWhenRevoked)
{
    // The spaces are part of the test: the same text is expected in the key, in the draft's label
    // and in the history.
    const QString name = QStringLiteral(" Cursor ");
    const QString key = run(store->createAgentKey(name));
    ASSERT_EQ(store->agentKeys().size(), 1);
    const AgentKey stored = store->agentKeys().first();
    EXPECT_EQ(stored.name, name) << "the name goes as typed";
    // Eleven characters are the "bv_" at the start and eight more, enough to recognise a key in a
    // list without being able to use it.
    EXPECT_EQ(stored.keyPrefix, key.left(11));
    const QJsonObject row = serverRows(*writer, QStringLiteral("agent_keys")).first().toObject();
    EXPECT_FALSE(row.contains(QStringLiteral("key_hash"))) << "the hash is never read back";
    // Searches the text of all the rows, so the full key would be found in whichever column it had
    // been stored.
    EXPECT_FALSE(QJsonDocument(serverRows(*writer, QStringLiteral("agent_keys"))).toJson().contains(key.toUtf8()));

    ASSERT_EQ(postAs(QStringLiteral("tasks"), key, QJsonObject{{QStringLiteral("title"), QStringLiteral("Fix CI")}}),
              201);
    // A second store with its own client shares nothing in memory with the first, so the draft can
    // only have reached it through the service.
    const std::unique_ptr<Store> other = makeServiceStore(signedInClient(SteadyClock::system()));
    run(other->refresh(true));
    ASSERT_EQ(other->tasks().size(), 1);
    const TaskItem draft = other->tasks().first();
    EXPECT_EQ(draft.status, TaskStatus::draft);
    EXPECT_EQ(draft.createdBy, u"agent");
    EXPECT_EQ(draft.agentKeyId, stored.id);
    EXPECT_EQ(draft.agentLabel, name);
    // The history is loaded separately from the tasks. The one entry must name the draft and show
    // the agent, not the user, as the one who acted.
    run(other->loadHistory());
    ASSERT_EQ(other->history().size(), 1);
    EXPECT_EQ(other->history().first().entityId, draft.id);
    EXPECT_EQ(other->history().first().actor, Activity::Actor::agent);
    EXPECT_EQ(other->history().first().agentLabel, name);

    // The call returns before the service has been told. The list changes first and the delete
    // follows in the background.
    store->revokeAgentKey(stored.id);
    EXPECT_TRUE(store->agentKeys().isEmpty()) << "the key leaves the list at once";
    // Has to come before the next post: until the row is gone from the service the key may still
    // be accepted, and the 401 would depend on timing.
    ASSERT_TRUE(waitUntil([&] { return serverRows(*writer, QStringLiteral("agent_keys")).isEmpty(); }));
    EXPECT_EQ(postAs(QStringLiteral("tasks"), key, QJsonObject{{QStringLiteral("title"), QStringLiteral("More")}}),
              401);
    // Asked again once the delete is through, to see that the key has not come back.
    EXPECT_TRUE(store->agentKeys().isEmpty());
}

TEST_F(StoreAgentsTest, FailedRevokeOrRouteDeletePutsTheRowBack)
{
    run(store->createAgentKey(QStringLiteral("First")));
    run(store->createAgentKey(QStringLiteral("Second")));
    const Webhook route = run(store->createWebhook(urlDraft()));
    // A copy of the list as it was. With two keys in it, the comparison further down also notices
    // a key that comes back in the wrong place.
    const QList<AgentKey> keys = store->agentKeys();
    // Refuses deletes of rows and nothing else. Other requests are forwarded, so whatever the
    // store reads again after the failure gets a real answer.
    proxy->setRule([](const ProxiedRequest &request) {
        if (request.method == "DELETE" && request.path().startsWith("/rest/v1/")) {
            return ServiceProxy::Action::answer(
                restRefusal(503, QStringLiteral("XX000"), QStringLiteral("The database is busy.")));
        }
        return ServiceProxy::Action::forward();
    });

    store->revokeAgentKey(keys.first().id);
    // Checked straight after the call, before any waiting: the key leaves the list first and
    // returns when the refusal arrives.
    EXPECT_EQ(store->agentKeys().size(), 1);
    ASSERT_TRUE(waitUntil([&] { return store->agentKeys().size() == 2; })) << "the key still works, so it shows";
    EXPECT_EQ(store->agentKeys(), keys) << "back in its place";
    EXPECT_TRUE(store->errorMessage().has_value());

    store->deleteWebhook(route.id);
    EXPECT_TRUE(store->webhooks().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return store->webhooks().size() == 1; }));
    // Compares the whole route, not just its id, so a row put back with a field missing would
    // fail.
    EXPECT_EQ(store->webhooks().first(), route);
    EXPECT_EQ(serverRows(*writer, QStringLiteral("webhooks")).size(), 1);

    // An empty rule ends the refusals, so the same delete can now go through. This shows that a
    // failed delete doesn't block a later one of the same row.
    proxy->setRule({});
    advance(std::chrono::seconds(1)); // the write queue's recovery refresh, which the next write of the row waits for
    store->deleteWebhook(route.id);
    ASSERT_TRUE(waitUntil([&] { return serverRows(*writer, QStringLiteral("webhooks")).isEmpty(); }));
    EXPECT_TRUE(store->webhooks().isEmpty());
}

TEST_F(StoreAgentsTest, ANullIdRevokesAndDeletesNothing)
{
    run(store->createAgentKey(QStringLiteral("Script")));
    run(store->createWebhook(urlDraft()));
    // The writes that set up the rows must be over before the spy is connected, or their signals
    // would be counted as if the null ids had caused them.
    ASSERT_TRUE(waitUntil([&] { return store->isIdle(); }));
    const QList<AgentKey> keys = store->agentKeys();
    const QList<Webhook> routes = store->webhooks();
    QSignalSpy queued(store.get(), &Store::writeQueuesChanged);

    // A default QUuid is the null id. The calls must return without queueing a write, and both the
    // store's lists and the service's rows are compared to show it.
    store->revokeAgentKey(QUuid());
    store->deleteWebhook(QUuid());
    EXPECT_TRUE(queued.isEmpty()) << "no write for a row that isn't one";
    EXPECT_TRUE(store->isIdle());
    EXPECT_EQ(store->agentKeys(), keys);
    EXPECT_EQ(store->webhooks(), routes);
    EXPECT_EQ(serverRows(*writer, QStringLiteral("agent_keys")).size(), 1);
    EXPECT_EQ(serverRows(*writer, QStringLiteral("webhooks")).size(), 1);
}

TEST_F(StoreAgentsTest, RoutesAreMadeChangedAndGivenCredentials)
{
    const Webhook mac = run(store->createWebhook(macDraft()));
    EXPECT_EQ(mac.model, QStringLiteral("opus")) << "the model is sent trimmed";
    EXPECT_EQ(mac.kind, Webhook::Kind::mac);
    const Webhook url = run(store->createWebhook(urlDraft()));
    EXPECT_EQ(idsOf(store->webhooks()), (QList<QUuid>{mac.id, url.id}));

    // Starts from the saved route, so the fields that are not touched below keep their values in
    // the update.
    RouteDraft renamed = RouteDraft::fromWebhook(mac);
    renamed.name = QStringLiteral("Codex on Mac");
    renamed.runner = AIRunner::codex;
    // An empty model in the draft stands for no model, so the saved route has nullopt there and
    // not an empty string.
    renamed.model.clear();
    const Webhook changed = run(store->updateWebhook(mac.id, renamed));
    EXPECT_EQ(changed.runner, AIRunner::codex);
    EXPECT_EQ(changed.model, std::nullopt);
    EXPECT_EQ(store->webhooks().first(), changed);

    // The rules of the route editor come back as the service's sentences, shown as they stand.
    RouteDraft nameless = macDraft(QStringLiteral("  "));
    EXPECT_EQ(delegationRefusal(store->createWebhook(nameless)), u"Give it a name.");
    RouteDraft credential = urlDraft();
    // The name of the parameter is what gets it refused; the value is a harmless single letter.
    credential.params.insert(QStringLiteral("bearer"), QStringLiteral("x"));
    EXPECT_EQ(delegationRefusal(store->updateWebhook(url.id, credential)),
              u"“bearer” looks like a credential. Use the route's secret for that.");
    // A random id that belongs to no route, with a draft that is otherwise valid, so the refusal
    // is about the id.
    EXPECT_EQ(delegationRefusal(store->updateWebhook(QUuid::createUuid(), urlDraft())), u"There's no such route.");
    EXPECT_EQ(store->webhooks().size(), 2) << "refusals change nothing";

    // The credential comes back with its text in an optional: a rotation for the Mac route fills
    // the token, while the calls for the URL route further down fill the secret. The route in the
    // store keeps just the hint.
    const RouteCredential first = run(store->rotateWebhookToken(mac.id));
    ASSERT_TRUE(first.token.has_value());
    EXPECT_EQ(store->webhooks().first().secretHint, first.hint);
    const QString inbound = QStringLiteral("inbound/") + mac.id.toString(QUuid::WithoutBraces).toLower();
    const QJsonObject prompt{{QStringLiteral("prompt"), QStringLiteral("Triage the inbox")}};
    EXPECT_EQ(postAs(inbound, *first.token, prompt), 201);
    const RouteCredential second = run(store->rotateWebhookToken(mac.id));
    EXPECT_EQ(postAs(inbound, *first.token, prompt), 401) << "the old token fails at once";
    EXPECT_EQ(postAs(inbound, *second.token, prompt), 201);
    // Three prompts were posted and two accepted. The one sent with the old token must leave no
    // row behind.
    EXPECT_EQ(serverRows(*writer, QStringLiteral("delegate_dispatches")).size(), 2);

    // With no secret given, one is generated and returned. The "bvs_" at the start tells it apart
    // from a secret chosen by the user, which comes back as it was given.
    const RouteCredential generated = run(store->setWebhookSecret(url.id, std::nullopt));
    ASSERT_TRUE(generated.secret.has_value());
    EXPECT_TRUE(generated.secret->startsWith(QStringLiteral("bvs_")));
    EXPECT_EQ(store->webhooks().last().secretHint, generated.hint);
    // Exactly 16 characters, the shortest allowed. The next call drops the last one and is refused
    // with 15.
    const RouteCredential given = run(store->setWebhookSecret(url.id, QStringLiteral("0123456789abcdef")));
    EXPECT_EQ(given.secret, QStringLiteral("0123456789abcdef"));
    EXPECT_EQ(delegationRefusal(store->setWebhookSecret(url.id, QStringLiteral("0123456789abcde"))),
              u"A secret is at least 16 characters, without spaces.");
    // Still the hint of the 16-character secret: the refused one has replaced nothing.
    EXPECT_EQ(store->webhooks().last().secretHint, given.hint);
    run(store->clearWebhookSecret(url.id));
    EXPECT_EQ(store->webhooks().last().secretHint, std::nullopt);
    for (const QJsonValue row : serverRows(*writer, QStringLiteral("webhooks"))) {
        if (row.toObject().value(QStringLiteral("kind")) == QStringLiteral("url")) {
            // isNull() is false for a key that is missing, so the column has to be in the row and
            // hold null. The Mac route is passed over because its token hint is still set.
            EXPECT_TRUE(row.toObject().value(QStringLiteral("secret_hint")).isNull());
        }
    }
}

TEST_F(StoreAgentsTest, RefusalsReadTheSitesSentenceOrTheFallback)
{
    const QString fallback = QStringLiteral("Tandro couldn't save that. Please try again.");
    struct Case
    {
        const char *name;
        QByteArray answer;
        QString sentence;
    };
    // The answer's own sentence is shown in the first case alone. A single number beside the
    // sentence is enough for the fallback, and so is a sentence under another key. The HTML page
    // is written out by hand because jsonAnswer() would label it as JSON; its body is 13 bytes
    // long.
    const Case cases[] = {
        {"sentence under error", jsonAnswer(400, R"({"error":"That route is busy."})"),
         QStringLiteral("That route is busy.")},
        {"HTML page",
         "HTTP/1.1 500 Oops\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: 13\r\n\r\n"
         "<h1>down</h1>",
         fallback},
        {"empty body", jsonAnswer(500, ""), fallback},
        {"error beside a number", jsonAnswer(500, R"({"error":"Broken.","code":5})"), fallback},
        {"no error key", jsonAnswer(404, R"({"message":"Not here."})"), fallback},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Answers whatever the store sends, so the call never reaches the service and a random
        // route id will do. The rule refers to `c`, which lives in an array that outlasts the
        // loop, and the next round replaces it.
        proxy->setRule([&](const ProxiedRequest &) { return ServiceProxy::Action::answer(c.answer); });
        EXPECT_EQ(delegationRefusal(store->rotateWebhookToken(QUuid::createUuid())), c.sentence);
    }
    proxy->setRule({});

    proxy->clearRequests();
    // The inner run() finishes creating the route before the rotation is sent, so the rotation is
    // the last request in the list.
    run(store->rotateWebhookToken(run(store->createWebhook(macDraft())).id));
    const QList<ProxiedRequest> sent = proxy->requests();
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.last().body, "{}") << "a token rotation sends an empty object";
    // The store's own requests put the id in upper case, while the inbound path in the previous
    // test uses lower case.
    const QByteArray id = store->webhooks().first().id.toString(QUuid::WithoutBraces).toUpper().toUtf8();
    EXPECT_TRUE(sent.last().target.contains(QByteArray("/api/agent/webhooks/" + id + "/token")))
        << "route ids go upper case in paths";
}

TEST_F(StoreAgentsTest, WorkingFoldersLoadChangeAndClearForEveryMacAndOne)
{
    const QUuid project = uid(2, 1);
    const QUuid mac = uid(5, 1);
    // The folder rules depend on the real home folder of whoever runs the test, so paths inside it
    // are built from this and not written out.
    const QString home = QDir::homePath();
    // The third argument picks the scope: nullopt for every Mac, an id for that Mac alone. Spaces
    // and a tab surround the path to show that they are trimmed.
    run(store->setProjectFolder(QStringLiteral("  ~/code/site\t"), project, std::nullopt));
    run(store->setProjectFolder(home + QStringLiteral("/code/site-mac"), project, mac));
    EXPECT_EQ(store->projectFolder(project, std::nullopt), QStringLiteral("~/code/site")) << "trimmed";
    EXPECT_EQ(store->projectFolder(project, mac), home + QStringLiteral("/code/site-mac"));
    // The project has a folder for every Mac, yet asking for a Mac without an entry of its own
    // gives nothing. A caller that wants the general folder has to ask for it.
    EXPECT_EQ(store->projectFolder(project, uid(5, 2)), std::nullopt) << "no fall-back between the two";

    const std::unique_ptr<Store> other = makeServiceStore(signedInClient(SteadyClock::system()));
    run(other->loadProjectFolders());
    EXPECT_EQ(other->projectFolders(), store->projectFolders());
    EXPECT_EQ(other->deviceProjectFolders(), store->deviceProjectFolders());

    // The home folder itself is allowed, and a second call for the same project and Mac replaces
    // the first folder.
    run(store->setProjectFolder(QStringLiteral("~"), project, mac));
    run(other->loadProjectFolders());
    EXPECT_EQ(other->projectFolder(project, mac), QStringLiteral("~"));

    // Refused folders name what is wrong and send nothing.
    proxy->clearRequests();
    struct Case
    {
        const char *name;
        QString folder;
        QString sentence;
    };
    const QString rule = QStringLiteral("A folder is ~, ~/something or a full path starting with /.");
    // The sibling has the home path as its first characters, as /home/ada2/x has /home/ada, so
    // comparing the start of the text would wrongly take it for a folder inside. The line break is
    // not trimmed as spaces and tabs are. The last path has a valid form but is 2 + 499 = 501
    // characters long.
    const Case refused[] = {
        {"root", QStringLiteral("/"), QStringLiteral("/ is outside your home folder. Pick a folder inside it.")},
        {"outside home", QStringLiteral("/etc"),
         QStringLiteral("/etc is outside your home folder. Pick a folder inside it.")},
        {"climbing out of home", QStringLiteral("~/../.."),
         QStringLiteral("~/../.. is outside your home folder. Pick a folder inside it.")},
        {"a sibling of home", home + QStringLiteral("2/x"),
         home + QStringLiteral("2/x is outside your home folder. Pick a folder inside it.")},
        {"relative", QStringLiteral("code/site"), rule},
        {"tilde and a name", QStringLiteral("~bob/code"), rule},
        {"ends in a line break", QStringLiteral("~/code\n"), rule},
        {"501 characters", QStringLiteral("~/") + QString(499, u'a'), rule},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(delegationRefusal(store->setProjectFolder(c.folder, project, std::nullopt)), c.sentence);
        // The same refusal for a single Mac: no fourth argument says which Mac this one is, so the
        // rule about the home folder holds here too.
        EXPECT_EQ(delegationRefusal(store->setProjectFolder(c.folder, project, mac)), c.sentence);
    }
    EXPECT_TRUE(proxy->requests().isEmpty());
    EXPECT_EQ(store->projectFolder(project, std::nullopt), QStringLiteral("~/code/site"));

    // Another Mac's home is not this one's: a folder for it need only follow the path rule. This Mac's folder and
    // the folder for every Mac still have to lie inside this home.
    const QUuid thisMac = uid(5, 9);
    // The fourth argument says which Mac this is. Here the folder is for a different one, so a
    // path that need not exist under this home is accepted.
    run(store->setProjectFolder(QStringLiteral("/Users/ada/site"), project, mac, thisMac));
    EXPECT_EQ(store->projectFolder(project, mac), QStringLiteral("/Users/ada/site"));
    const QString outside = QStringLiteral("/etc is outside your home folder. Pick a folder inside it.");
    EXPECT_EQ(delegationRefusal(store->setProjectFolder(QStringLiteral("/etc"), project, thisMac, thisMac)), outside);
    EXPECT_EQ(delegationRefusal(store->setProjectFolder(QStringLiteral("/etc"), project, std::nullopt, thisMac)),
              outside);
    // Being for another Mac lifts the rule about the home folder but not the one about the form,
    // so a relative path is still refused.
    EXPECT_EQ(delegationRefusal(store->setProjectFolder(QStringLiteral("code"), project, mac, thisMac)), rule);

    // Nothing is left after trimming, and that clears the folder. The empty string further down
    // does the same for every Mac.
    run(store->setProjectFolder(QStringLiteral(" \t "), project, mac));
    EXPECT_EQ(store->projectFolder(project, mac), std::nullopt);
    EXPECT_TRUE(store->deviceProjectFolders().contains(project)) << "the project's entry stays, empty";
    run(store->setProjectFolder(QString(), project, std::nullopt));
    EXPECT_EQ(store->projectFolder(project, std::nullopt), std::nullopt);
    // A store that loads afresh finds no rows and so has no entry for the project, while the store
    // that cleared the folder keeps an empty one. Code that reads deviceProjectFolders() has to
    // treat both as no folder.
    run(other->loadProjectFolders());
    EXPECT_TRUE(other->projectFolders().isEmpty());
    EXPECT_TRUE(other->deviceProjectFolders().isEmpty());
}

TEST(AgentKeyToken, IsAUrlSafeKeyFromTheSecureSourceOrNone)
{
    const QString key = makeAgentKeyToken();
    EXPECT_TRUE(key.startsWith(QStringLiteral("bv_")));
    // Three characters for "bv_" and 43 more, which is the length of 32 bytes in Base64 without
    // padding: 256 bits at 6 bits a character, rounded up.
    EXPECT_EQ(key.size(), 46);
    // These are the characters of ordinary Base64 that have a meaning of their own in a URL.
    EXPECT_FALSE(key.contains(u'+') || key.contains(u'/') || key.contains(u'='));
    EXPECT_NE(makeAgentKeyToken(), key);
    // The well-known SHA-256 result for "abc", written in lower-case hex, so both the hash and its
    // spelling are fixed.
    EXPECT_EQ(sha256Hex(QStringLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // The random source can be passed in, which lets the test use one that reports failure and
    // fills nothing.
    EXPECT_THROW(makeAgentKeyToken([](char *, std::size_t) { return false; }), AppError)
        << "a failing source is an error, never a weaker key";
}

} // namespace
} // namespace tandro::test
