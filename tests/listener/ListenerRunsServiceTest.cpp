// The listener claiming and running for real against the local service, with the fake agent CLI: a delegated task
// runs in its project's folder and ends done after its stages in order, and its end fills the freed slot at once;
// two machines of one account run every row once between them and never one meant for the other or another
// account's; a follow-up of a live run is steered into its conversation; a run its route or its default folder
// refuses fails before any process.
#include "DroppingProxy.h"
#include "ListenerServiceFixture.h"

#include "backend/RealtimeChannel.h"
#include "listener/RunReads.h"

#include <csignal>

namespace tandro::test {
namespace {

using namespace std::chrono_literals;
using runs::RunService;

class ListenerRunsServiceTest : public ListenerServiceFixture
{
protected:
    QString statusOf(BackendClient &client, const QUuid &id)
    {
        return rows(client, QStringLiteral("delegate_dispatches")).value(id).value(QStringLiteral("status")).toString();
    }
    bool allHaveStatus(BackendClient &client, const QList<QUuid> &ids, const QString &status)
    {
        const QMap<QUuid, QJsonObject> all = rows(client, QStringLiteral("delegate_dispatches"));
        return std::all_of(ids.begin(), ids.end(), [&](const QUuid &id) {
            return all.value(id).value(QStringLiteral("status")).toString() == status;
        });
    }
    // The ids that got a "Sent to" notification from the listener, once each.
    QList<QUuid> sentTo(const DelegateListenerController &listener)
    {
        QList<QUuid> ids;
        for (const RunNotification &notification : notificationsOf(listener).posted()) {
            if (notification.title.startsWith(QStringLiteral("Sent to "))) {
                ids.append(notification.dispatchId);
            }
        }
        return ids;
    }
    static QDateTime timeOf(const QJsonObject &row, const char *key)
    {
        return QDateTime::fromString(row.value(QLatin1StringView(key)).toString(), Qt::ISODateWithMs);
    }
    static void listen(DelegateListenerController &listener, const QUuid &user)
    {
        listener.setEnabled(true);
        listener.setUser(user);
    }
};

TEST_F(ListenerRunsServiceTest, ADelegatedTaskRunsInItsProjectsFolderAndItsEndFillsTheFreedSlot)
{
    const Account ada = signUp(QStringLiteral("ada@example.com"));
    BackendClient &phone = signIn(ada);
    const QUuid project = QUuid::createUuid();
    ASSERT_TRUE(QDir(homePath()).mkpath(QStringLiteral("work/app")));
    RunService::insert(*ada.client, QStringLiteral("agent_project_folders"),
                       QJsonObject{{"project_id", uuidText(project)},
                                   {"user_id", uuidText(ada.id)},
                                   {"folder", QStringLiteral("~/work/app")}});
    const QUuid route = macRoute(ada, QStringLiteral("Studio Mac"), QJsonObject());
    const QUuid first = delegate(
        ada, RunService::insertTask(*ada.client, ada.id, project, QStringLiteral("Fix the login form")), route);
    const QUuid second = delegate(
        ada, RunService::insertTask(*ada.client, ada.id, std::nullopt, QStringLiteral("Write the release notes")),
        route);

    const std::shared_ptr<RealtimeChannel> feed = phone.realtime().channel(QStringLiteral("phone-feed"));
    const AsyncQueue<ChangeMessage> updates = feed->onPostgresChanges(
        PostgresChangeFilter{ChangeEvent::update, QStringLiteral("public"), QStringLiteral("delegate_dispatches"),
                             QStringLiteral("user_id=eq.") + uuidTextLower(ada.id)});
    run(feed->subscribe(CancelToken()));

    // One run at a time: the second row waits for the first one's slot. The poll sleeps on the test clock, which
    // stands still, so only the end of the first run can start the drain that takes the second.
    DelegateListenerController &listener = makeRunningListener(*ada.client);
    listener.setMaxConcurrentRuns(1);
    listen(listener, ada.id);
    ASSERT_TRUE(waitUntil(
        [&] {
            return allHaveStatus(phone, {first, second}, QStringLiteral("done"));
        },
        30s))
        << statusOf(phone, first).toStdString() << " " << statusOf(phone, second).toStdString();

    const QMap<QUuid, QJsonObject> after = rows(phone, QStringLiteral("delegate_dispatches"));
    const QJsonObject firstRow = after.value(first);
    EXPECT_EQ(firstRow.value(QStringLiteral("result")).toString(), u"Done with turn 1.");
    EXPECT_EQ(firstRow.value(QStringLiteral("exit_code")).toInt(-1), 0);
    EXPECT_TRUE(firstRow.value(QStringLiteral("error")).isNull());
    EXPECT_EQ(firstRow.value(QStringLiteral("listener_id")).toString(), uuidTextLower(listener.listenerId()));
    EXPECT_TRUE(runLog(first).contains(QStringLiteral("CWD:") + homePath() + QStringLiteral("/work/app\n")))
        << "the project's folder: " << runLog(first).toStdString();
    EXPECT_TRUE(runLog(second).contains(QStringLiteral("CWD:") + homePath() + u'\n'))
        << "no project: the default folder, ~";
    EXPECT_GE(timeOf(after.value(second), "claimed_at"), timeOf(firstRow, "finished_at"))
        << "the second row was taken only once the first had finished";

    // The first row's updates as another device saw them, up to its finish.
    QStringList stages;
    bool finishSeen = false;
    while (!finishSeen && waitUntil([&updates] { return updates.size() > 0; })) {
        const std::optional<ChangeMessage> change = run(updates.next(CancelToken()));
        ASSERT_TRUE(change.has_value());
        if (QUuid::fromString(change->record.value(QStringLiteral("id")).toString()) != first) {
            continue;
        }
        finishSeen = change->record.value(QStringLiteral("status")).toString() == u"done";
        const QString stage = change->record.value(QStringLiteral("stage")).toString();
        if (stages.isEmpty() || stages.constLast() != stage) {
            stages.append(stage);
        }
    }
    EXPECT_TRUE(finishSeen);
    EXPECT_EQ(stages, (QStringList{"received", "starting", "working", "finishing"}));

    const RecordingNotificationSink &notifications = notificationsOf(listener);
    const std::optional<RunNotification> sent = notifications.find(first, QStringLiteral("Sent to Claude Code"));
    ASSERT_TRUE(sent.has_value());
    EXPECT_TRUE(sent->body.startsWith(QStringLiteral("Studio Mac"))) << sent->body.toStdString();
    EXPECT_TRUE(sent->body.endsWith(QStringLiteral(" — Fix the login form"))) << sent->body.toStdString();
    const std::optional<RunNotification> finished = notifications.find(first, QStringLiteral("Claude Code finished"));
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(finished->body, u"Fix the login form");

    ASSERT_TRUE(waitUntil([&] { return listener.running().isEmpty() && listener.sessions().isEmpty(); }));
    EXPECT_TRUE(listener.sessionOf().isEmpty());
    EXPECT_TRUE(listener.startedAt().isEmpty());
    EXPECT_EQ(listener.searchPath(), QStringLiteral("/usr/bin:/bin")) << "the known search path serves every run";
    EXPECT_EQ(listener.lastError(), std::nullopt);
    run(feed->unsubscribe(CancelToken()));
}

TEST_F(ListenerRunsServiceTest, AFollowUpOfALiveRunIsSteeredIntoItsConversation)
{
    const Account ada = signUp(QStringLiteral("ada@example.com"));
    const QString pidFile = QDir(runState.path()).filePath(QStringLiteral("agent.pid"));
    const QUuid route =
        macRoute(ada, QStringLiteral("Studio Mac"), QJsonObject{{"fake", "sleep"}, {"pid_file", pidFile}});
    const QUuid task = RunService::insertTask(*ada.client, ada.id, std::nullopt, QStringLiteral("Fix the login form"));
    const QUuid host = delegate(ada, task, route);
    DelegateListenerController &listener = makeRunningListener(*ada.client);
    listen(listener, ada.id);
    const auto agent = [&pidFile] {
        QFile file(pidFile);
        return file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().trimmed().toInt()) : pid_t(0);
    };
    // The drain that launched the run may still reload the recent runs, and would only take the follow-up's start
    // below as a request for a later pass: no poll comes on this clock.
    ASSERT_TRUE(
        waitUntil([&] { return agent() != 0 && listener.sessions().contains(host) && !listener.draining(); }, 20s));

