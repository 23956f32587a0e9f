// The onboarding's controller on a test clock with a scripted backend and a memory in this process: the phase from
// the backend's answer with its one retry and this machine's flag, the step remembered, and the save of the
// completion; and the memory's keys in the app's defaults.
#include "onboarding/OnboardingController.h"

#include "OnboardingTestSupport.h"
#include "onboarding/DeviceOnboardingMemory.h"
#include "platform/DefaultsStore.h"
#include "support/Pending.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using Answer = test::ScriptedOnboardingRemote::Answer;
using Kind = OnboardingPhase::Kind;

// Written in capitals, while the tests of the memory expect this id in lower case within the keys.
const QUuid Ada = QUuid::fromString(QStringLiteral("{6F1C2A4E-0B7D-4E52-9C3A-2D5E8F1A7B90}"));
const QUuid Bo = QUuid::fromString(QStringLiteral("{0A9B8C7D-6E5F-4A3B-8C2D-1E0F9A8B7C6D}"));

Answer fails(const char *sentence, Nanoseconds delay = Nanoseconds(0))
{
    return Answer::fails(sentence, delay);
}

// For a status question the argument says whether the user has finished. For a save it does not
// decide the outcome: the saves below are scripted with answers(false) and still end in the
// completed phase.
Answer answers(bool completed, Nanoseconds delay = Nanoseconds(0))
{
    return Answer::says(completed, delay);
}

// Puts a controller on a scripted backend, an in-process memory and a clock that all belong to the
// test. Time moves only through advance, so delays can be checked to the millisecond. A scenario
// scripts the answers first, then calls the controller, then moves the clock.
struct Fixture
{
    Fixture()
        : remote(std::make_shared<test::ScriptedOnboardingRemote>(clock))
        , memory(std::make_shared<test::MemoryOnboardingMemory>())
        , controller(remote, memory, OnboardingController::RetryDelay, clock)
    {}

    // Starts Ada's check and lets what needs no time run.
    test::Pending<void> start(const QUuid &user = Ada, CancelToken token = {})
    {
        // The returned Pending may be dropped without stopping the check: the scenario about a
        // changed session does so and still sees the result of the retry.
        test::Pending<void> pending(controller.start(user, token));
        test::drainEvents();
        return pending;
    }

    void advance(Nanoseconds by)
    {
        // Draining after the clock has moved lets whatever came due run to its end before the
        // caller's next expectation.
        clock.advance(by);
        test::drainEvents();
    }

    // Ada in the flow on `step`, the backend having said she has not finished.
    void inFlowAt(OnboardingStep step)
    {
        // Has to be stored before the start, because the controller takes the saved step from the
        // memory when the backend says the user has not finished.
        memory->steps.insert(Ada, step);
        // Replaces the whole list of answers. A scenario that scripts later status answers must
        // therefore do so after calling this helper.
        remote->statusAnswers = {answers(false)};
        EXPECT_TRUE(start().isDone());
        // ASSERT returns from this helper only, which is why the helper has to return void; the
        // scenario that called it goes on.
        ASSERT_EQ(controller.phase().kind, Kind::required);
        ASSERT_EQ(controller.step(), step);
    }

    // Declared first because the remote and the controller are built with it; members are created
    // in this order and destroyed in reverse.
    TestClock clock;
    std::shared_ptr<test::ScriptedOnboardingRemote> remote;
    std::shared_ptr<test::MemoryOnboardingMemory> memory;
    OnboardingController controller;
};

TEST(OnboardingController, StartsInItsInitialState)
{
    Fixture f;
    EXPECT_FALSE(f.controller.userId().has_value());
    EXPECT_EQ(f.controller.phase(), OnboardingPhase::checking());
    // The step has a value even before there is a user; it means something only once the phase is
    // required.
    EXPECT_EQ(f.controller.step(), OnboardingStep::tasks);
    EXPECT_TRUE(f.controller.isMovingForward());
    EXPECT_EQ(f.controller.completion(), OnboardingCompletion::idle);
    // The scenarios below write this delay out as 800ms, so they have to change together with the
    // constant.
    EXPECT_EQ(f.controller.retryDelay(), 800ms);
    // The first user's start raises the count to 1, and a reset or a change of user raises it
    // again. Starting again for the same user leaves it alone.
    EXPECT_EQ(f.controller.generation(), 0);
}

