// The agent API over loopback: its route table's credentials and answer form, and the deletion of an account with
// everything in it, while every other account stays as it was.
#include "ServiceTestSupport.h"

#include "service/Database.h"
#include "service/Secrets.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace tandro::service::test {
namespace {

// Runs a real service on a temporary folder and talks to it over HTTP, a realtime feed and a raw
// socket, then compares the answers with what its database and storage folder hold. The tests fill
// accounts through the public routes, delete one with DELETE on the account route, and check that
// its rows, files, tokens and pending uploads are gone while a second account keeps its own.
// Counting rows stops and restarts the service, so the order of counting, listening and checking
// files matters.
constexpr QLatin1StringView Account("/api/agent/account");
// Callers append the owner's user id and then a path, so each user's objects lie under a folder
// named after that id.
constexpr QLatin1StringView Bucket("/storage/v1/object/task-files-locked/");

// An agent API failure: a JSON object whose every value is a string, with the sentence under "error".
void expectAgentError(const Reply &reply, int status)
{
    EXPECT_EQ(reply.status, status) << reply.body.constData();
    EXPECT_TRUE(reply.header("Content-Type").startsWith("application/json"));
    const QJsonObject body = reply.object();
    // A fatal check leaves only this helper; the calling test goes on to its next statement.
    ASSERT_TRUE(body.contains(QStringLiteral("error"))) << reply.body.constData();
    for (auto it = body.begin(); it != body.end(); ++it) {
        EXPECT_TRUE(it.value().isString()) << it.key().toStdString();
    }
    const QString sentence = body.value(QStringLiteral("error")).toString();
    // The emptiness test comes first because back() must not be called on an empty string.
    EXPECT_TRUE(!sentence.isEmpty() && sentence.back() == u'.') << sentence.toStdString();
}

// Adds two helpers to the service fixture: fill() gives a user rows in the tables and a stored
// file, and rowsOf() counts what the database holds for that user, so a test can compare the state
// before and after a deletion.
class AgentApiTest : public ServiceTest
{
protected:
    // Rows of `user` in the tables a user fills, through the same doors the app uses.
    void fill(const User &user)
    {
        const Client api = clientFor(user);
        const QString task = newId();
        const QString project = newId();
        const auto created = [](const Reply &reply) { EXPECT_EQ(reply.status, 201) << reply.body.constData(); };
        // The project is made first because the task and the agent folder below refer to it by id;
        // the attachment refers to the task in the same way.
        created(
            api.post(QStringLiteral("/rest/v1/projects"), QJsonObject{{QStringLiteral("id"), project},
                                                                      {QStringLiteral("name"), QStringLiteral("Home")},
                                                                      {QStringLiteral("color"), QStringLiteral("blue")},
                                                                      {QStringLiteral("position"), 1}}));
        QJsonObject row = taskRow(task, QStringLiteral("Write"));
        row.insert(QStringLiteral("project_id"), project);
        created(api.post(QStringLiteral("/rest/v1/tasks"), row));
        created(api.post(QStringLiteral("/rest/v1/task_attachments"),
                         QJsonObject{{QStringLiteral("id"), newId()},
                                     {QStringLiteral("task_id"), task},
                                     {QStringLiteral("url"), QStringLiteral("https://example.com")},
                                     {QStringLiteral("title"), QStringLiteral("Example")},
                                     {QStringLiteral("kind"), QStringLiteral("link")}}));
        created(api.post(QStringLiteral("/rest/v1/custom_filters"),
                         QJsonObject{{QStringLiteral("id"), newId()},
                                     {QStringLiteral("name"), QStringLiteral("Mine")},
                                     {QStringLiteral("query"), QJsonObject()},
                                     {QStringLiteral("position"), 1}}));
        created(api.post(
            QStringLiteral("/rest/v1/agent_keys"),
            QJsonObject{{QStringLiteral("name"), QStringLiteral("CI")},
                        {QStringLiteral("key_hash"), sha256Hex(user.id.toUtf8())}, // unique: two users never share one
                        {QStringLiteral("key_prefix"), QStringLiteral("bv_abcdefgh")}}));
        created(api.post(QStringLiteral("/rest/v1/agent_project_folders"),
                         QJsonObject{{QStringLiteral("project_id"), project},
                                     {QStringLiteral("folder"), QStringLiteral("/srv/home")}}));
        // An upload answers 200 rather than 201, so it is checked by itself and not through
        // created().
        const Reply stored = api.send("POST", Bucket + user.id + QStringLiteral("/t/notes.txt"), "hello",
                                      {{"Content-Type", "text/plain"}});
        EXPECT_EQ(stored.status, 200) << stored.body.constData();
        // Integer division accepts any success status: 200 and 204 both give 2.
        EXPECT_EQ(api.post(QStringLiteral("/rest/v1/rpc/complete_onboarding"),
                           QJsonObject{{QStringLiteral("p_user_id"), user.id}})
                          .status /
                      100,
                  2);
    }