    // The same task sent again along the route while its run goes on: a follow-up of that run.
    const QJsonObject sent = agentPost(*ada.client, QStringLiteral("delegate"),
                                       QJsonObject{{"task_id", uuidText(task)},
                                                   {"webhook_id", uuidText(route)},
                                                   {"message", QStringLiteral("Also fix the footer")}});
    const QUuid followUp = QUuid::fromString(sent.value(QStringLiteral("dispatch_id")).toString());
    run(listener.drain()); // as the insert on the realtime channel would
    ASSERT_TRUE(waitUntil([&] { return listener.sessionOf().value(followUp) == host; }));
    EXPECT_EQ(idsOf(listener.running()), QList<QUuid>{host}) << "a steered follow-up takes no slot";
    ASSERT_TRUE(waitUntil([&] {
        return notificationsOf(listener).find(followUp, QStringLiteral("Follow-up sent to Claude Code")).has_value();
    }));
    EXPECT_EQ(notificationsOf(listener).find(followUp, QStringLiteral("Follow-up sent to Claude Code"))->body,
              u"Fix the login form");
    const QList<RunNotification> &posted = notificationsOf(listener).posted();
    EXPECT_EQ(std::count_if(posted.begin(), posted.end(),
                            [&](const RunNotification &notification) { return notification.dispatchId == followUp; }),
              1)
        << "told once";
    ASSERT_TRUE(waitUntil([&] {
        return rows(*ada.client, QStringLiteral("delegate_dispatches"))
                   .value(followUp)
                   .value(QStringLiteral("continuation"))
                   .toString() == u"steered";
    }));

