// Cancel and summary requests against a fake backend: which updated rows wake the poll, what the poll acts on, the
// summary runs with the fake CLI of tests/fixtures/cli (reply, failures, time limit, environment, output files),
// the chain of steered follow-ups behind a transcript, and summaries stopped at quit and sign-out.
#include "ListenerTestSupport.h"

#include "cli/CLIRun.h"
#include "cli/ListenerError.h"
#include "listener/RunFiles.h"
#include "listener/RunSummaries.h"
#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>

namespace tandro::test {
namespace {

using namespace std::chrono_literals;

const QString FakeSummaryProgram = QStringLiteral(TANDRO_CLI_FIXTURES "/fake-summary");

QJsonArray arrayOf(const QList<QJsonObject> &rows)
{
    QJsonArray array;
    for (const QJsonObject &row : rows) {
        array.append(row);
    }
    return array;
}

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

bool processExists(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0;
}

class ListenerRequestsTest : public ListenerFixture
{
protected:
    ListenerRequestsTest()
        : state("XDG_STATE_HOME", stateFolder.path().toUtf8())
        , cache("XDG_CACHE_HOME", cacheFolder.path().toUtf8())
        , record("FAKE_SUMMARY_RECORD", folder.filePath(QStringLiteral("record.txt")).toUtf8())
    {
        realRequests = true;
        answer = [this](const RecordedRequest &request) -> std::optional<FakeResponse> {
            if (request.path() != "/rest/v1/delegate_dispatches") {
                return std::nullopt;
            }
            if (request.method == "PATCH" && refuseWrites) {
                return FakeResponse::json(500, R"({"message":"The database is read-only."})");
            }
            if (request.method == "GET" && query(request).contains(QStringLiteral("or=("))) {
                return FakeResponse::json(200, QJsonDocument(arrayOf(pollRows)).toJson());
            }
            if (request.method == "GET" && rowById) {
                return rowById(query(request));
            }
            return std::nullopt;
        };
    }

    // A listener signed in but not listening: the tests call the poll and the summaries themselves.
    DelegateListenerController &signedIn()
    {
        DelegateListenerController &made = makeListener();
        made.setSearchPath(emptyPath.path());
        made.setUser(ListenerUser);
        return made;
    }

    // The dispatch as the poll reads it: claimed by `made`.
    QJsonObject rowOf(const DelegateListenerController &made, DelegateDispatch dispatch) const
    {
        dispatch.listenerId = made.listenerId();
        return dispatch.toJson();
    }

