// The glyph model on a pinned clock: which mood wins, both sources of reduced motion, when a finished run flashes,
// the attention dot and its clearing by the window, the timer stopping once the pose settles, and the sentences.
#include "listenerui/ListenerGlyphModel.h"

#include "ScriptedPortal.h"
#include "listener/ListenerTestSupport.h"
#include "listenerui/ListenerTrayGlyph.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using Pose = ListenerGlyph::Pose;
using test::makeDispatch;
using test::numberedId;

constexpr qint64 FrameMs = 1000 / ListenerGlyphModel::FramesPerSecond;

DelegateDispatch finished(int n, DelegateDispatch::Status status, const QDateTime &at,
                          std::optional<QString> outcome = std::nullopt)
{
    DelegateDispatch dispatch = makeDispatch(n);
    dispatch.status = status;
    dispatch.finishedAt = at;
    dispatch.outcome = std::move(outcome);
    return dispatch;
}

class GlyphModelTest : public test::ListenerFixture
{
protected:
    GlyphModelTest()
    {
        makeListener();
        listener->setUser(test::ListenerUser);
        listener->setIsConnected(true);
    }

    // Steps the clock a frame at a time and ticks, until the timer stops or `limit` frames have passed; gives the
    // frames taken.
    int tickUntilSettled(ListenerGlyphModel &model, int limit = 300)
    {
        int frames = 0;
        while (model.isClockRunning() && frames < limit) {
            time.setNow(TimeContext::now().addMSecs(FrameMs));
            model.tick();
            ++frames;
        }
        return frames;
    }
    void stepMs(qint64 ms) { time.setNow(TimeContext::now().addMSecs(ms)); }
};

TEST_F(GlyphModelTest, MoodFollowsTheListenerSignedOutFirst)
{
    ListenerGlyphModel model(*listener);
    EXPECT_EQ(model.mood(), ListenerMood::listening());
    listener->setIsConnected(false);
    EXPECT_EQ(model.mood(), ListenerMood::offline());
    listener->openSession(makeDispatch(1));
    EXPECT_EQ(model.mood(), ListenerMood::running(1)); // running wins over the channel being down
    listener->openSession(makeDispatch(2));
    EXPECT_EQ(model.mood(), ListenerMood::running(2));
    EXPECT_EQ(model.count(), 2);

    // Signing out wins over runs still listed.
    QSignalSpy moods(&model, &ListenerGlyphModel::moodChanged);
    listener->setUser(std::nullopt);
    EXPECT_EQ(model.mood(), ListenerMood::signedOut());
    EXPECT_EQ(model.count(), 0);
    EXPECT_EQ(moods.count(), 1);
    // The target is the outlined rest pose.
    EXPECT_EQ(model.poseAt(TimeContext::now()), [] {
        Pose pose = Pose::rest();
        pose.hollow = 1;
        return pose;
    }());
    tickUntilSettled(model);
    EXPECT_DOUBLE_EQ(model.pose().hollow, 1);
}

TEST_F(GlyphModelTest, RunningBouncesUntilMotionIsReducedByEitherSource)
{
    ListenerGlyphModel model(*listener);
    listener->openSession(makeDispatch(1));
    // Bouncing: the clock keeps running and the bars swing between 3.2 and 10.6.
    EXPECT_EQ(tickUntilSettled(model, 90), 90);
    EXPECT_TRUE(model.isClockRunning());
    double shortest = 100;
    double longest = 0;
    for (int i = 0; i < 40; ++i) {
        const Pose target = model.poseAt(TimeContext::now().addMSecs(i * FrameMs));
        shortest = std::min(shortest, target.left.length);
        longest = std::max(longest, target.left.length);
    }
    EXPECT_NEAR(shortest, 3.2, 0.1);
    EXPECT_NEAR(longest, 10.6, 0.1);

    // The listener's own switch: the still pose, and the timer stops.
    listener->setReduceMenuBarMotion(true);
    EXPECT_TRUE(model.reducesMotion());
    EXPECT_LT(tickUntilSettled(model), 60);
    EXPECT_FALSE(model.isClockRunning());
    EXPECT_EQ(model.pose(), Pose::runningStill());
    listener->setReduceMenuBarMotion(false);
    EXPECT_TRUE(model.isClockRunning());

    // The desktop's setting, through the portal.
    std::unique_ptr<test::ReducedMotion> reduced = test::ReducedMotion::make();
    if (!reduced) {
        GTEST_SKIP() << "no private bus for the portal";
    }
    ListenerGlyphModel desktop(*listener, reduced->motion.get());
    EXPECT_TRUE(desktop.reducesMotion());
    EXPECT_EQ(desktop.poseAt(TimeContext::now()), Pose::runningStill());
    EXPECT_LT(tickUntilSettled(desktop), 60);
    EXPECT_EQ(desktop.pose(), Pose::runningStill());
}

