// The listener's tray item in the running app on a real X server (Xvfb, no window manager) with an XEmbed tray host
// (trayer), signed in to the local service: switching listening on shows the item; a real click on it opens the
// listener's window beside it; "Stop listening" in the window takes both away; during a run of the fake agent CLI
// the item's icon changes, and it stops changing once the glyph has settled.
#include "ListenerShellX11.h"

#include "../listener/RunServiceSupport.h"
#include "app/ListenerTray.h"
#include "app/XvfbChild.h"
#include "listener/DelegateListenerController.h"
#include "listenerui/ListenerGlyphModel.h"
#include "listenerui/ListenerTrayGlyph.h"
#include "listenerui/ListenerTrayWindow.h"
#include "listenerui/MenuControls.h"
#include "platform/Text.h"
#include "ui/TextLabel.h"

#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

constexpr char ListenerTrayChildVariable[] = "TANDRO_LISTENER_TRAY_X11_CHILD";

TEST(ListenerTrayX11, UnderXvfb)
{
    if (qEnvironmentVariableIsSet(ListenerTrayChildVariable)) {
        GTEST_SKIP() << "this is the child; its cases are ListenerTrayX11Child";
    }
    test::runChildUnderXvfb(ListenerTrayChildVariable, QStringLiteral("ListenerTrayX11Child.*"),
                            QStringLiteral("1024x768x24"));
}

class ListenerTrayX11Child : public test::ListenerTrayShellX11
{
protected:
    ListenerTrayX11Child()
        : ListenerTrayShellX11(ListenerTrayChildVariable)
    {}

    void clickAt(QPoint global)
    {
        ASSERT_EQ(QProcess::execute(
                      xdotool, {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())}),
                  0);
        test::waitUntil([] { return false; }, 100ms);
        ASSERT_EQ(QProcess::execute(xdotool, {QStringLiteral("click"), QStringLiteral("1")}), 0);
        test::waitUntil([] { return false; }, 150ms);
    }
};

TEST_F(ListenerTrayX11Child, ClickOpensTheWindowStopListeningTakesThemAwayAndRunsMoveTheIcon)
{
    signUpToTheList();
    if (HasFatalFailure()) {
        return;
    }
    ListenerTray &tray = *shell->tray();
    ListenerTrayWindow &menu = *shell->listenerMenu();
    EXPECT_FALSE(tray.isShown());

    // Listening on: the item shows in trayer's tray, with the listener's sentence.
    listener->setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&tray] { return tray.isShown(); }, 10s));
    ASSERT_TRUE(test::waitUntil([] { return trayItemDocked(); }, 10s)) << "trayer docks and shows the item";
    ASSERT_FALSE(tray.iconGeometry().isEmpty());
    ASSERT_TRUE(test::waitUntil([this] { return listener->isConnected(); }, 10s));
    EXPECT_EQ(tray.toolTip(), QStringLiteral("Tandro: listening for delegated tasks"));

    // A click on the item opens the window beside it.
    const QRect icon = tray.iconGeometry();
    clickAt(icon.center());
    ASSERT_TRUE(test::waitUntil([&menu] { return menu.isVisible(); }, 5s));
    ASSERT_TRUE(test::waitUntil([&menu] { return menu.windowHandle() && menu.windowHandle()->isExposed(); }, 5s));
    const QRect window = menu.frameGeometry();
    EXPECT_EQ(window.width(), ListenerTrayWindow::Width);
    EXPECT_TRUE(window.top() >= icon.bottom() || window.bottom() <= icon.top()) << "above or below the icon";
    EXPECT_LE(std::abs(window.top() - icon.bottom()), 12);
    EXPECT_LE(window.left(), icon.right());
    EXPECT_GE(window.right(), icon.left());
    EXPECT_EQ(menu.titleLabel()->text(), QStringLiteral("Listening"));

    // "Stop listening" takes the window and the item away.
    MenuIconButton *power = menu.stopListeningButton();
    clickAt(power->mapToGlobal(power->rect().center()));
    ASSERT_TRUE(test::waitUntil([this] { return !listener->isEnabled(); }, 5s));
    EXPECT_FALSE(menu.isVisible());
    EXPECT_TRUE(test::waitUntil([&tray] { return !tray.isShown(); }, 5s));
    EXPECT_FALSE(shell->trayGlyph()->isShown()) << "no frames are drawn for an item the tray does not show";

    // A run of the fake agent: the icon moves while it goes, then settles and stops changing.
    listener->setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&tray] { return tray.isShown(); }, 10s));
    EXPECT_TRUE(shell->trayGlyph()->isShown());
    ASSERT_TRUE(test::waitUntil([this] { return listener->isConnected(); }, 10s));
    const QJsonObject webhook = test::runs::agentPost(*backend, *client, QStringLiteral("webhooks"),
                                                      QJsonObject{{"kind", "mac"},
                                                                  {"name", "Xvfb route"},
                                                                  {"runner", "claude"},
                                                                  {"params", QJsonObject{{"fake", "sleep"}}}})
                                    .value(QStringLiteral("webhook"))
                                    .toObject();
    const QUuid route(webhook.value(QStringLiteral("id")).toString());
    const QUuid task = test::runs::RunService::insertTask(*client, *session->userId(), std::nullopt);
    const QJsonObject queued =
        test::runs::agentPost(*backend, *client, QStringLiteral("delegate"),
                              QJsonObject{{"task_id", uuidText(task)}, {"webhook_id", uuidText(route)}});
    ASSERT_TRUE(queued.contains(QStringLiteral("dispatch_id")));
    ASSERT_TRUE(test::waitUntil([this] { return listener->running().size() == 1; }, 20s));
    const int before = shell->trayGlyph()->iconChanges();
    const qint64 keyBefore = tray.trayIcon()->icon().cacheKey();
    test::waitUntil([] { return false; }, 500ms);
    EXPECT_GT(shell->trayGlyph()->iconChanges(), before + 5) << "the bars bounce while the run goes";
    EXPECT_NE(tray.trayIcon()->icon().cacheKey(), keyBefore);
    EXPECT_EQ(tray.toolTip(), QStringLiteral("Tandro: running a delegated task"));

    // Stopped, the run ends; the glyph settles within a couple of seconds and then the icon holds.
    listener->stopRun(listener->running().first(), DelegateListenerController::StoppedReason);
    ASSERT_TRUE(test::waitUntil([this] { return listener->running().isEmpty(); }, 15s));
    ASSERT_TRUE(test::waitUntil([this] { return !shell->glyph()->isClockRunning(); }, 5s));
    const int settled = shell->trayGlyph()->iconChanges();
    test::waitUntil([] { return false; }, 1s);
    EXPECT_EQ(shell->trayGlyph()->iconChanges(), settled);
}

} // namespace
} // namespace tandro
