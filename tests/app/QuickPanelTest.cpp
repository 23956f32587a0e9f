// The quick panel on the offscreen platform (one screen, 800 px wide): showing places it and hands the keyboard to the
// search, toggling hides it, a saved origin is pulled onto the screen, a press held for 0.6 s starts a move that
// snaps and saves where it ends, a click saves nothing, and keys reach the controller only while it is visible and
// only when typed into the panel.
#include "app/QuickPanel.h"
#include "app/QuickPanelController.h"

#include "app/SnapGuides.h"
#include "platform/DefaultsStore.h"
#include "support/TestSupport.h"
#include "ui/Appearance.h"
#include "ui/PanelHost.h"
#include "workspace/WorkspaceController.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

class QuickPanelTest : public ::testing::Test
{
protected:
    QuickPanelTest()
        : defaults(folder.filePath(QStringLiteral("defaults.json")))
        , appearance(defaults)
        , panels(controller, defaults, appearance, clock)
    {
        controller.setKeyInterceptor([this](QKeyEvent *event) {
            keysSeen.append(event->key());
            return consumeKeys;
        });
    }

    QuickPanel &panel() { return *panels.panel(); }
    QRectF visible() const { return QRectF(QGuiApplication::primaryScreen()->availableGeometry()); }
    std::optional<QString> savedOrigin() const { return defaults.string(QStringLiteral("quickPanelOrigin")); }

    // A mouse event at a point of the panel, with its global position worked out from where the panel is.
    void mouse(QEvent::Type type, QPointF local, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        const QPointF global = local + QPointF(panel().pos());
        QMouseEvent event(type, local, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(&panel(), &event);
    }
    // A move of the pointer to a global point while the button is held.
    void drag(QPointF global)
    {
        QMouseEvent event(QEvent::MouseMove, global - QPointF(panel().pos()), global, Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&panel(), &event);
    }

    QTemporaryDir folder;
    DefaultsStore defaults;
    AppearanceSettings appearance;
    TestClock clock;
    WorkspaceController controller;
    QuickPanelController panels;
    // What the controller's key interceptor saw, and whether it takes the keys.
    QList<int> keysSeen;
    bool consumeKeys = false;
};

TEST_F(QuickPanelTest, ShowPlacesTheSearchAndTogglesAway)
{
    EXPECT_EQ(QuickPanelController::current(), &panels);
    controller.setIsShowingSettings(true);
    controller.setSearchText(QStringLiteral("old search"));
    panels.show();
    EXPECT_TRUE(panels.isVisible());
    EXPECT_EQ(QPointF(panel().pos()), homePanelOrigin(visible()).toPoint());
    EXPECT_EQ(panel().size(), QSize(720, 480));
    EXPECT_FALSE(controller.isShowingSettings());
    EXPECT_TRUE(controller.searchText().isEmpty());
    EXPECT_EQ(controller.focusToken(), 1) << "the search field is asked to take the keyboard";

    // Showing a visible panel does it all again.
    panel().move(5, 5);
    controller.setSearchText(QStringLiteral("typed"));
    panels.show();
    EXPECT_EQ(QPointF(panel().pos()), homePanelOrigin(visible()).toPoint());
    EXPECT_TRUE(controller.searchText().isEmpty());
    EXPECT_EQ(controller.focusToken(), 2);

    panels.toggle();
    EXPECT_FALSE(panels.isVisible());
    panels.toggle();
    EXPECT_TRUE(panels.isVisible());

    if (const QString folder = qEnvironmentVariable("TANDRO_RENDER_FOLDER"); !folder.isEmpty()) {
        panel().grab().save(folder + QStringLiteral("/quick-panel.png"));
    }
}

TEST_F(QuickPanelTest, ASavedOriginIsPulledOntoTheScreen)
{
    struct Case
    {
        const char *saved;
        QPoint placed;
    };
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const Case cases[] = {
        {"{30, 60}", {30, 60}},
        {"{500, 500}", {area.right() + 1 - 720, area.bottom() + 1 - 480}},
        {"{-100, 10}", {0, 10}},
        {"unreadable", {0, 0}},
        {"{5000, 5000}", homePanelOrigin(QRectF(area)).toPoint()}, // on no screen: home
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.saved);
        defaults.setValue(QStringLiteral("quickPanelOrigin"), QString::fromUtf8(c.saved));
        panels.show();
        EXPECT_EQ(panel().pos(), c.placed);
    }
}

