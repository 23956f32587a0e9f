// The client against the local service over loopback: accounts, the session's renewal, rows with filters,
// upserts and procedures, realtime changes made by another client and the reconnection after a dropped socket,
// signed URLs, and one client used from two threads at once.
#include "backend/BackendClient.h"

#include "backend/LocalServiceSupport.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"
#include "service/Service.h"
#include "support/Pending.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using service::Service;
using service::ServiceOptions;
using test::Pending;

// Shared by the fixture's signUp and by tests that sign the same account in again, so a second
// client can enter with it.
constexpr QLatin1StringView Password("correct horse battery");

class ServiceIntegrationTest : public ::testing::Test
{
protected:
    // Has to run before makeClient, which dereferences backend. The service keeps its files in the
    // fixture's temporary folder, so no test sees another's accounts or rows.
    void startService(ServiceOptions options = {}) { backend = test::startLocalService(folder.path(), options); }

    // Each client gets its own in-memory session storage, so two clients in one test share no
    // session and each has to sign in for itself. The clock is taken by reference; a test that
    // passes its own declares it before the client, so that it is destroyed after it.
    std::unique_ptr<BackendClient> makeClient(SteadyClock &clock = SteadyClock::system())
    {
        return std::make_unique<BackendClient>(test::localServiceConfig(*backend),
                                               std::make_shared<MemorySessionStorage>(), clock);
    }

    // Takes exactly one event off the stream and waits until there is one. Tests count on the
    // order, so an event that is of no interest still has to be taken, or each later expectation
    // would be off by one.
    static std::optional<AuthEvent> nextEvent(AuthEventStream &stream) { return test::run(stream.next(CancelToken())); }

    // The id is made by the caller, not by the service. The default is a fresh one, so rows never
    // collide by accident; a test passes its own when it must address the same row again for an
    // update or a removal.
    static QJsonObject taskRow(const QUuid &userId, const QString &title, double position,
                               const QUuid &id = QUuid::createUuid())
    {
        return QJsonObject{{"id", uuidText(id)},
                           {"user_id", uuidText(userId)},
                           {"title", title},
                           {"notes", ""},
                           {"status", "todo"},
                           {"position", position},
                           {"created_by", "user"},
                           {"created_at", "2026-09-01T10:00:00.000Z"},
                           {"updated_at", "2026-09-01T10:00:00.000Z"}};
    }

    // Fits only a service that does not demand confirmation: otherwise the sign-up yields a user
    // but no session, and the expectation here fails. On return the client is signed in.
    QUuid signUp(BackendClient &client, const QString &email = QStringLiteral("ada@example.com"))
    {
        const SignUpResult result = test::run(client.auth().signUp(email, Password, CancelToken()));
        EXPECT_TRUE(result.session.has_value());
        return result.user.id;
    }

    // Declared before the service on purpose: members are destroyed in reverse order, so the
    // service is gone before its folder is deleted.
    QTemporaryDir folder;
    std::unique_ptr<Service> backend;
};

