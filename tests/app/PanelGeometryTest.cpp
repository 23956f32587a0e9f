// The quick panel's pure rules: where it goes (home, a saved origin over today's screens), how a move step snaps
// and when it ticks, and which snap guides light up.
#include "app/PanelGeometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace tandro {
namespace {

// A 1920 × 1080 screen with a 32 px top bar: the usable area is 1920 × 1048 from y 32.
const QRectF Visible(0, 32, 1920, 1048);
const QSizeF Size = QuickPanelSize;

TEST(PanelGeometry, HomeSitsCentredAndRaisedByEightPercent)
{
    const QPointF home = homePanelOrigin(Visible);
    EXPECT_DOUBLE_EQ(home.x(), 960 - 360);
    // Centre y 556, minus half the panel, minus 8 % of 1048 (83.84), y growing downwards.
    EXPECT_DOUBLE_EQ(home.y(), 556 - 240 - 83.84);
    EXPECT_EQ(homeSlot(Visible), QRectF(home, Size));
}

TEST(PanelGeometry, OriginText)
{
    struct Case
    {
        const char *text;
        QPointF point;
    };
    const Case cases[] = {
        {"{100, 200}", {100, 200}},
        {"{-1500.5, 32}", {-1500.5, 32}},
        {" {7,8} ", {7, 8}},
        {"{100}", {0, 0}},
        {"100, 200", {0, 0}},
        {"{a, b}", {0, 0}},
        {"", {0, 0}},
        {"{nan, 1}", {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(panelOriginFromText(QString::fromUtf8(c.text)), c.point);
    }
    EXPECT_EQ(panelOriginFromText(panelOriginText({612.25, -40})), QPointF(612.25, -40));
    EXPECT_EQ(panelOriginText({100, 200}), QStringLiteral("{100, 200}"));
}

TEST(PanelGeometry, SavedOriginGoesToTheScreenShowingMostOfIt)
{
    const std::vector<QRectF> two{QRectF(0, 32, 1920, 1048), QRectF(1920, 0, 1280, 800)};
    struct Case
    {
        const char *name;
        std::vector<QRectF> frames;
        QPointF saved;
        std::optional<QPointF> placed;
    };
    const Case cases[] = {
        {"inside the first", two, {100, 100}, QPointF(100, 100)},
        {"mostly on the second is pulled inside it", two, {1800, 100}, QPointF(1920, 100)},
        {"mostly on the first is pulled inside it", two, {1500, 100}, QPointF(1200, 100)},
        {"under the top bar is pulled down", two, {100, 0}, QPointF(100, 32)},
        {"past the bottom is pulled up", two, {100, 900}, QPointF(100, 1080 - 480)},
        {"on a screen since disconnected", {QRectF(0, 32, 1920, 1048)}, {2500, 100}, std::nullopt},
        {"no screens", {}, {0, 0}, std::nullopt},
        {"unreadable text gives (0, 0), placed like any origin", two, {0, 0}, QPointF(0, 32)},
        // Equal areas: the earlier screen keeps it.
        {"a tie stays on the earlier screen",
         {QRectF(0, 0, 1000, 1000), QRectF(1000, 0, 1000, 1000)},
         {640, 0},
         QPointF(280, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placedPanelOrigin(c.saved, c.frames, Size), c.placed);
    }
}

TEST(PanelGeometry, MoveStepsSnapAndClamp)
{
    const double centreX = 960 - 360;
    const double homeY = homePanelOrigin(Visible).y();
    const double middleY = 556 - 240;
    struct Case
    {
        const char *name;
        QPointF proposed;
        QPointF origin;
        SnapState snap;
    };
    const Case cases[] = {
        {"free", {100, 500}, {100, 500}, {false, std::nullopt}},
        {"26 px from the centre column snaps", {centreX + 26, 500}, {centreX, 500}, {true, std::nullopt}},
        {"27 px does not", {centreX + 27, 500}, {centreX + 27, 500}, {false, std::nullopt}},
        {"home line", {100, homeY - 20}, {100, homeY}, {false, homeY + 240}},
        {"centre line", {100, middleY + 20}, {100, middleY}, {false, middleY + 240}},
        {"both at once", {centreX - 10, homeY + 10}, {centreX, homeY}, {true, homeY + 240}},
        {"clamped at the left and under the top bar", {-300, -50}, {0, 32}, {false, std::nullopt}},
        {"clamped at the right and above the bottom", {1900, 1000}, {1920 - 720, 1080 - 480}, {false, std::nullopt}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MoveStep step = moveStep(c.proposed, Visible, Size, SnapState{});
        EXPECT_EQ(step.origin, c.origin);
        EXPECT_EQ(step.snap, c.snap);
    }
    // On a 600 px high area the home line (y 12) and the centre line (y 60) are 48 px apart: 24 px from each, the
    // home line wins.
    const QRectF low(0, 0, 1024, 600);
    const MoveStep both = moveStep({100, 36}, low, Size, {});
    EXPECT_EQ(both.origin, QPointF(100, 12));
    EXPECT_EQ(both.snap.lineY, 12 + 240);
}

// A drag as a run of steps: the tick comes when a snap is gained, not while it is kept.
TEST(PanelGeometry, TicksOnlyWhenASnapIsGained)
{
    const double centreX = 960 - 360;
    const double homeY = homePanelOrigin(Visible).y();
    struct Step
    {
        const char *name;
        QPointF proposed;
        bool tick;
    };
    const Step steps[] = {
        {"free", {100, 500}, false},
        {"onto home line and centre column at once: one tick", {centreX + 5, homeY + 5}, true},
        {"along the home line, still centred", {centreX - 5, homeY - 3}, false},
        {"off the column, still on the line", {centreX + 100, homeY}, false},
        {"back onto the column", {centreX, homeY}, true},
        {"away from both", {200, 700}, false},
        {"back onto the home line only", {200, homeY + 10}, true},
        {"from the home line to the centre line", {200, 556 - 240}, true},
    };
    SnapState snap;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        const MoveStep step = moveStep(s.proposed, Visible, Size, snap);
        EXPECT_EQ(step.tick, s.tick);
        snap = step.snap;
    }
}

TEST(PanelGeometry, GuideHighlights)
{
    // A second screen right of the first, 1280 × 800 with a 24 px bar: local positions subtract its frame's origin.
    const ScreenFrames screen{QRectF(1920, 100, 1280, 800), QRectF(1920, 124, 1280, 776)};
    const QRectF slot = homeSlot(screen.visible);
    const double homeLine = slot.center().y();
    const double centreLine = screen.visible.center().y();
    struct Case
    {
        const char *name;
        SnapState state;
        GuideHighlights lit;
    };
    const Case cases[] = {
        {"nothing", {}, {}},
        {"centred only", {true, std::nullopt}, {true, false, false, false}},
        {"home line only: the slot stays dark", {false, homeLine}, {false, true, false, false}},
        {"home line and centred: the slot lights up", {true, homeLine}, {true, true, false, true}},
        {"centre line", {true, centreLine}, {true, false, true, false}},
        {"within half a pixel", {false, homeLine + 0.4}, {false, true, false, false}},
        {"half a pixel off", {true, homeLine + 0.5}, {true, false, false, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(guideHighlights(screen, slot, c.state), c.lit);
    }
    // What a move step snaps to is what the guides light.
    const MoveStep step = moveStep(slot.topLeft() + QPointF(3, -4), screen.visible, Size, {});
    EXPECT_EQ(guideHighlights(screen, slot, step.snap), (GuideHighlights{true, true, false, true}));
}

} // namespace
} // namespace tandro
