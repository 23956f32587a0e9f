// The list's keys in the app's own panel on a real X server (Xvfb, no window manager), signed in to the local service,
// with the menus' real shortcuts in place: real key presses (xdotool, through XTest) move the cursor row and extend a
// range, Tab and Shift+Tab step through the lists with the caret staying in the field, and Ctrl+Z undoes the last
// task change exactly once (the menu's Undo does not fire as well), Shift+Ctrl+Z redoes it.
#include "app/AppShell.h"

#include "FakeKeyGrab.h"
#include "XvfbChild.h"
#include "app/AppUpdater.h"
#include "app/HotKeyCenter.h"
#include "app/QuickPanel.h"
#include "app/QuickPanelController.h"
#include "backend/BackendClient.h"
#include "backend/LocalServiceSupport.h"
#include "platform/DefaultsStore.h"
#include "store/SessionController.h"
#include "store/Store.h"
#include "support/Pending.h"
#include "support/TestSupport.h"
#include "ui/Appearance.h"
#include "ui/ShortcutStore.h"
#include "workspace/MacController.h"
#include "workspace/MacTaskListView.h"
#include "workspace/MacWorkspace.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// Names the environment variable that splits this binary into two roles. The parent process runs
// UnderXvfb, which starts a child on a virtual display; each suite skips itself in the other's
// process, so a plain run of the whole binary never presses keys on the developer's own display.
constexpr char ChildVariable[] = "TANDRO_LIST_KEYS_X11_CHILD";

bool isChild()
{
    // Only the variable's presence counts, so an empty value marks the child too.
    return qEnvironmentVariableIsSet(ChildVariable);
}

TEST(ListKeysX11, UnderXvfb)
{
    if (isChild()) {
        GTEST_SKIP() << "this is the child; its cases are ListKeysX11Child";
    }
    test::runChildUnderXvfb(ChildVariable, QStringLiteral("ListKeysX11Child.*"), QStringLiteral("1280x800x24"));
}

