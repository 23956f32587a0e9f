// The onboarding's flow, loading and unavailable views offscreen: what the flow shows for each state, its buttons
// and keys through the main panel's key handling, the save's failure notice and its alert, the recheck on
// activation, the loading view's half second, "Try again" once at a time; names and roles for screen readers; and
// pictures of each in light and dark in the build folder (flow-*.png, loading-*.png, unavailable-*.png).
#include "onboarding/OnboardingView.h"
#include "onboarding/OnboardingLoadingView.h"
#include "onboarding/OnboardingUnavailableView.h"

#include "OnboardingTestSupport.h"
#include "onboarding/DemoScenes.h"
#include "onboarding/OnboardingAccessible.h"
#include "onboarding/OnboardingButton.h"
#include "onboarding/OnboardingController.h"
#include "onboarding/OnboardingCopy.h"
#include "onboarding/OnboardingFade.h"
#include "onboarding/OnboardingProgress.h"
#include "onboarding/OnboardingScene.h"
#include "onboarding/OnboardingSpinner.h"
#include "onboarding/OnboardingTransition.h"
#include "support/Pending.h"
#include "ui/Appearance.h"
#include "ui/ScriptedPortal.h"
#include "workspace/WorkspaceController.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using Answer = test::ScriptedOnboardingRemote::Answer;
using Action = OnboardingKeyAction;

// The flow tests share this id: SetUp starts the controller with it, and tests seed or read the
// memory's steps under the same key, so another id would miss the stored step.
const QUuid ViewAda = QUuid::fromString(QStringLiteral("{6F1C2A4E-0B7D-4E52-9C3A-2D5E8F1A7B90}"));

TEST(OnboardingFlowLook, FollowsStepAndCompletion)
{
    // One state of the flow and what it should show. The flags are named after the look's fields;
    // enabled is false just in the saving row.
    struct Case
    {
        OnboardingStep step;
        OnboardingCompletion completion;
        bool skip;
        bool back;
        bool notice;
        bool enabled;
        const char *title;
        bool spinner;
    };
    // Back is missing on the first step and Skip on the last. Saving and failed are tried on the
    // last step, where the flow tests start their saves; there the primary title goes from "Enter
    // Tandro" to "Saving…" or "Try again".
    const Case cases[] = {
        {OnboardingStep::tasks, OnboardingCompletion::idle, true, false, false, true, "Continue", false},
        {OnboardingStep::agents, OnboardingCompletion::idle, true, true, false, true, "Continue", false},
        {OnboardingStep::results, OnboardingCompletion::idle, true, true, false, true, "Continue", false},
        {OnboardingStep::analytics, OnboardingCompletion::idle, false, true, false, true, "Enter Tandro", false},
        {OnboardingStep::analytics, OnboardingCompletion::saving, false, true, false, false, "Saving…", true},
        {OnboardingStep::analytics, OnboardingCompletion::failed, false, true, true, true, "Try again", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << rawValue(c.step) << " " << int(c.completion));
        const OnboardingFlowLook look = OnboardingFlowLook::of(c.step, c.completion);
        EXPECT_EQ(look.showsSkip, c.skip);
        EXPECT_EQ(look.showsBack, c.back);
        EXPECT_EQ(look.showsNotice, c.notice);
        EXPECT_EQ(look.controlsEnabled, c.enabled);
        // The titles are UTF-8 literals, and the ellipsis in "Saving…" is not ASCII, so they need
        // fromUtf8 to compare equal.
        EXPECT_EQ(look.primaryTitle, QString::fromUtf8(c.title));
        EXPECT_EQ(look.primaryShowsSpinner, c.spinner);
    }
}

TEST(OnboardingFlowLook, KeysBeforeAndOnTheLastStep)
{
    // One key press as the panel would see it, with the step it meets and the action expected. The
    // function takes plain values, so neither a view nor a controller is needed here.
    struct Case
    {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        OnboardingStep step;
        Action action;
    };
    const auto first = OnboardingStep::tasks;
    const auto last = OnboardingStep::analytics;
    // Three rules meet in these rows. Ctrl passes the key on whatever the step, even together with
    // Shift, while Shift, Alt or Super alone change nothing. Return finishes on the last step if
    // it is a fresh press, and a held one is consumed there. Left gives previous even on the first
    // step, where the flow has nowhere to go.
    const Case cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, false, first, Action::next},
        {"held Return walks on", Qt::Key_Return, Qt::NoModifier, true, OnboardingStep::drafts, Action::next},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, false, first, Action::next},
        {"Right", Qt::Key_Right, Qt::NoModifier, false, first, Action::next},
        {"Left on the first step", Qt::Key_Left, Qt::NoModifier, false, first, Action::previous},
        {"Return on the last step", Qt::Key_Return, Qt::NoModifier, false, last, Action::finish},
        {"keypad Enter on the last step", Qt::Key_Enter, Qt::KeypadModifier, false, last, Action::finish},
        {"held Return on the last step", Qt::Key_Return, Qt::NoModifier, true, last, Action::consume},
        {"Right on the last step", Qt::Key_Right, Qt::NoModifier, false, last, Action::consume},
        {"Left on the last step", Qt::Key_Left, Qt::NoModifier, false, last, Action::previous},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, false, last, Action::pass},
        {"Ctrl+Right", Qt::Key_Right, Qt::ControlModifier, false, first, Action::pass},
        {"Ctrl+Shift+Left", Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, false, first, Action::pass},
        {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, false, first, Action::next},
        {"Alt+Left", Qt::Key_Left, Qt::AltModifier, false, OnboardingStep::agents, Action::previous},
        {"Super+Right", Qt::Key_Right, Qt::MetaModifier, false, first, Action::next},
        {"a letter", Qt::Key_A, Qt::NoModifier, false, first, Action::pass},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, false, first, Action::pass},
        {"Up", Qt::Key_Up, Qt::NoModifier, false, first, Action::pass},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(onboardingKeyAction(c.key, c.modifiers, c.autoRepeat, c.step), c.action);
    }
}

