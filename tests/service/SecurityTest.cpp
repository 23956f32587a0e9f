// Row security: a second user sees, counts, changes and receives nothing of the first user's rows, whatever the
// request names; the publishable key alone reaches only auth and the support form; and credentials are judged from
// a request's head, before any of its body is read.
#include "ServiceTestSupport.h"

#include "support/TestSupport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace tandro::service::test {
namespace {

// Fixture with two accounts and one task that belongs to the first. The tests act as the second
// account, or as nobody, and then look through the owner's eyes to see whether anything changed.
class SecurityTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        m_owner = signUp(QStringLiteral("owner@example.com"));
        m_other = signUp(QStringLiteral("other@example.com"));
        m_taskId = newId();
        const Reply inserted =
            clientFor(m_owner).post(QStringLiteral("/rest/v1/tasks"), taskRow(m_taskId, QStringLiteral("Private")));
        // A fatal failure here makes GoogleTest skip the test body. Without the owner's row, "the
        // other user sees nothing" would hold for the wrong reason.
        ASSERT_EQ(inserted.status, 201) << inserted.body.constData();
    }

    // Reads the row back as its owner. It gives an empty object when the row is gone, so a
    // comparison of the title fails cleanly instead of calling first() on an empty array.
    QJsonObject ownersTask() const
    {
        const Reply reply = clientFor(m_owner).get(QStringLiteral("/rest/v1/tasks?id=eq.") + m_taskId);
        return reply.array().isEmpty() ? QJsonObject() : reply.array().first().toObject();
    }

    User m_owner;
    User m_other;
    QString m_taskId;
};

TEST_F(SecurityTest, AnotherUserCannotReadCountChangeOrDelete)
{
    const Client other = clientFor(m_other);
    const QString byId = QStringLiteral("/rest/v1/tasks?id=eq.") + m_taskId;

    // Another user's row is treated as absent: the answer is an empty list and not an error.
    // Filtering by the owner's id, as below, must make no difference.
    EXPECT_EQ(other.get(byId).array().size(), 0);
    EXPECT_EQ(other.get(QStringLiteral("/rest/v1/tasks?user_id=eq.") + m_owner.id).array().size(), 0);
    const Reply counted = other.send("HEAD", QStringLiteral("/rest/v1/tasks"), {}, {{"Prefer", "count=exact"}});
    // The part after the slash is the total. It has to be 0, as a total of 1 would reveal that the
    // hidden row exists even though no row is sent.
    EXPECT_EQ(counted.header("Content-Range"), "*/0");

    // Asking for the representation makes the service return the rows it changed. An update that
    // matches none still succeeds, hence status 200 with an empty array.
    const Reply patched = other.patch(byId, QJsonObject{{QStringLiteral("title"), QStringLiteral("Mine now")}},
                                      {{"Prefer", "return=representation"}});
    EXPECT_EQ(patched.status, 200);
    EXPECT_EQ(patched.array().size(), 0);
    const Reply deleted = other.remove(byId, {{"Prefer", "return=representation"}});
    EXPECT_EQ(deleted.array().size(), 0);
    // The empty replies show what the other user was told; this read shows what really happened.
    // It covers both the update and the delete, since a missing row would give an empty title.
    EXPECT_EQ(ownersTask().value(QStringLiteral("title")).toString(), u"Private");
}

