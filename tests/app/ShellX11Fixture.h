// ShellX11Fixture: the whole app shell, as the app builds it, in the child process of an Xvfb test (Qt's X11
// platform, no window manager), over the local service in-process and a desktop that prefers light; xdotool gives
// real input through XTest. A test case derives from it and names the variable that marks its child.
#pragma once

#include "app/AppShell.h"

#include "backend/BackendClient.h"
#include "backend/LocalServiceSupport.h"
#include "platform/DefaultsStore.h"
#include "settings/AppUpdater.h"
#include "store/SessionController.h"
#include "store/Store.h"
#include "support/TestSupport.h"
#include "ui/Appearance.h"
#include "ui/FakeKeyGrab.h"
#include "ui/HotKeyCenter.h"
#include "ui/ShortcutStore.h"
#include "workspace/MacController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace tandro::test {

class ShellX11Fixture : public ::testing::Test
{
protected:
    explicit ShellX11Fixture(const char *childVariable)
        : m_childVariable(childVariable)
    {}

    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet(m_childVariable)) {
            GTEST_SKIP() << "runs inside the child process its Xvfb test starts";
        }
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xdotool.isEmpty()) {
            GTEST_SKIP() << "xdotool is not installed, so nothing is pressed";
        }
        DefaultsStore::setFolderForTesting(defaultsFolder.path());
        backend = startLocalService(serviceFolder.path());
        client =
            std::make_unique<BackendClient>(localServiceConfig(*backend), std::make_shared<MemorySessionStorage>());
        session = std::make_unique<SessionController>(
            SessionOptions{client.get(), dataFolder.path(), backend->url().resolved(QUrl("/api/agent"))});
        defaults = std::make_unique<DefaultsStore>(defaultsFolder.filePath(QStringLiteral("defaults.json")));
        controller = std::make_unique<MacController>(StoreOptions{dataFolder.path(), nullptr, client.get()});
        updater = std::make_unique<AppUpdater>(
            AppUpdaterOptions{QUrl(), QByteArray(), QString(), defaults.get(), &clock, false});
        shortcuts = std::make_unique<ShortcutStore>(*defaults);
        hotKeys = std::make_unique<HotKeyCenter>(std::make_unique<FakeKeyGrab>(grab));
        appearance = std::make_unique<AppearanceSettings>(*defaults);
        desktop.setPreference(ColorScheme::light);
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
        if (controller != nullptr && controller->store() != nullptr) {
            Store *store = controller->store();
            store->close();
            waitUntil([store] { return store->isIdle(); }, std::chrono::seconds(5));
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

    // Runs xdotool (keys, pointer) on the X server and lets the events it makes arrive.
    void xdo(const QStringList &arguments, std::chrono::milliseconds settle = std::chrono::milliseconds(100))
    {
        ASSERT_EQ(QProcess::execute(xdotool, arguments), 0) << arguments.join(u' ').toStdString();
        waitUntil([] { return false; }, settle);
    }

    QString xdotool;
    QTemporaryDir serviceFolder;
    QTemporaryDir dataFolder;
    QTemporaryDir defaultsFolder;
    std::unique_ptr<service::Service> backend;
    std::unique_ptr<BackendClient> client;
    std::unique_ptr<SessionController> session;
    std::unique_ptr<DefaultsStore> defaults;
    TestClock clock;
    std::unique_ptr<MacController> controller;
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
