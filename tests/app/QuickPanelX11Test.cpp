// The quick panel on a real X server (Xvfb, 1280 × 800, no window manager): it shows where it should, toggles away
// and back, and a real pointer (xdotool) that holds for 0.6 s and drags moves it and saves the place, while a
// click saves nothing. The hold is timed on a test clock; the pointer events are the server's own.
#include "app/QuickPanel.h"
#include "app/QuickPanelController.h"

#include "XvfbChild.h"
#include "platform/DefaultsStore.h"
#include "support/TestSupport.h"
#include "ui/Appearance.h"
#include "workspace/WorkspaceController.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

constexpr char QuickPanelChildVariable[] = "TANDRO_PANEL_X11_CHILD";

bool isQuickPanelChild()
{
    return qEnvironmentVariableIsSet(QuickPanelChildVariable);
}

TEST(QuickPanelX11, UnderXvfb)
{
    if (isQuickPanelChild()) {
        GTEST_SKIP() << "this is the child; its cases are QuickPanelX11Child";
    }
    test::runChildUnderXvfb(QuickPanelChildVariable, QStringLiteral("QuickPanelX11Child.*"),
                            QStringLiteral("1280x800x24"));
}

class QuickPanelX11Child : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!isQuickPanelChild()) {
            GTEST_SKIP() << "runs inside QuickPanelX11.UnderXvfb's child process";
        }
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        defaults = std::make_unique<DefaultsStore>(folder.filePath(QStringLiteral("defaults.json")));
        appearance = std::make_unique<AppearanceSettings>(*defaults);
        panels = std::make_unique<QuickPanelController>(controller, *defaults, *appearance, clock);
    }

    void TearDown() override { panels.reset(); }

    // Runs xdotool with `arguments` and lets the server's events arrive.
    void pointer(const QStringList &arguments)
    {
        ASSERT_EQ(QProcess::execute(xdotool, arguments), 0);
        test::waitUntil([] { return false; }, 150ms);
    }

    QuickPanel &panel() { return *panels->panel(); }
    bool panelAt(QPoint where)
    {
        return test::waitUntil([&] { return panel().pos() == where; }, 2s);
    }

    QTemporaryDir folder;
    TestClock clock;
    WorkspaceController controller;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<AppearanceSettings> appearance;
    std::unique_ptr<QuickPanelController> panels;
    QString xdotool;
};

TEST_F(QuickPanelX11Child, ShowsTogglesAndPlaces)
{
    const QRectF area(QGuiApplication::primaryScreen()->availableGeometry());
    ASSERT_EQ(area, QRectF(0, 0, 1280, 800));
    panels->show();
    ASSERT_TRUE(test::waitUntil([&] { return panel().isVisible() && panel().windowHandle()->isExposed(); }, 2s));
    EXPECT_TRUE(panelAt(homePanelOrigin(area).toPoint()));
    EXPECT_EQ(panel().size(), QSize(720, 480));
    EXPECT_EQ(controller.focusToken(), 1) << "the search field is asked to take the keyboard";

    panels->toggle();
    EXPECT_TRUE(test::waitUntil([&] { return !panel().isVisible(); }, 2s));
    defaults->setValue(QStringLiteral("quickPanelOrigin"), QStringLiteral("{900, 700}"));
    panels->toggle();
    EXPECT_TRUE(panelAt(QPoint(1280 - 720, 800 - 480))) << "pulled inside the screen";
}

TEST_F(QuickPanelX11Child, HoldThenDragMovesAndSavesAClickSavesNothing)
{
    if (xdotool.isEmpty()) {
        GTEST_SKIP() << "xdotool is not installed, so no pointer is moved";
    }
    defaults->setValue(QStringLiteral("quickPanelOrigin"), QStringLiteral("{20, 20}"));
    panels->show();
    ASSERT_TRUE(test::waitUntil([&] { return panel().isVisible() && panel().windowHandle()->isExposed(); }, 2s));
    ASSERT_TRUE(panelAt(QPoint(20, 20)));

    // A click: nothing moves, nothing is saved.
    defaults->remove(QStringLiteral("quickPanelOrigin"));
    pointer({"mousemove", "120", "120", "click", "1"});
    clock.advance(1s);
    EXPECT_FALSE(panel().isMoving());
    EXPECT_FALSE(defaults->contains(QStringLiteral("quickPanelOrigin")));

    // Hold 0.6 s, then drag 100 px right and 230 px down, clear of every guide.
    pointer({"mousemove", "120", "120", "mousedown", "1"});
    ASSERT_TRUE(panel().isHoldPending());
    clock.advance(QuickPanel::HoldToMove);
    ASSERT_TRUE(panel().isMoving());
    pointer({"mousemove", "170", "250"});
    pointer({"mousemove", "220", "350"});
    EXPECT_TRUE(panelAt(QPoint(120, 250)));
    pointer({"mouseup", "1"});
    EXPECT_TRUE(test::waitUntil([&] { return !panel().isMoving(); }, 2s));
    EXPECT_EQ(defaults->string(QStringLiteral("quickPanelOrigin")), QStringLiteral("{120, 250}"));
}

} // namespace
} // namespace tandro