TEST_F(ServiceIntegrationTest, SignUpConfirmedByCodeThenSignIn)
{
    ServiceOptions options;
    options.requireEmailConfirmation = true;
    startService(options);
    auto client = makeClient();
    AuthEventStream events = client->auth().authStateChanges();
    // A new stream opens with the state at that moment, even when nobody is signed in. Taking it
    // here lines up the later calls with the events the test itself causes.
    EXPECT_EQ(nextEvent(events)->kind, AuthEventKind::initialSession);

    const SignUpResult result = test::run(client->auth().signUp("ada@example.com", Password, CancelToken()));
    // With confirmation required there is a user but no session, and no signedIn event either: the
    // next one on the stream has to come from the verification further down.
    EXPECT_FALSE(result.session.has_value());
    EXPECT_FALSE(client->auth().currentSession().has_value());
    // An assertion that ends the test, since first() on an empty outbox would be invalid.
    ASSERT_EQ(backend->outbox().size(), 1);
    const service::OutboxMail mail = backend->outbox().first();
    EXPECT_EQ(mail.kind, QStringLiteral("signup"));

    // An unconfirmed address cannot sign in yet.
    try {
        test::run(client->auth().signIn("ada@example.com", Password, CancelToken()));
        // Reached only when the call did not throw. ADD_FAILURE records the failure without
        // throwing, so the handler below cannot swallow it.
        ADD_FAILURE() << "expected a refusal";
    } catch (const AuthError &error) {
        EXPECT_EQ(error.code(), QStringLiteral("email_not_confirmed"));
    }

    // The mailed code both confirms the address and signs in, without the password being sent
    // again. The session must belong to the user created by the sign-up above.
    const AuthSession confirmed =
        test::run(client->auth().verifyOtp("ada@example.com", mail.code, OtpType::signup, CancelToken()));
    EXPECT_EQ(confirmed.user.id, result.user.id);
    EXPECT_EQ(nextEvent(events)->kind, AuthEventKind::signedIn);

    test::run(client->auth().signOut(SignOutScope::local, CancelToken()));
    EXPECT_EQ(nextEvent(events)->kind, AuthEventKind::signedOut);
    const AuthSession again = test::run(client->auth().signIn("ada@example.com", Password, CancelToken()));
    EXPECT_EQ(again.user.email, QStringLiteral("ada@example.com"));
    EXPECT_EQ(nextEvent(events)->kind, AuthEventKind::signedIn);

    try {
        test::run(client->auth().signIn("ada@example.com", "wrong password", CancelToken()));
        ADD_FAILURE() << "expected a refusal";
    } catch (const AuthError &error) {
        EXPECT_EQ(error.code(), QStringLiteral("invalid_credentials"));
    }
}

