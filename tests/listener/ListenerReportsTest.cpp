// The report chain against a fake backend: one write at a time in the order made, the finish rules of a
// conversation, the retry of a finish without its outcome, the failures each writer reports, and cancels.
#include "ListenerTestSupport.h"

namespace tandro::test {
namespace {

using namespace std::chrono_literals;

// Makes a controller report to a fake server, then checks the recorded requests: their order,
// their filters and their JSON bodies. A test installs a handler that answers, refuses or holds
// (returns no answer) each request, calls the report methods, and waits for their task or for the
// whole chain to end before it looks. The follow-ups and CLI of a session are set on it directly,
// so no agent process or conversation is needed to reach a given state. Server records pile up for
// the length of a test, so a test that loops over cases must count from where the last one ended.
class ListenerReportsTest : public ListenerFixture
{
protected:
    // A session of dispatch 1 with follow-ups 2 (its message read by the CLI) and 3 (its message still pending).
    std::shared_ptr<LiveSession> conversation(DelegateListenerController &made, AIRunner followUpRunner)
    {
        std::shared_ptr<LiveSession> session = made.openSession(makeDispatch(1));
        session->attached = {makeDispatch(2, followUpRunner), makeDispatch(3, followUpRunner)};
        // The pending entry carries the id of dispatch 3, and this alone sets it apart from
        // dispatch 2: both are attached in the same way, but only 3 still has a message waiting.
        session->pending = {{numberedId(5, 3), QStringLiteral("And the docs.")}};
        return session;
    }
    // Searches from the newest write back, because the cases of one test reuse the same ids and an
    // older finish of that id may still be recorded. Gives an empty object if the dispatch has no
    // write, so a missing finish shows up as empty values in the caller's checks.
    QJsonObject finishOf(int n) const
    {
        // The numbered ids hold digits only, so the upper casing leaves this text as it is and it
        // matches the id in the query.
        const QString id = QStringLiteral("id=eq.") + numberedId(5, n).toString(QUuid::WithoutBraces).toUpper();
        const QList<RecordedRequest> written = finishes();
        for (auto request = written.crbegin(); request != written.crend(); ++request) {
            if (query(*request).contains(id)) {
                return body(*request); // the latest
            }
        }
        return QJsonObject();
    }
};

TEST_F(ListenerReportsTest, WritesGoOutOneAtATimeInTheOrderMade)
{
    DelegateListenerController &made = makeListener();
    server.setHandler([this](const RecordedRequest &) -> std::optional<FakeResponse> {
        return std::nullopt; // hold every write until the test answers it
    });
    made.reportStage(numberedId(5, 1), StagePatch{QStringLiteral("starting")});
    LiveSession session(makeDispatch(1));
    session.sessionId = QStringLiteral("thread-1");
    session.attached = {makeDispatch(2)};
    // One call makes two writes, the host's and then that of its follow-up, both with the same
    // session id.
    made.reportSessionId(session);
    // Started without waiting for it: the server holds each write, so a blocking wait here would
    // never reach the loop that answers them.
    Pending<void> finished(made.cancelDispatch(makeDispatch(4)));
    made.reportStage(numberedId(5, 1), StagePatch{QStringLiteral("working")});

    QStringList seen;
    // Five writes come from four calls: one stage, two session ids, one cancel, one stage.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(waitUntil([this] { return server.heldCount() == 1; })) << "write " << i;
        // Lets a second write that was wrongly sent arrive before the count is taken again; the
        // wait above would already pass on the first.
        drainEvents();
        EXPECT_EQ(server.heldCount(), 1) << "the next write waits for this one";
        const RecordedRequest request = server.requests().last();
        // Keeps the first filter and the first body field. A body with one field stays whole,
        // while the cancel's is cut at its first comma, which is why its expected text has no
        // closing brace.
        seen.append(query(request).section(QLatin1Char('&'), 0, 0) + QLatin1Char(' ') +
                    QString::fromUtf8(request.body).section(QLatin1Char(','), 0, 0));
        server.answerHeld(FakeResponse::json(200, "[]"));
    }
    ASSERT_TRUE(finished.waitDone());
    EXPECT_EQ(seen, (QStringList{
                        R"(id=eq.00000005-0000-4000-8000-000000000001 {"stage":"starting"})",
                        R"(id=eq.00000005-0000-4000-8000-000000000001 {"session_id":"thread-1"})",
                        R"(id=eq.00000005-0000-4000-8000-000000000002 {"session_id":"thread-1"})",
                        R"(id=eq.00000005-0000-4000-8000-000000000004 {"error":"Canceled from Tandro.")",
                        R"(id=eq.00000005-0000-4000-8000-000000000001 {"stage":"working"})",
                    }))
        << seen.join(QLatin1Char('\n')).toStdString();
    for (const RecordedRequest &request : finishes()) {
        const bool isCancel = query(request).contains(QStringLiteral("00000005-0000-4000-8000-000000000004"));
        EXPECT_EQ(query(request).contains(QStringLiteral("status=eq.running")), true)
            << (isCancel ? "a cancel only takes a run still running" : "stage and session writes touch running rows");
    }
}

TEST_F(ListenerReportsTest, AConversationEndsWithOneFinishPerDispatch)
{
    const struct
    {
        const char *name;
        const char *status;
        AIRunner followUpRunner;
        const char *pendingStatus;
        // Null selects the other branch below: the pending follow-up must then get the very body
        // the host got.
        const char *pendingError;
    } cases[] = {
        {"done, Claude Code follow-up pending", "done", AIRunner::claude, "failed",
         "The conversation ended before this follow-up could reach Claude Code."},
        {"done, Codex follow-up pending", "done", AIRunner::codex, "failed",
         "The conversation ended before this follow-up could reach Codex."},
        {"failed", "failed", AIRunner::claude, "failed", nullptr},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        server.setHandler([](const RecordedRequest &) { return FakeResponse::json(200, "[]"); });
        usageChecks = 0;
        DelegateListenerController &made = makeListener();
        // The server still holds the finishes of earlier cases, so only the growth counts: the
        // host and two follow-ups make 3.
        const int before = int(finishes().size());
        // Five times the 1000 characters that the checks below expect to be kept.
        const QString longError(5000, QLatin1Char('e'));
        run(made.finishRun(conversation(made, row.followUpRunner), QString::fromLatin1(row.status),
                           QStringLiteral("blocked"), 2, longError, QStringLiteral("All set.")));
        ASSERT_EQ(int(finishes().size()), before + 3);
        for (int n : {1, 2}) {
            const QJsonObject finish = finishOf(n);
            EXPECT_EQ(finish.value(QStringLiteral("status")).toString(), QString::fromLatin1(row.status)) << n;
            EXPECT_EQ(finish.value(QStringLiteral("error")).toString(), longError.left(1000)) << n;
            EXPECT_EQ(finish.value(QStringLiteral("result")).toString(), u"All set.") << n;
            EXPECT_EQ(finish.value(QStringLiteral("outcome")).toString(), u"blocked") << n;
        }
        const QJsonObject pending = finishOf(3);
        EXPECT_EQ(pending.value(QStringLiteral("status")).toString(), QString::fromLatin1(row.pendingStatus));
        // The exit code of the conversation is written even for a follow-up that never reached the
        // agent.
        EXPECT_EQ(pending.value(QStringLiteral("exit_code")), 2);
        if (row.pendingError) {
            EXPECT_EQ(pending.value(QStringLiteral("error")).toString(), QString::fromUtf8(row.pendingError));
            // A key that is absent reads as undefined, not null, so this demands that the result
            // is written as an explicit null. The outcome, by contrast, must not be in the body at
            // all.
            EXPECT_TRUE(pending.value(QStringLiteral("result")).isNull());
            EXPECT_FALSE(pending.contains(QStringLiteral("outcome")));
        } else {
            EXPECT_EQ(pending, finishOf(1)) << "any other status finishes it like the host";
        }
        // Gives a surplus usage check the chance to run before the count is read.
        drainEvents();
        EXPECT_EQ(usageChecks, 1) << "one usage check per conversation, after its last finish";
        for (const RecordedRequest &request : finishes()) {
            EXPECT_FALSE(query(request).contains(QStringLiteral("status="))) << "a finish carries no status guard";
        }
        // Ends this case's controller before the next case makes its own.
        listener.reset();
    }
}

// The chain may outlive the client it writes through (as it outlives its controller): the write under way when the
// client goes ends, and the writes queued behind it are never sent.
TEST_F(ListenerReportsTest, WritesThatOutliveTheirClientEndWithoutIt)
{
    server.setHandler([](const RecordedRequest &) -> std::optional<FakeResponse> { return std::nullopt; });
    DelegateListenerController &made = makeListener();
    made.reportStage(numberedId(5, 1), StagePatch{QStringLiteral("starting")});
    LiveSession conversation(makeDispatch(1));
    conversation.sessionId = QStringLiteral("thread-1");
    made.reportSessionId(conversation);
    const std::shared_ptr<LiveSession> session = made.openSession(makeDispatch(1));
    // Third in the chain, behind the stage write and the session id, so it is still unsent when
    // the client goes.
    const Pending<bool> finished(
        made.finishRun(session, QStringLiteral("done"), std::nullopt, 0, std::nullopt, QStringLiteral("Done.")));
    // The first write must have reached the server before the client is destroyed; otherwise the
    // test would not cover a write under way.
    ASSERT_TRUE(waitUntil([this] { return server.heldCount() == 1; }));

    client.reset();
    EXPECT_FALSE(finished.get()) << "a finish never sent was not taken";
    EXPECT_TRUE(waitUntil([&made] { return !made.reports().isRunning(); }));
    // The stage write alone was sent; the session id and the finish behind it were dropped.
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(made.lastError(), std::nullopt) << "nothing failed that anyone waits for";
}

TEST_F(ListenerReportsTest, AFinishRefusedWithItsOutcomeIsSentAgainWithout)
{
    bool refuseAll = false;
    // Captures the flag by reference, so setting it later changes the answers without a new
    // handler.
    server.setHandler([&refuseAll](const RecordedRequest &request) {
        if (request.method == "PATCH" &&
            (refuseAll || QJsonDocument::fromJson(request.body).object().contains("outcome"))) {
            return FakeResponse::json(
                400, R"({"code":"PGRST204","message":"Could not find the 'outcome' column of 'delegate_dispatches'"})");
        }
        return FakeResponse::json(200, "[" + request.body + "]"); // the row it changed
    });
    DelegateListenerController &made = makeListener();
    const std::shared_ptr<LiveSession> session = made.openSession(makeDispatch(1));
    run(made.finishRun(session, QStringLiteral("done"), QStringLiteral("blocked"), 0, std::nullopt,
                       QStringLiteral("Need the API key.")));
    ASSERT_EQ(finishes().size(), 2);
    EXPECT_TRUE(body(finishes().at(0)).contains(QStringLiteral("outcome")));
    // Built from the first body, so the retry may differ in the outcome and in no other field.
    QJsonObject expected = body(finishes().at(0));
    expected.remove(QStringLiteral("outcome"));
    EXPECT_EQ(body(finishes().at(1)), expected) << "the same finish, without the outcome";
    EXPECT_EQ(made.lastError(), std::nullopt) << "the retry took";

    // Now the retry is refused as well: two more writes bring the total from 2 to 4, and the error
    // is kept this time.
    refuseAll = true;
    const std::shared_ptr<LiveSession> again = made.openSession(makeDispatch(2));
    run(made.finishRun(again, QStringLiteral("done"), QStringLiteral("blocked"), 0, std::nullopt, std::nullopt));
    EXPECT_EQ(finishes().size(), 4) << "one retry, no more";
    ASSERT_TRUE(made.lastError().has_value());
    EXPECT_TRUE(made.lastError()->startsWith(u"Couldn't report how a run went: ")) << made.lastError()->toStdString();
}

TEST_F(ListenerReportsTest, FailedWritesLeaveTheirSentenceExceptSessionIds)
{
    server.setHandler([](const RecordedRequest &request) {
        // Refuses writes for dispatch 1 and takes those for dispatch 2, told apart by the end of
        // the id in the query.
        if (request.method == "PATCH" && !request.query().contains("000000000002")) {
            return FakeResponse::json(503, R"({"code":"XX000","message":"The database is busy."})");
        }
        return FakeResponse::json(200, "[]");
    });
    DelegateListenerController &made = makeListener();
    LiveSession session(makeDispatch(1));
    session.sessionId = QStringLiteral("thread-1");
    session.attached = {makeDispatch(2)};
    made.reportSessionId(session);
    // Reporting a session id returns nothing to wait for, so the test waits for the chain itself.
    run(made.reports().finished());
    EXPECT_EQ(finishes().size(), 2) << "the second id is written after the first failed";
    EXPECT_EQ(made.lastError(), std::nullopt) << "a failed session write says nothing";

    made.reportStage(numberedId(5, 1), StagePatch{QStringLiteral("working")});
    run(made.reports().finished());
    ASSERT_TRUE(made.lastError().has_value());
    EXPECT_TRUE(made.lastError()->startsWith(u"Couldn't report a run's progress: ")) << made.lastError()->toStdString();
}

TEST_F(ListenerReportsTest, ACancelStopsALiveRunAndFinishesAnyOtherStillRunning)
{
    DelegateListenerController &made = makeListener();
    const std::shared_ptr<LiveSession> session = made.openSession(makeDispatch(1));
    session->attached = {makeDispatch(2)};
    session->cli = stubbornRun();
    run(made.cancelDispatch(makeDispatch(1)));
    EXPECT_EQ(made.stopReasons().value(numberedId(5, 1)), DelegateListenerController::CanceledReason);
    EXPECT_TRUE(finishes().isEmpty()) << "the run's own end writes its finish";
    // The CLI is first run after the cancel and still ends as cancelled, which shows that the
    // cancel reached the session's own run.
    EXPECT_TRUE(run(session->cli->run(60)).cancelled);

    // No session was opened for dispatch 9, so there is no run to stop and the cancel is written
    // to the backend instead.
    run(made.cancelDispatch(makeDispatch(9)));
    ASSERT_EQ(finishes().size(), 1);
    const RecordedRequest cancel = finishes().first();
    EXPECT_TRUE(query(cancel).contains(QStringLiteral("status=eq.running")));
    EXPECT_EQ(body(cancel).value(QStringLiteral("status")).toString(), u"canceled");
    EXPECT_EQ(body(cancel).value(QStringLiteral("error")).toString(), u"Canceled from Tandro.");
}

TEST_F(ListenerReportsTest, EarlierRunsAreLookedUpByLowerCaseIdAndTheFirstRowWins)
{
    DelegateListenerController &made = makeListener();
    EXPECT_TRUE(run(made.previousRuns({})).isEmpty());
    EXPECT_TRUE(server.requests().isEmpty()) << "no ids, no request";

    // Both rows carry one id but differ in runner, so the runner found tells which row was kept.
    server.setHandler([](const RecordedRequest &) {
        return FakeResponse::json(200, R"([
            {"id":"00000005-0000-4000-8000-000000000001","runner":"codex","status":"done","session_id":"s-1"},
            {"id":"00000005-0000-4000-8000-000000000001","runner":"claude","status":"failed"}])");
    });
    const QMap<QUuid, followUps::Previous> found = run(made.previousRuns({numberedId(5, 1)}));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().runner, AIRunner::codex);
    EXPECT_TRUE(
        query(server.requests().last()).contains(QStringLiteral("id=in.(00000005-0000-4000-8000-000000000001)")));

    // A failed lookup gives the same empty map as no match, and leaves no error behind.
    server.setHandler([](const RecordedRequest &) { return FakeResponse::json(500, R"({"message":"down"})"); });
    EXPECT_TRUE(run(made.previousRuns({numberedId(5, 1)})).isEmpty());
    EXPECT_EQ(made.lastError(), std::nullopt);
}