// Ada in the flow on a test clock; the view in a panel-sized window.
class FlowView : public ::testing::Test
{
protected:
    // Leaves the controller in the required phase with one status request already recorded. Tests
    // that count statusCalls therefore start from 1, not 0.
    void SetUp() override
    {
        // The application becomes active when its first window shows, which asks the backend again; that happens
        // here, before the flow exists, so each test scripts only its own requests.
        if (QGuiApplication::applicationState() != Qt::ApplicationActive) {
            // This window lives just for this block. Exposure and activation arrive as separate
            // events, so both are waited for.
            QWidget first;
            first.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
            test::waitUntil([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }, 2s);
        }
        // The fixture keeps its own shared pointers to the remote and the memory, so a test can
        // script answers and read calls after the controller has been given them.
        remote = std::make_shared<test::ScriptedOnboardingRemote>(clock);
        memory = std::make_shared<test::MemoryOnboardingMemory>();
        onboarding = std::make_unique<OnboardingController>(remote, memory, OnboardingController::RetryDelay, clock);
        // The start asks for the status once, and a request without a scripted answer fails the
        // test. The answer false, not completed, is what leads to the required phase.
        remote->statusAnswers = {Answer::says(false)};
        // The scripted answer has no delay, so the start can finish without the clock being moved.
        test::run(onboarding->start(ViewAda));
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on this
        // phase.
        ASSERT_EQ(onboarding->phase(), OnboardingPhase::required());
    }

    // The illustrations' cancelled clocks finish while their test clock is still there.
    void TearDown() override
    {
        // The view is a child of the host and also held by a unique_ptr. It must go first: if the
        // host went first, it would delete the view, and the pointer would then delete it a second
        // time.
        view.reset();
        host.reset();
        // Work still queued runs here, while the fixture's clock exists; the members are destroyed
        // after TearDown returns.
        test::drainEvents();
    }