    // How many rows each table of the database holds for `userId` (in "user_id" or "owner", or the auth user's
    // own "id"), read from the file with the service stopped, so a table added later is counted without anyone
    // listing it here.
    QHash<QString, qint64> rowsOf(const QString &userId)
    {
        // Stopping the service ends its open connections, so a test that listens to the feed has
        // to count first and join afterwards.
        m_service->stop();
        QHash<QString, qint64> counts;
        {
            // The inner block ends this object's life before the service starts again on the same
            // file.
            Database db;
            db.open(QDir(m_folder.path()).filePath(QStringLiteral("service.sqlite3")));
            for (const SqlRow &table :
                 db.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
                const QString name = table.front().toString();
                for (const SqlRow &column : db.query(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {name})) {
                    const QString key = column.front().toString();
                    // Only in auth_users is "id" the user's own id; elsewhere it identifies the
                    // row, so it is not compared there.
                    if (key == u"user_id" || key == u"owner" || (name == u"auth_users" && key == u"id")) {
                        // Names come from the database's own catalogue, never from outside.
                        const qint64 count =
                            db.query(QStringLiteral("SELECT count(*) FROM \"%1\" WHERE \"%2\" = ?").arg(name, key),
                                     {userId})
                                .front()
                                .front()
                                .toLongLong();
                        // Tables without a match are left out, so a user with nothing left gives
                        // an empty hash, which the tests compare against.
                        if (count > 0) {
                            counts.insert(name, count);
                        }
                    }
                }
            }
        }
        m_service->start();
        return counts;
    }
};

// Follows one deletion from every side: row counts before and after, the changes the feed sends,
// the credentials that must stop working, and a new account under the same address. Grace has the
// same kinds of rows, so a delete that reaches too far shows up in hers.
TEST_F(AgentApiTest, DeletingAnAccountRemovesEverythingOfItAndNothingElse)
{
    const User ada = signUp(QStringLiteral("ada@example.com"));
    const User grace = signUp(QStringLiteral("grace@example.com"));
    fill(ada);
    fill(grace);
    // Signed while the account still exists and valid for 600 seconds, so that its refusal later
    // comes from the deletion and not from its running out.
    const QString signedFile = clientFor(ada)
                                   .post(QStringLiteral("/storage/v1/object/sign/task-files-locked/") + ada.id +
                                             QStringLiteral("/t/notes.txt"),
                                         QJsonObject{{QStringLiteral("expiresIn"), 600}})
                                   .object()
                                   .value(QStringLiteral("signedURL"))
                                   .toString();
    // An empty link would be refused later as well and make that check pass for the wrong reason.
    ASSERT_FALSE(signedFile.isEmpty());
    const QHash<QString, qint64> adaBefore = rowsOf(ada.id);
    const QHash<QString, qint64> graceBefore = rowsOf(grace.id);
    // Without rows in these tables beforehand, finding none after the deletion would prove
    // nothing.
    for (const char *table : {"tasks", "projects", "task_attachments", "custom_filters", "user_settings", "agent_keys",
                              "agent_project_folders", "storage_objects", "onboarding", "auth_users", "auth_sessions",
                              "auth_refresh_tokens"}) {
        EXPECT_GT(adaBefore.value(QString::fromLatin1(table)), 0) << table << ": the fixture should fill it";
    }

    // Ada watches her own rows while the account goes.
    RealtimeClient feed(*m_service);
    // Only these four tables are registered, each for Ada's id, so the rows deleted from the other
    // tables are not expected on the feed.
    const QJsonObject joined = feed.join(QStringLiteral("realtime:store-") + ada.id,
                                         QJsonArray{registration(QStringLiteral("tasks"), ada.id),
                                                    registration(QStringLiteral("projects"), ada.id),
                                                    registration(QStringLiteral("task_attachments"), ada.id),
                                                    registration(QStringLiteral("custom_filters"), ada.id)},
                                         ada.accessToken);
    ASSERT_EQ(joined.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));