    // The agent's pause ends: it reads both messages, answers each, and the conversation ends with both done.
    for (const pid_t child : runs::childrenOf(agent())) {
        ::kill(child, SIGTERM);
    }
    ASSERT_TRUE(waitUntil([&] { return allHaveStatus(*ada.client, {host, followUp}, QStringLiteral("done")); }, 20s));
    EXPECT_TRUE(runLog(host).contains(QStringLiteral("Also fix the footer"))) << "the follow-up reached the agent";
    EXPECT_EQ(rows(*ada.client, QStringLiteral("delegate_dispatches"))
                  .value(followUp)
                  .value(QStringLiteral("listener_id"))
                  .toString(),
              uuidTextLower(listener.listenerId()));
    ASSERT_TRUE(waitUntil([&] { return listener.sessionOf().isEmpty() && listener.running().isEmpty(); }));
}

TEST_F(ListenerRunsServiceTest, TwoMachinesRunEveryRowOnceAndNeverAnotherMachinesOrAccounts)
{
    // The machines' polls move on the test clock in 20 s steps; the accounts' clients keep real time, so no step
    // runs out their requests or channel joins.
    const Account ann = signUp(QStringLiteral("ann@example.com"), SteadyClock::system());
    BackendClient &annElsewhere = signIn(ann);
    const Account bob = signUp(QStringLiteral("bob@example.com"), SteadyClock::system());
    QTemporaryDir otherMachineFolder;
    DefaultsStore otherMachine(otherMachineFolder.filePath(QStringLiteral("defaults.json")));
    DelegateListenerController &first = makeRunningListener(*ann.client);
    DelegateListenerController &second = makeRunningListener(annElsewhere, nullptr, &otherMachine);
    ASSERT_NE(first.listenerId(), second.listenerId());
    RunService::registerListener(*ann.client, ann.id, first.listenerId());

    const auto delegateTasks = [&](const Account &account, const QUuid &route, int count) {
        QList<QUuid> ids;
        for (int i = 0; i < count; ++i) {
            ids.append(delegate(
                account,
                RunService::insertTask(*account.client, account.id, std::nullopt, QStringLiteral("Task %1").arg(i)),
                route));
        }
        return ids;
    };
    const QList<QUuid> anyMachine = delegateTasks(ann, macRoute(ann, QStringLiteral("Any"), QJsonObject()), 50);
    const QList<QUuid> firstOnly =
        delegateTasks(ann, macRoute(ann, QStringLiteral("First"), QJsonObject(), first.listenerId()), 4);
    const QList<QUuid> bobs = delegateTasks(bob, macRoute(bob, QStringLiteral("Bob's"), QJsonObject()), 3);
    const QList<QUuid> anns = anyMachine + firstOnly;

    // Every row each machine tried to claim: a tried row stays in the gate only while its pass lasts.
    QSet<QUuid> triedByFirst;
    QSet<QUuid> triedBySecond;
    QObject::connect(&first, &DelegateListenerController::gateChanged, &first,
                     [&] { triedByFirst.unite(first.gate().attempted); });
    QObject::connect(&second, &DelegateListenerController::gateChanged, &second,
                     [&] { triedBySecond.unite(second.gate().attempted); });

    // Drains on one thread race in step: the one that asks first keeps one claim ahead over the rows both read.
    // With fewer slots the first reads fewer rows, so the second wins the rest of what it read.
    first.setMaxConcurrentRuns(10);
    second.setMaxConcurrentRuns(20);
    listen(first, ann.id);
    listen(second, ann.id);
    // A run that ends while a drain reloads the recent runs leaves its row to the next poll: the polls come too.
    ASSERT_TRUE(waitUntil(
        [&] {
            clock.advance(20s);
            return allHaveStatus(*ann.client, anns, QStringLiteral("done"));
        },
        60s));
    ASSERT_TRUE(waitUntil([&] { return first.running().isEmpty() && second.running().isEmpty(); }));

    const QMap<QUuid, QJsonObject> after = rows(*ann.client, QStringLiteral("delegate_dispatches"));
    QSet<QUuid> ranOnFirst;
    QSet<QUuid> ranOnSecond;
    for (const QUuid &id : anns) {
        const QString listenerId = after.value(id).value(QStringLiteral("listener_id")).toString();
        if (listenerId == uuidTextLower(first.listenerId())) {
            ranOnFirst.insert(id);
        } else {
            EXPECT_EQ(listenerId, uuidTextLower(second.listenerId()));
            ranOnSecond.insert(id);
        }
    }
    const QList<QUuid> sentByFirst = sentTo(first);
    const QList<QUuid> sentBySecond = sentTo(second);
    EXPECT_EQ(sentByFirst.size(), QSet<QUuid>(sentByFirst.begin(), sentByFirst.end()).size()) << "each run once";
    EXPECT_EQ(sentBySecond.size(), QSet<QUuid>(sentBySecond.begin(), sentBySecond.end()).size()) << "each run once";
    EXPECT_EQ(QSet<QUuid>(sentByFirst.begin(), sentByFirst.end()), ranOnFirst) << "a machine runs what it claimed";
    EXPECT_EQ(QSet<QUuid>(sentBySecond.begin(), sentBySecond.end()), ranOnSecond);
    EXPECT_FALSE(ranOnFirst.isEmpty());
    EXPECT_FALSE(ranOnSecond.isEmpty()) << "both machines won rows";
    EXPECT_FALSE((triedBySecond - ranOnSecond).isEmpty()) << "and lost races to each other";
    for (const QUuid &id : firstOnly) {
        EXPECT_TRUE(ranOnFirst.contains(id)) << "a row meant for one machine never goes to the other";
    }
    for (const QUuid &id : bobs) {
        EXPECT_EQ(statusOf(*bob.client, id), u"queued") << "another account's row is never claimed";
        EXPECT_FALSE(sentByFirst.contains(id) || sentBySecond.contains(id));
        EXPECT_FALSE(triedByFirst.contains(id) || triedBySecond.contains(id));
    }
    EXPECT_EQ(first.lastError(), std::nullopt);
    EXPECT_EQ(second.lastError(), std::nullopt);
    EXPECT_TRUE(first.gate().attempted.isEmpty() && second.gate().attempted.isEmpty())
        << "a claim answered leaves the gate: it does not grow with every row ever tried";
}

// The orphan pass of a start is held until the first drain's claim has landed and its run has opened, so its update
// reaches the backend after that claim: the run is this process's own and ends as it went, while the rows an earlier
// process left running are failed.
TEST_F(ListenerRunsServiceTest, TheOrphanPassOfAStartSparesARowClaimedSinceThen)
{
    const Account ada = signUp(QStringLiteral("ada@example.com"));
    const QUuid route = macRoute(ada, QStringLiteral("Mac"), QJsonObject());
    const auto delegateOne = [&] {
        return delegate(ada, RunService::insertTask(*ada.client, ada.id, std::nullopt), route);
    };
    const QUuid unstamped = delegateOne();
    const QUuid claimedEarlier = delegateOne();
    const QUuid queued = delegateOne();

    DelegateListenerController *listener = nullptr;
    ListenerSeams seams;
    seams.beforeOrphanUpdate = [&listener]() -> QCoro::Task<> {
        while (listener && listener->running().isEmpty()) {
            co_await sleepFor(SteadyClock::system(), 5ms, CancelToken());
        }
    };
    listener = &makeRunningListener(*ada.client, nullptr, nullptr, seams);
    markRunning(*ada.client, unstamped, listener->listenerId());
    run(ada.client->from(QStringLiteral("delegate_dispatches"))
            .update(
                QJsonObject{{"status", "running"},
                            {"listener_id", uuidTextLower(listener->listenerId())},
                            {"claimed_at", QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODateWithMs)}})
            .eq(QStringLiteral("id"), claimedEarlier)
            .execute(CancelToken()));
    listen(*listener, ada.id);