TEST_F(QuickPanelTest, HoldThenDragMovesSnapsAndSaves)
{
    panels.show();
    const QPoint start = panel().pos();
    QSignalSpy ticks(&panel(), &QuickPanel::snapTicked);

    mouse(QEvent::MouseButtonPress, {100, 100});
    EXPECT_TRUE(panel().isHoldPending());
    // Dragging before the hold is up moves nothing.
    drag(QPointF(start) + QPointF(150, 130));
    EXPECT_EQ(panel().pos(), start);
    clock.advance(599ms);
    EXPECT_FALSE(panel().isMoving());
    clock.advance(1ms);
    ASSERT_TRUE(panel().isMoving());
    EXPECT_TRUE(panel().guides().isShown());
    // The panel starts at home: the first step shows it snapped, without a tick.
    EXPECT_TRUE(panel().snap().centredX);
    EXPECT_TRUE(panel().snap().lineY.has_value());
    EXPECT_EQ(ticks.count(), 0);

    // The grip was taken where the pointer was when the hold came up: (150, 130) into the panel.
    // Past the screen's corner: its width − 720 and height − 480 are as far as it goes, clear of every guide.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int lowest = area.bottom() + 1 - 480;
    drag(QPointF(area.right() + 100, lowest + 200) + QPointF(150, 130));
    EXPECT_EQ(panel().pos(), QPoint(area.right() + 1 - 720, lowest));
    EXPECT_FALSE(panel().snap().centredX);

    drag(QPointF(start) + QPointF(10, 4) + QPointF(150, 130));
    EXPECT_EQ(panel().pos(), start) << "snapped back home";
    EXPECT_EQ(ticks.count(), 1);

    drag(QPointF(5, lowest) + QPointF(150, 130));
    EXPECT_FALSE(savedOrigin().has_value()) << "nothing is saved until the move ends";
    mouse(QEvent::MouseButtonRelease, {150, 130}, Qt::NoButton);
    EXPECT_FALSE(panel().isMoving());
    EXPECT_EQ(savedOrigin(), panelOriginText(QPointF(panel().pos())));
    EXPECT_EQ(panel().pos(), QPoint(5, lowest));
    clock.advance(SnapGuides::FadeOut);
    EXPECT_FALSE(panel().guides().isShown());

    // The next show puts it where it was left.
    panels.toggle();
    panels.show();
    EXPECT_EQ(panel().pos(), QPoint(5, lowest));
}

TEST_F(QuickPanelTest, AClickOrAPressOnAFieldNeverMoves)
{
    auto *field = new QLineEdit(&panel());
    field->setGeometry(20, 20, 200, 30);
    panels.show();

    mouse(QEvent::MouseButtonPress, {300, 300});
    clock.advance(300ms);
    mouse(QEvent::MouseButtonRelease, {300, 300}, Qt::NoButton);
    clock.advance(1s);
    EXPECT_FALSE(panel().isMoving());
    EXPECT_FALSE(savedOrigin().has_value());
    EXPECT_EQ(clock.pendingCount(), 0);

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(panel().pos()) + QPointF(30, 30),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &press);
    EXPECT_FALSE(panel().isHoldPending()) << "the field took the press";
}

TEST_F(QuickPanelTest, HidingDuringAMoveEndsItAndSaves)
{
    panels.show();
    mouse(QEvent::MouseButtonPress, {100, 100});
    clock.advance(QuickPanel::HoldToMove);
    ASSERT_TRUE(panel().isMoving());
    const int lowest = QGuiApplication::primaryScreen()->availableGeometry().bottom() + 1 - 480;
    drag(QPointF(5, lowest) + QPointF(100, 100));
    panels.toggle(); // the hot key
    EXPECT_FALSE(panel().isMoving());
    EXPECT_EQ(savedOrigin(), panelOriginText(QPointF(5, lowest)));
}

TEST_F(QuickPanelTest, TheControllerReachesThePanelThroughItsHost)
{
    ASSERT_EQ(PanelHost::current(), &panels);
    EXPECT_EQ(PanelHost::current()->panelWidget(), &panel());
    controller.showAnalytics();
    EXPECT_TRUE(panels.isVisible());
    EXPECT_TRUE(controller.showsAnalytics());
    int opened = 0;
    controller.openSettings([&opened] { ++opened; });
    EXPECT_FALSE(panels.isVisible()) << "the panel makes way for the settings window";
    EXPECT_TRUE(controller.isShowingSettings());
    EXPECT_EQ(opened, 1);
    {
        QuickPanelController second(controller, defaults, appearance, clock);
        EXPECT_EQ(PanelHost::current(), &second);
    }
    EXPECT_EQ(PanelHost::current(), nullptr) << "a host that went is not called";
    controller.showAnalytics();
    EXPECT_FALSE(panels.isVisible());
}

TEST_F(QuickPanelTest, KeysReachTheControllerOnlyWhileVisible)
{
    auto *field = new QLineEdit(&panel());
    field->setFocus();
    QKeyEvent hidden(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(field, &hidden);
    QKeyEvent hiddenUp(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(field, &hiddenUp);
    EXPECT_TRUE(keysSeen.isEmpty());

    panels.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel()));
    ASSERT_TRUE(field->hasFocus());
    // An override and its press, each passed along the chain of widgets, reach the controller once.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(field, &override);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(field, &release);
    EXPECT_EQ(keysSeen, QList<int>{Qt::Key_Down});

    // A key the controller takes never reaches the field.
    consumeKeys = true;
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(field, &typed);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(keysSeen.size(), 2);
}

TEST_F(QuickPanelTest, KeysTypedIntoAnotherWindowNeverReachTheController)
{
    consumeKeys = true;
    panels.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel()));
    QLineEdit settingsField;
    settingsField.show();
    settingsField.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&settingsField));
    settingsField.setFocus();
    ASSERT_TRUE(panels.isVisible());
    QTest::keyClick(&settingsField, Qt::Key_Down);
    QTest::keyClick(&settingsField, Qt::Key_Return);
    QTest::keyClicks(&settingsField, QStringLiteral("route"));
    EXPECT_EQ(settingsField.text(), QStringLiteral("route"));
    EXPECT_TRUE(keysSeen.isEmpty()) << "the panel shows, but the keys were typed elsewhere";

    // Back in the panel, they reach it again.
    panel().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel()));
    QWidget *focused = QApplication::focusWidget();
    QTest::keyClick(focused != nullptr ? focused : &panel(), Qt::Key_Down);
    EXPECT_EQ(keysSeen, QList<int>{Qt::Key_Down});
}

} // namespace
} // namespace tandro
