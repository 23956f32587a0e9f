// The realtime protocol over loopback: joins and their replies, change messages with full rows for every write,
// event filters, heartbeats, token updates and expiry, leave, both framings, refused connections and drops, the cap
// on channels per socket, and sockets dropped for not reading.
#include "ServiceTestSupport.h"

#include "support/TestSupport.h"

#include "platform/TimeContext.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace tandro::service::test {
namespace {

// A message is an array of five: join reference, message reference, topic, event and payload. The
// tests below pick messages by index 1 or 3, and the payload of a change holds its details under
// "data".
QJsonObject dataOf(const QJsonArray &message)
{
    return message[4].toObject().value(QStringLiteral("data")).toObject();
}

class RealtimeTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        m_user = signUp(QStringLiteral("live@example.com"));
        // Tests that need only one channel share this topic name. The name itself grants nothing:
        // other tests join topics with made-up names and the same registrations.
        m_topic = QStringLiteral("realtime:store-") + m_user.id;
    }

    User m_user;
    QString m_topic;
};

TEST_F(RealtimeTest, JoinEchoesRegistrationsWithIdsAndSubscribes)
{
    RealtimeClient socket(*m_service);
    ASSERT_TRUE(socket.isConnected());
    // The second registration gives the user id in upper case. It must be accepted as the same
    // account and still be echoed in upper case, not in a normalised form.
    const QJsonArray registrations{
        registration(QStringLiteral("tasks"), m_user.id),
        registration(QStringLiteral("activity"), m_user.id.toUpper(), QStringLiteral("INSERT")),
        registration(QStringLiteral("delegate_dispatches"), m_user.id, QStringLiteral("UPDATE"))};
    const QJsonObject reply = socket.join(m_topic, registrations, m_user.accessToken);
    ASSERT_EQ(reply.value(QStringLiteral("status")).toString(), u"ok") << toBytes(reply).constData();
    const QJsonArray echoed =
        reply.value(QStringLiteral("response")).toObject().value(QStringLiteral("postgres_changes")).toArray();
    // The loop below indexes both arrays by the same position, so their sizes have to agree first.
    ASSERT_EQ(echoed.size(), registrations.size());
    for (qsizetype i = 0; i < echoed.size(); ++i) {
        QJsonObject entry = echoed[i].toObject();
        EXPECT_TRUE(entry.value(QStringLiteral("id")).isDouble());
        // toInteger falls back to 0 for a number with a fraction, so the two sides agree only when
        // the id is a whole number.
        EXPECT_EQ(entry.value(QStringLiteral("id")).toDouble(), double(entry.value(QStringLiteral("id")).toInteger()));
        // The id is the service's one addition; with it removed, the entry has to equal what was
        // sent.
        entry.remove(QStringLiteral("id"));
        EXPECT_EQ(entry, registrations[i].toObject()) << "registrations are echoed as sent, in order";
    }
    // The confirmation is a message of its own, apart from the reply that join has already
    // returned.
    const auto system = socket.waitFor([](const QJsonArray &m) { return m[3].toString() == u"system"; });
    ASSERT_TRUE(system);
    EXPECT_EQ((*system)[4].toObject().value(QStringLiteral("message")).toString(), u"Subscribed to PostgreSQL");
    // A join without registrations is valid too, here as a second channel on the same socket.
    EXPECT_EQ(socket.join(QStringLiteral("realtime:empty"), QJsonArray(), m_user.accessToken)
                  .value(QStringLiteral("status"))
                  .toString(),
              u"ok");

    // A heartbeat belongs to the connection and not to a channel, hence the null join reference
    // and the "phoenix" topic. The reference 99 is how its reply is recognised.
    socket.sendRaw(QJsonArray{QJsonValue::Null, QStringLiteral("99"), QStringLiteral("phoenix"),
                              QStringLiteral("heartbeat"), QJsonObject()});
    const auto beat = socket.waitFor([](const QJsonArray &m) { return m[1].toString() == u"99"; });
    ASSERT_TRUE(beat);
    EXPECT_EQ((*beat)[3].toString(), u"phx_reply");
    EXPECT_EQ((*beat)[4].toObject().value(QStringLiteral("status")).toString(), u"ok");
}

