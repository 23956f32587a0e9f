// Start-up against the local service with a listener that records what it is told: the steps in order, the user
// handed over at once and on every sign-in and sign-out, a sign-out that waits for the listener's wind-down while
// the user is still signed in, the panel's root attaching the user's Store once the onboarding is done, reset links
// that show the panel, and the one quit path.
#include "app/AppShell.h"

#include "ClockGate.h"
#include "agents/ScheduledSends.h"
#include "app/AppCommands.h"
#include "app/ListenerTray.h"
#include "app/QuickPanel.h"
#include "app/QuickPanelController.h"
#include "backend/BackendClient.h"
#include "backend/LocalServiceSupport.h"
#include "detail/ScheduledSendLine.h"
#include "onboarding/RootView.h"
#include "onboarding/SignInView.h"
#include "onboarding/SupabaseOnboardingRemote.h"
#include "platform/DefaultsStore.h"
#include "settings/AppUpdater.h"
#include "store/SessionController.h"
#include "store/Store.h"
#include "support/Pending.h"
#include "support/TestSupport.h"
#include "ui/Appearance.h"
#include "ui/FakeKeyGrab.h"
#include "ui/HotKeyCenter.h"
#include "ui/ShortcutStore.h"
#include "workspace/WorkspaceController.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

class AppShellTest : public ::testing::Test
{
protected:
    AppShellTest()
        : backend(test::startLocalService(serviceFolder.path()))
        , client(test::localServiceConfig(*backend), std::make_shared<MemorySessionStorage>())
        , session(SessionOptions{&client, dataFolder.path(), backend->url().resolved(QUrl("/api/agent"))})
        , defaults(defaultsFolder.filePath(QStringLiteral("defaults.json")))
        , controller(StoreOptions{dataFolder.path(), nullptr, &client})
        , updater(AppUpdaterOptions{QUrl(), QByteArray(), QString(), &defaults, &clock, false})
        , shortcuts(defaults)
        , hotKeys(std::make_unique<test::FakeKeyGrab>(grab))
        , appearance(defaults)
        , applied(*qApp, appearance, desktop)
    {
        DefaultsStore::setFolderForTesting(defaultsFolder.path());
        shell = std::make_unique<AppDelegate>(
            AppShellParts{session, controller, updater, shortcuts, hotKeys, defaults, appearance, applied, clock},
            listener());
    }
    ~AppShellTest() override
    {
        shell.reset();
        test::drainEvents();
        DefaultsStore::setFolderForTesting(QString());
    }

    ShellListener listener()
    {
        ShellListener fake;
        fake.setUser = [this](std::optional<QUuid> user) { users.append(user); };
        fake.isEnabled = [this] { return enabled; };
        fake.setEnabled = [this](bool on) { enabled = on; };
        fake.windDown = [this](std::optional<QUuid> user) -> QCoro::Task<> {
            windDowns.append({user, session.userId()});
            return test::until(&clock, windDownDone);
        };
        fake.quit = {[this] { return !enabled && !running; }, [this] { return stopRunsOnQuit; },
                     [this]() -> QCoro::Task<> { return test::until(&clock, runsEnded); },
                     []() -> QCoro::Task<> { co_return; }, [] {}};
        return fake;
    }

    QTemporaryDir serviceFolder;
    QTemporaryDir dataFolder;
    QTemporaryDir defaultsFolder;
    std::unique_ptr<service::Service> backend;
    // The waits of the client and of the session end through the event loop once their owner goes: each is drained
    // right after it, while what it waits on is still there.
    struct EventsDrained
    {
        ~EventsDrained() { test::drainEvents(); }
    };
    EventsDrained clientGone;
    BackendClient client;
    EventsDrained sessionGone;
    SessionController session;
    DefaultsStore defaults;
    TestClock clock;
    WorkspaceController controller;
    AppUpdater updater;
    ShortcutStore shortcuts;
    test::FakeKeyGrabState grab;
    HotKeyCenter hotKeys;
    AppearanceSettings appearance;
    DesktopColorScheme desktop;
    AppAppearance applied;
    std::unique_ptr<AppDelegate> shell;

