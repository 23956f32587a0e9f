// The list screen in the app's own panel on a real X server (Xvfb, no window manager), signed in to the local
// service, with the menus' real shortcuts in place: real key presses (xdotool, through XTest) type a title and add it
// with Return, move the selection with Down and Up, and complete the selected task with Ctrl+Return; Shift+Down
// extends a range and Escape collapses it, Tab and Shift+Tab step through the lists with the caret staying in the
// field, and Ctrl+Z undoes the last task change exactly once (the menu's Undo does not fire as well), Shift+Ctrl+Z
// redoes it.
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
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

constexpr char ChildVariable[] = "TANDRO_WORKSPACE_X11_CHILD";

bool isChild()
{
    return qEnvironmentVariableIsSet(ChildVariable);
}

TEST(WorkspaceX11, UnderXvfb)
{
    if (isChild()) {
        GTEST_SKIP() << "this is the child; its cases are WorkspaceX11Child";
    }
    test::runChildUnderXvfb(ChildVariable, QStringLiteral("WorkspaceX11Child.*"), QStringLiteral("1280x800x24"));
}

class WorkspaceX11Child : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!isChild()) {
            GTEST_SKIP() << "runs inside WorkspaceX11.UnderXvfb's child process";
        }
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xdotool.isEmpty()) {
            GTEST_SKIP() << "xdotool is not installed, so no key is pressed";
        }
        DefaultsStore::setFolderForTesting(defaultsFolder.path());
        backend = test::startLocalService(serviceFolder.path());
        client = std::make_unique<BackendClient>(test::localServiceConfig(*backend),
                                                 std::make_shared<MemorySessionStorage>());
        session = std::make_unique<SessionController>(
            SessionOptions{client.get(), dataFolder.path(), backend->url().resolved(QUrl("/api/agent"))});
        defaults = std::make_unique<DefaultsStore>(defaultsFolder.filePath(QStringLiteral("defaults.json")));
        controller = std::make_unique<MacController>(StoreOptions{dataFolder.path(), nullptr, client.get()});
        updater = std::make_unique<AppUpdater>(
            AppUpdaterOptions{QUrl(), QByteArray(), QString(), defaults.get(), &clock, false});
        shortcuts = std::make_unique<ShortcutStore>(*defaults);
        hotKeys = std::make_unique<HotKeyCenter>(std::make_unique<test::FakeKeyGrab>(grab));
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
        if (controller != nullptr && controller->store() != nullptr) {
            Store *store = controller->store();
            store->close();
            test::waitUntil([store] { return store->isIdle(); }, 5s);
        }
        // Each owner's waits end through the event loop once it goes: drained right after it, while what they wait
        // on is still there.
        shell.reset();
        test::drainEvents();
        applied.reset();
        controller.reset();
        test::drainEvents();
        session.reset();
        test::drainEvents();
        client.reset();
        test::drainEvents();
        backend.reset();
        test::drainEvents();
        DefaultsStore::setFolderForTesting(QString());
    }

    // Signs up, and waits for the panel in front with the caret in the search field; the field.
    QLineEdit *signedInPanel(const QString &email)
    {
        shell->finishLaunching();
        const auto failed = [](const char *what) {
            ADD_FAILURE() << what;
            return nullptr;
        };
        if (!test::waitUntil([this] { return session->isReady(); }, 10s)) {
            return failed("the session did not start");
        }
        if (test::run(session->signUp(email, QStringLiteral("correct horse")), 10s)) {
            return failed("the sign-up failed");
        }
        if (!test::waitUntil([this] { return workspace() != nullptr; }, 10s) ||
            !test::waitUntil([this] { return controller->store()->hasLoaded(); }, 10s)) {
            return failed("signed in, the list did not show");
        }
        QuickPanel &panel = *shell->panel()->panel();
        if (!test::waitUntil(
                [&panel] {
                    return panel.windowHandle()->isExposed() && QGuiApplication::focusWindow() == panel.windowHandle();
                },
                5s)) {
            return failed("the panel is not in front");
        }
        QLineEdit *field = workspace()->searchField();
        if (!test::waitUntil([field] { return field->hasFocus(); }, 5s)) {
            return failed("the caret is not in the field");
        }
        return field;
    }
    // Presses keys on the X server and lets their events arrive.
    void keys(const QStringList &arguments)
    {
        ASSERT_EQ(QProcess::execute(xdotool, arguments), 0);
        test::waitUntil([] { return false; }, 150ms);
    }
    MacWorkspace *workspace() const
    {
        auto *root = qobject_cast<MacRootView *>(shell->panel()->panel()->findChild<MacRootView *>());
        return root != nullptr ? root->workspace() : nullptr;
    }
    std::optional<TaskItem> titled(const QString &title) const
    {
        for (const TaskItem &task : controller->store()->tasks()) {
            if (task.title == title) {
                return task;
            }
        }
        return std::nullopt;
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
    test::FakeKeyGrabState grab;
    std::unique_ptr<HotKeyCenter> hotKeys;
    std::unique_ptr<AppearanceSettings> appearance;
    DesktopColorScheme desktop;
    std::unique_ptr<AppAppearance> applied;
    std::unique_ptr<AppDelegate> shell;
};

