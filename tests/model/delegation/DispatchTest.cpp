// Runner and access words, the access level of a run, and the strict dispatch record.
#include "model/delegation/AIRunner.h"
#include "model/delegation/DelegateDispatch.h"

#include "platform/Errors.h"
#include "support/TestSupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::object;
using test::utc;

// Checks the strict side of delegation, where a stored word matches exactly or not at all and a
// bad dispatch row is rejected with an error naming its key. Access read from a run's parameters
// is the exception: a word it doesn't know gives the default level instead of an error. The
// dispatch tests share one full JSON row and decode it whole, with one key changed, or with its
// optional keys removed or set to null. The rest cover encoding, equality, follow-up text and
// finished statuses.
TEST(AIRunnerWords, OnlyExactStoredWordsBuildValues)
{
    struct Case
    {
        const char *word;
        std::optional<AIRunner> runner;
    };
    // Nothing is trimmed or case-folded, so " codex" and "CODEX" match no runner, and neither does
    // the empty word.
    const Case cases[] = {
        {"claude", AIRunner::claude}, {"codex", AIRunner::codex}, {"Claude", std::nullopt},
        {"CODEX", std::nullopt},      {" codex", std::nullopt},   {"", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        // The same word goes through both readers: the plain lookup reports a miss with an empty
        // optional, the JSON reader by throwing.
        EXPECT_EQ(runnerFromWire(QString::fromUtf8(c.word)), c.runner);
        if (c.runner) {
            EXPECT_EQ(runnerFromJson(QJsonValue(QString::fromUtf8(c.word))), *c.runner);
        } else {
            EXPECT_THROW(runnerFromJson(QJsonValue(QString::fromUtf8(c.word))), DecodeError);
        }
    }
    // A value that isn't a string raises the same error type as an unknown word.
    EXPECT_THROW(runnerFromJson(QJsonValue(1)), DecodeError);
    EXPECT_EQ(toJson(AIRunner::codex), QJsonValue(QStringLiteral("codex")));
    EXPECT_EQ(toJson(AIAccess::workspaceWrite), QJsonValue(QStringLiteral("workspace_write")));
    EXPECT_EQ(accessFromJson(QJsonValue(QStringLiteral("read_only"))), AIAccess::readOnly);
    // Access words are just as strict about case when read from JSON, unlike the parameter lookup
    // tested further down.
    EXPECT_THROW(accessFromJson(QJsonValue(QStringLiteral("Read_Only"))), DecodeError);
}

// Fixes the order in which the values are listed, so adding or moving one has to be done here too.
TEST(AIRunnerWords, AllCasesInDeclarationOrderWithNames)
{
    const auto runners = AIRunnerWords.all();
    // Stops the test before the indexing below could run past the end of a shorter list.
    ASSERT_EQ(runners.size(), 2u);
    EXPECT_EQ(runners[0], AIRunner::claude);
    EXPECT_EQ(runners[1], AIRunner::codex);
    EXPECT_EQ(displayName(AIRunner::claude), QStringLiteral("Claude Code"));
    EXPECT_EQ(displayName(AIRunner::codex), QStringLiteral("Codex"));

    const auto levels = AIAccessWords.all();
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[0], AIAccess::readOnly);
    EXPECT_EQ(levels[1], AIAccess::workspaceWrite);
    EXPECT_EQ(levels[2], AIAccess::fullAccess);
}

