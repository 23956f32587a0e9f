// The run views' texts as tables: elapsed times, the phase rows, the status line's edges, the event marks, the
// earlier-run lines and the timeline's sections and callouts, all against a pinned "now", zone and locale.
#include "detail/RunTexts.h"

#include "platform/TimeContext.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

using Case = DelegationRun::Phase::Case;
using Stage = DelegationRun::Stage;
using Status = DelegationRun::Status;
using Kind = DelegationRunEvent::Kind;

// The tests here fix the run views' wording, symbols and tints by passing hand-built runs and
// events to plain text functions and comparing whole results. Now is one hour after the creation
// time runAt gives, so a run with no later timestamp reads as "1 h" old. Most functions take this
// value as an argument, while the zone and locale come from the context the fixture installs for
// each test. Single values come first, then the status line and event marks built from them, and
// last the timeline look, which combines a run with its route, its task and the listening Mac.
const QDateTime Now = test::utc("2025-03-10T15:00:00Z");

// Builds the smallest run a test needs: fixed ids, a creation time of 14:00 UTC, a status and
// perhaps a stage. Other fields keep their defaults, so a test sets just the fields it is about.
// The runner isn't set either, and the expected texts show that the default one reads "Claude
// Code".
DelegationRun runAt(Status status, std::optional<Stage> stage = std::nullopt)
{
    DelegationRun run;
    run.id = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000a1}"));
    run.webhookId = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000b1}"));
    run.status = status;
    run.stage = stage;
    run.createdAt = test::utc("2025-03-10T14:00:00Z");
    return run;
}

// Each event gets its own id but the same time, 14:05 UTC, so the order of events in a test comes
// from their place in the list and not from their times.
DelegationRunEvent event(Kind kind, std::optional<QString> message = std::nullopt)
{
    DelegationRunEvent item;
    item.id = QUuid::createUuid();
    item.kind = kind;
    item.runner = AIRunner::claude;
    item.message = std::move(message);
    item.createdAt = test::utc("2025-03-10T14:05:00Z");
    return item;
}

class RunTextsTest : public ::testing::Test
{
protected:
    // As a member it is set up before each test body and undone after it. London is still on UTC
    // on 10 March, so 14:05 UTC prints as 2:05 PM, and the US locale gives the "Mar 10, 2025"
    // form.
    ScopedTimeContext time{"Europe/London", QLocale(QLocale::English, QLocale::UnitedStates), Now};
};