    // In a panel-sized window that paints the palette's background, as the panel's glass does.
    void show(ReduceMotion *motion = &test::usualMotion(), ColorScheme scheme = ColorScheme::light)
    {
        // A second call replaces the first view. As in TearDown, the old view goes before its
        // host, because assigning a new host deletes the old one together with its children.
        view.reset();
        host = test::panelHost(scheme);
        view = std::make_unique<OnboardingView>(*onboarding, controller, host.get(), motion, clock);
        // The host's layout has no margins, so the view gets the whole 720 by 480 window; the
        // layout test relies on that size.
        host->layout()->addWidget(view.get());
        host->show();
        // A failed ASSERT returns from this helper alone, not from the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }

    // A key through the main panel's key handling, as the panel's key monitor hands it on.
    bool key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
    {
        // The event goes straight to the panel's controller, so keyboard focus plays no part.
        // Draining afterwards lets a save started by the key move on before the test looks, and
        // the result says whether the key was taken.
        QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
        const bool consumed = controller.handleKeyDown(&event);
        test::drainEvents();
        return consumed;
    }

    // Asks whether the widget would be visible once its window is. A hidden parent inside the
    // window counts as hidden, while the state of the window itself does not matter.
    static bool shown(QWidget *widget) { return widget->isVisibleTo(widget->window()); }

    // Lets the fades and slides end.
    void settle()
    {
        // Waits for the event loop rather than the test clock, so clock.advance is no substitute.
        // An opacity effect still set on a button or on the notice is taken as a fade under way;
        // each must be gone, and both transitions stopped.
        test::waitUntil([this] {
            return !view->sceneTransition()->isRunning() && !view->copyTransition()->isRunning() &&
                   view->backButton()->graphicsEffect() == nullptr && view->skipButton()->graphicsEffect() == nullptr &&
                   view->notice()->graphicsEffect() == nullptr;
        });
    }

    void save(const QString &name)
    {
        // Settling first keeps half-faded buttons and sliding scenes out of the picture.
        settle();
        const QDir folder(QCoreApplication::applicationDirPath());
        EXPECT_TRUE(host->grab().save(folder.filePath(name)));
    }

    // The order of these members matters, since they are destroyed from the last to the first. The
    // remote keeps a reference to the clock, and the view is built on the controllers and the
    // host, so the clock comes first and the view last.
    TestClock clock;
    std::shared_ptr<test::ScriptedOnboardingRemote> remote;
    std::shared_ptr<test::MemoryOnboardingMemory> memory;
    std::unique_ptr<OnboardingController> onboarding;
    WorkspaceController controller;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<OnboardingView> view;
};

// The first step is an edge: Left is reported as taken although the step stays, so the panel does
// not act on it. Keys the flow has no use for come back as not taken.
TEST_F(FlowView, FirstStepHasNoBackAndTheLeftArrowIsTakenWithoutEffect)
{
    show();
    EXPECT_FALSE(shown(view->backButton()));
    EXPECT_TRUE(shown(view->skipButton()));
    EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Continue"));
    EXPECT_EQ(view->primaryButton()->trailing(), OnboardingButton::Trailing::returnGlyph);
    EXPECT_TRUE(key(Qt::Key_Left));
    EXPECT_EQ(onboarding->step(), OnboardingStep::tasks);
    EXPECT_FALSE(key(Qt::Key_A)) << "other keys are the panel's";
    EXPECT_FALSE(key(Qt::Key_Right, Qt::ControlModifier));
    EXPECT_EQ(onboarding->step(), OnboardingStep::tasks);
}

TEST_F(FlowView, ArrowsReturnAndTheButtonsMoveThroughTheSteps)
{
    show();
    EXPECT_TRUE(key(Qt::Key_Right));
    EXPECT_EQ(onboarding->step(), OnboardingStep::agents);
    EXPECT_TRUE(onboarding->isMovingForward());
    EXPECT_EQ(view->scene()->step(), OnboardingStep::agents);
    EXPECT_EQ(view->copy()->title()->text(), QStringLiteral("Works with your agents"));
    EXPECT_EQ(view->progress()->accessibleName(), QStringLiteral("Step 2 of 5"));
    EXPECT_TRUE(shown(view->backButton()));
    // The step here is agents, so this press reaches drafts; before the last step an auto-repeated
    // Return counts as next.
    EXPECT_TRUE(key(Qt::Key_Return, Qt::NoModifier, true)) << "a held Return walks on";
    EXPECT_EQ(onboarding->step(), OnboardingStep::drafts);
    EXPECT_TRUE(key(Qt::Key_Enter, Qt::KeypadModifier));
    EXPECT_EQ(onboarding->step(), OnboardingStep::results);
    EXPECT_TRUE(key(Qt::Key_Left));
    EXPECT_EQ(onboarding->step(), OnboardingStep::drafts);
    EXPECT_FALSE(onboarding->isMovingForward());
    // The moves were written to the memory as well as to the controller. After right, right, right
    // and left, the stored step is drafts, the step now shown.
    EXPECT_EQ(memory->steps.value(ViewAda), OnboardingStep::drafts);

    // The buttons are checked right after the click, without draining events, so the step has to
    // change within the click itself.
    QTest::mouseClick(view->primaryButton(), Qt::LeftButton);
    EXPECT_EQ(onboarding->step(), OnboardingStep::results);
    QTest::mouseClick(view->backButton(), Qt::LeftButton);
    EXPECT_EQ(onboarding->step(), OnboardingStep::drafts);
    // Skip goes from drafts straight to analytics, passing over results.
    QTest::mouseClick(view->skipButton(), Qt::LeftButton);
    EXPECT_EQ(onboarding->step(), OnboardingStep::analytics);
    EXPECT_TRUE(onboarding->isMovingForward()) << "Skip runs the forward transition";
    // Skip may still be fading out after the step changed, so its absence is checked once the
    // fades have ended.
    settle();
    EXPECT_FALSE(shown(view->skipButton())) << "no Skip on the last step";
    EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Enter Tandro"));
}

TEST_F(FlowView, OnTheLastStepOnlyAFreshReturnFinishesAndSavingTakesTheKeys)
{
    // Seeds the stored step, then resets and starts again, so that the controller takes its step
    // from the memory instead of walking there.
    memory->steps.insert(ViewAda, OnboardingStep::analytics);
    onboarding->reset();
    // The second start asks for the status again and needs an answer of its own, as SetUp's was
    // used up.
    remote->statusAnswers = {Answer::says(false)};
    test::run(onboarding->start(ViewAda));
    ASSERT_EQ(onboarding->step(), OnboardingStep::analytics);
    show();
    // The second of delay holds the save open until the clock moves, which leaves room to try keys
    // while saving. The false has no effect, because markCompleted ignores the completed value.
    remote->saveAnswers = {Answer::says(false, 1s)};

    EXPECT_TRUE(key(Qt::Key_Right));
    EXPECT_TRUE(key(Qt::Key_Return, Qt::NoModifier, true));
    // Both keys were taken, yet no request was made; the panel must not act on them either.
    EXPECT_TRUE(remote->saveCalls.isEmpty()) << "neither Right nor a held Return finishes";
    EXPECT_FALSE(key(Qt::Key_Return, Qt::ControlModifier));
    EXPECT_TRUE(remote->saveCalls.isEmpty());

    EXPECT_TRUE(key(Qt::Key_Return));
    // The key has started the save, and the remote is now waiting on the test clock. The checks
    // that follow hold for as long as the clock stands still.
    ASSERT_EQ(onboarding->completion(), OnboardingCompletion::saving);
    EXPECT_TRUE(key(Qt::Key_Return, Qt::NoModifier, true)) << "the held key that follows";
    EXPECT_TRUE(key(Qt::Key_Return));
    EXPECT_TRUE(key(Qt::Key_Enter, Qt::KeypadModifier));
    EXPECT_TRUE(key(Qt::Key_Left));
    EXPECT_TRUE(key(Qt::Key_Right));
    // One answer was scripted, so a second save would also fail inside the remote as an unscripted
    // request.
    EXPECT_EQ(remote->saveCalls.size(), 1) << "finished once";
    EXPECT_EQ(onboarding->step(), OnboardingStep::analytics) << "no move while saving";
    EXPECT_FALSE(view->primaryButton()->isEnabled());
    EXPECT_FALSE(view->backButton()->isEnabled());
    EXPECT_FALSE(view->topRow()->isEnabled());
    EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Saving…"));
    EXPECT_EQ(view->primaryButton()->trailing(), OnboardingButton::Trailing::spinner);
    EXPECT_TRUE(view->primaryButton()->isSpinning());
    // A disabled button ignores the click, so the pointer can't leave the step during a save any
    // more than the keys can.
    QTest::mouseClick(view->backButton(), Qt::LeftButton);
    EXPECT_EQ(onboarding->step(), OnboardingStep::analytics);

    // Moves the clock by exactly the scripted delay, which ends the remote's sleep. Draining then
    // lets the waiting save resume and report completion.
    clock.advance(1s);
    test::drainEvents();
    EXPECT_EQ(onboarding->phase(), OnboardingPhase::completed());
    EXPECT_FALSE(view->primaryButton()->isSpinning());
}

TEST_F(FlowView, AFailedSaveShowsAndAlertsItsNoticeAndBackClearsIt)
{
    QList<QObject *> alerts;
    // The observer holds a reference to the local list and is not tied to the fixture, so it has
    // to be cleared before the test ends.
    setAlertObserverForTesting([&alerts](QObject *object) { alerts.append(object); });
    onboarding->go(OnboardingStep::analytics);
    show();
    EXPECT_FALSE(shown(view->notice()));
    // The remote throws this sentence as an AppError, with no delay. The text is chosen so that it
    // would be easy to spot if it reached the notice.
    remote->saveAnswers = {Answer::fails("Offline.")};
    QTest::mouseClick(view->primaryButton(), Qt::LeftButton);
    test::drainEvents();
    ASSERT_EQ(onboarding->completion(), OnboardingCompletion::failed);
    EXPECT_TRUE(shown(view->notice()));
    EXPECT_EQ(view->notice()->text(),
              QStringLiteral("Couldn't save to your account. Check your connection and try again."));
    EXPECT_FALSE(view->notice()->text().contains(QStringLiteral("Offline"))) << "never the error's own text";
    EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Try again"));
    EXPECT_TRUE(view->primaryButton()->isEnabled());
    // Compares the whole list, so it checks both that there was one alert and that it came from
    // the notice.
    EXPECT_EQ(alerts, QList<QObject *>{view->notice()});
    clock.advance(2s); // the illustration at its end, for the picture
    save(QStringLiteral("flow-failed-light.png"));

    // Left on the last step is Back, and leaving clears the failure. The notice fades out, hence
    // the settle before it is expected to be hidden.
    EXPECT_TRUE(key(Qt::Key_Left));
    EXPECT_EQ(onboarding->completion(), OnboardingCompletion::idle);
    settle();
    EXPECT_FALSE(shown(view->notice()));
    // Hiding the notice must not raise another alert.
    EXPECT_EQ(alerts.size(), 1);
    setAlertObserverForTesting({});
}

TEST_F(FlowView, AShownFailureIsNotAnnouncedAgainAndTheKeysLeaveWithTheView)
{
    int alerts = 0;
    onboarding->go(OnboardingStep::analytics);
    remote->saveAnswers = {Answer::fails("Offline.")};
    // The save fails before a view exists, so the view meets the failure as its starting state and
    // not as a change.
    onboarding->finish();
    test::drainEvents();
    ASSERT_EQ(onboarding->completion(), OnboardingCompletion::failed);
    // Set after the failure and before show, so the count covers just what showing the view does.
    setAlertObserverForTesting([&alerts](QObject *) { ++alerts; });
    show();
    EXPECT_TRUE(shown(view->notice()));
    EXPECT_EQ(alerts, 0) << "shown with the failure already there";
    setAlertObserverForTesting({});

    // The interceptor is how the view gets keys from the panel's controller. It is set while the
    // view is shown, cleared on hide and set again on the next show; otherwise a hidden view would
    // go on moving the steps.
    EXPECT_TRUE(static_cast<bool>(controller.keyInterceptor()));
    view->hide();
    EXPECT_FALSE(static_cast<bool>(controller.keyInterceptor()));
    EXPECT_FALSE(key(Qt::Key_Left));
    view->show();
    EXPECT_TRUE(key(Qt::Key_Left));
}

TEST_F(FlowView, BecomingActiveAsksTheBackendOnceAndLetsAUserWhoFinishedElsewhereIn)
{
    show();
    // SetUp used the first status request, so the recheck on activation brings the count to 2.
    remote->statusAnswers = {Answer::says(false)};
    // Emits the signal by hand instead of relying on the window system. The application's real
    // state does not change, just the listeners are told.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    test::drainEvents();
    EXPECT_EQ(remote->statusCalls.size(), 2);
    EXPECT_EQ(onboarding->phase(), OnboardingPhase::required());
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    test::drainEvents();
    // Becoming inactive must not ask. No answer is left at this point, so a request would fail in
    // the remote as well.
    EXPECT_EQ(remote->statusCalls.size(), 2);
    remote->statusAnswers = {Answer::says(true)};
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    test::drainEvents();
    EXPECT_EQ(onboarding->phase(), OnboardingPhase::completed());
}

TEST_F(FlowView, EveryControlHasANameAndARoleAndTabFollowsReadingOrder)
{
    // The second step is chosen because Skip, Back and Continue are all present there, and the
    // progress reads 2 of 5.
    onboarding->go(OnboardingStep::agents);
    show();
    struct Case
    {
        QWidget *widget;
        const char *name;
        QAccessible::Role role;
    };
    const Case cases[] = {
        {view->skipButton(), "Skip", QAccessible::Button},
        {view->primaryButton(), "Continue", QAccessible::Button},
        {view->backButton(), "Back", QAccessible::Button},
        {view->progress(), "Step 2 of 5", QAccessible::StaticText},
        {view->copy()->title(), "Works with your agents", QAccessible::Heading},
        {view->scene(), "ChatGPT, Claude Code and Codex, each connected to Tandro.", QAccessible::Graphic},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(c.widget);
        // Stops the test before the pointer is used, should a widget have no accessible interface.
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(c.name));
        EXPECT_EQ(accessible->role(), c.role);
    }
    // The scene and the progress are each one item to a screen reader. Their name says it all, and
    // no parts inside are offered for reading.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view->scene())->childCount(), 0);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view->progress())->childCount(), 0);

