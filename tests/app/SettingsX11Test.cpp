// The settings window in the running app on a real X server (Xvfb, no window manager), signed in to the local
// service: Ctrl+, pressed over the panel opens it; a real click on each sidebar row shows that pane; clicking Dark
// turns the panel dark at once; dragging the transparency slider changes the panel's glass.
#include "SignedInPanelX11.h"

#include "app/QuickPanel.h"
#include "app/QuickPanelController.h"
#include "app/XvfbChild.h"
#include "platform/DefaultsStore.h"
#include "settings/AppearancePane.h"
#include "settings/SettingsSidebar.h"
#include "settings/SettingsWindow.h"
#include "store/Store.h"
#include "support/Pending.h"
#include "support/TestSupport.h"
#include "ui/Appearance.h"
#include "ui/PanelGlass.h"
#include "ui/SegmentedPicker.h"
#include "workspace/WorkspaceController.h"
#include "workspace/WorkspaceView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWindow>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

constexpr char SettingsChildVariable[] = "TANDRO_SETTINGS_X11_CHILD";

bool isSettingsChild()
{
    return qEnvironmentVariableIsSet(SettingsChildVariable);
}

TEST(SettingsX11, UnderXvfb)
{
    if (isSettingsChild()) {
        GTEST_SKIP() << "this is the child; its cases are SettingsX11Child";
    }
    test::runChildUnderXvfb(SettingsChildVariable, QStringLiteral("SettingsX11Child.*"), QStringLiteral("1280x800x24"));
}

class SettingsX11Child : public test::SignedInPanelX11
{
protected:
    SettingsX11Child()
        : SignedInPanelX11(SettingsChildVariable)
    {}

    void SetUp() override
    {
        SignedInPanelX11::SetUp();
        desktop.setPreference(ColorScheme::light); // so Dark is a change whatever the machine prefers
    }

    // Moves and clicks the pointer through xdotool and lets the events arrive.
    void pointer(const QStringList &arguments)
    {
        ASSERT_EQ(QProcess::execute(xdotool, arguments), 0) << arguments.join(u' ').toStdString();
        test::waitUntil([] { return false; }, 100ms);
    }
    void moveTo(QPoint global)
    {
        pointer({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
    }
    void clickAt(QPoint global)
    {
        moveTo(global);
        pointer({QStringLiteral("click"), QStringLiteral("1")});
    }
    SettingsWindow &settings() const { return *shell->settingsWindow(); }
};

TEST_F(SettingsX11Child, OpenClickEachPaneGoDarkAndDragTheGlass)
{
    signUpToTheList();
    if (HasFatalFailure()) {
        return;
    }
    QuickPanel &panel = this->panel();

    // Ctrl+, over the panel opens the settings, in front, in settings mode.
    keys({QStringLiteral("key"), QStringLiteral("ctrl+comma")});
    ASSERT_TRUE(test::waitUntil([this] { return settings().isVisible() && settings().isActiveWindow(); }, 5s));
    EXPECT_TRUE(controller->isShowingSettings());
    EXPECT_FALSE(panel.isVisible()) << "the panel steps aside";
    ASSERT_TRUE(test::waitUntil([this] { return settings().windowHandle()->isExposed(); }, 5s));
    EXPECT_EQ(settings().windowTitle(), QStringLiteral("Account"));

    // A real click on every row shows that pane.
    SettingsSidebar &sidebar = *settings().sidebar();
    const QList<SettingsPane> panes = sidebar.sidebarModel().panes();
    for (auto pane = panes.crbegin(); pane != panes.crend(); ++pane) {
        SCOPED_TRACE(settingsPaneTitle(*pane).toStdString());
        const QModelIndex row = sidebar.sidebarModel().index(sidebar.sidebarModel().rowOf(*pane));
        clickAt(sidebar.viewport()->mapToGlobal(sidebar.visualRect(row).center()));
        ASSERT_TRUE(test::waitUntil([&] { return settings().shownPane() == *pane; }, 3s));
        EXPECT_EQ(settings().windowTitle(), settingsPaneTitle(*pane));
    }

    // Appearance: a click on Dark turns the panel dark at once.
    const QModelIndex row = sidebar.sidebarModel().index(sidebar.sidebarModel().rowOf(SettingsPane::appearance));
    clickAt(sidebar.viewport()->mapToGlobal(sidebar.visualRect(row).center()));
    ASSERT_TRUE(test::waitUntil([this] { return settings().shownPane() == SettingsPane::appearance; }, 3s));
    auto *pane = qobject_cast<AppearancePane *>(settings().paneView());
    ASSERT_NE(pane, nullptr);
    QAbstractButton *dark = pane->picker()->segment(2);
    clickAt(dark->mapToGlobal(dark->rect().center()));
    ASSERT_TRUE(test::waitUntil([this] { return appearance->appearance() == AppearanceMode::dark; }, 3s));
    EXPECT_EQ(colorSchemeOf(QApplication::palette()), ColorScheme::dark);
    // Qt hands the application's palette on to its windows through the event queue.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return colorSchemeOf(panel.palette()) == ColorScheme::dark &&
                   colorSchemeOf(settings().palette()) == ColorScheme::dark;
        },
        1s));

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
    pointer({QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int step = 1; step <= 4; ++step) {
        moveTo(start + QPoint(25 * step, 0));
    }
    pointer({QStringLiteral("mouseup"), QStringLiteral("1")});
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
