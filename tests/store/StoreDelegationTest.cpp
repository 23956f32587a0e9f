// The Store's side of delegating, with the site's answers to "delegate" given by the proxy and everything else served
// by the local service: what is sent, how each answer is recorded, the sentences of refusals, and the guarded writes
// of cancel, summary and scheduled-send requests.
#include "StoreServiceFixture.h"

#include "model/BackendDates.h"
#include "model/delegation/RememberedDelegations.h"
#include "platform/SiteLinks.h"
#include "platform/Text.h"
#include "store/StoreTestSeam.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace tandro::test {
namespace {

using namespace std::chrono_literals;

// Builds a whole HTTP answer as raw bytes. The length is counted from the body: status 200 with
// "{}" gives "HTTP/1.1 200 Answer" and "Content-Length: 2". The type says JSON even for a body
// such as "OK", so those cases test the decoding and not the header.
QByteArray answerWith(int status, const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(status) +
           " Answer\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Matches the end of the path, so the nudge to "/api/agent/delegations/run" is not taken for a
// delegate call.
bool isDelegate(const ProxiedRequest &request)
{
    return request.path().endsWith("/api/agent/delegate");
}

// Starts with one Mac route and one open task, both real rows, and a single refresh instead of a
// running load. From there a test sets the proxy's rule to choose the site's answer, or puts lists
// straight into the Store through StoreTestSeam, and then checks the logged requests beside the
// Store's state. Runs and sends placed that way have no row on the server.
class StoreDelegationTest : public StoreServiceFixture
{
protected:
    void SetUp() override
    {
        openStoreAndWriter();
        StoreTestSeam(*store).setAgentAPIURL(SiteLinks::appendingPath(proxy->url(), QStringLiteral("api/agent")));
        // No model, parameters or listener on the route, so whatever the requests carry of these
        // comes from the send.
        RouteDraft draft;
        draft.name = QStringLiteral("Claude on Mac");
        draft.kind = Webhook::Kind::mac;
        route = run(store->createWebhook(draft));
        insertTasks(*writer, {serviceTask(1, TaskStatus::todo)});
        // The task was inserted behind the Store's back, so it has to be read before a test can
        // use it.
        run(store->refresh(true));
        ASSERT_TRUE(store->task(taskId(1)));
    }

    // The site answers "delegate" with `status` and `body`; everything else reaches the service.
    void answerDelegate(int status, const QByteArray &body)
    {
        // Status and body are captured by value because the rule goes on answering after this
        // function has returned.
        proxy->setRule([status, body](const ProxiedRequest &request) {
            return isDelegate(request) ? ServiceProxy::Action::answer(answerWith(status, body))
                                       : ServiceProxy::Action::forward();
        });
        // Requests made so far are forgotten, so a test's counts cover what it does from here on.
        proxy->clearRequests();
    }

    // Copies the matching requests in the order the proxy logged them, leaving its log as it was.
    QList<ProxiedRequest> delegateRequests() const
    {
        QList<ProxiedRequest> found;
        for (const ProxiedRequest &request : proxy->requests()) {
            if (isDelegate(request)) {
                found.append(request);
            }
        }
        return found;
    }

    // The route as createWebhook() returned it; its id and name are what the recorded delegations
    // are compared with.
    Webhook route;
};

TEST_F(StoreDelegationTest, DelegatingNowSendsTheOptionsAndRecordsTheQueuedDispatch)
{
    // Made up here, so the service has no such dispatch. The test can check that the runs are read
    // again, not that this one is found.
    const QUuid dispatchId = QUuid::createUuid();
    // The raw string stops just after the opening quote of the id; the id and the closing quote
    // and brace are added to it.
    answerDelegate(200, R"({"queued":true,"listener":"Studio","task_started":false,"dispatch_id":")" +
                            dispatchId.toString(QUuid::WithoutBraces).toUtf8() + "\"}");
    DelegateOverrides options;
    // Untidy on purpose: the request should carry "sonnet", "high" and "Ship it", so outer spaces
    // and line ends are dropped and the effort is put in lower case.
    options.model = QStringLiteral(" sonnet ");
    options.effort = QStringLiteral("HIGH");
    options.params.insert(QStringLiteral("branch"), QStringLiteral("main"));

    // The lower bound for the route's "last used" time, taken before the call.
    const QDateTime before = TimeContext::now();
    const DelegateOutcome outcome =
        run(store->delegateTask(*store->task(taskId(1)), route, QStringLiteral("  Ship it\n"), options));

    EXPECT_EQ(outcome.dispatchId, dispatchId);
    EXPECT_EQ(outcome.listener, QStringLiteral("Studio"));
    ASSERT_EQ(delegateRequests().size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(delegateRequests().first().body).object();
    EXPECT_EQ(body.value(QStringLiteral("task_id")).toString(), uuidText(taskId(1)));
    EXPECT_EQ(body.value(QStringLiteral("webhook_id")).toString(), uuidText(route.id));
    EXPECT_EQ(body.value(QStringLiteral("message")).toString(), QStringLiteral("Ship it"));
    EXPECT_EQ(body.value(QStringLiteral("model")).toString(), QStringLiteral("sonnet"));
    EXPECT_EQ(body.value(QStringLiteral("effort")).toString(), QStringLiteral("high"));
    EXPECT_EQ(body.value(QStringLiteral("params")).toObject(),
              (QJsonObject{{QStringLiteral("branch"), QStringLiteral("main")}}));
    // A send without a time goes out now; the key is left out and not sent as null.
    EXPECT_FALSE(body.contains(QStringLiteral("send_at")));

    ASSERT_EQ(store->webhooks().size(), 1);
    // The stamp, the history row and the delegation are there as soon as the call returns, with no
    // waiting in between.
    ASSERT_TRUE(store->webhooks().first().lastUsedAt);
    EXPECT_GE(*store->webhooks().first().lastUsedAt, before);
    ASSERT_FALSE(store->history().isEmpty());
    const Activity logged = store->history().first();
    EXPECT_EQ(logged.field, Activity::Field::delegate);
    EXPECT_EQ(logged.newValue, route.name);
    EXPECT_EQ(logged.entityId, taskId(1));
    ASSERT_TRUE(store->delegations().contains(taskId(1)));
    EXPECT_EQ(store->delegations().value(taskId(1)).agent, route.name);
    // Loads the delegations kept for this user outside the Store, so it shows that they were saved
    // and not merely held in memory.
    EXPECT_EQ(loadDelegations(userId).value(taskId(1)).webhookId, route.id) << "remembered for the widget too";

    // The answer said "task_started": false, so the Store starts the task itself: it becomes
    // "doing" and is due today.
    const TaskItem started = *store->task(taskId(1));
    EXPECT_EQ(started.status, TaskStatus::doing);
    EXPECT_EQ(started.dueDate, formatDay(TimeContext::now()));
    EXPECT_FALSE(requestsTo("GET", QStringLiteral("delegate_dispatches")).isEmpty())
        << "a queued dispatch reloads the runs before the call returns";

    // The start is a local edit that goes out after a short delay on the test's clock; 350 ms is
    // enough to let it leave.
    advance(350ms);
    ASSERT_TRUE(waitUntil([&] {
        const QJsonArray rows = serverRows(*writer, QStringLiteral("tasks"));
        return rows.first().toObject().value(QStringLiteral("status")).toString() == u"doing";
    })) << "the local start is written";
    ASSERT_TRUE(waitUntil([&] {
        const QJsonArray rows = serverRows(*writer, QStringLiteral("activity"));
        return std::any_of(rows.begin(), rows.end(), [](const QJsonValue &row) {
            return row[QLatin1StringView("field")].toString() == u"delegate" &&
                   row[QLatin1StringView("new_value")].toString() == u"Claude on Mac";
        });
    })) << "the history row reaches the server";
}

// Runs the same delegation against several accepted answers. A kept-waiting answer records
// nothing, because the task has not gone out yet; the others count as delivered, even when the
// body says nothing useful.
TEST_F(StoreDelegationTest, EachAnswerIsRecordedAsItSays)
{
    struct Case
    {
        // Names the case in the trace, so a failure in the loop shows which answer caused it.
        const char *name;
        QByteArray body;
        bool recorded;      // stamp, history and remembered delegation
        bool startedHere;   // the task is edited on this device
        bool runsReloaded;  // a dispatch id reloads the runs
        bool sendsReloaded; // a delegation kept waiting reloads the scheduled sends
    };
    // The blocker is a task this device does not have; the answer gives its id and title itself.
    const QByteArray blocker = R"({"waiting_on":{"id":")" + uuidText(taskId(2)).toUtf8() + R"(","title":"First"}})";
    // The last three bodies are treated alike: an empty object, plain text and an id that does not
    // parse all leave the Store without details. It takes the task as accepted, records it and
    // starts it here. Since no dispatch id was understood, the runs are not read again.
    const Case cases[] = {
        {"kept waiting on a blocker", blocker, false, false, false, true},
        {"started by the server", R"({"queued":false,"task_started":true})", true, false, false, false},
        {"an empty answer", "{}", true, true, false, false},
        {"an answer that is not JSON", "OK", true, true, false, false},
        {"an answer that does not decode", R"({"dispatch_id":"not an id"})", true, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Delegations, history and the route's stamp are put back, so the sizes checked below
        // belong to this case alone.
        StoreTestSeam(*store).setDelegations({});
        StoreTestSeam(*store).setHistory({});
        StoreTestSeam(*store).setWebhooks({route});
        // Taken from the Store anew, because an earlier case may have started the task. Status and
        // due date are then set back so that a local start can be seen again.
        TaskItem task = *store->task(taskId(1));
        task.status = TaskStatus::todo;
        task.dueDate = std::nullopt;
        StoreTestSeam(*store).setTasks({task});
        // Lets requests from the previous case finish before answerDelegate() clears the log; a
        // late one would be counted here.
        ASSERT_TRUE(waitUntil([&] { return store->isIdle(); }));
        // Answered with 201 where the test above uses 200: both are successes.
        answerDelegate(201, c.body);

        run(store->delegateTask(task, route, std::nullopt, {}));

        EXPECT_EQ(store->delegations().contains(taskId(1)), c.recorded);
        EXPECT_EQ(store->history().size(), c.recorded ? 1 : 0);
        EXPECT_EQ(store->webhooks().first().lastUsedAt.has_value(), c.recorded);
        EXPECT_EQ(store->task(taskId(1))->status == TaskStatus::doing, c.startedHere);
        // The local start waits here as an unsent edit, so this has to be checked before the clock
        // moves on below.
        EXPECT_EQ(store->pendingTasks().contains(taskId(1)), c.startedHere);
        // No waiting on either reload: when one is due, it has been made by the time
        // delegateTask() ends.
        EXPECT_EQ(!requestsTo("GET", QStringLiteral("delegate_dispatches")).isEmpty(), c.runsReloaded);
        EXPECT_EQ(!requestsTo("GET", QStringLiteral("scheduled_delegations")).isEmpty(), c.sendsReloaded);
        // Applies to the answer that says the server started the task. This device does not edit
        // it then, and fetches the server's version, possibly after the call has returned, hence
        // the wait.
        if (c.recorded && !c.startedHere) {
            EXPECT_TRUE(waitUntil([&] { return !requestsTo("GET", QStringLiteral("tasks")).isEmpty(); }))
                << "the task the server started is read again";
        }
        // Lets a local start from this case be written now and not in the middle of the next one.
        advance(350ms);
        ASSERT_TRUE(waitUntil([&] { return store->isIdle(); }));
    }
}

TEST_F(StoreDelegationTest, RefusalsAndRefusedOptionsCarryTheirSentence)
{
    struct Case
    {
        int status;
        QByteArray body;
        QString sentence;
    };
    const QString fallback = QStringLiteral("The webhook didn't accept the task.");
    // The site's sentence is used when the body holds an "error" text and nothing else: the same
    // key beside a "code" falls back to the general sentence, as do a "message" and plain text. A
    // 300 is a refusal too, so success ends below it.
    const Case cases[] = {
        {502, R"({"error":"The webhook answered 500."})", QStringLiteral("The webhook answered 500.")},
        {300, R"({"error":"Moved."})", QStringLiteral("Moved.")},
        {400, R"({"error":"Bad.","code":400})", fallback},
        {404, R"({"message":"Not found."})", fallback},
        {500, "Internal error", fallback},
    };
    const TaskItem task = *store->task(taskId(1));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        answerDelegate(c.status, c.body);
        // The same task copy serves each round, since a refusal leaves the task as it was.
        EXPECT_EQ(delegationRefusal(store->delegateTask(task, route, std::nullopt, {})), c.sentence);
        EXPECT_TRUE(store->delegations().isEmpty()) << "nothing is recorded";
        EXPECT_EQ(store->task(taskId(1))->status, TaskStatus::todo);
    }

    // From here the site would accept the task, so the refusals below must come from the Store's
    // own checks. This also empties the log for the last expectation.
    answerDelegate(200, "{}");
    DelegateOverrides bad;
    // The parameter's name is what is judged; the value "x" gives nothing away.
    bad.params.insert(QStringLiteral("api_key"), QStringLiteral("x"));
    EXPECT_EQ(delegationRefusal(store->delegateTask(task, route, std::nullopt, bad)),
              QStringLiteral("“api_key” looks like a credential. Put it in the route's secret, not a parameter."));
    // Changed in this copy and not on the server: the check goes by the route passed in.
    Webhook urlRoute = route;
    urlRoute.kind = Webhook::Kind::url;
    DelegateOverrides model;
    model.model = QStringLiteral("opus");
    EXPECT_EQ(delegationRefusal(store->delegateTask(task, urlRoute, std::nullopt, model)),
              QStringLiteral("Model and effort only apply to Claude Code or Codex routes."));
    EXPECT_TRUE(delegateRequests().isEmpty()) << "refused options are never sent";
}

// One row as the service would send it. The id depends on n alone, so a test can name the event it
// expects at a given place.
QJsonObject eventRow(int n, const QUuid &dispatch, const QString &kind, const QString &createdAt)
{
    return QJsonObject{{QStringLiteral("id"), uid(6, n).toString(QUuid::WithoutBraces)},
                       {QStringLiteral("dispatch_id"), dispatch.toString(QUuid::WithoutBraces)},
                       {QStringLiteral("kind"), kind},
                       {QStringLiteral("created_at"), createdAt}};
}

// Covers how fetchRunEvents() splits the ids into chunks, pages through each chunk by last id, and
// puts the events in order of time.
TEST_F(StoreDelegationTest, RunEventsArePagedByIdAndOneBadEventCostsOnlyItself)
{
    const QUuid dispatch = uid(7, 1);
    QJsonArray fullPage;
    // 1,000 rows make a full page, so the Store has to ask for more. Times run against the ids:
    // event 3 is at .997 s, event 1000 at .000 s, and events 1 and 2 come an hour later. Sorting
    // by time therefore has to turn the page round.
    for (int n = 1; n <= 1000; ++n) {
        // Two events share a time: they keep their id order. Event 500 is of a kind this version does not know.
        const QString at = n <= 2 ? QStringLiteral("2025-03-10T10:00:00Z")
                                  : QStringLiteral("2025-03-10T09:00:00.%1Z").arg(1000 - n, 3, 10, QLatin1Char('0'));
        fullPage.append(eventRow(n, dispatch, n == 500 ? QStringLiteral("teleported") : QStringLiteral("working"), at));
    }
    const QByteArray pageBody = QJsonDocument(fullPage).toJson(QJsonDocument::Compact);
    // Every chunk gets the same full page whatever ids it asks for, and a request that carries a
    // cursor gets an empty one, which ends the paging.
    proxy->setRule([&pageBody](const ProxiedRequest &request) {
        if (request.table() != u"delegate_run_events") {
            return ServiceProxy::Action::forward();
        }
        return ServiceProxy::Action::answer(answerWith(200, request.query().contains(u"id=gt.") ? "[]" : pageBody));
    });
    QList<QUuid> ids;
    // The first id has the events; the other 249 are there to make the list long enough for three
    // chunks.
    for (int n = 1; n <= 250; ++n) {
        ids.append(n == 1 ? dispatch : uid(7, n));
    }

    const RunEventMap events = run(store->fetchRunEvents(ids, CancelToken()));

    const QList<ProxiedRequest> pages = requestsTo("GET", QStringLiteral("delegate_run_events"));
    // 250 ids split into 100, 100 and 50. Each chunk takes two requests, 3 × 2 = 6.
    ASSERT_EQ(pages.size(), 6) << "three chunks of ids, each page of 1,000 followed by one more";
    for (int i = 0; i < 3; ++i) {
        const int expectedIds = i < 2 ? 100 : 50;
        // Chunk i owns requests 2i and 2i + 1, which holds because a chunk is paged to its end
        // before the next one starts.
        const QString first = pages[2 * i].query();
        // Cuts out the text between "in.(" and the closing bracket and counts its commas: 100 ids
        // have 99 between them, 50 have 49.
        EXPECT_EQ(first.mid(first.indexOf(u"dispatch_id=in.(")).section(u')', 0, 0).count(u','), expectedIds - 1);
        // Event 500 does not decode, so 999 events come out of the page. Whether to go on must be
        // judged by the 1,000 rows received; counting decoded events would make the page look
        // short and end the paging early.
        EXPECT_TRUE(
            pages[2 * i + 1].query().contains(QStringLiteral("id=gt.") + uid(6, 1000).toString(QUuid::WithoutBraces)))
            << "the next page starts after the last id of the page, decoded or not";
    }
    const QList<DelegationRunEvent> list = events.value(dispatch);
    // The three chunks brought the same page, and nothing removes doubles: 3 × 999 = 2,997.
    EXPECT_EQ(list.size(), 3 * 999) << "each chunk's page, less its one bad event";
    // Event 1000 has the earliest time, 1000 - 1000 = 0 ms past nine, though it came last in its
    // page.
    EXPECT_EQ(list.first().createdAt, utc("2025-03-10T09:00:00Z")) << "oldest first";
    // Events 1 and 2 came once per chunk, all at the same latest time, and the list ends 1, 2, 1,
    // 2, 1, 2. The sort has to be stable and look at the time alone; breaking ties by id would end
    // the list 2, 2 and fail the next check.
    EXPECT_EQ(list[list.size() - 1].id, uid(6, 2));
    EXPECT_EQ(list[list.size() - 2].id, uid(6, 1)) << "equal times keep their id order";
}

// A run the Store is given directly. Its id is new and unknown to the server, so tests can check
// the request that goes out and the local change, but not a changed row.
DelegationRun runIn(DelegationRun::Status status, std::optional<QUuid> listener)
{
    DelegationRun run;
    run.id = QUuid::createUuid();
    run.webhookId = uid(5, 1);
    run.taskId = taskId(1);
    run.status = status;
    run.listenerId = listener;
    run.createdAt = TimeContext::now();
    return run;
}

// Each write names in its filter the state it was meant for, so a run that has moved on in the
// meantime is left alone.
TEST_F(StoreDelegationTest, CancelAndSummaryWritesNameTheStatusTheyAreFor)
{
    using S = DelegationRun::Status;
    const QUuid mac = uid(10, 1);
    struct Case
    {
        const char *name;
        S status;
        std::optional<QUuid> listener;
        bool summary;            // a summary request, else a cancel
        const char *statusGuard; // the status filter of the write; null: no write, no local change
    };
    // A cancel applies to queued and running runs; the four finished states refuse it. A summary
    // needs a Mac that holds the run, but may still be asked for after the end, so its filter
    // leaves out just "queued".
    const Case cases[] = {
        {"cancel a queued run", S::queued, std::nullopt, false, "status=eq.queued"},
        {"cancel a running run", S::running, mac, false, "status=eq.running"},
        {"cancel a done run", S::done, mac, false, nullptr},
        {"cancel a failed run", S::failed, mac, false, nullptr},
        {"cancel a canceled run", S::canceled, mac, false, nullptr},
        {"cancel an expired run", S::expired, mac, false, nullptr},
        {"summary of a running run", S::running, mac, true, "status=in.(running,done,failed,canceled,expired)"},
        {"summary of a finished run", S::done, mac, true, "status=in.(running,done,failed,canceled,expired)"},
        {"summary of a queued run", S::queued, std::nullopt, true, nullptr},
        {"summary of a run no Mac holds", S::running, std::nullopt, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DelegationRun run = runIn(c.status, c.listener);
        StoreTestSeam(*store).setRuns({run});
        proxy->clearRequests();
        if (c.summary) {
            store->requestProgressSummary(run);
        } else {
            store->cancelRun(run);
        }
        // Copied before waiting. The reload after the write brings the server's list, which does
        // not have this run, so first() could not be relied on later.
        const DelegationRun shown = store->runs().first();
        EXPECT_EQ(shown != run, c.statusGuard != nullptr) << "the run changes here at once";
        ASSERT_TRUE(waitUntil([&] { return store->isIdle(); }));
        const QList<ProxiedRequest> writes = requestsTo("PATCH", QStringLiteral("delegate_dispatches"));
        // A refused request changes nothing and writes nothing, so there is no patch or reload to
        // check.
        if (!c.statusGuard) {
            EXPECT_TRUE(writes.isEmpty());
            continue;
        }
        ASSERT_EQ(writes.size(), 1);
        EXPECT_TRUE(writes.first().query().contains(QLatin1StringView(c.statusGuard)))
            << writes.first().query().toStdString();
        const QJsonObject patch = QJsonDocument::fromJson(writes.first().body).object();
        if (c.summary) {
            EXPECT_EQ(patch.keys(), QStringList{QStringLiteral("summary_requested_at")});
            // Parsing the written time gives exactly the time shown here, so the list and the row
            // were given one and the same moment.
            EXPECT_EQ(shown.summaryRequestedAt, parseBackendTimestamp(patch.value(patch.keys().first()).toString()));
        } else if (c.status == S::queued) {
            // No Mac holds a queued run, so the cancel ends it outright, with status and sentence
            // in one write.
            EXPECT_EQ(patch,
                      (QJsonObject{{QStringLiteral("status"), QStringLiteral("canceled")},
                                   {QStringLiteral("error"), QStringLiteral("Canceled before a Mac took it.")}}));
            EXPECT_EQ(shown.status, S::canceled);
        } else {
            // A running run just gets the request noted; its status stays for the Mac to change.
            EXPECT_EQ(patch.keys(), QStringList{QStringLiteral("cancel_requested_at")});
            EXPECT_TRUE(shown.cancelRequestedAt);
        }
        EXPECT_FALSE(requestsTo("GET", QStringLiteral("delegate_dispatches")).isEmpty())
            << "the runs are read again after the write";
    }
}

// Message and error are filled in for every state, so a test can see them replaced and cleared.
// Like runIn(), this makes a send the server has no row for.
ScheduledDelegation sendIn(ScheduledDelegation::State status, const QDateTime &sendAt, bool waits = false)
{
    ScheduledDelegation send;
    send.id = QUuid::createUuid();
    send.taskId = taskId(1);
    send.webhookId = uid(5, 1);
    send.message = QStringLiteral("Old");
    send.sendAt = sendAt;
    send.status = status;
    send.waitForBlocker = waits;
    send.lastError = QStringLiteral("The webhook answered 500.");
    return send;
}

// Tests what the list shows at once, what the guarded write says, and whether the server is told
// to look for due sends.
TEST_F(StoreDelegationTest, ReschedulingTouchesOnlyPendingOrFailedSendsAndNudgesWhenDue)
{
    using S = ScheduledDelegation::State;
    const QDateTime now = TimeContext::now();
    struct Case
    {
        const char *name;
        S status;
        // The new time passed to rescheduleSend(); the send itself starts out a day ahead in every
        // case.
        QDateTime sendAt;
        // Whether the send is waiting for a blocker before the call; the next field is the flag
        // that ends the wait.
        bool waits;
        bool stopsWaiting;
        std::optional<S> shown; // none: refused, nothing changes or is written
        bool nudged;
    };
    // A send shows as "sending" and is nudged when its new time has come and no blocker holds it.
    // The third case is a minute overdue but still waits, so it stays pending without a nudge; the
    // fourth differs in giving up the wait, and goes.
    const Case cases[] = {
        {"a pending send to later", S::pending, now.addSecs(3600), false, false, S::pending, false},
        {"a failed send to now", S::failed, now.addSecs(-1), false, false, S::sending, true},
        {"a waiting send to the past, still waiting", S::pending, now.addSecs(-60), true, false, S::pending, false},
        {"a waiting send to now, waiting no more", S::pending, now, true, true, S::sending, true},
        {"a sending send", S::sending, now, false, false, std::nullopt, false},
        {"a sent send", S::sent, now, false, false, std::nullopt, false},
        {"a canceled send", S::canceled, now, false, false, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ScheduledDelegation send = sendIn(c.status, now.addDays(1), c.waits);
        StoreTestSeam(*store).setScheduledDelegations({send});
        // The server holds the send in the state this device knows: the guarded write changes its row.
        const QByteArray changed = "[{\"id\":\"" + uuidTextLower(send.id).toUtf8() + "\"}]";
        // The send has no row on the server, so a forwarded patch would change nothing. The proxy
        // answers with one changed row instead, and forwards the rest, including the nudge.
        proxy->setRule([changed](const ProxiedRequest &request) {
            return request.method == "PATCH" && request.table() == u"scheduled_delegations"
                       ? ServiceProxy::Action::answer(answerWith(200, changed))
                       : ServiceProxy::Action::forward();
        });
        proxy->clearRequests();
        store->rescheduleSend(send, c.sendAt, QStringLiteral(" New\n"), c.stopsWaiting);
        // Copied before the wait below, so it shows the local change and not something a later
        // answer brought.
        const ScheduledDelegation shown = store->scheduledDelegations().first();
        ASSERT_TRUE(waitUntil([&] { return store->isIdle(); }));
        const QList<ProxiedRequest> writes = requestsTo("PATCH", QStringLiteral("scheduled_delegations"));
        const QList<ProxiedRequest> all = proxy->requests();
        const bool nudged = std::any_of(all.cbegin(), all.cend(), [](const ProxiedRequest &request) {
            return request.path().endsWith("/api/agent/delegations/run");
        });
        EXPECT_EQ(nudged, c.nudged);
        if (!c.shown) {
            EXPECT_EQ(shown, send);
            EXPECT_TRUE(writes.isEmpty());
            continue;
        }
        EXPECT_EQ(shown.status, *c.shown);
        // The message is trimmed like that of an immediate send: " New\n" becomes "New".
        EXPECT_EQ(shown.message, QStringLiteral("New"));
        EXPECT_EQ(shown.lastError, std::nullopt);
        EXPECT_EQ(shown.waitForBlocker, c.waits && !c.stopsWaiting);
        ASSERT_EQ(writes.size(), 1);
        EXPECT_TRUE(writes.first().query().contains(QStringLiteral("status=eq.") + toWire(c.status)))
            << "the write expects the state the send was in";
        const QJsonObject patch = QJsonDocument::fromJson(writes.first().body).object();
        // "sending" is shown on this device alone. The row is written as "pending", which is the
        // state from which the server can pick it up.
        EXPECT_EQ(patch.value(QStringLiteral("status")).toString(), QStringLiteral("pending"));
        // The key is sent when the wait is given up and left out otherwise, so a plain reschedule
        // does not touch the row's setting.
        EXPECT_EQ(patch.contains(QStringLiteral("wait_for_blocker")), c.stopsWaiting);
    }

    proxy->setRule([](const ProxiedRequest &) { return ServiceProxy::Action::forward(); });

    // A stale copy that still says pending does not reopen a send the list knows is on its way.
    ScheduledDelegation sending = sendIn(S::sending, now);
    StoreTestSeam(*store).setScheduledDelegations({sending});
    // Differs from the list's element in its status alone. Both calls must look the send up by id
    // and go by the state in the list, since the argument says it could still be changed.
    ScheduledDelegation stale = sending;
    stale.status = S::pending;
    proxy->clearRequests();
    store->rescheduleSend(stale, now, QStringLiteral("Again"), false);
    store->sendScheduledNow(stale);
    ASSERT_TRUE(waitUntil([&] { return store->isIdle(); }));
    EXPECT_TRUE(requestsTo("PATCH", QStringLiteral("scheduled_delegations")).isEmpty());
    EXPECT_EQ(store->scheduledDelegations().first(), sending);
}

TEST_F(StoreDelegationTest, WithdrawingCancelsUnsentSendsAndDeletesFinishedOnes)
{
    using S = ScheduledDelegation::State;
    const QDateTime now = TimeContext::now();
    // One send of each kind: pending still has something to stop, while failed is already over and
    // needs just clearing away.
    const ScheduledDelegation pending = sendIn(S::pending, now.addDays(1));
    const ScheduledDelegation failed = sendIn(S::failed, now.addDays(-1));
    StoreTestSeam(*store).setScheduledDelegations({pending, failed});
    proxy->clearRequests();

    store->withdrawScheduledSend(pending);
    store->withdrawScheduledSend(failed);
    EXPECT_TRUE(store->scheduledDelegations().isEmpty()) << "both leave the list at once";
    ASSERT_TRUE(waitUntil([&] { return store->isIdle(); }));

    const QList<ProxiedRequest> cancels = requestsTo("PATCH", QStringLiteral("scheduled_delegations"));
    // One patch for two withdrawals: the failed send takes the other way out, as a delete.
    ASSERT_EQ(cancels.size(), 1);
    EXPECT_TRUE(cancels.first().query().contains(QStringLiteral("status=eq.pending")));
    EXPECT_EQ(QJsonDocument::fromJson(cancels.first().body).object(),
              (QJsonObject{{QStringLiteral("status"), QStringLiteral("canceled")}}));
    const QList<ProxiedRequest> deletes = requestsTo("DELETE", QStringLiteral("scheduled_delegations"));
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_TRUE(deletes.first().query().contains(QStringLiteral("status=in.(sent,failed,canceled)")))
        << "a send made pending again elsewhere is never deleted";
}

// Checks how a send that went out on the server is taken over here: what is remembered, whether
// the task is started on this device, and whether it is read again.
TEST_F(StoreDelegationTest, SentSendsBecomeTheTasksDelegationAndStartIt)
{
    using S = ScheduledDelegation::State;
    // Its time of last change is the zero point for sentAfterEdit, so the cases do not depend on
    // the clock.
    const TaskItem task = *store->task(taskId(1));
    struct Case
    {
        const char *name;
        std::optional<QUuid> route; // the send's route, when it is still known
        qint64 sentAfterEdit;       // seconds from the task's last change to the send going out
        bool done;
        std::optional<QString> agent; // none: nothing recorded
        bool startedHere;
        bool readAgain;
    };
    // Through the known Mac route the server starts the task, so it is read again and not edited
    // here. With the route gone, the agent has no name and the start is made here. An edit 60 s
    // newer than the send keeps the task as edited, though the delegation is still recorded. A
    // finished task gets neither.
    const Case cases[] = {
        {"through a Mac route", route.id, 60, false, route.name, false, true},
        {"through a route that is gone", std::nullopt, 60, false, QStringLiteral("an agent"), true, false},
        {"to a task edited since", route.id, -60, false, route.name, false, false},
        {"to a task that is done", route.id, 60, true, std::nullopt, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TaskItem current = task;
        current.status = c.done ? TaskStatus::done : TaskStatus::todo;
        StoreTestSeam(*store).setTasks({current});
        StoreTestSeam(*store).setDelegations({});
        ASSERT_TRUE(waitUntil([&] { return store->isIdle(); }));
        proxy->clearRequests();
        ScheduledDelegation sent = sendIn(S::sent, task.updatedAt);
        // uid(5, 99) belongs to no route in the Store, which stands for a route deleted since.
        sent.webhookId = c.route.value_or(uid(5, 99));
        sent.sentAt = task.updatedAt.addSecs(c.sentAfterEdit);
        StoreTestSeam(*store).setScheduledDelegations({sent});

        store->recordSentDelegations();

        // Checked straight after the call: the recording itself waits for no answer.
        ASSERT_EQ(store->delegations().contains(taskId(1)), c.agent.has_value());
        if (c.agent) {
            EXPECT_EQ(store->delegations().value(taskId(1)).agent, *c.agent);
            // The time is that of the send going out, not of this device noticing it.
            EXPECT_EQ(store->delegations().value(taskId(1)).delegatedAt, *sent.sentAt);
        }
        EXPECT_EQ(store->task(taskId(1))->status == TaskStatus::doing, c.startedHere);
        if (c.startedHere) {
            // The local start has to be written within this case, or its requests would show up in
            // the next one's log. The check for a second read is skipped here.
            advance(350ms); // lets the start's patch go out
            ASSERT_TRUE(waitUntil([&] { return store->isIdle(); }));
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return store->isIdle(); }));
        EXPECT_EQ(!requestsTo("GET", QStringLiteral("tasks")).isEmpty(), c.readAgain);
    }

    // Of two sends that went out, the later one is remembered, whatever their order in the list.
    StoreTestSeam(*store).setTasks({task});
    StoreTestSeam(*store).setDelegations({});
    ScheduledDelegation earlier = sendIn(S::sent, task.updatedAt);
    // Both times lie before the task's last change (600 and 300 s), so no start gets in the way
    // and just the choice between the two is tested.
    earlier.sentAt = task.updatedAt.addSecs(-600);
    ScheduledDelegation later = earlier;
    later.id = QUuid::createUuid();
    later.sentAt = task.updatedAt.addSecs(-300);
    StoreTestSeam(*store).setScheduledDelegations({later, earlier});
    store->recordSentDelegations();
    EXPECT_EQ(store->delegations().value(taskId(1)).delegatedAt, *later.sentAt);
    StoreTestSeam(*store).setScheduledDelegations({earlier, later});
    store->recordSentDelegations();
    EXPECT_EQ(store->delegations().value(taskId(1)).delegatedAt, *later.sentAt);
}

// Counts the nudges the proxy sees while the list and the time of the last nudge are set by hand.
TEST_F(StoreDelegationTest, OverdueSendsNudgeTheRunnerAtMostOnceAMinute)
{
    using S = ScheduledDelegation::State;
    int nudges = 0;
    proxy->setRule([&nudges](const ProxiedRequest &request) {
        if (request.path().endsWith("/api/agent/delegations/run")) {
            ++nudges;
            // The nudge names no send; its body is an empty object, and finding the due ones is
            // left to the server.
            EXPECT_EQ(request.body, QByteArray("{}"));
            return ServiceProxy::Action::answer(answerWith(202, "{}"));
        }
        return ServiceProxy::Action::forward();
    });
    const QDateTime now = TimeContext::now();
    // Ten minutes overdue, so the blocker is the one thing holding it back.
    ScheduledDelegation waiting = sendIn(S::pending, now.addSecs(-600), true);
    StoreTestSeam(*store).setScheduledDelegations({waiting});
    run(store->runOverdueSends());
    EXPECT_EQ(nudges, 0) << "a send waiting for its blocker is never nudged";

    // The second send, 61 s late and waiting for nothing, is enough for a nudge; the waiting one
    // beside it does not prevent that.
    StoreTestSeam(*store).setScheduledDelegations({waiting, sendIn(S::pending, now.addSecs(-61))});
    run(store->runOverdueSends());
    EXPECT_EQ(nudges, 1);
    run(store->runOverdueSends());
    EXPECT_EQ(nudges, 1) << "a second call within 60 s sends none";
    // Sets the last nudge back 61 s instead of moving the clock, which puts it just outside the
    // minute.
    StoreTestSeam(*store).setLastDelegationRun(TimeContext::now().addSecs(-61));
    run(store->runOverdueSends());
    EXPECT_EQ(nudges, 2);

    proxy->setRule([](const ProxiedRequest &request) {
        return request.path().endsWith("/api/agent/delegations/run")
                   ? ServiceProxy::Action::answer(answerWith(500, "broken"))
                   : ServiceProxy::Action::forward();
    });
    // Clears the limit left by the nudge above. Without this no request would go out, and the
    // check below would pass without having met the 500.
    StoreTestSeam(*store).setLastDelegationRun(distantPast());
    run(store->runOverdueSends());
    EXPECT_EQ(store->errorMessage(), std::nullopt) << "a lost nudge is never shown";
}

} // namespace
} // namespace tandro::test