    // Tab goes from Skip to the primary button and then to Back. These keys are sent to the
    // focused widget, not through the panel's key handling, so Space reaches Back as an ordinary
    // button press, from agents to tasks.
    view->skipButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view->skipButton(), Qt::Key_Tab);
    EXPECT_TRUE(view->primaryButton()->hasFocus());
    QTest::keyClick(view->primaryButton(), Qt::Key_Tab);
    EXPECT_TRUE(view->backButton()->hasFocus());
    QTest::keyClick(view->backButton(), Qt::Key_Space);
    EXPECT_EQ(onboarding->step(), OnboardingStep::tasks) << "Space presses the focused button";
}

TEST_F(FlowView, LaysOutTheColumnBesideTheSceneWithNothingCut)
{
    onboarding->go(OnboardingStep::results);
    show();
    settle();
    const QRect window = view->rect();
    EXPECT_EQ(view->size(), QSize(720, 480));
    // Brings the widget's rectangle into the view's coordinates first, since a widget's own
    // position is relative to its parent.
    const auto inWindow = [&](QWidget *widget) {
        return window.contains(QRect(widget->mapTo(view.get(), QPoint(0, 0)), widget->size()));
    };
    for (QWidget *widget : std::initializer_list<QWidget *>{view->primaryButton(), view->backButton(),
                                                            view->skipButton(), view->progress(), view->scene()}) {
        EXPECT_TRUE(inWindow(widget)) << widget->metaObject()->className();
    }
    const QRect primary(view->primaryButton()->mapTo(view.get(), QPoint(0, 0)), view->primaryButton()->size());
    const QRect back(view->backButton()->mapTo(view.get(), QPoint(0, 0)), view->backButton()->size());
    EXPECT_FALSE(primary.intersects(back));
    // QRect::right() is left + width - 1, so the extra 1 gives the true gap. A primary button
    // starting at 40 and 100 wide has right() 139; with Back at 150 the gap is 150 - 139 - 1 = 10.
    EXPECT_EQ(back.left() - primary.right() - 1, 10);
    EXPECT_EQ(primary.left(), OnboardingView::ColumnInset);
    const QPoint sceneOrigin = view->scene()->mapTo(view.get(), QPoint(0, 0));
    // The scene begins exactly where the text column ends.
    EXPECT_EQ(sceneOrigin.x(), OnboardingView::ColumnWidth);
    const QRectF frame = view->scene()->frameRect();
    EXPECT_DOUBLE_EQ(frame.width(), DemoScenes::MaxWidth);
    EXPECT_DOUBLE_EQ(frame.height(), DemoScenes::Height);
    EXPECT_GE(frame.left(), 30);
    for (OnboardingLabel *label : {view->copy()->title(), view->copy()->subtitle()}) {
        // heightForWidth is the height the wrapped text needs at the label's present width;
        // anything less would cut off a line. The next check keeps the label's right edge inside
        // the column's inset.
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        EXPECT_LE(label->mapTo(view.get(), QPoint(label->width(), 0)).x(),
                  OnboardingView::ColumnWidth - OnboardingView::ColumnInset);
    }
}

