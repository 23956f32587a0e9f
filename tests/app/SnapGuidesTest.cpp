// The snap guides overlay: a fade-out never hides an overlay a newer show put up, a move step that changes nothing
// asks for no drawing, the grid is built once per screen and anchored on its centre, and the drawing puts the
// accent colour on the guide the panel sits on.
#include "app/SnapGuides.h"

#include "support/TestSupport.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tandro {
namespace {

const ScreenFrames Screen{QRectF(0, 0, 800, 600), QRectF(0, 24, 800, 576)};
const ScreenFrames Other{QRectF(800, 0, 1024, 768), QRectF(800, 0, 1024, 740)};

TEST(SnapGuides, AFadeOutLeavesAnOverlayThatANewerShowPutUp)
{
    TestClock clock;
    SnapGuides guides(clock);
    guides.show(nullptr, Screen);
    ASSERT_TRUE(guides.isShown());

    // End a move and begin another within the fade.
    guides.hide();
    clock.advance(std::chrono::milliseconds(100));
    guides.show(nullptr, Screen);
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(guides.isShown()) << "the older fade-out hid the newer overlay";

    guides.hide();
    clock.advance(std::chrono::milliseconds(199));
    EXPECT_TRUE(guides.isShown());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(guides.isShown());

    // Updates while hidden do nothing; hiding twice is harmless.
    guides.update({true, 300}, Screen);
    EXPECT_EQ(guides.view()->state(), SnapState{});
    guides.hide();
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(SnapGuides, RedrawsOnlyWhenTheSnapOrTheScreenChanges)
{
    TestClock clock;
    SnapGuides guides(clock);
    guides.show(nullptr, Screen);
    SnapGuidesView *view = guides.view();
    const quint64 before = view->redrawRequests();

    guides.update({}, Screen);
    guides.update({}, Screen);
    EXPECT_EQ(view->redrawRequests(), before);

    guides.update({true, std::nullopt}, Screen);
    EXPECT_EQ(view->redrawRequests(), before + 1);
    guides.update({true, std::nullopt}, Screen);
    EXPECT_EQ(view->redrawRequests(), before + 1);

    // Another screen: the overlay follows, and the grid is dropped to be built for it.
    view->grab();
    ASSERT_TRUE(view->hasCachedGrid());
    guides.update({true, std::nullopt}, Other);
    EXPECT_FALSE(view->hasCachedGrid());
    EXPECT_EQ(view->geometry(), QRect(800, 0, 1024, 768));
    EXPECT_EQ(view->screen(), Other);
    view->grab();
    EXPECT_TRUE(view->hasCachedGrid());
}

TEST(SnapGuides, TheGridIsAnchoredOnTheCentre)
{
    // A 100 × 70 area from (10, 20): centre (60, 55); columns 28, 60, 92; rows 23, 55, 87.
    const std::vector<QPointF> expected{{28, 23}, {28, 55}, {28, 87}, {60, 23}, {60, 55},
                                        {60, 87}, {92, 23}, {92, 55}, {92, 87}};
    EXPECT_EQ(guideGridPoints(QRectF(10, 20, 100, 70)), expected);
    // A 4K screen's grid: 121 columns by 67 rows.
    EXPECT_EQ(guideGridPoints(QRectF(0, 32, 3840, 2128)).size(), 121u * 67u);
    EXPECT_TRUE(guideGridPoints(QRectF()).empty());
}

TEST(SnapGuides, DrawsTheSnappedGuidesInTheAccentColour)
{
    TestClock clock;
    SnapGuides guides(clock);
    guides.show(nullptr, Screen);
    SnapGuidesView *view = guides.view();
    const QColor accent = view->palette().color(QPalette::Highlight);
    const QRectF slot = homeSlot(Screen.visible);
    guides.update({true, slot.center().y()}, Screen);
    EXPECT_EQ(view->highlights(), (GuideHighlights{true, true, false, true}));

    const QImage image = view->grab().toImage();
    if (const QString folder = qEnvironmentVariable("TANDRO_RENDER_FOLDER"); !folder.isEmpty()) {
        image.save(folder + QStringLiteral("/snap-guides.png"));
    }
    // The centre column, away from the slot and the lines: solid accent.
    const QColor column = image.pixelColor(400, 590);
    EXPECT_GT(column.blue(), 150);
    EXPECT_LT(column.red(), 60);
    EXPECT_GT(column.alpha(), 150);
    // The menu-bar strip above the usable area stays clear.
    EXPECT_EQ(image.pixelColor(10, 10).alpha(), 0);
    // The dim backdrop elsewhere.
    const QColor backdrop = image.pixelColor(5, 300);
    EXPECT_NEAR(backdrop.alpha(), qRound(0.14 * 255), 2);
    // The dashed centre line is white, not the accent.
    const QColor dash = image.pixelColor(2, 312);
    EXPECT_EQ(dash.red(), dash.blue());
    Q_UNUSED(accent);

    // An empty usable area draws nothing at all.
    guides.update({}, ScreenFrames{QRectF(0, 0, 800, 600), QRectF()});
    const QImage empty = view->grab().toImage();
    EXPECT_EQ(empty.pixelColor(400, 300).alpha(), 0);
    EXPECT_EQ(empty.pixelColor(400, 590).alpha(), 0);
}

} // namespace
} // namespace tandro
