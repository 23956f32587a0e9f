// The main panel's root over a scripted session, a scripted onboarding backend on a test clock and the real panel
// controller: every situation's page, the user-id task, the Store attached only once the onboarding counts as done
// (never during a Cancel of a reset, a fresh one for the same user after a sign-out), which switches run along the
// slow spring, the cross-fade stopping when the panel hides, and a picture of the spinner.
#include "onboarding/RootView.h"

#include "OnboardingTestSupport.h"
#include "ScriptedSession.h"
#include "onboarding/OnboardingButton.h"
#include "onboarding/OnboardingController.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/RootFade.h"
#include "onboarding/SignInView.h"
#include "platform/DefaultsStore.h"
#include "store/Store.h"
#include "ui/Appearance.h"
#include "ui/PanelGlass.h"
#include "ui/ScriptedPortal.h"
#include "workspace/WorkspaceController.h"
#include "workspace/WorkspaceView.h"

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using Answer = test::ScriptedOnboardingRemote::Answer;
using test::ScriptedSession;

const QUuid RootAda = QUuid::fromString(QString::fromLatin1(ScriptedSession::UserA));
const QUuid RootGrace = QUuid::fromString(QString::fromLatin1(ScriptedSession::UserB));

Answer rootAnswers(bool completed, Nanoseconds delay = Nanoseconds(0))
{
    return Answer{completed, std::nullopt, delay, false};
}

Answer rootFails(const char *sentence)
{
    return Answer{false, QString::fromUtf8(sentence), Nanoseconds(0), false};
}

// The pages the root went through, and whether each switch ran along the slow spring.
class PageLog
{
public:
    explicit PageLog(RootView &root)
    {
        QObject::connect(&root, &RootView::pageChanged, &root, [this](RootPage page, bool animated) {
            pages.append(page);
            animations.append(animated);
        });
    }

    QList<RootPage> pages;
    QList<bool> animations;
};

class RootViewTest : public ::testing::Test
{
protected:
    RootViewTest()
        : remote(std::make_shared<test::ScriptedOnboardingRemote>(clock))
        , memory(std::make_shared<test::MemoryOnboardingMemory>())
        , controller(StoreOptions{dataFolder.path(), &clock, auth.client.get()})
    {
        frame.setFixedSize(720, 480);
        frame.setPalette(lightPalette());
    }

    ~RootViewTest() override
    {
        root.reset();
        controller.attachStore(std::nullopt);
        test::drainEvents();
    }

    RootView &makeRoot(bool shown = false)
    {
        root = std::make_unique<RootView>(
            *auth.session, controller,
            RootViewOptions{
                remote, memory, &clock, QStringLiteral("/tmp/outbox.jsonl"), &test::usualMotion(), nullptr, {}},
            &frame);
        if (shown) {
            frame.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
        }
        return *root;
    }

    // Lets queued work (the attach, the onboarding's answers that need no time) run.
    static void settle() { test::drainEvents(); }

    bool waitForPage(RootPage page) const
    {
        return test::waitUntil([this, page] {
            test::drainEvents();
            return root->page() == page;
        });
    }

    // The root's sign-in screen with a code on its way to Ada, her code form showing.
    SignInController *codeFormOnScreen() const
    {
        auto *signIn = qobject_cast<SignInView *>(root->pageWidget());
        if (signIn == nullptr) {
            ADD_FAILURE() << "the sign-in screen is not showing";
            return nullptr;
        }
        SignInController &form = signIn->controller();
        form.setEmail(QStringLiteral("ada@example.com"));
        form.setMode(SignInMode::forgot);
        form.sendCode();
        EXPECT_TRUE(test::waitUntil([&form] { return !form.isBusy(); }));
        return &form;
    }

    ScriptedSession auth;
    QTemporaryDir dataFolder;
    TestClock clock;
    std::shared_ptr<test::ScriptedOnboardingRemote> remote;
    std::shared_ptr<test::MemoryOnboardingMemory> memory;
    WorkspaceController controller;
    QWidget frame;
    std::unique_ptr<RootView> root;
};