TEST_F(ListenerReportsTest, RecentRunsSkipARowThatCannotBeReadAndDropAnAnswerForAnEarlierUser)
{
    DelegateListenerController &made = makeListener();
    made.setUser(ListenerUser);
    DelegateDispatch good = makeDispatch(1);
    QJsonObject bad = makeDispatch(2).toJson();
    bad.insert(QStringLiteral("runner"), QStringLiteral("gemini"));
    // The unreadable row comes first, so a reader that stopped at it would lose the good one too.
    const QByteArray page = QJsonDocument(QJsonArray{bad, good.toJson()}).toJson(QJsonDocument::Compact);
    server.setHandler([&page](const RecordedRequest &request) -> std::optional<FakeResponse> {
        // Holds just the page of runs; other requests are answered at once, so the held count of 1
        // below can only mean this load.
        if (request.path().endsWith("delegate_dispatches")) {
            return std::nullopt; // held
        }
        return FakeResponse::json(200, "[]");
    });
    Pending<void> load(made.loadRecent());
    ASSERT_TRUE(waitUntil([this] { return server.heldCount() == 1; }));
    EXPECT_TRUE(query(server.requests().last()).contains(QStringLiteral("limit=8")));
    EXPECT_FALSE(query(server.requests().last()).contains(QStringLiteral("user_id")));
    server.answerHeld(FakeResponse::json(200, page));
    ASSERT_TRUE(load.waitDone());
    EXPECT_EQ(idsOf(made.recent()), QList<QUuid>{good.id}) << "the bad row is left out, the good one kept";

    Pending<void> stale(made.loadRecent());
    ASSERT_TRUE(waitUntil([this] { return server.heldCount() == 1; }));
    // The user changes between the request and its answer. The list held the good row until now,
    // so the empty list below means that both the old rows and the late answer are gone.
    made.setUser(numberedId(9, 2));
    server.answerHeld(FakeResponse::json(200, page));
    ASSERT_TRUE(stale.waitDone());
    EXPECT_TRUE(made.recent().isEmpty()) << "read for a user who has gone";
}

} // namespace
} // namespace tandro::test