    ASSERT_TRUE(waitUntil(
        [&] {
            const QString status = statusOf(*ada.client, queued);
            return status != u"queued" && status != u"running";
        },
        20s));
    const QMap<QUuid, QJsonObject> after = rows(*ada.client, QStringLiteral("delegate_dispatches"));
    const QJsonObject ran = after.value(queued);
    EXPECT_EQ(ran.value(QStringLiteral("status")).toString(), u"done")
        << ran.value(QStringLiteral("error")).toString().toStdString();
    EXPECT_EQ(ran.value(QStringLiteral("result")).toString(), u"Done with turn 1.");
    EXPECT_GE(timeOf(ran, "finished_at"), timeOf(ran, "claimed_at"));
    for (const QUuid &orphan : {unstamped, claimedEarlier}) {
        EXPECT_EQ(after.value(orphan).value(QStringLiteral("status")).toString(), u"failed");
        EXPECT_EQ(after.value(orphan).value(QStringLiteral("error")).toString(),
                  DelegateListenerController::QuitReason);
    }
    EXPECT_TRUE(notificationsOf(*listener).find(queued, QStringLiteral("Claude Code finished")).has_value());
}

// The service takes the claim but its answer is lost on the way back: the listener reads the row back, finds it its
// own with no run holding it, and runs it, once. The network manager sends a request once more (and then again)
// when its connection closed before any answer: with one answer lost, the claim sent again comes back empty, as if
// another machine had been first; with every answer lost, the claim fails.
TEST_F(ListenerRunsServiceTest, AClaimWhoseAnswerIsLostStillRunsItsRowOnce)
{
    struct Case
    {
        const char *name;
        int answersLost;
        bool failed;
    };
    const Case cases[] = {
        {"the claim sent again finds the row taken", 1, false},
        {"every answer is lost", 100, true},
    };
    const Account ada = signUp(QStringLiteral("ada@example.com"));
    const QUuid route = macRoute(ada, QStringLiteral("Mac"), {});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = delegate(ada, RunService::insertTask(*ada.client, ada.id, std::nullopt), route);
        DroppingProxy relay(backend->url());
        relay.dropAnswers(
            [](const QByteArray &request) {
                return request.startsWith("PATCH /rest/v1/delegate_dispatches?") &&
                       request.contains("status=eq.queued");
            },
            c.answersLost);
        DelegateListenerController &listener = makeRunningListener(signInThrough(ada, relay.url()));
        listen(listener, ada.id);

        ASSERT_TRUE(waitUntil([&] { return statusOf(*ada.client, id) == u"done"; }, 20s))
            << statusOf(*ada.client, id).toStdString();
        EXPECT_GE(relay.dropped(), 1);
        EXPECT_EQ(sentTo(listener), QList<QUuid>{id});
        EXPECT_TRUE(listener.gate().inDoubt.isEmpty());
        EXPECT_EQ(listener.lastError().value_or(QString()).startsWith(u"Couldn't claim a run: "), c.failed)
            << listener.lastError().value_or(QString()).toStdString();
        listener.setEnabled(false);
        ASSERT_TRUE(waitUntil([&] { return listener.running().isEmpty() && !listener.draining(); }));
    }
}

