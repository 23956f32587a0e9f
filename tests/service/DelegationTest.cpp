// Handing tasks to agents over loopback, on a pinned wall clock and a test clock for the service's passes: delegating
// to a Mac route (the dispatch, its events, the task started, a Mac's listener channel), posts to URL routes with
// their signature, scheduled sends going out exactly once, work waiting for a blocker, expiry after a day, the
// guarded moves of runs and sends, and which requests may shape a run.
#include "ServiceTestSupport.h"

#include "service/Timestamp.h"

#include "platform/Async.h"
#include "platform/TimeContext.h"

#include "support/FakeHttpServer.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QMessageAuthenticationCode>
#include <QUuid>

#include <gtest/gtest.h>

namespace tandro::service::test {
namespace {

using namespace std::chrono_literals;
using tandro::test::FakeHttpServer;
using tandro::test::FakeResponse;

// Used through delegate(), which posts every send in these tests. The routes path below it is also
// the stem of a route's own addresses: the tests append the route id and then "/secret" or
// "/token".
constexpr QLatin1StringView Delegate("/api/agent/delegate");
constexpr QLatin1StringView Routes("/api/agent/webhooks");

// Ids from newId() are sent as made, or in upper case, while the service is expected to answer
// with them in lower case. Expected ids therefore go through here before they are compared.
QString lower(const QString &id)
{
    return id.toLower();
}

// Gives each test a signed-up user and two clocks that advance() moves together: the wall clock
// pinned by m_time, and m_clock, which the service's passes run on. The helpers work over HTTP
// with that user's client, so set-up and checks go through the same access rules as an app would.
class DelegationTest : public ServiceTest
{
protected:
    // Starts from the base fixture's options and changes only the pass clock and the token
    // lifetime. SharedUseDelegationTest builds on this in turn, so a further override should call
    // its parent too or it loses the test clock.
    ServiceOptions options() const override
    {
        ServiceOptions options = ServiceTest::options();
        // The service gets a pointer, not a copy, which is what lets advance() drive passes inside
        // a service that is already running. The clock must outlive any service started with these
        // options.
        options.passClock = &m_clock;
        // Tokens outlive the days these tests move the wall clock on.
        options.accessTokenLifetime = std::chrono::hours(24 * 30);
        return options;
    }

    void SetUp() override
    {
        // The base set-up comes first because signing up is a request to the service. The wall
        // clock is pinned even earlier, when the fixture's members are constructed, so the user is
        // already created at the pinned time.
        ServiceTest::SetUp();
        m_user = signUp(QStringLiteral("ann@example.com"));
        m_api = std::make_unique<Client>(clientFor(m_user));
    }

    void TearDown() override
    {
        // Undoes SetUp in reverse: the client goes before the base fixture is torn down. After
        // this api() has nothing to return.
        m_api.reset();
        ServiceTest::TearDown();
    }

    // Valid between SetUp and TearDown. Don't keep the reference across a restart(): that test
    // replaces the client behind it.
    const Client &api() const { return *m_api; }

    // Moves the wall clock and then the passes' clock on by `by`: due passes run, on the service's thread.
    void advance(std::chrono::seconds by)
    {
        // The wall clock moves first, so a pass set off by the pass clock already sees the new
        // time. In the other order, a send due at 14:00 could be looked at while the wall clock
        // still said 13:30, and be left pending. The wall clock jumps in one step, so all passes
        // run by a long advance see its final time.
        m_now = m_now.addSecs(by.count());
        m_time.setNow(m_now);
        m_clock.advance(by);
    }

    // A listener row for this user, seen `secondsAgo` before now.
    QString addListener(const QString &name, qint64 secondsAgo = 5, bool enabled = true)
    {
        // With the default of 5 seconds the row reads as last seen at 12:59:55 when the clock
        // stands at 13:00:00. Tests pass a larger age, or enabled as false, to make a Mac that
        // should not be counted as listening.
        const QString id = newId();
        // Written as an upsert on the id. The id is new, so a row is always inserted and 201 is
        // the expected answer.
        const Reply made = api().post(
            QStringLiteral("/rest/v1/delegate_listeners?on_conflict=id"),
            QJsonObject{{QStringLiteral("id"), id},
                        {QStringLiteral("name"), name},
                        {QStringLiteral("enabled"), enabled},
                        {QStringLiteral("last_seen_at"), m_now.addSecs(-secondsAgo).toString(Qt::ISODateWithMs)}},
            {{"Prefer", "resolution=merge-duplicates"}});
        EXPECT_EQ(made.status, 201) << made.body.constData();
        return lower(id);
    }

    // Goes through the agent API rather than the table, so the route is validated as a real one
    // would be. The check doesn't stop the test: after a refusal the returned id is empty, and
    // what follows fails as well.
    QString createRoute(const QJsonObject &body)
    {
        const Reply made = api().post(Routes, body);
        EXPECT_EQ(made.status, 201) << made.body.constData();
        return made.object().value(QStringLiteral("webhook")).toObject().value(QStringLiteral("id")).toString();
    }

    // The fixed choices here are what later tests compare against: claude, opus, high, read_only
    // and branch main. Changing one means changing the expected dispatches and prompts. Without a
    // listener the route is tied to no Mac in particular.
    QString macRoute(const QJsonValue &listener = QJsonValue::Null)
    {
        return createRoute(
            QJsonObject{{QStringLiteral("name"), QStringLiteral("Claude on the Studio")},
                        {QStringLiteral("kind"), QStringLiteral("mac")},
                        {QStringLiteral("runner"), QStringLiteral("claude")},
                        {QStringLiteral("model"), QStringLiteral("opus")},
                        {QStringLiteral("effort"), QStringLiteral("high")},
                        {QStringLiteral("listener_id"), listener},
                        {QStringLiteral("params"), QJsonObject{{QStringLiteral("cwd"), QStringLiteral("~/code")},
                                                               {QStringLiteral("access"), QStringLiteral("read_only")},
                                                               {QStringLiteral("branch"), QStringLiteral("main")}}}});
    }

    // Adds "/hook" to the given base address, so a test can check that the post keeps the route's
    // path. The "board" parameter is there to be merged with a send's own parameters.
    QString urlRoute(const QUrl &url)
    {
        return createRoute(
            QJsonObject{{QStringLiteral("name"), QStringLiteral("n8n")},
                        {QStringLiteral("kind"), QStringLiteral("url")},
                        {QStringLiteral("url"), QString(url.toString() + QStringLiteral("/hook"))},
                        {QStringLiteral("params"), QJsonObject{{QStringLiteral("board"), QStringLiteral("ops")}}}});
    }

    // Fields in `extra` replace those of the standard row when the keys match, since inserting
    // into a QJsonObject overwrites. The id comes back as it was made, so compare it with the
    // service's answers through lower().
    QString addTask(const QString &title, const QJsonObject &extra = {})
    {
        const QString id = newId();
        QJsonObject row = taskRow(id, title);
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            row.insert(it.key(), it.value());
        }
        const Reply made = api().post(QStringLiteral("/rest/v1/tasks"), row);
        EXPECT_EQ(made.status, 201) << made.body.constData();
        return id;
    }

    // Gives an empty object when no row matches or the user may not see it, so a comparison on a
    // field then fails in the ordinary way instead of the helper reading past the end of an empty
    // list.
    QJsonObject row(const QString &table, const QString &id)
    {
        const QJsonArray rows = api().get(QStringLiteral("/rest/v1/%1?id=eq.%2").arg(table, lower(id))).array();
        return rows.isEmpty() ? QJsonObject() : rows.first().toObject();
    }

    // The query is appended directly after the order parameter, so it has to begin with "&".
    // Oldest rows come first: first() is the earliest send or dispatch and last() the newest.
    QJsonArray rows(const QString &table, const QString &query = QString())
    {
        return api().get(QStringLiteral("/rest/v1/%1?order=created_at.asc%2").arg(table, query)).array();
    }

    // Ids are sent in upper case on purpose, so every delegation here also checks that the service
    // matches ids whatever their case. Entries in `extra` are added beside the two ids, and would
    // replace them if they had the same keys.
    Reply delegate(const QString &taskId, const QString &routeId, const QJsonObject &extra = {})
    {
        QJsonObject body{{QStringLiteral("task_id"), taskId.toUpper()},
                         {QStringLiteral("webhook_id"), routeId.toUpper()}};
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            body.insert(it.key(), it.value());
        }
        return api().post(Delegate, body);
    }

    // The kinds of a run's events, oldest first, with the messages of those that have one.
    QStringList events(const QString &dispatchId)
    {
        // Sorting by id rather than by time keeps the order definite even for events written at
        // the same pinned moment. A kind with a message becomes one string, such as "waiting: the
        // build"; without one it is the bare kind, such as "queued".
        QStringList kinds;
        for (const QJsonValue &event :
             api()
                 .get(QStringLiteral("/rest/v1/delegate_run_events?dispatch_id=eq.%1&order=id.asc").arg(dispatchId))
                 .array()) {
            const QJsonObject e = event.toObject();
            // Null and absent messages both fail this check, so neither leaves a trailing ": "
            // behind the kind.
            const QJsonValue message = e.value(QStringLiteral("message"));
            kinds.append(e.value(QStringLiteral("kind")).toString() +
                         (message.isString() ? QStringLiteral(": ") + message.toString() : QString()));
        }
        return kinds;
    }