// The app's shell over the local service, as main() puts it together, with a fake global key grab.
class ListKeysX11Child : public ::testing::Test
{
protected:
    // Builds the parts in dependency order, since later ones are given pointers or references to
    // earlier ones: service, client, session and controller, then the shell over them all. A skip
    // or failed assertion returns early, yet gtest still calls TearDown, which therefore has to
    // cope with members that are null.
    void SetUp() override
    {
        if (!isChild()) {
            GTEST_SKIP() << "runs inside ListKeysX11.UnderXvfb's child process";
        }
        // XTest events reach only real X clients; under another Qt platform, such as offscreen,
        // the presses would never arrive.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xdotool.isEmpty()) {
            GTEST_SKIP() << "xdotool is not installed, so no key is pressed";
        }
        DefaultsStore::setFolderForTesting(defaultsFolder.path());
        backend = test::startLocalService(serviceFolder.path());
        client = std::make_unique<BackendClient>(test::localServiceConfig(*backend),
                                                 std::make_shared<MemorySessionStorage>());
        // The leading slash makes resolved() replace the whole path of the service's URL while
        // keeping its scheme, host and port.
        session = std::make_unique<SessionController>(
            SessionOptions{client.get(), dataFolder.path(), backend->url().resolved(QUrl("/api/agent"))});
        defaults = std::make_unique<DefaultsStore>(defaultsFolder.filePath(QStringLiteral("defaults.json")));
        controller = std::make_unique<MacController>(StoreOptions{dataFolder.path(), nullptr, client.get()});
        updater = std::make_unique<AppUpdater>(
            AppUpdaterOptions{QUrl(), QByteArray(), QString(), defaults.get(), &clock, false});
        shortcuts = std::make_unique<ShortcutStore>(*defaults);
        controller->setShortcutStore(shortcuts.get());
        hotKeys = std::make_unique<HotKeyCenter>(std::make_unique<test::FakeKeyGrab>(grab));
        appearance = std::make_unique<AppearanceSettings>(*defaults);
        applied = std::make_unique<AppAppearance>(*qApp, *appearance, desktop);
        // A listener that is never enabled and whose coroutines return without awaiting anything,
        // so the shell has no delegated runs to deal with here.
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
        // The controller is null when SetUp skipped before building it, and the store is tested
        // separately because a controller may have none.
        if (controller != nullptr && controller->store() != nullptr) {
            Store *store = controller->store();
            // Closing comes before the wait so that the store can run down to idle while the
            // client and the service are still there to answer it.
            store->close();
            test::waitUntil([store] { return store->isIdle(); }, 5s);
        }
        // Each owner's waits end through the event loop once it goes, drained while what they wait on is there.
        for (const std::function<void()> &release : std::initializer_list<std::function<void()>>{
                 [this] { shell.reset(); },
                 [this] {
                     // The controller holds a raw pointer to the shortcut store, which is declared
                     // after it and so would be destroyed first by member order. Resetting the
                     // controller here ends that use in time.
                     applied.reset();
                     controller.reset();
                 },
                 [this] { session.reset(); }, [this] { client.reset(); }, [this] { backend.reset(); }}) {
            release();
            test::drainEvents();
        }
        DefaultsStore::setFolderForTesting(QString());
    }

    // Presses keys on the X server and lets their events arrive.
    void press(const QString &keys)
    {
        // execute() blocks until xdotool exits and gives its exit code. A chord such as
        // "shift+Down" is a single argument. A failed assertion leaves only this helper, so the
        // test goes on to its next wait.
        ASSERT_EQ(QProcess::execute(xdotool, {QStringLiteral("key"), keys}), 0);
        // The condition never holds, so this simply runs the event loop for the full 150 ms.
        test::waitUntil([] { return false; }, 150ms);
    }
    MacWorkspace *workspace() const
    {
        // Looked up afresh on each call, as the root view may not exist yet; the test polls this
        // until it stops being null after sign-up.
        auto *root = shell->panel()->panel()->findChild<MacRootView *>();
        return root != nullptr ? root->workspace() : nullptr;
    }
    TaskStatus statusOf(const QString &title) const
    {
        for (const TaskItem &task : controller->store()->tasks()) {
            if (task.title == title) {
                return task.status;
            }
        }
        ADD_FAILURE() << "no task " << title.toStdString();
        return TaskStatus::backlog;
    }

    QString xdotool;
    QTemporaryDir serviceFolder;
    QTemporaryDir dataFolder;
    QTemporaryDir defaultsFolder;
    std::unique_ptr<service::Service> backend;
    std::unique_ptr<BackendClient> client;
    std::unique_ptr<SessionController> session;
    std::unique_ptr<DefaultsStore> defaults;
    // Declared before the updater and the shell, which are given its address or a reference, so it
    // is destroyed after them.
    TestClock clock;
    std::unique_ptr<MacController> controller;
    std::unique_ptr<AppUpdater> updater;
    std::unique_ptr<ShortcutStore> shortcuts;
    // The fake grab works on this state, so it has to outlive hotKeys, declared below it.
    test::FakeKeyGrabState grab;
    std::unique_ptr<HotKeyCenter> hotKeys;
    std::unique_ptr<AppearanceSettings> appearance;
    DesktopColorScheme desktop;
    std::unique_ptr<AppAppearance> applied;
    std::unique_ptr<AppDelegate> shell;
};