TEST_F(WorkspaceX11Child, TypeAddMoveAndCompleteWithRealKeys)
{
    QLineEdit *field = signedInPanel(QStringLiteral("ada@example.com"));
    ASSERT_NE(field, nullptr);
    QuickPanel &panel = *shell->panel()->panel();

    // Three titles typed and added with Return, each into the emptied field.
    for (const QString &title :
         {QStringLiteral("Buy milk"), QStringLiteral("Call the bank"), QStringLiteral("Water plants")}) {
        keys({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), title});
        ASSERT_TRUE(test::waitUntil([&] { return controller->searchText() == title; }, 5s))
            << controller->searchText().toStdString();
        EXPECT_EQ(controller->returnKeyTitle(), QStringLiteral("Add"));
        keys({QStringLiteral("key"), QStringLiteral("Return")});
        ASSERT_TRUE(test::waitUntil([&] { return titled(title).has_value(); }, 5s)) << title.toStdString();
        EXPECT_TRUE(test::waitUntil([field] { return field->text().isEmpty(); }, 2s));
    }
    MacTaskListView &list = *workspace()->list();
    ASSERT_TRUE(test::waitUntil([&list] { return list.listModel().rowCount() == 4; }, 5s)); // a header, three tasks
    EXPECT_EQ(controller->selectedIndex(), 0);

    keys({QStringLiteral("key"), QStringLiteral("Down")});
    keys({QStringLiteral("key"), QStringLiteral("Down")});
    ASSERT_TRUE(test::waitUntil([this] { return controller->selectedIndex() == 2; }, 2s));
    keys({QStringLiteral("key"), QStringLiteral("Up")});
    ASSERT_TRUE(test::waitUntil([this] { return controller->selectedIndex() == 1; }, 2s));
    const std::optional<TaskItem> chosen = controller->selectedTask();
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(list.isRowSelected(list.listModel().indexOfId(controller->selectedRow()->id())));

    // The menu key opens the cursor row's menu, once; Escape closes it.
    keys({QStringLiteral("key"), QStringLiteral("Menu")});
    ASSERT_TRUE(
        test::waitUntil([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; }, 2s));
    const QList<QMenu *> menus = shell->panel()->panel()->findChildren<QMenu *>();
    EXPECT_EQ(std::count_if(menus.cbegin(), menus.cend(), [](QMenu *menu) { return menu->isVisible(); }), 1);
    EXPECT_EQ(qobject_cast<QMenu *>(QApplication::activePopupWidget())->actions().last()->text(),
              QStringLiteral("Delete"));
    keys({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(test::waitUntil([] { return QApplication::activePopupWidget() == nullptr; }, 2s));
    ASSERT_TRUE(test::waitUntil([field] { return field->hasFocus(); }, 2s));

    keys({QStringLiteral("key"), QStringLiteral("ctrl+Return")});
    ASSERT_TRUE(test::waitUntil([&] { return controller->store()->task(chosen->id)->status == TaskStatus::done; }, 5s));
    for (const TaskItem &task : controller->store()->tasks()) {
        if (task.id != chosen->id) {
            EXPECT_EQ(task.status, TaskStatus::todo) << task.title.toStdString();
        }
    }
    // The active list lets the completed task go.
    EXPECT_TRUE(test::waitUntil([&list] { return list.listModel().rowCount() == 3; }, 5s));
    // What the panel shows on the X server, for a reviewer.
    EXPECT_TRUE(panel.grab().save(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("workspace-in-the-panel.png"))));
}