TEST_F(SecurityTest, BodiesNamingAnotherUserAreRefused)
{
    const Client other = clientFor(m_other);
    QJsonObject stolen = taskRow(newId(), QStringLiteral("Planted"));
    // Upper case checks that the refusal doesn't hang on how the id is written.
    stolen.insert(QStringLiteral("user_id"), m_owner.id.toUpper());
    const Reply planted = other.post(QStringLiteral("/rest/v1/tasks"), stolen);
    EXPECT_EQ(planted.status, 403);
    // 42501 is PostgreSQL's code for insufficient privilege. Clients see it here with status 403;
    // without a signed-in user the same code comes with 401.
    EXPECT_EQ(planted.object().value(QStringLiteral("code")).toString(), u"42501");

    // Moving one's own row to another account is refused too.
    const QString own = newId();
    other.post(QStringLiteral("/rest/v1/tasks"), taskRow(own, QStringLiteral("Own")));
    EXPECT_EQ(
        other.patch(QStringLiteral("/rest/v1/tasks?id=eq.") + own, QJsonObject{{QStringLiteral("user_id"), m_owner.id}})
            .status,
        403);

    // An upsert that collides with the owner's row is refused, never merged into it.
    const Reply merged = other.post(QStringLiteral("/rest/v1/tasks?on_conflict=id"),
                                    taskRow(m_taskId.toLower(), QStringLiteral("Overwritten")),
                                    {{"Prefer", "resolution=merge-duplicates,return=representation"}});
    // The id is lower-cased before it is sent and must still meet the owner's row. Although the
    // request asks for duplicates to be merged, a row of another account gives 409 with 23505,
    // PostgreSQL's code for a unique violation.
    EXPECT_EQ(merged.status, 409) << merged.body.constData();
    EXPECT_EQ(merged.object().value(QStringLiteral("code")).toString(), u"23505");
    EXPECT_EQ(ownersTask().value(QStringLiteral("title")).toString(), u"Private");

    // One row is the task from SetUp. A second would mean that the planted row, or the one whose
    // `user_id` was changed, had landed in the owner's account.
    EXPECT_EQ(clientFor(m_owner).get(QStringLiteral("/rest/v1/tasks")).array().size(), 1);
}

TEST_F(SecurityTest, ListenerIdsAreKeptApartPerAccount)
{
    // One Mac signed in to two accounts registers the same listener id for each.
    const QString macId = newId();
    // Registers the same id for whichever user is passed, with merging asked for. The status then
    // tells the two outcomes apart: 201 for a new row, 200 for one that was merged.
    const auto registerFor = [&](const User &user, const char *name) {
        return clientFor(user).post(
            QStringLiteral("/rest/v1/delegate_listeners?on_conflict=id"),
            QJsonObject{{QStringLiteral("id"), macId},
                        {QStringLiteral("user_id"), user.id},
                        {QStringLiteral("name"), QString::fromLatin1(name)},
                        {QStringLiteral("enabled"), true},
                        {QStringLiteral("health"), QJsonObject()},
                        {QStringLiteral("last_seen_at"), QStringLiteral("2026-03-01T09:00:00Z")}},
            {{"Prefer", "resolution=merge-duplicates"}});
    };
    EXPECT_EQ(registerFor(m_owner, "Owner's Mac").status, 201);
    // The id is already taken by the owner's row, yet this must create a second one. Unlike a task
    // id, which collides across accounts, a listener id has to be unique only within its account.
    EXPECT_EQ(registerFor(m_other, "Other's Mac").status, 201);
    // The repeat finds the owner's own row and updates it. The reads below check that the new name
    // is there and that the other account's row kept its own.
    EXPECT_EQ(registerFor(m_owner, "Owner's Mac again").status, 200);
    const QJsonArray owners = clientFor(m_owner).get(QStringLiteral("/rest/v1/delegate_listeners")).array();
    ASSERT_EQ(owners.size(), 1);
    EXPECT_EQ(owners.first().toObject().value(QStringLiteral("name")).toString(), u"Owner's Mac again");
    const QJsonArray others = clientFor(m_other).get(QStringLiteral("/rest/v1/delegate_listeners")).array();
    ASSERT_EQ(others.size(), 1);
    EXPECT_EQ(others.first().toObject().value(QStringLiteral("name")).toString(), u"Other's Mac");
}