TEST_F(ServiceIntegrationTest, PasswordResetByCodeAndByLink)
{
    ServiceOptions options;
    // Two recovery mails are requested in quick succession below, one for the code and one for the
    // link. With the default interval the second could be refused, as the test on mails sent too
    // close together shows.
    options.mailInterval = 0s;
    startService(options);
    auto client = makeClient();
    signUp(*client);
    // Signed out first, so that any later session can only come from the recovery. The stream is
    // opened afterwards and its initial event is thrown away.
    test::run(client->auth().signOut(SignOutScope::local, CancelToken()));
    AuthEventStream events = client->auth().authStateChanges();
    nextEvent(events);

    // By code: a wrong one first.
    test::run(client->auth().resetPasswordForEmail("ada@example.com", QUrl("brevanti://reset-password"), {}));
    const service::OutboxMail mail = backend->outbox().last();
    EXPECT_EQ(mail.kind, QStringLiteral("recovery"));
    EXPECT_EQ(mail.code.size(), 8);
    try {
        // Chosen so that it can never equal the real code: if the mail happened to hold 00000000,
        // then 11111111 is sent, otherwise 00000000.
        const QString wrong =
            mail.code == QLatin1String("00000000") ? QStringLiteral("11111111") : QStringLiteral("00000000");
        test::run(client->auth().verifyOtp("ada@example.com", wrong, OtpType::recovery, CancelToken()));
        ADD_FAILURE() << "expected a refusal";
    } catch (const AuthError &error) {
        EXPECT_EQ(error.code(), QStringLiteral("otp_expired"));
    }
    // The failed attempt has not used up the real code. One verification produces two events,
    // signedIn and then passwordRecovery, and both have to be taken in that order.
    test::run(client->auth().verifyOtp("ada@example.com", mail.code, OtpType::recovery, CancelToken()));
    EXPECT_EQ(nextEvent(events)->kind, AuthEventKind::signedIn);
    EXPECT_EQ(nextEvent(events)->kind, AuthEventKind::passwordRecovery);
    // The recovery session is enough to set a new password; the old one is not asked for. That the
    // change took effect is shown by the sign-in with the new password below.
    test::run(client->auth().updatePassword("a new password", CancelToken()));
    EXPECT_EQ(nextEvent(events)->kind, AuthEventKind::userUpdated);
    test::run(client->auth().signOut(SignOutScope::local, CancelToken()));
    nextEvent(events);
    EXPECT_NO_THROW(test::run(client->auth().signIn("ada@example.com", "a new password", CancelToken())));
    test::run(client->auth().signOut(SignOutScope::local, CancelToken()));
    // Two events are pending, signedIn from the sign-in with the new password and signedOut from
    // the sign-out after it. Both are dropped so that the link part starts with an empty stream.
    nextEvent(events);
    nextEvent(events);

    // By link: the service's verify page sends the browser on to the app with a one-time code.
    test::run(client->auth().resetPasswordForEmail("ada@example.com", QUrl("brevanti://reset-password"), {}));
    QNetworkAccessManager browser;
    QNetworkRequest open{QUrl(backend->outbox().last().link)};
    // The redirect leads to the app's own scheme, which the network manager could not open. Left
    // unfollowed, the reply keeps its Location header for the test to read.
    open.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = browser.get(open);
    ASSERT_TRUE(test::waitUntil([reply] { return reply->isFinished(); }));
    const QUrl appLink(QString::fromUtf8(reply->rawHeader("Location")));
    reply->deleteLater();
    EXPECT_EQ(appLink.scheme(), QStringLiteral("brevanti"));
    // Stands for the app being opened by the link. It leads to the same pair of events as the
    // typed code, signedIn and then passwordRecovery.
    const AuthSession linked = test::run(client->auth().sessionFromURL(appLink, CancelToken()));
    EXPECT_EQ(linked.user.email, QStringLiteral("ada@example.com"));
    EXPECT_EQ(nextEvent(events)->kind, AuthEventKind::signedIn);
    EXPECT_EQ(nextEvent(events)->kind, AuthEventKind::passwordRecovery);

    // The code of a link works once.
    try {
        test::run(client->auth().sessionFromURL(appLink, CancelToken()));
        ADD_FAILURE() << "expected a refusal";
    } catch (const AuthError &error) {
        // Only the presence of a code is checked, not which one the service chooses.
        EXPECT_FALSE(error.code().isEmpty());
    }
}

// Runs with the default mail interval: the first reset goes through and the second, sent right
// after it, is refused. The message has to name the wait in seconds, besides the code that callers
// can test for.
TEST_F(ServiceIntegrationTest, MailsTooCloseTogetherAreRefusedWithTheWait)
{
    startService();
    auto client = makeClient();
    signUp(*client);
    test::run(client->auth().resetPasswordForEmail("ada@example.com", QUrl("brevanti://reset-password"), {}));
    try {
        test::run(client->auth().resetPasswordForEmail("ada@example.com", QUrl("brevanti://reset-password"), {}));
        ADD_FAILURE() << "expected a refusal";
    } catch (const AuthError &error) {
        EXPECT_EQ(error.code(), QStringLiteral("over_email_send_rate_limit"));
        EXPECT_TRUE(error.message().contains(QStringLiteral("seconds")));
    }
}