    void commandsQuit() { shell->commands()->action(MenuCommand::quit)->trigger(); }

    bool enabled = false;
    bool running = false;
    bool stopRunsOnQuit = true;
    CancelToken runsEnded;
    QList<std::optional<QUuid>> users;
    // The user the wind-down was for, and who the session still had signed in while it ran.
    QList<std::pair<std::optional<QUuid>, std::optional<QUuid>>> windDowns;
    CancelToken windDownDone;
};

TEST_F(AppShellTest, StartUpFollowsTheUserAndSignOutWaitsForTheWindDown)
{
    shell->finishLaunching();
    EXPECT_EQ(shell->startupSteps(),
              (QStringList{"appearance", "session", "user", "panel", "hotKey", "shortcuts", "show"}));
    ASSERT_NE(shell->panel(), nullptr);
    EXPECT_TRUE(shell->panel()->isVisible());
    EXPECT_EQ(QuickPanelController::current(), shell->panel());
    EXPECT_EQ(users, (QList<std::optional<QUuid>>{std::nullopt})) << "the current user, at once";
    EXPECT_TRUE(grab.held.has_value()) << "the show/hide key is held";
    ASSERT_TRUE(test::waitUntil([this] { return session.isReady(); }));

    // Sign-in: the listener gets the user.
    EXPECT_FALSE(test::run(session.signUp(QStringLiteral("ada@example.com"), QStringLiteral("correct horse"))));
    ASSERT_TRUE(test::waitUntil([this] { return session.userId().has_value(); }));
    const QUuid user = *session.userId();
    ASSERT_TRUE(test::waitUntil([this] { return users.size() == 2; }));
    EXPECT_EQ(users.last(), user);

    // Sign-out: the wind-down runs while the user is still signed in, and the sign-out waits for it.
    test::Pending<void> signOut(session.signOut());
    ASSERT_TRUE(test::waitUntil([this] { return !windDowns.isEmpty(); }));
    EXPECT_EQ(windDowns.first().first, user);
    EXPECT_EQ(windDowns.first().second, user);
    clock.advance(1h);
    test::drainEvents();
    EXPECT_FALSE(signOut.isDone()) << "the sign-out went on without the wind-down";
    EXPECT_EQ(users.size(), 2);
    windDownDone.cancel();
    signOut.get(5s);
    ASSERT_TRUE(test::waitUntil([this] { return users.size() == 3; }));
    EXPECT_EQ(users.last(), std::nullopt);
}