TEST_F(RunTextsTest, ElapsedTextCountsWholeMinutes)
{
    const struct
    {
        qint64 seconds;
        const char *text;
    } cases[] = {
        {0, "just now"},      {59, "just now"},     {60, "1 min"},    {3'599, "59 min"},  {3'600, "1 h"},
        {3'660, "1 h 1 min"}, {7'325, "2 h 2 min"}, {36'000, "10 h"}, {-600, "just now"}, // a start after the end:
                                                                                          // clock skew
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(runElapsedText(Now, Now.addSecs(c.seconds)), QString::fromUtf8(c.text));
    }
}

TEST_F(RunTextsTest, PhaseTableCoversEveryStageOfRunning)
{
    const struct
    {
        DelegationRun::Phase phase;
        const char *label;
        const char *symbol;
        RunTint tint;
    } rows[] = {
        {DelegationRun::Phase::running(Stage::received), "Running", "circle.dotted", RunTint::accent},
        {DelegationRun::Phase::running(Stage::waiting), "Running", "circle.dotted", RunTint::accent},
        {DelegationRun::Phase::of(Case::waiting), "Waiting", "clock", RunTint::secondary},
        {DelegationRun::Phase::of(Case::completed), "Completed", "checkmark.circle.fill", RunTint::green},
        {DelegationRun::Phase::of(Case::blocked), "Needs you", "hand.raised.fill", RunTint::orange},
        {DelegationRun::Phase::of(Case::failed), "Failed", "exclamationmark.triangle.fill", RunTint::orange},
        {DelegationRun::Phase::of(Case::canceled), "Canceled", "xmark.circle", RunTint::secondary},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(phaseLabel(row.phase), QString::fromUtf8(row.label));
        EXPECT_EQ(phaseSymbolName(row.phase), QString::fromUtf8(row.symbol));
        EXPECT_EQ(phaseTint(row.phase), row.tint);
    }
}

TEST_F(RunTextsTest, RunStartPrefersStartedThenClaimedThenCreated)
{
    // The fields are filled from the weakest to the strongest, and the earlier ones stay set. Each
    // step therefore shows that the newer field wins over those before it, moving the start from
    // 14:00 to 14:01 to 14:02.
    DelegationRun run = runAt(Status::running);
    EXPECT_EQ(runStart(run), run.createdAt);
    run.claimedAt = test::utc("2025-03-10T14:01:00Z");
    EXPECT_EQ(runStart(run), *run.claimedAt);
    run.startedAt = test::utc("2025-03-10T14:02:00Z");
    EXPECT_EQ(runStart(run), *run.startedAt);
}

TEST_F(RunTextsTest, StatusLineEdges)
{
    // Longer than the 240 characters a detail may have where it is cut, so a missing cut shows up.
    const QString long300 = QString(300, u'w');
    // Here 250 emoji are 1,250 code units. Cutting at 240 code units would keep only 48 of them,
    // while the expected detail has 240 whole ones, 1,200 code units. The cut must count what the
    // user sees as characters.
    const QString emoji =
        QString::fromUtf8("👩‍💻").repeated(250); // one user-perceived character, five code units
    struct Case
    {
        const char *name;
        DelegationRun run;
        // Unset and empty are different. Both make the sentence say "Claude Code", but the mark's
        // label falls back only when the agent is unset and stays empty when an empty name was
        // given.
        std::optional<QString> agent;
        std::optional<QString> macName;
        bool online;
        QString text;
        // Empty for the running cases, which shimmer and expect no symbol name.
        QString symbol;
        RunTint tint;
        bool shimmers;
        // Unset means there is no second line at all, which is also what blank text must lead to.
        std::optional<QString> detail;
        std::optional<QString> markLabel;
    };
    DelegationRun queued = runAt(Status::queued);
    DelegationRun received = runAt(Status::running);
    // Thirty seconds is under a minute, so this run reads "just now". The waiting runs below have
    // no start time and fall back to their creation an hour ago, which gives "1 h".
    received.startedAt = Now.addSecs(-30);
    DelegationRun waiting = runAt(Status::running, Stage::waiting);
    waiting.waitingOn = long300;
    DelegationRun waitingEmoji = runAt(Status::running, Stage::waiting);
    waitingEmoji.waitingOn = emoji;
    DelegationRun waitingBlank = runAt(Status::running, Stage::waiting);
    // Spaces and line breaks alone count as nothing to wait on, so no detail is expected.
    waitingBlank.waitingOn = QStringLiteral(" \n ");
    DelegationRun working = runAt(Status::running, Stage::working);
    // 3,660 s is one hour and one minute, which must appear in the text in the same form as in the
    // elapsed-time table.
    working.startedAt = Now.addSecs(-3'660);
    working.waitingOn = QStringLiteral("not shown outside the waiting stage");
    DelegationRun blocked = runAt(Status::done);
    blocked.outcome = DelegationRun::Outcome::blocked;
    // A blank error must not hide the result: the result takes its place and is cut to 240
    // characters.
    blocked.error = QStringLiteral("  ");
    blocked.result = long300;
    DelegationRun doneBlank = runAt(Status::done);
    doneBlank.result = QStringLiteral("\n");
    DelegationRun done = runAt(Status::done);
    // The padding is kept in the expected detail, as it is for the expired run's error below. The
    // canceled run's error is the one that comes out trimmed.
    done.result = QStringLiteral("  All green  ");
    DelegationRun expired = runAt(Status::expired);
    DelegationRun expiredWithError = runAt(Status::expired);
    expiredWithError.error = QStringLiteral(" Gone stale ");
    DelegationRun canceled = runAt(Status::canceled);
    canceled.error = QStringLiteral("   Canceled before a Mac took it.\n");
    DelegationRun failed = runAt(Status::failed);
    // The same length as the texts that are cut above, but a failed run's error has to come
    // through with all 300 characters.
    failed.error = QString(300, u'e');

    // Several neighbouring fields have the same type and are filled by position, so keep the order
    // of agent, Mac name and online flag when adding a row. In the first row the Mac has a name,
    // yet the offline text still says "your Mac"; the name is used once the Mac is online.
    const Case cases[] = {
        {"queued, Mac offline", queued, QStringLiteral("Route"), QStringLiteral("Studio"), false,
         QStringLiteral("Waiting for your Mac — it isn't listening"), QStringLiteral("moon.zzz"), RunTint::secondary,
         false, std::nullopt, QStringLiteral("Route")},
        {"queued, named Mac online", queued, std::nullopt, QStringLiteral("Studio"), true,
         QStringLiteral("Waiting for Studio to pick it up"), QStringLiteral("clock"), RunTint::secondary, false,
         std::nullopt, QStringLiteral("Claude Code")},
        {"running, no stage, unnamed Mac", received, std::nullopt, std::nullopt, true,
         QStringLiteral("Your Mac received it · just now"), QString(), RunTint::accent, true, std::nullopt,
         QStringLiteral("Claude Code")},
        {"running, waiting on 300 characters", waiting, std::nullopt, std::nullopt, true,
         QStringLiteral("Claude Code is waiting on background work · 1 h"), QString(), RunTint::accent, true,
         long300.left(240), QStringLiteral("Claude Code")},
        {"running, waiting on emoji", waitingEmoji, std::nullopt, std::nullopt, true,
         QStringLiteral("Claude Code is waiting on background work · 1 h"), QString(), RunTint::accent, true,
         QString::fromUtf8("👩‍💻").repeated(240), QStringLiteral("Claude Code")},
        {"running, waiting on blank", waitingBlank, std::nullopt, std::nullopt, true,
         QStringLiteral("Claude Code is waiting on background work · 1 h"), QString(), RunTint::accent, true,
         std::nullopt, QStringLiteral("Claude Code")},
        {"running, working", working, std::nullopt, std::nullopt, true,
         QStringLiteral("Claude Code is working · 1 h 1 min"), QString(), RunTint::accent, true, std::nullopt,
         QStringLiteral("Claude Code")},
        {"blocked, blank error", blocked, QStringLiteral("Fixer"), std::nullopt, true,
         QStringLiteral("Fixer needs you"), QStringLiteral("hand.raised.fill"), RunTint::orange, false,
         long300.left(240), QStringLiteral("Fixer")},
        {"done, blank result", doneBlank, QStringLiteral("Fixer"), std::nullopt, true, QStringLiteral("Fixer finished"),
         QStringLiteral("checkmark.circle.fill"), RunTint::green, false, std::nullopt, QStringLiteral("Fixer")},
        {"done, agent given empty", done, QString(), std::nullopt, true, QStringLiteral("Claude Code finished"),
         QStringLiteral("checkmark.circle.fill"), RunTint::green, false, QStringLiteral("  All green  "), QString()},
        {"expired, no error", expired, std::nullopt, std::nullopt, false, QStringLiteral("No Mac picked it up"),
         QStringLiteral("exclamationmark.triangle.fill"), RunTint::orange, false,
         QStringLiteral("No Mac picked this up within a day."), QStringLiteral("Claude Code")},
        {"expired, with error", expiredWithError, std::nullopt, std::nullopt, false,
         QStringLiteral("No Mac picked it up"), QStringLiteral("exclamationmark.triangle.fill"), RunTint::orange, false,
         QStringLiteral(" Gone stale "), QStringLiteral("Claude Code")},
        {"canceled, error padded", canceled, std::nullopt, std::nullopt, false, QStringLiteral("Canceled"),
         QStringLiteral("xmark.circle"), RunTint::secondary, false, QStringLiteral("Canceled before a Mac took it."),
         QStringLiteral("Claude Code")},
        {"failed, long error is not cut", failed, QStringLiteral("Fixer"), std::nullopt, true,
         QStringLiteral("Fixer couldn't finish"), QStringLiteral("exclamationmark.triangle.fill"), RunTint::orange,
         false, QString(300, u'e'), QStringLiteral("Fixer")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RunStatusLook look = runStatus::look(c.run, c.agent, c.macName, c.online, Now);
        EXPECT_EQ(look.text, c.text);
        EXPECT_EQ(look.symbolName, c.symbol);
        EXPECT_EQ(look.tint, c.tint);
        EXPECT_EQ(look.shimmers, c.shimmers);
        EXPECT_EQ(look.detail, c.detail);
        EXPECT_EQ(look.markLabel, c.markLabel);
        // Screen readers get the sentence, then the detail after a full stop if there is one. The
        // sentence is the text without its elapsed part, so it doesn't have to be spoken again
        // each time a minute passes.
        const QString spoken = c.detail ? look.sentence + QStringLiteral(". ") + *c.detail : look.sentence;
        EXPECT_EQ(look.accessibleText, spoken);
        // The separator is searched for in the detail as well, so a new case whose detail contains
        // " · " would fail here even with the elapsed time left out.
        EXPECT_FALSE(look.accessibleText.contains(QStringLiteral(" · "))) << "the elapsed time is not spoken";
    }
}

TEST_F(RunTextsTest, EventMarksShimmerAndMessages)
{
    const struct
    {
        Kind kind;
        bool isLast;
        bool active;
        const char *symbol;
        RunTint tint;
        bool shimmers;
    } rows[] = {
        {Kind::completed, true, false, "checkmark.circle.fill", RunTint::green, false},
        {Kind::blocked, true, false, "hand.raised.fill", RunTint::orange, false},
        {Kind::failed, true, false, "exclamationmark.triangle.fill", RunTint::orange, false},
        {Kind::expired, true, false, "exclamationmark.triangle.fill", RunTint::orange, false},
        {Kind::canceled, true, false, "xmark.circle.fill", RunTint::secondary, false},
        // A final event of a run the Store still has as active keeps its outcome's mark and does not shimmer.
        {Kind::completed, true, true, "checkmark.circle.fill", RunTint::green, false},
        {Kind::working, true, true, "circle.inset.filled", RunTint::accent, true},
        {Kind::queued, true, true, "circle.inset.filled", RunTint::accent, true},
        {Kind::working, false, true, "circle.fill", RunTint::faintSecondary, false},
        {Kind::working, true, false, "circle.fill", RunTint::faintSecondary, false},
        {Kind::finishing, false, false, "circle.fill", RunTint::faintSecondary, false},
    };
    for (const auto &row : rows) {
        // Several rows share a kind, so the flags are added to the trace to tell which one failed.
        SCOPED_TRACE(toWire(row.kind).toStdString() + (row.isLast ? " last" : "") + (row.active ? " active" : ""));
        const RunEventMark mark = runEvents::mark(event(row.kind), row.isLast, row.active);
        EXPECT_EQ(mark.symbolName, QString::fromUtf8(row.symbol));
        EXPECT_EQ(mark.tint, row.tint);
        EXPECT_EQ(runEvents::shimmers(event(row.kind), row.isLast, row.active), row.shimmers);
    }

    const struct
    {
        Kind kind;
        std::optional<QString> message;
        // Text alone is not enough for a message to show: starting and completed carry text that
        // stays hidden. For a kind that does show its message, blank or missing text hides it as
        // well.
        bool shows;
    } messages[] = {
        {Kind::working, QStringLiteral("Reading files"), true}, {Kind::waiting, QStringLiteral("npm test"), true},
        {Kind::failed, QStringLiteral("exit 1"), true},         {Kind::blocked, QStringLiteral("Needs a key"), true},
        {Kind::starting, QStringLiteral("claude 1.2"), false},  {Kind::completed, QStringLiteral("ok"), false},
        {Kind::failed, QStringLiteral(" \n"), false},           {Kind::failed, std::nullopt, false},
    };
    for (const auto &m : messages) {
        SCOPED_TRACE(toWire(m.kind).toStdString() + " " + m.message.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(runEvents::showsMessage(event(m.kind, m.message)), m.shows);
    }
}

TEST_F(RunTextsTest, EventTrackOfARunningThenFinishedRun)
{
    // The same run and list are used twice, first while running and then finished, so the second
    // half depends on the edits made in between.
    DelegationRun run = runAt(Status::running, Stage::working);
    QList<DelegationRunEvent> events{event(Kind::queued), event(Kind::received),
                                     event(Kind::working, QStringLiteral("  Reading files"))};
    // No Mac name is given, so the received event speaks of "your Mac". The second call passes a
    // name, and the sentence changes with it.
    QList<RunEventLook> looks = runEventLooks(run, events, std::nullopt);
    // Stops the test when the count is wrong, since the checks that follow index into the list.
    // One look per event is expected, in the order of the list.
    ASSERT_EQ(looks.size(), 3);
    EXPECT_EQ(looks[0].mark.symbolName, QStringLiteral("circle.fill"));
    EXPECT_EQ(looks[1].sentence, QStringLiteral("Received by your Mac"));
    EXPECT_EQ(looks[1].mark.tint, RunTint::faintSecondary);
    EXPECT_FALSE(looks[1].isLast);
    EXPECT_TRUE(looks[2].isLast);
    EXPECT_TRUE(looks[2].shimmers);
    EXPECT_EQ(looks[2].sentence, QStringLiteral("Claude Code is working"));
    EXPECT_EQ(looks[2].message, QStringLiteral("  Reading files")) << "as stored, untrimmed";
    EXPECT_EQ(looks[2].time, QStringLiteral("2:05 PM"));

    // Ending the run and appending its final event changes two inputs of the working event: it is
    // no longer the last, and the run is no longer active. It must lose its shimmer and accent
    // mark, although the event itself is unchanged.
    run.status = Status::done;
    events.append(event(Kind::completed));
    looks = runEventLooks(run, events, QStringLiteral("Studio"));
    ASSERT_EQ(looks.size(), 4);
    EXPECT_EQ(looks[1].sentence, QStringLiteral("Received by Studio"));
    EXPECT_FALSE(looks[2].shimmers);
    EXPECT_EQ(looks[2].mark.symbolName, QStringLiteral("circle.fill"));
    EXPECT_FALSE(looks[2].isLast);
    EXPECT_EQ(looks[3].mark, (RunEventMark{QStringLiteral("checkmark.circle.fill"), RunTint::green}));
    EXPECT_FALSE(looks[3].isUnsuccessful);

    EXPECT_TRUE(runEventLooks(run, {}, std::nullopt).isEmpty());
    // A run without events yields no looks, but this line can still be made from the run alone. It
    // shows the creation time, 2:00 PM, and not the 2:05 PM of the events.
    EXPECT_EQ(runEvents::queuedLine(run), QStringLiteral("Queued 2:00 PM"));
}

TEST_F(RunTextsTest, EarlierRunLines)
{
    // The second line is the first of these that isn't blank: the error, the result, and then the
    // runner with its model. This run has a blank error and no result, so it ends at "Claude Code
    // · opus".
    DelegationRun canceled = runAt(Status::canceled);
    canceled.model = QStringLiteral("opus");
    canceled.error = QStringLiteral("  ");
    DelegationRun failed = runAt(Status::failed);
    // The error wins over the partial result set below, and it is trimmed for this line.
    failed.error = QStringLiteral(" Out of credits \n");
    failed.result = QStringLiteral("partial");
    DelegationRun blocked = runAt(Status::done);
    // A blocked run has the status done. The outcome alone turns "Completed" into "Needs you".
    blocked.outcome = DelegationRun::Outcome::blocked;
    blocked.result = QStringLiteral("Which branch?");
    DelegationRun done = runAt(Status::done);
    done.result = QStringLiteral("Shipped");
    // Codex doesn't appear in the expected line, because a result that isn't blank takes the place
    // of the runner.
    done.runner = AIRunner::codex;
    DelegationRun doneBlank = runAt(Status::done);
    doneBlank.runner = AIRunner::codex;
    // The model part is filled from runModel here and from model in the canceled run, so either
    // field is enough.
    doneBlank.runModel = QStringLiteral("gpt-5");

    // This is the creation time from runAt, shared by all rows. None of them sets a start or
    // finish time.
    const QString date = QStringLiteral("Mar 10, 2025, 2:00 PM");
    const struct
    {
        const char *name;
        DelegationRun run;
        QString first;
        QString second;
    } cases[] = {
        {"canceled, blank error and result", canceled, QStringLiteral("Canceled · ") + date,
         QStringLiteral("Claude Code · opus")},
        {"failed", failed, QStringLiteral("Failed · ") + date, QStringLiteral("Out of credits")},
        {"blocked", blocked, QStringLiteral("Needs you · ") + date, QStringLiteral("Which branch?")},
        {"done", done, QStringLiteral("Completed · ") + date, QStringLiteral("Shipped")},
        {"done, blank", doneBlank, QStringLiteral("Completed · ") + date, QStringLiteral("Codex · gpt-5")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(earlierRunLines(c.run), (EarlierRunLines{c.first, c.second}));
    }
}

TEST_F(RunTextsTest, TimingTextAndSummaryPending)
{
    DelegationRun queued = runAt(Status::queued);
    // An hour has passed since the run was sent, but a queued run isn't running yet, so no
    // duration is added.
    EXPECT_EQ(runTimeline::timingText(queued, Now), QStringLiteral("Sent Mar 10, 2025, 2:00 PM"));
    DelegationRun running = runAt(Status::running, Stage::working);
    // The duration counts from the claim, 14:30 to 15:00, and not from the creation time, which
    // would give an hour.
    running.claimedAt = test::utc("2025-03-10T14:30:00Z");
    EXPECT_EQ(runTimeline::timingText(running, Now), QStringLiteral("Sent Mar 10, 2025, 2:00 PM · running for 30 min"));
    // Without a start and a finish the text stops after the sent time; no length is made up from
    // the creation time.
    DelegationRun done = runAt(Status::done);
    EXPECT_EQ(runTimeline::timingText(done, Now), QStringLiteral("Sent Mar 10, 2025, 2:00 PM"));
    done.startedAt = test::utc("2025-03-10T14:10:00Z");
    // The finish lies after Now on purpose of the check: 14:10 to 15:12 is 1 h 2 min, whereas
    // measuring to Now would give 50 min. A finished run must use its own end time.
    done.finishedAt = test::utc("2025-03-10T15:12:00Z");
    EXPECT_EQ(runTimeline::timingText(done, Now), QStringLiteral("Sent Mar 10, 2025, 2:00 PM · took 1 h 2 min"));

    DelegationRun run = runAt(Status::running);
    EXPECT_FALSE(runTimeline::isSummaryPending(run));
    run.summaryRequestedAt = test::utc("2025-03-10T14:40:00Z");
    EXPECT_TRUE(runTimeline::isSummaryPending(run)) << "asked, never summarised";
    run.summarizedAt = test::utc("2025-03-10T14:20:00Z");
    EXPECT_TRUE(runTimeline::isSummaryPending(run)) << "the summary is older than the request";
    // Equal times count as answered. A summary is pending only while the request is strictly newer
    // than the last summary or no summary exists.
    run.summarizedAt = run.summaryRequestedAt;
    EXPECT_FALSE(runTimeline::isSummaryPending(run));
    run.summarizedAt = test::utc("2025-03-10T14:41:00Z");
    EXPECT_FALSE(runTimeline::isSummaryPending(run));
}

TEST_F(RunTextsTest, TimelineSectionsByPhase)
{
    using S = TimelineSection;
    const QUuid mac = QUuid::createUuid();
    DelegationRun queued = runAt(Status::queued);
    queued.summaryError = QStringLiteral("old"); // a queued run is not claimed: no summary section
    DelegationRun waiting = runAt(Status::running, Stage::waiting);
    // Stands for the Mac that took the run. The running and done runs that expect controls or a
    // summary section have it set.
    waiting.listenerId = mac;
    DelegationRun pending = runAt(Status::running, Stage::working);
    pending.listenerId = mac;
    // A request with no summary yet makes it pending, and that is enough for the summary section
    // to appear before there is any text to show.
    pending.summaryRequestedAt = Now;
    // Despite the variable's name the status is expired, which must get the same failure section
    // as a run that failed.
    DelegationRun failed = runAt(Status::expired);
    DelegationRun canceledBare = runAt(Status::canceled);
    DelegationRun canceled = runAt(Status::canceled);
    // The reason is the sole difference from the run above, and it alone adds the cancellation
    // note.
    canceled.error = QStringLiteral("Canceled before a Mac took it.");
    DelegationRun done = runAt(Status::done);
    done.listenerId = mac;
    // A failed summary keeps its section, so that the error has a place to show once the run is
    // over.
    done.summaryError = QStringLiteral("No transcript");
    DelegationRun blocked = runAt(Status::done);
    blocked.outcome = DelegationRun::Outcome::blocked;

    const struct
    {
        const char *name;
        DelegationRun run;
        // When set, the earlier attempts are added at the very end, after the activity, whatever
        // the phase.
        bool earlier;
        // The lists are compared in order, so moving a section fails as surely as losing one. The
        // done run has no result text but still expects its result section.
        QList<S> sections;
    } cases[] = {
        {"queued", queued, false, {S::header, S::waitingForMac, S::activity}},
        {"waiting on background work", waiting, false, {S::header, S::backgroundWork, S::runControls, S::activity}},
        {"summary pending",
         pending,
         true,
         {S::header, S::runControls, S::progressSummary, S::activity, S::earlierAttempts}},
        {"expired", failed, false, {S::header, S::failure, S::activity}},
        {"canceled without reason", canceledBare, false, {S::header, S::activity}},
        {"canceled", canceled, false, {S::header, S::cancellationNote, S::activity}},
        {"done, summary failed", done, false, {S::header, S::progressSummary, S::result, S::activity}},
        {"blocked", blocked, true, {S::header, S::needsYou, S::activity, S::earlierAttempts}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runTimeline::sections(c.run, c.earlier), c.sections);
    }
}

TEST_F(RunTextsTest, TimelineWaitingCallouts)
{
    // One input is changed step by step, so each check builds on the values left by the ones
    // before it.
    RunTimelineInput input;
    input.run = runAt(Status::queued);
    input.online = true;
    // With no route Mac named the text says "Your Mac", and the tint stays secondary because
    // nothing is expected of the user.
    EXPECT_EQ(
        runTimelineLook(input, Now).waitingCallout,
        (RunCallout{QStringLiteral("Your Mac is listening and should pick this up in a moment."), RunTint::secondary}));
    input.routeMac = QStringLiteral("Studio");
    EXPECT_EQ(runTimelineLook(input, Now).waitingCallout.text,
              QStringLiteral("Studio is listening and should pick this up in a moment."));

    // Going offline turns the callout orange and adds what to do. With a route Mac set, the text
    // has to say that the route runs on that one Mac, since starting the listener elsewhere
    // wouldn't help.
    input.online = false;
    input.routeMac = QStringLiteral("another Mac"); // a Mac this account no longer lists
    const RunCallout unknown = runTimelineLook(input, Now).waitingCallout;
    EXPECT_EQ(unknown.tint, RunTint::orange);
    EXPECT_EQ(unknown.text,
              QStringLiteral("another Mac isn't listening right now — this route only runs there. Open Tandro on it "
                             "and turn on Delegate Listener, and the run starts as soon as it does. If nothing takes "
                             "it within a day, it expires and the task goes back to To Do."));
    // Without a route Mac the advice speaks of "your Mac" in general and leaves out the part about
    // the route being tied to one.
    input.routeMac.reset();
    EXPECT_EQ(runTimelineLook(input, Now).waitingCallout,
              (RunCallout{QStringLiteral("No Mac is listening right now. Open Tandro on your Mac and turn on Delegate "
                                         "Listener — the run starts as soon as it does. If nothing takes it within a "
                                         "day, it expires and the task goes back to To Do."),
                          RunTint::orange}));
}

TEST_F(RunTextsTest, TimelineLookEdges)
{
    Webhook route;
    route.name = QStringLiteral("Fixer");

    // Running, summary pending, an older summary and an older error, cancel asked for.
    RunTimelineInput running;
    running.run = runAt(Status::running, Stage::working);
    running.run.listenerId = QUuid::createUuid();
    running.run.model = QStringLiteral("opus");
    running.run.progressSummary = QStringLiteral("Half done");
    running.run.summarizedAt = test::utc("2025-03-10T14:20:00Z");
    // The request at 14:50 is newer than the summary from 14:20, so a new one is pending. That one
    // fact disables the button, dims the old text, shows the reading line and hides the old error.
    running.run.summaryRequestedAt = test::utc("2025-03-10T14:50:00Z");
    running.run.summaryError = QStringLiteral("old failure");
    running.listenerName = QStringLiteral("Studio");
    // The route's name becomes the agent's name, while the runner line below still names Claude
    // Code and its model.
    running.route = route;
    RunTimelineLook look = runTimelineLook(running, Now);
    EXPECT_EQ(look.agentName, QStringLiteral("Fixer"));
    EXPECT_EQ(look.runnerLine, QStringLiteral("Claude Code · opus on Studio"));
    // The title says "Update" because the run already has a summary to replace.
    EXPECT_EQ(look.summaryTitle, QStringLiteral("Update summary"));
    EXPECT_FALSE(look.summaryEnabled);
    EXPECT_TRUE(look.cancelEnabled);
    EXPECT_EQ(look.readingLine, QStringLiteral("Reading the transcript on Studio…"));
    EXPECT_TRUE(look.summaryDimmed);
    EXPECT_EQ(look.summaryErrorLine, std::nullopt) << "no old error while a summary is pending";
    EXPECT_FALSE(look.summarisesAgain);
    running.run.cancelRequestedAt = Now;
    // With the request cleared nothing is pending any more, so the disabled summary button below
    // can be put down to the cancel request alone.
    running.run.summaryRequestedAt.reset();
    // Dropping the Mac's name must also drop the " on Studio" part, with no dangling "on".
    running.listenerName.reset();
    look = runTimelineLook(running, Now);
    EXPECT_EQ(look.cancelTitle, QStringLiteral("Stopping…"));
    EXPECT_FALSE(look.cancelEnabled);
    EXPECT_FALSE(look.summaryEnabled) << "no summary while stopping";
    EXPECT_EQ(look.runnerLine, QStringLiteral("Claude Code · opus"));
    // The time is that of the summary itself, 14:20, and it stays visible while the run is
    // stopping.
    EXPECT_EQ(look.summaryTime, QStringLiteral("2:20 PM"));

    // Finished, the summary failed.
    RunTimelineInput finished;
    finished.run = runAt(Status::done);
    finished.run.listenerId = QUuid::createUuid();
    // No request is pending here, so this error is shown, in contrast to the old one in the
    // running case.
    finished.run.summaryError = QStringLiteral("No transcript");
    finished.task.status = TaskStatus::doing;
    look = runTimelineLook(finished, Now);
    EXPECT_EQ(look.summaryErrorLine, QStringLiteral("Couldn't summarise: No transcript"));
    EXPECT_TRUE(look.summarisesAgain);
    EXPECT_EQ(look.readingLine, std::nullopt);
    // A blank result: no quote, and completing leaves no note.
    EXPECT_EQ(look.saidHeading, std::nullopt);
    EXPECT_EQ(look.markDoneTitle, QStringLiteral("Mark the task done"));
    EXPECT_EQ(look.completionNote, std::nullopt);
    EXPECT_FALSE(look.taskIsDone);
    // A result that isn't blank changes two things together: it is quoted under a heading, and the
    // button offers it as the completion note. The text is passed on with its Markdown marks in
    // place.
    finished.run.result = QStringLiteral("**Merged** the fix");
    finished.task.status = TaskStatus::done;
    look = runTimelineLook(finished, Now);
    EXPECT_EQ(look.saidHeading, QStringLiteral("What Claude Code said"));
    EXPECT_EQ(look.reply, QStringLiteral("**Merged** the fix"));
    EXPECT_EQ(look.markDoneTitle, QStringLiteral("Mark done with this as its note"));
    EXPECT_TRUE(look.taskIsDone);

    // Failed without an error, back in To Do, without and with a retry.
    RunTimelineInput failed;
    // No error is set, so the callout needs a sentence of its own, and which one depends on the
    // status.
    failed.run = runAt(Status::failed);
    failed.run.runner = AIRunner::codex;
    // The line about going back to To Do is decided by the task's present status, not by the run.
    failed.task.status = TaskStatus::todo;
    look = runTimelineLook(failed, Now);
    EXPECT_EQ(look.failureCallout, (RunCallout{QStringLiteral("The run didn't finish."), RunTint::orange}));
    EXPECT_TRUE(look.wentBackToTodo);
    EXPECT_EQ(look.retryTitle, std::nullopt);
    // The retry title exists only when the input allows a retry; a failed status by itself leaves
    // it unset.
    failed.canRetry = true;
    EXPECT_EQ(runTimelineLook(failed, Now).retryTitle, QStringLiteral("Retry with Codex")) << "route gone: the runner";
    // Changing the status alone swaps the stock sentence, because there is still no error text to
    // take its place.
    failed.run.status = Status::expired;
    EXPECT_EQ(runTimelineLook(failed, Now).failureCallout.text, QStringLiteral("No Mac picked this up within a day."));

    // Blocked: a blank error shows the result in the callout and does not repeat it; an error quotes the result.
    RunTimelineInput blocked;
    blocked.run = runAt(Status::done);
    blocked.run.outcome = DelegationRun::Outcome::blocked;
    blocked.run.error = QStringLiteral("  ");
    blocked.run.result = QStringLiteral("Which branch?");
    blocked.task.status = TaskStatus::todo;
    look = runTimelineLook(blocked, Now);
    EXPECT_EQ(look.needsYouCallout.text, QStringLiteral("Which branch?"));
    EXPECT_EQ(look.saidHeading, std::nullopt);
    EXPECT_EQ(look.needsYouCaption, QStringLiteral("The task went back to To Do. Follow up with what it needs, and it "
                                                   "carries on in the same session."));
    // The callout now has an error to show, so the result moves to the quoted reply. Either way
    // the result appears in one place, not two.
    blocked.run.error = QStringLiteral("Needs an API key");
    // The task is in Doing, so the caption must no longer claim that it went back to To Do.
    blocked.task.status = TaskStatus::doing;
    look = runTimelineLook(blocked, Now);
    EXPECT_EQ(look.needsYouCallout.text, QStringLiteral("Needs an API key"));
    EXPECT_EQ(look.reply, QStringLiteral("Which branch?"));
    EXPECT_EQ(look.needsYouCaption,
              QStringLiteral("Follow up with what it needs, and it carries on in the same session."));
    // With neither an error nor a result, a stock sentence with the agent's name fills the
    // callout, so it is not left empty.
    blocked.run.error.reset();
    blocked.run.result.reset();
    EXPECT_EQ(runTimelineLook(blocked, Now).needsYouCallout.text,
              QStringLiteral("Claude Code stopped before it could finish."));

    // Background work.
    RunTimelineInput waiting;
    waiting.run = runAt(Status::running, Stage::waiting);
    // Set to a runner other than the default, so the callout has to take its name from the run.
    waiting.run.runner = AIRunner::codex;
    waiting.run.waitingOn = QStringLiteral("cargo build");
    look = runTimelineLook(waiting, Now);
    EXPECT_EQ(look.backgroundCallout,
              (RunCallout{QStringLiteral("Codex left work running in the background and picks the task up again as "
                                         "soon as it ends. The task stays in Doing until then."),
                          RunTint::accent}));
    // What the run waits on is kept in a field of its own, beside the callout, instead of being
    // worked into its sentence.
    EXPECT_EQ(look.waitingOn, QStringLiteral("cargo build"));
}

} // namespace
} // namespace tandro