TEST(OnboardingController, PhaseStepAndCompletionFollowTheBackendAndThisMachine)
{
    struct Scenario
    {
        const char *name;
        // Runs on a fixture of its own, so a scenario may leave requests open or the controller in
        // whatever phase it ends.
        std::function<void(Fixture &)> run;
    };
    const Scenario scenarios[] = {
        {"the flag lets the user in before the answer, and the answer keeps it",
         [](Fixture &f) {
             f.memory->confirmed.insert(Ada);
             // This overload answers for a given user from the flag alone, before anything has
             // been started. Bo has no flag and is still being checked.
             EXPECT_EQ(f.controller.phase(Ada), OnboardingPhase::completed());
             EXPECT_EQ(f.controller.phase(Bo), OnboardingPhase::checking());
             // The 2 seconds hold the answer back, so the phase can be looked at while the backend
             // has not spoken yet.
             f.remote->statusAnswers = {answers(true, 2s)};
             const auto pending = f.start();
             EXPECT_EQ(f.controller.phase(), OnboardingPhase::completed()) << "in at once";
             f.advance(2s);
             ASSERT_TRUE(pending.isDone());
             EXPECT_EQ(f.controller.phase(), OnboardingPhase::completed());
             EXPECT_TRUE(f.memory->confirmed.contains(Ada));
         }},
        {"both attempts failing with the flag leaves the user in",
         [](Fixture &f) {
             f.memory->confirmed.insert(Ada);
             // One answer for the first attempt and one for the retry 800ms later. With the flag
             // set, failures are no reason to lock the user out; only an answer of "not finished"
             // is.
             f.remote->statusAnswers = {fails("Couldn't reach Tandro."), fails("Still unreachable.")};
             const auto pending = f.start();
             f.advance(800ms);
             ASSERT_TRUE(pending.isDone());
             EXPECT_EQ(f.remote->statusCalls.size(), 2);
             EXPECT_EQ(f.controller.phase(), OnboardingPhase::completed());
         }},
        {"both attempts failing without the flag: unavailable with the second failure; start asks again",
         [](Fixture &f) {
             // The two sentences differ, so the test can tell which failure ends up in the phase:
             // it is the second.
             f.remote->statusAnswers = {fails("First failure."), fails("Couldn't reach Tandro: no connection.")};
             const auto pending = f.start();
             EXPECT_EQ(f.controller.phase(), OnboardingPhase::checking());
             f.advance(800ms);
             ASSERT_TRUE(pending.isDone());
             EXPECT_EQ(f.controller.phase(),
                       OnboardingPhase::unavailable(QStringLiteral("Couldn't reach Tandro: no connection.")));
             // "Try again": the same user, no reset.
             const qint64 generation = f.controller.generation();
             // The delay of 1 second keeps the new request open long enough to see the phase go
             // back from unavailable to checking.
             f.remote->statusAnswers = {answers(false, 1s)};
             const auto again = f.start();
             EXPECT_EQ(f.controller.phase(), OnboardingPhase::checking());
             EXPECT_EQ(f.controller.userId(), Ada);
             EXPECT_EQ(f.controller.generation(), generation);
             f.advance(1s);
             ASSERT_TRUE(again.isDone());
             EXPECT_EQ(f.controller.phase(), OnboardingPhase::required());
         }},
        {"the second attempt answers retryDelay after the first failure",
         [](Fixture &f) {
             // The first attempt fails at 300ms and the pause of 800ms runs from there, so the
             // second request goes out at 1100ms. Had the pause been counted from the first
             // request, it would have gone out at 800ms.
             f.remote->statusAnswers = {fails("Briefly away.", 300ms), answers(false)};
             const auto pending = f.start();
             f.advance(300ms);
             EXPECT_EQ(f.remote->statusCalls.size(), 1);
             // Brings the clock to 1099ms, one millisecond short of the retry.
             f.advance(799ms);
             EXPECT_EQ(f.remote->statusCalls.size(), 1) << "no retry before the delay";
             EXPECT_EQ(f.controller.phase(), OnboardingPhase::checking());
             f.advance(1ms);
             ASSERT_TRUE(pending.isDone());
             EXPECT_EQ(f.remote->statusCalls, (QList<Nanoseconds>{0ms, 1100ms}));
             EXPECT_EQ(f.controller.phase(), OnboardingPhase::required());
         }},
        {"not completed removes the flag and restores the saved step, direction unchanged",
         [](Fixture &f) {
             f.memory->confirmed.insert(Ada);
             f.memory->steps.insert(Ada, OnboardingStep::results);
             f.remote->statusAnswers = {answers(false)};
             // Jumping to the saved step is a restore and not a move by the user, so it must not
             // signal a direction.
             QSignalSpy direction(&f.controller, &OnboardingController::isMovingForwardChanged);
             f.start();
             EXPECT_EQ(f.controller.phase(), OnboardingPhase::required());
             EXPECT_EQ(f.controller.step(), OnboardingStep::results);
             // The backend's word outranks the flag: a user it calls unfinished loses the flag and
             // would not be let in by it at the next start.
             EXPECT_FALSE(f.memory->confirmed.contains(Ada));
             EXPECT_TRUE(f.controller.isMovingForward());
             EXPECT_EQ(direction.count(), 0);
         }},
        {"not completed without a saved step starts at the first step",
         [](Fixture &f) {
             f.remote->statusAnswers = {answers(false)};
             f.start();
             EXPECT_EQ(f.controller.phase(), OnboardingPhase::required());
             EXPECT_EQ(f.controller.step(), OnboardingStep::tasks);
         }},
        {"completed sets the flag and forgets the saved step",
         [](Fixture &f) {
             // Once the user has finished, the saved step has no further use, and the answer
             // removes it while setting the flag.
             f.memory->steps.insert(Ada, OnboardingStep::drafts);
             f.remote->statusAnswers = {answers(true)};
             f.start();
             EXPECT_EQ(f.controller.phase(), OnboardingPhase::completed());
             EXPECT_TRUE(f.memory->confirmed.contains(Ada));
             EXPECT_FALSE(f.memory->steps.contains(Ada));
         }},
        {"start for the same user sends nothing while required or completed",
         [](Fixture &f) {
             f.inFlowAt(OnboardingStep::agents);
             // No status answer is left in the script at this point; the count of calls shows that
             // none was asked for.
             f.start();
             EXPECT_EQ(f.remote->statusCalls.size(), 1);
             EXPECT_EQ(f.controller.step(), OnboardingStep::agents);
             f.remote->statusAnswers = {answers(true)};
             // Unlike start, recheck does ask the backend while the phase is required, and its
             // answer is applied in the same way.
             test::run(f.controller.recheck());
             ASSERT_EQ(f.controller.phase(), OnboardingPhase::completed());
             f.start();
             // One call from the first start and one from the recheck; the two starts in between
             // and afterwards added none.
             EXPECT_EQ(f.remote->statusCalls.size(), 2);
         }},
        {"another user's session: unavailable with the session sentence",
         [](Fixture &f) {
             Answer changed = answers(false);
             // An answer marked like this counts as a failed attempt and is retried like one, so
             // the script needs it twice. The phase then carries the sentence about the session.
             changed.sessionChanged = true;
             f.remote->statusAnswers = {changed, changed};
             f.start();
             f.advance(800ms);
             EXPECT_EQ(f.controller.phase(),
                       OnboardingPhase::unavailable(QStringLiteral("Your session changed. Please try again.")));
         }},
        {"start for another user resets first and drops the first user's late answer",
         [](Fixture &f) {
             // Answers are handed out in the order of the requests: Ada's comes after 2 seconds,
             // Bo's after 1, so the older request is answered last.
             f.remote->statusAnswers = {answers(true, 2s), answers(false, 1s)};
             const auto first = f.start(Ada);
             const auto second = f.start(Bo);
             EXPECT_EQ(f.controller.userId(), Bo);
             // Ada's start made it 1, and the reset that Bo's start brings makes it 2.
             EXPECT_EQ(f.controller.generation(), 2);
             f.advance(1s);
             EXPECT_EQ(f.controller.phase(), OnboardingPhase::required());
             // Ada's answer arrives now. Applied, it would let Bo in without his having finished
             // and would set Ada's flag from a check that no longer counts.
             f.advance(1s);
             ASSERT_TRUE(first.isDone());
             EXPECT_EQ(f.controller.phase(), OnboardingPhase::required()) << "Ada's answer is not Bo's";
             EXPECT_FALSE(f.memory->confirmed.contains(Ada));
         }},
        {"two starts for one user both apply, the later last",
         [](Fixture &f) {
             // Both starts are for the same user and leave the generation alone, so neither answer
             // is out of date. The first sets required at 1 second, the second replaces it with
             // completed at 2 seconds.
             f.remote->statusAnswers = {answers(false, 1s), answers(true, 2s)};
             const auto first = f.start();
             const auto second = f.start();
             f.advance(1s);
             EXPECT_EQ(f.controller.phase(), OnboardingPhase::required());
             f.advance(1s);
             ASSERT_TRUE(second.isDone());
             EXPECT_EQ(f.controller.phase(), OnboardingPhase::completed());
         }},
        {"a cancelled start changes nothing, even without the flag",
         [](Fixture &f) {
             const CancelToken token;
             f.remote->statusAnswers = {fails("Away.", 1s)};
             const auto pending = f.start(Ada, token);
             // The controller was given a copy of the token, and cancelling this one reaches it:
             // copies share their state.
             token.cancel();
             test::drainEvents();
             ASSERT_TRUE(pending.isDone());
             // A cancelled check must not pass for a failed one, which would lead to a retry and
             // then to the unavailable phase.
             EXPECT_EQ(f.controller.phase(), OnboardingPhase::checking());
             // The scripted delay has been withdrawn from the clock, so nothing is left to fire
             // later.
             EXPECT_EQ(f.clock.pendingCount(), 0);
         }},
        {"a cancelled retry pause changes nothing",
         [](Fixture &f) {
             const CancelToken token;
             // Fails without delay, so the controller is already in its pause when start returns;
             // the one timer on the clock is that pause.
             f.remote->statusAnswers = {fails("Away.")};
             const auto pending = f.start(Ada, token);
             EXPECT_EQ(f.clock.pendingCount(), 1) << "the pause before the retry";
             token.cancel();
             test::drainEvents();
             ASSERT_TRUE(pending.isDone());
             // The cancelled pause ends the check; the second request is never sent.
             EXPECT_EQ(f.remote->statusCalls.size(), 1);
             EXPECT_EQ(f.controller.phase(), OnboardingPhase::checking());
         }},
        {"go remembers the step, sets the direction, and clears a failed save",
         [](Fixture &f) {
             // The last step, the only one from which finish saves.
             f.inFlowAt(OnboardingStep::analytics);
             f.remote->saveAnswers = {fails("Offline.")};
             f.controller.finish();
             test::drainEvents();
             ASSERT_EQ(f.controller.completion(), OnboardingCompletion::failed);
             // Steps back from analytics to results, so the direction turns backward. Moving also
             // puts a failed save back to idle, so the button no longer offers to try again.
             f.controller.go(OnboardingStep::results);
             EXPECT_FALSE(f.controller.isMovingForward());
             EXPECT_EQ(f.controller.completion(), OnboardingCompletion::idle);
             EXPECT_EQ(f.memory->steps.value(Ada), OnboardingStep::results);
             f.controller.go(OnboardingStep::analytics);
             EXPECT_TRUE(f.controller.isMovingForward());
             // Forward means strictly later in the order, so going to the current step sets the
             // direction to backward.
             f.controller.go(OnboardingStep::analytics);
             EXPECT_FALSE(f.controller.isMovingForward()) << "the same step is not forward";
         }},
        {"finish saves, and a failed save can be retried",
         [](Fixture &f) {
             f.inFlowAt(OnboardingStep::analytics);
             // The first save fails after 1 second, the second succeeds. The delays make the
             // saving state visible between call and answer.
             f.remote->saveAnswers = {fails("Offline.", 1s), answers(false, 1s)};
             f.controller.finish();
             EXPECT_EQ(f.controller.completion(), OnboardingCompletion::saving);
             EXPECT_TRUE(f.controller.isSaveRunning());
             f.advance(1s);
             EXPECT_EQ(f.controller.completion(), OnboardingCompletion::failed);
             // A failed save leaves the user in the flow, on the last step, where finish can be
             // called again.
             EXPECT_EQ(f.controller.phase(), OnboardingPhase::required());
             EXPECT_FALSE(f.controller.isSaveRunning());
             // Allowed straight from failed; no go or reset is needed in between.
             f.controller.finish();
             EXPECT_EQ(f.controller.completion(), OnboardingCompletion::saving);
             f.advance(1s);
             // Success has no completion state of its own: the completion returns to idle, and the
             // phase tells that the user is through. The flag and the saved step change just as
             // after a status answer of "finished".
             EXPECT_EQ(f.controller.completion(), OnboardingCompletion::idle);
             EXPECT_EQ(f.controller.phase(), OnboardingPhase::completed());
             EXPECT_TRUE(f.memory->confirmed.contains(Ada));
             EXPECT_FALSE(f.memory->steps.contains(Ada));
             EXPECT_EQ(f.remote->saveCalls.size(), 2);
         }},
        {"finish does nothing while saving, before the last step, or outside the flow",
         [](Fixture &f) {
             // Four guards in turn: no user, a step before the last, a save already running, and a
             // phase that is already completed. Only the one call made on the last step with
             // nothing running reaches the backend.
             f.controller.finish(); // no user
             f.inFlowAt(OnboardingStep::results);
             f.controller.finish(); // not the last step
             EXPECT_EQ(f.controller.completion(), OnboardingCompletion::idle);
             f.controller.go(OnboardingStep::analytics);
             f.remote->saveAnswers = {answers(false, 1s)};
             f.controller.finish();
             f.controller.finish(); // while saving
             EXPECT_EQ(f.remote->saveCalls.size(), 1);
             f.advance(1s);
             ASSERT_EQ(f.controller.phase(), OnboardingPhase::completed());
             f.controller.finish(); // completed
             EXPECT_EQ(f.remote->saveCalls.size(), 1);
         }},
        {"sign-out during the save cancels it and nothing changes afterwards",
         [](Fixture &f) {
             f.inFlowAt(OnboardingStep::analytics);
             f.remote->saveAnswers = {answers(false, 2s)};
             f.controller.finish();
             // Resets while the save is still open. The user and the completion go back at once,
             // before the cancelled save has had a chance to end.
             f.controller.reset();
             EXPECT_FALSE(f.controller.userId().has_value());
             EXPECT_EQ(f.controller.completion(), OnboardingCompletion::idle);
             // Attached after the reset, so the spies count only signals that come from the
             // cancelled save ending.
             QSignalSpy phase(&f.controller, &OnboardingController::phaseChanged);
             QSignalSpy completion(&f.controller, &OnboardingController::completionChanged);
             test::drainEvents();
             // Goes past the moment at which the save would have been answered, had it not been
             // cancelled.
             f.advance(2s);
             EXPECT_FALSE(f.controller.isSaveRunning());
             EXPECT_EQ(phase.count(), 0);
             EXPECT_EQ(completion.count(), 0);
             EXPECT_FALSE(f.memory->confirmed.contains(Ada));
         }},
        {"a save answered after the sign-out (its cancel came too late) applies nothing",
         [](Fixture &f) {
             f.inFlowAt(OnboardingStep::analytics);
             Answer late = fails("Offline.", 2s);
             // The answer arrives although the save was cancelled, so cancelling alone cannot keep
             // it from being applied.
             late.ignoresCancel = true;
             f.remote->saveAnswers = {late};
             f.controller.finish();
             f.controller.reset();
             f.remote->statusAnswers = {answers(false)};
             // The same user is back, so comparing user ids would not give the old save away. The
             // reset in between raised the generation, and that sets the two sessions apart.
             f.start(); // the same user signs in again and is back in the flow
             ASSERT_EQ(f.controller.phase(), OnboardingPhase::required());
             f.controller.go(OnboardingStep::analytics);
             // The old save fails now, with the user on the last step again. Applied, it would
             // show a failed save that this session never made.
             f.advance(2s);
             EXPECT_EQ(f.controller.completion(), OnboardingCompletion::idle) << "the old save's failure";
         }},
        {"a save that ends after the phase left the flow applies nothing",
         [](Fixture &f) {
             f.inFlowAt(OnboardingStep::analytics);
             f.remote->saveAnswers = {fails("Offline.", 2s)};
             // Set after inFlowAt, which replaces the status answers with its own; this one is for
             // the recheck below.
             f.remote->statusAnswers = {answers(true)};
             f.controller.finish();
             test::run(f.controller.recheck()); // finished on another device meanwhile
             ASSERT_EQ(f.controller.phase(), OnboardingPhase::completed());
             // The save fails when the phase is already completed. Its failure has no place there,
             // so the completion ends at idle and not at failed.
             f.advance(2s);
             EXPECT_EQ(f.controller.phase(), OnboardingPhase::completed());
             EXPECT_EQ(f.controller.completion(), OnboardingCompletion::idle);
         }},
        {"recheck lets in a user who finished elsewhere, drops failures, and asks only during the flow",
         [](Fixture &f) {
             test::run(f.controller.recheck()); // no user: nothing asked
             EXPECT_TRUE(f.remote->statusCalls.isEmpty());
             f.inFlowAt(OnboardingStep::drafts);
             // A single answer is enough, because recheck does not retry. The 2 calls counted
             // below are the start in inFlowAt and this recheck.
             f.remote->statusAnswers = {fails("Offline.")};
             test::run(f.controller.recheck());
             EXPECT_EQ(f.controller.phase(), OnboardingPhase::required()) << "a failure is dropped, no retry";
             EXPECT_EQ(f.remote->statusCalls.size(), 2);
             f.remote->statusAnswers = {answers(false)};
             test::run(f.controller.recheck());
             EXPECT_EQ(f.controller.phase(), OnboardingPhase::required());
             f.remote->statusAnswers = {answers(true)};
             test::run(f.controller.recheck());
             EXPECT_EQ(f.controller.phase(), OnboardingPhase::completed());
             EXPECT_TRUE(f.memory->confirmed.contains(Ada));
             EXPECT_FALSE(f.memory->steps.contains(Ada));
             test::run(f.controller.recheck()); // completed: nothing asked
             // One call from inFlowAt and three from the rechecks during the flow. The first
             // recheck, without a user, and the last, once completed, asked nothing.
             EXPECT_EQ(f.remote->statusCalls.size(), 4);
         }},
        {"a recheck answer after a reset is dropped",
         [](Fixture &f) {
             f.inFlowAt(OnboardingStep::tasks);
             f.remote->statusAnswers = {answers(true, 1s)};
             // Kept in a Pending so that the request stays open across the reset and the test can
             // still see it end.
             const test::Pending<void> pending(f.controller.recheck());
             f.controller.reset();
             f.advance(1s);
             ASSERT_TRUE(pending.isDone());
             // The phase the reset left behind. Applied late, the answer would let in a user who
             // has signed out and would set the flag.
             EXPECT_EQ(f.controller.phase(), OnboardingPhase::checking());
             EXPECT_FALSE(f.memory->confirmed.contains(Ada));
         }},
    };
    for (const Scenario &scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // Each scenario gets a new controller, memory and clock at its start, so their order does
        // not matter.
        Fixture f;
        scenario.run(f);
        // A scenario has to script just as many answers as it expects requests: a leftover answer
        // means that a request was not made.
        EXPECT_TRUE(f.remote->statusAnswers.isEmpty()) << "a scripted status answer was never asked for";
        EXPECT_TRUE(f.remote->saveAnswers.isEmpty()) << "a scripted save answer was never asked for";
    }
}