TEST_F(RootViewTest, EverySituationShowsItsPage)
{
    RootView &view = makeRoot();
    EXPECT_EQ(view.size(), QSize(720, 480));

    // Not ready, nobody: the spinner; the user-id task does nothing yet.
    EXPECT_EQ(view.page(), RootPage::startingSpinner);
    EXPECT_FALSE(controller.showsWorkspace()) << "the list's keys act only while its page shows";
    EXPECT_EQ(view.onboarding().generation(), 0);
    EXPECT_TRUE(remote->askedFor.isEmpty());

    // Ready, nobody: the sign-in screen, a fresh one with every field empty.
    auth.start();
    ASSERT_TRUE(waitForPage(RootPage::signIn));
    auto *signIn = qobject_cast<SignInView *>(view.pageWidget());
    ASSERT_NE(signIn, nullptr);
    EXPECT_EQ(signIn->controller().email(), QString());
    EXPECT_FALSE(controller.showsWorkspace());

    // A user whose check is under way: the loading view; the backend says she still has the onboarding to do.
    remote->statusAnswers = {rootAnswers(false, 1s)};
    auth.signIn(ScriptedSession::UserA);
    ASSERT_TRUE(waitForPage(RootPage::loading));
    EXPECT_EQ(remote->askedFor, QList<QUuid>{RootAda});
    clock.advance(1s);
    ASSERT_TRUE(waitForPage(RootPage::onboarding));
    EXPECT_EQ(controller.store(), nullptr);
    EXPECT_FALSE(controller.showsWorkspace());

    // She finishes elsewhere: completed, the store spinner, then her Store attached and handed to the session.
    remote->statusAnswers = {rootAnswers(true)};
    test::run(view.onboarding().recheck());
    settle();
    ASSERT_TRUE(waitForPage(RootPage::workspace));
    ASSERT_NE(controller.store(), nullptr);
    EXPECT_EQ(controller.store()->userId(), RootAda);
    EXPECT_TRUE(controller.showsWorkspace());

    // The account can't be reached for another user without the flag: unavailable, with the sentence.
    remote->statusAnswers = {rootFails("Couldn't reach Tandro."), rootFails("Couldn't reach Tandro: still away.")};
    auth.signIn(ScriptedSession::UserB);
    settle();
    EXPECT_NE(view.page(), RootPage::workspace); // never Ada's tasks under Grace
    EXPECT_FALSE(controller.showsWorkspace()) << "nor her list's keys, with her Store still attached";
    EXPECT_NE(controller.store(), nullptr);
    clock.advance(OnboardingController::RetryDelay);
    ASSERT_TRUE(waitForPage(RootPage::unavailable));
    EXPECT_EQ(view.onboarding().phase(RootGrace).message, QStringLiteral("Couldn't reach Tandro: still away."));
}

TEST_F(RootViewTest, AStoreIsAttachedOnlyForTheSignedInUsersCompletedOnboarding)
{
    RootView &view = makeRoot();
    PageLog log(view);
    auth.start();
    ASSERT_TRUE(waitForPage(RootPage::signIn));

    // Ada finished on this machine: straight to the store spinner and her workspace, never the loading view, while
    // the controller's check runs in the background.
    memory->confirmed.insert(RootAda);
    remote->statusAnswers = {rootAnswers(true, 5s)};
    QSignalSpy stores(&controller, &WorkspaceController::storeChanged);
    auth.signIn(ScriptedSession::UserA);
    ASSERT_TRUE(waitForPage(RootPage::workspace));
    EXPECT_FALSE(log.pages.contains(RootPage::loading));
    EXPECT_EQ(stores.count(), 1);
    const QPointer<Store> first = controller.store();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->userId(), RootAda);

    // Grace signs in on the same panel: the spinner until her own Store, which replaces Ada's.
    memory->confirmed.insert(RootGrace);
    remote->statusAnswers = {rootAnswers(true)};
    log.pages.clear();
    auth.signIn(ScriptedSession::UserB);
    ASSERT_TRUE(waitForPage(RootPage::workspace));
    EXPECT_EQ(log.pages, QList<RootPage>({RootPage::storeSpinner, RootPage::workspace}));
    ASSERT_NE(controller.store(), nullptr);
    EXPECT_EQ(controller.store()->userId(), RootGrace);
    settle();
    EXPECT_TRUE(first.isNull()); // dropped once the event loop ran

    // Signing out drops the Store at once; signing in again as the same user gets a fresh one, never the closed one.
    const QPointer<Store> graces = controller.store();
    test::run(auth.session->signOut());
    ASSERT_TRUE(waitForPage(RootPage::signIn));
    EXPECT_EQ(controller.store(), nullptr);
    remote->statusAnswers = {rootAnswers(true)};
    auth.signIn(ScriptedSession::UserB);
    ASSERT_TRUE(waitForPage(RootPage::workspace));
    ASSERT_NE(controller.store(), nullptr);
    EXPECT_NE(controller.store(), graces.data());
    EXPECT_FALSE(controller.store()->isClosed());
}

