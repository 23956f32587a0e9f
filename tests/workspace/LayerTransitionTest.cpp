// The workspace's screens over the list on the stepped animation clock: the detail and the analytics come in fading
// from 28 pixels to the right and leave the same way, the going one taking no clicks; the panel hidden midway ends
// the move where it was going; under reduced motion both come and go at once.
#include "WorkspaceScreen.h"
#include "ui/ScriptedPortal.h"

#include <QDir>
#include <QGraphicsOpacityEffect>

#include <gtest/gtest.h>

#include <iostream>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::numberedTask;
using test::taskNumber;

class LayerTransitionTest : public test::WorkspaceScreen
{
protected:
    void fill() { attach({.tasks = {numberedTask(1), numberedTask(2)}}); }
    // The workspace on `reader` instead of the fixture's motion, shown and active.
    void openOn(ReduceMotion &reader)
    {
        workspace = new WorkspaceView(controller, store(), {}, {shortcuts.get(), &clock, &reader}, &window);
        workspace->setGeometry(window.rect());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        test::drainEvents();
    }
    static double opacityOf(QWidget *layer)
    {
        auto *fade = qobject_cast<QGraphicsOpacityEffect *>(layer->graphicsEffect());
        return fade != nullptr ? fade->opacity() : 1.0;
    }
    // Each screen: what shows it and what takes it away, and where it is found while it is up.
    struct Screen
    {
        const char *name;
        std::function<void(WorkspaceController &, bool)> show;
        std::function<QWidget *(WorkspaceView &)> layer;
    };
    // Puts `screen` up; its layer.
    QPointer<QWidget> show(const Screen &screen)
    {
        screen.show(controller, true);
        test::drainEvents();
        return screen.layer(*workspace);
    }
    static QList<Screen> screens()
    {
        return {
            {"detail",
             [](WorkspaceController &controller, bool on) {
                 controller.setEditingTask(on ? std::optional(taskNumber(2)) : std::nullopt);
             },
             [](WorkspaceView &workspace) { return workspace.detailLayer(); }},
            {"analytics", [](WorkspaceController &controller, bool on) { controller.setShowsAnalytics(on); },
             [](WorkspaceView &workspace) { return workspace.analyticsLayer(); }},
        };
    }
};

TEST_F(LayerTransitionTest, AScreenLeavesTheWayItCame)
{
    fill();
    open();
    test::ManualAnimationDriver animations;
    for (const Screen &screen : screens()) {
        SCOPED_TRACE(screen.name);
        const QPointer<QWidget> layer = show(screen);
        ASSERT_NE(layer, nullptr);
        animations.step(40ms);
        EXPECT_GT(layer->x(), 0);
        EXPECT_LT(layer->x(), 28);
        animations.step(2s);
        EXPECT_EQ(layer->x(), 0);
        EXPECT_EQ(opacityOf(layer), 1);

        screen.show(controller, false);
        test::drainEvents();
        EXPECT_EQ(screen.layer(*workspace), nullptr) << "gone from the workspace's point of view at once";
        ASSERT_NE(layer, nullptr) << "still on screen, leaving";
        EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
        animations.step(40ms);
        EXPECT_GT(layer->x(), 0) << "sliding off to the right";
        EXPECT_LT(layer->x(), 28);
        EXPECT_GT(opacityOf(layer), 0);
        EXPECT_LT(opacityOf(layer), 1);
        const int sliding = layer->x();
        // Caught midway, on the stepped clock (savePicture would wait for the motion to settle).
        const QString picture = QDir(QCoreApplication::applicationDirPath())
                                    .filePath(QStringLiteral("leaving-%1.png").arg(QLatin1String(screen.name)));
        EXPECT_TRUE(window.grab().save(picture));
        std::cout << "picture: " << picture.toStdString() << '\n';
        animations.step(40ms);
        EXPECT_GT(layer->x(), sliding);
        animations.step(2s);
        test::drainEvents();
        EXPECT_EQ(layer, nullptr) << "deleted once it is out";
    }
}

TEST_F(LayerTransitionTest, APanelHiddenMidwayEndsTheMoveWhereItWasGoing)
{
    fill();
    open();
    test::ManualAnimationDriver animations;
    controller.setEditingTask(taskNumber(2));
    test::drainEvents();
    const QPointer<QWidget> coming = workspace->detailLayer();
    animations.step(40ms);
    window.hide();
    test::drainEvents();
    ASSERT_NE(coming, nullptr);
    EXPECT_EQ(coming->x(), 0) << "in place, at once";
    EXPECT_EQ(coming->graphicsEffect(), nullptr);

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    controller.setEditingTask(std::nullopt);
    test::drainEvents();
    animations.step(40ms);
    ASSERT_NE(coming, nullptr);
    window.hide();
    test::drainEvents();
    EXPECT_EQ(coming, nullptr) << "a leaving screen cut short is gone, not left following the Store";
}

TEST_F(LayerTransitionTest, UnderReducedMotionAScreenComesAndGoesAtOnce)
{
    const auto reduced = test::ReducedMotion::make();
    if (!reduced) {
        GTEST_SKIP() << "no private bus for a desktop portal";
    }
    fill();
    openOn(*reduced->motion);
    test::ManualAnimationDriver animations;
    for (const Screen &screen : screens()) {
        SCOPED_TRACE(screen.name);
        const QPointer<QWidget> layer = show(screen);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->x(), 0);
        EXPECT_EQ(opacityOf(layer), 1);
        screen.show(controller, false);
        test::drainEvents();
        EXPECT_EQ(layer, nullptr);
    }
}

} // namespace
} // namespace tandro