TEST_F(ServiceIntegrationTest, AnExpiredAccessTokenIsRenewedBeforeTheRequest)
{
    // The service and the client read one pinned clock, so the token expires without waiting for it.
    ScopedTimeContext time("UTC", QLocale(QLocale::English, QLocale::UnitedStates), QDateTime::currentDateTimeUtc());
    ServiceOptions options;
    options.accessTokenLifetime = 1s;
    startService(options);
    auto client = makeClient();
    const QUuid userId = signUp(*client);
    // Kept from before the expiry, both to show that the service rejects it and to compare it with
    // the renewed one at the end.
    const QString expired = client->auth().currentSession()->accessToken;
    AuthEventStream events = client->auth().authStateChanges();
    nextEvent(events);
    // The token lives 1 s and the clock jumps by 2 s, so it is one second past its end for service
    // and client alike.
    time.setNow(TimeContext::now().addSecs(2));

    // The service refuses the old token...
    HttpRequest raw;
    // Built by hand and sent through the plain HTTP layer, which does not renew the session. The
    // 401 proves that the token really has expired; without it the renewal below could be mistaken
    // for an unneeded one.
    raw.url = backend->url().resolved(QUrl("/rest/v1/tasks?select=id"));
    raw.setHeader("apikey", backend->publishableKey().toUtf8());
    raw.setHeader("Authorization", "Bearer " + expired.toUtf8());
    EXPECT_EQ(test::run(client->http().send(raw, CancelToken())).status, 401);

    // ...and the client renews it first.
    const RestResponse rows =
        test::run(client->from("tasks").insert(taskRow(userId, "after renewal", 1)).returning().execute(CancelToken()));
    EXPECT_EQ(rows.rows().size(), 1);
    // The renewal happened within the insert, with no call to refresh the session, and is
    // announced on the stream together with the new session.
    const std::optional<AuthEvent> renewed = nextEvent(events);
    EXPECT_EQ(renewed->kind, AuthEventKind::tokenRefreshed);
    EXPECT_NE(renewed->session->accessToken, expired);
}

