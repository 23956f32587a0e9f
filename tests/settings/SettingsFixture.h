// The settings window's tests run on the local service in-process: a session on a real client (signed up when a
// test needs an account), the main panel's controller with that user's Store, and the app's other shared objects
// over the test's own defaults. `open()` shows the window the app would build.
#pragma once

#include "backend/BackendClient.h"
#include "backend/LocalServiceSupport.h"
#include "backend/SessionStorage.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeContext.h"
#include "settings/AppUpdater.h"
#include "settings/SettingsWindow.h"
#include "store/SessionController.h"
#include "store/Store.h"
#include "store/StoreTestSeam.h"
#include "support/Pending.h"
#include "support/TestSupport.h"
#include "ui/Appearance.h"
#include "ui/FakeKeyGrab.h"
#include "ui/HotKeyCenter.h"
#include "ui/ShortcutStore.h"
#include "workspace/WorkspaceController.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tandro::test {

// The objects here hold pointers and references to one another, so the constructor builds from the
// service upwards and the destructor takes the window, the store, the controller, the session, the
// client and the service down in the opposite order. A new member that uses another belongs after
// it in both the constructor and the declarations.
class SettingsFixture : public ::testing::Test
{
protected:
    SettingsFixture()
    {
        // Comes first, so that whatever reads the app's defaults from here on finds the test's
        // folder.
        DefaultsStore::setFolderForTesting(defaultsFolder.path());
        backend = startLocalService(serviceFolder.path());
        // The session is kept in memory, so no sign-in carries over and each test starts signed
        // out.
        client =
            std::make_unique<BackendClient>(localServiceConfig(*backend), std::make_shared<MemorySessionStorage>());
        session = std::make_unique<SessionController>(
            SessionOptions{client.get(), dataFolder.path(), backend->url().resolved(QUrl("/api/agent"))});
        // The start runs as a task while the rest is built; the wait at the end of the constructor
        // lets it become ready before the test body begins.
        sessionTask = TaskHandle::start(
            [session = QPointer(session.get())](CancelToken) -> QCoro::Task<> { return session->start(); });
        defaults = std::make_unique<DefaultsStore>(defaultsFolder.filePath(QStringLiteral("defaults.json")));
        controller = std::make_unique<WorkspaceController>(StoreOptions{dataFolder.path(), nullptr, client.get()});
        updater = std::make_unique<AppUpdater>(
            AppUpdaterOptions{QUrl(), QByteArray(), QString(), defaults.get(), &clock, false});
        appearance = std::make_unique<AppearanceSettings>(*defaults);
        shortcuts = std::make_unique<ShortcutStore>(*defaults);
        hotKeys = std::make_unique<HotKeyCenter>(std::make_unique<FakeKeyGrab>(grab));
        waitUntil([this] { return session->isReady(); }, std::chrono::seconds(10));
    }

    ~SettingsFixture() override
    {
        // The window goes first because its environment refers to nearly all the objects below.
        // Draining after each step lets queued work and deferred deletions run while the objects
        // they may need still exist.
        window.reset();
        drainEvents();
        // The store is closed and given up to five seconds to become idle before it is detached,
        // while the client and the service can still answer it.
        if (controller->store() != nullptr) {
            Store *store = controller->store();
            store->close();
            waitUntil([store] { return store->isIdle(); }, std::chrono::seconds(5));
        }
        controller->attachStore(std::nullopt);
        drainEvents();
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

    // Hands out references, not copies, so the result and a window built from it must not outlive
    // the fixture's members.
    SettingsEnvironment environment()
    {
        return {*session, *controller, *updater, *appearance, *shortcuts, *hotKeys, clock};
    }

    // Signs up `email` and attaches their Store, as the app does for the signed-in user.
    void signUp(const QString &email = QStringLiteral("ada@example.com"))
    {
        ASSERT_FALSE(run(session->signUp(email, QStringLiteral("correct horse battery")), std::chrono::seconds(10)));
        ASSERT_TRUE(waitUntil([this] { return session->userId().has_value(); }, std::chrono::seconds(10)));
        // Needs the user id awaited above, and creates the store that the next two lines use.
        controller->attachStore(session->userId());
        StoreTestSeam(*controller->store()).setAgentAPIURL(backend->url().resolved(QUrl(QStringLiteral("/api/agent"))));
        session->setCurrentStore(controller->store());
    }

    // The window, shown and active, in light or dark.
    SettingsWindow &open(ColorScheme scheme = ColorScheme::light)
    {
        // Set before the window is built, so its widgets start out in the scheme. The palette
        // belongs to the whole application and outlives this window, so a test that ends in dark
        // sets it back to light.
        QApplication::setPalette(scheme == ColorScheme::dark ? darkPalette() : lightPalette());
        // The new window is built before the assignment destroys the old one. Pointers to the
        // former window, its sidebar or its panes are stale afterwards.
        window = std::make_unique<SettingsWindow>(environment());
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        // Keyboard focus follows the active window, so the tests that check focus rely on this
        // wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return *window;
    }

    // Saves what the window shows into the build folder, for a reviewer. Each name belongs to one test: another
    // test saving under it would leave the reviewer only the later picture.
    void savePicture(const QString &name)
    {
        // Static, so it remembers the names across all tests of one run, whereas the fixture is
        // built anew for each.
        static QHash<QString, QString> owners;
        const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
        const QString owner = QString::fromUtf8(test->test_suite_name()) + u'.' + QString::fromUtf8(test->name());
        // Gives the name's first owner, or this test if the name is new. Saving twice from one
        // test passes; a second test using the same name gets the first one's name here and fails
        // the comparison.
        const QString first = owners.value(name, owner);
        owners.insert(name, first);
        EXPECT_EQ(first, owner) << "the picture " << name.toStdString() << " is already saved by another test";
        // Lets pending layout, palette changes and painting finish, so the picture shows the
        // settled window.
        drainEvents();
        const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(name + QStringLiteral(".png"));
        EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
    }

    // The folders are declared first and therefore removed last, after the objects that keep files
    // in them.
    QTemporaryDir serviceFolder;
    QTemporaryDir dataFolder;
    QTemporaryDir defaultsFolder;
    std::unique_ptr<service::Service> backend;
    std::unique_ptr<BackendClient> client;
    std::unique_ptr<SessionController> session;
    TaskHandle sessionTask;
    std::unique_ptr<DefaultsStore> defaults;
    // Declared ahead of the updater, which is given its address, and so destroyed after it.
    TestClock clock;
    std::unique_ptr<WorkspaceController> controller;
    std::unique_ptr<AppUpdater> updater;
    std::unique_ptr<AppearanceSettings> appearance;
    std::unique_ptr<ShortcutStore> shortcuts;
    // Declared ahead of hotKeys, whose key grab is built on it, and so destroyed after it.
    FakeKeyGrabState grab;
    std::unique_ptr<HotKeyCenter> hotKeys;
    std::unique_ptr<SettingsWindow> window;
};

inline QString schemeName(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// An object without an accessible interface gives an empty string, so a comparison with an
// expected name fails instead of crashing.
inline QString accessibleName(QObject *object)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(object);
    return face != nullptr ? face->text(QAccessible::Name) : QString();
}

} // namespace tandro::test