    void writeLog(const QUuid &dispatch, const QByteArray &text) const
    {
        QDir().mkpath(RunFiles().folder());
        QFile file(RunFiles().logFile(dispatch));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // The summary writes made so far, by the dispatch they were made for.
    QList<QJsonObject> summaryWrites(const QUuid &dispatch) const
    {
        QList<QJsonObject> found;
        for (const RecordedRequest &request : finishes()) {
            if (query(request).contains(uuidTextLower(dispatch)) &&
                body(request).contains(QStringLiteral("summarized_at"))) {
                found.append(body(request));
            }
        }
        return found;
    }

    QList<QJsonObject> summaryWrites() const
    {
        QList<QJsonObject> found;
        for (const RecordedRequest &request : finishes()) {
            if (body(request).contains(QStringLiteral("summarized_at"))) {
                found.append(body(request));
            }
        }
        return found;
    }

    // A listener with the fake summary CLI whose poll finds one unanswered summary request, of a dispatch with a log.
    std::pair<DelegateListenerController *, DelegateDispatch> askedForASummary()
    {
        DelegateListenerController &made = signedIn();
        made.setClaudePath(FakeSummaryProgram);
        DelegateDispatch dispatch = makeDispatch(1);
        dispatch.summaryRequestedAt = utc("2026-03-01T09:59:00Z");
        writeLog(dispatch.id, "{\"type\":\"assistant\"}\n");
        pollRows = {rowOf(made, dispatch)};
        return {&made, dispatch};
    }

    // Runs one summary of `dispatch` to its end and gives what it wrote.
    QJsonObject summarize(DelegateListenerController &made, const DelegateDispatch &dispatch)
    {
        const int before = int(summaryWrites().size());
        run(made.summarizeRun(dispatch), 10s);
        const QList<QJsonObject> writes = summaryWrites();
        EXPECT_EQ(int(writes.size()), before + 1);
        return writes.isEmpty() ? QJsonObject() : writes.last();
    }

    QTemporaryDir stateFolder;
    QTemporaryDir cacheFolder;
    QTemporaryDir folder;
    QTemporaryDir emptyPath;
    ScopedVariable state;
    ScopedVariable cache;
    ScopedVariable record;
    QList<QJsonObject> pollRows;
    std::function<std::optional<FakeResponse>(const QString &query)> rowById;
    bool refuseWrites = false;
};

TEST_F(ListenerRequestsTest, OnlyAnUpdateThatAsksThisListenerWakesThePoll)
{
    const QUuid mine = numberedId(7, 1);
    const QString upper = mine.toString(QUuid::WithoutBraces).toUpper();
    const QString lower = uuidTextLower(mine);
    const QString at = QStringLiteral("2026-03-01T10:00:00Z");
    const struct
    {
        const char *name;
        QJsonObject record;
        bool wakes;
    } cases[] = {
        {"cancel, lower case", {{"listener_id", lower}, {"cancel_requested_at", at}}, true},
        {"summary, upper case", {{"listener_id", upper}, {"summary_requested_at", at}}, true},
        {"both requests", {{"listener_id", lower}, {"cancel_requested_at", at}, {"summary_requested_at", at}}, true},
        {"another machine", {{"listener_id", uuidTextLower(numberedId(7, 2))}, {"cancel_requested_at", at}}, false},
        {"no listener", {{"listener_id", QJsonValue::Null}, {"cancel_requested_at", at}}, false},
        {"listener missing", {{"cancel_requested_at", at}}, false},
        {"listener not a string", {{"listener_id", 7}, {"cancel_requested_at", at}}, false},
        {"no request (a stage write)",
         {{"listener_id", lower},
          {"stage", "working"},
          {"cancel_requested_at", QJsonValue::Null},
          {"summary_requested_at", QJsonValue::Null}},
         false},
        {"a request that is not a string", {{"listener_id", lower}, {"cancel_requested_at", 1}}, false},
    };
    for (const auto &row : cases) {
        EXPECT_EQ(DelegateListenerController::asksForRequest(row.record, mine), row.wakes) << row.name;
    }
}

TEST_F(ListenerRequestsTest, ACancelActsOnlyOnRunningRowsAndAnUnreadableRowIsSkipped)
{
    DelegateListenerController &made = signedIn();
    const DelegateDispatch::Status statuses[] = {
        DelegateDispatch::Status::queued,   DelegateDispatch::Status::done,    DelegateDispatch::Status::failed,
        DelegateDispatch::Status::canceled, DelegateDispatch::Status::expired, DelegateDispatch::Status::running,
    };
    pollRows = {QJsonObject{{"id", "not an id"}, {"status", "running"}}};
    int n = 0;
    for (const DelegateDispatch::Status status : statuses) {
        DelegateDispatch dispatch = makeDispatch(++n);
        dispatch.status = status;
        dispatch.cancelRequestedAt = utc("2026-03-01T09:59:00Z");
        pollRows.append(rowOf(made, dispatch));
    }
    run(made.handleRequests());
    drainEvents();

    const QList<RecordedRequest> writes = finishes();
    ASSERT_EQ(writes.size(), 1) << "the running row only, though an unreadable row came first";
    EXPECT_TRUE(query(writes[0]).contains(QStringLiteral("id=eq.") + uuidTextLower(makeDispatch(6).id)));
    EXPECT_TRUE(query(writes[0]).contains(QStringLiteral("status=eq.running")));
    EXPECT_EQ(body(writes[0]).value(QStringLiteral("status")).toString(), u"canceled");
    EXPECT_EQ(body(writes[0]).value(QStringLiteral("error")), DelegateListenerController::CanceledReason);
}

TEST_F(ListenerRequestsTest, ACancelOfALiveRunStopsItsProcessWithTheCancelReason)
{
    DelegateListenerController &made = signedIn();
    const DelegateDispatch dispatch = makeDispatch(1);
    const std::shared_ptr<LiveSession> session = made.openSession(dispatch);
    CLIInvocation sleeper;
    sleeper.executable = QStringLiteral("/bin/sleep");
    sleeper.arguments = {QStringLiteral("60")};
    sleeper.workingDirectory = QStringLiteral("/");
    session->cli = std::make_shared<CLIRun>(sleeper);
    bool started = false;
    Pending<CLIResult> process(session->cli->run(600, [&started] { started = true; }));
    ASSERT_TRUE(waitUntil([&started] { return started; }));

    DelegateDispatch asked = dispatch;
    asked.cancelRequestedAt = utc("2026-03-01T09:59:00Z");
    pollRows = {rowOf(made, asked)};
    run(made.handleRequests());

    ASSERT_TRUE(process.waitDone(3s)) << "SIGTERM reached the agent";
    EXPECT_TRUE(process.get().cancelled);
    EXPECT_EQ(made.stopReasons().value(dispatch.id), DelegateListenerController::CanceledReason);
    EXPECT_TRUE(finishes().isEmpty()) << "the run's own end writes the finish";
}

TEST_F(ListenerRequestsTest, ASummaryStartsOnlyForAnUnansweredRequest)
{
    DelegateListenerController &made = signedIn();
    const QDateTime asked = utc("2026-03-01T09:59:00Z");
    const struct
    {
        const char *name;
        std::optional<QDateTime> summarizedAt;
        bool starts;
    } cases[] = {
        {"never summarised", std::nullopt, true},
        {"answered at the same second", asked, false},
        {"answered one second before the request", asked.addSecs(-1), true},
        {"answered after the request", asked.addSecs(30), false},
    };
    int n = 0;
    for (const auto &row : cases) {
        DelegateDispatch dispatch = makeDispatch(++n);
        dispatch.status = DelegateDispatch::Status::done; // a finished run is still answered
        dispatch.summaryRequestedAt = asked;
        dispatch.summarizedAt = row.summarizedAt;
        pollRows.append(rowOf(made, dispatch));
    }
    run(made.handleRequests());
    ASSERT_TRUE(waitUntil([&made] { return made.summarizing().isEmpty(); }));
    n = 0;
    for (const auto &row : cases) {
        EXPECT_EQ(summaryWrites(makeDispatch(++n).id).size(), row.starts ? 1 : 0) << row.name;
    }
}

TEST_F(ListenerRequestsTest, OneSummaryOfADispatchAtATimeAndAShrunkLimitTimesItOut)
{
    timing.summaryLimit = 1500ms;
    const ScopedVariable mode("FAKE_SUMMARY_MODE", "sleep");
    const auto [listening, dispatch] = askedForASummary();
    DelegateListenerController &made = *listening;

    run(made.handleRequests());
    ASSERT_TRUE(waitUntil([&made] { return made.summaryProcessCount() == 1; }));
    run(made.handleRequests());
    run(made.handleRequests());
    EXPECT_EQ(made.summaryProcessCount(), 1);
    EXPECT_EQ(made.summarizing(), QSet<QUuid>{dispatch.id});

    ASSERT_TRUE(waitUntil([&made] { return made.summarizing().isEmpty(); }, 10s));
    const QList<QJsonObject> writes = summaryWrites(dispatch.id);
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes[0].value(QStringLiteral("summary_error")).toString(), u"The summary took too long.");
    EXPECT_FALSE(writes[0].contains(QStringLiteral("progress_summary"))) << "an earlier summary stays";
    EXPECT_EQ(readLines(qEnvironmentVariable("FAKE_SUMMARY_RECORD")).size(), 1);