TEST_F(SecurityTest, PublishableKeyAloneReachesOnlyAuthAndTheSupportForm)
{
    Client anonymous = client();
    anonymous.setToken(m_service->publishableKey()); // signed-out clients send the key as the bearer too
    // The tables are tried by name so that each one's refusal is checked and reported separately.
    // A signed-out read must be refused outright, not answered with an empty list as for a
    // signed-in stranger.
    for (const char *table : {"tasks", "projects", "user_settings", "agent_keys", "delegate_dispatches"}) {
        SCOPED_TRACE(table);
        const Reply read = anonymous.get(QStringLiteral("/rest/v1/") + QString::fromLatin1(table));
        EXPECT_EQ(read.status, 401);
        EXPECT_EQ(read.object().value(QStringLiteral("code")).toString(), u"42501");
    }
    EXPECT_EQ(anonymous.post(QStringLiteral("/rest/v1/tasks"), taskRow(newId(), QStringLiteral("x"))).status, 401);
    // Procedures need the same check as tables, since they could otherwise change rows by another
    // path.
    EXPECT_EQ(anonymous
                  .post(QStringLiteral("/rest/v1/rpc/roll_over_my_tasks"),
                        QJsonObject{{QStringLiteral("today"), QStringLiteral("2026-03-01")}})
                  .status,
              401);

    // The base request is valid, and the cases below each change one field of it, so a refusal can
    // be put down to that field. The spaces around the message must not prevent its acceptance.
    const QJsonObject request{{QStringLiteral("email"), QStringLiteral("visitor@example.com")},
                              {QStringLiteral("message"), QStringLiteral("  The app is lovely.  ")},
                              {QStringLiteral("source"), QStringLiteral("mac")},
                              {QStringLiteral("app_version"), QStringLiteral("2.3 (41)")}};
    EXPECT_EQ(anonymous.post(QStringLiteral("/rest/v1/support_requests"), request).status, 201);
    QJsonObject empty = request;
    // Spaces alone count as no message, so the text has to be judged without its surrounding
    // blanks.
    empty.insert(QStringLiteral("message"), QStringLiteral("   "));
    EXPECT_EQ(anonymous.post(QStringLiteral("/rest/v1/support_requests"), empty).status, 400);
    // Support requests are never readable, not even by a signed-in user.
    EXPECT_EQ(clientFor(m_owner).get(QStringLiteral("/rest/v1/support_requests")).status, 403);
    QJsonObject forged = request;
    // Even the form that is open to everyone must not let a signed-in user file a request under
    // someone else's id.
    forged.insert(QStringLiteral("user_id"), m_owner.id);
    EXPECT_EQ(clientFor(m_other).post(QStringLiteral("/rest/v1/support_requests"), forged).status, 403);
}

