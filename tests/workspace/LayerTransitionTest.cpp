// The workspace's screens over the list on the stepped animation clock: the detail and the analytics come in fading
// from 28 pixels to the right and leave the same way, the going one taking no clicks and drawn once in each frame;
// while a screen comes or goes nothing inside it draws through an effect of its own, and a layer that brings itself
// in gets no fade around it; the panel hidden midway ends the move where it was going; under reduced motion both come
// and go at once.
#include "WorkspaceScreen.h"
#include "ui/ScriptedPortal.h"

#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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
    // The window as it should look with `layer` drawn once, where it is now and as faded as it is now, over the
    // list beneath it.
    QImage drawnOnce(QWidget *layer)
    {
        QImage picture(window.size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        window.render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        QWidget *column = workspace->column();
        column->render(&painter, column->mapTo(&window, QPoint()), QRegion(), QWidget::DrawChildren);
        // The layer alone, plainly: its fade off for the moment.
        QImage plain(layer->size(), QImage::Format_ARGB32_Premultiplied);
        plain.fill(Qt::transparent);
        layer->graphicsEffect()->setEnabled(false);
        layer->render(&plain, QPoint(), QRegion(), QWidget::DrawChildren);
        layer->graphicsEffect()->setEnabled(true);
        painter.setOpacity(opacityOf(layer));
        painter.drawImage(layer->mapTo(&window, QPoint()), plain);
        return picture;
    }
    // How many pixels of two pictures of the same size differ by more than rounding could make.
    static int pixelsApart(const QImage &one, const QImage &other)
    {
        const QImage a = one.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage b = other.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        int apart = 0;
        for (int y = 0; y < a.height(); ++y) {
            const auto *left = reinterpret_cast<const QRgb *>(a.constScanLine(y));
            const auto *right = reinterpret_cast<const QRgb *>(b.constScanLine(y));
            for (int x = 0; x < a.width(); ++x) {
                const int difference =
                    std::max({std::abs(qRed(left[x]) - qRed(right[x])), std::abs(qGreen(left[x]) - qGreen(right[x])),
                              std::abs(qBlue(left[x]) - qBlue(right[x]))});
                apart += difference > 24 ? 1 : 0;
            }
        }
        return apart;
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
        // One copy of the screen in the frame, all of it faded and moved with it.
        const QImage shown = window.grab().toImage();
        const QImage expected = drawnOnce(layer);
        ASSERT_EQ(shown.size(), expected.size());
        EXPECT_LT(pixelsApart(shown, expected), 20) << "drawn once, " << sliding << " pixels to the right";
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

TEST_F(LayerTransitionTest, OneEffectAtATimeInsideAScreenOnItsWayAndALayerThatBringsItselfIn)
{
    fill();
    // A detail with a control that draws through an effect of its own, and a palette that brings itself in.
    QPointer<QGraphicsOpacityEffect> inside;
    QPointer<QGraphicsOpacityEffect> appear;
    WorkspaceFactories factories;
    factories.detail = [&inside](const TaskItem &, std::function<void()>, QWidget *parent) {
        auto *pane = new QWidget(parent);
        auto *dimmed = new QWidget(pane);
        inside = new QGraphicsOpacityEffect(dimmed);
        dimmed->setGraphicsEffect(inside);
        return pane;
    };
    factories.palette = [&appear](Store &, std::function<void()>, QWidget *parent) {
        auto *palette = new QWidget(parent);
        appear = new QGraphicsOpacityEffect(palette);
        palette->setGraphicsEffect(appear);
        return palette;
    };
    open(factories);
    test::ManualAnimationDriver animations;

    controller.setEditingTask(taskNumber(2));
    test::drainEvents();
    const QPointer<QWidget> detail = workspace->detailLayer();
    animations.step(40ms);
    ASSERT_NE(detail->graphicsEffect(), nullptr) << "coming in";
    ASSERT_NE(inside, nullptr);
    EXPECT_FALSE(inside->isEnabled()) << "held while the screen draws through its fade";
    animations.step(2s);
    test::drainEvents();
    EXPECT_EQ(detail->graphicsEffect(), nullptr);
    EXPECT_TRUE(inside->isEnabled()) << "back once the screen is in";
    controller.setEditingTask(std::nullopt);
    test::drainEvents();
    animations.step(40ms);
    ASSERT_NE(detail, nullptr) << "leaving";
    EXPECT_FALSE(inside->isEnabled());
    animations.step(2s);
    test::drainEvents();

    controller.setPalette(PaletteMode::of(PaletteMode::Kind::actions));
    test::drainEvents();
    animations.step(40ms);
    const QPointer<QWidget> palette = workspace->paletteLayer();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->graphicsEffect(), appear.data()) << "no fade of the workspace around it";
    // Closed while it still comes in, it fades out from as far as it had come.
    controller.setPalette(std::nullopt);
    test::drainEvents();
    animations.step(10ms);
    ASSERT_NE(palette, nullptr);
    EXPECT_GT(opacityOf(palette), 0);
    EXPECT_LT(opacityOf(palette), 0.9);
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
