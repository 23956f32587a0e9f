// Tests of follow-up planning and of reading the earlier dispatch.
#include "cli/FollowUps.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

using followUps::Plan;
using followUps::Previous;
using Status = DelegateDispatch::Status;

// The JSON rows in the Decoding test spell out ThisMac and Earlier as literal text, so changing
// either value here means changing those rows too. OtherMac only has to differ from ThisMac.
const QUuid ThisMac = QUuid::fromString(QStringLiteral("{11111111-1111-4111-8111-111111111111}"));
const QUuid OtherMac = QUuid::fromString(QStringLiteral("{22222222-2222-4222-8222-222222222222}"));
const QUuid Earlier = QUuid::fromString(QStringLiteral("{33333333-3333-4333-8333-333333333333}"));
const QUuid Host = QUuid::fromString(QStringLiteral("{44444444-4444-4444-8444-444444444444}"));

// Sets just the runner and the id of the earlier dispatch, leaving the rest at its defaults. A row
// that needs a runner mismatch passes codex here while previous() keeps claude.
DelegateDispatch followUp(AIRunner runner = AIRunner::claude)
{
    DelegateDispatch dispatch;
    dispatch.runner = runner;
    dispatch.followUpOf = Earlier;
    return dispatch;
}

// The id is fixed to Earlier, the same one followUp() points at, so the two helpers describe a
// matching pair. An empty listener stands for a dispatch with no known Mac.
Previous previous(Status status, std::optional<QUuid> listener, std::optional<QString> session,
                  AIRunner runner = AIRunner::claude)
{
    // Previous is filled by position, and its order differs from this function's parameters: the
    // runner comes second here but last in the signature.
    return Previous{Earlier, runner, status, listener, session};
}

TEST(FollowUpPlan, DecisionTable)
{
    // Rows are filled by position: the name, the four arguments of followUps::plan in call order,
    // then the expected plan.
    struct Case
    {
        const char *name;
        DelegateDispatch dispatch;
        std::optional<QUuid> liveHost;
        std::optional<Previous> previous;
        // The id of the Mac doing the planning, or empty when unknown. It is matched against the
        // listener inside previous, and two empty values count as the same Mac.
        std::optional<QUuid> listener;
        Plan plan;
    };
    // This row also has a live host and a resumable session, so it yields none only if the
    // follow-up check comes before both.
    DelegateDispatch notFollowUp;
    // Where the earlier dispatch ran matters differently by status: on another Mac, a running one
    // gives leave but a failed one gives fresh. The session's form counts only once the dispatch
    // has finished: "bad/id" is resumed unchanged while running here, but gives fresh when done,
    // whereas "s-1:2.3" is resumed when done.
    const Case cases[] = {
        {"not a follow-up, even with a live host", notFollowUp, Host,
         previous(Status::running, ThisMac, QStringLiteral("s1")), ThisMac, Plan::none()},
        {"live host wins", followUp(), Host, previous(Status::running, OtherMac, QStringLiteral("s1")), ThisMac,
         Plan::steer(Host)},
        {"live host wins without previous", followUp(), Host, std::nullopt, ThisMac, Plan::steer(Host)},
        {"no previous", followUp(), std::nullopt, std::nullopt, ThisMac, Plan::fresh()},
        {"other runner on this Mac with a session", followUp(AIRunner::codex), std::nullopt,
         previous(Status::done, ThisMac, QStringLiteral("s1")), ThisMac, Plan::fresh()},
        {"running here with session", followUp(), std::nullopt,
         previous(Status::running, ThisMac, QStringLiteral("s1")), ThisMac, Plan::resume(QStringLiteral("s1"))},
        {"queued here without session", followUp(), std::nullopt, previous(Status::queued, ThisMac, std::nullopt),
         ThisMac, Plan::fresh()},
        {"running here with malformed session", followUp(), std::nullopt,
         previous(Status::running, ThisMac, QStringLiteral("bad/id")), ThisMac, Plan::resume(QStringLiteral("bad/id"))},
        {"running on another Mac", followUp(), std::nullopt, previous(Status::running, OtherMac, QStringLiteral("s1")),
         ThisMac, Plan::leave()},
        {"queued for any Mac, this Mac known", followUp(), std::nullopt,
         previous(Status::queued, std::nullopt, std::nullopt), ThisMac, Plan::leave()},
        {"running elsewhere, this Mac unknown", followUp(), std::nullopt,
         previous(Status::running, OtherMac, QStringLiteral("s1")), std::nullopt, Plan::leave()},
        {"both unknown count as the same Mac", followUp(), std::nullopt,
         previous(Status::running, std::nullopt, QStringLiteral("s1")), std::nullopt,
         Plan::resume(QStringLiteral("s1"))},
        {"failed on another Mac", followUp(), std::nullopt, previous(Status::failed, OtherMac, QStringLiteral("s1")),
         ThisMac, Plan::fresh()},
        {"done here with session", followUp(), std::nullopt, previous(Status::done, ThisMac, QStringLiteral("s-1:2.3")),
         ThisMac, Plan::resume(QStringLiteral("s-1:2.3"))},
        {"canceled here with session", followUp(), std::nullopt,
         previous(Status::canceled, ThisMac, QStringLiteral("s1")), ThisMac, Plan::resume(QStringLiteral("s1"))},
        {"expired here without session", followUp(), std::nullopt, previous(Status::expired, ThisMac, std::nullopt),
         ThisMac, Plan::fresh()},
        {"finished here with malformed session", followUp(), std::nullopt,
         previous(Status::done, ThisMac, QStringLiteral("bad/id")), ThisMac, Plan::fresh()},
        {"finished, both unknown", followUp(), std::nullopt, previous(Status::done, std::nullopt, QStringLiteral("s1")),
         std::nullopt, Plan::resume(QStringLiteral("s1"))},
        {"finished, only one side known", followUp(), std::nullopt,
         previous(Status::done, ThisMac, QStringLiteral("s1")), std::nullopt, Plan::fresh()},
    };
    for (const Case &c : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch, so the row name is needed to tell which
        // case failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(followUps::plan(c.dispatch, c.liveHost, c.previous, c.listener), c.plan);
    }
}