TEST_F(RealtimeTest, RefusedJoins)
{
    // All cases share one socket and one topic, so a refusal has to leave the connection usable
    // for the next join.
    RealtimeClient socket(*m_service);
    struct Case
    {
        const char *name;
        QJsonArray registrations;
        QString token;
    };
    // The connection is open in each case, so it is the join that gets refused. The publishable
    // key opens a socket but names no account, and the forged token differs from a good one only
    // in its last four characters. In the last case the valid registration for tasks doesn't
    // rescue the join: one for another user's projects refuses it as a whole.
    const Case cases[] = {
        {"no token", QJsonArray{registration(QStringLiteral("tasks"), m_user.id)}, QString()},
        {"publishable key as token", QJsonArray{registration(QStringLiteral("tasks"), m_user.id)},
         m_service->publishableKey()},
        {"forged token", QJsonArray{registration(QStringLiteral("tasks"), m_user.id)},
         m_user.accessToken.chopped(4) + QStringLiteral("AAAA")},
        {"table outside the schema", QJsonArray{registration(QStringLiteral("auth_users"), m_user.id)},
         m_user.accessToken},
        {"table that is never readable", QJsonArray{registration(QStringLiteral("support_requests"), m_user.id)},
         m_user.accessToken},
        {"filter on another column",
         QJsonArray{QJsonObject{{QStringLiteral("event"), QStringLiteral("*")},
                                {QStringLiteral("schema"), QStringLiteral("public")},
                                {QStringLiteral("table"), QStringLiteral("tasks")},
                                {QStringLiteral("filter"), QStringLiteral("status=eq.todo")}}},
         m_user.accessToken},
        {"one bad registration among good ones",
         QJsonArray{registration(QStringLiteral("tasks"), m_user.id),
                    registration(QStringLiteral("projects"), QStringLiteral("00000000-0000-4000-8000-000000000000"))},
         m_user.accessToken},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject reply = socket.join(m_topic, c.registrations, c.token);
        EXPECT_EQ(reply.value(QStringLiteral("status")).toString(), u"error");
        // The wording of the reason is left open; it just has to be there.
        EXPECT_FALSE(
            reply.value(QStringLiteral("response")).toObject().value(QStringLiteral("reason")).toString().isEmpty());
    }
    // A message for a topic that was never joined gets the Phoenix refusal.
    socket.sendRaw(QJsonArray{QStringLiteral("5"), QStringLiteral("5"), QStringLiteral("realtime:nothing"),
                              QStringLiteral("access_token"), QJsonObject()});
    // The reply is matched by the reference 5 of the message it answers.
    const auto unmatched = socket.waitFor([](const QJsonArray &m) { return m[1].toString() == u"5"; });
    ASSERT_TRUE(unmatched);
    EXPECT_EQ((*unmatched)[4]
                  .toObject()
                  .value(QStringLiteral("response"))
                  .toObject()
                  .value(QStringLiteral("reason"))
                  .toString(),
              u"unmatched topic");
}

TEST_F(RealtimeTest, ConnectionsNeedThePublishableKey)
{
    // A plain HTTP client makes the handshake here, because the test needs the status code of the
    // refusal.
    QNetworkAccessManager network;
    for (const QString &key : {QString(), QStringLiteral("wrong")}) {
        SCOPED_TRACE(key.toStdString());
        QUrl url = m_service->url();
        url.setPath(QStringLiteral("/realtime/v1/websocket"));
        // The loop leaves the key empty once and wrong once. The rest of the handshake is
        // complete, so the key is the only reason to refuse it.
        url.setQuery(QStringLiteral("vsn=2.0.0&apikey=") + key);
        QNetworkRequest request(url);
        request.setRawHeader("Upgrade", "websocket");
        request.setRawHeader("Connection", "Upgrade");
        request.setRawHeader("Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ==");
        request.setRawHeader("Sec-WebSocket-Version", "13");
        QNetworkReply *reply = network.get(request);
        ASSERT_TRUE(tandro::test::waitUntil([reply] { return reply->isFinished(); }));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
        reply->deleteLater();
    }
    // A refused handshake must not be counted as a connection.
    EXPECT_EQ(m_service->realtimeConnectionCount(), 0);
}