    // A Mac's write to a run, as the listener makes it; the rows it changed.
    QJsonArray patchRun(const QString &dispatchId, const QString &filter, const QJsonObject &patch)
    {
        // The filter is appended to the id condition and so begins with "&", or is empty. A
        // guarded update that matches nothing is still a 200, only with an empty list, so callers
        // judge success by the size of the result. A patch expected to be refused outright has to
        // call api().patch itself.
        const Reply reply =
            api().patch(QStringLiteral("/rest/v1/delegate_dispatches?id=eq.%1%2").arg(dispatchId, filter), patch,
                        {{"Prefer", "return=representation"}});
        EXPECT_EQ(reply.status, 200) << reply.body.constData();
        return reply.array();
    }

    // Repeated calls give the same text until advance() is called.
    QString stamp() const { return m_now.toString(Qt::ISODateWithMs); }

    // A send to a URL route whose receiver holds the post: the pass has taken it and it stays "sending". Its id, or
    // nothing when it never got that far.
    QString sendHeldByReceiver(FakeHttpServer &receiver)
    {
        // A handler that returns no response makes the fake server keep the request open. The test
        // decides later whether to answer it, with answerHeld(), or to leave it hanging.
        receiver.setHandler([](const tandro::test::RecordedRequest &) { return std::optional<FakeResponse>(); });
        const QString taskId = addTask(QStringLiteral("Post once"));
        // The send time equals the clock's starting time, so the send is due as soon as a pass
        // looks. It is stored as a scheduled send and nothing is posted by this request itself.
        const Reply scheduled =
            delegate(taskId, urlRoute(receiver.url()),
                     QJsonObject{{QStringLiteral("send_at"), QStringLiteral("2026-03-02T13:00:00Z")}});
        EXPECT_EQ(scheduled.status, 200) << scheduled.body.constData();
        // Fifteen seconds is the step these tests use to get at least one due pass to run.
        advance(15s);
        // The post travels over a real loopback connection, so its arrival has to be waited for.
        // Once it is held, the service has taken the send and is waiting for an answer. Callers
        // assert that the id isn't empty before they go on.
        if (!tandro::test::waitUntil([&] { return receiver.heldCount() == 1; })) {
            return QString();
        }
        return rows(QStringLiteral("scheduled_delegations")).first()[QStringLiteral("id")].toString();
    }

    // Mutable because options() is const and still has to hand out a pointer through which the
    // clock can be changed.
    mutable TestClock m_clock;
    // Must stay declared before m_time, which is initialised from it. The fixed times in the tests
    // are chosen around this start: 13:00:00Z is due at once, and 14:00:00Z is an hour ahead.
    QDateTime m_now = tandro::test::utc("2026-03-02T13:00:00Z");
    // Pins the zone, locale and current time for the fixture's whole life. Being UTC, it makes a
    // user's own time zone visible: a date worked out in the wrong zone comes out a day off.
    ScopedTimeContext m_time{"UTC", QLocale(QLocale::English, QLocale::UnitedStates), m_now};
    User m_user;
    // Held by pointer because the client can't be built before the user has signed up, and has to
    // be rebuilt after a restart.
    std::unique_ptr<Client> m_api;
};