TEST_F(FlowView, AStepChangeSlidesForwardOrBackAndCrossFadesUnderReducedMotion)
{
    // The arguments are progress, forward and reduced motion. Over a 36 pixel slide, a quarter of
    // the way in, the new step is still 36 × 0.75 = 27 to the right and the old one has gone 36 ×
    // 0.25 = 9 to the left. The opacities are 0.25 and 0.75.
    const auto forward = OnboardingTransition::frame(0.25, true, false);
    EXPECT_DOUBLE_EQ(forward.incomingOffset, 27);
    EXPECT_DOUBLE_EQ(forward.outgoingOffset, -9);
    EXPECT_DOUBLE_EQ(forward.incomingOpacity, 0.25);
    EXPECT_DOUBLE_EQ(forward.outgoingOpacity, 0.75);
    // Going back flips the signs of both offsets.
    const auto back = OnboardingTransition::frame(0.25, false, false);
    EXPECT_DOUBLE_EQ(back.incomingOffset, -27);
    EXPECT_DOUBLE_EQ(back.outgoingOffset, 9);
    // Reduced motion drops the offsets but keeps the same fade.
    const auto fade = OnboardingTransition::frame(0.25, true, true);
    EXPECT_DOUBLE_EQ(fade.incomingOffset, 0);
    EXPECT_DOUBLE_EQ(fade.outgoingOffset, 0);
    EXPECT_DOUBLE_EQ(fade.incomingOpacity, 0.25);
    // At the end the new step is in place and opaque, and the old one is a full 36 to the left and
    // transparent.
    EXPECT_EQ(OnboardingTransition::frame(1, true, false), (OnboardingTransition::Frame{0, 1, -36, 0}));

    show();
    key(Qt::Key_Right);
    EXPECT_TRUE(view->sceneTransition()->isRunning());
    EXPECT_TRUE(view->copyTransition()->isRunning());
    // Going forward, the new scene comes in from the right. How far it has come depends on real
    // time, so the check is just that it is not left of its place.
    EXPECT_GE(view->sceneTransition()->currentFrame().incomingOffset, 0);
    // A frame a third of the way through, as a HiDPI screen shows it, for a person to look at.
    for (QVariantAnimation *animation : view->findChildren<QVariantAnimation *>()) {
        if (animation->state() == QAbstractAnimation::Running) {
            // Sets the time by hand, so the picture does not depend on how fast the machine is. No
            // events are processed before the render, so the animations stay there.
            animation->setCurrentTime(150);
        }
    }
    // Twice the pixels with a ratio of 2 keeps the logical size: 1440 by 960 pixels show the 720
    // by 480 window.
    QImage frame(host->size() * 2, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(2);
    frame.fill(Qt::transparent);
    host->render(&frame);
    EXPECT_TRUE(frame.save(QDir(QCoreApplication::applicationDirPath()).filePath("flow-transition-light@2x.png")));
    settle();
    EXPECT_EQ(view->scene()->pos().x(), 0);
}

// The incoming step's content fades through a picture kept between frames; it must draw what Qt's opacity effect
// draws, pixel for pixel, at the window's pixel ratio and at twice it, for a child placed anywhere, and show each
// frame's content, not the first frame's.
TEST(OnboardingTransitionPictures, TheKeptOpacityDrawsWhatTheOpacityEffectDraws)
{
    TestClock clock; // outlives the illustration, whose clock it is
    QWidget host;
    host.setPalette(lightPalette());
    host.setAutoFillBackground(true);
    host.resize(360, 240);
    auto *content = new QWidget(&host);
    content->setAttribute(Qt::WA_TranslucentBackground);
    content->setGeometry(17, 23, 300, 200);
    auto *copy = new OnboardingCopy(OnboardingStep::drafts, Qt::AlignLeft, content);
    copy->setGeometry(5, 7, 280, 120);
    auto *scene = new OnboardingScene(OnboardingStep::agents, content, &test::usualMotion(), clock);
    // Starting at 90 and 270 high, the scene reaches down to 360 in a content widget 200 high. The
    // kept picture therefore also has to cut off content at the widget's edge as Qt's effect does.
    scene->setGeometry(0, 90, 300, 270);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    clock.advance(3s); // the illustration at its last stage, easing into it
    ASSERT_EQ(scene->stage(), scene->finalStage());

    // Renders the whole host, so a wrongly placed picture shows up as well as a wrongly blended
    // one. A new QImage has undefined pixels, hence the fill before two pictures are compared.
    const auto picture = [&](int ratio) {
        QImage image(host.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        host.render(&image);
        return image;
    };
    const auto qtEffect = [&](double opacity, int ratio) {
        auto *effect = new QGraphicsOpacityEffect;
        effect->setOpacity(opacity);
        // setGraphicsEffect takes ownership and deletes the effect set before. Each call here thus
        // ends the life of the kept effect, which must not be used afterwards.
        content->setGraphicsEffect(effect);
        return picture(ratio);
    };
    for (const int ratio : {1, 2}) {
        // The values 0 and 1 are the ends, where an opacity effect can skip blending; the two
        // between need real blending and rounding.
        for (const double opacity : {0.0, 0.37, 0.8, 1.0}) {
            SCOPED_TRACE(QStringLiteral("ratio %1, opacity %2").arg(ratio).arg(opacity).toStdString());
            // Drawn before the kept effect is installed, because a widget holds one effect at a
            // time.
            const QImage expected = qtEffect(opacity, ratio);
            auto *kept = new KeptOpacityEffect(content);
            kept->setOpacity(opacity);
            content->setGraphicsEffect(kept);
            EXPECT_TRUE(picture(ratio) == expected);
            if (opacity == 0.37) {
                EXPECT_TRUE(picture(ratio) == expected) << "a second frame from the kept picture";
                // Moves the copy, renders, then moves it back. The first check shows that the move
                // changes the picture at all; the second repeats the move under Qt's effect to get
                // the right picture. The last move restores the position for the next round.
                copy->move(copy->pos() + QPoint(9, 4));
                const QImage moved = picture(ratio);
                copy->move(copy->pos() - QPoint(9, 4));
                EXPECT_FALSE(moved == expected) << "the frame should show the moved copy";
                copy->move(copy->pos() + QPoint(9, 4));
                EXPECT_TRUE(moved == qtEffect(opacity, ratio));
                copy->move(copy->pos() - QPoint(9, 4));
            }
        }
    }
}

// The old step's picture is drawn at the device's pixel ratio; for a whole multiple of its own it repeats each pixel,
// which must be what Qt's nearest-pixel scale gives, and any other ratio takes that scale.
TEST(OnboardingTransitionPictures, APictureAtAnotherRatioIsItsNearestPixelScale)
{
    // 36 by 22 becomes 72 by 44 at ratio 2, 108 by 66 at 3 and 54 by 33 at 1.5, so no size needs
    // rounding.
    QImage source(36, 22, QImage::Format_ARGB32_Premultiplied); // whole pixels at each ratio
    // The fixed seed gives the same picture on each run. Random colours and alpha make
    // neighbouring pixels differ, so a repeated or shifted pixel is noticed.
    QRandomGenerator random(11);
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            source.setPixelColor(
                x, y,
                QColor::fromRgb(random.bounded(256), random.bounded(256), random.bounded(256), random.bounded(256)));
        }
    }
    const QPixmap picture = QPixmap::fromImage(source);
    for (const qreal ratio : {2.0, 3.0, 1.5}) {
        SCOPED_TRACE(ratio);
        const QPixmap scaled = OnboardingTransition::atPixelRatio(picture, ratio);
        const QImage expected =
            picture.scaled((QSizeF(picture.size()) * ratio).toSize(), Qt::IgnoreAspectRatio, Qt::FastTransformation)
                .toImage();
        EXPECT_EQ(scaled.devicePixelRatio(), ratio);
        // The picture has more pixels but must take up the same space: 54 by 33 at ratio 1.5 is
        // still 36 by 22.
        EXPECT_EQ(scaled.deviceIndependentSize(), QSizeF(picture.size()));
        // QImage's comparison treats different formats as unequal, so both sides are brought to
        // one format first.
        EXPECT_TRUE(scaled.toImage().convertToFormat(expected.format()) == expected);
    }
}