TEST_F(SecurityTest, CredentialsAreJudgedFromTheHeadBeforeAnyBodyIsRead)
{
    const QByteArray key = "apikey: " + m_service->publishableKey().toLatin1() + "\r\n";
    // Starts with 40 characters of a real token and then goes astray, so it resembles a credential
    // without being one.
    const QByteArray forged = "Authorization: Bearer " + m_other.accessToken.left(40).toLatin1() + "x.y.z\r\n";
    const QByteArray others = "Authorization: Bearer " + m_other.accessToken.toLatin1() + "\r\n";
    // The folder in the path is the owner's. That makes even the other user's genuine token the
    // wrong one for this upload.
    const QByteArray upload = "POST /storage/v1/object/task-files-locked/" + m_owner.id.toLatin1() + "/big.bin";
    // Promises 20000000 bytes that are never sent. A service that waited for the body before
    // judging would have nothing to answer with.
    const QByteArray sized = "Content-Type: application/octet-stream\r\nContent-Length: 20000000\r\n";
    struct Case
    {
        const char *name;
        QByteArray head;
        int status;
    };
    // The storage paths are expected to refuse with 400 and the REST paths with 401, whatever is
    // wrong with the credentials. The chunked row announces no length, so its refusal can't rest
    // on the size, and the signed upload has its token in the query instead of a header.
    const Case cases[] = {
        {"anonymous upload", upload + " HTTP/1.1\r\n" + key + sized, 400},
        {"upload with a forged token", upload + " HTTP/1.1\r\n" + key + forged + sized, 400},
        {"upload into another user's folder", upload + " HTTP/1.1\r\n" + key + others + sized, 400},
        {"chunked anonymous upload",
         upload + " HTTP/1.1\r\n" + key + "Content-Type: text/plain\r\nTransfer-Encoding: chunked\r\n", 400},
        {"signed upload with a made-up token",
         "PUT /storage/v1/object/upload/sign/task-files-locked/" + m_owner.id.toLatin1() +
             "/big.bin?token=a.b.c HTTP/1.1\r\n" + sized,
         400},
        {"REST write without the key", "POST /rest/v1/tasks HTTP/1.1\r\nContent-Length: 900000\r\n", 401},
        {"REST write with a forged token",
         "POST /rest/v1/tasks HTTP/1.1\r\n" + key + forged + "Content-Length: 900000\r\n", 401},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a connection of its own, because the service is expected to close it
        // after refusing.
        RawConnection connection(m_service->url());
        // The client asks before sending its body, and sends none: the refusal must come from the head alone.
        connection.write(c.head + "Host: x\r\nExpect: 100-continue\r\n\r\n");
        const Reply reply = connection.waitForAnswer(std::chrono::seconds(3));
        EXPECT_EQ(reply.status, c.status) << connection.received().constData();
        // "100 Continue" would tell the client to go ahead and send the body, which is just what
        // an early refusal is meant to spare.
        EXPECT_FALSE(connection.received().contains("100 Continue")) << "the body was invited";
        // The announced body was never read, so the service couldn't tell where a next request on
        // this connection would begin. Closing it avoids taking body bytes for a request.
        EXPECT_EQ(reply.header("Connection"), "close");
    }
}

TEST_F(SecurityTest, ProceduresActOnlyForTheCaller)
{
    const Client other = clientFor(m_other);
    // The procedure takes the user as an argument, so that argument has to be checked against the
    // token and not simply believed.
    const Reply foreign = other.post(QStringLiteral("/rest/v1/rpc/onboarding_status"),
                                     QJsonObject{{QStringLiteral("p_user_id"), m_owner.id}});
    EXPECT_EQ(foreign.status, 403);
    EXPECT_EQ(foreign.object().value(QStringLiteral("code")).toString(), u"42501");

    // The caller's own id in upper case is accepted, the counterpart to the refusals: ids are
    // compared by value, not by spelling.
    EXPECT_EQ(other
                  .post(QStringLiteral("/rest/v1/rpc/complete_onboarding"),
                        QJsonObject{{QStringLiteral("p_user_id"), m_other.id.toUpper()}})
                  .status,
              204);
    // Each user asks about themselves here, as asking about someone else is refused. A reply
    // without "completed" also reads as false.
    const auto completed = [](const Client &client, const User &user) {
        return client
            .post(QStringLiteral("/rest/v1/rpc/onboarding_status"), QJsonObject{{QStringLiteral("p_user_id"), user.id}})
            .object()
            .value(QStringLiteral("completed"))
            .toBool();
    };
    EXPECT_TRUE(completed(other, m_other));
    // Completing the other account must leave the owner's untouched. The true result just above
    // shows that the call did have an effect.
    EXPECT_FALSE(completed(clientFor(m_owner), m_owner));
}