TEST_F(RealtimeTest, EveryWriteArrivesWithFullRows)
{
    RealtimeClient socket(*m_service);
    // The three registrations share one channel, so all changes arrive in a single sequence whose
    // order can be checked. The one for activity asks for inserts only.
    ASSERT_EQ(socket
                  .join(m_topic,
                        QJsonArray{registration(QStringLiteral("tasks"), m_user.id),
                                   registration(QStringLiteral("task_attachments"), m_user.id),
                                   registration(QStringLiteral("activity"), m_user.id, QStringLiteral("INSERT"))},
                        m_user.accessToken)
                  .value(QStringLiteral("status"))
                  .toString(),
              u"ok");
    const Client rest = clientFor(m_user);
    const QString blocker = newId();
    const QString blocked = newId();
    QJsonObject second = taskRow(blocked, QStringLiteral("Blocked"));
    second.insert(QStringLiteral("blocked_by"), blocker);
    // One request with two rows has to produce two messages. The blocker comes first in the array
    // because the second row refers to it.
    rest.post(QStringLiteral("/rest/v1/tasks"), QJsonArray{taskRow(blocker, QStringLiteral("Blocker")), second});
    rest.post(QStringLiteral("/rest/v1/task_attachments"),
              QJsonObject{{QStringLiteral("id"), newId()},
                          {QStringLiteral("task_id"), blocker},
                          {QStringLiteral("url"), QStringLiteral("https://example.com")},
                          {QStringLiteral("title"), QStringLiteral("Link")}});
    rest.patch(QStringLiteral("/rest/v1/tasks?id=eq.") + blocker,
               QJsonObject{{QStringLiteral("notes"), QStringLiteral("edited")}});
    const QJsonObject activity{{QStringLiteral("id"), newId()},
                               {QStringLiteral("entity_id"), blocker},
                               {QStringLiteral("action"), QStringLiteral("updated")},
                               {QStringLiteral("field"), QStringLiteral("notes")}};
    rest.post(QStringLiteral("/rest/v1/activity"), activity);
    // Deleting the blocker also clears the dependant and removes the attachment: those rows change too.
    rest.remove(QStringLiteral("/rest/v1/tasks?id=eq.") + blocker);

    // Two task inserts, one attachment, one edit, one activity entry and three messages from the
    // delete make eight.
    ASSERT_TRUE(tandro::test::waitUntil([&] { return socket.changes().size() >= 8; }));
    // The condition is never true, so this just waits 200 ms more. A surplus ninth message would
    // arrive in that time and fail the size check below.
    tandro::test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    const QList<QJsonArray> changes = socket.changes();
    QStringList seen;
    for (const QJsonArray &message : changes) {
        // Both references are null because a change is pushed by the service and answers no
        // message from the client.
        EXPECT_TRUE(message[0].isNull() && message[1].isNull());
        EXPECT_EQ(message[2].toString(), m_topic);
        EXPECT_FALSE(message[4].toObject().value(QStringLiteral("ids")).toArray().isEmpty());
        const QJsonObject data = dataOf(message);
        seen.append(data.value(QStringLiteral("table")).toString() + u' ' +
                    data.value(QStringLiteral("type")).toString());
        EXPECT_EQ(data.value(QStringLiteral("schema")).toString(), u"public");
        EXPECT_TRUE(data.value(QStringLiteral("commit_timestamp")).toString().endsWith(u'Z'));
        EXPECT_FALSE(data.value(QStringLiteral("columns")).toArray().isEmpty());
    }
    // The order is part of the check: changes follow the order of the writes, and the effects of
    // the delete come after the delete itself. The positions in this list are the indexes used
    // below.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("tasks INSERT"), QStringLiteral("tasks INSERT"),
                                 QStringLiteral("task_attachments INSERT"), QStringLiteral("tasks UPDATE"),
                                 QStringLiteral("activity INSERT"), QStringLiteral("tasks DELETE"),
                                 QStringLiteral("tasks UPDATE"), QStringLiteral("task_attachments DELETE")}));
    // Fatal, unlike the comparison above, because the code below reads fixed positions up to 6.
    ASSERT_EQ(changes.size(), 8);

    const QJsonObject update = dataOf(changes[3]);
    EXPECT_EQ(update.value(QStringLiteral("record")).toObject().value(QStringLiteral("notes")).toString(), u"edited");
    // Old rows are whole, not just their keys: the app overlays old and new.
    EXPECT_EQ(update.value(QStringLiteral("old_record")).toObject().value(QStringLiteral("title")).toString(),
              u"Blocker");
    EXPECT_EQ(update.value(QStringLiteral("old_record")).toObject().value(QStringLiteral("notes")).toString(), u"");
    // Position 5 is the delete of the blocker. It has no "record" key at all, and what was deleted
    // is found in the old row.
    const QJsonObject deleted = dataOf(changes[5]);
    EXPECT_FALSE(deleted.contains(QStringLiteral("record")));
    EXPECT_EQ(deleted.value(QStringLiteral("old_record")).toObject().value(QStringLiteral("id")).toString(),
              blocker.toLower());
    // Position 6 is the blocked task, which no request touched directly; its reference was cleared
    // when the blocker went, and subscribers must hear of that as an ordinary update.
    const QJsonObject cleared = dataOf(changes[6]).value(QStringLiteral("record")).toObject();
    EXPECT_EQ(cleared.value(QStringLiteral("id")).toString(), blocked.toLower());
    EXPECT_TRUE(cleared.value(QStringLiteral("blocked_by")).isNull());
    // Timestamps inside a row end in +00:00, while the commit timestamp around it ends in Z; the
    // two formats are checked separately.
    const QJsonObject inserted = dataOf(changes[0]).value(QStringLiteral("record")).toObject();
    EXPECT_TRUE(inserted.value(QStringLiteral("updated_at")).toString().endsWith(QStringLiteral("+00:00")));
}