TEST_F(AppShellTest, ThePanelHoldsAStoreOfTheUserSignedInThatTheSessionClosesBeforeItGoes)
{
    shell->finishLaunching();
    auto *root = qobject_cast<RootView *>(shell->panel()->panel()->content());
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(test::waitUntil([this] { return session.isReady(); }));
    EXPECT_EQ(root->page(), RootPage::signIn);
    EXPECT_EQ(controller.store(), nullptr);

    // A new account goes through the onboarding first, without a Store.
    windDownDone.cancel();
    EXPECT_FALSE(test::run(session.signUp(QStringLiteral("grace@example.com"), QStringLiteral("correct horse"))));
    ASSERT_TRUE(test::waitUntil([root] { return root->page() == RootPage::onboarding; }));
    EXPECT_EQ(controller.store(), nullptr);
    test::run(session.signOut());
    ASSERT_TRUE(test::waitUntil([root] { return root->page() == RootPage::signIn; }));

    // An account that finished the onboarding on another device gets its Store as soon as it signs in here.
    {
        BackendClient elsewhere(test::localServiceConfig(*backend), std::make_shared<MemorySessionStorage>());
        const SignUpResult account =
            test::run(elsewhere.auth().signUp(QStringLiteral("ada@example.com"), QStringLiteral("correct horse"), {}));
        test::run(SupabaseOnboardingRemote(elsewhere).markCompleted(account.user.id, {}));
    }
    test::drainEvents();
    test::run(client.auth().signIn(QStringLiteral("ada@example.com"), QStringLiteral("correct horse"), {}));
    ASSERT_TRUE(test::waitUntil([this] { return controller.store() != nullptr; }));
    EXPECT_TRUE(test::waitUntil([root] { return root->page() == RootPage::workspace; }));
    const QPointer<Store> store = controller.store();
    EXPECT_EQ(store->userId(), session.userId());
    EXPECT_EQ(&store->client(), &client);

    // A send line's popover edits the send with the Agents pane's editor, acting on this Store.
    {
        ScheduledDelegation send;
        send.id = QUuid::createUuid();
        send.taskId = QUuid::createUuid();
        std::unique_ptr<QWidget> editor(makeSendEditor(
            send, [] {}, nullptr));
        auto *sendEditor = qobject_cast<ScheduledSendEditor *>(editor.get());
        ASSERT_NE(sendEditor, nullptr);
        EXPECT_TRUE(sendEditor->cancelButton()->isEnabled()) << "it has the signed-in user's Store";
    }

    // Signing out closes the Store first; the controller lets it go once the user is gone.
    std::optional<bool> closedWhenDropped;
    QObject::connect(&controller, &WorkspaceController::storeChanged, &controller,
                     [&] { closedWhenDropped = store && store->isClosed(); });
    test::run(session.signOut());
    ASSERT_TRUE(test::waitUntil([this] { return controller.store() == nullptr; }));
    EXPECT_EQ(closedWhenDropped, true);
    test::drainEvents();
    EXPECT_TRUE(store.isNull());
}

TEST_F(AppShellTest, ResetLinksShowThePanelAndReopeningShowsItAgain)
{
    shell->finishLaunching();
    shell->panel()->hide();
    shell->openURLs({QUrl("https://example.com/reset-password"), QUrl("brevanti://elsewhere")});
    EXPECT_FALSE(shell->panel()->isVisible());
    ASSERT_TRUE(test::waitUntil([this] { return session.isReady(); }));
    auto *root = qobject_cast<RootView *>(shell->panel()->panel()->content());
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(test::waitUntil([root] { return root->page() == RootPage::signIn; }));
    shell->openURLs({QUrl("brevanti://reset-password?code=abc")});
    EXPECT_TRUE(shell->panel()->isVisible());
    // The link went to the session, whose failure the sign-in screen takes and shows.
    auto *signIn = qobject_cast<SignInView *>(root->pageWidget());
    ASSERT_NE(signIn, nullptr);
    ASSERT_TRUE(test::waitUntil([signIn] { return signIn->controller().message().has_value(); }));
    EXPECT_EQ(signIn->controller().form(), SignInForm::resetRequest);
    EXPECT_FALSE(session.resetLinkError().has_value());

    shell->panel()->hide();
    shell->reopen();
    EXPECT_TRUE(shell->panel()->isVisible());
}

TEST_F(AppShellTest, QuitGoesThroughOnePath)
{
    shell->finishLaunching();
    QSignalSpy ready(shell.get(), &AppDelegate::readyToQuit);

    // A run goes on and is not to be stopped: the Quit item waits for it, and the tray says so.
    running = true;
    stopRunsOnQuit = false;
    commandsQuit();
    test::drainEvents();
    EXPECT_EQ(ready.count(), 0);
    EXPECT_EQ(shell->tray()->toolTip(), trayToolTip(true));
    // A second Quit from the tray adds nothing.
    shell->tray()->menu()->actions().last()->trigger();
    EXPECT_EQ(shell->requestQuit(QuitProtocol::Requester::user), QuitProtocol::Answer::later);

    runsEnded.cancel();
    ASSERT_TRUE(test::waitUntil([&ready] { return ready.count() == 1; }, 2s));
    EXPECT_EQ(shell->tray()->toolTip(), trayToolTip(false));
}

} // namespace
} // namespace tandro