TEST_F(RootViewTest, AClosedStoreShowsAsNoneAndIsNeverAttachedOver)
{
    RootView &view = makeRoot();
    auth.start();
    memory->confirmed.insert(RootAda);
    remote->statusAnswers = {rootAnswers(true)};
    auth.signIn(ScriptedSession::UserA);
    ASSERT_TRUE(waitForPage(RootPage::workspace));
    const QPointer<Store> store = controller.store();

    // A sign-out's first step closes the Store while the user is still signed in: no workspace over it, and no
    // fresh Store made for the user leaving.
    store->close();
    remote->statusAnswers = {rootAnswers(true)};
    test::run(view.onboarding().start(RootGrace)); // any change the root follows
    settle();
    EXPECT_EQ(view.page(), RootPage::storeSpinner);
    EXPECT_EQ(controller.store(), store.data());

    // The sign-out ends: the Store goes with the user id; the same user signing in again gets a fresh one.
    test::run(auth.session->signOut());
    ASSERT_TRUE(waitForPage(RootPage::signIn));
    settle();
    EXPECT_TRUE(store.isNull());
    remote->statusAnswers = {rootAnswers(true)};
    auth.signIn(ScriptedSession::UserA);
    ASSERT_TRUE(waitForPage(RootPage::workspace));
    ASSERT_NE(controller.store(), nullptr);
    EXPECT_FALSE(controller.store()->isClosed());
}

TEST_F(RootViewTest, CancellingAResetNeverShowsTheWorkspaceOrAttachesAStore)
{
    RootView &view = makeRoot();
    PageLog log(view);
    auth.start();
    ASSERT_TRUE(waitForPage(RootPage::signIn));
    memory->confirmed.insert(RootAda); // she would go straight to her workspace

    QWidget *const signIn = view.pageWidget();
    SignInController *const code = codeFormOnScreen();
    ASSERT_NE(code, nullptr);
    SignInController &form = *code;
    remote->statusAnswers = {rootAnswers(true)};
    QSignalSpy stores(&controller, &WorkspaceController::storeChanged);
    form.setCode(QStringLiteral("12345678"));
    ASSERT_TRUE(test::waitUntil([this] { return auth.session->needsNewPassword(); }));
    settle();

    // The code signed her in; the new-password form stays up on the same screen while her check runs.
    EXPECT_EQ(view.page(), RootPage::signIn);
    EXPECT_EQ(view.pageWidget(), signIn);
    EXPECT_EQ(form.form(), SignInForm::newPassword);
    EXPECT_EQ(remote->askedFor, QList<QUuid>{RootAda});

    // Cancel: the sign-out ends the reset; nothing of Ada's opens meanwhile.
    form.cancelReset();
    ASSERT_TRUE(test::waitUntil([this] { return !auth.session->userId().has_value(); }));
    settle();
    EXPECT_FALSE(auth.session->isResettingPassword());
    EXPECT_EQ(view.page(), RootPage::signIn);
    EXPECT_FALSE(log.pages.contains(RootPage::workspace));
    EXPECT_FALSE(log.pages.contains(RootPage::storeSpinner));
    EXPECT_EQ(stores.count(), 0);
    EXPECT_EQ(controller.store(), nullptr);
}