TEST(OnboardingController, ResetReturnsEveryFieldToItsStartAndTellsEachChange)
{
    Fixture f;
    f.inFlowAt(OnboardingStep::drafts);
    // Moves back from drafts to agents, so both the step and the direction differ from their
    // initial values and the reset has something to report for each.
    f.controller.go(OnboardingStep::agents);
    QSignalSpy user(&f.controller, &OnboardingController::userIdChanged);
    QSignalSpy phase(&f.controller, &OnboardingController::phaseChanged);
    QSignalSpy step(&f.controller, &OnboardingController::stepChanged);
    QSignalSpy direction(&f.controller, &OnboardingController::isMovingForwardChanged);
    QSignalSpy completion(&f.controller, &OnboardingController::completionChanged);
    f.controller.reset();
    // 1 from the start in inFlowAt, 2 from this reset.
    EXPECT_EQ(f.controller.generation(), 2);
    EXPECT_EQ(user.count(), 1);
    EXPECT_EQ(phase.count(), 1);
    EXPECT_EQ(step.count(), 1);
    EXPECT_EQ(direction.count(), 1);
    EXPECT_EQ(completion.count(), 0) << "already idle: stored silently";
    f.controller.reset();
    // The sum of the four signals sent once by the first reset. The second finds the values
    // already at their start, and a signal is sent only for a change.
    EXPECT_EQ(user.count() + phase.count() + step.count() + direction.count(), 4) << "nothing changed the second time";
    // A reset clears the controller and not the memory, so the same user can go on at this step
    // after signing in again.
    EXPECT_EQ(f.memory->steps.value(Ada), OnboardingStep::agents) << "the step stays saved on this machine";
}