    const Reply deleted = clientFor(ada).remove(Account);
    ASSERT_EQ(deleted.status, 204) << deleted.body.constData();
    EXPECT_TRUE(deleted.body.isEmpty());

    // One DELETE change per row, and nothing else.
    QStringList deletedTables;
    // A message is an array with the event name at index 3 and its payload at index 4. The loop
    // stops at the fourth change, or when none comes for 2,000 ms; a missing change then leaves
    // the list short and the comparison fails.
    while (const auto change = feed.waitFor(
               [](const QJsonArray &message) { return message.at(3).toString() == u"postgres_changes"; }, 2000)) {
        const QJsonObject data = change->at(4).toObject().value(QStringLiteral("data")).toObject();
        EXPECT_EQ(data.value(QStringLiteral("type")).toString(), QStringLiteral("DELETE"));
        deletedTables.append(data.value(QStringLiteral("table")).toString());
        if (deletedTables.size() == 4) {
            break;
        }
    }
    // The order in which the tables are emptied is not part of the check.
    deletedTables.sort();
    EXPECT_EQ(deletedTables, (QStringList{QStringLiteral("custom_filters"), QStringLiteral("projects"),
                                          QStringLiteral("task_attachments"), QStringLiteral("tasks")}));

    // Her tokens are dead at once: the access token, the refresh token, the signed file link; she can't sign in.
    expectAgentError(clientFor(ada).remove(Account), 401);
    EXPECT_EQ(clientFor(ada).get(QStringLiteral("/rest/v1/tasks")).status, 401);
    // The token route answers a refused grant with 400, where the routes above answer a dead
    // access token with 401.
    EXPECT_EQ(client()
                  .post(QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                        QJsonObject{{QStringLiteral("refresh_token"), ada.refreshToken}})
                  .status,
              400);
    EXPECT_EQ(client()
                  .post(QStringLiteral("/auth/v1/token?grant_type=password"),
                        QJsonObject{{QStringLiteral("email"), ada.email}, {QStringLiteral("password"), ada.password}})
                  .status,
              400);
    // The signed link is relative to the storage root, so the prefix is added here.
    EXPECT_NE(Client(m_service->url(), QString()).get(QStringLiteral("/storage/v1") + signedFile).status, 200);

    // Nothing of hers is left in any table; Grace's rows are all there.
    EXPECT_EQ(rowsOf(ada.id), (QHash<QString, qint64>()));
    // The whole hash is compared, so one row more or less in any counted table fails, sessions and
    // refresh tokens included.
    EXPECT_EQ(rowsOf(grace.id), graceBefore);
    EXPECT_EQ(clientFor(grace).get(QStringLiteral("/rest/v1/tasks?select=title")).array().size(), 1);

    // The address is free again, for a new account that starts empty.
    const User again = signUp(ada.email);
    // A fresh id means that nothing still stored under the old one could turn up in the new
    // account.
    EXPECT_NE(again.id, ada.id);
    EXPECT_TRUE(clientFor(again).get(QStringLiteral("/rest/v1/tasks")).array().isEmpty());
}