// The steps build on one another: three tasks at positions 1, 2 and 3 are created, counted,
// changed and removed until one is left. Inserting another task early on would upset the counts
// that follow.
TEST_F(ServiceIntegrationTest, RowsWithFiltersUpsertsAndProcedures)
{
    startService();
    auto client = makeClient();
    const QUuid userId = signUp(*client);

    // returning() asks for the stored row back, and single() makes the answer one object, read
    // with object(), where other calls here read an array with rows().
    const RestResponse first =
        test::run(client->from("tasks").insert(taskRow(userId, "Write", 1)).returning().single().execute({}));
    const QString firstId = first.object().value("id").toString();
    EXPECT_EQ(firstId, uuidTextLower(QUuid::fromString(firstId))); // stored in lower case
    const RestResponse more =
        test::run(client->from("tasks")
                      .insert(QJsonArray{taskRow(userId, "Review", 2), taskRow(userId, "Ship", 3)})
                      .returning("id,title")
                      .execute({}));
    ASSERT_EQ(more.rows().size(), 2);
    // Only the requested columns come back. QJsonObject gives its keys in sorted order, so the
    // expected list must be alphabetical, whatever order the service sent.
    EXPECT_EQ(more.rows().at(0).toObject().keys(), (QStringList{"id", "title"}));

    // The exact count ignores the limit. Positions 2 and 3 pass the filter, so count is 2, while
    // the page holds one row: the highest position, 3, which is "Ship".
    const RestResponse page = test::run(client->from("tasks")
                                            .select("id,title", {.countExact = true})
                                            .gte("position", 2)
                                            .order("position", SortOrder::descending, NullsOrder::last)
                                            .limit(1)
                                            .execute({}));
    EXPECT_EQ(page.count, 2);
    ASSERT_EQ(page.rows().size(), 1);
    EXPECT_EQ(page.rows().at(0).toObject().value("title").toString(), QStringLiteral("Ship"));
    EXPECT_TRUE(page.date.has_value());

    // With head set only the count travels: all three tasks are counted and the body stays empty.
    const RestResponse counted =
        test::run(client->from("tasks").select("id", {.countExact = true, .head = true}).execute({}));
    EXPECT_EQ(counted.count, 3);
    EXPECT_TRUE(counted.body.isEmpty());

    const RestResponse updated = test::run(client->from("tasks")
                                               .update(QJsonObject{{"status", "done"}, {"due_date", QJsonValue()}})
                                               .eq("id", QUuid::fromString(firstId))
                                               .eq("status", "todo")
                                               .returning()
                                               .execute({}));
    ASSERT_EQ(updated.rows().size(), 1);
    EXPECT_EQ(updated.rows().at(0).toObject().value("status").toString(), QStringLiteral("done"));
    // The guard no longer matches: nothing changes, which is no error.
    const RestResponse guarded = test::run(client->from("tasks")
                                               .update(QJsonObject{{"status", "doing"}})
                                               .eq("id", QUuid::fromString(firstId))
                                               .eq("status", "todo")
                                               .returning()
                                               .execute({}));
    EXPECT_EQ(guarded.rows().size(), 0);

    QList<FilterValue> reviewAndShip;
    for (const QJsonValue row : more.rows()) {
        // Upper-cased although ids are stored in lower case, so the removal works only if the
        // filter compares ids regardless of case. If it did not, three rows would be left below
        // instead of one.
        reviewAndShip.append(row.toObject().value("id").toString().toUpper());
    }
    test::run(client->from("tasks").remove().in("id", reviewAndShip).execute({}));
    const RestResponse left = test::run(client->from("tasks").select("title").execute({}));
    ASSERT_EQ(left.rows().size(), 1);
    EXPECT_EQ(left.rows().at(0).toObject().value("title").toString(), QStringLiteral("Write"));

    // Upsert merging only the sent columns, then ignoring duplicates.
    const QString lowerUser = uuidTextLower(userId);
    test::run(client->from("user_settings")
                  .upsert(QJsonObject{{"user_id", lowerUser}, {"rollover", true}}, {.onConflict = "user_id"})
                  .execute({}));
    test::run(
        client->from("user_settings")
            .upsert(QJsonObject{{"user_id", lowerUser}, {"time_zone", "Europe/Berlin"}}, {.onConflict = "user_id"})
            .execute({}));
    // rollover was sent only by the first upsert and time_zone only by the second. Finding both
    // shows that the second merged into the row and did not replace it.
    const QJsonObject settings =
        test::run(client->from("user_settings").select("*").eq("user_id", userId).single().execute({})).object();
    EXPECT_TRUE(settings.value("rollover").toBool());
    EXPECT_EQ(settings.value("time_zone").toString(), QStringLiteral("Europe/Berlin"));
    EXPECT_TRUE(settings.value("show_chains").toBool()); // a default

    // Every call makes a new id, so two rules collide on user and event, the pair named in
    // onConflict, and not on their id.
    const auto rule = [&](bool enabled) {
        return QJsonArray{QJsonObject{{"id", uuidTextLower(QUuid::createUuid())},
                                      {"user_id", lowerUser},
                                      {"event", "task.drafted"},
                                      {"actor", "agent"},
                                      {"enabled", enabled},
                                      {"in_app", true},
                                      {"push", true}}};
    };
    const UpsertOptions keep{.onConflict = "user_id,event", .ignoreDuplicates = true};
    test::run(client->from("notification_rules").upsert(rule(true), keep).execute({}));
    // Dropped without an error because the pair exists already. The rule stays enabled as the
    // first call wrote it, and there is still just one row.
    test::run(client->from("notification_rules").upsert(rule(false), keep).execute({}));
    const QJsonArray rules = test::run(client->from("notification_rules").select("*").execute({})).rows();
    ASSERT_EQ(rules.size(), 1);
    EXPECT_TRUE(rules.at(0).toObject().value("enabled").toBool());

    // Procedures.
    EXPECT_FALSE(test::run(client->rpc("onboarding_status", QJsonObject{{"p_user_id", lowerUser}}).execute({}))
                     .object()
                     .value("completed")
                     .toBool());
    test::run(client->rpc("complete_onboarding", QJsonObject{{"p_user_id", lowerUser}}).execute({}));
    EXPECT_TRUE(test::run(client->rpc("onboarding_status", QJsonObject{{"p_user_id", lowerUser}}).execute({}))
                    .object()
                    .value("completed")
                    .toBool());
    EXPECT_NO_THROW(test::run(client->rpc("roll_over_my_tasks", QJsonObject{{"today", "2026-09-01"}}).execute({})));

    // A column the table lacks.
    try {
        test::run(client->from("task_attachments").select("*").gte("no_such_column", "x").execute({}));
        ADD_FAILURE() << "expected a refusal";
    } catch (const PostgrestError &error) {
        // PostgreSQL's code for an undefined column, passed on unchanged in the client's error.
        EXPECT_EQ(error.code(), QStringLiteral("42703"));
    }
}