// The decision table relies on this equality. If it ignored the payload, a plan that resumed the
// wrong session or steered to the wrong host would still pass there.
TEST(FollowUpPlan, PlansCompareCaseAndPayload)
{
    EXPECT_EQ(Plan::resume("a"), Plan::resume("a"));
    EXPECT_NE(Plan::resume("a"), Plan::resume("b"));
    EXPECT_NE(Plan::steer(Host), Plan::steer(Earlier));
    EXPECT_NE(Plan::fresh(), Plan::none());
}

TEST(FollowUpPrevious, Decoding)
{
    // Here all optional fields are present, and the extra "prompt" key must be ignored rather than
    // rejected.
    const Previous full = Previous::fromJson(test::object(
        R"({"id":"33333333-3333-4333-8333-333333333333","runner":"codex","status":"running",)"
        R"("listener_id":"11111111-1111-4111-8111-111111111111","session_id":"thread-9","prompt":"ignored"})"));
    EXPECT_EQ(full, previous(Status::running, ThisMac, QStringLiteral("thread-9"), AIRunner::codex));

    const Previous bare = Previous::fromJson(
        test::object(R"({"id":"33333333-3333-4333-8333-333333333333","runner":"claude","status":"done"})"));
    EXPECT_EQ(bare, previous(Status::done, std::nullopt, std::nullopt));
    // An explicit null must decode the same as a missing key, hence the comparison with bare.
    const Previous nulls = Previous::fromJson(test::object(
        R"({"id":"33333333-3333-4333-8333-333333333333","runner":"claude","status":"done","listener_id":null,"session_id":null})"));
    EXPECT_EQ(nulls, bare);

    // The first three rows each lack a required key: status, id, then runner. The others hold a
    // bad value. The last two show that an optional field may be absent or null, but a malformed
    // one fails the whole decode instead of being dropped.
    const char *failures[] = {
        R"({"id":"33333333-3333-4333-8333-333333333333","runner":"claude"})",
        R"({"runner":"claude","status":"done"})",
        R"({"id":"33333333-3333-4333-8333-333333333333","status":"done"})",
        R"({"id":"33333333-3333-4333-8333-333333333333","runner":"gemini","status":"done"})",
        R"({"id":"33333333-3333-4333-8333-333333333333","runner":"claude","status":"paused"})",
        R"({"id":"not-a-uuid","runner":"claude","status":"done"})",
        R"({"id":"33333333-3333-4333-8333-333333333333","runner":"claude","status":"done","listener_id":"mac"})",
        R"({"id":"33333333-3333-4333-8333-333333333333","runner":"claude","status":"done","session_id":5})",
    };
    for (const char *row : failures) {
        SCOPED_TRACE(row);
        // Each row is well-formed JSON, so what is rejected is its content, and the exception has
        // to be a DecodeError.
        EXPECT_THROW(Previous::fromJson(test::object(row)), DecodeError);
    }
}

} // namespace
} // namespace tandro