TEST_F(SecurityTest, RealtimeDeliversNothingAcrossAccountsWhateverTheFilter)
{
    RealtimeClient spy(*m_service);
    ASSERT_TRUE(spy.isConnected());
    // Naming the owner in the filter with the other user's token is refused outright.
    const QJsonObject forged =
        spy.join(QStringLiteral("realtime:store-") + m_owner.id,
                 QJsonArray{registration(QStringLiteral("tasks"), m_owner.id)}, m_other.accessToken);
    EXPECT_EQ(forged.value(QStringLiteral("status")).toString(), u"error");
    // This registration names a table but no filter. It must be refused, not accepted and quietly
    // narrowed to the caller's rows.
    const QJsonObject unfiltered = spy.join(QStringLiteral("realtime:all"),
                                            QJsonArray{QJsonObject{{QStringLiteral("event"), QStringLiteral("*")},
                                                                   {QStringLiteral("schema"), QStringLiteral("public")},
                                                                   {QStringLiteral("table"), QStringLiteral("tasks")}}},
                                            m_other.accessToken);
    EXPECT_EQ(unfiltered.value(QStringLiteral("status")).toString(), u"error");
    const QJsonObject upperCase =
        spy.join(QStringLiteral("realtime:store-mixed"),
                 QJsonArray{registration(QStringLiteral("tasks"), m_owner.id.toUpper())}, m_other.accessToken);
    // Changing the case of the owner's id must not turn a refused filter into an accepted one.
    EXPECT_EQ(upperCase.value(QStringLiteral("status")).toString(), u"error");

    // Its own channel joins, and hears only its own rows.
    const QJsonObject own =
        spy.join(QStringLiteral("realtime:store-") + m_other.id,
                 QJsonArray{registration(QStringLiteral("tasks"), m_other.id)}, m_other.accessToken);
    ASSERT_EQ(own.value(QStringLiteral("status")).toString(), u"ok");
    // The owner listens as well, as a control: if its changes arrive, silence on the other
    // connection can't be put down to nothing having been sent. Both joins are confirmed before
    // the first write, so neither side can miss a change by subscribing late.
    RealtimeClient owner(*m_service);
    ASSERT_EQ(owner
                  .join(QStringLiteral("realtime:store-") + m_owner.id,
                        QJsonArray{registration(QStringLiteral("tasks"), m_owner.id)}, m_owner.accessToken)
                  .value(QStringLiteral("status"))
                  .toString(),
              u"ok");

    const Client ownerClient = clientFor(m_owner);
    // An update, an insert and a delete, so that each kind of change is tried across the account
    // boundary.
    ownerClient.patch(QStringLiteral("/rest/v1/tasks?id=eq.") + m_taskId,
                      QJsonObject{{QStringLiteral("title"), QStringLiteral("Changed")}});
    ownerClient.post(QStringLiteral("/rest/v1/tasks"), taskRow(newId(), QStringLiteral("Another")));
    ownerClient.remove(QStringLiteral("/rest/v1/tasks?id=eq.") + m_taskId);
    // Written after the owner's three changes. Once it reaches the spy, delivery there is known to
    // work, and the earlier changes have had their chance to leak.
    const QString marker = newId();
    clientFor(m_other).post(QStringLiteral("/rest/v1/tasks"), taskRow(marker, QStringLiteral("Marker")));

    // The owner hears its three changes; the spy hears only its own marker row.
    ASSERT_TRUE(tandro::test::waitUntil([&] { return owner.changes().size() >= 3; }));
    ASSERT_TRUE(spy.waitFor([&](const QJsonArray &message) {
        // The message is an array with the event name at index 3 and the payload at index 4. The
        // id is compared in lower case because that is how the service sends it back.
        return message[3].toString() == u"postgres_changes" &&
               message[4].toObject()[QStringLiteral("data")][QStringLiteral("record")][QStringLiteral("id")] ==
                   marker.toLower();
    }));
    // The condition is never true, so this simply waits out 200 milliseconds to let late
    // deliveries arrive before the count is taken.
    tandro::test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(spy.changes().size(), 0);
    for (const QJsonArray &message : owner.changes()) {
        const QJsonObject data = message[4].toObject().value(QStringLiteral("data")).toObject();
        // A delete has no new row to show, so its data is taken from "old_record". The owner check
        // below then works for all three kinds of change.
        const QJsonObject row = data.value(QStringLiteral("record")).toObject().isEmpty()
                                    ? data.value(QStringLiteral("old_record")).toObject()
                                    : data.value(QStringLiteral("record")).toObject();
        EXPECT_EQ(row.value(QStringLiteral("user_id")).toString(), m_owner.id);
    }
}

} // namespace
} // namespace tandro::service::test