TEST_F(RootViewTest, AResetByCodeEndsInTheUsersPhaseWithoutTheSignInFormAgain)
{
    RootView &view = makeRoot();
    PageLog log(view);
    auth.start();
    ASSERT_TRUE(waitForPage(RootPage::signIn));
    SignInController *const code = codeFormOnScreen();
    ASSERT_NE(code, nullptr);
    SignInController &form = *code;
    remote->statusAnswers = {rootAnswers(false)};
    form.setCode(QStringLiteral("12345678"));
    ASSERT_TRUE(test::waitUntil([this] { return auth.session->needsNewPassword(); }));
    settle();
    log.pages.clear();
    form.setNewPassword(QStringLiteral("brand new"));
    form.savePassword();
    ASSERT_TRUE(waitForPage(RootPage::onboarding));
    EXPECT_EQ(log.pages, QList<RootPage>{RootPage::onboarding});
}

TEST_F(RootViewTest, TheUserIdTaskStartsResetsAndCancelsTheRunBeforeIt)
{
    RootView &view = makeRoot();
    auth.start();
    ASSERT_TRUE(waitForPage(RootPage::signIn));
    EXPECT_EQ(view.onboarding().generation(), 0); // ready without a user changed no user id: nothing ran

    // Ada's check hangs; Grace signs in on the same panel: Ada's run is cancelled, Grace's asked.
    remote->statusAnswers = {rootAnswers(true, 30s), rootAnswers(false)};
    auth.signIn(ScriptedSession::UserA);
    settle();
    ASSERT_EQ(view.onboarding().userId(), RootAda);
    auth.signIn(ScriptedSession::UserB);
    ASSERT_TRUE(waitForPage(RootPage::onboarding));
    EXPECT_EQ(view.onboarding().userId(), RootGrace);
    EXPECT_EQ(remote->askedFor, QList<QUuid>({RootAda, RootGrace}));
    clock.advance(30s); // Ada's answer would have come now
    settle();
    EXPECT_EQ(view.onboarding().userId(), RootGrace);
    EXPECT_EQ(view.page(), RootPage::onboarding);

    // Signing out resets the controller.
    const qint64 before = view.onboarding().generation();
    test::run(auth.session->signOut());
    ASSERT_TRUE(waitForPage(RootPage::signIn));
    EXPECT_GT(view.onboarding().generation(), before);
    EXPECT_FALSE(view.onboarding().userId().has_value());
}

TEST_F(RootViewTest, OnlyAChangeOfTheUsersPhaseSwitchesAlongTheSlowSpring)
{
    RootView &view = makeRoot(true);
    PageLog log(view);
    auth.start();
    ASSERT_TRUE(waitForPage(RootPage::signIn));
    auto *signIn = qobject_cast<SignInView *>(view.pageWidget());
    ASSERT_NE(signIn, nullptr);
    EXPECT_EQ(frame.focusWidget(), static_cast<QWidget *>(signIn->emailField()));
    memory->confirmed.insert(RootAda);
    remote->statusAnswers = {rootAnswers(true)};
    auth.signIn(ScriptedSession::UserA);
    ASSERT_TRUE(waitForPage(RootPage::workspace));
    // The workspace takes the keyboard into its field.
    ASSERT_NE(view.workspace(), nullptr);
    EXPECT_EQ(frame.focusWidget(), static_cast<QWidget *>(view.workspace()->searchField()));
    EXPECT_EQ(log.pages, QList<RootPage>({RootPage::signIn, RootPage::storeSpinner, RootPage::workspace}));
    // Ready: no user, no phase; signed in: the phase appears; attached: the phase unchanged.
    EXPECT_EQ(log.animations, QList<bool>({false, true, false}));

    // The animated switch fades the page left behind out over the new one; hiding the panel stops it.
    test::run(auth.session->signOut());
    ASSERT_TRUE(waitForPage(RootPage::signIn));
    EXPECT_TRUE(log.animations.last());
    ASSERT_NE(view.fade(), nullptr);
    EXPECT_TRUE(view.fade()->isRunning());
    EXPECT_TRUE(view.fade()->testAttribute(Qt::WA_TransparentForMouseEvents));
    frame.hide();
    EXPECT_FALSE(view.fade()->isRunning());
    EXPECT_FALSE(view.fade()->isVisible());
    EXPECT_EQ(view.fade()->opacity(), 0.0);

    // Shown again, the next switch of phase fades to its end and leaves nothing running.
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    remote->statusAnswers = {rootAnswers(true)};
    auth.signIn(ScriptedSession::UserA);
    ASSERT_TRUE(waitForPage(RootPage::workspace));
    EXPECT_TRUE(test::waitUntil([&view] { return !view.fade()->isRunning(); }));
    EXPECT_FALSE(view.fade()->isVisible());
}

