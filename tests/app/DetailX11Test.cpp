// The task detail in the app's own panel on a real X server (Xvfb, no window manager), signed in to the local
// service: real key presses (xdotool, through XTest) add a task, open its detail with Return, rename it by typing
// into the title, and go back to the list with Esc.
#include "app/AppShell.h"

#include "FakeKeyGrab.h"
#include "XvfbChild.h"
#include "app/AppUpdater.h"
#include "app/HotKeyCenter.h"
#include "app/QuickPanel.h"
#include "app/QuickPanelController.h"
#include "backend/BackendClient.h"
#include "backend/LocalServiceSupport.h"
#include "detail/MacDetailView.h"
#include "detail/TitleField.h"
#include "platform/DefaultsStore.h"
#include "store/SessionController.h"
#include "store/Store.h"
#include "support/Pending.h"
#include "support/TestSupport.h"
#include "ui/Appearance.h"
#include "ui/ShortcutStore.h"
#include "workspace/MacController.h"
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

constexpr char ChildVariable[] = "TANDRO_DETAIL_X11_CHILD";

bool isChild()
{
    return qEnvironmentVariableIsSet(ChildVariable);
}

TEST(DetailX11, UnderXvfb)
{
    if (isChild()) {
        GTEST_SKIP() << "this is the child; its cases are DetailX11Child";
    }
    test::runChildUnderXvfb(ChildVariable, QStringLiteral("DetailX11Child.*"), QStringLiteral("1280x800x24"));
}

class DetailX11Child : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!isChild()) {
            GTEST_SKIP() << "runs inside DetailX11.UnderXvfb's child process";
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
        shell.reset();
        test::drainEvents();
        applied.reset();
        controller.reset();
        session.reset();
        test::drainEvents();
        client.reset();
        backend.reset();
        DefaultsStore::setFolderForTesting(QString());
    }

    // Presses keys on the X server and lets their events arrive.
    void keys(const QStringList &arguments)
    {
        ASSERT_EQ(QProcess::execute(xdotool, arguments), 0);
        test::waitUntil([] { return false; }, 150ms);
    }
    MacWorkspace *workspace() const
    {
        auto *root = shell->panel()->panel()->findChild<MacRootView *>();
        return root != nullptr ? root->workspace() : nullptr;
    }
    MacDetailView *detail() const
    {
        MacWorkspace *shown = workspace();
        return shown != nullptr ? qobject_cast<MacDetailView *>(shown->detailLayer()) : nullptr;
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

TEST_F(DetailX11Child, ReturnOpensTypingRenamesEscGoesBack)
{
    shell->finishLaunching();
    ASSERT_TRUE(test::waitUntil([this] { return session->isReady(); }, 10s));
    ASSERT_FALSE(test::run(session->signUp(QStringLiteral("ada@example.com"), QStringLiteral("correct horse")), 10s));
    ASSERT_TRUE(test::waitUntil([this] { return workspace() != nullptr; }, 10s)) << "signed in: the list shows";
    ASSERT_TRUE(test::waitUntil([this] { return controller->store()->hasLoaded(); }, 10s));
    QuickPanel &panel = *shell->panel()->panel();
    ASSERT_TRUE(test::waitUntil(
        [&panel] {
            return panel.windowHandle()->isExposed() && QGuiApplication::focusWindow() == panel.windowHandle();
        },
        5s));
    QLineEdit *field = workspace()->searchField();
    ASSERT_TRUE(test::waitUntil([field] { return field->hasFocus(); }, 5s));

    // A task to open: typed and added with Return; the cursor rests on it.
    keys({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("Buy milk")});
    keys({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(test::waitUntil([this] { return controller->store()->tasks().size() == 1; }, 5s));
    const QUuid id = controller->store()->tasks().first().id;
    ASSERT_TRUE(test::waitUntil([field] { return field->text().isEmpty(); }, 2s));
    ASSERT_TRUE(test::waitUntil(
        [this, &id] { return controller->selectedTask() && controller->selectedTask()->id == id; }, 2s));

    // Return on the selected task opens its detail, the caret at the end of the title.
    keys({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(test::waitUntil([this, &id] { return controller->editingTask() == id && detail() != nullptr; }, 5s));
    TitleField *title = detail()->titleField();
    ASSERT_TRUE(test::waitUntil([title] { return title->hasFocus(); }, 5s)) << "the title has the keyboard";
    EXPECT_TRUE(title->textCursor().atEnd());
    EXPECT_FALSE(workspace()->column()->isVisible()) << "the detail takes the list's place";

    // Typing renames the task as it is typed.
    keys({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral(" and eggs")});
    ASSERT_TRUE(test::waitUntil(
        [this, &id] { return controller->store()->task(id)->title == QStringLiteral("Buy milk and eggs"); }, 5s))
        << controller->store()->task(id)->title.toStdString();
    EXPECT_TRUE(panel.grab().save(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("detail-in-the-panel.png"))));

    // Esc goes back to the list, which shows the new title, with the caret in the field again.
    keys({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(test::waitUntil([this] { return !controller->editingTask().has_value(); }, 5s));
    EXPECT_TRUE(test::waitUntil([this] { return workspace()->column()->isVisible(); }, 5s));
    EXPECT_TRUE(test::waitUntil([field] { return field->hasFocus(); }, 5s));
    EXPECT_EQ(controller->store()->task(id)->title, QStringLiteral("Buy milk and eggs"));
    ASSERT_TRUE(test::waitUntil([this] { return controller->store()->isIdle(); }, 10s)) << "the rename was written";
    EXPECT_EQ(controller->store()->errorMessage(), std::nullopt);
}

} // namespace
} // namespace tandro