TEST_F(FlowView, SavesPicturesInLightAndDark)
{
    const auto reduced = test::ReducedMotion::make();
    if (!reduced) {
        GTEST_SKIP() << "no private bus for a desktop portal";
    }
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QString suffix = scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
        // The previous round ends on analytics, so the step is set back before the new view is
        // built.
        onboarding->go(OnboardingStep::tasks);
        show(reduced->motion.get(), scheme);
        save(QStringLiteral("flow-tasks-%1.png").arg(suffix));
        onboarding->go(OnboardingStep::results);
        save(QStringLiteral("flow-results-%1.png").arg(suffix));
        onboarding->go(OnboardingStep::analytics);
        save(QStringLiteral("flow-analytics-%1.png").arg(suffix));
        // The view was given a raw pointer to the motion that reduced owns. That object ends with
        // this test body, before TearDown, so the view is dropped here.
        view.reset();
    }
}

TEST(LoadingView, ShowsItsIndicatorOnlyAfterHalfASecond)
{
    TestClock clock;
    // Declared after the clock, so the view is destroyed first.
    OnboardingLoadingView view(nullptr, clock, &test::usualMotion());
    view.resize(720, 480);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_FALSE(view.isSlow());
    EXPECT_FALSE(view.indicator()->isVisible());
    EXPECT_FALSE(view.indicator()->isTurning()) << "nothing turns while it is not wanted";
    // 499 ms and then 1 ms pin the limit from both sides: still invisible just before 500 ms,
    // visible exactly at it.
    clock.advance(499ms);
    test::drainEvents();
    EXPECT_FALSE(view.isSlow());
    EXPECT_FALSE(view.indicator()->isVisible());
    clock.advance(1ms);
    test::drainEvents();
    EXPECT_TRUE(view.isSlow());
    EXPECT_TRUE(view.indicator()->isVisible());
    EXPECT_TRUE(view.indicator()->isTurning());
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(view.indicator());
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Loading your account"));
    EXPECT_EQ(accessible->role(), QAccessible::ProgressBar);

    // Hiding stops the spinner, and the next show starts the wait afresh instead of remembering
    // that the last one was slow.
    view.hide();
    EXPECT_FALSE(view.indicator()->isTurning());
    view.show();
    EXPECT_FALSE(view.isSlow()) << "each show starts invisible";
    EXPECT_FALSE(view.indicator()->isVisible());
    view.hide();
    test::drainEvents();
    // The second show had begun a new wait. Hiding must take it off the clock, so that the later
    // advance cannot make the hidden view slow.
    EXPECT_EQ(clock.pendingCount(), 0) << "the wait went with the view";
    clock.advance(1s);
    test::drainEvents();
    EXPECT_FALSE(view.isSlow());
}