TEST_F(RealtimeTest, ProtocolOneFramingWorksToo)
{
    // The version chooses the framing on the wire. The test client hands out messages in the same
    // five-part form for both, so the index 3 and dataOf below work unchanged.
    RealtimeClient socket(*m_service, QStringLiteral("1.0.0"));
    ASSERT_EQ(socket.join(m_topic, QJsonArray{registration(QStringLiteral("projects"), m_user.id)}, m_user.accessToken)
                  .value(QStringLiteral("status"))
                  .toString(),
              u"ok");
    clientFor(m_user).post(QStringLiteral("/rest/v1/projects"),
                           QJsonObject{{QStringLiteral("id"), newId()},
                                       {QStringLiteral("name"), QStringLiteral("P")},
                                       {QStringLiteral("color"), QStringLiteral("red")},
                                       {QStringLiteral("position"), 1}});
    const auto change = socket.waitFor([](const QJsonArray &m) { return m[3].toString() == u"postgres_changes"; });
    ASSERT_TRUE(change);
    EXPECT_EQ(dataOf(*change).value(QStringLiteral("table")).toString(), u"projects");
}

TEST_F(RealtimeTest, LeaveClosesTheChannel)
{
    RealtimeClient socket(*m_service);
    socket.join(m_topic, QJsonArray{registration(QStringLiteral("tasks"), m_user.id)}, m_user.accessToken);
    // Sent by hand with the reference 7, so that the reply to the leave can be told from the
    // earlier reply to the join.
    socket.sendRaw(
        QJsonArray{QStringLiteral("1"), QStringLiteral("7"), m_topic, QStringLiteral("phx_leave"), QJsonObject()});
    ASSERT_TRUE(
        socket.waitFor([](const QJsonArray &m) { return m[1].toString() == u"7" && m[3].toString() == u"phx_reply"; }));
    // A leave is answered twice: by a reply to the message, then by a close for the channel.
    ASSERT_TRUE(socket.waitFor([](const QJsonArray &m) { return m[3].toString() == u"phx_close"; }));
    socket.clear();
    clientFor(m_user).post(QStringLiteral("/rest/v1/tasks"), taskRow(newId(), QStringLiteral("After leave")));
    // That nothing arrives can only be shown by waiting, here for 300 ms after the write has been
    // answered.
    tandro::test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(socket.changes().isEmpty());
}