    // Still unanswered as far as the poll can tell: the next poll starts the next summary.
    run(made.handleRequests());
    EXPECT_EQ(made.summarizing(), QSet<QUuid>{dispatch.id});
}

TEST_F(ListenerRequestsTest, ASummaryIsWrittenWithoutLeavingFilesOrPassingDispatchVariables)
{
    const ScopedVariable inherited("BREVANTI_DISPATCH_ID", "inherited-by-the-app");
    const ScopedVariable prompt("FAKE_SUMMARY_PROMPT", folder.filePath(QStringLiteral("prompt.txt")).toUtf8());
    DelegateListenerController &made = signedIn();
    made.setClaudePath(FakeSummaryProgram);
    made.setCodexPath(FakeSummaryProgram);
    const struct
    {
        AIRunner runner;
        DelegateDispatch::Status status;
        const char *state;
    } cases[] = {
        {AIRunner::claude, DelegateDispatch::Status::running, "state=The run is still going."},
        {AIRunner::codex, DelegateDispatch::Status::canceled, "state=The run is over (canceled)."},
    };
    int n = 0;
    for (const auto &row : cases) {
        SCOPED_TRACE(displayName(row.runner).toStdString());
        DelegateDispatch dispatch = makeDispatch(++n, row.runner);
        dispatch.status = row.status;
        dispatch.params.insert(QStringLiteral("team"), QStringLiteral("core"));
        dispatch.summaryRequestedAt = utc("2026-03-01T09:59:00Z");
        writeLog(dispatch.id, "{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":"
                              "\"Reading the parser.\"}]}}\n");

        const QJsonObject written = summarize(made, dispatch);
        EXPECT_EQ(written.value(QStringLiteral("progress_summary")).toString(),
                  u"The agent has read the code and is writing the fix.");
        EXPECT_TRUE(written.value(QStringLiteral("summary_error")).isNull()) << "an earlier error is cleared";
        EXPECT_EQ(written.value(QStringLiteral("summarized_at")).toString(), u"2026-03-01T10:00:00.000Z");

        const QStringList lines = readLines(qEnvironmentVariable("FAKE_SUMMARY_RECORD"));
        ASSERT_EQ(lines.size(), n);
        EXPECT_TRUE(lines.last().contains(QStringLiteral("|brevanti=0|"))) << lines.last().toStdString();
        EXPECT_TRUE(lines.last().endsWith(QLatin1StringView(row.state))) << lines.last().toStdString();
        EXPECT_TRUE(
            readLines(folder.filePath(QStringLiteral("prompt.txt"))).join(u'\n').contains(u"Reading the parser."));
        if (row.runner == AIRunner::codex) {
            const QString output = lines.last().section(u'|', 0, 0).mid(int(qstrlen("output=")));
            EXPECT_TRUE(output.startsWith(runSummariesFolder() + u'/' + uuidTextLower(dispatch.id) + u'-'))
                << output.toStdString();
            EXPECT_FALSE(QFileInfo::exists(output)) << "the output file is removed";
        }
        EXPECT_TRUE(QDir(runSummariesFolder()).isEmpty());
        EXPECT_EQ(QFileInfo(runSummariesFolder()).permissions() & 0x0077, 0) << "the folder is the user's alone";
    }
    EXPECT_EQ(made.lastError(), std::nullopt);
}

TEST_F(ListenerRequestsTest, ASummaryThatCannotBeMadeWritesWhy)
{
    const QString missingCLI =
        ListenerError::cliMissing(AIRunner::claude).message(); // "Claude Code isn't installed on this Mac, ..."
    const struct
    {
        const char *name;
        bool cli;
        std::optional<QByteArray> log;
        const char *mode;
        std::function<void(const QJsonObject &)> check;
    } cases[] = {
        {"no CLI and no log: the CLI comes first", false, std::nullopt, "ok",
         [&](const QJsonObject &written) {
             EXPECT_EQ(written.value(QStringLiteral("summary_error")).toString(), missingCLI);
         }},
        {"no log", true, std::nullopt, "ok",
         [](const QJsonObject &written) {
             EXPECT_EQ(written.value(QStringLiteral("summary_error")).toString(),
                       u"This Mac has no transcript for this run.");
         }},
        {"an empty log is a transcript", true, QByteArray(), "ok",
         [this](const QJsonObject &written) {
             EXPECT_TRUE(written.value(QStringLiteral("progress_summary")).isString());
             EXPECT_TRUE(
                 readLines(folder.filePath(QStringLiteral("prompt.txt"))).join(u'\n').contains(u"(nothing yet)"));
         }},
        {"a failing CLI", true, QByteArray("{}\n"), "fail",
         [](const QJsonObject &written) {
             const QString error = written.value(QStringLiteral("summary_error")).toString();
             EXPECT_FALSE(error.isEmpty());
             EXPECT_LE(error.size(), 300);
             EXPECT_FALSE(error.contains(u"sk-ant")) << error.toStdString();
             EXPECT_FALSE(written.contains(QStringLiteral("progress_summary")));
         }},
        {"a clean exit with no reply", true, QByteArray("{}\n"), "empty",
         [](const QJsonObject &written) {
             EXPECT_FALSE(written.value(QStringLiteral("summary_error")).toString().isEmpty());
             EXPECT_FALSE(written.contains(QStringLiteral("progress_summary"))) << "no empty summary";
         }},
    };
    const ScopedVariable prompt("FAKE_SUMMARY_PROMPT", folder.filePath(QStringLiteral("prompt.txt")).toUtf8());
    DelegateListenerController &made = signedIn();
    int n = 0;
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        const ScopedVariable mode("FAKE_SUMMARY_MODE", row.mode);
        made.setClaudePath(row.cli ? FakeSummaryProgram : QString());
        DelegateDispatch dispatch = makeDispatch(++n);
        if (row.log) {
            writeLog(dispatch.id, *row.log);
        }
        row.check(summarize(made, dispatch));
        EXPECT_TRUE(QDir(runSummariesFolder()).isEmpty() || !QFileInfo::exists(runSummariesFolder()));
    }
    EXPECT_EQ(made.lastError(), std::nullopt);
}

TEST_F(ListenerRequestsTest, ARequestStampedAheadIsAnsweredWithItsOwnTime)
{
    DelegateListenerController &made = signedIn();
    const struct
    {
        const char *name;
        std::optional<QDateTime> requestedAt;
        const char *written;
    } cases[] = {
        {"the requester's clock is 5 minutes ahead", utc("2026-03-01T10:05:00Z"), "2026-03-01T10:05:00.000Z"},
        {"the requester's clock is behind", utc("2026-03-01T09:58:00Z"), "2026-03-01T10:00:00.000Z"},
        {"no request time", std::nullopt, "2026-03-01T10:00:00.000Z"},
    };
    int n = 0;
    for (const auto &row : cases) {
        DelegateDispatch dispatch = makeDispatch(++n);
        dispatch.summaryRequestedAt = row.requestedAt;
        const QJsonObject written = summarize(made, dispatch); // no CLI: an error, which answers the request too
        EXPECT_EQ(written.value(QStringLiteral("summarized_at")).toString(), QLatin1StringView(row.written))
            << row.name;
    }
}

TEST_F(ListenerRequestsTest, AFailedSummaryWriteIsReported)
{
    DelegateListenerController &made = signedIn();
    refuseWrites = true;
    run(made.summarizeRun(makeDispatch(1)));
    ASSERT_TRUE(made.lastError().has_value());
    EXPECT_TRUE(made.lastError()->startsWith(DelegateListenerController::SummaryPrefix))
        << made.lastError()->toStdString();
}

TEST_F(ListenerRequestsTest, TheTranscriptOfASteeredFollowUpIsFoundAlongItsChain)
{
    DelegateListenerController &made = signedIn();
    // Dispatch n was steered into dispatch n + 1, up to 12; fetching `failAt` fails.
    int failAt = 0;
    int fetches = 0;
    rowById = [&](const QString &query) -> std::optional<FakeResponse> {
        for (int n = 1; n <= 13; ++n) {
            if (!query.contains(QStringLiteral("id=eq.") + uuidTextLower(makeDispatch(n).id))) {
                continue;
            }
            ++fetches;
            if (n == failAt) {
                return FakeResponse::json(500, R"({"message":"Try again."})");
            }
            DelegateDispatch row = makeDispatch(n);
            row.continuation = QStringLiteral("steered");
            row.followUpOf = makeDispatch(n + 1).id;
            return FakeResponse::json(200, QJsonDocument(row.toJson()).toJson());
        }
        return std::nullopt;
    };
    DelegateDispatch start = makeDispatch(1);
    start.continuation = QStringLiteral("steered");
    start.followUpOf = makeDispatch(2).id;
    const struct
    {
        const char *name;
        DelegateDispatch dispatch;
        int failAt;
        int fetches;
        QUuid transcript;
    } cases[] = {
        {"a long chain stops after 10 fetches", start, 0, 10, makeDispatch(11).id},
        {"a failed fetch keeps the last row reached", start, 4, 3, makeDispatch(3).id},
        {"a dispatch that was not steered is its own", makeDispatch(1), 0, 0, makeDispatch(1).id},
    };
    for (const auto &row : cases) {
        failAt = row.failAt;
        fetches = 0;
        EXPECT_EQ(run(made.transcriptDispatchId(row.dispatch)), row.transcript) << row.name;
        EXPECT_EQ(fetches, row.fetches) << row.name;
    }

    // While the live session is here, its host holds the transcript without any fetch.
    const std::shared_ptr<LiveSession> session = made.openSession(makeDispatch(20));
    fetches = 0;
    EXPECT_EQ(run(made.transcriptDispatchId(makeDispatch(20))), makeDispatch(20).id);
    EXPECT_EQ(fetches, 0);
}

TEST_F(ListenerRequestsTest, QuittingAndSigningOutStopSummariesWithoutWritingThem)
{
    const ScopedVariable mode("FAKE_SUMMARY_MODE", "sleep");
    for (const bool signOut : {false, true}) {
        SCOPED_TRACE(signOut ? "sign-out" : "quit");
        QFile::remove(qEnvironmentVariable("FAKE_SUMMARY_RECORD"));
        DelegateListenerController &made = *askedForASummary().first;
        run(made.handleRequests());
        ASSERT_TRUE(waitUntil([] { return readLines(qEnvironmentVariable("FAKE_SUMMARY_RECORD")).size() == 1; }));
        const qint64 pid = readLines(qEnvironmentVariable("FAKE_SUMMARY_RECORD"))
                               .first()
                               .section(QStringLiteral("pid="), 1)
                               .section(u'|', 0, 0)
                               .toLongLong();
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(processExists(pid));

        const int writesBefore = int(summaryWrites().size());
        Pending<void> ending(signOut ? made.windDown(ListenerUser) : made.stopRunsForQuit());
        ASSERT_TRUE(waitUntil([&made] { return made.summarizing().isEmpty(); }, 2s)) << "killed at once";
        EXPECT_TRUE(waitUntil([pid] { return !processExists(pid); }, 2s));
        EXPECT_EQ(made.summaryProcessCount(), 0);
        EXPECT_EQ(int(summaryWrites().size()), writesBefore) << "a summary cut short is no failure of the run";
        EXPECT_TRUE(QDir(runSummariesFolder()).isEmpty());
        ASSERT_TRUE(ending.waitDone());
        listener.reset();
    }
}

TEST(RunSummariesTest, AResultIsJudgedInOrder)
{
    const auto result = [](int exitCode, QString output, bool timedOut = false, bool cancelled = false,
                           std::optional<QString> launchError = std::nullopt) {
        CLIResult made;
        made.exitCode = exitCode;
        made.output = output;
        made.standardOutput = output;
        made.timedOut = timedOut;
        made.cancelled = cancelled;
        made.launchError = std::move(launchError);
        return made;
    };
    const struct
    {
        const char *name;
        AIRunner runner;
        CLIResult result;
        std::optional<QString> file;
        std::optional<QString> summary;
        std::optional<QString> error; // exact, when the case has one to check
    } cases[] = {
        {"timed out beats a launch error", AIRunner::claude,
         result(-1, {}, true, false, QStringLiteral("No such file.")), std::nullopt, std::nullopt,
         QStringLiteral("The summary took too long.")},
        {"not started", AIRunner::codex, result(-1, {}, false, false, QStringLiteral("No such file.")), std::nullopt,
         std::nullopt, QStringLiteral("Couldn't start Codex: No such file.")},
        {"Claude Code's reply is its output", AIRunner::claude, result(0, QStringLiteral("  All good.\n")),
         std::nullopt, QStringLiteral("All good."), std::nullopt},
        {"Codex's reply is its file", AIRunner::codex, result(0, QStringLiteral("log lines")),
         QStringLiteral("From the file."), QStringLiteral("From the file."), std::nullopt},
        {"Codex with an empty file", AIRunner::codex, result(0, QStringLiteral("log lines")), QString(), std::nullopt,
         std::nullopt},
        {"Codex without a file", AIRunner::codex, result(0, QStringLiteral("log lines")), std::nullopt, std::nullopt,
         std::nullopt},
        {"a cancelled clean exit", AIRunner::claude, result(0, QStringLiteral("All good."), false, true), std::nullopt,
         std::nullopt, std::nullopt},
        {"a failed exit", AIRunner::claude, result(2, QStringLiteral("All good.")), std::nullopt, std::nullopt,
         std::nullopt},
    };
    for (const auto &row : cases) {
        const SummaryVerdict verdict = judgeSummary(row.runner, QStringLiteral("haiku"), row.result, row.file);
        EXPECT_EQ(verdict.summary, row.summary) << row.name;
        EXPECT_NE(verdict.summary.has_value(), verdict.error.has_value()) << row.name;
        if (row.error) {
            EXPECT_EQ(verdict.error, row.error) << row.name;
        }
    }
}

TEST(RunSummariesTest, TheEnvironmentCarriesNoDispatchVariables)
{
    DelegateDispatch dispatch = makeDispatch(1);
    dispatch.taskId = numberedId(8, 1);
    dispatch.params.insert(QStringLiteral("team"), QStringLiteral("core"));
    const Environment base{{QStringLiteral("HOME"), QStringLiteral("/home/ann")},
                           {QStringLiteral("BREVANTI_PARAM_OLD"), QStringLiteral("left over")},
                           {QStringLiteral("BREVANTIX"), QStringLiteral("not ours")}};
    const Environment environment =
        summaryEnvironment(dispatch, QStringLiteral("/usr/bin:/bin"), QStringLiteral("/opt/claude/bin/claude"), base);
    for (auto entry = environment.cbegin(); entry != environment.cend(); ++entry) {
        EXPECT_FALSE(entry.key().startsWith(QLatin1StringView("BREVANTI_"))) << entry.key().toStdString();
    }
    EXPECT_EQ(environment.value(QStringLiteral("HOME")), u"/home/ann");
    EXPECT_EQ(environment.value(QStringLiteral("BREVANTIX")), u"not ours");
    EXPECT_TRUE(environment.value(QStringLiteral("PATH")).contains(u"/opt/claude/bin"));
}

TEST(RunSummariesTest, AnErrorIsRedactedThenCut)
{
    const QString secret = QStringLiteral("sk-ant-api03-Zx81nd7Yq2LmC4vR9tB6wE3pK0sJ5hF");
    const QString text = QStringLiteral("Failed with ") + secret + u' ' + QStringLiteral("more detail ").repeated(40);
    const QString written = summaryErrorText(text);
    EXPECT_EQ(written.size(), 300);
    EXPECT_TRUE(written.startsWith(QStringLiteral("Failed with [redacted] "))) << written.toStdString();
    EXPECT_EQ(summaryErrorText(QStringLiteral("Short.")), u"Short.");
}

TEST(RunSummariesTest, OutputFilesAreNamedPerRun)
{
    const QUuid id = numberedId(5, 1);
    const QString first = summaryOutputFile(QStringLiteral("/cache/Run Summaries"), id);
    const QString second = summaryOutputFile(QStringLiteral("/cache/Run Summaries"), id);
    EXPECT_NE(first, second);
    const QRegularExpression shape(QStringLiteral("^/cache/Run Summaries/") + uuidTextLower(id) +
                                   QStringLiteral("-[0-9A-F]{8}\\.txt$"));
    EXPECT_TRUE(shape.match(first).hasMatch()) << first.toStdString();
}

} // namespace
} // namespace tandro::test