TEST_F(ListKeysX11Child, ArrowsTabAndUndoWithRealKeys)
{
    shell->finishLaunching();
    ASSERT_TRUE(test::waitUntil([this] { return session->isReady(); }, 10s));
    ASSERT_FALSE(test::run(session->signUp(QStringLiteral("grace@example.com"), QStringLiteral("correct horse")), 10s));
    ASSERT_TRUE(test::waitUntil([this] { return workspace() != nullptr; }, 10s)) << "signed in: the list shows";
    ASSERT_TRUE(test::waitUntil([this] { return controller->store()->hasLoaded(); }, 10s));
    QuickPanel &panel = *shell->panel()->panel();
    // The X server sends key presses to the focused window, and focus arrives asynchronously; a
    // key pressed before this holds could be lost.
    ASSERT_TRUE(test::waitUntil(
        [&panel] {
            return panel.windowHandle()->isExposed() && QGuiApplication::focusWindow() == panel.windowHandle();
        },
        5s));
    QLineEdit *field = workspace()->searchField();
    ASSERT_TRUE(test::waitUntil([field] { return field->hasFocus(); }, 5s)) << "the caret is in the field";

    const QStringList titles = {QStringLiteral("Buy milk"), QStringLiteral("Call the bank"),
                                QStringLiteral("Water plants")};
    for (const QString &title : titles) {
        controller->addTask(title);
    }
    MacTaskListView &list = *workspace()->list();
    ASSERT_TRUE(test::waitUntil([&list] { return list.listModel().rowCount() == 4; }, 5s)); // a header, three tasks
    // Selected indexes count tasks and leave out the header, so 0 is "Buy milk".
    controller->setSelectedIndex(0);

    // The arrows move the cursor row; Shift extends a range, Escape collapses it.
    press(QStringLiteral("Down"));
    press(QStringLiteral("Down"));
    ASSERT_TRUE(test::waitUntil([this] { return controller->selectedIndex() == 2; }, 2s));
    // One step back from 2 must give exactly 1; a press handled twice would end on 0. The middle
    // row also leaves a task below for the range.
    press(QStringLiteral("Up"));
    ASSERT_TRUE(test::waitUntil([this] { return controller->selectedIndex() == 1; }, 2s));
    // The model's rows include the header, so the selected index cannot be used directly; the row
    // is found by id.
    EXPECT_TRUE(list.isRowSelected(list.listModel().indexOfId(controller->selectedRow()->id())));
    press(QStringLiteral("shift+Down"));
    // The range holds indexes 1 and 2, the cursor's old row and the one below it.
    ASSERT_TRUE(test::waitUntil([this] { return controller->selectedRows().size() == 2; }, 2s));
    press(QStringLiteral("Escape"));
    ASSERT_TRUE(test::waitUntil([this] { return controller->selectedRows().size() == 1; }, 2s));
    // Escape was spent on the range and must not close the panel as well.
    EXPECT_TRUE(panel.isVisible());

    // Tab and Shift+Tab step through the lists, wrapping, and the caret stays in the field.
    press(QStringLiteral("Tab"));
    // The four presses give backlog, active, all and active again, so the steps below start on the
    // list that shows the open tasks.
    ASSERT_TRUE(test::waitUntil([this] { return controller->filter() == TaskFilter::backlog(); }, 2s));
    press(QStringLiteral("shift+Tab"));
    ASSERT_TRUE(test::waitUntil([this] { return controller->filter() == TaskFilter::active(); }, 2s));
    press(QStringLiteral("shift+Tab"));
    ASSERT_TRUE(test::waitUntil([this] { return controller->filter() == TaskFilter::all(); }, 2s));
    press(QStringLiteral("Tab"));
    ASSERT_TRUE(test::waitUntil([this] { return controller->filter() == TaskFilter::active(); }, 2s));
    // By default Qt uses Tab to move focus to another widget, which must not happen here.
    EXPECT_TRUE(field->hasFocus());

    // Two tasks completed; Ctrl+Z undoes only the second, Shift+Ctrl+Z does it again.
    controller->setSelectedIndex(0);
    press(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(test::waitUntil([&] { return statusOf(titles[0]) == TaskStatus::done; }, 5s));
    // No arrow is pressed in between: once the first task is completed, the cursor has to rest on
    // the next one for this press to reach "Call the bank".
    press(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(test::waitUntil([&] { return statusOf(titles[1]) == TaskStatus::done; }, 5s));
    ASSERT_EQ(controller->store()->undoStack().size(), 5); // three added, two completed
    // The caret is in a line edit, which has an undo of its own on this key; the press must reach
    // the tasks instead.
    press(QStringLiteral("ctrl+z"));
    ASSERT_TRUE(test::waitUntil([&] { return statusOf(titles[1]) == TaskStatus::todo; }, 5s));
    // Leaves time for a stray second undo to show. It would reopen "Buy milk" and leave 3 entries
    // on the stack, not 4.
    test::waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(statusOf(titles[0]), TaskStatus::done) << "one press, one undo";
    EXPECT_EQ(controller->store()->undoStack().size(), 4);
    press(QStringLiteral("ctrl+shift+z"));
    ASSERT_TRUE(test::waitUntil([&] { return statusOf(titles[1]) == TaskStatus::done; }, 5s));
    // The redo puts its entry back: 5, then 4 after the undo, then 5 again.
    EXPECT_EQ(controller->store()->undoStack().size(), 5);
    EXPECT_TRUE(field->hasFocus());
    // Keeps a picture of the panel beside the test binary; save() returns false if it cannot be
    // written, which fails the test.
    EXPECT_TRUE(panel.grab().save(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("list-keys-in-the-panel.png"))));
}

} // namespace
} // namespace tandro