// Here a word that doesn't match exactly is no error; it simply leaves the level at
// workspaceWrite.
TEST(AccessLevel, OnlyExactWordsLeaveTheDefault)
{
    struct Case
    {
        const char *name;
        // An empty optional leaves the key out of the parameters, while "" sends it with an empty
        // value. Both end at the default.
        std::optional<const char *> access;
        AIAccess expected;
    };
    // Near misses such as "Full_Access", "full-access" and " full_access" fall back to
    // workspaceWrite, so a misspelt request for full access does not grant it.
    const Case cases[] = {
        {"no parameter", std::nullopt, AIAccess::workspaceWrite},
        {"read only", "read_only", AIAccess::readOnly},
        {"full access", "full_access", AIAccess::fullAccess},
        {"explicit default", "workspace_write", AIAccess::workspaceWrite},
        {"other case", "Full_Access", AIAccess::workspaceWrite},
        {"hyphen", "full-access", AIAccess::workspaceWrite},
        {"padded", " full_access", AIAccess::workspaceWrite},
        {"empty", "", AIAccess::workspaceWrite},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The unrelated cwd entry keeps the map from being empty, so the first case tests a
        // missing key and not a missing map.
        ParamMap params{{QStringLiteral("cwd"), QStringLiteral("~/code")}};
        if (c.access) {
            params.insert(QStringLiteral("access"), QString::fromUtf8(*c.access));
        }
        EXPECT_EQ(accessLevel(params), c.expected);
    }
}

// A row with the awkward values left in: an empty model, a zero exit code, explicit nulls, a
// creation time with a space, microseconds and a short offset, a follow-up prompt of only
// whitespace, and a key the record doesn't read.
constexpr const char *FullDispatch = R"({
    "id": "0d9e2f6c-58f3-4a8b-9d62-1c7a3b5e4f10",
    "user_id": "6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b",
    "webhook_id": "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d",
    "task_id": "11111111-2222-4333-8444-555555555555",
    "source": "delegate",
    "runner": "codex",
    "model": "",
    "effort": "high",
    "prompt": "Fix the login bug",
    "params": {"cwd": "~/code/app", "access": "read_only"},
    "status": "running",
    "listener_id": "99999999-8888-4777-8666-555555555555",
    "exit_code": 0,
    "error": null,
    "expires_at": "2026-03-02T09:30:00.000Z",
    "created_at": "2026-03-01 09:30:00.123456+00",
    "finished_at": null,
    "cancel_requested_at": "2026-03-01T09:45:00Z",
    "summary_requested_at": null,
    "summarized_at": null,
    "follow_up_of": "22222222-3333-4444-8555-666666666666",
    "follow_up_prompt": "  \n ",
    "session_id": "sess-1",
    "continuation": "steered",
    "outcome": null,
    "target_listener_id": "not read by this record"
})";

TEST(DelegateDispatchJson, DecodesAFullRowAndIgnoresUnknownKeys)
{
    const DelegateDispatch dispatch = DelegateDispatch::fromJson(object(FullDispatch));
    EXPECT_EQ(dispatch.id, QUuid::fromString(QStringLiteral("0d9e2f6c-58f3-4a8b-9d62-1c7a3b5e4f10")));
    EXPECT_EQ(dispatch.runner, AIRunner::codex);
    EXPECT_EQ(dispatch.status, DelegateDispatch::Status::running);
    EXPECT_EQ(dispatch.model, QString()); // an empty model stays present
    EXPECT_EQ(dispatch.effort, QStringLiteral("high"));
    EXPECT_EQ(dispatch.params.value(QStringLiteral("access")), QStringLiteral("read_only"));
    // This needs the code to be present and zero; an empty optional would not compare equal to 0.
    EXPECT_EQ(dispatch.exitCode, 0);
    EXPECT_FALSE(dispatch.error.has_value());
    // The space separator and the "+00" offset are accepted, and the microseconds are cut to
    // milliseconds: .123456 becomes .123.
    EXPECT_EQ(dispatch.createdAt, utc("2026-03-01T09:30:00.123Z"));
    EXPECT_EQ(dispatch.cancelRequestedAt, utc("2026-03-01T09:45:00.000Z"));
    EXPECT_EQ(dispatch.continuation, QStringLiteral("steered"));
    // Takes the access word all the way from the JSON row to a level, where the other access test
    // builds its map by hand.
    EXPECT_EQ(accessLevel(dispatch.params), AIAccess::readOnly);
    // A blank follow-up text hands the prompt to the session it is steered into.
    EXPECT_EQ(dispatch.followUpText(), QStringLiteral("Fix the login bug"));
}

