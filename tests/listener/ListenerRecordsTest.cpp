// The listener's records on the wire: the exact JSON each one writes, and the strict rows of its reads.
#include "listener/ListenerRecords.h"

#include "support/TestSupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace tandro {
namespace {

using test::object;
using test::utc;

// Checks the listener's records in both directions: what toJson() writes for each patch and row,
// and what fromJson() accepts or refuses. The write test compares against golden texts in one
// table. The read test tries null, missing and wrongly typed values in turn. Ids are given in
// lower case here but written in upper case, and times are written in UTC with milliseconds.
const QUuid Listener = QUuid::fromString(QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427"));
const QUuid User = QUuid::fromString(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));

// Used only in failure messages, where a one-line text is easier to compare with the golden one.
QString compact(const QJsonObject &json)
{
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

TEST(ListenerRecordsTest, EveryRecordWritesItsKeysExactly)
{
    CLIHealth claude;
    claude.installed = true;
    claude.auth = CLIHealth::Auth::signedIn;
    claude.discovery = CLIHealth::Discovery::native;
    ListenerHealth health;
    health.claude = claude;

    StagePatch everything;
    everything.stage = QStringLiteral("working");
    everything.runModel = QStringLiteral("opus");
    everything.cliVersion = QStringLiteral("2.1.0");
    everything.startedAt = utc("2026-03-01T10:00:00Z");
    everything.sessionId = QStringLiteral("abc-1");
    everything.continuation = QStringLiteral("resumed");
    everything.waitingOn = QStringLiteral("tests");
    // Still carries the "tests" value from the copy, so the expected null shows that the flag wins
    // over a value that is set.
    StagePatch clears = everything;
    clears.clearsWaiting = true;
    StagePatch longVersion{QStringLiteral("starting")};
    // Longer than the row may carry. The expected text holds a shorter version, so toJson() cuts
    // it and doesn't refuse it.
    longVersion.cliVersion = QString(60, QLatin1Char('v'));

    const QDateTime at = utc("2026-03-01T10:00:00Z");
    // An unset optional has two possible results, and the table fixes which one applies. A bare
    // stage, the outcome of a finish and the text of a summary error leave their key out. The exit
    // code and error of a finish, and the error of a good summary, are written as null. A golden
    // text must keep that difference.
    const struct
    {
        const char *name;
        QJsonObject written;
        const char *expected;
    } cases[] = {
        {"listener row", ListenerRow{Listener, QStringLiteral("Ada's laptop"), true, health, User, at}.toJson(),
         R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","name":"Ada's laptop","enabled":true,
             "health":{"claude":)"
         "HEALTH"
         R"(},"user_id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301",
             "last_seen_at":"2026-03-01T10:00:00.000Z"})"},
        {"claim", ClaimPatch{Listener, at}.toJson(),
         R"({"status":"running","stage":"received","listener_id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427",
             "claimed_at":"2026-03-01T10:00:00.000Z"})"},
        {"bare stage", StagePatch{QStringLiteral("starting")}.toJson(), R"({"stage":"starting"})"},
        {"full stage", everything.toJson(),
         R"({"stage":"working","run_model":"opus","cli_version":"2.1.0","started_at":"2026-03-01T10:00:00.000Z",
             "session_id":"abc-1","continuation":"resumed","waiting_on":"tests"})"},
        {"stage clearing what it waits on", clears.toJson(),
         R"({"stage":"working","run_model":"opus","cli_version":"2.1.0","started_at":"2026-03-01T10:00:00.000Z",
             "session_id":"abc-1","continuation":"resumed","waiting_on":null})"},
        {"stage with a 60-character version", longVersion.toJson(),
         R"({"stage":"starting","cli_version":"vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv"})"},
        {"session", SessionPatch{QStringLiteral("thread-9")}.toJson(), R"({"session_id":"thread-9"})"},
        {"finish of a run that went well",
         FinishPatch{QStringLiteral("done"), std::nullopt, at, std::nullopt, std::nullopt, QStringLiteral("Fixed.")}
             .toJson(),
         R"({"status":"done","finished_at":"2026-03-01T10:00:00.000Z","exit_code":null,"error":null,
             "result":"Fixed."})"},
        {"finish of a blocked run",
         FinishPatch{QStringLiteral("done"), QStringLiteral("blocked"), at, 0, std::nullopt,
                     QStringLiteral("Need a key.")}
             .toJson(),
         R"({"status":"done","outcome":"blocked","finished_at":"2026-03-01T10:00:00.000Z","exit_code":0,
             "error":null,"result":"Need a key."})"},
        {"summary", SummaryPatch{QStringLiteral("Half way."), at, std::nullopt}.toJson(),
         R"({"progress_summary":"Half way.","summarized_at":"2026-03-01T10:00:00.000Z","summary_error":null})"},
        {"summary error without a text", SummaryErrorPatch{at, std::nullopt}.toJson(),
         R"({"summarized_at":"2026-03-01T10:00:00.000Z"})"},
        {"summary error", SummaryErrorPatch{at, QStringLiteral("Codex isn't signed in.")}.toJson(),
         R"({"summarized_at":"2026-03-01T10:00:00.000Z","summary_error":"Codex isn't signed in."})"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // HEALTH in the listener row's text is a placeholder, filled with what CLIHealth itself
        // writes. This test therefore fixes where the health goes, not the keys inside it. The
        // search is case-sensitive, so the "health" key is untouched.
        QByteArray expected(row.expected);
        expected.replace("HEALTH", QJsonDocument(claude.toJson()).toJson(QJsonDocument::Compact));
        // Compares parsed objects, so key order and line breaks in the golden text don't matter,
        // but a missing or extra key fails.
        EXPECT_EQ(row.written, QJsonDocument::fromJson(expected).object()) << compact(row.written).toStdString();
        // Text that doesn't parse yields an empty object, which would match a record that wrote
        // nothing. This catches a typing error in the table.
        EXPECT_FALSE(QJsonDocument::fromJson(expected).object().isEmpty()) << "the golden text parses";
    }
}