// Follows one delegation to a Mac from the request through the stored dispatch, its first event,
// the change to the task and the message on the Mac's channel. It then delegates again to see what
// carries over to a follow-up and what doesn't.
TEST_F(DelegationTest, MacRouteQueuesOneDispatchWithTheOwnersChoicesAndStartsTheTask)
{
    // The user's day is already tomorrow in Auckland.
    const Reply zone = api().post(QStringLiteral("/rest/v1/user_settings?on_conflict=user_id"),
                                  QJsonObject{{QStringLiteral("user_id"), m_user.id},
                                              {QStringLiteral("time_zone"), QStringLiteral("Pacific/Auckland")}},
                                  {{"Prefer", "resolution=merge-duplicates"}});
    // An upsert may find a settings row already there or make a new one, so both answers are
    // accepted.
    ASSERT_TRUE(zone.status == 200 || zone.status == 201) << zone.body.constData();
    const QString studio = addListener(QStringLiteral("Studio"));
    const QString routeId = macRoute(studio);
    const QString taskId =
        addTask(QStringLiteral("Fix the flaky test"), QJsonObject{{QStringLiteral("notes"), QStringLiteral("See CI")}});

    // The channel is joined before anything is delegated, because it reports inserts made while it
    // is subscribed. Joined later, the wait further down would have nothing to hear.
    RealtimeClient mac(*m_service);
    ASSERT_EQ(
        mac.join(QStringLiteral("realtime:delegate-listener-") + studio,
                 QJsonArray{registration(QStringLiteral("delegate_dispatches"), m_user.id, QStringLiteral("INSERT"))},
                 m_user.accessToken)
            .value(QStringLiteral("status"))
            .toString(),
        u"ok");

    // The padding and the capital letter are deliberate. The message and the model are expected
    // back trimmed, and the effort in lower case: " sonnet " as "sonnet" and "Low" as "low". The
    // parameters replace one of the route's own, access, and add a new one, ticket.
    const Reply reply = delegate(
        taskId, routeId,
        QJsonObject{{QStringLiteral("message"), QStringLiteral("  Fix it for good  ")},
                    {QStringLiteral("model"), QStringLiteral(" sonnet ")},
                    {QStringLiteral("effort"), QStringLiteral("Low")},
                    {QStringLiteral("params"), QJsonObject{{QStringLiteral("access"), QStringLiteral("full_access")},
                                                           {QStringLiteral("ticket"), QStringLiteral("ABC-7")}}}});
    ASSERT_EQ(reply.status, 200) << reply.body.constData();
    const QJsonObject outcome = reply.object();
    EXPECT_EQ(outcome.value(QStringLiteral("queued")), true);
    // The listener's row was last seen 5 seconds ago and is enabled, so the answer can name it.
    EXPECT_EQ(outcome.value(QStringLiteral("listener")), QStringLiteral("Studio"));
    EXPECT_EQ(outcome.value(QStringLiteral("task_started")), true);
    const QString dispatchId = outcome.value(QStringLiteral("dispatch_id")).toString();

    const QJsonArray all = rows(QStringLiteral("delegate_dispatches"));
    ASSERT_EQ(all.size(), 1);
    const QJsonObject dispatch = all.first().toObject();
    EXPECT_EQ(dispatch.value(QStringLiteral("id")), dispatchId);
    EXPECT_EQ(dispatch.value(QStringLiteral("status")), QStringLiteral("queued"));
    EXPECT_EQ(dispatch.value(QStringLiteral("source")), QStringLiteral("delegate"));
    EXPECT_EQ(dispatch.value(QStringLiteral("task_id")), lower(taskId));
    EXPECT_EQ(dispatch.value(QStringLiteral("runner")), QStringLiteral("claude"));
    EXPECT_EQ(dispatch.value(QStringLiteral("model")), QStringLiteral("sonnet"));
    EXPECT_EQ(dispatch.value(QStringLiteral("effort")), QStringLiteral("low"));
    EXPECT_EQ(dispatch.value(QStringLiteral("params")).toObject(),
              (QJsonObject{{QStringLiteral("cwd"), QStringLiteral("~/code")},
                           {QStringLiteral("access"), QStringLiteral("full_access")},
                           {QStringLiteral("branch"), QStringLiteral("main")},
                           {QStringLiteral("ticket"), QStringLiteral("ABC-7")}}))
        << "the route's parameters with the send's laid over them";
    EXPECT_EQ(dispatch.value(QStringLiteral("target_listener_id")), studio);
    EXPECT_TRUE(dispatch.value(QStringLiteral("follow_up_of")).isNull());
    // The expected brief is title, notes, instructions, parameters and task id, parted by blank
    // lines. The parameters cwd and access are in the dispatch but not in the text; branch and
    // ticket are listed, in that order.
    EXPECT_EQ(dispatch.value(QStringLiteral("prompt")).toString(),
              QStringLiteral("Fix the flaky test\n\nSee CI\n\nInstructions: Fix it for good\n\nbranch: main\nticket: "
                             "ABC-7\n\nTask id: ") +
                  lower(taskId));
    const auto created = parseTimestamp(dispatch.value(QStringLiteral("created_at")).toString());
    const auto expires = parseTimestamp(dispatch.value(QStringLiteral("expires_at")).toString());
    // Both are optionals that are dereferenced next, so the test has to stop here if either failed
    // to parse.
    ASSERT_TRUE(created && expires);
    // One day in microseconds: 24 × 3,600 × 1,000,000 = 86,400,000,000.
    EXPECT_EQ(*expires - *created, Micros(86'400'000'000));
    EXPECT_EQ(events(dispatchId), QStringList{QStringLiteral("queued")});

    const QJsonObject task = row(QStringLiteral("tasks"), taskId);
    EXPECT_EQ(task.value(QStringLiteral("status")), QStringLiteral("doing"));
    // Auckland is 13 hours ahead of UTC in early March, so 13:00 on the 2nd is 02:00 on the 3rd
    // there. A due date taken from the service's own zone would be the 2nd.
    EXPECT_EQ(task.value(QStringLiteral("due_date")), QStringLiteral("2026-03-03")) << "today in the user's zone";
    EXPECT_FALSE(row(QStringLiteral("webhooks"), routeId).value(QStringLiteral("last_used_at")).isNull());

    // A channel message is an array with the event name at index 3 and the payload at index 4.
    // Matching the record's id as well as the event name makes sure that it is this dispatch that
    // was heard.
    const auto heard = mac.waitFor([&](const QJsonArray &m) {
        return m[3].toString() == u"postgres_changes" &&
               m[4].toObject()[QStringLiteral("data")][QStringLiteral("record")][QStringLiteral("id")] == dispatchId;
    });
    EXPECT_TRUE(heard.has_value()) << "the Mac's own channel hears of the work";

    // Following up continues the same session; the task is already doing and due today.
    const Reply again =
        delegate(taskId, routeId, QJsonObject{{QStringLiteral("message"), QStringLiteral("Also docs")}});
    ASSERT_EQ(again.status, 200) << again.body.constData();
    // Starting a task is reported only when the send changed it; this one has been "doing" since
    // the first send.
    EXPECT_EQ(again.object().value(QStringLiteral("task_started")), false);
    const QJsonObject followUp =
        row(QStringLiteral("delegate_dispatches"), again.object().value(QStringLiteral("dispatch_id")).toString());
    // The first run hasn't been claimed by a Mac yet, and the second is linked to it all the same.
    // The new message is stored by itself in follow_up_prompt, apart from the full brief.
    EXPECT_EQ(followUp.value(QStringLiteral("follow_up_of")), dispatchId);
    EXPECT_EQ(followUp.value(QStringLiteral("follow_up_prompt")), QStringLiteral("Also docs"));
    // The first send asked for sonnet. The second names no model, so it takes the route's opus and
    // not the choice of the run that it follows.
    EXPECT_EQ(followUp.value(QStringLiteral("model")), QStringLiteral("opus")) << "overrides are per send";
}

// The brief has an upper size, and when the text is too long it is the notes that give way. The
// title in front and the instructions, parameters and task id behind must survive whole, since the
// Mac's agent needs them to act on the task.
TEST_F(DelegationTest, LongNotesAreCutSoTheBriefFitsWithItsInstructionsAndId)
{
    const QString routeId = macRoute();
    // 70,000 characters of notes are more than the whole brief may hold, so a cut is certain
    // whatever the other parts take up.
    const QString taskId =
        addTask(QStringLiteral("Read all of this"), QJsonObject{{QStringLiteral("notes"), QString(70'000, u'n')}});
    const Reply reply = delegate(taskId, routeId, QJsonObject{{QStringLiteral("message"), QStringLiteral("Skim")}});
    ASSERT_EQ(reply.status, 200) << reply.body.constData();
    const QString prompt =
        row(QStringLiteral("delegate_dispatches"), reply.object().value(QStringLiteral("dispatch_id")).toString())
            .value(QStringLiteral("prompt"))
            .toString();
    // Exactly full, not merely under the limit: the notes are cut by no more than the other parts
    // need. QString counts UTF-16 units, so the ellipsis is one of the 65,536.
    EXPECT_EQ(prompt.size(), 65536);
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("Read all of this\n\nnnn")));
    // The ellipsis directly after the last kept "n" shows where the notes were cut. Everything
    // after it has to match to the last character, task id included.
    EXPECT_TRUE(
        prompt.endsWith(QStringLiteral("n…\n\nInstructions: Skim\n\nbranch: main\n\nTask id: ") + lower(taskId)));
}

// Sets up the two ways in which a Mac doesn't count, seen too long ago and switched off, and then
// adds one that does. The work is accepted either way; only the name in the answer depends on who
// is listening.
TEST_F(DelegationTest, TheAnswerNamesAMacOnlyWhenOneWillTakeTheWork)
{
    const QString routeId = macRoute();
    const QString taskId = addTask(QStringLiteral("Tidy"));
    // Last seen ten minutes ago. Together with the 30 seconds used further down, this places the
    // limit somewhere between the two without fixing its exact value.
    addListener(QStringLiteral("Old laptop"), 600);
    // Seen just as recently as a working Mac, so being disabled is the only thing that can rule it
    // out.
    addListener(QStringLiteral("Switched off"), 5, false);
    const Reply none = delegate(taskId, routeId);
    ASSERT_EQ(none.status, 200) << none.body.constData();
    EXPECT_FALSE(none.object().contains(QStringLiteral("listener"))) << "no Mac is listening: none is named";

    addListener(QStringLiteral("Studio"), 30);
    EXPECT_EQ(delegate(taskId, routeId).object().value(QStringLiteral("listener")), QStringLiteral("Studio"));
}

// Each case breaks one rule in an otherwise good request, so its error can come from that rule
// alone. The checks after the loop then show that a refusal leaves no dispatch, no scheduled send
// and no started task.
TEST_F(DelegationTest, SendChecksRefuseWithTheAppsSentencesAndWriteNothing)
{
    const QString mac = macRoute();
    // Nothing is posted to this address: its one case is refused for naming a model, before the
    // route is used.
    const QString url = urlRoute(QUrl(QStringLiteral("http://127.0.0.1:9")));
    const QString taskId = addTask(QStringLiteral("Tidy"));
    const User other = signUp(QStringLiteral("bob@example.com"));
    // The other user's task and route are really created, so the cases that use them test access
    // and not mere absence. Both get the same sentence as an unknown id, which keeps the answer
    // from telling that the row exists.
    const QString othersTask = newId();
    ASSERT_EQ(
        clientFor(other).post(QStringLiteral("/rest/v1/tasks"), taskRow(othersTask, QStringLiteral("Theirs"))).status,
        201);
    const Reply othersRoute =
        clientFor(other).post(Routes, QJsonObject{{QStringLiteral("name"), QStringLiteral("Theirs")},
                                                  {QStringLiteral("kind"), QStringLiteral("mac")},
                                                  {QStringLiteral("runner"), QStringLiteral("codex")},
                                                  {QStringLiteral("params"), QJsonObject()}});
    ASSERT_EQ(othersRoute.status, 201) << othersRoute.body.constData();
    const QString othersRouteId =
        othersRoute.object().value(QStringLiteral("webhook")).toObject().value(QStringLiteral("id")).toString();
    QJsonObject manyParams;
    // One more than the 20 parameters allowed. The names p0 to p20 are valid, so only their number
    // can be refused.
    for (int i = 0; i < 21; ++i) {
        manyParams.insert(QStringLiteral("p%1").arg(i), QStringLiteral("x"));
    }
    // One refused request: the ids and extra fields given to delegate(), and the status and
    // sentence that must come back.
    struct Case
    {
        const char *name;
        QString task;
        QString route;
        QJsonObject extra;
        int status;
        QString error;
    };
    // The lengths sit just past their limits: 1,001 characters against 1,000 for a value and 4,001
    // against 4,000 for a message. The sentences are compared word for word, so a change of
    // wording in the service has to be made here too.
    const Case cases[] = {
        {"model on a URL route",
         taskId,
         url,
         {{QStringLiteral("model"), QStringLiteral("opus")}},
         400,
         QStringLiteral("Model and effort only apply to Claude Code or Codex routes.")},
        {"bad model",
         taskId,
         mac,
         {{QStringLiteral("model"), QStringLiteral("-opus")}},
         400,
         QStringLiteral("A model id is letters, digits and . _ : / - [ ] — like opus or gpt-6-sol.")},
        {"bad effort",
         taskId,
         mac,
         {{QStringLiteral("effort"), QStringLiteral("very high")}},
         400,
         QStringLiteral("An effort is one lowercase word, like high.")},
        {"bad parameter name",
         taskId,
         mac,
         {{QStringLiteral("params"), QJsonObject{{QStringLiteral("Branch"), QStringLiteral("x")}}}},
         400,
         QStringLiteral("“Branch” — parameter names are lowercase letters, digits and _.")},
        {"credential parameter",
         taskId,
         mac,
         {{QStringLiteral("params"), QJsonObject{{QStringLiteral("api_key"), QStringLiteral("x")}}}},
         400,
         QStringLiteral("“api_key” looks like a credential. Put it in the route's secret, not a parameter.")},
        {"long value",
         taskId,
         mac,
         {{QStringLiteral("params"), QJsonObject{{QStringLiteral("notes"), QString(1001, u'x')}}}},
         400,
         QStringLiteral("“notes” is longer than 1000 characters.")},
        {"too many parameters",
         taskId,
         mac,
         {{QStringLiteral("params"), manyParams}},
         400,
         QStringLiteral("At most 20 parameters.")},
        {"long message",
         taskId,
         mac,
         {{QStringLiteral("message"), QString(4001, u'x')}},
         400,
         QStringLiteral("Instructions are at most 4,000 characters.")},
        {"bad send time",
         taskId,
         mac,
         {{QStringLiteral("send_at"), QStringLiteral("tomorrow")}},
         400,
         QStringLiteral("The send time isn't a date and time, like 2026-03-01T09:30:00Z.")},
        {"another user's task", othersTask, mac, {}, 404, QStringLiteral("There's no such task.")},
        {"unknown route", taskId, newId(), {}, 404, QStringLiteral("There's no such route.")},
        {"another user's route", taskId, othersRouteId, {}, 404, QStringLiteral("There's no such route.")},
    };
    // The whole answer is compared, not just its error field, so a refusal that also carried other
    // keys would fail. The trace names the case in any failure message.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = delegate(c.task, c.route, c.extra);
        EXPECT_EQ(reply.status, c.status) << reply.body.constData();
        EXPECT_EQ(reply.object(), (QJsonObject{{QStringLiteral("error"), c.error}}));
    }
    // Checked once after all the cases: a single one that wrote something before refusing is
    // enough to make these fail.
    EXPECT_TRUE(rows(QStringLiteral("delegate_dispatches")).isEmpty());
    EXPECT_TRUE(rows(QStringLiteral("scheduled_delegations")).isEmpty());
    EXPECT_EQ(row(QStringLiteral("tasks"), taskId).value(QStringLiteral("status")), QStringLiteral("todo"));
}

// Takes one run through its whole life: queued, claimed by one of two Macs, moved through its
// stages, canceled, and then patched again after its end. Two things are watched together, which
// patches still match the row and which of them add an event, since a patch can succeed without
// writing one.
TEST_F(DelegationTest, RunsMoveOnlyForwardAndEachChangeWritesItsEventOnce)
{
    const QString routeId = macRoute();
    const QString taskId = addTask(QStringLiteral("Ship it"));
    // Joined before the delegation so that the run's events are heard as they are written; the
    // wait for "canceled" further down depends on it.
    RealtimeClient store(*m_service);
    ASSERT_EQ(
        store
            .join(QStringLiteral("realtime:store-") + m_user.id,
                  QJsonArray{registration(QStringLiteral("delegate_run_events"), m_user.id, QStringLiteral("INSERT"))},
                  m_user.accessToken)
            .value(QStringLiteral("status"))
            .toString(),
        u"ok");
    const QString dispatchId = delegate(taskId, routeId).object().value(QStringLiteral("dispatch_id")).toString();
    ASSERT_FALSE(dispatchId.isEmpty());
    // The refusal shows as an empty list and not as an error status, because patchRun still
    // expects a 200.
    EXPECT_TRUE(
        patchRun(dispatchId, QString(), QJsonObject{{QStringLiteral("summary_requested_at"), stamp()}}).isEmpty())
        << "no Mac holds queued work, so there is no one to sum it up";

    // Two Macs claim at once with the guarded update: exactly one gets the row.
    const QString macA = newId().toLower();
    const QString macB = newId().toLower();
    std::vector<Reply> claims;
    // Both requests are sent without waiting, so the second can be under way before the first has
    // been answered. The "status=eq.queued" condition decides the race: after one update has set
    // the row to running, the other no longer matches.
    for (const QString &mac : {macA, macB}) {
        api().sendAsync("PATCH",
                        QStringLiteral("/rest/v1/delegate_dispatches?id=eq.%1&status=eq.queued").arg(dispatchId),
                        toBytes(QJsonObject{{QStringLiteral("status"), QStringLiteral("running")},
                                            {QStringLiteral("stage"), QStringLiteral("received")},
                                            {QStringLiteral("listener_id"), mac},
                                            {QStringLiteral("claimed_at"), stamp()}}),
                        {{"Prefer", "return=representation"}, {"Content-Type", "application/json"}},
                        [&](Reply reply) { claims.push_back(reply); });
    }
    // The replies arrive through callbacks that write to the local vector, so both must be in
    // before the test reads it or leaves its scope.
    ASSERT_TRUE(tandro::test::waitUntil([&] { return claims.size() == 2; }));
    // The sum is checked because either Mac may win. Two rows would mean that the same work runs
    // twice; none would mean that it is lost.
    EXPECT_EQ(claims[0].array().size() + claims[1].array().size(), 1) << "one Mac wins, the other sees an empty list";

    // The listener adds this condition to its stage updates, so that a write coming after the run
    // has ended changes nothing.
    const QString running = QStringLiteral("&status=eq.running");
    patchRun(dispatchId, running, QJsonObject{{QStringLiteral("stage"), QStringLiteral("starting")}});
    patchRun(dispatchId, running, QJsonObject{{QStringLiteral("stage"), QStringLiteral("working")}});
    // The stage repeats, so no event is due, but the model is new and has to be stored. The
    // "waiting" event written next is checked to carry it.
    patchRun(dispatchId, running,
             QJsonObject{{QStringLiteral("stage"), QStringLiteral("working")},
                         {QStringLiteral("run_model"), QStringLiteral("claude-opus-4")}});
    patchRun(dispatchId, running,
             QJsonObject{{QStringLiteral("stage"), QStringLiteral("waiting")},
                         {QStringLiteral("waiting_on"), QStringLiteral("the build")}});
    // Neither a stage nor a status changes here, so the event list further down must have no entry
    // for it.
    patchRun(dispatchId, running, QJsonObject{{QStringLiteral("session_id"), QStringLiteral("abc-123")}});
    // Cancel and summary requests reach the running row.
    const QJsonArray asked =
        patchRun(dispatchId, running, QJsonObject{{QStringLiteral("cancel_requested_at"), stamp()}});
    // Asserted before first() is used on the list. The request marks the row and leaves ending the
    // run to the Mac: the status changes only with the later patch.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_FALSE(asked.first()[QStringLiteral("cancel_requested_at")].isNull());
    const QJsonArray summary =
        patchRun(dispatchId, QString(), QJsonObject{{QStringLiteral("summary_requested_at"), stamp()}});
    ASSERT_EQ(summary.size(), 1);
    EXPECT_FALSE(summary.first()[QStringLiteral("summary_requested_at")].isNull());
    // The Mac's closing write. Its error text becomes the message of the "canceled" event.
    patchRun(dispatchId, QString(),
             QJsonObject{{QStringLiteral("status"), QStringLiteral("canceled")},
                         {QStringLiteral("finished_at"), stamp()},
                         {QStringLiteral("exit_code"), QJsonValue::Null},
                         {QStringLiteral("error"), QStringLiteral("Canceled from Tandro.")},
                         {QStringLiteral("result"), QJsonValue::Null}});

    EXPECT_EQ(events(dispatchId),
              (QStringList{QStringLiteral("queued"), QStringLiteral("received"), QStringLiteral("starting"),
                           QStringLiteral("working"), QStringLiteral("waiting: the build"),
                           QStringLiteral("canceled: Canceled from Tandro.")}))
        << "the same stage twice, a session id and requests add nothing";
    // Read back because the test doesn't know which of the two Macs won the claim; the event has
    // to name the one stored on the run.
    const QJsonObject claimed = row(QStringLiteral("delegate_dispatches"), dispatchId);
    const QJsonArray kinds =
        api()
            .get(QStringLiteral("/rest/v1/delegate_run_events?dispatch_id=eq.%1&kind=eq.waiting").arg(dispatchId))
            .array();
    ASSERT_EQ(kinds.size(), 1);
    EXPECT_EQ(kinds.first()[QStringLiteral("model")], QStringLiteral("claude-opus-4")) << "the model the run used";
    EXPECT_EQ(kinds.first()[QStringLiteral("listener_id")], claimed.value(QStringLiteral("listener_id")));
    // Earlier events arrive on the same channel, so the wait looks for the "canceled" kind and
    // skips the others.
    EXPECT_TRUE(
        store
            .waitFor([&](const QJsonArray &m) {
                return m[3].toString() == u"postgres_changes" &&
                       m[4].toObject()[QStringLiteral("data")][QStringLiteral("record")][QStringLiteral("kind")] ==
                           QStringLiteral("canceled");
            })
            .has_value())
        << "events reach the owner's store channel";

    // A finished run is never reopened: claims, stages and cancel requests no longer match it.
    struct Late
    {
        const char *name;
        QJsonObject patch;
    };
    // These go out without a status condition in the filter. The service itself has to turn them
    // down, since a caller can't be relied on to add the guard.
    const Late late[] = {
        {"claim", {{QStringLiteral("status"), QStringLiteral("running")}, {QStringLiteral("listener_id"), macA}}},
        {"finish again", {{QStringLiteral("status"), QStringLiteral("done")}}},
        {"stage", {{QStringLiteral("stage"), QStringLiteral("working")}}},
        {"cancel", {{QStringLiteral("cancel_requested_at"), stamp()}}},
    };
    for (const Late &l : late) {
        SCOPED_TRACE(l.name);
        EXPECT_TRUE(patchRun(dispatchId, QString(), l.patch).isEmpty());
    }
    // A run a Mac took can still be summed up after it ended; the request leaves its status alone.
    const QJsonArray lateSummary =
        patchRun(dispatchId, QString(), QJsonObject{{QStringLiteral("summary_requested_at"), stamp()}});
    // This is the same request that was refused while the run was queued. The difference is that a
    // Mac has since taken it and so can sum it up.
    ASSERT_EQ(lateSummary.size(), 1);
    EXPECT_EQ(lateSummary.first()[QStringLiteral("status")], QStringLiteral("canceled"));
    // Sent directly rather than through patchRun, which expects a 200. Setting "queued" is
    // rejected as a bad request, whereas the late patches above merely match nothing.
    EXPECT_EQ(api()
                  .patch(QStringLiteral("/rest/v1/delegate_dispatches?id=eq.%1").arg(dispatchId),
                         QJsonObject{{QStringLiteral("status"), QStringLiteral("queued")}})
                  .status,
              400)
        << "work is queued by the service only";
    EXPECT_EQ(row(QStringLiteral("delegate_dispatches"), dispatchId).value(QStringLiteral("status")),
              QStringLiteral("canceled"));
    // Still the six events listed above: neither the refused patches nor the late summary request
    // added one.
    EXPECT_EQ(events(dispatchId).size(), 6);
}

// Ends a run normally, then tries to alter each part of its outcome. The outcome must stay as
// first written, while summary fields, which are filled in after the end, are still accepted.
TEST_F(DelegationTest, AFinishedRunsOutcomeIsFinal)
{
    const QString dispatchId = delegate(addTask(QStringLiteral("Ship it")), macRoute())
                                   .object()
                                   .value(QStringLiteral("dispatch_id"))
                                   .toString();
    ASSERT_FALSE(dispatchId.isEmpty());
    // The run is claimed first so that it ends as a Mac's run would. The size is asserted because
    // everything after this depends on the claim having taken hold.
    ASSERT_EQ(patchRun(dispatchId, QStringLiteral("&status=eq.queued"),
                       QJsonObject{{QStringLiteral("status"), QStringLiteral("running")},
                                   {QStringLiteral("stage"), QStringLiteral("received")},
                                   {QStringLiteral("listener_id"), newId().toLower()},
                                   {QStringLiteral("claimed_at"), stamp()}})
                  .size(),
              1);
    ASSERT_EQ(patchRun(dispatchId, QString(),
                       QJsonObject{{QStringLiteral("status"), QStringLiteral("done")},
                                   {QStringLiteral("finished_at"), stamp()},
                                   {QStringLiteral("exit_code"), 0},
                                   {QStringLiteral("error"), QJsonValue::Null},
                                   {QStringLiteral("result"), QStringLiteral("Shipped.")}})
                  .size(),
              1);
    // The whole row is kept, so the comparison in the loop catches a change to any column,
    // including ones that the patches don't name.
    const QJsonObject finished = row(QStringLiteral("delegate_dispatches"), dispatchId);
    const QStringList eventsBefore = events(dispatchId);

    struct Late
    {
        const char *name;
        QJsonObject patch;
    };
    // The last case pairs a field that may still change with one that may not. The patch must be
    // refused as a whole: storing the summary and dropping the result would already make the row
    // differ from the one kept.
    const Late late[] = {
        {"result", {{QStringLiteral("result"), QStringLiteral("Nothing was shipped.")}}},
        {"error", {{QStringLiteral("error"), QStringLiteral("It failed after all.")}}},
        {"exit code", {{QStringLiteral("exit_code"), 1}}},
        {"outcome", {{QStringLiteral("outcome"), QStringLiteral("blocked")}}},
        {"finish time", {{QStringLiteral("finished_at"), m_now.addDays(1).toString(Qt::ISODateWithMs)}}},
        {"result cleared", {{QStringLiteral("result"), QJsonValue::Null}}},
        {"result beside a summary",
         {{QStringLiteral("progress_summary"), QStringLiteral("Half way.")}, {QStringLiteral("result"), QString()}}},
    };
    for (const Late &l : late) {
        SCOPED_TRACE(l.name);
        EXPECT_TRUE(patchRun(dispatchId, QString(), l.patch).isEmpty());
        // Read again after each patch rather than once at the end, so a failure points at the
        // patch that got through.
        QJsonObject now = row(QStringLiteral("delegate_dispatches"), dispatchId);
        EXPECT_EQ(now, finished);
    }
    EXPECT_EQ(events(dispatchId), eventsBefore);

    // What is asked of a run after it ended still lands: its summary.
    const QJsonArray summed = patchRun(dispatchId, QString(),
                                       QJsonObject{{QStringLiteral("progress_summary"), QStringLiteral("It shipped.")},
                                                   {QStringLiteral("summarized_at"), stamp()},
                                                   {QStringLiteral("summary_error"), QJsonValue::Null}});
    // The same kind of write that was refused beside a result is accepted by itself, and the
    // stored result stays as it was.
    ASSERT_EQ(summed.size(), 1);
    EXPECT_EQ(summed.first()[QStringLiteral("progress_summary")], QStringLiteral("It shipped."));
    EXPECT_EQ(summed.first()[QStringLiteral("result")], QStringLiteral("Shipped."));
}

TEST_F(DelegationTest, RunsEndingUndoneSendTheTaskBackUnlessOtherWorkGoesOn)
{
    const QString routeId = macRoute();
    struct Case
    {
        const char *name;
        QJsonObject finish;
        QString event;
        QString taskStatus;
    };
    // A blocked run reports status "done", and only its outcome tells it apart from a completed
    // one. Its error is just spaces, which counts as no error, so the event takes its message from
    // the result: "blocked: Needs a key.". A null outcome counts as completed.
    const Case cases[] = {
        {"failed",
         {{QStringLiteral("status"), QStringLiteral("failed")},
          {QStringLiteral("error"), QStringLiteral("It crashed.")}},
         QStringLiteral("failed: It crashed."),
         QStringLiteral("todo")},
        {"blocked without an error",
         {{QStringLiteral("status"), QStringLiteral("done")},
          {QStringLiteral("outcome"), QStringLiteral("blocked")},
          {QStringLiteral("error"), QStringLiteral("  ")},
          {QStringLiteral("result"), QStringLiteral("Needs a key.")}},
         QStringLiteral("blocked: Needs a key."),
         QStringLiteral("todo")},
        {"completed",
         {{QStringLiteral("status"), QStringLiteral("done")}, {QStringLiteral("outcome"), QJsonValue::Null}},
         QStringLiteral("completed"),
         QStringLiteral("doing")},
    };
    // Each case gets a new task, so a run left over from an earlier case can't hold this one's
    // task in progress.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString taskId = addTask(QString::fromLatin1(c.name));
        const QString dispatchId = delegate(taskId, routeId).object().value(QStringLiteral("dispatch_id")).toString();
        patchRun(dispatchId, QStringLiteral("&status=eq.queued"),
                 QJsonObject{{QStringLiteral("status"), QStringLiteral("running")},
                             {QStringLiteral("listener_id"), newId().toLower()}});
        patchRun(dispatchId, QString(), c.finish);
        // The last event is enough here: the earlier ones are "queued" and whatever the claim
        // wrote, and they don't differ between the cases.
        EXPECT_EQ(events(dispatchId).last(), c.event);
        EXPECT_EQ(row(QStringLiteral("tasks"), taskId).value(QStringLiteral("status")), c.taskStatus);
    }

    // A failed run while a follow-up still waits for a Mac leaves the task in progress.
    const QString taskId = addTask(QStringLiteral("Two runs"));
    const QString first = delegate(taskId, routeId).object().value(QStringLiteral("dispatch_id")).toString();
    // Queued before the first run ends, so that the task has open work at the moment of the
    // failure.
    delegate(taskId, routeId);
    patchRun(first, QString(), QJsonObject{{QStringLiteral("status"), QStringLiteral("failed")}});
    EXPECT_EQ(row(QStringLiteral("tasks"), taskId).value(QStringLiteral("status")), QStringLiteral("doing"));
}

// Two dispatches are made at 13:00 and just one is claimed. When the day is up, the unclaimed one
// must expire and release its task, while the claimed one, equally old, is left alone.
TEST_F(DelegationTest, QueuedWorkExpiresAfterADayWithItsEventAndTheTaskGoesBack)
{
    const QString routeId = macRoute();
    const QString taskId = addTask(QStringLiteral("Nobody listens"));
    const QString claimedTask = addTask(QStringLiteral("Taken in time"));
    const QString dispatchId = delegate(taskId, routeId).object().value(QStringLiteral("dispatch_id")).toString();
    const QString claimedId = delegate(claimedTask, routeId).object().value(QStringLiteral("dispatch_id")).toString();
    patchRun(claimedId, QStringLiteral("&status=eq.queued"),
             QJsonObject{{QStringLiteral("status"), QStringLiteral("running")},
                         {QStringLiteral("listener_id"), newId().toLower()}});

    // The wall clock now reads 12:59 on 3 March, one minute short of the expiry at 13:00.
    advance(24h - 1min); // the expiry pass has run many times; the day isn't up
    EXPECT_EQ(row(QStringLiteral("delegate_dispatches"), dispatchId).value(QStringLiteral("status")),
              QStringLiteral("queued"));
    // Moves the clock to 13:01, one minute past the expiry.
    advance(2min); // the first pass after the day is up
    const QJsonObject expired = row(QStringLiteral("delegate_dispatches"), dispatchId);
    EXPECT_EQ(expired.value(QStringLiteral("status")), QStringLiteral("expired"));
    // An expired run gets a finish time but no error, which is also why its event is the bare word
    // "expired" with no message.
    EXPECT_FALSE(expired.value(QStringLiteral("finished_at")).isNull());
    EXPECT_TRUE(expired.value(QStringLiteral("error")).isNull());
    EXPECT_EQ(events(dispatchId), (QStringList{QStringLiteral("queued"), QStringLiteral("expired")}));
    EXPECT_EQ(row(QStringLiteral("tasks"), taskId).value(QStringLiteral("status")), QStringLiteral("todo"));

    EXPECT_EQ(row(QStringLiteral("delegate_dispatches"), claimedId).value(QStringLiteral("status")),
              QStringLiteral("running"))
        << "claimed work is the Mac's to finish";
    EXPECT_EQ(row(QStringLiteral("tasks"), claimedTask).value(QStringLiteral("status")), QStringLiteral("doing"));
}

// Delegates to a URL route and checks the post as the receiver saw it: headers, signature and
// body. Unlike a Mac route it leaves no dispatch and doesn't touch the task's status. The last
// part makes the receiver fail, to see how that reaches the caller.
TEST_F(DelegationTest, UrlRouteGetsTheTaskAsASignedPost)
{
    FakeHttpServer receiver;
    // The handler holds this by reference, so setting it to 500 later changes the answers without
    // a new handler.
    int status = 200;
    receiver.setHandler(
        [&](const tandro::test::RecordedRequest &) { return FakeResponse::json(status, "{\"ok\":true}"); });
    const QString routeId = urlRoute(receiver.url());
    // The body is empty, so the service chooses the secret and returns it in its answer. The
    // upper-case id in the path must find the route as well.
    const Reply secret = api().send("PUT", Routes + u'/' + routeId.toUpper() + QStringLiteral("/secret"), "{}",
                                    {{"Content-Type", "application/json"}});
    ASSERT_EQ(secret.status, 200) << secret.body.constData();
    // The same bytes serve twice below: as the bearer token and as the key of the signature.
    const QByteArray key = secret.object().value(QStringLiteral("secret")).toString().toUtf8();
    const QString projectId = newId();
    ASSERT_EQ(
        api()
            .post(QStringLiteral("/rest/v1/projects"), QJsonObject{{QStringLiteral("id"), projectId},
                                                                   {QStringLiteral("name"), QStringLiteral("Ops")},
                                                                   {QStringLiteral("color"), QStringLiteral("blue")},
                                                                   {QStringLiteral("position"), 1},
                                                                   {QStringLiteral("created_at"), stamp()},
                                                                   {QStringLiteral("updated_at"), stamp()}})
            .status,
        201);
    const QString taskId =
        addTask(QStringLiteral("Rotate the logs"), QJsonObject{{QStringLiteral("project_id"), projectId},
                                                               {QStringLiteral("priority"), QStringLiteral("high")}});

    const Reply reply = delegate(
        taskId, routeId,
        QJsonObject{{QStringLiteral("message"), QStringLiteral(" Tonight ")},
                    {QStringLiteral("params"), QJsonObject{{QStringLiteral("host"), QStringLiteral("web-1")}}}});
    ASSERT_EQ(reply.status, 200) << reply.body.constData();
    // The full object is compared, so it also shows that there is no dispatch id and no listener
    // for a URL route.
    EXPECT_EQ(reply.object(),
              (QJsonObject{{QStringLiteral("queued"), false}, {QStringLiteral("task_started"), false}}));
    // No waiting is needed: the service answers the caller after the receiver has answered it, so
    // the post has already been recorded.
    ASSERT_EQ(receiver.requests().size(), 1);
    const tandro::test::RecordedRequest post = receiver.requests().first();
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.path(), "/hook");
    EXPECT_EQ(post.header("Content-Type"), "application/json");
    EXPECT_EQ(post.header("Authorization"), "Bearer " + key);
    // The header has two parts, "t=" with the time in seconds and "v1=" with the signature in hex,
    // parted by a comma.
    const QList<QByteArray> signature = post.header("X-Brevanti-Signature").split(',');
    ASSERT_EQ(signature.size(), 2);
    ASSERT_TRUE(signature[0].startsWith("t="));
    const QByteArray t = signature[0].mid(2);
    EXPECT_EQ(t.toLongLong(), m_now.toSecsSinceEpoch());
    // The signature is an HMAC-SHA256 over the time, a dot and the body. It has to be computed
    // from the raw bytes received: parsing the JSON and writing it out again could change spacing
    // or key order and give another value.
    EXPECT_EQ(signature[1],
              "v1=" + QMessageAuthenticationCode::hash(t + '.' + post.body, key, QCryptographicHash::Sha256).toHex());

    const QJsonObject body = tandro::test::parsedObject(post.body);
    EXPECT_EQ(body.value(QStringLiteral("event")), QStringLiteral("task.delegated"));
    const QJsonObject task = body.value(QStringLiteral("task")).toObject();
    EXPECT_EQ(task.value(QStringLiteral("id")), lower(taskId));
    EXPECT_EQ(task.value(QStringLiteral("title")), QStringLiteral("Rotate the logs"));
    EXPECT_EQ(task.value(QStringLiteral("status")), QStringLiteral("todo"));
    EXPECT_EQ(task.value(QStringLiteral("priority")), QStringLiteral("high"));
    EXPECT_EQ(task.value(QStringLiteral("project")).toObject(),
              (QJsonObject{{QStringLiteral("id"), lower(projectId)}, {QStringLiteral("name"), QStringLiteral("Ops")}}));
    EXPECT_EQ(body.value(QStringLiteral("message")), QStringLiteral("Tonight"));
    // The route's "board" and the send's "host" are merged, by the same rule that a Mac route's
    // dispatch follows.
    EXPECT_EQ(body.value(QStringLiteral("params")).toObject(),
              (QJsonObject{{QStringLiteral("board"), QStringLiteral("ops")},
                           {QStringLiteral("host"), QStringLiteral("web-1")}}));
    EXPECT_EQ(body.value(QStringLiteral("route")).toObject(),
              (QJsonObject{{QStringLiteral("id"), routeId}, {QStringLiteral("name"), QStringLiteral("n8n")}}));
    EXPECT_EQ(row(QStringLiteral("tasks"), taskId).value(QStringLiteral("status")), QStringLiteral("todo"))
        << "the app starts a task it sent to a URL";
    EXPECT_FALSE(row(QStringLiteral("webhooks"), routeId).value(QStringLiteral("last_used_at")).isNull());
    EXPECT_TRUE(rows(QStringLiteral("delegate_dispatches")).isEmpty());

    status = 500;
    const Reply refused = delegate(taskId, routeId);
    // The receiver's 500 is passed on as a 502, so the caller can tell a failing receiver from a
    // failing service. The receiver's own status appears in the sentence.
    EXPECT_EQ(refused.status, 502);
    EXPECT_EQ(refused.object(), (QJsonObject{{QStringLiteral("error"), QStringLiteral("The webhook answered 500.")}}));
}

// The same fixture with the service set for shared use, where a URL route may not reach addresses
// inside the service's own network.
class SharedUseDelegationTest : public DelegationTest
{
protected:
    // Extends the parent's options, so the test clock stays in place and advance() works here as
    // well.
    ServiceOptions options() const override
    {
        ServiceOptions options = DelegationTest::options();
        options.sharedUse = true;
        return options;
    }
};

// The fake receiver listens on loopback, so its address is one of those refused. Creating the
// route succeeds; it is the sending that is turned down, both directly and from the schedule. The
// receiver must see no request at all in either case.
TEST_F(SharedUseDelegationTest, UrlRoutesMayNotPostInsideTheNetwork)
{
    FakeHttpServer receiver;
    receiver.setHandler([](const tandro::test::RecordedRequest &) { return FakeResponse::json(200, "{}"); });
    const QString routeId = urlRoute(receiver.url());
    const QString taskId = addTask(QStringLiteral("Rotate the logs"));
    const Reply reply = delegate(taskId, routeId);
    EXPECT_EQ(reply.status, 502);
    EXPECT_EQ(reply.object(),
              (QJsonObject{{QStringLiteral("error"),
                            QStringLiteral("This service doesn't post to local or private network addresses.")}}));
    EXPECT_TRUE(receiver.requests().isEmpty());

    // Scheduled, it fails the same way and stays failed.
    ASSERT_EQ(
        delegate(taskId, routeId, QJsonObject{{QStringLiteral("send_at"), QStringLiteral("2026-03-02T13:00:00Z")}})
            .status,
        200);
    // The pass that picks the send up applies the same check as the direct request, so scheduling
    // is no way round it.
    advance(15s);
    const QJsonObject send = rows(QStringLiteral("scheduled_delegations")).first().toObject();
    EXPECT_EQ(send.value(QStringLiteral("status")), QStringLiteral("failed"));
    EXPECT_TRUE(receiver.requests().isEmpty());
}

// Schedules a send an hour ahead, checks that nothing happens early, lets it fall due and then
// keeps running passes. The options given at scheduling must reach the dispatch, and there must be
// exactly one dispatch at the end.
TEST_F(DelegationTest, AScheduledSendGoesOutOnceWithTheOptionsStoredForIt)
{
    const QString routeId = macRoute();
    const QString taskId = addTask(QStringLiteral("Nightly clean-up"));
    const Reply scheduled = delegate(
        taskId, routeId,
        QJsonObject{{QStringLiteral("send_at"), QStringLiteral("2026-03-02T14:00:00Z")},
                    {QStringLiteral("message"), QStringLiteral("Quietly")},
                    {QStringLiteral("model"), QStringLiteral("haiku")},
                    {QStringLiteral("params"), QJsonObject{{QStringLiteral("cwd"), QStringLiteral("~/ops")}}}});
    ASSERT_EQ(scheduled.status, 200) << scheduled.body.constData();
    // An empty object, because there is no dispatch to name yet; the stored send is found through
    // the table. The task isn't started either until the send goes out.
    EXPECT_EQ(scheduled.object(), QJsonObject());
    const QJsonArray sends = rows(QStringLiteral("scheduled_delegations"));
    ASSERT_EQ(sends.size(), 1);
    const QString sendId = sends.first()[QStringLiteral("id")].toString();
    EXPECT_EQ(sends.first()[QStringLiteral("status")], QStringLiteral("pending"));
    EXPECT_EQ(sends.first()[QStringLiteral("wait_for_blocker")], false);
    EXPECT_EQ(row(QStringLiteral("tasks"), taskId).value(QStringLiteral("status")), QStringLiteral("todo"));

    // The stored choices are the server's: a client can't change them before the send goes.
    EXPECT_GE(api()
                  .patch(QStringLiteral("/rest/v1/scheduled_delegations?id=eq.%1").arg(sendId),
                         QJsonObject{{QStringLiteral("model"), QStringLiteral("opus")}})
                  .status,
              400);

    advance(30min);
    EXPECT_TRUE(rows(QStringLiteral("delegate_dispatches")).isEmpty()) << "not due yet";
    // The clock now stands at exactly 14:00, so a send is due at its time and not first after it.
    advance(30min);
    const QJsonObject sent = row(QStringLiteral("scheduled_delegations"), sendId);
    EXPECT_EQ(sent.value(QStringLiteral("status")), QStringLiteral("sent"));
    EXPECT_FALSE(sent.value(QStringLiteral("sent_at")).isNull());
    // Counts the one try that succeeded. The passes run during the earlier half hour, when the
    // send wasn't due, don't count as attempts.
    EXPECT_EQ(sent.value(QStringLiteral("attempts")), 1);

    // More passes, nudged or on time, find nothing left to send.
    const Client anonymous(m_service->url(), m_service->publishableKey());
    // Nudges need no signed-in user, just the publishable key, and their answer is the same empty
    // object whether or not there was work to do.
    for (int i = 0; i < 3; ++i) {
        const Reply nudge = anonymous.post(QStringLiteral("/api/agent/delegations/run"), QJsonObject());
        EXPECT_EQ(nudge.status, 202);
        EXPECT_EQ(nudge.object(), QJsonObject());
    }
    advance(1min);
    const QJsonArray dispatches = rows(QStringLiteral("delegate_dispatches"));
    ASSERT_EQ(dispatches.size(), 1);
    const QJsonObject dispatch = dispatches.first().toObject();
    EXPECT_EQ(dispatch.value(QStringLiteral("source")), QStringLiteral("schedule"));
    EXPECT_EQ(dispatch.value(QStringLiteral("model")), QStringLiteral("haiku"));
    // The send named a model but no effort, so the effort comes from the route. The parameters mix
    // in the same way: cwd is the send's, access the route's.
    EXPECT_EQ(dispatch.value(QStringLiteral("effort")), QStringLiteral("high"));
    EXPECT_EQ(dispatch.value(QStringLiteral("params"))[QStringLiteral("cwd")], QStringLiteral("~/ops"));
    EXPECT_EQ(dispatch.value(QStringLiteral("params"))[QStringLiteral("access")], QStringLiteral("read_only"));
    EXPECT_EQ(row(QStringLiteral("tasks"), taskId).value(QStringLiteral("status")), QStringLiteral("doing"));
    EXPECT_EQ(events(dispatch.value(QStringLiteral("id")).toString()), QStringList{QStringLiteral("queued")});
}

// A nudge runs the pass without waiting for the clock, but just ten of them count here. Since the
// answer never changes, the test reads the send's own status to see whether a nudge did anything.
// The clock stands still until the last step, so no scheduled pass can be mistaken for a nudge.
TEST_F(DelegationTest, NudgesRunTheDuePassAtOnceUntilTheirLimitAndSayNothing)
{
    const QString routeId = macRoute();
    const QString taskId = addTask(QStringLiteral("Nudged"));
    const Client anonymous(m_service->url(), m_service->publishableKey());
    const auto nudge = [&] {
        const Reply reply = anonymous.post(QStringLiteral("/api/agent/delegations/run"), QJsonObject());
        EXPECT_EQ(reply.status, 202);
        EXPECT_EQ(reply.object(), QJsonObject());
    };
    // Looks at the newest send, because the test makes two and the first is already sent when the
    // second is checked.
    const auto sendStatus = [&] {
        return rows(QStringLiteral("scheduled_delegations")).last()[QStringLiteral("status")].toString();
    };
    const QJsonObject dueNow{{QStringLiteral("send_at"), QStringLiteral("2026-03-02T13:00:00Z")}};

    ASSERT_EQ(delegate(taskId, routeId, dueNow).status, 200);
    nudge();
    EXPECT_EQ(sendStatus(), u"sent") << "a nudge runs the pass at once";
    // Starts at 1 because one nudge has been spent already: 1 + 9 = 10 uses up the limit, and the
    // next one is the eleventh.
    for (int i = 1; i < 10; ++i) {
        nudge();
    }
    ASSERT_EQ(delegate(taskId, routeId, dueNow).status, 200);
    nudge();
    EXPECT_EQ(sendStatus(), u"pending") << "past the limit a nudge is answered alike and does nothing";
    // The limit applies to nudges and not to the service's own passes, so a send that no nudge
    // could hurry is late at worst.
    advance(15s);
    EXPECT_EQ(sendStatus(), u"sent") << "the pass on the service's own clock still runs";
}

// Holds a post open at the receiver and sets off further passes from both sides, by nudges and by
// the clock. The "sending" status is what must keep them away from the row until the first post is
// answered.
TEST_F(DelegationTest, PassesRacingOverASendUnderWayPostItOnce)
{
    FakeHttpServer receiver;
    const QString sendId = sendHeldByReceiver(receiver);
    ASSERT_FALSE(sendId.isEmpty());
    EXPECT_EQ(row(QStringLiteral("scheduled_delegations"), sendId).value(QStringLiteral("status")),
              QStringLiteral("sending"));

    // While the receiver holds the post, every other pass passes it by.
    const Client anonymous(m_service->url(), m_service->publishableKey());
    int nudged = 0;
    for (int i = 0; i < 3; ++i) {
        // Sent without waiting, so that the nudges and the clock's pass on the next step can
        // overlap.
        anonymous.sendAsync("POST", QStringLiteral("/api/agent/delegations/run"), "{}",
                            {{"Content-Type", "application/json"}}, [&](Reply) { ++nudged; });
    }
    advance(15s);
    // The callbacks write to a local counter, so all three have to be in before the test goes on.
    // Waiting also makes sure that the nudges had their chance to post before the requests are
    // counted.
    ASSERT_TRUE(tandro::test::waitUntil([&] { return nudged == 3; }));
    advance(15s);
    EXPECT_EQ(receiver.requests().size(), 1);

    // A 204 without a body counts as delivered. The status becomes "sent" some time after the
    // answer leaves, hence the wait.
    receiver.answerHeld(FakeResponse::json(204, QByteArray()));
    ASSERT_TRUE(tandro::test::waitUntil([&] {
        return row(QStringLiteral("scheduled_delegations"), sendId).value(QStringLiteral("status")) ==
               QStringLiteral("sent");
    }));
    // One more pass after the send is finished: it must not be picked up again now that nothing is
    // held.
    advance(15s);
    EXPECT_EQ(receiver.requests().size(), 1);
}

// Stops the service while a receiver holds its post. The service can't know whether that post was
// acted on, so the send must neither stay in "sending" for good nor be posted again by itself.
TEST_F(DelegationTest, ASendCutOffByAStopFailsSoItCanBeScheduledAgain)
{
    FakeHttpServer receiver;
    ASSERT_FALSE(sendHeldByReceiver(receiver).isEmpty());

    restart();
    m_api = std::make_unique<Client>(clientFor(m_user)); // the service listens on a new port
    // No advance() is needed first: the restarted service has already settled the send by the time
    // it answers this request.
    const QJsonObject send = rows(QStringLiteral("scheduled_delegations")).first().toObject();
    EXPECT_EQ(send.value(QStringLiteral("status")), QStringLiteral("failed"));
    EXPECT_EQ(send.value(QStringLiteral("last_error")),
              QStringLiteral("Tandro stopped while this was being sent, so it may not have arrived. Schedule it again "
                             "to send it."));
}

// A failed send waits for a person. The test shows that passes leave it alone, that only a patch
// which matches its failed state re-arms it, that the edited message is the one posted, and that
// once sent it can't be re-armed.
TEST_F(DelegationTest, AFailedSendStaysFailedUntilRescheduled)
{
    FakeHttpServer receiver;
    int status = 500;
    receiver.setHandler([&](const tandro::test::RecordedRequest &) { return FakeResponse::json(status, "{}"); });
    const QString routeId = urlRoute(receiver.url());
    const QString taskId = addTask(QStringLiteral("Retry me"));
    ASSERT_EQ(
        delegate(taskId, routeId, QJsonObject{{QStringLiteral("send_at"), QStringLiteral("2026-03-02T13:00:00Z")}})
            .status,
        200);
    const QString sendId = rows(QStringLiteral("scheduled_delegations")).first()[QStringLiteral("id")].toString();
    advance(15s);
    // The failure is known only when the receiver's answer is back, which happens after advance()
    // has returned.
    ASSERT_TRUE(tandro::test::waitUntil([&] {
        return row(QStringLiteral("scheduled_delegations"), sendId).value(QStringLiteral("status")) ==
               QStringLiteral("failed");
    }));
    EXPECT_EQ(row(QStringLiteral("scheduled_delegations"), sendId).value(QStringLiteral("last_error")),
              QStringLiteral("The webhook answered 500."));
    // Long enough for several more due passes, any of which would show up as a second request.
    advance(1min);
    EXPECT_EQ(receiver.requests().size(), 1) << "a failed send isn't tried again by itself";

    const QString path = QStringLiteral("/rest/v1/scheduled_delegations?id=eq.%1").arg(sendId);
    // The clock now stands at 13:01:15, so the new send time is due at the next pass. The patch
    // also clears the old error and replaces the message, while the route and the task stay as
    // they were.
    const QJsonObject again{{QStringLiteral("send_at"), stamp()},
                            {QStringLiteral("message"), QStringLiteral("Try again")},
                            {QStringLiteral("status"), QStringLiteral("pending")},
                            {QStringLiteral("last_error"), QJsonValue::Null}};
    const Headers representation{{"Prefer", "return=representation"}};
    // The send is failed, so a condition on "pending" matches nothing and the patch has no effect.
    EXPECT_TRUE(api().patch(path + QStringLiteral("&status=eq.pending"), again, representation).array().isEmpty());
    EXPECT_TRUE(api()
                    .patch(path, QJsonObject{{QStringLiteral("status"), QStringLiteral("canceled")}}, representation)
                    .array()
                    .isEmpty())
        << "only a pending send is withdrawn";
    // The condition on "failed" is the one that matches. One returned row confirms that the send
    // is pending again before the clock moves.
    ASSERT_EQ(api().patch(path + QStringLiteral("&status=eq.failed"), again, representation).array().size(), 1);
    status = 200;
    advance(15s);
    ASSERT_TRUE(tandro::test::waitUntil([&] {
        return row(QStringLiteral("scheduled_delegations"), sendId).value(QStringLiteral("status")) ==
               QStringLiteral("sent");
    }));
    // One request for the 500 and one for the new try.
    EXPECT_EQ(receiver.requests().size(), 2);
    EXPECT_EQ(tandro::test::parsedObject(receiver.requests().last().body).value(QStringLiteral("message")),
              QStringLiteral("Try again"));

    // Re-arming a send that went out is refused whatever the filter says, so it never goes twice.
    EXPECT_TRUE(api().patch(path, again, representation).array().isEmpty());
    EXPECT_TRUE(api().patch(path + QStringLiteral("&status=eq.sent"), again, representation).array().isEmpty());
    advance(1min);
    EXPECT_EQ(row(QStringLiteral("scheduled_delegations"), sendId).value(QStringLiteral("status")),
              QStringLiteral("sent"));
    EXPECT_EQ(receiver.requests().size(), 2);
}

// A blocked task needs no send time: delegating it stores a send that waits, and the answer names
// the blocker. Passes skip the send until the blocker is done, and the next one after that sends
// it as usual.
TEST_F(DelegationTest, ASendWaitingOnABlockerGoesOutWhenTheBlockerIsDone)
{
    const QString routeId = macRoute();
    const QString blockerId = addTask(QStringLiteral("Get the keys"));
    const QString taskId = addTask(QStringLiteral("Deploy"), QJsonObject{{QStringLiteral("blocked_by"), blockerId}});
    const Reply reply = delegate(taskId, routeId, QJsonObject{{QStringLiteral("message"), QStringLiteral("Go")}});
    ASSERT_EQ(reply.status, 200) << reply.body.constData();
    // The answer has no dispatch and no "queued" field, just the id and title of the task that is
    // waited for.
    EXPECT_EQ(reply.object(), (QJsonObject{{QStringLiteral("waiting_on"),
                                            QJsonObject{{QStringLiteral("id"), lower(blockerId)},
                                                        {QStringLiteral("title"), QStringLiteral("Get the keys")}}}}));
    const QJsonObject send = rows(QStringLiteral("scheduled_delegations")).first().toObject();
    EXPECT_EQ(send.value(QStringLiteral("wait_for_blocker")), true);
    EXPECT_EQ(send.value(QStringLiteral("status")), QStringLiteral("pending"));

    // Several passes go by here. The send must stay pending rather than fail, since waiting isn't
    // an error.
    advance(1min);
    EXPECT_TRUE(rows(QStringLiteral("delegate_dispatches")).isEmpty()) << "the blocker isn't done";
    EXPECT_EQ(row(QStringLiteral("scheduled_delegations"), send.value(QStringLiteral("id")).toString())
                  .value(QStringLiteral("status")),
              QStringLiteral("pending"));

    // No rows were asked for in return, so a successful patch answers 204. Changing the blocker
    // doesn't send anything in this test until the clock moves on to the next pass.
    ASSERT_EQ(api()
                  .patch(QStringLiteral("/rest/v1/tasks?id=eq.%1").arg(blockerId),
                         QJsonObject{{QStringLiteral("status"), QStringLiteral("done")}})
                  .status,
              204);
    advance(15s);
    const QJsonArray dispatches = rows(QStringLiteral("delegate_dispatches"));
    ASSERT_EQ(dispatches.size(), 1);
    EXPECT_EQ(dispatches.first()[QStringLiteral("task_id")], lower(taskId));
    EXPECT_EQ(row(QStringLiteral("scheduled_delegations"), send.value(QStringLiteral("id")).toString())
                  .value(QStringLiteral("status")),
              QStringLiteral("sent"));
}

// A route's token lets a caller without an account queue work. Such a caller may supply the prompt
// and nothing else: the request also tries to change the runner, model, effort, access, folder and
// Mac, and all of these must be ignored.
TEST_F(DelegationTest, WorkQueuedWithATokenRunsExactlyAsTheRouteSays)
{
    const QString routeId = macRoute();
    const Reply minted = api().post(Routes + u'/' + routeId.toUpper() + QStringLiteral("/token"), QJsonObject());
    ASSERT_EQ(minted.status, 200) << minted.body.constData();
    // No key at all, so the route's token in the header is the caller's only credential.
    const Client anonymous(m_service->url(), QString());
    // Each extra field has a well-formed value that differs from the route's. If one got through,
    // it would be visible in the dispatch instead of being refused for its form.
    const Reply queued = anonymous.post(
        QStringLiteral("/api/agent/inbound/") + routeId,
        QJsonObject{{QStringLiteral("prompt"), QStringLiteral("Summarise the issues")},
                    {QStringLiteral("runner"), QStringLiteral("codex")},
                    {QStringLiteral("model"), QStringLiteral("gpt-6-sol")},
                    {QStringLiteral("effort"), QStringLiteral("max")},
                    {QStringLiteral("params"), QJsonObject{{QStringLiteral("access"), QStringLiteral("full_access")},
                                                           {QStringLiteral("cwd"), QStringLiteral("/")}}},
                    {QStringLiteral("listener_id"), newId().toLower()}},
        {{"Authorization", "Bearer " + minted.object().value(QStringLiteral("token")).toString().toUtf8()}});
    ASSERT_EQ(queued.status, 201) << queued.body.constData();
    const QJsonObject dispatch =
        row(QStringLiteral("delegate_dispatches"), queued.object().value(QStringLiteral("dispatch_id")).toString());
    EXPECT_EQ(dispatch.value(QStringLiteral("runner")), QStringLiteral("claude"));
    EXPECT_EQ(dispatch.value(QStringLiteral("model")), QStringLiteral("opus"));
    EXPECT_EQ(dispatch.value(QStringLiteral("effort")), QStringLiteral("high"));
    // Equal to the route's own parameters. Had the caller's been laid over them, as a signed-in
    // owner's are, the run would have had full access at "/".
    EXPECT_EQ(dispatch.value(QStringLiteral("params")).toObject(),
              (QJsonObject{{QStringLiteral("cwd"), QStringLiteral("~/code")},
                           {QStringLiteral("access"), QStringLiteral("read_only")},
                           {QStringLiteral("branch"), QStringLiteral("main")}}));
    // The route names no Mac, so this stays null even though the caller sent an id.
    EXPECT_TRUE(dispatch.value(QStringLiteral("target_listener_id")).isNull());
    // The prompt is stored exactly as sent. There is no task behind this work, so no title,
    // parameters or task id are added around it.
    EXPECT_EQ(dispatch.value(QStringLiteral("prompt")), QStringLiteral("Summarise the issues"));
    EXPECT_EQ(events(dispatch.value(QStringLiteral("id")).toString()), QStringList{QStringLiteral("queued")});
}

} // namespace
} // namespace tandro::service::test
