// Runs as the task views read them: lenient decoding, phase and questions, reasons, labels and status sentences.
#include "model/delegation/DelegationRun.h"

#include "model/delegation/LenientList.h"
#include "platform/Errors.h"
#include "support/TestSupport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <functional>

namespace tandro {
namespace {

using test::object;
using test::utc;

using Status = DelegationRun::Status;
using Stage = DelegationRun::Stage;
using Phase = DelegationRun::Phase;

// Follows a run row from JSON to the text a person reads. Most tests decode one minimal row
// through DelegationRun::fromJson, overwrite the fields a case needs, then ask the record for its
// phase, its yes/no answers, its reasons, its label or its status sentence. The JSON tests settle
// which bad values fall back, which ones throw, and what a round trip through toJson keeps. The
// last test ties the selected column list to the keys toJson writes, so the two have to change
// together.
constexpr const char *MinimalRun = R"({"id": "0d9e2f6c-58f3-4a8b-9d62-1c7a3b5e4f10",
    "webhook_id": "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d", "created_at": "2026-03-01T09:30:00Z"})";

// Decoding the minimal row first gives the value a real id, webhook id and creation time. Status
// and stage are then set directly, past the decoder, so a test can pair them freely; leaving out
// the stage clears it.
DelegationRun run(Status status, std::optional<Stage> stage = std::nullopt)
{
    DelegationRun value = DelegationRun::fromJson(object(MinimalRun));
    value.status = status;
    value.stage = stage;
    return value;
}

// With only three keys in the row, each value checked here comes from a default or from a key
// being absent.
TEST(DelegationRunJson, MinimalRowTakesItsDefaults)
{
    const DelegationRun minimal = DelegationRun::fromJson(object(MinimalRun));
    EXPECT_EQ(minimal.source, QStringLiteral("delegate"));
    EXPECT_EQ(minimal.runner, AIRunner::claude);
    EXPECT_EQ(minimal.status, Status::running);
    EXPECT_FALSE(minimal.stage.has_value());
    EXPECT_FALSE(minimal.taskId.has_value());
    EXPECT_FALSE(minimal.outcome.has_value());
    // The stage field itself stays empty; phase() fills in received for a running run that has
    // none, and the sentences below follow from that.
    EXPECT_EQ(minimal.phase(), Phase::running(Stage::received));
    // Without a Mac name the sentence opens with "Your Mac". The second call passes a name and
    // says the Mac is offline, yet the run still reads as received.
    EXPECT_EQ(runStatusSentence(minimal, QStringLiteral("Claude Code"), std::nullopt, true),
              QStringLiteral("Your Mac received it"));
    EXPECT_EQ(runStatusSentence(minimal, QStringLiteral("Claude Code"), QStringLiteral("Studio"), false),
              QStringLiteral("Studio received it"));
}

