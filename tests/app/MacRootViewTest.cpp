// The panel's root view against the local service: where the session stands until someone signs in, then the
// workspace over their Store, and the sentence again once they sign out.
#include "app/AppShell.h"

#include "backend/BackendClient.h"
#include "backend/LocalServiceSupport.h"
#include "platform/DefaultsStore.h"
#include "store/SessionController.h"
#include "store/Store.h"
#include "support/Pending.h"
#include "support/TestSupport.h"
#include "ui/ShortcutStore.h"
#include "workspace/MacController.h"
#include "workspace/MacWorkspace.h"

#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// Walks one session through restoring, signed out, signed up and signed out again, checking that
// the root shows either the status sentence or the workspace. The waits let the event loop run
// until the service has answered and the views have followed.
TEST(MacRootView, TheWorkspaceWhileSignedInElseWhereTheSessionStands)
{
    QTemporaryDir serviceFolder;
    QTemporaryDir dataFolder;
    QTemporaryDir defaultsFolder;
    // Must come before DefaultsStore::app() is used below, so that the shortcuts use the temporary
    // folder; the last line of the test undoes it.
    DefaultsStore::setFolderForTesting(defaultsFolder.path());
    const std::unique_ptr<service::Service> backend = test::startLocalService(serviceFolder.path());
    // In-memory storage starts with no session, so start() has nothing to restore and ends signed
    // out.
    BackendClient client(test::localServiceConfig(*backend), std::make_shared<MemorySessionStorage>());
    {
        // The block destroys root, shortcuts, controller and session, in that order, while client,
        // service and folders still exist; the drainEvents() after it then runs what is still
        // queued.
        SessionController session(
            SessionOptions{&client, dataFolder.path(), backend->url().resolved(QUrl("/api/agent"))});
        MacController controller(StoreOptions{dataFolder.path(), nullptr, &client});
        ShortcutStore shortcuts(DefaultsStore::app());
        // The shell's wiring: the controller follows the user, and the session closes the Store on sign-out.
        QObject::connect(&session, &SessionController::userIdChanged, &controller, [&] {
            // Attaching comes first because the next line hands the session the controller's
            // store; the other order would pass on the one from before the change.
            controller.attachStore(session.userId());
            session.setCurrentStore(controller.store());
        });
        MacRootView root(session, controller, shortcuts);
        root.resize(720, 480);
        root.show();
        EXPECT_EQ(root.status()->text(), QStringLiteral("Restoring your session…"));
        EXPECT_EQ(root.workspace(), nullptr);

        test::Pending<void> started(session.start());
        ASSERT_TRUE(test::waitUntil([&] { return session.isReady(); }, 10s));
        EXPECT_EQ(root.status()->text(), QStringLiteral("You're signed out."));
        EXPECT_TRUE(root.status()->isVisible());

        ASSERT_FALSE(
            test::run(session.signUp(QStringLiteral("ada@example.com"), QStringLiteral("correct horse")), 10s));
        ASSERT_TRUE(test::waitUntil([&] { return root.workspace() != nullptr; }, 10s));
        // A QPointer turns null when its object is deleted, so after sign-out it tells a destroyed
        // workspace from one that workspace() merely stopped returning.
        const QPointer<MacWorkspace> shown = root.workspace();
        EXPECT_TRUE(shown->isVisible());
        EXPECT_FALSE(root.status()->isVisible());
        EXPECT_EQ(shown->geometry(), root.rect());
        ASSERT_TRUE(test::waitUntil([&] { return controller.store()->hasLoaded(); }, 10s));

        test::run(session.signOut(), 10s);
        ASSERT_TRUE(test::waitUntil([&] { return root.workspace() == nullptr; }, 10s));
        EXPECT_TRUE(shown.isNull()); // gone with the Store, its load cancelled
        EXPECT_TRUE(root.status()->isVisible());
        EXPECT_EQ(root.status()->text(), QStringLiteral("You're signed out."));
        test::drainEvents();
    }
    test::drainEvents();
    DefaultsStore::setFolderForTesting(QString());
}

} // namespace
} // namespace tandro