TEST(ListenerRecordsTest, ReadRowsAreStrictWhereAValueIsRequired)
{
    // Only DecodeError counts as a refusal. Any other exception leaves the lambda and fails the
    // test, and a decode that succeeds gives false.
    const auto fails = [](const std::function<void()> &decode) {
        try {
            decode();
        } catch (const DecodeError &) {
            return true;
        }
        return false;
    };
    // Null and a missing key both mean no project. A value that is there but is not a UUID throws,
    // so a damaged id can't pass for an absent one.
    EXPECT_EQ(TaskRow::fromJson(object(R"({"project_id":null})")).projectId, std::nullopt);
    EXPECT_EQ(TaskRow::fromJson(object("{}")).projectId, std::nullopt);
    EXPECT_EQ(TaskRow::fromJson(object(R"({"project_id":"3f2504e0-4f89-11d3-9a0c-0305e82c3301"})")).projectId, User);
    EXPECT_TRUE(fails([] { TaskRow::fromJson(object(R"({"project_id":"nope"})")); }));

    // The folder is required, so null throws where the project id above would be read as absent.
    EXPECT_EQ(FolderRow::fromJson(object(R"({"folder":"~/code"})")).folder, u"~/code");
    EXPECT_TRUE(fails([] { FolderRow::fromJson(object(R"({"folder":null})")); }));

    // The whole map may be null, but each value inside it must be a string: the number 1 for "cwd"
    // throws and is not turned into text.
    EXPECT_EQ(RouteRow::fromJson(object(R"({"params":null})")).params, std::nullopt);
    EXPECT_EQ(RouteRow::fromJson(object(R"({"params":{"cwd":"~/a"}})")).params,
              (ParamMap{{QStringLiteral("cwd"), QStringLiteral("~/a")}}));
    EXPECT_TRUE(fails([] { RouteRow::fromJson(object(R"({"params":{"cwd":1}})")); }));

    EXPECT_EQ(RouteNameRow::fromJson(object(R"({"id":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","name":"Mac"})")),
              (RouteNameRow{User, QStringLiteral("Mac")}));
    // A valid id alone is not enough, as the row needs its name too.
    EXPECT_TRUE(fails([] { RouteNameRow::fromJson(object(R"({"id":"3f2504e0-4f89-11d3-9a0c-0305e82c3301"})")); }));

    EXPECT_EQ(TaskTitleRow::fromJson(object(R"({"title":"Fix CI"})")).title, u"Fix CI");
    // A number is refused, not converted to the title "7".
    EXPECT_TRUE(fails([] { TaskTitleRow::fromJson(object(R"({"title":7})")); }));
}

} // namespace
} // namespace tandro