// Two rules meet here: an unfamiliar word in a word field is tolerated, while a value of the wrong
// JSON type, or an unusable creation time, fails the whole row.
TEST(DelegationRunJson, LenientWordsAndStrictTypes)
{
    struct Case
    {
        const char *name;
        const char *key;
        QJsonValue value;
        std::function<void(const DelegationRun &)> check; // empty: the row must fail
    };
    // An unknown or null status reads as running, and an unknown stage or outcome is dropped.
    // Runner words are matched with their case, so "Codex" falls back to claude and only "codex"
    // selects codex. The status 2 and the exit code "1" have the wrong type, so neither reaches a
    // fallback.
    const Case cases[] = {
        {"unknown status", "status", QStringLiteral("paused"),
         [](const DelegationRun &r) { EXPECT_EQ(r.status, Status::running); }},
        {"null status", "status", QJsonValue(QJsonValue::Null),
         [](const DelegationRun &r) { EXPECT_EQ(r.status, Status::running); }},
        {"queued status", "status", QStringLiteral("queued"),
         [](const DelegationRun &r) { EXPECT_EQ(r.status, Status::queued); }},
        {"unknown stage", "stage", QStringLiteral("thinking"),
         [](const DelegationRun &r) { EXPECT_FALSE(r.stage.has_value()); }},
        {"other outcome", "outcome", QStringLiteral("done"),
         [](const DelegationRun &r) { EXPECT_FALSE(r.outcome.has_value()); }},
        {"runner Codex in capitals", "runner", QStringLiteral("Codex"),
         [](const DelegationRun &r) { EXPECT_EQ(r.runner, AIRunner::claude); }},
        {"runner codex", "runner", QStringLiteral("codex"),
         [](const DelegationRun &r) { EXPECT_EQ(r.runner, AIRunner::codex); }},
        {"status a number", "status", 2, {}},
        {"created_at null", "created_at", QJsonValue(QJsonValue::Null), {}},
        {"created_at malformed", "created_at", QStringLiteral("soon"), {}},
        {"exit code as text", "exit_code", QStringLiteral("1"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes a fresh copy, so one bad value can't affect the next. The insert adds
        // a key such as status, or replaces one the minimal row already has, such as created_at.
        QJsonObject json = object(MinimalRun);
        json.insert(QLatin1StringView(c.key), c.value);
        // A std::function built from {} is empty and tests false, which sends the case to the
        // throwing branch.
        if (c.check) {
            c.check(DelegationRun::fromJson(json));
        } else {
            EXPECT_THROW(DelegationRun::fromJson(json), DecodeError);
        }
    }
}

// A bad row costs only itself: three rows go in, the middle one has no creation time, and two come
// out.
TEST(DelegationRunJson, LenientListSkipsRowsWithoutCreationTime)
{
    QJsonObject broken = object(MinimalRun);
    broken.remove(QLatin1StringView("created_at"));
    QJsonObject second = object(MinimalRun);
    // The third row needs its own id, or the survivors could not be told apart.
    second.insert(QLatin1StringView("id"), QStringLiteral("11111111-2222-4333-8444-555555555555"));
    const LenientList<DelegationRun> list =
        LenientList<DelegationRun>::fromJson(QJsonValue(QJsonArray{object(MinimalRun), broken, second}));
    // This has to be an ASSERT, because the next line indexes items[1] and must not run on a
    // shorter list.
    ASSERT_EQ(list.items.size(), 2);
    // The last input row is now at index 1, so the order is kept and the skipped row leaves no
    // gap.
    EXPECT_EQ(list.items[1].id, QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555")));
}

// Sets a mix of optional fields and leaves others empty, so that encoding is tried on both kinds
// before the result is decoded again.
TEST(DelegationRunJson, EncodesAndRoundTrips)
{
    DelegationRun full = run(Status::done);
    full.taskId = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));
    full.outcome = DelegationRun::Outcome::blocked;
    full.stage = Stage::finishing;
    // Zero is a set exit code, different from having none, so an encoder must not drop it as if it
    // were empty.
    full.exitCode = 0;
    // The quarter second gives the encoder a fraction to preserve.
    full.finishedAt = utc("2026-03-01T10:00:00.250Z");
    full.waitingOn = QStringLiteral("CI");
    const QJsonObject encoded = full.toJson();
    EXPECT_EQ(encoded.value(QLatin1StringView("outcome")), QJsonValue(QStringLiteral("blocked")));
    // Fields without a value are left out of the object altogether, not written as null.
    EXPECT_FALSE(encoded.contains(QLatin1StringView("model")));
    EXPECT_FALSE(encoded.contains(QLatin1StringView("claimed_at")));
    EXPECT_EQ(DelegationRun::fromJson(encoded), full);
    // Equal runs must hash alike, or hashed containers would fail to find them. The reverse isn't
    // required, so unequal runs are not checked.
    EXPECT_EQ(qHash(DelegationRun::fromJson(encoded)), qHash(full));
}

// Each row describes a stored state and gives the phase together with six yes/no answers, so a
// change to one rule shows up beside the others it touches.
TEST(DelegationRun, PhaseAndQuestions)
{
    struct Case
    {
        const char *name;
        Status status;
        std::optional<Stage> stage;
        bool blocked;
        bool cancelRequested;
        bool hasListener;
        Phase phase;
        // The rows fill these by position, in this order. A new flag placed among them shifts the
        // meaning of the booleans in existing rows.
        bool isActive, isCancelling, isClaimed, endedUnsuccessfully, isBlocked, isWaiting;
    };
    // A listener id alone doesn't make a run claimed: the queued row that has one still answers
    // false, while running, done and canceled rows with one answer true. Likewise a cancel request
    // counts as cancelling only on the running row, not while queued or once canceled. Expired
    // shares the failed phase, and a blocked run is done without having ended unsuccessfully. The
    // canceled row keeps its working stage, which its phase ignores.
    const Case cases[] = {
        {"queued", Status::queued, std::nullopt, false, false, false, Phase::of(Phase::Case::waiting), true, false,
         false, false, false, false},
        {"queued with a listener id", Status::queued, std::nullopt, false, false, true, Phase::of(Phase::Case::waiting),
         true, false, false, false, false, false},
        {"running without stage", Status::running, std::nullopt, false, false, true, Phase::running(Stage::received),
         true, false, true, false, false, false},
        {"running, working", Status::running, Stage::working, false, false, true, Phase::running(Stage::working), true,
         false, true, false, false, false},
        {"running, waiting", Status::running, Stage::waiting, false, false, true, Phase::running(Stage::waiting), true,
         false, true, false, false, true},
        {"running, cancel requested", Status::running, Stage::working, false, true, true,
         Phase::running(Stage::working), true, true, true, false, false, false},
        {"queued, cancel requested", Status::queued, std::nullopt, false, true, false, Phase::of(Phase::Case::waiting),
         true, false, false, false, false, false},
        {"done", Status::done, std::nullopt, false, false, true, Phase::of(Phase::Case::completed), false, false, true,
         false, false, false},
        {"done, blocked", Status::done, std::nullopt, true, false, true, Phase::of(Phase::Case::blocked), false, false,
         true, false, true, false},
        {"failed", Status::failed, std::nullopt, false, false, false, Phase::of(Phase::Case::failed), false, false,
         false, true, false, false},
        {"expired", Status::expired, std::nullopt, false, false, false, Phase::of(Phase::Case::failed), false, false,
         false, true, false, false},
        {"canceled", Status::canceled, Stage::working, false, true, true, Phase::of(Phase::Case::canceled), false,
         false, true, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DelegationRun value = run(c.status, c.stage);
        // The flags only ever set a field. When one is false, the optional stays empty as the
        // minimal row left it.
        if (c.blocked) {
            value.outcome = DelegationRun::Outcome::blocked;
        }
        if (c.cancelRequested) {
            // The cases vary only whether a request time is present; the moment itself is
            // arbitrary.
            value.cancelRequestedAt = utc("2026-03-01T09:40:00.000Z");
        }
        if (c.hasListener) {
            value.listenerId = QUuid::fromString(QStringLiteral("99999999-8888-4777-8666-555555555555"));
        }
        EXPECT_EQ(value.phase(), c.phase);
        EXPECT_EQ(value.isActive(), c.isActive);
        EXPECT_EQ(value.isCancelling(), c.isCancelling);
        EXPECT_EQ(value.isClaimed(), c.isClaimed);
        EXPECT_EQ(value.endedUnsuccessfully(), c.endedUnsuccessfully);
        EXPECT_EQ(value.isBlocked(), c.isBlocked);
        EXPECT_EQ(value.isWaiting(), c.isWaiting);
    }
}

// A phase is compared by its case, and by its stage only when it is running.
TEST(DelegationRunPhase, EqualityAndHashing)
{
    EXPECT_EQ(Phase::running(Stage::working), Phase::running(Stage::working));
    EXPECT_NE(Phase::running(Stage::working), Phase::running(Stage::starting));
    EXPECT_NE(Phase::running(Stage::received), Phase::of(Phase::Case::waiting));
    // The stage a non-running phase happens to carry plays no part.
    const Phase completed{Phase::Case::completed, Stage::finishing};
    EXPECT_EQ(completed, Phase::of(Phase::Case::completed));
    // The hash has to ignore the leftover stage just as equality does, or two equal phases could
    // land in different hash buckets.
    EXPECT_EQ(qHash(completed), qHash(Phase::of(Phase::Case::completed)));
}

// Covers which stored text explains a blocked run and which explains an unsuccessful one,
// including blank text.
TEST(DelegationRun, Reasons)
{
    struct Case
    {
        const char *name;
        Status status;
        bool blocked;
        std::optional<QString> error;
        std::optional<QString> result;
        // An empty optional in either expected column means the method must return no reason at
        // all, which differs from returning an empty string.
        std::optional<QString> blockedReason;
        std::optional<QString> failureReason;
    };
    // A blocked run takes its error unless that is blank, then its result: "   " gives way to
    // "Need the API key", and two blank texts give nothing. The chosen text keeps its spaces, as "
    // Waiting on #12 \n" shows. Failed and canceled runs trim theirs, so "  Codex crashed.\n"
    // loses its padding and a blank one vanishes. Expired keeps its text untouched and has a stock
    // sentence when there is no error. A running run gives no reason even with an error stored.
    const Case cases[] = {
        {"blocked, blank error, result", Status::done, true, QStringLiteral("   "), QStringLiteral("Need the API key"),
         QStringLiteral("Need the API key"), std::nullopt},
        {"blocked, error as stored", Status::done, true, QStringLiteral(" Waiting on #12 \n"), QStringLiteral("x"),
         QStringLiteral(" Waiting on #12 \n"), std::nullopt},
        {"blocked, both blank", Status::done, true, QStringLiteral("\n"), QStringLiteral(" \t"), std::nullopt,
         std::nullopt},
        {"done without outcome", Status::done, false, QStringLiteral("Something"), QStringLiteral("Done."),
         std::nullopt, std::nullopt},
        {"failed, trimmed", Status::failed, false, QStringLiteral("  Codex crashed.\n"), std::nullopt, std::nullopt,
         QStringLiteral("Codex crashed.")},
        {"failed, blank", Status::failed, false, QStringLiteral(" \n "), std::nullopt, std::nullopt, std::nullopt},
        {"canceled, trimmed", Status::canceled, false, QStringLiteral("\tCanceled before a Mac took it. "),
         std::nullopt, std::nullopt, QStringLiteral("Canceled before a Mac took it.")},
        {"expired keeps spaces", Status::expired, false, QStringLiteral("  Gone.\n"), std::nullopt, std::nullopt,
         QStringLiteral("  Gone.\n")},
        {"expired without error", Status::expired, false, std::nullopt, std::nullopt, std::nullopt,
         QStringLiteral("No Mac picked this up within a day.")},
        {"running with an error", Status::running, false, QStringLiteral("Oops"), std::nullopt, std::nullopt,
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DelegationRun value = run(c.status);
        if (c.blocked) {
            value.outcome = DelegationRun::Outcome::blocked;
        }
        value.error = c.error;
        value.result = c.result;
        // Both methods are asked on each row, so a blocked reason that also turned up as a failure
        // reason would be caught.
        EXPECT_EQ(value.blockedReason(), c.blockedReason);
        EXPECT_EQ(value.failureReason(), c.failureReason);
    }
}

// The label joins the runner's display name to a model with a middle dot, and drops the dot when
// there is no model.
TEST(DelegationRun, RunnerLabel)
{
    struct Case
    {
        const char *name;
        AIRunner runner;
        std::optional<QString> model;
        std::optional<QString> runModel;
        QString expected;
    };
    // The run model beats the model asked for, and presence decides, not content. In the last row
    // QString() is a present but empty run model, so "gpt-5" is passed over and the label ends
    // after the dot and its space.
    const Case cases[] = {
        {"run model wins", AIRunner::claude, QStringLiteral("opus"), QStringLiteral("claude-opus-4"),
         QStringLiteral("Claude Code \u00B7 claude-opus-4")},
        {"model asked for", AIRunner::codex, QStringLiteral("gpt-5"), std::nullopt,
         QStringLiteral("Codex \u00B7 gpt-5")},
        {"no model", AIRunner::claude, std::nullopt, std::nullopt, QStringLiteral("Claude Code")},
        {"empty run model still used", AIRunner::codex, QStringLiteral("gpt-5"), QString(),
         QStringLiteral("Codex \u00B7 ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DelegationRun value = run(Status::running);
        value.runner = c.runner;
        value.model = c.model;
        value.runModel = c.runModel;
        EXPECT_EQ(value.runnerLabel(), c.expected);
    }
}

TEST(DelegationRun, StatusSentence)
{
    // Sentences about a finished or blocked run use this name, while those about a starting or
    // working run use the runner's display name. The two are kept different so a mix-up shows.
    const QString agent = QStringLiteral("Nightly bot");
    struct Case
    {
        const char *name;
        Status status;
        std::optional<Stage> stage;
        bool blocked;
        AIRunner runner;
        // An empty optional makes the sentence speak of "your Mac" instead of a named one.
        std::optional<QString> mac;
        bool online;
        QString expected;
    };
    // When queued and offline, the name is ignored: "Studio" is passed, yet the text says "your
    // Mac". When online, the name goes in untrimmed, so " Studio " leaves double spaces around it.
    // The received row is offline too and still reads normally.
    const Case cases[] = {
        {"queued, offline, named", Status::queued, std::nullopt, false, AIRunner::claude, QStringLiteral("Studio"),
         false, QStringLiteral("Waiting for your Mac \u2014 it isn't listening")},
        {"queued, online, named", Status::queued, std::nullopt, false, AIRunner::claude, QStringLiteral(" Studio "),
         true, QStringLiteral("Waiting for  Studio  to pick it up")},
        {"queued, online, no name", Status::queued, std::nullopt, false, AIRunner::claude, std::nullopt, true,
         QStringLiteral("Waiting for your Mac to pick it up")},
        {"received", Status::running, Stage::received, false, AIRunner::codex, QStringLiteral("Studio"), false,
         QStringLiteral("Studio received it")},
        {"starting", Status::running, Stage::starting, false, AIRunner::codex, std::nullopt, true,
         QStringLiteral("Starting Codex")},
        {"working", Status::running, Stage::working, false, AIRunner::claude, std::nullopt, true,
         QStringLiteral("Claude Code is working")},
        {"waiting", Status::running, Stage::waiting, false, AIRunner::codex, std::nullopt, true,
         QStringLiteral("Codex is waiting on background work")},
        {"finishing", Status::running, Stage::finishing, false, AIRunner::claude, std::nullopt, true,
         QStringLiteral("Claude Code is finishing")},
        {"done", Status::done, std::nullopt, false, AIRunner::claude, std::nullopt, false,
         QStringLiteral("Nightly bot finished")},
        {"done, blocked", Status::done, std::nullopt, true, AIRunner::claude, std::nullopt, false,
         QStringLiteral("Nightly bot needs you")},
        {"failed", Status::failed, std::nullopt, false, AIRunner::claude, std::nullopt, true,
         QStringLiteral("Nightly bot couldn't finish")},
        {"canceled", Status::canceled, std::nullopt, false, AIRunner::claude, std::nullopt, true,
         QStringLiteral("Canceled")},
        {"expired", Status::expired, std::nullopt, false, AIRunner::claude, std::nullopt, true,
         QStringLiteral("No Mac picked it up")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DelegationRun value = run(c.status, c.stage);
        value.runner = c.runner;
        if (c.blocked) {
            value.outcome = DelegationRun::Outcome::blocked;
        }
        EXPECT_EQ(runStatusSentence(value, agent, c.mac, c.online), c.expected);
    }
}

// Guards the text used to select columns, then checks it against what the record encodes.
TEST(DelegationRun, ColumnLists)
{
    const QString &base = delegationRunBaseColumns();
    // The exact length catches an added, dropped or respelt column when the total changes; the
    // count below splits at ", " and so also depends on that separator.
    EXPECT_EQ(base.size(), 284);
    EXPECT_EQ(base.split(QStringLiteral(", ")).size(), 25);
    // The two extra columns come after the base list, in this order, which makes 27 in all.
    EXPECT_EQ(delegationRunColumns(), base + QStringLiteral(", waiting_on, outcome"));
    // Every column the list selects is one the record reads.
    DelegationRun full = run(Status::done);
    // Only key names are compared at the end, so a random id will do.
    full.taskId = QUuid::createUuid();
    // Since toJson omits empty optionals, each one must be filled or its column would seem to be
    // missing. A new optional column needs a value here as well. The chain assigns from right to
    // left.
    full.model = full.effort = full.runModel = full.cliVersion = full.error = full.result = QStringLiteral("x");
    full.progressSummary = full.summaryError = full.waitingOn = QStringLiteral("x");
    full.stage = Stage::working;
    full.listenerId = QUuid::createUuid();
    full.exitCode = 1;
    // Any valid time serves, so the creation time is copied into the other time fields.
    full.claimedAt = full.startedAt = full.finishedAt = full.expiresAt = full.createdAt;
    full.cancelRequestedAt = full.summaryRequestedAt = full.summarizedAt = full.createdAt;
    full.outcome = DelegationRun::Outcome::blocked;
    QStringList keys = full.toJson().keys();
    QStringList columns = delegationRunColumns().split(QStringLiteral(", "));
    // Sorting both lists removes the difference between JSON key order and select order, while a
    // duplicated or missing name still breaks the match.
    keys.sort();
    columns.sort();
    // The 21 fields filled above and the six the minimal row supplies or defaults add up to the 27
    // columns.
    EXPECT_EQ(keys, columns);
}

} // namespace
} // namespace tandro
