// The settings window in the running app on a real X server (Xvfb, no window manager), signed in to the local
// service: Ctrl+, pressed over the panel opens it; a real click on each sidebar row shows that pane; clicking Dark
// turns the panel dark at once; dragging the transparency slider changes the panel's glass.
#include "app/AppShell.h"

#include "app/QuickPanel.h"
#include "app/QuickPanelController.h"
#include "app/XvfbChild.h"
#include "backend/BackendClient.h"
#include "backend/LocalServiceSupport.h"
#include "platform/DefaultsStore.h"
#include "settings/AppUpdater.h"
#include "settings/MacAppearanceSettings.h"
#include "settings/MacSettingsSidebar.h"
#include "settings/MacSettingsView.h"
#include "store/SessionController.h"
#include "store/Store.h"
#include "support/Pending.h"
#include "support/TestSupport.h"
#include "ui/Appearance.h"
#include "ui/FakeKeyGrab.h"
#include "ui/HotKeyCenter.h"
#include "ui/PanelGlass.h"
#include "ui/SegmentedPicker.h"
#include "ui/ShortcutStore.h"
#include "workspace/MacController.h"
#include "workspace/MacWorkspace.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QSlider>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

constexpr char ChildVariable[] = "TANDRO_SETTINGS_X11_CHILD";

bool isChild()
{
    return qEnvironmentVariableIsSet(ChildVariable);
}

TEST(SettingsX11, UnderXvfb)
{
    if (isChild()) {
        GTEST_SKIP() << "this is the child; its cases are SettingsX11Child";
    }
    test::runChildUnderXvfb(ChildVariable, QStringLiteral("SettingsX11Child.*"), QStringLiteral("1280x800x24"));
}

class SettingsX11Child : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!isChild()) {
            GTEST_SKIP() << "runs inside SettingsX11.UnderXvfb's child process";
        }
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xdotool.isEmpty()) {
            GTEST_SKIP() << "xdotool is not installed, so nothing is pressed";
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
            test::waitUntil([store] { return store->isIdle(); }, 5s);
        }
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

    void xdo(const QStringList &arguments)
    {
        ASSERT_EQ(QProcess::execute(xdotool, arguments), 0) << arguments.join(u' ').toStdString();
        test::waitUntil([] { return false; }, 100ms);
    }
    void moveTo(QPoint global)
    {
        xdo({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
    }
    void clickAt(QPoint global)
    {
        moveTo(global);
        xdo({QStringLiteral("click"), QStringLiteral("1")});
    }
    MacSettingsView &settings() const { return *shell->settingsWindow(); }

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

TEST_F(SettingsX11Child, OpenClickEachPaneGoDarkAndDragTheGlass)
{
    shell->finishLaunching();
    ASSERT_TRUE(test::waitUntil([this] { return session->isReady(); }, 10s));
    ASSERT_FALSE(test::run(session->signUp(QStringLiteral("ada@example.com"), QStringLiteral("correct horse")), 10s));
    QuickPanel &panel = *shell->panel()->panel();
    ASSERT_TRUE(test::waitUntil(
        [&panel] {
            return panel.windowHandle()->isExposed() && QGuiApplication::focusWindow() == panel.windowHandle();
        },
        10s));

    // Ctrl+, over the panel opens the settings, in front, in settings mode.
    xdo({QStringLiteral("key"), QStringLiteral("ctrl+comma")});
    ASSERT_TRUE(test::waitUntil([this] { return settings().isVisible() && settings().isActiveWindow(); }, 5s));
    EXPECT_TRUE(controller->isShowingSettings());
    EXPECT_FALSE(panel.isVisible()) << "the panel steps aside";
    ASSERT_TRUE(test::waitUntil([this] { return settings().windowHandle()->isExposed(); }, 5s));
    EXPECT_EQ(settings().windowTitle(), QStringLiteral("Account"));

    // A real click on every row shows that pane.
    MacSettingsSidebar &sidebar = *settings().sidebar();
    const QList<MacSettingsPane> panes = sidebar.sidebarModel().panes();
    for (auto pane = panes.crbegin(); pane != panes.crend(); ++pane) {
        SCOPED_TRACE(settingsPaneTitle(*pane).toStdString());
        const QModelIndex row = sidebar.sidebarModel().index(sidebar.sidebarModel().rowOf(*pane));
        clickAt(sidebar.viewport()->mapToGlobal(sidebar.visualRect(row).center()));
        ASSERT_TRUE(test::waitUntil([&] { return settings().shownPane() == *pane; }, 3s));
        EXPECT_EQ(settings().windowTitle(), settingsPaneTitle(*pane));
    }

    // Appearance: a click on Dark turns the panel dark at once.
    const QModelIndex row = sidebar.sidebarModel().index(sidebar.sidebarModel().rowOf(MacSettingsPane::appearance));
    clickAt(sidebar.viewport()->mapToGlobal(sidebar.visualRect(row).center()));
    ASSERT_TRUE(test::waitUntil([this] { return settings().shownPane() == MacSettingsPane::appearance; }, 3s));
    auto *pane = qobject_cast<MacAppearanceSettings *>(settings().paneView());
    ASSERT_NE(pane, nullptr);
    QAbstractButton *dark = pane->picker()->segment(2);
    clickAt(dark->mapToGlobal(dark->rect().center()));
    ASSERT_TRUE(test::waitUntil([this] { return appearance->appearance() == MacAppearance::dark; }, 3s));
    EXPECT_EQ(colorSchemeOf(panel.palette()), ColorScheme::dark);
    EXPECT_EQ(colorSchemeOf(settings().palette()), ColorScheme::dark);

    // Dragging the slider's handle to the right makes the panel's glass clearer.
    const PanelGlassLook before = panel.glass().look();
    QSlider *slider = pane->slider();
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = Qt::Horizontal;
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->value();
    option.sliderValue = slider->value();
    option.subControls = QStyle::SC_All;
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const QPoint start = slider->mapToGlobal(handle.center());
    moveTo(start);
    xdo({QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int step = 1; step <= 4; ++step) {
        moveTo(start + QPoint(25 * step, 0));
    }
    xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
    ASSERT_TRUE(test::waitUntil([this] { return appearance->glassTransparency() > 0.3; }, 3s))
        << appearance->glassTransparency();
    EXPECT_DOUBLE_EQ(defaults->real(AppearanceSettings::GlassTransparencyKey).value_or(-1),
                     appearance->glassTransparency());
    EXPECT_NE(panel.glass().look(), before) << "the panel's glass follows";
    EXPECT_TRUE(pane->resetRow()->isVisible());
    EXPECT_TRUE(settings().grab().save(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("settings-on-x11.png"))));
}

} // namespace
} // namespace tandro