TEST_F(GlyphModelTest, FinishedRunsFlashOnceWhenTheyEndedJustNow)
{
    ListenerGlyphModel model(*listener);
    const QDateTime launched = TimeContext::now();
    stepMs(5'000);
    const QDateTime now = TimeContext::now();

    struct Case
    {
        const char *name;
        DelegateDispatch dispatch;
        std::optional<Pose> flash;
    };
    const Case cases[] = {
        {"done just now", finished(1, DelegateDispatch::Status::done, now.addSecs(-2)), Pose::done()},
        {"failed just now", finished(2, DelegateDispatch::Status::failed, now.addSecs(-2)), Pose::failed()},
        {"before launch", finished(3, DelegateDispatch::Status::done, launched.addSecs(-1)), std::nullopt},
        {"blocked", finished(4, DelegateDispatch::Status::done, now.addSecs(-1), QStringLiteral("blocked")),
         std::nullopt},
        {"canceled", finished(5, DelegateDispatch::Status::canceled, now.addSecs(-1)), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        listener->setRecent({c.dispatch});
        if (c.flash) {
            ASSERT_TRUE(model.flash().has_value());
            EXPECT_EQ(model.flash()->first, *c.flash);
            EXPECT_EQ(model.poseAt(TimeContext::now()), *c.flash);
            // 1.6 s on, the flash is over and the clock stops once the bars are back.
            tickUntilSettled(model);
            EXPECT_FALSE(model.flash().has_value());
            EXPECT_FALSE(model.isClockRunning());
        } else {
            EXPECT_FALSE(model.flash().has_value());
        }
        // Considered once: seeing it again does not flash again.
        listener->setRecent({});
        listener->setRecent({c.dispatch});
        EXPECT_FALSE(model.flash().has_value());
        listener->setRecent({});
    }

    // First seen a minute after it ended: no flash.
    listener->setRecent({finished(6, DelegateDispatch::Status::done, TimeContext::now().addSecs(-60))});
    EXPECT_FALSE(model.flash().has_value());

    // Two at once: the one later in the list flashes.
    listener->setRecent({finished(7, DelegateDispatch::Status::done, TimeContext::now().addSecs(-1)),
                         finished(8, DelegateDispatch::Status::failed, TimeContext::now().addSecs(-1))});
    ASSERT_TRUE(model.flash().has_value());
    EXPECT_EQ(model.flash()->first, Pose::failed());
}

TEST_F(GlyphModelTest, AttentionUntilTheWindowIsOpened)
{
    ListenerGlyphModel model(*listener);
    stepMs(1'000);
    listener->setRecent({finished(1, DelegateDispatch::Status::done, TimeContext::now(), QStringLiteral("blocked"))});
    EXPECT_TRUE(model.needsAttention());
    EXPECT_EQ(model.tooltip(), QStringLiteral("Tandro: listening for delegated tasks, a run needs you"));
    EXPECT_DOUBLE_EQ(model.poseAt(TimeContext::now()).badge, 1);

    stepMs(1'000);
    model.markSeen();
    EXPECT_FALSE(model.needsAttention());
    EXPECT_EQ(model.tooltip(), QStringLiteral("Tandro: listening for delegated tasks"));

    // A failed run after that: the cross first, then the badge.
    stepMs(1'000);
    listener->setRecent({finished(2, DelegateDispatch::Status::failed, TimeContext::now())});
    EXPECT_TRUE(model.needsAttention());
    EXPECT_EQ(model.poseAt(TimeContext::now()).right, Pose::failed().right);
    tickUntilSettled(model);
    EXPECT_DOUBLE_EQ(model.pose().badge, 1);
    EXPECT_EQ(model.pose().right, Pose::rest().right);
}

TEST_F(GlyphModelTest, TimerStopsAboutASecondAfterSettling)
{
    listener->openSession(makeDispatch(1));
    ListenerGlyphModel model(*listener);
    tickUntilSettled(model, 30);
    listener->closeSession(makeDispatch(1).id);
    ASSERT_EQ(model.mood(), ListenerMood::listening());
    const int frames = tickUntilSettled(model);
    EXPECT_FALSE(model.isClockRunning());
    EXPECT_LE(frames, 36); // 30 frames a second, 24 % of the way each
    EXPECT_EQ(model.pose(), Pose::rest());
    // Nothing moves: an update starts the clock, and the first tick stops it again without a new pose.
    QSignalSpy poses(&model, &ListenerGlyphModel::poseChanged);
    model.update();
    EXPECT_EQ(tickUntilSettled(model), 1);
    EXPECT_EQ(poses.count(), 0);
}

TEST(GlyphToolTip, SentencesByMood)
{
    struct Case
    {
        ListenerMood mood;
        bool attention;
        const char *sentence;
    };
    const Case cases[] = {
        {ListenerMood::signedOut(), false, "Tandro: signed out"},
        {ListenerMood::offline(), false, "Tandro: listening, reconnecting"},
        {ListenerMood::listening(), false, "Tandro: listening for delegated tasks"},
        {ListenerMood::running(1), false, "Tandro: running a delegated task"},
        {ListenerMood::running(12), false, "Tandro: running 12 delegated tasks"},
        {ListenerMood::running(2), true, "Tandro: running 2 delegated tasks, a run needs you"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sentence);
        EXPECT_EQ(glyphToolTip(c.mood, c.attention), QString::fromUtf8(c.sentence));
    }
}

TEST_F(GlyphModelTest, TrayIconChangesOnlyWithItsPixels)
{
    ListenerGlyphModel model(*listener);
    DesktopColorScheme desktop;
    ListenerTrayGlyph tray(model, &desktop, false);
    QSignalSpy icons(&tray, &ListenerTrayGlyph::iconChanged);
    QSignalSpy tips(&tray, &ListenerTrayGlyph::toolTipChanged);
    EXPECT_EQ(tray.color(), lightPalette().color(QPalette::WindowText));

    listener->openSession(makeDispatch(1));
    EXPECT_EQ(tips.count(), 1);
    EXPECT_EQ(tray.toolTip(), QStringLiteral("Tandro: running a delegated task"));
    tickUntilSettled(model, 30);
    EXPECT_GT(icons.count(), 10); // the bars move

    listener->closeSession(makeDispatch(1).id);
    tickUntilSettled(model);
    const int settled = icons.count();
    model.update();
    tickUntilSettled(model);
    EXPECT_EQ(icons.count(), settled); // the same frame is not handed on again

    // The desktop turning dark redraws the glyph light; GNOME's dark bar always wants it light.
    desktop.setPreference(ColorScheme::dark);
    EXPECT_EQ(icons.count(), settled + 1);
    EXPECT_EQ(tray.color(), darkPalette().color(QPalette::WindowText));
    EXPECT_EQ(trayGlyphColor(ColorScheme::light, true), darkPalette().color(QPalette::WindowText));
    EXPECT_EQ(trayGlyphColor(std::nullopt, false), lightPalette().color(QPalette::WindowText));
}

TEST_F(GlyphModelTest, HiddenTrayItemDrawsNoFrame)
{
    ListenerGlyphModel model(*listener);
    ListenerTrayGlyph tray(model, nullptr, false);
    QSignalSpy icons(&tray, &ListenerTrayGlyph::iconChanged);
    tray.setShown(false);
    const int drawn = tray.frames();

    // A run bounces the glyph 30 times a second; the hidden item draws none of it.
    listener->openSession(makeDispatch(1));
    EXPECT_GT(tickUntilSettled(model, 30), 10);
    EXPECT_EQ(tray.frames(), drawn);
    EXPECT_EQ(icons.count(), 0);

    // Shown again: the frame of the moment at once, then one per pose as before.
    tray.setShown(true);
    EXPECT_EQ(tray.frames(), drawn + 1);
    EXPECT_EQ(icons.count(), 1);
    tickUntilSettled(model, 5);
    EXPECT_EQ(tray.frames(), drawn + 6);
}

} // namespace
} // namespace tandro