TEST_F(ListenerRunsServiceTest, ARunItsRouteOrItsDefaultFolderRefusesFailsBeforeAnyProcess)
{
    const Account ada = signUp(QStringLiteral("ada@example.com"));
    const QUuid otherMachine = numberedId(7, 1);
    RunService::registerListener(*ada.client, ada.id, otherMachine);
    // The send names a folder that exists: a refused default folder fails the run all the same.
    const QUuid sendsAFolder = macRoute(ada, QStringLiteral("Mac"), QJsonObject{{"cwd", "~"}});
    const QUuid movesAway = macRoute(ada, QStringLiteral("Moving"), QJsonObject());
    struct Case
    {
        const char *name;
        QUuid dispatch;
        QString error;
    };
    const Case cases[] = {
        {"a default folder that doesn't exist",
         delegate(ada, RunService::insertTask(*ada.client, ada.id, std::nullopt), sendsAFolder),
         QStringLiteral("The folder ~/gone doesn't exist on this Mac.")},
        {"a route bound to another machine since the send",
         delegate(ada, RunService::insertTask(*ada.client, ada.id, std::nullopt), movesAway),
         RouteRefusals::otherMachine},
    };
    // The route is bound to another machine through the agent API, as another device of the account would.
    HttpRequest rebind;
    rebind.method = "PATCH";
    rebind.url =
        SiteLinks::appendingPath(backend->url(), QStringLiteral("api/agent/webhooks/") + uuidTextLower(movesAway));
    rebind.setHeader("Content-Type", "application/json");
    rebind.body = QJsonDocument(QJsonObject{{"listener_id", uuidTextLower(otherMachine)}}).toJson();
    ASSERT_EQ(run(ada.client->sendAuthorized(std::move(rebind), CancelToken())).status, 200);

    DelegateListenerController &listener = makeRunningListener(*ada.client);
    listener.setDefaultFolder(QStringLiteral("~/gone"));
    listen(listener, ada.id);
    QList<QUuid> ids;
    for (const Case &c : cases) {
        ids.append(c.dispatch);
    }
    ASSERT_TRUE(waitUntil([&] { return allHaveStatus(*ada.client, ids, QStringLiteral("failed")); }, 20s));
    const QMap<QUuid, QJsonObject> after = rows(*ada.client, QStringLiteral("delegate_dispatches"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(after.value(c.dispatch).value(QStringLiteral("error")).toString(), c.error);
        EXPECT_TRUE(after.value(c.dispatch).value(QStringLiteral("exit_code")).isNull());
        QStringList titles;
        for (const RunNotification &notification : notificationsOf(listener).posted()) {
            if (notification.dispatchId == c.dispatch) {
                titles.append(notification.title);
                EXPECT_EQ(notification.body, c.error);
            }
        }
        EXPECT_EQ(titles, QStringList{QStringLiteral("Couldn't start Claude Code")}) << "and no \"Sent to\"";
        EXPECT_TRUE(runLog(c.dispatch).isEmpty()) << "no process ran";
    }
}

} // namespace
} // namespace tandro::test
