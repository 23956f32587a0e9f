// The shell's hooks onto the real Delegate Listener: what a quit reads and starts follows the listener's state.
#include "app/ListenerBinding.h"

#include "backend/BackendClient.h"
#include "listener/DelegateListenerController.h"
#include "platform/DefaultsStore.h"
#include "support/Pending.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tandro {
namespace {

TEST(ListenerBinding, TheQuitFollowsTheListener)
{
    QTemporaryDir folder;
    DefaultsStore defaults(folder.filePath(QStringLiteral("defaults.json")));
    BackendConfig config;
    config.projectURL = QUrl("http://127.0.0.1:9"); // never reached: no user is signed in
    config.publishableKey = QStringLiteral("sb_publishable_test");
    BackendClient client(config, std::make_shared<MemorySessionStorage>());
    TestClock clock;
    ListenerOptions options;
    options.client = &client;
    options.defaults = &defaults;
    options.clock = &clock;
    DelegateListenerController listener(options);
    const ShellListener shell = shellListenerFor(listener);

    EXPECT_TRUE(shell.quit.isIdle());
    listener.setStopRunsOnQuit(false);
    EXPECT_FALSE(shell.quit.stopRunsOnQuit());
    shell.setEnabled(true);
    EXPECT_TRUE(shell.isEnabled());
    EXPECT_FALSE(shell.quit.isIdle()) << "listening holds the quit";

    test::run(shell.quit.waitUntilIdle());
    EXPECT_TRUE(listener.isQuitting()) << "a quit marks the listener quitting first";
    shell.setUser(std::nullopt);
    shell.quit.stopAllRuns(); // nothing runs: nothing to stop
    EXPECT_TRUE(listener.running().isEmpty());
}

} // namespace
} // namespace tandro