TEST(DeviceOnboardingMemory, KeepsTheStepAndFlagUnderLowerCaseKeys)
{
    QTemporaryDir folder;
    DefaultsStore defaults(folder.filePath(QStringLiteral("defaults.json")));
    // Works on the store it is given by pointer, so the store is declared first and outlives it.
    // The test can put raw values into the same store and read them back through the memory.
    DeviceOnboardingMemory memory(&defaults);
    // Written out in full and not built from the id, so a change to the prefix or the letter case
    // is noticed; steps saved earlier would no longer be found under new keys.
    const QString stepKey = QStringLiteral("onboarding.step.6f1c2a4e-0b7d-4e52-9c3a-2d5e8f1a7b90");
    const QString flagKey = QStringLiteral("onboarding.confirmed.6f1c2a4e-0b7d-4e52-9c3a-2d5e8f1a7b90");
    EXPECT_EQ(DeviceOnboardingMemory::stepKey(Ada), stepKey);
    EXPECT_EQ(DeviceOnboardingMemory::confirmedKey(Ada), flagKey);

    struct Case
    {
        const char *name;
        QVariant stored;
        std::optional<OnboardingStep> read;
    };
    // A step is stored as a whole number from 0 to 4. Anything else reads as no step, including
    // 2.0 and true: both could be converted to a valid number, so the type of the stored value
    // counts and not only what it converts to.
    const Case cases[] = {
        {"absent", QVariant(), std::nullopt},
        {"first", QVariant(qint64(0)), OnboardingStep::tasks},
        {"last", QVariant(qint64(4)), OnboardingStep::analytics},
        {"past the last", QVariant(qint64(7)), std::nullopt},
        {"negative", QVariant(qint64(-1)), std::nullopt},
        {"text", QVariant(QStringLiteral("x")), std::nullopt},
        {"a real", QVariant(2.0), std::nullopt},
        {"a Boolean", QVariant(true), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        defaults.setValue(stepKey, c.stored);
        EXPECT_EQ(memory.step(Ada), c.read);
    }

    memory.setStep(OnboardingStep::results, Ada);
    // The number is the position in the order counted from 0, so results, the fourth step, is
    // stored as 3.
    EXPECT_EQ(defaults.integer(stepKey), 3);
    // No step means no key; nothing is stored in its place.
    memory.setStep(std::nullopt, Ada);
    EXPECT_FALSE(defaults.contains(stepKey));

    EXPECT_FALSE(memory.isConfirmed(Ada));
    memory.setConfirmed(true, Ada);
    EXPECT_EQ(defaults.boolValue(flagKey), true);
    // Ada's flag does not speak for Bo, since the user id is part of the key.
    EXPECT_FALSE(memory.isConfirmed(Bo));
    // Clearing the flag removes the key instead of storing false, so a cleared flag looks like one
    // that was never set.
    memory.setConfirmed(false, Ada);
    EXPECT_FALSE(defaults.contains(flagKey));
}

TEST(DeviceOnboardingMemory, AStoredStepOutOfRangeOrNotANumberStartsTheFlowAtTheFirstStep)
{
    // One value of the right type but past the last step, and one of the wrong type. They take
    // different ways to the same result.
    for (const QVariant &stored : {QVariant(qint64(7)), QVariant(QStringLiteral("x"))}) {
        SCOPED_TRACE(stored.toString().toStdString());
        QTemporaryDir folder;
        DefaultsStore defaults(folder.filePath(QStringLiteral("defaults.json")));
        defaults.setValue(DeviceOnboardingMemory::stepKey(Ada), stored);
        TestClock clock;
        auto remote = std::make_shared<test::ScriptedOnboardingRemote>(clock);
        // Answers without delay, so test::run can finish the start without the clock being moved.
        remote->statusAnswers = {answers(false)};
        // Uses the memory that reads the real store in place of the in-process one, so the start
        // goes all the way from the stored value to the controller's step.
        OnboardingController controller(remote, std::make_shared<DeviceOnboardingMemory>(&defaults),
                                        OnboardingController::RetryDelay, clock);
        test::run(controller.start(Ada));
        EXPECT_EQ(controller.phase(), OnboardingPhase::required());
        // The memory reports the unusable value as no step, and the controller treats that like a
        // user who has not begun.
        EXPECT_EQ(controller.step(), OnboardingStep::tasks);
    }
}

TEST(OnboardingStep, OrderMovesAndTexts)
{
    EXPECT_EQ(nextStep(OnboardingStep::tasks), OnboardingStep::agents);
    EXPECT_EQ(nextStep(OnboardingStep::results), OnboardingStep::analytics);
    // The ends of the order give nothing rather than wrapping round or staying put.
    EXPECT_EQ(nextStep(OnboardingStep::analytics), std::nullopt);
    EXPECT_EQ(previousStep(OnboardingStep::tasks), std::nullopt);
    EXPECT_EQ(previousStep(OnboardingStep::agents), OnboardingStep::tasks);
    // 5 is one past the last position and -1 one before the first; the valid numbers are 0 to 4.
    EXPECT_EQ(onboardingStep(5), std::nullopt);
    EXPECT_EQ(onboardingStep(-1), std::nullopt);
    EXPECT_EQ(onboardingStep(2), OnboardingStep::drafts);
    // The label counts from 1: results has position 3 and is shown as step 4.
    EXPECT_EQ(progressLabel(OnboardingStep::results), QStringLiteral("Step 4 of 5"));
    EXPECT_EQ(progressLabel(OnboardingStep::tasks), QStringLiteral("Step 1 of 5"));

    struct Case
    {
        OnboardingStep step;
        OnboardingCompletion completion;
        const char *title;
    };
    // The completion changes the title only on the last step. On the others the button says
    // "Continue" whatever the save is doing.
    const Case cases[] = {
        {OnboardingStep::tasks, OnboardingCompletion::idle, "Continue"},
        {OnboardingStep::results, OnboardingCompletion::saving, "Continue"},
        {OnboardingStep::drafts, OnboardingCompletion::failed, "Continue"},
        {OnboardingStep::analytics, OnboardingCompletion::idle, "Enter Tandro"},
        {OnboardingStep::analytics, OnboardingCompletion::saving, "Saving…"},
        {OnboardingStep::analytics, OnboardingCompletion::failed, "Try again"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        // The ellipsis in "Saving…" is not ASCII, so the expected text has to be read as UTF-8.
        EXPECT_EQ(buttonTitle(c.step, c.completion), QString::fromUtf8(c.title));
    }
    EXPECT_EQ(stepTitle(OnboardingStep::drafts), QStringLiteral("Agents suggest, you decide"));
    EXPECT_EQ(stepSubtitle(OnboardingStep::agents),
              QStringLiteral("Connect the agents you already use: ChatGPT, Claude Code and Codex."));
}

} // namespace
} // namespace tandro