TEST_F(ServiceIntegrationTest, RealtimeCarriesAnotherClientsChangesAcrossADroppedSocketAndARenewal)
{
    startService();
    TestClock clock;
    // Only the watcher runs on the test clock, so its reconnection wait passes by advancing the
    // clock and not by real time. The writer keeps the system clock.
    auto watcher = makeClient(clock);
    const QUuid userId = signUp(*watcher);
    auto writer = makeClient();
    // The same account in a second session. Its rows carry the user id that the watcher's filters
    // ask for.
    test::run(writer->auth().signIn("ada@example.com", Password, CancelToken()));

    const QString lowerUser = uuidTextLower(userId);
    auto channel = watcher->realtime().channel(QStringLiteral("store-") + lowerUser);
    // Both listeners are registered before the channel is joined. Each has its own queue, so task
    // and project changes can be checked apart.
    const AsyncQueue<ChangeMessage> tasks =
        channel->onPostgresChanges({ChangeEvent::all, "public", "tasks", QStringLiteral("user_id=eq.") + lowerUser});
    const AsyncQueue<ChangeMessage> projects = channel->onPostgresChanges(
        {ChangeEvent::insert, "public", "projects", QStringLiteral("user_id=eq.") + lowerUser});
    test::run(channel->subscribe(CancelToken()));
    // Opened after the join has finished, and still its first value is subscribed: the stream
    // starts with the current status and not with the next change.
    const AsyncQueue<ChannelStatus> statuses = channel->statusChanges();
    EXPECT_EQ(test::run(statuses.next({})), ChannelStatus::subscribed);

    const QUuid taskId = QUuid::createUuid();
    test::run(writer->from("tasks").insert(taskRow(userId, "Draft", 1, taskId)).execute({}));
    test::run(writer->from("tasks").update(QJsonObject{{"title", "Final"}}).eq("id", taskId).execute({}));
    test::run(writer->from("tasks").remove().eq("id", taskId).execute({}));

    // The messages arrive in the order of the writes. An update carries both the new and the old
    // row, while for a removal the id is read from the old record.
    const ChangeMessage inserted = *test::run(tasks.next({}));
    EXPECT_EQ(inserted.type, ChangeEvent::insert);
    EXPECT_EQ(inserted.record.value("title").toString(), QStringLiteral("Draft"));
    const ChangeMessage updated = *test::run(tasks.next({}));
    EXPECT_EQ(updated.type, ChangeEvent::update);
    EXPECT_EQ(updated.record.value("title").toString(), QStringLiteral("Final"));
    EXPECT_EQ(updated.oldRecord.value("title").toString(), QStringLiteral("Draft"));
    const ChangeMessage deleted = *test::run(tasks.next({}));
    EXPECT_EQ(deleted.type, ChangeEvent::remove);
    EXPECT_EQ(QUuid::fromString(deleted.oldRecord.value("id").toString()), taskId);
    // Checked after all three task changes have arrived: none of them strayed into the queue of
    // the other table.
    EXPECT_EQ(projects.size(), 0);

    // The service drops the socket: the client reconnects 7 s later and rejoins.
    backend->dropRealtimeConnections();
    // Waiting for this status first makes sure that the client has noticed the drop. If the clock
    // were advanced before that, the jump could pass before the wait it is meant to end had begun.
    EXPECT_EQ(test::run(statuses.next({})), ChannelStatus::subscribing);
    clock.advance(7s);
    EXPECT_EQ(test::run(statuses.next({})), ChannelStatus::subscribed);
    // Written only once the channel is subscribed again, so the test does not depend on changes
    // from the gap being delivered later. The queue from before the drop is still in use.
    test::run(writer->from("tasks").insert(taskRow(userId, "After the drop", 2)).execute({}));
    EXPECT_EQ(test::run(tasks.next({}))->record.value("title").toString(), QStringLiteral("After the drop"));

    // A renewed token goes to the joined channel, which keeps delivering.
    test::run(watcher->auth().refreshSession(CancelToken()));
    test::run(writer->from("tasks").insert(taskRow(userId, "After the renewal", 3)).execute({}));
    EXPECT_EQ(test::run(tasks.next({}))->record.value("title").toString(), QStringLiteral("After the renewal"));

    // Signing out ends the feed.
    test::run(watcher->auth().signOut(SignOutScope::local, CancelToken()));
    // An empty result marks the end of the queue, so a consumer waiting in a loop is released by
    // the sign-out and does not hang.
    EXPECT_EQ(test::run(tasks.next({})), std::nullopt);
    EXPECT_EQ(channel->status(), ChannelStatus::unsubscribed);
}