TEST_F(RealtimeTest, TokenUpdatesAreCheckedAndExpiryClosesTheChannel)
{
    // The clock is fixed before the sign-up so that the token's life starts at 09:00. The user
    // from SetUp can't be used for this, as that token was issued before the clock was set.
    ScopedTimeContext time("UTC", QLocale(QLocale::English, QLocale::UnitedStates),
                           QDateTime(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc()));
    const User user = signUp(QStringLiteral("expiring@example.com"));
    const QString topic = QStringLiteral("realtime:store-") + user.id;
    RealtimeClient socket(*m_service);
    ASSERT_EQ(socket.join(topic, QJsonArray{registration(QStringLiteral("tasks"), user.id)}, user.accessToken)
                  .value(QStringLiteral("status"))
                  .toString(),
              u"ok");

    // A refreshed token keeps the channel alive past the first token's expiry; no reply is sent for it.
    time.setNow(QDateTime(QDate(2026, 3, 1), QTime(9, 50), QTimeZone::utc()));
    // Renewed at 09:50, while the first token is still valid. The new one has to carry the channel
    // through the check at 10:10 and be expired itself by 10:51.
    const Reply refreshed = client().post(QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                                          QJsonObject{{QStringLiteral("refresh_token"), user.refreshToken}});
    const QString fresh = refreshed.object().value(QStringLiteral("access_token")).toString();
    socket.sendRaw(QJsonArray{QStringLiteral("1"), QStringLiteral("8"), topic, QStringLiteral("access_token"),
                              QJsonObject{{QStringLiteral("access_token"), fresh}}});
    // Past the first token's expiry but within the second's.
    time.setNow(QDateTime(QDate(2026, 3, 1), QTime(10, 10), QTimeZone::utc()));
    // Setting the time makes no real time pass, and the service's check for expired tokens needs
    // some to come round.
    tandro::test::waitUntil([] { return false; }, std::chrono::milliseconds(1500)); // at least one sweep
    // 10 ms is enough for these two checks, since anything the service had to say came in during
    // the wait above.
    EXPECT_FALSE(socket.waitFor([](const QJsonArray &m) { return m[3].toString() == u"phx_close"; }, 10));
    EXPECT_FALSE(socket.waitFor([](const QJsonArray &m) { return m[1].toString() == u"8"; }, 10));

    // Once that one expires too, the channel ends with a system error and a close.
    time.setNow(QDateTime(QDate(2026, 3, 1), QTime(10, 51), QTimeZone::utc()));
    // Waits up to 3 s for the next expiry check to notice. The event name alone wouldn't do,
    // because a successful subscription also sends a "system" message; the status sets them apart.
    const auto error = socket.waitFor(
        [](const QJsonArray &m) {
            return m[3].toString() == u"system" &&
                   m[4].toObject().value(QStringLiteral("status")).toString() == u"error";
        },
        3000);
    ASSERT_TRUE(error);
    EXPECT_EQ((*error)[4].toObject().value(QStringLiteral("extension")).toString(), u"system");
    EXPECT_TRUE((*error)[4].toObject().value(QStringLiteral("message")).toString().contains(QStringLiteral("expired")));
    EXPECT_TRUE(socket.waitFor([](const QJsonArray &m) { return m[3].toString() == u"phx_close"; }));

    // A token of another account in an access_token message ends the channel too.
    const User other = signUp(QStringLiteral("someone@example.com"));
    // Signs in again with the password, because by 10:51 both earlier tokens have expired and a
    // join with either would be refused.
    socket.join(
        topic, QJsonArray{registration(QStringLiteral("tasks"), user.id)},
        client()
            .post(QStringLiteral("/auth/v1/token?grant_type=password"),
                  QJsonObject{{QStringLiteral("email"), user.email}, {QStringLiteral("password"), user.password}})
            .object()
            .value(QStringLiteral("access_token"))
            .toString());
    // Removes the close caused by the expiry, so that the wait below can be satisfied only by a
    // new one.
    socket.clear();
    // The token is valid in itself, but the channel's registrations are for the first user's rows.
    // Keeping the channel open would leave one account's changes flowing under another account's
    // token.
    socket.sendRaw(QJsonArray{QStringLiteral("9"), QStringLiteral("10"), topic, QStringLiteral("access_token"),
                              QJsonObject{{QStringLiteral("access_token"), other.accessToken}}});
    EXPECT_TRUE(socket.waitFor([](const QJsonArray &m) { return m[3].toString() == u"phx_close"; }));
}