TEST_F(WorkspaceX11Child, RangeTabsAndUndoWithRealKeys)
{
    QLineEdit *field = signedInPanel(QStringLiteral("grace@example.com"));
    ASSERT_NE(field, nullptr);
    QuickPanel &panel = *shell->panel()->panel();
    const QStringList titles = {QStringLiteral("Buy milk"), QStringLiteral("Call the bank"),
                                QStringLiteral("Water plants")};
    for (const QString &title : titles) {
        controller->addTask(title);
    }
    MacTaskListView &list = *workspace()->list();
    ASSERT_TRUE(test::waitUntil([&list] { return list.listModel().rowCount() == 4; }, 5s)); // a header, three tasks
    controller->setSelectedIndex(1);
    const auto statusOf = [this](const QString &title) -> std::optional<TaskStatus> {
        const std::optional<TaskItem> task = titled(title);
        return task ? std::optional(task->status) : std::nullopt;
    };

    // Shift extends a range; Escape collapses it, and the panel stays.
    keys({QStringLiteral("key"), QStringLiteral("shift+Down")});
    ASSERT_TRUE(test::waitUntil([this] { return controller->selectedRows().size() == 2; }, 2s));
    keys({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(test::waitUntil([this] { return controller->selectedRows().size() == 1; }, 2s));
    EXPECT_TRUE(panel.isVisible());

    // Tab and Shift+Tab step through the lists, wrapping, and the caret stays in the field.
    keys({QStringLiteral("key"), QStringLiteral("Tab")});
    ASSERT_TRUE(test::waitUntil([this] { return controller->filter() == TaskFilter::backlog(); }, 2s));
    keys({QStringLiteral("key"), QStringLiteral("shift+Tab")});
    ASSERT_TRUE(test::waitUntil([this] { return controller->filter() == TaskFilter::active(); }, 2s));
    keys({QStringLiteral("key"), QStringLiteral("shift+Tab")});
    ASSERT_TRUE(test::waitUntil([this] { return controller->filter() == TaskFilter::all(); }, 2s));
    keys({QStringLiteral("key"), QStringLiteral("Tab")});
    ASSERT_TRUE(test::waitUntil([this] { return controller->filter() == TaskFilter::active(); }, 2s));
    EXPECT_TRUE(field->hasFocus());

    // Two tasks completed; Ctrl+Z undoes only the second, Shift+Ctrl+Z does it again.
    controller->setSelectedIndex(0);
    keys({QStringLiteral("key"), QStringLiteral("ctrl+Return")});
    ASSERT_TRUE(test::waitUntil([&] { return statusOf(titles[0]) == TaskStatus::done; }, 5s));
    keys({QStringLiteral("key"), QStringLiteral("ctrl+Return")});
    ASSERT_TRUE(test::waitUntil([&] { return statusOf(titles[1]) == TaskStatus::done; }, 5s));
    ASSERT_EQ(controller->store()->undoStack().size(), 5); // three added, two completed
    keys({QStringLiteral("key"), QStringLiteral("ctrl+z")});
    ASSERT_TRUE(test::waitUntil([&] { return statusOf(titles[1]) == TaskStatus::todo; }, 5s));
    test::waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(statusOf(titles[0]), TaskStatus::done) << "one press, one undo";
    EXPECT_EQ(controller->store()->undoStack().size(), 4);
    keys({QStringLiteral("key"), QStringLiteral("ctrl+shift+z")});
    ASSERT_TRUE(test::waitUntil([&] { return statusOf(titles[1]) == TaskStatus::done; }, 5s));
    EXPECT_EQ(controller->store()->undoStack().size(), 5);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_TRUE(panel.grab().save(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("list-keys-in-the-panel.png"))));
}

} // namespace
} // namespace tandro
