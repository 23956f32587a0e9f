// The app's own panel on a real X server (Xvfb, no window manager), signed in to the local service: the whole shell
// as the app builds it, real key presses through xdotool (XTest), and the panel's list once the sign-in has landed.
// A binary's Xvfb cases derive from it in the child process that XvfbChild.h starts.
#pragma once

#include "app/AppShell.h"
#include "app/QuickPanel.h"
#include "app/QuickPanelController.h"
#include "backend/BackendClient.h"
#include "backend/LocalServiceSupport.h"
#include "onboarding/RootView.h"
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
#include "ui/X11KeyGrab.h"
#include "workspace/WorkspaceController.h"
#include "workspace/WorkspaceView.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

namespace tandro::test {

class SignedInPanelX11 : public ::testing::Test
{
protected:
    // `childVariable` is set in the child process only; elsewhere the cases skip.
    explicit SignedInPanelX11(const char *childVariable)
        : m_childVariable(childVariable)
    {}

    void SetUp() override
    {
        using namespace std::chrono_literals;
        if (!qEnvironmentVariableIsSet(m_childVariable)) {
            GTEST_SKIP() << "runs inside the child process its UnderXvfb case starts";
        }
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xdotool.isEmpty()) {
            GTEST_SKIP() << "xdotool is not installed, so no key is pressed";
        }
        DefaultsStore::setFolderForTesting(defaultsFolder.path());
        backend = startLocalService(serviceFolder.path());
        client =
            std::make_unique<BackendClient>(localServiceConfig(*backend), std::make_shared<MemorySessionStorage>());
        session = std::make_unique<SessionController>(
            SessionOptions{client.get(), dataFolder.path(), backend->url().resolved(QUrl("/api/agent"))});
        defaults = std::make_unique<DefaultsStore>(defaultsFolder.filePath(QStringLiteral("defaults.json")));
        controller = std::make_unique<WorkspaceController>(StoreOptions{dataFolder.path(), nullptr, client.get()});
        updater = std::make_unique<AppUpdater>(
            AppUpdaterOptions{QUrl(), QByteArray(), QString(), defaults.get(), &clock, false});
        shortcuts = std::make_unique<ShortcutStore>(*defaults);
        hotKeys = realKeyGrab ? std::make_unique<HotKeyCenter>(X11KeyGrab::onQtConnection())
                              : std::make_unique<HotKeyCenter>(std::make_unique<FakeKeyGrab>(grab));
        appearance = std::make_unique<AppearanceSettings>(*defaults);
        applied = std::make_unique<AppAppearance>(*qApp, *appearance, desktop);
        ShellListener listener;
        listener.setUser = [](std::optional<QUuid>) {};
        listener.isEnabled = [] { return false; };
        listener.setEnabled = [](bool) {};
        listener.quit = {[] { return true; }, [] { return true; }, []() -> QCoro::Task<> { co_return; },
                         []() -> QCoro::Task<> { co_return; }, [] {}};
        shell = std::make_unique<AppDelegate>(AppShellParts{*session, *controller, *updater, *shortcuts, *hotKeys,
                                                            *defaults, *appearance, *applied, clock},
                                              listener);
    }

    void TearDown() override
    {
        using namespace std::chrono_literals;
        if (controller != nullptr && controller->store() != nullptr) {
            Store *store = controller->store();
            store->close();
            waitUntil([store] { return store->isIdle(); }, 5s);
        }
        // Each owner's waits end through the event loop once it goes: drained right after it, while what they wait
        // on is still there.
        shell.reset();
        drainEvents();
        applied.reset();
        controller.reset();
        drainEvents();
        session.reset();
        drainEvents();
        client.reset();
        drainEvents();
        backend.reset();
        drainEvents();
        DefaultsStore::setFolderForTesting(QString());
    }

    // Launches the shell, signs in to a new account whose onboarding is done, so the root view goes straight to the
    // workspace, and waits for the panel to show the list with the caret in its field.
    void signUpToTheList()
    {
        using namespace std::chrono_literals;
        shell->finishLaunching();
        ASSERT_TRUE(waitUntil([this] { return session->isReady(); }, 10s));
        {
            BackendClient elsewhere(localServiceConfig(*backend), std::make_shared<MemorySessionStorage>());
            const SignUpResult account = run(
                elsewhere.auth().signUp(QStringLiteral("ada@example.com"), QStringLiteral("correct horse"), {}), 10s);
            run(SupabaseOnboardingRemote(elsewhere).markCompleted(account.user.id, {}), 10s);
        }
        drainEvents();
        run(client->auth().signIn(QStringLiteral("ada@example.com"), QStringLiteral("correct horse"), {}), 10s);
        ASSERT_TRUE(waitUntil([this] { return workspace() != nullptr; }, 10s)) << "signed in: the list shows";
        ASSERT_TRUE(waitUntil([this] { return controller->store()->hasLoaded(); }, 10s));
        QuickPanel &shown = panel();
        ASSERT_TRUE(waitUntil(
            [&shown] {
                return shown.windowHandle()->isExposed() && QGuiApplication::focusWindow() == shown.windowHandle();
            },
            5s));
        QLineEdit *field = workspace()->searchField();
        ASSERT_TRUE(waitUntil([field] { return field->hasFocus(); }, 5s)) << "the caret is in the field";
    }

    // Presses keys on the X server and lets their events arrive.
    void keys(const QStringList &arguments)
    {
        using namespace std::chrono_literals;
        ASSERT_EQ(QProcess::execute(xdotool, arguments), 0);
        waitUntil([] { return false; }, 150ms);
    }

    QuickPanel &panel() const { return *shell->panel()->panel(); }
    WorkspaceView *workspace() const
    {
        auto *root = qobject_cast<RootView *>(panel().content());
        return root != nullptr ? root->workspace() : nullptr;
    }

    // Set by a case before SetUp: the show/hide hot key is grabbed on the X server, so a real key press reaches it.
    bool realKeyGrab = false;
    QString xdotool;
    QTemporaryDir serviceFolder;
    QTemporaryDir dataFolder;
    QTemporaryDir defaultsFolder;
    std::unique_ptr<service::Service> backend;
    std::unique_ptr<BackendClient> client;
    std::unique_ptr<SessionController> session;
    std::unique_ptr<DefaultsStore> defaults;
    TestClock clock;
    std::unique_ptr<WorkspaceController> controller;
    std::unique_ptr<AppUpdater> updater;
    std::unique_ptr<ShortcutStore> shortcuts;
    FakeKeyGrabState grab;
    std::unique_ptr<HotKeyCenter> hotKeys;
    std::unique_ptr<AppearanceSettings> appearance;
    DesktopColorScheme desktop;
    std::unique_ptr<AppAppearance> applied;
    std::unique_ptr<AppDelegate> shell;

private:
    const char *m_childVariable;
};

} // namespace tandro::test