TEST_F(RealtimeTest, DroppedConnectionsAreCountedAndClientsCanReconnect)
{
    RealtimeClient first(*m_service);
    RealtimeClient second(*m_service);
    // Waits for the count because the service may register a connection slightly later than the
    // client sees it open.
    ASSERT_TRUE(tandro::test::waitUntil([&] { return m_service->realtimeConnectionCount() == 2; }));
    m_service->dropRealtimeConnections();
    // Both clients have to notice the drop themselves, as that is what tells them to reconnect.
    EXPECT_TRUE(tandro::test::waitUntil([&] { return !first.isConnected() && !second.isConnected(); }));
    EXPECT_EQ(m_service->realtimeConnectionCount(), 0);

    // A new connection has to work fully after the drop: it joins, and then receives a change.
    RealtimeClient again(*m_service);
    ASSERT_EQ(again.join(m_topic, QJsonArray{registration(QStringLiteral("tasks"), m_user.id)}, m_user.accessToken)
                  .value(QStringLiteral("status"))
                  .toString(),
              u"ok");
    clientFor(m_user).post(QStringLiteral("/rest/v1/tasks"), taskRow(newId(), QStringLiteral("After the drop")));
    EXPECT_TRUE(again.waitFor([](const QJsonArray &m) { return m[3].toString() == u"postgres_changes"; }));
}

TEST_F(RealtimeTest, ChannelsPerSocketAreCapped)
{
    RealtimeClient socket(*m_service);
    const QJsonArray tasks{registration(QStringLiteral("tasks"), m_user.id)};
    // Joins with the same registration each time and returns just the status, so the topic is the
    // only thing that varies.
    const auto join = [&](const QString &topic) {
        return socket.join(topic, tasks, m_user.accessToken).value(QStringLiteral("status")).toString();
    };
    // Fills the socket to its limit with the topics c0 to c99; c100 below is the 101st and is
    // refused.
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(join(QStringLiteral("realtime:c%1").arg(i)), u"ok") << i;
    }
    const QJsonObject refused = socket.join(QStringLiteral("realtime:c100"), tasks, m_user.accessToken);
    EXPECT_EQ(refused.value(QStringLiteral("status")).toString(), u"error");
    EXPECT_TRUE(refused.value(QStringLiteral("response"))
                    .toObject()
                    .value(QStringLiteral("reason"))
                    .toString()
                    .contains(QStringLiteral("Too many channels")));
    // With 100 channels open this succeeds only if the old c7 is replaced rather than counted
    // beside the new one.
    EXPECT_EQ(join(QStringLiteral("realtime:c7")), u"ok") << "joining a joined topic again replaces it";

    // nextRef gives a reference that doesn't clash with those the client used for its own joins.
    socket.sendRaw(QJsonArray{QStringLiteral("7"), socket.nextRef(), QStringLiteral("realtime:c7"),
                              QStringLiteral("phx_leave"), QJsonObject()});
    // The close is awaited before the next join, since c7 must have given up its place for c100 to
    // fit.
    EXPECT_TRUE(socket.waitFor([](const QJsonArray &m) { return m[3].toString() == u"phx_close"; }));
    EXPECT_EQ(join(QStringLiteral("realtime:c100")), u"ok") << "a left channel makes room";

    // Every joined channel still hears its changes, once each.
    socket.clear();
    clientFor(m_user).post(QStringLiteral("/rest/v1/tasks"), taskRow(newId(), QStringLiteral("Heard 100 times")));
    // One write and 100 messages, one for each of c0 to c100 without c7.
    EXPECT_TRUE(tandro::test::waitUntil([&] { return socket.changes().size() == 100; }));
}