// Changes one key at a time in an otherwise valid row, so a failure can only come from that key.
TEST(DelegateDispatchJson, StrictRules)
{
    const QJsonObject full = object(FullDispatch);
    struct Case
    {
        const char *name;
        const char *key;
        QJsonValue value; // Undefined removes the key
        // Empty means the row must still decode; otherwise this is the exact kind of error
        // expected.
        std::optional<DecodeError::Kind> failure;
    };
    // The kind tells what went wrong: a required key that is absent is keyNotFound, a required key
    // holding null is valueNotFound, a wrong JSON type is typeMismatch, and a string that can't be
    // read is dataCorrupted. So an exit code of 1.5 is a type mismatch, while the bare day
    // "2026-03-02" is corrupted because it has no time. Optional keys may be absent or null, but a
    // number for model still fails.
    const Case cases[] = {
        {"params null", "params", QJsonValue(QJsonValue::Null), DecodeError::Kind::valueNotFound},
        {"params with a number", "params", QJsonObject{{"a", 1}}, DecodeError::Kind::typeMismatch},
        {"params empty", "params", QJsonObject{}, std::nullopt},
        {"status capitalised", "status", QStringLiteral("Running"), DecodeError::Kind::dataCorrupted},
        {"status misspelt", "status", QStringLiteral("cancelled"), DecodeError::Kind::dataCorrupted},
        {"runner capitalised", "runner", QStringLiteral("Claude"), DecodeError::Kind::dataCorrupted},
        {"runner unknown", "runner", QStringLiteral("gemini"), DecodeError::Kind::dataCorrupted},
        {"expires_at missing", "expires_at", QJsonValue(QJsonValue::Undefined), DecodeError::Kind::keyNotFound},
        {"expires_at null", "expires_at", QJsonValue(QJsonValue::Null), DecodeError::Kind::valueNotFound},
        {"expires_at a day", "expires_at", QStringLiteral("2026-03-02"), DecodeError::Kind::dataCorrupted},
        {"id malformed", "id", QStringLiteral("0d9e2f6c"), DecodeError::Kind::dataCorrupted},
        {"source missing", "source", QJsonValue(QJsonValue::Undefined), DecodeError::Kind::keyNotFound},
        {"prompt a number", "prompt", 3, DecodeError::Kind::typeMismatch},
        {"exit code fractional", "exit_code", 1.5, DecodeError::Kind::typeMismatch},
        {"model a number", "model", 4, DecodeError::Kind::typeMismatch},
        {"task id missing", "task_id", QJsonValue(QJsonValue::Undefined), std::nullopt},
        {"session id null", "session_id", QJsonValue(QJsonValue::Null), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject json = test::withKey(full, c.key, c.value);
        if (!c.failure) {
            EXPECT_NO_THROW(DelegateDispatch::fromJson(json));
            continue;
        }
        try {
            DelegateDispatch::fromJson(json);
            // Reached only when decoding did not throw, which would otherwise let the case pass
            // unnoticed.
            ADD_FAILURE() << "decoded";
        } catch (const DecodeError &error) {
            EXPECT_EQ(error.kind(), *c.failure);
            // The error names the column at fault. For a number inside params that is "params"
            // itself, not the inner key "a".
            EXPECT_EQ(error.key(), QString::fromUtf8(c.key));
        }
    }
}

TEST(DelegateDispatchJson, OptionalKeysMissingOrNullDecodeAlike)
{
    // These fifteen keys may be absent. A column that becomes optional belongs in this list, and
    // one that becomes required must leave it.
    const char *optionalKeys[] = {"task_id",
                                  "model",
                                  "effort",
                                  "listener_id",
                                  "exit_code",
                                  "error",
                                  "finished_at",
                                  "cancel_requested_at",
                                  "summary_requested_at",
                                  "summarized_at",
                                  "follow_up_of",
                                  "follow_up_prompt",
                                  "session_id",
                                  "continuation",
                                  "outcome"};
    QJsonObject missing = object(FullDispatch);
    // Copied before the loop starts, so one object loses the keys while the other keeps them as
    // nulls.
    QJsonObject nulls = missing;
    for (const char *key : optionalKeys) {
        missing.remove(QLatin1StringView(key));
        nulls.insert(QLatin1StringView(key), QJsonValue(QJsonValue::Null));
    }
    const DelegateDispatch fromMissing = DelegateDispatch::fromJson(missing);
    EXPECT_EQ(fromMissing, DelegateDispatch::fromJson(nulls));
    EXPECT_FALSE(fromMissing.followUpOf.has_value());
    EXPECT_FALSE(fromMissing.sessionId.has_value());
    EXPECT_FALSE(fromMissing.taskId.has_value());

    const QJsonObject encoded = fromMissing.toJson();
    // A field that was absent is left out again when encoded, not turned into null.
    EXPECT_FALSE(encoded.contains(QLatin1StringView("task_id")));
    EXPECT_FALSE(encoded.contains(QLatin1StringView("session_id")));
    EXPECT_TRUE(encoded.contains(QLatin1StringView("params")));
}

TEST(DelegateDispatchJson, RoundTripsAndComparesEveryField)
{
    DelegateDispatch dispatch = DelegateDispatch::fromJson(object(FullDispatch));
    // Emptied on purpose: the map must still be written as {}, because the decoder accepts an
    // empty object but refuses null.
    dispatch.params.clear();
    const QJsonObject encoded = dispatch.toJson();
    EXPECT_EQ(encoded.value(QLatin1StringView("params")), QJsonValue(QJsonObject()));
    // Times are written in one form whatever form they came in, so "2026-03-01 09:30:00.123456+00"
    // leaves with a T, milliseconds and a Z.
    EXPECT_EQ(encoded.value(QLatin1StringView("created_at")), QJsonValue(QStringLiteral("2026-03-01T09:30:00.123Z")));
    // The id came in lower case and is written in upper case. Both spellings parse to the same
    // QUuid, so the round trip below still matches.
    EXPECT_EQ(encoded.value(QLatin1StringView("id")),
              QJsonValue(QStringLiteral("0D9E2F6C-58F3-4A8B-9D62-1C7A3B5E4F10")));
    EXPECT_EQ(DelegateDispatch::fromJson(encoded), dispatch);

    // A single time that was null in the row is enough to make two dispatches differ.
    DelegateDispatch later = dispatch;
    later.summarizedAt = utc("2026-03-01T10:00:00.000Z");
    EXPECT_NE(later, dispatch);
    EXPECT_EQ(qHash(DelegateDispatch::fromJson(encoded)), qHash(dispatch));
}

// Together with the blank text in the full row, this covers all three cases: a real text is used,
// while a blank or absent one falls back to the prompt.
TEST(DelegateDispatchFollowUp, UsesItsOwnTextWhenNotBlank)
{
    DelegateDispatch dispatch = DelegateDispatch::fromJson(object(FullDispatch));
    dispatch.followUpPrompt = QStringLiteral("Also update the docs");
    EXPECT_EQ(dispatch.followUpText(), QStringLiteral("Also update the docs"));
    dispatch.followUpPrompt.reset();
    EXPECT_EQ(dispatch.followUpText(), dispatch.prompt);
}

// Goes through the two open statuses and the four finished ones. A status wrongly treated as
// finished or open shows up here.
TEST(DelegateDispatchStatus, FinishedStatuses)
{
    using Status = DelegateDispatch::Status;
    EXPECT_FALSE(DelegateDispatch::isFinished(Status::queued));
    EXPECT_FALSE(DelegateDispatch::isFinished(Status::running));
    for (const Status status : {Status::done, Status::failed, Status::canceled, Status::expired}) {
        // Prints the status word on failure, since the loop would otherwise not say which one it
        // was.
        EXPECT_TRUE(DelegateDispatch::isFinished(status)) << toWire(status).toStdString();
    }
}

} // namespace
} // namespace tandro