TEST_F(RootViewTest, TheKeyboardStartsAtTheTopOfTheNextPage)
{
    RootView &view = makeRoot(true);
    auth.start();
    ASSERT_TRUE(waitForPage(RootPage::signIn));
    auto *signIn = qobject_cast<SignInView *>(view.pageWidget());
    ASSERT_NE(signIn, nullptr);
    EXPECT_EQ(frame.focusWidget(), static_cast<QWidget *>(signIn->emailField()));

    // The flow picks no control itself: the keyboard stays with the root, so the first Tab reaches Skip rather than
    // whatever control the stack would have given the keyboard on its own.
    remote->statusAnswers = {rootAnswers(false)};
    auth.signIn(ScriptedSession::UserA);
    ASSERT_TRUE(waitForPage(RootPage::onboarding));
    EXPECT_EQ(frame.focusWidget(), static_cast<QWidget *>(&view));
    auto *flow = qobject_cast<OnboardingView *>(view.pageWidget());
    ASSERT_NE(flow, nullptr);
    QTest::keyClick(&frame, Qt::Key_Tab);
    EXPECT_EQ(frame.focusWidget(), static_cast<QWidget *>(flow->skipButton()));
}

TEST_F(RootViewTest, UnavailableOffersTryAgainAndSignOut)
{
    RootView &view = makeRoot();
    auth.start();
    remote->statusAnswers = {rootFails("Couldn't reach Tandro."), rootFails("Couldn't reach Tandro.")};
    auth.signIn(ScriptedSession::UserA);
    settle();
    clock.advance(OnboardingController::RetryDelay);
    ASSERT_TRUE(waitForPage(RootPage::unavailable));

    // "Try again" checks the same user once more.
    remote->statusAnswers = {rootAnswers(false)};
    test::run(view.onboarding().start(RootAda));
    ASSERT_TRUE(waitForPage(RootPage::onboarding));
    EXPECT_EQ(remote->askedFor, QList<QUuid>({RootAda, RootAda, RootAda}));
}

// The spinner of a session still starting, as a person sees it on the panel's glass, in light and dark.
TEST_F(RootViewTest, SavesAPictureOfTheSpinner)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        QTemporaryDir folder;
        DefaultsStore defaults(folder.filePath(QStringLiteral("defaults.json")));
        AppearanceSettings settings(defaults);
        QWidget panel;
        panel.setPalette(scheme == ColorScheme::dark ? darkPalette() : lightPalette());
        panel.setAttribute(Qt::WA_TranslucentBackground);
        panel.setFixedSize(720, 480);
        (new GlassBackground(22, 0, settings, &panel))->setGeometry(panel.rect());
        RootView view(*auth.session, controller,
                      RootViewOptions{remote, memory, &clock, QString(), &test::usualMotion(), nullptr, {}}, &panel);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        ASSERT_EQ(view.page(), RootPage::startingSpinner);
        QImage picture(panel.size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        panel.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        const QString name = scheme == ColorScheme::dark ? QStringLiteral("root-spinner-dark.png")
                                                         : QStringLiteral("root-spinner-light.png");
        ASSERT_TRUE(picture.save(QDir(QCoreApplication::applicationDirPath()).filePath(name)));
    }
}

} // namespace
} // namespace tandro