// A websocket client that stops reading after the handshake, so the service's messages to it pile up.
class StalledSocket
{
public:
    // Does the handshake by hand on a plain TCP socket, which gives control over how much is read.
    // Failures in here are reported as expectations, because a constructor can't use the fatal
    // kind.
    explicit StalledSocket(const Service &service)
    {
        // Qt stops taking data from the system once it holds 4096 bytes. The system's own buffer
        // then fills, TCP stops the sender, and the backlog builds up on the service's side.
        m_socket.setReadBufferSize(4096);
        m_socket.connectToHost(service.url().host(), quint16(service.port()));
        EXPECT_TRUE(m_socket.waitForConnected(5000));
        // Shrinks the system's buffer as well, so that it takes less data to stall the connection.
        // It is set after connecting because the option applies to an open socket.
        m_socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        m_socket.write("GET /realtime/v1/websocket?apikey=" + service.publishableKey().toLatin1() +
                       "&vsn=2.0.0 HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        QByteArray answer;
        EXPECT_TRUE(tandro::test::waitUntil([&] {
            // Byte by byte: nothing past the handshake's end is taken.
            while (m_socket.bytesAvailable() > 0 && !answer.endsWith("\r\n\r\n")) {
                // Stops exactly at the blank line that ends the headers; from then on nothing is
                // read from this socket.
                answer += m_socket.read(1);
            }
            return answer.endsWith("\r\n\r\n");
        }));
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 101")) << answer.constData();
    }

    // Sends one masked text frame, as clients must.
    void send(const QJsonValue &message)
    {
        const QByteArray payload = toBytes(message);
        // 0x81 is the flag for a final fragment plus the opcode for text, so the whole message
        // travels in one frame.
        QByteArray frame(1, char(0x81));
        if (payload.size() < 126) {
            // Lengths up to 125 fit beside the mask bit 0x80 in a single byte.
            frame += char(0x80 | payload.size());
        } else {
            // 126 in the length field says that the real length follows in two bytes, high byte
            // first: 300 becomes 0x01 0x2C.
            frame += char(0x80 | 126);
            frame += char(payload.size() >> 8);
            frame += char(payload.size() & 0xFF);
        }
        const quint32 mask = QRandomGenerator::global()->generate();
        QByteArray key(4, Qt::Uninitialized);
        for (int i = 0; i < 4; ++i) {
            // Which byte of the number comes first doesn't matter, as long as the key sent is the
            // one used for masking below.
            key[i] = char(mask >> (8 * i));
        }
        frame += key;
        for (qsizetype i = 0; i < payload.size(); ++i) {
            // The four key bytes repeat along the payload, so byte 5 is combined with key[1]. The
            // service undoes it by the same XOR.
            frame += char(payload[i] ^ key[i % 4]);
        }
        m_socket.write(frame);
        // Pushes the frame out now instead of waiting for the event loop to get to it.
        m_socket.flush();
    }

private:
    QTcpSocket m_socket;
};

TEST_F(RealtimeTest, ASocketThatStopsReadingIsDroppedWhileOthersKeepUp)
{
    RealtimeClient healthy(*m_service);
    ASSERT_EQ(healthy.join(m_topic, QJsonArray{registration(QStringLiteral("tasks"), m_user.id)}, m_user.accessToken)
                  .value(QStringLiteral("status"))
                  .toString(),
              u"ok");
    StalledSocket stalled(*m_service);
    for (int i = 0; i < 100; ++i) {
        // Each join uses its own number, from 1 to 100, both as join reference and as message
        // reference.
        const QString ref = QString::number(i + 1);
        stalled.send(
            QJsonArray{ref, ref, QStringLiteral("realtime:stalled-%1").arg(i), QStringLiteral("phx_join"),
                       QJsonObject{{QStringLiteral("config"),
                                    QJsonObject{{QStringLiteral("postgres_changes"),
                                                 QJsonArray{registration(QStringLiteral("tasks"), m_user.id)}}}},
                                   {QStringLiteral("access_token"), m_user.accessToken}}});
    }
    // The healthy socket and the stalled one.
    ASSERT_TRUE(tandro::test::waitUntil([&] { return m_service->realtimeConnectionCount() == 2; }));
    // Drops whatever came with the join, so that the count at the end covers only the writes
    // below.
    healthy.clear();

    // Each write sends a 40 KB row to every one of the stalled socket's 100 channels.
    const Client writer = clientFor(m_user);
    int writes = 0;
    // A write queues about 100 x 40 KB = 4 MB for the stalled socket. The loop ends as soon as the
    // service drops that socket; the limit of 40 writes, some 160 MB, keeps the test finite if it
    // never does.
    while (writes < 40 && m_service->realtimeConnectionCount() == 2) {
        QJsonObject row = taskRow(newId(), QStringLiteral("Large %1").arg(writes));
        row.insert(QStringLiteral("notes"), QString(40 * 1024, u'n'));
        // Writes have to keep succeeding while the backlog grows: a slow listener must not hold up
        // the accounts' requests.
        ASSERT_EQ(writer.post(QStringLiteral("/rest/v1/tasks"), row).status, 201);
        ++writes;
    }
    // Waits because the loop may have ended on its limit, or the drop may still be under way.
    EXPECT_TRUE(tandro::test::waitUntil([&] { return m_service->realtimeConnectionCount() == 1; }))
        << "the service kept buffering for a socket that reads nothing";
    // Shows that the socket was dropped during the loop and not merely after the last write.
    EXPECT_LT(writes, 40);
    // The healthy socket has one channel, so it gets one change per write and must not have lost
    // any.
    EXPECT_TRUE(tandro::test::waitUntil([&] { return healthy.changes().size() == writes; }));
    EXPECT_TRUE(healthy.isConnected());
}

class QuietSocketTest : public RealtimeTest
{
protected:
    // Starts from the options of the base fixture, so the idle timeout is the only setting that
    // differs from the other realtime tests.
    ServiceOptions options() const override
    {
        ServiceOptions o = RealtimeTest::options();
        o.realtimeIdleTimeout = std::chrono::seconds(2);
        return o;
    }
};

TEST_F(QuietSocketTest, SocketsThatStopBeatingAreClosed)
{
    // Neither socket joins a channel, so heartbeats are the only traffic and the only thing that
    // can keep one open.
    RealtimeClient beating(*m_service);
    RealtimeClient silent(*m_service);
    ASSERT_TRUE(beating.isConnected() && silent.isConnected());
    QElapsedTimer clock;
    clock.start();
    int beats = 0;
    // The condition does double duty: each time it is evaluated it sends a heartbeat if one is
    // due, and it ends the wait once the silent socket is closed. If that never happens, the wait
    // gives up after 6 s.
    tandro::test::waitUntil(
        [&] {
            // Beats fall due after 700, 1400, 2100 ms and so on, which leaves gaps well under the
            // 2 s timeout even if one is sent late.
            if (clock.elapsed() > (beats + 1) * 700) {
                ++beats;
                beating.sendRaw(QJsonArray{QJsonValue::Null, QString::number(beats), QStringLiteral("phoenix"),
                                           QStringLiteral("heartbeat"), QJsonObject()});
            }
            return !silent.isConnected();
        },
        std::chrono::seconds(6));
    EXPECT_FALSE(silent.isConnected());
    // Slightly less than the 2 s timeout, because the silent socket was opened before the timer
    // started and its idle time was already running.
    EXPECT_GE(clock.elapsed(), 1900);
    // Checked after the silent socket has gone, so the beating one, opened even earlier, has
    // outlasted the timeout.
    EXPECT_TRUE(beating.isConnected());
}

} // namespace
} // namespace tandro::service::test