TEST(UnavailableView, TryAgainRunsOnceAtATimeAndSignOutEachTime)
{
    int retries = 0;
    int signOuts = 0;
    TestClock clock;
    // Stays suspended until the clock moves, which keeps the retry under way while the further
    // clicks arrive. It refers to the counter and the clock, so both are declared before the view.
    const auto retry = [&]() -> QCoro::Task<> {
        ++retries;
        // This token is not cancelled, so the clock alone ends the wait. It is a named variable
        // for the reason given in the scripted remote: GCC 12 destroys temporaries in an awaited
        // call twice.
        const CancelToken never;
        co_await sleepFor(clock, 1s, never);
    };
    const auto signOut = [&]() -> QCoro::Task<> {
        ++signOuts;
        co_return;
    };
    OnboardingUnavailableView view(QStringLiteral("Couldn't reach Tandro: the connection was refused."), retry, signOut,
                                   nullptr, &test::usualMotion());
    view.resize(720, 480);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.retryButton()->text(), QStringLiteral("Try again"));
    // The first click starts the retry, and the second click and the double click must be ignored
    // while it waits.
    QTest::mouseClick(view.retryButton(), Qt::LeftButton);
    QTest::mouseClick(view.retryButton(), Qt::LeftButton);
    QTest::mouseDClick(view.retryButton(), Qt::LeftButton);
    EXPECT_EQ(retries, 1);
    EXPECT_TRUE(view.isRetrying());
    EXPECT_EQ(view.retryButton()->text(), QStringLiteral("Trying…"));
    EXPECT_FALSE(view.retryButton()->isEnabled());
    clock.advance(1s);
    test::drainEvents();
    EXPECT_FALSE(view.isRetrying());
    EXPECT_EQ(view.retryButton()->text(), QStringLiteral("Try again"));
    EXPECT_TRUE(view.retryButton()->isEnabled());

    // Sign out finishes at once, so two clicks give two calls. The button is not held back as the
    // retry button is.
    QTest::mouseClick(view.signOutButton(), Qt::LeftButton);
    QTest::mouseClick(view.signOutButton(), Qt::LeftButton);
    test::drainEvents();
    EXPECT_EQ(signOuts, 2);

    struct Case
    {
        QWidget *widget;
        const char *name;
        QAccessible::Role role;
    };
    // Checked after the retry has ended, when the button's name is "Try again" once more and no
    // longer "Trying…".
    const Case cases[] = {
        {view.retryButton(), "Try again", QAccessible::Button},
        {view.signOutButton(), "Sign out", QAccessible::Button},
        {view.title(), "Can't reach your account", QAccessible::Heading},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(c.widget);
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(c.name));
        EXPECT_EQ(accessible->role(), c.role);
    }
    view.retryButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view.retryButton(), Qt::Key_Tab);
    EXPECT_TRUE(view.signOutButton()->hasFocus());
    // Tab reached Sign out, and Space presses it: the third sign-out after the two clicks.
    QTest::keyClick(view.signOutButton(), Qt::Key_Space);
    test::drainEvents();
    EXPECT_EQ(signOuts, 3);
}