TEST_F(ServiceIntegrationTest, SignedUrlsDownloadWithoutCredentials)
{
    startService();
    auto client = makeClient();
    const QUuid userId = signUp(*client);
    const StorageBucket bucket = client->storage("task-files-locked");
    // Starts with the user's id, and the file name holds spaces, so upload, signing and download
    // all have to encode the path alike. The returned key holds it unencoded, after the bucket's
    // name.
    const QString path = uuidTextLower(userId) + QStringLiteral("/task/notes for you.txt");
    const StoredObject stored = test::run(bucket.upload(path, "hello, file", "text/plain", {}, CancelToken()));
    EXPECT_EQ(stored.key, QStringLiteral("task-files-locked/") + path);

    const QUrl signedURL = test::run(bucket.createSignedUrl(path, 3600, CancelToken()));
    HttpRequest download;
    // Only the address is set, with neither an API key nor an Authorization header, so the
    // signature within it has to be enough.
    download.url = signedURL;
    const HttpResponse file = test::run(client->http().send(download, CancelToken()));
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, "hello, file");
    // Compares only the beginning, as a charset may follow the media type.
    EXPECT_TRUE(file.header("Content-Type").startsWith("text/plain"));

    // A batch reports a missing file in its own entry and still signs the others, in the order
    // requested. Signing a single missing file throws instead, as shown below.
    const QList<SignedObjectURL> batch = test::run(bucket.createSignedUrls(
        {path, uuidTextLower(userId) + QStringLiteral("/task/missing.txt")}, 60, CancelToken()));
    ASSERT_EQ(batch.size(), 2);
    EXPECT_TRUE(batch[0].url.has_value());
    EXPECT_FALSE(batch[0].error.has_value());
    EXPECT_FALSE(batch[1].url.has_value());
    EXPECT_TRUE(batch[1].error.has_value());

    try {
        test::run(bucket.createSignedUrl(uuidTextLower(userId) + QStringLiteral("/nothing.txt"), 60, CancelToken()));
        ADD_FAILURE() << "expected a refusal";
    } catch (const StorageError &error) {
        EXPECT_EQ(error.statusCode(), QStringLiteral("404"));
    }
}

// Work a worker thread runs against the shared client: reads, and a channel joined from there.
class Worker : public QObject
{
public:
    // The pointers are kept in the coroutine across its suspensions, so the client and both
    // counters have to outlive the run.
    static QCoro::Task<> reads(BackendClient *client, std::atomic<int> *done, std::atomic<int> *failed, int count)
    {
        for (int i = 0; i < count; ++i) {
            // Caught inside the loop, so one failure does not end the reads. done plus failed
            // therefore always reaches count, which is what the test waits for.
            try {
                co_await client->from("tasks").select("id").execute(CancelToken());
                ++*done;
            } catch (const std::exception &) {
                ++*failed;
            }
        }
    }