// Deletes an account while three upload tickets are open: one whose request has already begun and
// two that are used only afterwards. None may succeed or leave a row or file behind.
TEST_F(AgentApiTest, UploadsUnderWayWhenTheAccountGoesLeaveNothingBehind)
{
    const User ada = signUp(QStringLiteral("ada@example.com"));
    const User grace = signUp(QStringLiteral("grace@example.com"));
    ASSERT_EQ(
        clientFor(grace)
            .send("POST", Bucket + grace.id + QStringLiteral("/t/kept.txt"), "kept", {{"Content-Type", "text/plain"}})
            .status,
        200);
    // The agent's upload route takes a task id, so the task has to exist before a ticket is asked
    // for.
    const QString task = newId();
    ASSERT_EQ(clientFor(ada).post(QStringLiteral("/rest/v1/tasks"), taskRow(task, QStringLiteral("Write"))).status,
              201);
    // The target (path and query) of an upload URL the agent API hands out.
    const auto agentTicket = [&]() -> QString {
        const QUrl url(clientFor(ada)
                           .post(QStringLiteral("/api/agent/uploads"),
                                 QJsonObject{{QStringLiteral("task_id"), task.toLower()},
                                             {QStringLiteral("file_name"), QStringLiteral("late.txt")},
                                             {QStringLiteral("content_type"), QStringLiteral("text/plain")},
                                             {QStringLiteral("byte_size"), 5}})
                           .object()
                           .value(QStringLiteral("upload_url"))
                           .toString());
        // The requests below take a target without scheme and host. Full encoding keeps the token
        // exactly as it stands in the URL.
        return url.path(QUrl::FullyEncoded) + u'?' + url.query(QUrl::FullyEncoded);
    };
    const QString inFlight = agentTicket();
    const QString afterwards = agentTicket();
    const QString storageTicket =
        QStringLiteral("/storage/v1") + clientFor(ada)
                                            .post(QStringLiteral("/storage/v1/object/upload/sign/task-files-locked/") +
                                                      ada.id + QStringLiteral("/t/late.txt"),
                                                  QJsonObject())
                                            .object()
                                            .value(QStringLiteral("url"))
                                            .toString();
    // A target without a token would be refused anyway, and the checks below would pass without
    // testing a ticket.
    ASSERT_TRUE(inFlight.contains(QStringLiteral("token=")) && afterwards.contains(QStringLiteral("token=")) &&
                storageTicket.contains(QStringLiteral("token=")));

    // One PUT's head is accepted before the account goes; its body arrives after.
    RawConnection put(m_service->url());
    // "Expect: 100-continue" makes the service answer the head alone, which gives a fixed moment
    // between head and body in which to delete the account. The length of 5 matches "hello", sent
    // later.
    put.write("PUT " + inFlight.toUtf8() + " HTTP/1.1\r\nHost: " + m_service->url().authority().toUtf8() +
              "\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
    ASSERT_TRUE(put.waitForContinue());
    ASSERT_EQ(clientFor(ada).remove(Account).status, 204);
    put.write("hello");
    const Reply late = put.waitForAnswer();
    // A status of 0 has to be ruled out by itself, since 0 / 100 is 0 and would pass the next
    // check.
    EXPECT_NE(late.status, 0);
    EXPECT_NE(late.status / 100, 2) << late.body.constData();
    // The others come whole after it.
    for (const QString &target : {afterwards, storageTicket}) {
        SCOPED_TRACE(target.toStdString());
        // Sent without Ada's access token, so the token in the target has to carry the request.
        const Reply reply = client().send("PUT", target, "hello", {{"Content-Type", "text/plain"}, {"apikey", ""}});
        EXPECT_NE(reply.status / 100, 2) << reply.body.constData();
    }

    // No object and no file of hers is left; Grace's is.
    const QDir files(QDir(m_folder.path()).filePath(QStringLiteral("storage")));
    // The one file is Grace's; a late upload that left its bytes behind would make it 2. This must
    // come before rowsOf(), which restarts the service, because a start clears away objects
    // without an account and would hide such a file.
    EXPECT_EQ(files.entryList(QDir::Files).size(), 1);
    EXPECT_EQ(rowsOf(ada.id), (QHash<QString, qint64>()));
    EXPECT_EQ(clientFor(grace).get(Bucket + grace.id + QStringLiteral("/t/kept.txt")).body, "kept");
}

// Plants a row and a file for an owner that has no account, next to a real user's object, and
// expects the next start to remove the first and keep the second.
TEST_F(AgentApiTest, StoredObjectsWhoseAccountIsGoneAreCleanedUp)
{
    const User grace = signUp(QStringLiteral("grace@example.com"));
    ASSERT_EQ(
        clientFor(grace)
            .send("POST", Bucket + grace.id + QStringLiteral("/t/kept.txt"), "kept", {{"Content-Type", "text/plain"}})
            .status,
        200);
    // An object left behind by an account that is gone, as an earlier version of the service could leave one.
    const QString ghost = newId().toLower();
    const QString objectId = newId().toLower();
    // The file is named after the object's id, not its path in the bucket, so the row and the file
    // must use the same id.
    const QString file = QDir(m_folder.path()).filePath(QStringLiteral("storage/") + objectId);
    {
        Database db;
        db.open(QDir(m_folder.path()).filePath(QStringLiteral("service.sqlite3")));
        // Nobody can sign in as this owner, so the row is written straight into the database. It
        // takes the form of an upload: the name begins with the owner's id, and the size of 4
        // matches the text "left".
        db.execute(QStringLiteral("INSERT INTO storage_objects (id, bucket_id, name, owner, content_type, byte_size, "
                                  "etag, created_at, updated_at) VALUES (?, 'task-files-locked', ?, ?, 'text/plain', "
                                  "4, 'e', '2026-01-01T00:00:00.000000Z', '2026-01-01T00:00:00.000000Z')"),
                   {objectId, QString(ghost + QStringLiteral("/t/left.txt")), ghost});
        QFile left(file);
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        left.write("left");
    }
    // The clean-up runs when the service starts, so the planted object goes only now.
    restart();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(rowsOf(ghost), (QHash<QString, qint64>()));
    EXPECT_EQ(clientFor(grace).get(Bucket + grace.id + QStringLiteral("/t/kept.txt")).body, "kept");
}

// Sends requests that must be refused, for their credentials, body, method or path, and then shows
// that the account came through them and can still be deleted.
TEST_F(AgentApiTest, RefusalsAreSentencesUnderError)
{
    const User ada = signUp(QStringLiteral("ada@example.com"));
    clientFor(ada).post(QStringLiteral("/rest/v1/tasks"), taskRow(newId(), QStringLiteral("Keep")));

    Client anonymous = client();
    expectAgentError(anonymous.remove(Account), 401);
    // The publishable key is a real key of the service but stands for no user, so it can't delete
    // an account.
    anonymous.setToken(m_service->publishableKey());
    expectAgentError(anonymous.remove(Account), 401);
    anonymous.setToken(QStringLiteral("not.a.token"));
    expectAgentError(anonymous.remove(Account), 401);
    QString forged = ada.accessToken;
    // An 'A' becomes 'B' and anything else becomes 'A', so the token differs from the real one
    // whatever stood there.
    forged[forged.size() - 2] = forged[forged.size() - 2] == u'A' ? u'B' : u'A';
    anonymous.setToken(forged);
    expectAgentError(anonymous.remove(Account), 401);

    // The token is good here; the body alone causes the refusal, and it must come before anything
    // is deleted.
    expectAgentError(clientFor(ada).send("DELETE", Account, "{not json", {{"Content-Type", "application/json"}}), 400);
    // A known path with the wrong method gives 405, while an unknown path gives 404.
    expectAgentError(clientFor(ada).get(Account), 405);
    expectAgentError(clientFor(ada).get(QStringLiteral("/api/agent/no-such-route")), 404);

    // A signed-out session's token no longer deletes anything.
    const User other = signUp(QStringLiteral("grace@example.com"));
    // Only the session ends and the account stays, so the refusal that follows is due to the dead
    // session.
    ASSERT_EQ(clientFor(other).send("POST", QStringLiteral("/auth/v1/logout?scope=local")).status, 204);
    expectAgentError(clientFor(other).remove(Account), 401);

    EXPECT_EQ(clientFor(ada).get(QStringLiteral("/rest/v1/tasks")).array().size(), 1) << "nothing was deleted";
    // The same token succeeds now, so the 400, 405 and 404 above came from the requests and not
    // from the token.
    EXPECT_EQ(clientFor(ada).remove(Account).status, 204);
}

} // namespace
} // namespace tandro::service::test