TEST(OnboardingViews, SaveLoadingAndUnavailablePicturesInLightAndDark)
{
    const auto reduced = test::ReducedMotion::make();
    if (!reduced) {
        GTEST_SKIP() << "no private bus for a desktop portal";
    }
    const QDir folder(QCoreApplication::applicationDirPath());
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QString suffix = scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
        // A new clock for each scheme, declared before the host so that it outlives the loading
        // view inside it.
        TestClock clock;
        const auto loadingHost = test::panelHost(scheme);
        // The host is the parent and deletes the view, so the plain pointer needs no delete.
        auto *loading = new OnboardingLoadingView(loadingHost.get(), clock, reduced->motion.get());
        loadingHost->layout()->addWidget(loading);
        loadingHost->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(loadingHost.get()));
        clock.advance(500ms);
        test::drainEvents();
        // The indicator appears after the half second but fades in; the picture waits until the
        // fade's effect is gone.
        test::waitUntil([&] { return loading->indicator()->graphicsEffect() == nullptr; });
        EXPECT_TRUE(loadingHost->grab().save(folder.filePath(QStringLiteral("loading-%1.png").arg(suffix))));

        // Stands for both retry and sign out, as no button is pressed here.
        const auto nothing = []() -> QCoro::Task<> { co_return; };
        const auto unavailableHost = test::panelHost(scheme);
        auto *unavailable =
            new OnboardingUnavailableView(QStringLiteral("Couldn't reach Tandro: the server didn't answer in time."),
                                          nothing, nothing, unavailableHost.get(), reduced->motion.get());
        unavailableHost->layout()->addWidget(unavailable);
        unavailableHost->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(unavailableHost.get()));
        const QRect window = unavailable->rect();
        for (QWidget *widget : std::initializer_list<QWidget *>{unavailable->retryButton(),
                                                                unavailable->signOutButton(), unavailable->message()}) {
            EXPECT_TRUE(window.contains(QRect(widget->mapTo(unavailable, QPoint(0, 0)), widget->size())));
        }
        EXPECT_EQ(unavailable->message()->width(), OnboardingUnavailableView::MessageWidth);
        for (auto *label : unavailable->findChildren<OnboardingLabel *>()) {
            // The height must hold the wrapped text, and the width must hold the whole text on one
            // line. The second check is stricter than not being cut: it fails if a label breaks a
            // sentence that would fit.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
            EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance(label->text()))
                << "wrapped though it fits: " << label->text().toStdString();
        }
        EXPECT_TRUE(unavailableHost->grab().save(folder.filePath(QStringLiteral("unavailable-%1.png").arg(suffix))));
    }
}

} // namespace
} // namespace tandro