    // Name and filter are taken by value, so the coroutine owns copies. The caller passes
    // temporaries, which are gone once the coroutine has first suspended, and references to them
    // would dangle.
    static QCoro::Task<> listen(BackendClient *client, QString name, QString filter, std::atomic<int> *received,
                                std::atomic<bool> *joined, std::atomic<bool> *left)
    {
        auto channel = client->realtime().channel(name);
        const AsyncQueue<ChangeMessage> stream =
            channel->onPostgresChanges({ChangeEvent::insert, "public", "tasks", filter});
        // joined is set only after this returns, which tells the main thread that a row inserted
        // from then on will be seen.
        co_await channel->subscribe(CancelToken());
        *joined = true;
        // Waits for a single change. If the queue ends first, nothing is counted, but the channel
        // is still left and the flag still set.
        if (co_await stream.next(CancelToken())) {
            ++*received;
        }
        co_await channel->unsubscribe(CancelToken());
        *left = true;
    }
};

TEST_F(ServiceIntegrationTest, OneClientServesTwoThreadsAtOnce)
{
    startService();
    auto client = makeClient();
    const QUuid userId = signUp(*client);
    const QString lowerUser = uuidTextLower(userId);

    QThread thread;
    QObject context;
    // The object has no work of its own; it only gives the worker thread an address to which
    // functions can be posted.
    context.moveToThread(&thread);
    thread.start();
    std::atomic<int> done{0};
    std::atomic<int> failed{0};
    std::atomic<int> received{0};
    std::atomic<bool> joined{false};
    std::atomic<bool> left{false};
    BackendClient *shared = client.get();
    // Neither task is awaited. The reads run up to their first suspension, then the listener
    // starts, and from there both take turns on the worker's event loop. The flags and counters
    // are captured by reference and so have to stay alive until the worker has finished.
    postTo(&context, [shared, &done, &failed, &received, &joined, &left, lowerUser] {
        Worker::reads(shared, &done, &failed, 20);
        Worker::listen(shared, QStringLiteral("worker-") + lowerUser, QStringLiteral("user_id=eq.") + lowerUser,
                       &received, &joined, &left);
    });

    // Meanwhile the main thread reads and renews the session.
    for (int i = 0; i < 20; ++i) {
        test::run(client->from("tasks").select("id").execute(CancelToken()));
        // Renewed in the middle of the run, so the token changes while the worker may still have
        // requests under way. None of those may fail.
        if (i == 5) {
            test::run(client->auth().refreshSession(CancelToken()));
        }
    }
    // Both conditions are needed before the insert: the 20 reads must be over, so that failed is
    // final, and the channel joined, as a row inserted earlier might not reach it.
    ASSERT_TRUE(test::waitUntil([&] { return done + failed == 20 && joined; }, 20s));
    EXPECT_EQ(failed, 0);
    test::run(client->from("tasks").insert(taskRow(userId, "seen by the worker", 1)).execute({}));
    EXPECT_TRUE(test::waitUntil([&] { return received == 1; }));
    // Leaving hops to the client's thread and back to the worker.
    EXPECT_TRUE(test::waitUntil([&] { return left.load(); }));

    // A QObject may be moved away only from the thread it lives in, so the call runs on the
    // worker. Back on the main thread, it can be destroyed there at the end of the test.
    callOn(&context, [&context] { context.moveToThread(QCoreApplication::instance()->thread()); });
    // Quit only ends the event loop, and wait blocks until the thread has really stopped.
    // Destroying a QThread that is still running would abort the program.
    thread.quit();
    thread.wait();
}

} // namespace
} // namespace tandro
